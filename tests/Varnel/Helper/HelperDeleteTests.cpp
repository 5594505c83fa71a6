#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "tests/Varnel/Helper/HelperFixture.h"
#include "support/TempFolder.h"

namespace varnel {
// Readable failures: the record's four fields.
inline void PrintTo(const HelperDeleteResult& result, std::ostream* out) {
    *out << "{" << result.path << ", " << result.code << ", \"" << result.reason << "\", " << result.stillThere << "}";
}
}  // namespace varnel

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

struct DeleteFixture {
    TempFolder folder;
    std::shared_ptr<ScriptedHelper> helper = std::make_shared<ScriptedHelper>();
    ScriptedConnector connector{helper};
    TestAuthority authority;
    std::vector<std::string> paths;

    DeleteFixture() {
        for (const char* name : {"a", "b", "c"}) {
            makeFile(folder / name, 100);
            paths.push_back(folder / name);
        }
    }
    PrivilegedHelper::DeleteOutcome run(std::atomic<int64_t>* progress = nullptr) {
        return PrivilegedHelper::deleteItems(paths, "Delete?", progress,
                                             environmentFor(connector, authority, "scripted"));
    }
    // A scripted helper that really removes the first `count` paths.
    void removeFirst(size_t count) {
        for (size_t i = 0; i < count; ++i) fs::remove(paths[i]);
    }
};

DeleteFailure failureOf(const PrivilegedHelper::DeleteOutcome& outcome) {
    EXPECT_TRUE(std::holds_alternative<DeleteFailure>(outcome));
    return std::holds_alternative<DeleteFailure>(outcome) ? std::get<DeleteFailure>(outcome) : DeleteFailure{};
}

// Each refusal before the helper is reached is one failure for the batch, with
// the first path, code -1 and stillThere, and the helper is never contacted.
TEST(HelperDelete, RefusalsBeforeTheHelperNeverContactIt) {
    struct Case {
        TestAuthority::Answer answer;
        std::string reason;
    };
    for (const Case& c : {Case{TestAuthority::Answer::cancel, "The administrator password was not given."},
                          Case{TestAuthority::Answer::deny, "The system did not grant the right to delete (denied)."},
                          Case{TestAuthority::Answer::unavailable,
                               "The system did not grant the right to delete (OSStatus -60008)."}}) {
        DeleteFixture f;
        f.authority.answer = c.answer;
        DeleteFailure failure = failureOf(f.run());
        EXPECT_EQ(failure, (DeleteFailure{f.paths[0], -1, c.reason, true}));
        EXPECT_EQ(f.connector.connects, 0);
    }
}

TEST(HelperDelete, AHelperThatDoesNotAnswerOrIsStaleIsNotUsed) {
    DeleteFixture f;
    f.connector.refuse = true;
    EXPECT_EQ(failureOf(f.run()).reason, helperDidNotAnswer);
    // A helper of another build is asked to quit once, then tried once more.
    DeleteFixture stale;
    stale.helper->hash = "older";
    EXPECT_EQ(failureOf(stale.run()).reason, helperDidNotAnswer);
    EXPECT_EQ(stale.helper->quits, 1);
    EXPECT_EQ(stale.connector.connects, 2);
}

TEST(HelperDelete, TheHelpersRecordsComeBackAndItsRefusalIsWorded) {
    DeleteFixture f;
    f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
        std::vector<HelperDeleteResult> results;
        for (auto& path : paths) results.push_back({path, 0, "", false});
        results[1] = {paths[1], 13, "No permission.", true};
        f.helper->removed = 2;
        const std::string json = HelperDeleteResult::encode(results);
        reply({json.begin(), json.end()}, 0, "");
    };
    auto outcome = f.run();
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
    EXPECT_EQ(std::get<0>(outcome)[1].reason, "No permission.");

    DeleteFixture refused;
    refused.helper->onDelete = [](auto, HelperProtocol::DeleteReply reply) { reply({}, 1, "not authorized: denied"); };
    EXPECT_EQ(failureOf(refused.run()), (DeleteFailure{refused.paths[0], -1, "The helper refused: not authorized: denied", true}));
}

