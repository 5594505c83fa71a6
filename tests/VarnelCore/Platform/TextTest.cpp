#include "VarnelCore/Platform/Text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace varnel {
namespace text_tests {

struct TextCase {
    std::string input;
    std::string expected;
};

const std::string fffd = "\xEF\xBF\xBD";

TEST(TextTest, RepairReplacesEachMaximalSubpart) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // valid two- and four-byte text
        {"\x80", fffd},                                                      // lone continuation byte
        {"\xC0\xAF", fffd + fffd},                                           // overlong lead, then a continuation
        {"\xE0\x80\x80", fffd + fffd + fffd},                               // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},                               // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},                    // above U+10FFFF
        {"\xF5\xFF", fffd + fffd},
        {"ab\xE2\x82", "ab" + fffd},                                         // truncated at the end: one U+FFFD
        {"\xE2\x82" "A", fffd + "A"},
        {"\xF0\x9F\x98", fffd},
        // The Unicode standard's own example of maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::repairedUTF8(c.input), c.expected) << c.input;
}

// ICU's substituting conversion follows the same practice, so it serves as an
// independent oracle for repair and for the character count.
TEST(TextTest, RepairAgreesWithICUOnRandomBytes) {
    std::mt19937 random(12345);
    // Bytes biased to lead and continuation bytes so that most strings are damaged in interesting ways.
    const unsigned char alphabet[] = {'a', '/', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                                      0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 9, '\0');
        for (char& c : bytes) c = static_cast<char>(alphabet[random() % sizeof alphabet]);

        UChar utf16[64];
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(utf16, 64, &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                             &status);
        ASSERT_TRUE(U_SUCCESS(status));
        char utf8[256];
        int32_t utf8Length = 0;
        u_strToUTF8(utf8, sizeof utf8, &utf8Length, utf16, length, &status);
        ASSERT_TRUE(U_SUCCESS(status));

        ASSERT_EQ(Text::repairedUTF8(bytes), std::string(utf8, static_cast<size_t>(utf8Length)));
        ASSERT_EQ(Text::characterCount(bytes), static_cast<size_t>(u_countChar32(utf16, length)));
    }
}

TEST(TextTest, LowercasingUsesFullRulesOfTheRootLocale) {
    const std::vector<TextCase> cases = {
        {"Photo.JPG", "photo.jpg"},
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
        {"I", "i"},                                                  // never dotless ı
        {"\xC4\xB0", "i\xCC\x87"},                                   // İ: i with combining dot above
        {"\xE2\x84\xAA" "EY", "key"},                                // Kelvin sign lower-cases to k
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},    // ΣΑΣ: final sigma
        {"\xC3\x9F", "\xC3\x9F"},                                    // ß has no lower-case change
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                            // fullwidth A
        {"\xFF" "A", fffd + "a"},                                    // repaired first
    };
    // The answer must not follow the process's locale: set a Turkish default
    // for the duration of the test.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (const auto& c : cases) EXPECT_EQ(Text::lowercased(c.input), c.expected) << c.input;
    icu::Locale::setDefault(saved, status);
}

TEST(TextTest, CharacterCountCountsScalarValues) {
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},          // é precomposed
        {"e\xCC\x81", 2},         // e + combining acute: two scalars
        {"\xF0\x9F\x98\x80", 1},  // one emoji
        {"\xFF\xFE", 2},          // each bad byte is one U+FFFD
        {"\xE2\x82", 1},          // a truncated sequence is one U+FFFD
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(Text::characterCount(text), count) << text;
}

}  // namespace
}  // namespace varnel
