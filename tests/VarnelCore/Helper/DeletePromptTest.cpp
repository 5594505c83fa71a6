// The message of the helper's password dialog for a delete: what a path
// shows in it, and the sentence around the paths.

#include "VarnelCore/Helper/DeletePrompt.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varnel {
namespace {

// Every code point of `text` when it is well-formed UTF-8; empty otherwise.
std::vector<UChar32> codePointsOf(const std::string& text) {
    // A result of `{}` also stands for empty text, so callers that take empty to mean ill-formed
    // must pass text that has something in it, as a message does.
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t at = 0;
    while (at < int32_t(text.size())) {
        UChar32 c = 0;
        // U8_NEXT moves `at` past the sequence it read and sets `c` negative when the bytes are
        // ill-formed. It advances in either case, so the loop ends on any input.
        U8_NEXT(bytes, at, int32_t(text.size()), c);
        if (c < 0) return {};
        out.push_back(c);
    }
    return out;
}

// Compares whole strings, so a case fails both when something deceptive gets through and when
// something harmless is escaped.
TEST(DeletePrompt, APathShowsEverythingThatCouldDeceiveAsAnEscape) {
    struct Case {
        const char* what;
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "/home/ana/Fotos 2024/été.jpg", "/home/ana/Fotos 2024/été.jpg"},
        {"other scripts stay", "/srv/データ/файл", "/srv/データ/файл"},
        {"a second line", "/tmp/a\n/etc/passwd", "/tmp/a\\x0a/etc/passwd"},
        {"terminal escapes and DEL", "/tmp/\x1b[2Jx\x7f", "/tmp/\\x1b[2Jx\\x7f"},
        {"a NUL byte", std::string("/tmp/a\0b", 8), "/tmp/a\\x00b"},
        {"right-to-left override", "/home/u/\u202Egpj.exe", "/home/u/\\u{202E}gpj.exe"},
        {"isolates and marks", "/x/\u2066a\u2069\u200F\u061C", "/x/\\u{2066}a\\u{2069}\\u{200F}\\u{061C}"},
        {"zero-width and soft hyphen", "/x/a\u200Bb\u00ADc\uFEFF", "/x/a\\u{200B}b\\u{00AD}c\\u{FEFF}"},
        {"line and paragraph separators", "/x/a\u2028b\u2029", "/x/a\\u{2028}b\\u{2029}"},
        {"a C1 control", "/x/a\u0085b", "/x/a\\u{0085}b"},
        {"private use and noncharacters", "/x/\uE000\uFDD0\uFFFF", "/x/\\u{E000}\\u{FDD0}\\u{FFFF}"},
        {"bytes that are not UTF-8", "/x/\xff\xc3(\xe2\x82", "/x/\\xff\\xc3(\\xe2\\x82"},
        {"an encoded surrogate", "/x/\xed\xa0\x80", "/x/\\xed\\xa0\\x80"},
        {"a backslash cannot forge an escape", "/x/\\x0a", "/x/\\\\x0a"},
        {"polkit's substitution", "/x/$(polkit.message)/$HOME", "/x/\\x24(polkit.message)/$HOME"},
        {"an unclosed substitution", "/x/$(", "/x/\\x24("},
    };
    for (const Case& c : cases) EXPECT_EQ(DeletePrompt::shown(c.path), c.shown) << c.what;
}

// Covers the wording at its edges: one item has its own sentence without a number, zero items end
// in a full stop because no list follows, and a line break inside a path must not start a new
// line.
TEST(DeletePrompt, TheMessageNamesTheCountAndEachPathOnALineOfItsOwn) {
    EXPECT_EQ(DeletePrompt::message({"/var/lib/x"}),
              "Authentication is required to delete an item that belongs to another user or to the system:\n"
              "/var/lib/x");
    EXPECT_EQ(DeletePrompt::message({"/a", "/b\n/c"}),
              "Authentication is required to delete 2 items that belong to another user or to the system:\n"
              "/a\n/b\\x0a/c");
    EXPECT_EQ(DeletePrompt::message({}),
              "Authentication is required to delete 0 items that belong to another user or to the system.");

    // With twelve paths the first ten are named. /p11 and /p12 are left over, and since both lie
    // directly in the root they are counted together under "/".
    std::vector<std::string> many;
    for (int i = 1; i <= 12; ++i) many.push_back("/p" + std::to_string(i));
    std::string expected = "Authentication is required to delete 12 items that belong to another user or to the system:";
    for (int i = 1; i <= 10; ++i) expected += "\n/p" + std::to_string(i);
    EXPECT_EQ(DeletePrompt::message(many), expected + "\nand 2 more items in /");
    // Eleven paths leave one over, which needs the singular "item".
    many.pop_back();
    EXPECT_EQ(DeletePrompt::message(many).substr(DeletePrompt::message(many).rfind('\n')), "\nand 1 more item in /");
}

