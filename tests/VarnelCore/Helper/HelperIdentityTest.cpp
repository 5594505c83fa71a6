/*
 * Checks the names that app and helper derive from one program identifier, the signing requirement
 * built from those names, and the JSON lists that carry delete results. The running identity comes
 * from VARNEL_APP_IDENTIFIER and is worked out once per process, so other values are tried by
 * starting this same test program again as a child and reading what it prints. The result lists
 * are encoded and decoded again, then damaged, split into parts and nested deeply. Decoding gives
 * either the whole list or a HelperDeleteResultError.
 */
#include "VarnelCore/Helper/HelperIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

namespace varnel {
namespace {

using namespace std::string_literals;

// The cases follow two steps. One trailing ".Helper" is dropped, then the rest is kept only if it
// is the released identifier or continues it after a dot; anything else gives the released
// identifier. So com.brennivald.Varnel2.Helper loses its ending, fails the second step and falls
// back, while com.brennivald.Varnel.XHelper is kept whole because its last part is not exactly
// "Helper".
TEST(HelperIdentity, AppIdentifierOfProgramIdentifiers) {
    // `given` is optional so that no identifier at all and an empty one are separate cases.
    struct Case {
        std::optional<std::string> given;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "com.brennivald.Varnel"},
        {"com.brennivald.Varnel"s, "com.brennivald.Varnel"},
        {"com.brennivald.Varnel.Helper"s, "com.brennivald.Varnel"},
        {"com.brennivald.Varnel.dev"s, "com.brennivald.Varnel.dev"},
        {"com.brennivald.Varnel.dev.Helper"s, "com.brennivald.Varnel.dev"},
        // Letters appended without a dot are another program.
        {"com.brennivald.VarnelX"s, "com.brennivald.Varnel"},
        {"com.brennivald.Varnel2.Helper"s, "com.brennivald.Varnel"},
        // Only one ".Helper" goes.
        {"com.brennivald.Varnel.Helper.Helper"s, "com.brennivald.Varnel.Helper"},
        {"com.brennivald.Varnel.dev.Helper.Helper"s, "com.brennivald.Varnel.dev.Helper"},
        // Unrelated, empty, a prefix of the released one, another case.
        {"org.example.Other"s, "com.brennivald.Varnel"},
        {"org.example.Other.Helper"s, "com.brennivald.Varnel"},
        {""s, "com.brennivald.Varnel"},
        {"com.brennivald"s, "com.brennivald.Varnel"},
        {"com.Brennivald.Varnel.dev"s, "com.brennivald.Varnel"},
        // ".Helper" is removed only at the end and only as a whole part.
        {"com.brennivald.Varnel.Helpers"s, "com.brennivald.Varnel.Helpers"},
        {"com.brennivald.Varnel.XHelper"s, "com.brennivald.Varnel.XHelper"},
    };
    for (const Case& c : cases) {
        // The view borrows the text held in `cases`, which outlives the call.
        std::optional<std::string_view> given;
        if (c.given) given = *c.given;
        EXPECT_EQ(HelperIdentity::appIdentifier(given), c.expected) << (c.given ? *c.given : "(absent)");
    }
}

TEST(HelperIdentity, NamesOfTheReleasedBuild) {
    // The calls without an argument use the identity of this process, so a variable set by the
    // caller would change the expected names.
    if (std::getenv("VARNEL_APP_IDENTIFIER") != nullptr) GTEST_SKIP() << "VARNEL_APP_IDENTIFIER is set";
    EXPECT_EQ(HelperIdentity::appIdentifier(), "com.brennivald.Varnel");
    EXPECT_EQ(HelperIdentity::helperLabel(), "com.brennivald.Varnel.Helper");
    EXPECT_EQ(HelperIdentity::plistName(), "com.brennivald.Varnel.Helper.plist");
    EXPECT_EQ(HelperIdentity::executable, "Contents/MacOS/VarnelHelper");
    EXPECT_EQ(HelperIdentity::scanRight, "com.brennivald.Varnel.scan");
    EXPECT_EQ(HelperIdentity::deleteRight, "com.brennivald.Varnel.delete");
    // The two requirements name different programs: the client has to be the app, the helper has
    // to carry the helper's label. Swapping them would make each side turn the other away.
    EXPECT_EQ(HelperIdentity::clientRequirement(), HelperIdentity::requirement("com.brennivald.Varnel"));
    EXPECT_EQ(HelperIdentity::helperRequirement(), HelperIdentity::requirement("com.brennivald.Varnel.Helper"));
}

TEST(HelperIdentity, RequirementText) {
    std::string_view team = HelperIdentity::teamIdentifier();
    // Apple's team identifiers are ten characters long.
    EXPECT_EQ(team.size(), 10u);
    std::string text = HelperIdentity::requirement("com.brennivald.Varnel.Helper");
    EXPECT_EQ(text, "anchor apple generic and identifier \"com.brennivald.Varnel.Helper\" and certificate "
                    "leaf[subject.OU] = \"" + std::string(team) + "\"");
    // The first quoted part must be the program identifier. The team is quoted as well, so this
    // also pins the order of the two.
    size_t open = text.find('"');
    size_t close = text.find('"', open + 1);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(text.substr(open + 1, close - open - 1), "com.brennivald.Varnel.Helper");
    EXPECT_EQ(text.back(), '"');
}

// Run by RunningIdentifierFromTheEnvironment in a fresh process, where the
// identity has not been worked out yet: first use comes from many threads.
TEST(HelperIdentityChild, DISABLED_PrintsIdentity) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The joins must come before the elements are read.
    std::vector<const std::string*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &HelperIdentity::helperLabel(); });
    for (std::thread& thread : threads) thread.join();
    // Compares addresses, not text: all threads must get the one shared string, even when they
    // race to create it.
    for (const std::string* label : seen) ASSERT_EQ(label, seen[0]);
    // These key=value lines are what `childIdentity` reads, so they must contain no spaces.
    std::printf("identity=%s\nlabel=%s\nplist=%s\n", HelperIdentity::appIdentifier().c_str(),
                HelperIdentity::helperLabel().c_str(), HelperIdentity::plistName().c_str());
}

