/*
 * Pins the JSON form of a saved scan's record: what toJSON writes, what fromJSON reads back, and
 * what it refuses by returning no value. Cases grow from one filled record, sample(), either by
 * altering the struct before it is written or by altering its parsed JSON through changed().
 * Written text is also held against outside judges, the C library's calendar and Python's json
 * module, so a mistake that writer and reader share still shows. The tables of refused and
 * accepted texts meet at the limits: a path of PATH_MAX bytes is refused, one of PATH_MAX - 1 is
 * read. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VarnelCore/Saved/SavedScan.h"
#include "support/TempFolder.h"

namespace varnel {
// Failures show records as their JSON.
void PrintTo(const SavedScan& scan, std::ostream* out) { *out << toJSON(scan); }
}  // namespace varnel

namespace varnel::test {
namespace {

using json = nlohmann::json;
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Fills every optional member and gives the summary's figures the values 1 to 10 and the kinds 11
// to 16, none twice, so a member written or read under another's name changes the result. Other
// tests rely on these very numbers: the layout test looks for cloudOnlyBytes at 10, and the last
// test expects 11 plus the kind's raw value.
SavedScan sample() {
    SavedScan scan;
    scan.id = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0";
    // The literal is split after \xb8 because a hex escape takes every hex digit that follows, and
    // the "de" of the next word would join it. The quotes, the backslash and the tab must each be
    // escaped in JSON, and the two accented letters are well-formed UTF-8.
    scan.rootPath = "/home/me/\xc3\x9cnic\xc3\xb8" "de \"quoted\" back\\slash/tab\there";
    scan.displayPath = "/home/me/display";
    scan.volumeUUID = "6f1e5c1a-8d2b-4c3e-9f00-112233445566:/@home";
    scan.volumeName = "Data Disk";
    scan.pathInVolume = "/me";
    scan.scanned = 1700000000;
    scan.updated = 1700003661;
    scan.asAdministrator = true;
    // Too large for 32 bits, so a count narrowed on the way would not come back equal.
    scan.items = 123456789012;
    ScanSummary& s = scan.summary;
    s.target = ScanSummary::Target::volume;
    s.fullDiskAccess = FullDiskAccess::denied;
    s.scannedBytes = 1;
    s.wholeBytes = 2;
    s.systemVolumeBytes = 3;
    s.otherVolumesBytes = 4;
    s.unaccountedBytes = 5;
    s.needsFullDiskAccess = 6;
    s.needsAdministrator = 7;
    s.otherErrors = 8;
    s.cloudOnlyItems = 9;
    s.cloudOnlyBytes = 10;
    s.kindBytes = std::array<int64_t, 6>{11, 12, 13, 14, 15, 16};
    return scan;
}

// The sample's text after a change to its JSON, without its check (as a
// record written before records had one: the reading rules apply alike).
std::string changed(const std::function<void(json&)>& change) {
    json object = json::parse(toJSON(sample()));
    // Goes before the change is made, so each case differs from a readable record only in what its
    // change does. The result is compact text, while toJSON writes an indented one.
    object.erase("check");
    change(object);
    return object.dump();
}

// YYYY-MM-DDTHH:MM:SSZ of the C library.
std::string libcDate(int64_t seconds) {
    // gmtime_r counts years from 1900 and months from 0, hence the two additions below: for 0
    // seconds it gives year 70 and month 0, printed as 1970-01-01T00:00:00Z. For the year 0000
    // tm_year is -1900, which still prints as four digits.
    const time_t t = time_t(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// A record must come back equal after writing and reading, whatever its numbers, dates or bytes.
// Each case starts again from sample(), so one case's changes never reach the next.
TEST(SavedScan, RoundTrips) {
    std::vector<std::pair<const char*, SavedScan>> cases;
    cases.emplace_back("everything present", sample());
    SavedScan bare = sample();
    bare.volumeUUID.reset();
    bare.volumeName.reset();
    bare.summary.kindBytes.reset();
    bare.asAdministrator = false;
    bare.pathInVolume = "";
    cases.emplace_back("optional members absent", bare);
    SavedScan extremes = sample();
    extremes.items = int64Min;
    extremes.summary.scannedBytes = int64Max;
    extremes.summary.unaccountedBytes = int64Min;
    extremes.summary.kindBytes = std::array<int64_t, 6>{int64Min, -1, 0, 1, int64Max, 0};
    extremes.scanned = -62167219200;  // 0000-01-01T00:00:00Z
    extremes.updated = 253402300799;  // 9999-12-31T23:59:59Z
    cases.emplace_back("extreme numbers and dates", extremes);
    SavedScan odd = sample();
    // The length is passed because the text holds a NUL: built from the pointer alone, the string
    // would end after "/nul", at 4 bytes and not 15.
    odd.rootPath = std::string("/nul\0inside/\x01\x1f\x7f", 15);
    odd.volumeName = "";
    odd.displayPath = "\xf0\x9f\x93\x81 \xe2\x80\xa8 line separator";
    cases.emplace_back("control characters and empty texts", odd);
    SavedScan bytes = sample();
    // \xe9 opens a three-byte sequence in UTF-8 but a slash follows, and \xff and \xfe occur
    // nowhere in UTF-8. The plain "%41" at the end is there to be mistaken for an escape when the
    // bytes are decoded.
    bytes.rootPath = "/home/caf\xe9/\xff\xfe/%41";
    bytes.displayPath = "/home/caf\xe9";
    bytes.volumeUUID = "6f1e5c1a-8d2b-4c3e-9f00-112233445566:/\x80";
    bytes.volumeName = "Disk \xc3";
    bytes.pathInVolume = "/caf\xe9\n";
    cases.emplace_back("texts that are not UTF-8", bytes);

    for (const auto& [what, scan] : cases) {
        SCOPED_TRACE(what);
        const std::string text = toJSON(scan);
        EXPECT_EQ(fromJSON(text), scan) << text;
        // The closing quote is part of the search, so a "volumeUUIDBytes" member does not count as
        // "volumeUUID". Quotes inside a value are written with a backslash and cannot match
        // either.
        EXPECT_EQ(text.find("\"volumeUUID\"") != std::string::npos, scan.volumeUUID.has_value());
        EXPECT_EQ(text.find("\"volumeName\"") != std::string::npos, scan.volumeName.has_value());
        EXPECT_EQ(text.find("\"kindBytes\"") != std::string::npos, scan.summary.kindBytes.has_value());
        // Absent members are left out and not written as null. The search covers the whole text,
        // so a case whose own strings contain "null" would fail here.
        EXPECT_EQ(text.find("null"), std::string::npos);
    }

    // Such texts stay readable to readers of the plain members, repaired.
    const json object = json::parse(toJSON(bytes));
    // Each bad byte becomes one U+FFFD, the bytes ef bf bd, so \xff\xfe turns into two of them.
    // What the bytes were is lost here and kept only in the member that ends in "Bytes".
    EXPECT_EQ(object["rootPath"], "/home/caf\xef\xbf\xbd/\xef\xbf\xbd\xef\xbf\xbd/%41");
    // The percent sign is escaped as well: "%41" is written as "%2541", since left alone it would
    // be decoded to "A" and name another path.
    EXPECT_EQ(object["rootPathBytes"], "/home/caf%E9/%FF%FE/%2541");
    EXPECT_EQ(object["volumeName"], "Disk \xef\xbf\xbd");
    EXPECT_EQ(object["pathInVolumeBytes"], "/caf%E9%0A");
    EXPECT_FALSE(json::parse(toJSON(sample())).contains("rootPathBytes")) << "only for texts that need it";
}

TEST(SavedScan, WritesSortedPrettyTextThatPythonReads) {
    TempFolder folder;
    const std::string path = folder / "scan.json";
    const SavedScan scan = sample();
    const std::string text = toJSON(scan);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Python opens it. The files below are written the same way.
    std::ofstream(path) << text;

    // Python's json module is the independent reader: it reports every
    // object's members in file order and the dates as seconds.
    std::ofstream(folder / "root.txt") << scan.rootPath;
    // A root that is not UTF-8, read back by the standard library's URL decoding.
    SavedScan latin1 = scan;
    latin1.rootPath = "/home/caf\xe9/%/\xff\n";
    std::ofstream(folder / "latin1.json") << toJSON(latin1);
    std::ofstream(folder / "latin1.bin", std::ios::binary) << latin1.rootPath;
    // Python calls the hook as each object ends, inner objects first, so orders[-1] is the record
    // itself and the summary is found by its "target" member. The script prints seven lines, which
    // the checks below take by position: sorting, the record's members, the summary's members, two
    // dates and two path comparisons.
    std::ofstream(folder / "check.py") << R"(
import calendar, json, sys, time
orders = []
def hook(pairs):
    orders.append([k for k, _ in pairs])
    return dict(pairs)
data = json.load(open(sys.argv[1], encoding="utf-8"), object_pairs_hook=hook)
print(all(o == sorted(o) for o in orders))
print(",".join(orders[-1]))
print(",".join(k for o in orders if "target" in o for k in o))
for key in ("scanned", "updated"):
    print(calendar.timegm(time.strptime(data[key], "%Y-%m-%dT%H:%M:%SZ")))
print(data["rootPath"] == open(sys.argv[2], encoding="utf-8").read())
import urllib.parse
latin1 = json.load(open(sys.argv[3], encoding="utf-8"))
print(urllib.parse.unquote_to_bytes(latin1["rootPathBytes"]) == open(sys.argv[4], "rb").read())
)";
    // Standard error is joined to the output, so a message from the shell or from Python lands in
    // the lines read below. The single quotes keep a path with spaces in one piece.
    const std::string command = "python3 '" + folder / "check.py" + "' '" + path + "' '" + folder / "root.txt" +
                                "' '" + folder / "latin1.json" + "' '" + folder / "latin1.bin" + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    // When the shell finds no python3 it ends with a failure status and prints too few lines, and
    // the test is skipped. pclose also waits for the process, so its status is known here.
    if (::pclose(pipe) != 0 && lines.size() < 6) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "True") << "every object sorted";
    // No member ending in "Bytes" is in this list, because all of the sample's texts are valid
    // UTF-8.
    EXPECT_EQ(lines[1], "asAdministrator,check,displayPath,id,items,pathInVolume,rootPath,scanned,summary,updated,"
                        "volumeName,volumeUUID");
    EXPECT_EQ(lines[2], "cloudOnlyBytes,cloudOnlyItems,fullDiskAccess,kindBytes,needsAdministrator,"
                        "needsFullDiskAccess,otherErrors,otherVolumesBytes,scannedBytes,systemVolumeBytes,"
                        "target,unaccountedBytes,wholeBytes");
    EXPECT_EQ(lines[3], std::to_string(scan.scanned));
    EXPECT_EQ(lines[4], std::to_string(scan.updated));
    EXPECT_EQ(lines[5], "True") << "the root path survives a foreign reader";
    EXPECT_EQ(lines[6], "True") << "so does a root that is not UTF-8, byte for byte";

    // Pretty-printed: one member per line.
    EXPECT_NE(text.find("{\n  \"asAdministrator\": true,\n  \"check\": \""), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"cloudOnlyBytes\": 10,\n"), std::string::npos) << text;
}

TEST(SavedScan, WritesDatesAsTheCLibraryDoes) {
    // The fixed values are the epoch and the second before it, the leap days 2000-02-29 and
    // 2020-02-29, an ordinary date, the start of 2100, which is no leap year, and both ends of the
    // four-digit years.
    std::vector<int64_t> seconds{0, -1, 951782400, 1582934400, 1700000000, 4102444800, 253402300799, -62167219200};
    // The seed is fixed, so a date that fails comes up again on the next run with the same
    // standard library.
    std::mt19937_64 random(1);
    std::uniform_int_distribution<int64_t> anyDate(-62167219200, 253402300799);
    for (int i = 0; i < 500; ++i) seconds.push_back(anyDate(random));
    for (int64_t value : seconds) {
        SavedScan scan = sample();
        scan.scanned = value;
        const std::string text = toJSON(scan);
        ASSERT_EQ(json::parse(text)["scanned"], libcDate(value)) << value;
        auto back = fromJSON(text);
        ASSERT_TRUE(back) << value;
        ASSERT_EQ(back->scanned, value);
    }
    // Outside the four-digit years the nearest date is written.
    SavedScan far = sample();
    // Only the writing is checked here, as these values cannot come back: the text for int64Max
    // reads as 253402300799.
    far.scanned = int64Max;
    far.updated = int64Min;
    const json written = json::parse(toJSON(far));
    EXPECT_EQ(written["scanned"], "9999-12-31T23:59:59Z");
    EXPECT_EQ(written["updated"], "0000-01-01T00:00:00Z");
}

TEST(SavedScan, ReadsDates) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2023-11-14T22:13:20.999Z", 1700000000},  // fractions are dropped
        {"1969-12-31T23:59:59.5Z", -1},
        {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14 22:13:20Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2100-02-29T00:00:00Z", std::nullopt},
        {"2023-04-31T00:00:00Z", std::nullopt},
        {"2023-11-14T24:00:00Z", std::nullopt},
        {"2023-11-14T22:60:00Z", std::nullopt},
        {"2023-11-14T22:13:60Z", std::nullopt},
        {"2023-13-01T00:00:00Z", std::nullopt},
        {"2023-00-10T00:00:00Z", std::nullopt},
        {"2023-11-00T00:00:00Z", std::nullopt},
        {"2023-11-14T22:13:20+01:00", std::nullopt},
        {"2023-11-14T22:13:20+00:00", std::nullopt},
        {"2023-11-14T22:13:20.Z", std::nullopt},
        {"2023-11-14T22:13:20z", std::nullopt},
        {"2023-11-14t22:13:20Z", std::nullopt},
        {"2023-11-14T22:13:20ZZ", std::nullopt},
        {"+2023-11-14T22:13:20Z", std::nullopt},
        {"2023-1-14T22:13:20Z", std::nullopt},
        {"20231114T221320Z", std::nullopt},
        {"2023-11-14T22:13:2Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [date, expected] : cases) {
        // The capture makes its own copy by name because C++17 does not let a lambda capture a
        // structured binding directly.
        auto read = fromJSON(changed([date = date](json& o) { o["scanned"] = date; }));
        EXPECT_EQ(read.has_value(), expected.has_value()) << date;
        if (read && expected) {
            EXPECT_EQ(read->scanned, *expected) << date;
        }
    }
}

TEST(SavedScan, RejectsWhatBreaksTheRules) {
    std::vector<std::pair<std::string, std::string>> cases;
    // volumeUUID and volumeName are not in this list, nor kindBytes in the next, because a record
    // may lack them; ReadsWhatTheRulesAllow covers that.
    for (const char* key : {"id", "rootPath", "displayPath", "pathInVolume", "scanned", "updated", "asAdministrator",
                            "items", "summary"})
        cases.emplace_back(std::string("missing ") + key, changed([&](json& o) { o.erase(key); }));
    for (const char* key : {"target", "fullDiskAccess", "scannedBytes", "wholeBytes", "systemVolumeBytes",
                            "otherVolumesBytes", "unaccountedBytes", "needsFullDiskAccess", "needsAdministrator",
                            "otherErrors", "cloudOnlyItems", "cloudOnlyBytes"})
        cases.emplace_back(std::string("missing summary.") + key, changed([&](json& o) { o["summary"].erase(key); }));
    // 2.0 is written with its point and parsed as a float, so it is refused although its value is
    // whole. int64Max + 1 is 9223372036854775808, which fits only an unsigned number and would
    // turn negative if it were converted without a range check.
    const std::pair<const char*, std::function<void(json&)>> changes[] = {
        {"items as a string", [](json& o) { o["items"] = "5"; }},
        {"items as a fraction", [](json& o) { o["items"] = 1.5; }},
        {"items as a whole float", [](json& o) { o["items"] = 2.0; }},
        {"items beyond 64 bits", [](json& o) { o["items"] = uint64_t(int64Max) + 1; }},
        {"asAdministrator as a number", [](json& o) { o["asAdministrator"] = 1; }},
        {"asAdministrator as a string", [](json& o) { o["asAdministrator"] = "true"; }},
        {"summary as an array", [](json& o) { o["summary"] = json::array(); }},
        {"summary null", [](json& o) { o["summary"] = nullptr; }},
        {"id as a number", [](json& o) { o["id"] = 5; }},
        {"id not a UUID", [](json& o) { o["id"] = "not-a-uuid"; }},
        {"id one digit short", [](json& o) { o["id"] = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F"; }},
        {"id with a slash", [](json& o) { o["id"] = "0B1C2D3E-4F50-6172-8394/A5B6C7D8E9F0"; }},
        {"rootPath null", [](json& o) { o["rootPath"] = nullptr; }},
        {"volumeUUID as a number", [](json& o) { o["volumeUUID"] = 5; }},
        {"volumeName as an object", [](json& o) { o["volumeName"] = json::object(); }},
        {"scanned as a number", [](json& o) { o["scanned"] = 1700000000; }},
        {"a summary figure as a string", [](json& o) { o["summary"]["scannedBytes"] = "1"; }},
        {"a summary count as a float", [](json& o) { o["summary"]["needsAdministrator"] = 2.0; }},
        {"a summary figure beyond 64 bits", [](json& o) { o["summary"]["wholeBytes"] = uint64_t(int64Max) + 1; }},
        {"unknown target", [](json& o) { o["summary"]["target"] = "disk"; }},
        {"unknown access", [](json& o) { o["summary"]["fullDiskAccess"] = "Granted"; }},
        {"target as a number", [](json& o) { o["summary"]["target"] = 1; }},
        {"three kinds", [](json& o) { o["summary"]["kindBytes"] = {1, 2, 3}; }},
        {"seven kinds", [](json& o) { o["summary"]["kindBytes"] = {1, 2, 3, 4, 5, 6, 7}; }},
        {"a kind as a string", [](json& o) { o["summary"]["kindBytes"] = {1, 2, 3, 4, 5, "6"}; }},
        {"kinds as an object", [](json& o) { o["summary"]["kindBytes"] = json::object(); }},
    };
    for (const auto& [what, change] : changes) cases.emplace_back(what, changed(change));
    const std::string good = toJSON(sample());
    for (const char* text : {"", "[]", "null", "\"text\"", "{", "{}"}) cases.emplace_back("text", text);
    cases.emplace_back("trailing text", good + " x");
    // The padding alone has longestRecord characters, and the other members take the text past the
    // limit. An unknown member is otherwise allowed, so the length is what gets this text refused.
    cases.emplace_back("a text longer than a record", changed([](json& o) {
        o["padding"] = std::string(SavedScan::longestRecord, ' ');
    }));
    // PATH_MAX counts the closing NUL, so a path has at most PATH_MAX - 1 bytes. The slash and
    // PATH_MAX - 1 letters are one too many.
    for (const char* key : {"rootPath", "displayPath", "pathInVolume", "volumeName"}) {
        cases.emplace_back(std::string("a ") + key + " of PATH_MAX bytes",
                           changed([&](json& o) { o[key] = "/" + std::string(PATH_MAX - 1, 'p'); }));
        // The plain member keeps its short value here, so the refusal must come from the encoded
        // one. Without a percent sign it decodes to just as many bytes as it has characters.
        cases.emplace_back(std::string("a ") + key + " of PATH_MAX bytes, encoded",
                           changed([&](json& o) { o[std::string(key) + "Bytes"] = std::string(PATH_MAX, 'p'); }));
    }
    // The sample's value is a UUID, a colon and a path, which can be longer than a path alone, so
    // this case lies 64 bytes further out than those above.
    cases.emplace_back("a volumeUUID of PATH_MAX + 64 bytes",
                       changed([](json& o) { o["volumeUUID"] = std::string(PATH_MAX + 64, 'u'); }));
    cases.emplace_back("rootPathBytes as a number", changed([](json& o) { o["rootPathBytes"] = 5; }));
    cases.emplace_back("rootPathBytes with a broken escape", changed([](json& o) { o["rootPathBytes"] = "/a%G0"; }));
    cases.emplace_back("rootPathBytes cut in an escape", changed([](json& o) { o["rootPathBytes"] = "/a%4"; }));
    cases.emplace_back("two objects", good + good);
    {
        // dump() throws on ill-formed UTF-8, so the bad bytes cannot go in through the JSON
        // object. The change stores "@@", which occurs nowhere else in the sample, and the two
        // bytes replace it in the finished text.
        std::string bad = changed([](json& o) { o["rootPath"] = "@@"; });
        bad.replace(bad.find("@@"), 2, "\xff\xfe");
        cases.emplace_back("ill-formed UTF-8", bad);
    }

    // Comes first because a reader that refused everything would pass all the cases below.
    ASSERT_TRUE(fromJSON(good));
    for (const auto& [what, text] : cases) EXPECT_FALSE(fromJSON(text)) << what << "\n" << text;
}

TEST(SavedScan, ReadsWhatTheRulesAllow) {
    const SavedScan expected = sample();
    auto bare = expected;
    bare.volumeUUID.reset();
    bare.volumeName.reset();
    auto noKinds = expected;
    noKinds.summary.kindBytes.reset();
    auto lowerID = expected;
    // The id is expected back in the letter case it was read in, not turned into capitals.
    lowerID.id = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
    auto lowest = expected;
    lowest.items = int64Min;
    auto exact = expected;
    exact.rootPath = "/caf\xe9";
    auto longest = expected;
    // The slash and PATH_MAX - 2 letters make PATH_MAX - 1 bytes, the longest path that is read.
    longest.rootPath = "/" + std::string(PATH_MAX - 2, 'p');

    const struct {
        const char* what;
        std::string text;
        SavedScan expected;
    } cases[] = {
        {"unknown members", changed([](json& o) {
             o["future"] = {{"nested", true}};
             o["summary"]["alsoNew"] = 1.5;
         }),
         expected},
        {"null volume members", changed([](json& o) {
             o["volumeUUID"] = nullptr;
             o["volumeName"] = nullptr;
         }),
         bare},
        {"missing volume members", changed([](json& o) {
             o.erase("volumeUUID");
             o.erase("volumeName");
         }),
         bare},
        {"null kinds", changed([](json& o) { o["summary"]["kindBytes"] = nullptr; }), noKinds},
        {"missing kinds", changed([](json& o) { o["summary"].erase("kindBytes"); }), noKinds},
        {"lower-case id", changed([](json& o) { o["id"] = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"; }), lowerID},
        {"lowest items", changed([](json& o) { o["items"] = int64Min; }), lowest},
        {"the exact bytes preferred", changed([](json& o) { o["rootPathBytes"] = "/caf%e9"; }), exact},
        {"exact bytes of an absent member ignored", changed([](json& o) {
             // An encoded member counts only beside its plain one: with volumeUUID missing and
             // volumeName null, both stay absent and "%FF" is not taken as their value.
             o.erase("volumeUUID");
             o["volumeUUIDBytes"] = "%FF";
             o["volumeName"] = nullptr;
             o["volumeNameBytes"] = "%FF";
         }),
         bare},
        {"a path of PATH_MAX - 1 bytes", changed([&](json& o) { o["rootPath"] = longest.rootPath; }), longest},
        {"compact text in another order", [&] {
             // Reversed member order at every level, no white space.
             const std::function<std::string(const json&)> reversed = [&](const json& value) -> std::string {
                 // Arrays are dumped as they stand, since the order of kindBytes carries meaning
                 // and only members of objects may move.
                 if (!value.is_object()) return value.dump();
                 std::vector<std::string> members;
                 // The library keeps an object's members sorted by key, so joining them from the
                 // back gives the opposite of the order toJSON writes.
                 for (auto it = value.begin(); it != value.end(); ++it)
                     members.push_back(json(it.key()).dump() + ":" + reversed(it.value()));
                 std::string text;
                 for (auto it = members.rbegin(); it != members.rend(); ++it) text += (text.empty() ? "" : ",") + *it;
                 return "{" + text + "}";
             };
             // Unlike the texts from changed(), this one keeps its "check" member, so a record
             // that carries one must still be read after its members and white space have been
             // rearranged.
             return reversed(json::parse(toJSON(expected)));
         }(),
         expected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromJSON(c.text), c.expected) << c.text;
    }

    // Bytes by kind: by raw value when stored, absent for every kind when not.
    for (Kind kind : allKinds) {
        // The sample stores 11 to 16 in order, so the kind with raw value 2 must give 13; an index
        // off by one would give a neighbour's figure.
        EXPECT_EQ(expected.summary.bytes(kind), 11 + int(kind));
        EXPECT_EQ(noKinds.summary.bytes(kind), std::nullopt);
    }
}

}  // namespace
}  // namespace varnel::test