// A reply that cannot be trusted does not hide deletes that ran: each path is
// looked at and reported as it is. A batch with nothing removed stays the one
// failure with the helper's sentence.
TEST(HelperDelete, AnUnreadableOrMissingReplyReportsWhatIsReallyGone) {
    struct Case {
        const char* name;
        std::function<void(DeleteFixture&, HelperProtocol::DeleteReply)> helper;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"not JSON", [](DeleteFixture& f, auto reply) { f.removeFirst(2); reply({'x'}, 0, ""); }, "The helper refused: "},
        // The helper ran the deletes, then went silent: no count moves, the
        // client gives up and looks.
        {"silent", [](DeleteFixture& f, auto) { f.removeFirst(2); }, "The helper stopped answering: no reply in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFixture f;
        f.helper->onDelete = [&](auto, HelperProtocol::DeleteReply reply) { c.helper(f, std::move(reply)); };
        auto outcome = f.run();
        ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
        const auto& results = std::get<0>(outcome);
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0], (HelperDeleteResult{f.paths[0], 0, "", false}));
        EXPECT_EQ(results[1], (HelperDeleteResult{f.paths[1], 0, "", false}));
        EXPECT_EQ(results[2], (HelperDeleteResult{f.paths[2], -1, c.reason, true}));

        DeleteFixture none;
        none.helper->onDelete = [](auto, auto) {};
        EXPECT_EQ(failureOf(none.run()),
                  (DeleteFailure{none.paths[0], -1, "The helper stopped answering: no reply in time", true}));
    }
}

// The helper's records are matched to the paths by path, never by position:
// records in another order keep their own outcome, a path without a record
// fails (with what lstat finds), a record of a path not asked for is
// dropped, and a name that is not UTF-8 finds its record in the form the
// JSON gave it.
TEST(HelperDelete, RecordsAreMatchedToThePathsByPath) {
    const std::string noResult = PrivilegedHelper::noResultSentence;
    struct Case {
        const char* name;
        std::function<std::vector<HelperDeleteResult>(const std::vector<std::string>&)> records;
        std::vector<HelperDeleteResult> (*expected)(const std::vector<std::string>&, const std::string&);
    };
    const std::vector<Case> cases{
        {"out of order",
         [](const auto& p) {
             return std::vector<HelperDeleteResult>{
                 {p[2], 13, "No permission.", true}, {p[0], 0, "", false}, {p[1], 0, "", false}};
         },
         [](const auto& p, const std::string&) {
             return std::vector<HelperDeleteResult>{
                 {p[0], 0, "", false}, {p[1], 0, "", false}, {p[2], 13, "No permission.", true}};
         }},
        {"one record, another path and a stranger",
         [](const auto& p) {
             return std::vector<HelperDeleteResult>{{"/elsewhere", 0, "", false}, {p[0], 0, "", false}};
         },
         [](const auto& p, const std::string& none) {
             // The helper removed b without saying so; c is still there.
             return std::vector<HelperDeleteResult>{{p[0], 0, "", false}, {p[1], -1, none, false}, {p[2], -1, none, true}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFixture f;
        f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
            f.removeFirst(2);
            const std::string json = HelperDeleteResult::encode(c.records(paths));
            reply({json.begin(), json.end()}, 0, "");
        };
        auto outcome = f.run();
        ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
        EXPECT_EQ(std::get<0>(outcome), c.expected(f.paths, noResult));
    }

    // A path asked for twice gets a record each time only when there are two.
    TempFolder folder;
    const std::string odd = folder / "caf\xe9";
    const std::string wire = folder / "caf\xef\xbf\xbd";
    makeFile(odd, 10);
    const auto matched = PrivilegedHelper::resultsByPath(
        {odd, folder / "x", folder / "x"}, {{folder / "x", 0, "", false}, {wire, 1, "Locked.", true}});
    EXPECT_EQ(matched, (std::vector<HelperDeleteResult>{
                           {odd, 1, "Locked.", true}, {folder / "x", 0, "", false}, {folder / "x", -1, noResult, false}}));
}

// A helper whose count keeps moving is never cut off, however long it takes
// beyond the inactivity time-out; the progress follows the count.
TEST(HelperDelete, AWorkingHelperIsWaitedForAndItsCountShown) {
    DeleteFixture f;
    f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
        std::thread([&f, paths, reply] {
            for (int i = 1; i <= 40; ++i) {
                f.helper->removed = i;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 800 ms in all, inactivity 300 ms
            }
            for (auto& path : paths) fs::remove(path);
            std::vector<HelperDeleteResult> results;
            for (auto& path : paths) results.push_back({path, 0, "", false});
            const std::string json = HelperDeleteResult::encode(results);
            reply({json.begin(), json.end()}, 0, "");
        }).detach();
    };
    std::atomic<int64_t> progress{0};
    auto outcome = f.run(&progress);
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
    EXPECT_GT(progress.load(), 0);
}

}  // namespace
}  // namespace varnel::test