// Runs the disabled test above in a child with the given environment prefix and returns the pairs
// it prints. The prefix goes to the shell unquoted. If the pipe cannot be opened the map is empty,
// and the callers' lookups then give empty strings that fail their comparisons.
std::map<std::string, std::string> childIdentity(const std::string& environment) {
    // The process number is filled in here because /proc/self/exe would mean whichever program
    // resolves it, such as env, and not this test.
    std::string command = environment + " /proc/" + std::to_string(::getpid()) +
                          "/exe --gtest_also_run_disabled_tests --gtest_filter=HelperIdentityChild.* 2>/dev/null";
    std::map<std::string, std::string> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return values;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t equals = text.find('=');
        // GoogleTest writes its own lines to the same output, and some contain an equals sign,
        // like the one that repeats the filter. Those have spaces, so the test for a space sorts
        // them out.
        if (equals != std::string::npos && text.find(' ') == std::string::npos)
            values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // A failed assertion in the child gives a non-zero status, so it fails the parent's test too.
    EXPECT_EQ(::pclose(pipe), 0);
    return values;
}

TEST(HelperIdentity, RunningIdentifierFromTheEnvironment) {
    // The given ".Helper" is dropped for the identity and put back once for the label, so it must
    // not appear twice there.
    auto dev = childIdentity("env VARNEL_APP_IDENTIFIER=com.brennivald.Varnel.dev.Helper");
    EXPECT_EQ(dev["identity"], "com.brennivald.Varnel.dev");
    EXPECT_EQ(dev["label"], "com.brennivald.Varnel.dev.Helper");
    EXPECT_EQ(dev["plist"], "com.brennivald.Varnel.dev.Helper.plist");

    auto stranger = childIdentity("env VARNEL_APP_IDENTIFIER=org.example.Other");
    EXPECT_EQ(stranger["identity"], "com.brennivald.Varnel");

    // Removes the variable from what the child inherits, so the result does not depend on how the
    // tests were started.
    auto unset = childIdentity("env -u VARNEL_APP_IDENTIFIER");
    EXPECT_EQ(unset["label"], "com.brennivald.Varnel.Helper");
}

// HelperDeleteResult lists.