// Reads a message back: empty when every path is named on a line of its own
// or counted under a folder shown that holds it (the deepest such folder),
// and every count is used up; else what did not add up.
std::string unaccounted(const std::vector<std::string>& paths, const std::string& message) {
    // A message without a line break still gives one line, so lines[0] below exists. On the last
    // line `end` is npos, and substr cuts the oversized length down to what is left.
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
        const size_t end = message.find('\n', at);
        lines.push_back(message.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // The sentence for a single item carries no number, so it is recognised by its words instead.
    const std::string header = paths.size() == 1 ? "an item that belongs" : std::to_string(paths.size()) + " items";
    if (lines[0].find(header) == std::string::npos) return "the sentence does not give the count: " + lines[0];
    // A multiset, because the same path may be asked for twice and each line in the message may
    // answer for only one of the requests.
    std::multiset<std::string> named;
    // Holds what the message claims per folder. The loop over the paths counts each entry down,
    // and it must end at zero.
    std::map<std::string, int64_t> inFolder;
    int64_t notFull = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A leading slash is enough to tell a path from a count line, since a count line starts
        // with "and".
        if (line.rfind("/", 0) == 0) {
            named.insert(line);
            continue;
        }
        // The width of 15 leaves room for the terminator in `word`. sscanf does not include %n in
        // its result, so 2 means that both the count and the noun were read. For "and 2 more items
        // in /" the count is 2, the noun "items" and `used` 17, which leaves "in /" as the rest.
        char word[16] = {};
        long long count = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "and %lld more %15s %n", &count, word, &used) < 2 || count <= 0)
            return "neither a path nor a count: " + line;
        const std::string rest = line.substr(size_t(used));
        const std::string noun = count == 1 ? "item" : "items";
        if (word != noun) return "the count's noun: " + line;
        if (rest == (count == 1 ? "that is not a full path" : "that are not full paths")) {
            notFull += count;
        } else if (rest.rfind("in /", 0) == 0) {
            // Dropping three characters removes "in " and keeps the slash, so "in /root/secret" is
            // stored as "/root/secret". A second line for the same folder is refused rather than
            // added up.
            if (!inFolder.emplace(rest.substr(3), count).second) return "a folder counted twice: " + line;
        } else {
            // "and 1 more item" with nothing after it ends here, because its rest is empty.
            return "a count without where: " + line;
        }
    }
    for (const std::string& path : paths) {
        // The message holds escaped text, so names and folders are compared with the path as
        // shown, not with its raw bytes.
        const std::string text = DeletePrompt::shown(path);
        // The test for empty has to come first: an empty path is no full path either, and belongs
        // to the same count.
        if (path.empty() || path[0] != '/') {
            if (--notFull < 0) return "not counted: " + text;
            continue;
        }
        // A line that names the path is used up before any folder count, so a path given twice but
        // named once must have its second copy counted.
        if (auto found = named.find(text); found != named.end()) {
            named.erase(found);
            continue;
        }
        // Finds the longest counted folder above this path. The added slash keeps /srv/a from
        // holding /srv/ab/x. The root is handled apart because it already ends in a slash. With
        // counts for both "/" and "/srv/a", the path /srv/a/item3 is charged to "/srv/a".
        std::string holder;
        for (const auto& [folder, count] : inFolder) {
            const bool holds = folder == "/" || text.rfind(folder + "/", 0) == 0;
            if (holds && folder.size() >= holder.size()) holder = folder;
        }
        if (holder.empty()) return "neither named nor counted under a folder that holds it: " + text;
        if (--inFolder[holder] < 0) return "counted once too few in " + holder + ": " + text;
    }
    // Every path is now accounted for, so whatever remains is something the message claims beyond
    // the request: a name nobody gave, or a count that is too high.
    if (!named.empty()) return "named but not asked for: " + *named.begin();
    if (notFull != 0) return "counted too many that are no full path";
    for (const auto& [folder, count] : inFolder)
        if (count != 0) return "counted too many in " + folder;
    return "";
}

