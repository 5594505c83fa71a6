// The message of the helper's password dialog for a delete: what a path
// shows in it, and the sentence around the paths.

#include "VarnelCore/Helper/DeletePrompt.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace varnel {
namespace {

// Every code point of `text` when it is well-formed UTF-8; empty otherwise.
std::vector<UChar32> codePointsOf(const std::string& text) {
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t at = 0;
    while (at < int32_t(text.size())) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, int32_t(text.size()), c);
        if (c < 0) return {};
        out.push_back(c);
    }
    return out;
}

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

TEST(DeletePrompt, TheMessageNamesTheCountAndEachPathOnALineOfItsOwn) {
    EXPECT_EQ(DeletePrompt::message({"/var/lib/x"}),
              "Authentication is required to delete an item that belongs to another user or to the system:\n"
              "/var/lib/x");
    EXPECT_EQ(DeletePrompt::message({"/a", "/b\n/c"}),
              "Authentication is required to delete 2 items that belong to another user or to the system:\n"
              "/a\n/b\\x0a/c");
    EXPECT_EQ(DeletePrompt::message({}),
              "Authentication is required to delete 0 items that belong to another user or to the system.");

    std::vector<std::string> many;
    for (int i = 1; i <= 12; ++i) many.push_back("/p" + std::to_string(i));
    std::string expected = "Authentication is required to delete 12 items that belong to another user or to the system:";
    for (int i = 1; i <= 10; ++i) expected += "\n/p" + std::to_string(i);
    EXPECT_EQ(DeletePrompt::message(many), expected + "\nand 2 more items");
    many.pop_back();
    EXPECT_EQ(DeletePrompt::message(many).substr(DeletePrompt::message(many).rfind('\n')), "\nand 1 more item");
}

TEST(DeletePrompt, EveryByteStringGivesAMessageOfPlainLines) {
    // Whatever the client sends, the message is well-formed UTF-8 whose only
    // control characters are the line breaks between paths: one line more
    // than the paths it names.
    std::vector<std::string> paths;
    for (int i = 0; i < 256; ++i) {
        std::string path = "/t/";
        for (int j = 0; j < 8; ++j) path += char((i * 37 + j * 101) & 0xff);
        path += char(i);
        paths.push_back(path);
    }
    for (size_t start = 0; start < paths.size(); start += DeletePrompt::shownPaths) {
        const std::vector<std::string> batch(paths.begin() + long(start),
                                             paths.begin() + long(std::min(paths.size(), start + 10)));
        const std::string message = DeletePrompt::message(batch);
        const auto points = codePointsOf(message);
        ASSERT_FALSE(points.empty()) << "not UTF-8: batch at " << start;
        size_t lines = 1;
        for (UChar32 c : points) {
            if (c == '\n') ++lines;
            else EXPECT_FALSE(u_charType(c) == U_CONTROL_CHAR || u_charType(c) == U_FORMAT_CHAR) << std::hex << c;
        }
        EXPECT_EQ(lines, batch.size() + 1);
        EXPECT_EQ(message.find("$("), std::string::npos);
    }
}

}  // namespace
}  // namespace varnel