TEST(HelperDeleteResult, RoundTrip) {
    // Quotes, a line break and a backslash need escaping in JSON, and the codes include both ends
    // of the 32-bit range.
    std::vector<HelperDeleteResult> results = {
        {"/tmp/gone", 0, "", false},
        {"/Volumes/x/\"quoted\"\nline\\back", 13, "You don't have permission to delete “x”.", true},
        {"/tmp/ünïcødé/日本", -1, "It is the top of a volume.", true},
        {"", std::numeric_limits<int32_t>::min(), "", true},
        {"/tmp/max", std::numeric_limits<int32_t>::max(), "r", false},
    };
    std::string text = HelperDeleteResult::encode(results);
    EXPECT_EQ(HelperDeleteResult::decode(text), results);
    EXPECT_EQ(HelperDeleteResult::decode(HelperDeleteResult::encode({})), std::vector<HelperDeleteResult>{});

    // Compact, and readable by name with any JSON reader.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // A space after a member's colon would mean the list is not compact. None of the texts above
    // contains this sequence, so a match could only come from the layout.
    EXPECT_EQ(text.find("\": "), std::string::npos);
    // Reads the text with a general parser, so that encode and decode cannot agree on a private
    // format between themselves.
    nlohmann::json parsed = nlohmann::json::parse(text);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), results.size());
    EXPECT_EQ(parsed[1]["code"], 13);
    EXPECT_EQ(parsed[1]["stillThere"], true);
    EXPECT_EQ(parsed[2]["path"], "/tmp/ünïcødé/日本");
    EXPECT_EQ(parsed[0].size(), 4u);
}

TEST(HelperDeleteResult, PathsThatAreNotUTF8ArriveWithReplacementCharacters) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape. Each bad byte comes back as U+FFFD, the bytes ef bf bd, so such a path no longer
    // equals the one that was encoded.
    std::string text = HelperDeleteResult::encode({{"/tmp/a\xff" "b", 2, "x\xc3", true}});
    auto back = HelperDeleteResult::decode(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].path, "/tmp/a\xef\xbf\xbd" "b");
    EXPECT_EQ(back[0].reason, "x\xef\xbf\xbd");
}

TEST(HelperDeleteResult, UnknownMembersAndOrderDoNotMatter) {
    auto back = HelperDeleteResult::decode(
        R"([{"stillThere":true,"extra":{"nested":[1,2]},"reason":"r","code":-5,"path":"/p"},)"
        R"( {"path":"/q","code":0,"reason":"","stillThere":false,"more":null}])");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], (HelperDeleteResult{"/p", -5, "r", true}));
    EXPECT_EQ(back[1], (HelperDeleteResult{"/q", 0, "", false}));
}

TEST(HelperDeleteResult, DamagedListsAreRefusedWhole) {
    // Valid by itself, so a list that contains it can be refused only for what stands beside it.
    const std::string good = R"({"path":"/ok","code":0,"reason":"","stillThere":false})";
    // A code must be written as an integer, so even 1.0 is refused. 2147483648 and -2147483649 lie
    // just outside 32 bits, and 18446744073709551615 would turn into -1 if it were simply cut
    // down. The last entry has a raw byte that is not UTF-8: encode replaces such bytes, but
    // decode does not accept them.
    const std::string bad[] = {
        // A member missing, in the second object: the good first one is not returned alone.
        "[" + good + R"(,{"path":"/p","code":1,"reason":"r"}])",
        "[" + good + R"(,{"code":1,"reason":"r","stillThere":true}])",
        "[" + good + R"(,{"path":"/p","reason":"r","stillThere":true}])",
        "[" + good + R"(,{"path":"/p","code":1,"stillThere":true}])",
        // Wrong types.
        R"([{"path":1,"code":0,"reason":"","stillThere":false}])",
        R"([{"path":null,"code":0,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":"0","reason":"","stillThere":false}])",
        R"([{"path":"/p","code":1.5,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":1.0,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":true,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":2147483648,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":-2147483649,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":18446744073709551615,"reason":"","stillThere":false}])",
        R"([{"path":"/p","code":0,"reason":["r"],"stillThere":false}])",
        R"([{"path":"/p","code":0,"reason":"","stillThere":0}])",
        R"([{"path":"/p","code":0,"reason":"","stillThere":"false"}])",
        // Not a list of objects, not JSON.
        "[" + good + ",[]]",
        "[" + good + ",null]",
        good,
        "\"text\"",
        "",
        "[" + good,
        "[" + good + "] trailing",
        "[{\"path\":\"/p\xff\",\"code\":0,\"reason\":\"\",\"stillThere\":false}]",
    };
    for (const std::string& text : bad) {
        EXPECT_THROW(HelperDeleteResult::decode(text), HelperDeleteResultError) << text;
    }
    // The loop above has already required this same text to throw, so the handler is reached. The
    // reason counts records from zero, and the second one is at fault.
    try {
        HelperDeleteResult::decode("[" + good + R"(,{"path":"/p","code":1,"reason":"r"}])");
    } catch (const HelperDeleteResultError& error) {
        EXPECT_EQ(error.reason(), "result 1 lacks \"stillThere\"");
    }
}