// Most cases do not fix how items are grouped into folders. They read the message back with
// `unaccounted`, which accepts any grouping that adds up, and then check limits on its length.
TEST(DeletePrompt, EveryItemIsNamedOrCountedUnderAFolderThatHoldsIt) {
    auto numbered = [](const std::string& folder, int count, int from = 0) {
        std::vector<std::string> out;
        for (int i = from; i < from + count; ++i) out.push_back(folder + "/item" + std::to_string(i));
        return out;
    };
    auto joined = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    std::vector<std::string> spread;  // 500 items in 60 folders of different depths
    for (int i = 0; i < 500; ++i) {
        // Sixty user folders are spread over four shares, and every third one is two levels
        // deeper. Item 3 becomes /srv/share3/user3/deep/er/f3.
        const int folder = i % 60;
        spread.push_back("/srv/share" + std::to_string(folder % 4) + "/user" + std::to_string(folder) +
                         (folder % 3 == 0 ? "/deep/er" : "") + "/f" + std::to_string(i));
    }
    std::vector<std::string> manyDeep;  // each in a folder of its own, twenty deep
    for (int i = 0; i < 2000; ++i) {
        std::string path = "/home";
        // Each level takes three bits of `i`, shifted one further per level. For i = 9 the path
        // starts /home/d1/d4/d2/d1/d0. The shifts 0 to 10 cover all eleven bits of the largest
        // number, 1999, so different items get different folders.
        for (int depth = 0; depth < 20; ++depth) path += "/d" + std::to_string((i >> (depth % 11)) & 7);
        manyDeep.push_back(path + "/x" + std::to_string(i));
    }
    const std::string longFolder = "/srv/" + std::string(5000, 'l');
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string last;  // the message's last line, where it is known
    };
    // An empty `last` leaves the final line unchecked. In "no full paths" the empty string,
    // "relative/x" and "x" make up the count of 3, while "/a" is named. The escaped folder shows
    // that a folder in a count line goes through the same escapes as a path that is named.
    const Case cases[] = {
        {"3 items, all named", joined({numbered("/var/lib/a", 2), {"/root/secret"}}), "/root/secret"},
        {"11 items: the eleventh in a folder of its own", joined({numbered("/srv/a", 10), {"/root/secret/key"}}),
         "and 1 more item in /root/secret"},
        {"500 items in one folder", numbered("/var/cache/apt/archives", 500),
         "and 490 more items in /var/cache/apt/archives"},
        {"500 items in 60 folders", spread, ""},
        {"2000 items in folders twenty deep", manyDeep, ""},
        {"items in /, trailing slashes, doubled slashes",
         joined({numbered("/tmp", 10), {"/", "/etc/", "/a//b", "/a//b/c//"}}), ""},
        {"escaped folder names", joined({numbered("/srv/a", 10), numbered("/srv/odd\n\u202E$(x)", 3)}),
         "and 3 more items in /srv/odd\\x0a\\u{202E}\\x24(x)"},
        {"paths too long to name", joined({numbered(longFolder + "/" + std::string(300, 'm'), 3), {"/ok"}}), ""},
        {"no full paths", {"", "relative/x", "/a", "x"}, "and 3 more items that are not full paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = DeletePrompt::message(c.paths);
        EXPECT_EQ(unaccounted(c.paths, message), "") << message.substr(0, 4000);
        const size_t lines = size_t(std::count(message.begin(), message.end(), '\n')) + 1;
        // The message stays bounded however many paths are given. The 2 leaves room for the
        // sentence and one line that belongs to neither limit, such as the count of paths that are
        // not full.
        EXPECT_LE(lines, 2 + DeletePrompt::shownPaths + DeletePrompt::shownFolders);
        // The factor 4 matches the largest growth among the escapes tested above: a line break
        // goes from one byte to four, and U+0085 from two bytes to eight.
        EXPECT_LE(message.size(), 200 + lines * (4 * DeletePrompt::longestNamed + 40));
        if (!c.last.empty()) {
            EXPECT_EQ(message.substr(message.rfind('\n') + 1), c.last);
        }
    }
    // A forged count line is caught by the reader.
    EXPECT_NE(unaccounted({"/a", "/b"}, "Authentication is required to delete 2 items:\n/a\nand 1 more item"), "");
}

TEST(DeletePrompt, EveryByteStringGivesAMessageOfPlainLines) {
    // Whatever the client sends, the message is well-formed UTF-8 whose only
    // control characters are the line breaks between paths: one line more
    // than the paths it names.
    std::vector<std::string> paths;
    // The last byte runs through all 256 values, so sequences cut off at the end of a path occur
    // too. The eight bytes before it mix values from the whole range; for i = 1 they start 37,
    // 138, 239, 84.
    for (int i = 0; i < 256; ++i) {
        std::string path = "/t/";
        for (int j = 0; j < 8; ++j) path += char((i * 37 + j * 101) & 0xff);
        path += char(i);
        paths.push_back(path);
    }
    // A batch is never larger than the number of paths a message names, so no count lines appear
    // and the line total can be exact. The step and the 10 must stay equal, or batches would
    // overlap or skip paths. The last batch holds only the six left of 256.
    for (size_t start = 0; start < paths.size(); start += DeletePrompt::shownPaths) {
        const std::vector<std::string> batch(paths.begin() + long(start),
                                             paths.begin() + long(std::min(paths.size(), start + 10)));
        const std::string message = DeletePrompt::message(batch);
        const auto points = codePointsOf(message);
        // Must stop the test here: with no code points the loop below would check nothing.
        ASSERT_FALSE(points.empty()) << "not UTF-8: batch at " << start;
        size_t lines = 1;
        for (UChar32 c : points) {
            // A line break is itself a control character, so it has to be taken out before the
            // check of the character type.
            if (c == '\n') ++lines;
            else EXPECT_FALSE(u_charType(c) == U_CONTROL_CHAR || u_charType(c) == U_FORMAT_CHAR) << std::hex << c;
        }
        // One line too many would mean that a line break from a path's own bytes came through
        // unescaped.
        EXPECT_EQ(lines, batch.size() + 1);
        // polkit replaces $(name) in a message, so this pair must not appear anywhere in it.
        EXPECT_EQ(message.find("$("), std::string::npos);
    }
}

}  // namespace
}  // namespace varnel
