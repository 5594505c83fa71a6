#include "VarnelCore/Platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnel {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(TextFoldTest, FoldsCaseAndDiacriticsWithoutLocale) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"Plain ASCII 123", "plain ascii 123"},
        {"[\\]^_`{|}~@", "[\\]^_`{|}~@"},                           // only A-Z change on the ASCII path
        {"R\xC3\xA9sum\xC3\xA9", "resume"},                          // precomposed é
        {"Re\xCC\x81sume\xCC\x81", "resume"},                        // e + combining acute
        {"Stra\xC3\x9F" "e", "strasse"},                             // ß folds to ss
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},                      // Å, ö
        {"\xC4\xB0stanbul", "istanbul"},                             // İ: its dot is a mark; no Turkish rules
        {"I", "i"},
        {"\xCE\xA3\xCE\xA0\xCE\x99\xCE\xA4\xCE\x99", "\xCF\x83\xCF\x80\xCE\xB9\xCF\x84\xCE\xB9"},  // ΣΠΙΤΙ
        {"\xE3\x82\xAC", "\xE3\x82\xAB"},                            // ガ: the voicing mark is non-spacing
        {"\xEF\xAC\x81le", "file"},                                  // ﬁ ligature
        {"\xC3\x98re", "\xC3\xB8re"},                                // Ø has no decomposition: only lower-cased
        {"a\x80" "B", "a\xEF\xBF\xBD" "b"},                          // ill-formed bytes repaired
    };
    for (const auto& c : cases) EXPECT_EQ(Text::folded(c.input), c.expected) << c.input;
}

TEST(TextFoldTest, FoldingIsIdempotent) {
    for (const char* text : {"R\xC3\xA9sum\xC3\xA9.PDF", "Stra\xC3\x9F" "e", "\xE1\xBA\x9E", "\xC7\x85", "Caf\xC3\xA9"}) {
        const std::string once = Text::folded(text);
        EXPECT_EQ(Text::folded(once), once) << text;
    }
}

TEST(TextFoldTest, TrimsBlanksButNotLineBreaks) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"   ", ""},
        {"\t a b \t", "a b"},
        {"\xC2\xA0name\xC2\xA0", "name"},   // no-break space is blank
        {"\xE3\x80\x80x", "x"},             // ideographic space
        {"\nname\n", "\nname\n"},           // line breaks stay
        {" \x80 ", "\x80"},                 // ill-formed bytes are kept as they are
        {" \xC2", "\xC2"},                  // a truncated sequence at the end is not blank
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trimmed(c.input), c.expected) << c.input;
}

TEST(TextFoldTest, NaturalOrderComparesDigitRunsByValue) {
    // Each list is in the expected order; every pair must compare accordingly.
    const std::vector<std::vector<std::string>> orders = {
        {"App 2", "App 10", "App 100"},
        {"file1", "file2", "file10", "file20"},
        {"a", "B", "c"},
        {"resume", "R\xC3\xA9sum\xC3\xA9", "rf"},
        {"x9.txt", "x09b.txt", "x10.txt"},
    };
    for (const auto& order : orders)
        for (size_t i = 0; i < order.size(); ++i)
            for (size_t j = 0; j < order.size(); ++j) {
                const int result = Text::localizedStandardCompare(order[i], order[j]);
                const int expected = i < j ? -1 : i > j ? 1 : 0;
                EXPECT_EQ((result > 0) - (result < 0), expected) << order[i] << " vs " << order[j];
            }
    EXPECT_EQ(Text::localizedStandardCompare("same", "same"), 0);
    // Damaged names still order (after repair) and never crash.
    EXPECT_NE(Text::localizedStandardCompare("a\xFF", "a"), 0);
}

TEST(TextFoldTest, NaturalOrderSortsNamesAsAFileManagerWould) {
    std::vector<std::string> names = {"img12.png", "Img3.png", "img1.png", "img20.png", "img2.png"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Text::localizedStandardCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"img1.png", "img2.png", "Img3.png", "img12.png", "img20.png"}));
}

}  // namespace
}  // namespace varnel