// The records of a large delete go in parts that each fit a bound; read in
// order, the parts give back every record that fits a part alone.
TEST(HelperDeleteResult, PartsHoldEveryRecordInOrderWithinTheirBound) {
    std::vector<HelperDeleteResult> records;
    // The two remainders vary code, reason and flag independently, so the records differ in
    // length.
    for (int i = 0; i < 40; ++i)
        records.push_back({"/srv/item-" + std::to_string(i), i % 3 == 0 ? 13 : 0, i % 3 == 0 ? "No." : "", i % 2 == 0});
    records.push_back({"/srv/" + std::string(300, '\x01'), 2, "It is no longer there.", false});  // 1,800 bytes in JSON
    records.push_back({"/srv/last", 0, "", false});
    const std::string whole = HelperDeleteResult::encode(records);
    // At 70 and 100 each short record needs a part of its own, since the shortest takes 62 bytes
    // with its brackets. The long record is left out up to 1000 and fits from 4000 on.
    // whole.size() is the exact limit at which everything goes into one part.
    for (const size_t bound : {size_t(70), size_t(100), size_t(1000), size_t(4000), whole.size(), size_t(1) << 20}) {
        SCOPED_TRACE(bound);
        // Starts at a number that is never the right answer here, so a count that was not written
        // shows up.
        size_t leftOut = 99;
        const std::vector<std::string> parts = HelperDeleteResult::encodeInParts(records, bound, &leftOut);
        // The oracle: the records that fit a part alone, in their order.
        std::vector<HelperDeleteResult> fitting;
        // Fitting means the record encoded as a list of one, so the brackets count towards the
        // bound.
        for (const auto& record : records)
            if (HelperDeleteResult::encode({record}).size() <= bound) fitting.push_back(record);
        std::vector<HelperDeleteResult> read;
        for (const std::string& part : parts) {
            EXPECT_LE(part.size(), bound);
            const auto some = HelperDeleteResult::decode(part);
            // An empty part is right only when it is the sole one, as for a list without records,
            // which still gives "[]".
            EXPECT_FALSE(some.empty() && parts.size() > 1) << "an empty part among others";
            read.insert(read.end(), some.begin(), some.end());
        }
        EXPECT_EQ(read, fitting);
        EXPECT_EQ(leftOut, records.size() - fitting.size());
        if (bound >= whole.size()) {
            EXPECT_EQ(parts, std::vector<std::string>{whole});
        }
    }
    EXPECT_EQ(HelperDeleteResult::encodeInParts({}, 100), std::vector<std::string>{"[]"});
}

TEST(HelperDeleteResult, DeeplyNestedInputIsAnErrorNotACrash) {
    // A parser that calls itself for every level could run out of stack on this many open
    // brackets; an exception is required instead.
    std::string deep(100000, '[');
    EXPECT_THROW(HelperDeleteResult::decode(deep), HelperDeleteResultError);
    // These 5,000 levels are closed properly and sit in an unknown member, so they must be skipped
    // and the record around them returned.
    std::string unknownDeep = R"([{"path":"/p","code":0,"reason":"","stillThere":false,"x":)" +
                              std::string(5000, '[') + std::string(5000, ']') + "}]";
    EXPECT_EQ(HelperDeleteResult::decode(unknownDeep).size(), 1u);
}

}  // namespace
}  // namespace varnel
