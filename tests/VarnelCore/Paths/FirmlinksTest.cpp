#include "VarnelCore/Paths/Firmlinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

using Link = Firmlinks::Link;

struct TranslationCase {
    std::string list;
    std::string dataPath;
    std::string displayPath;
};

// Each case holds in both directions: data to display, and display back to data.
TEST(FirmlinksTest, TranslatesBothWays) {
    const std::string users = "/Users\tUsers\n";
    const std::vector<TranslationCase> cases = {
        {users, "/System/Volumes/Data/Users/me", "/Users/me"},
        {users, "/System/Volumes/Data/Users", "/Users"},
        {"/Home\tUsers\n/Shared\tUsers/Shared\n", "/System/Volumes/Data/Users/Shared/x", "/Shared/x"},
        {"/Home\tUsers\n/Shared\tUsers/Shared\n", "/System/Volumes/Data/Users/me", "/Home/me"},
        {"/Home\tUsers\n/Home/Pub\tPublic\n", "/System/Volumes/Data/Public/x", "/Home/Pub/x"},
        {"/Home\tUsers\n/Home/Pub\tPublic\n", "/System/Volumes/Data/Users/Pubx", "/Home/Pubx"},
        {"/Applications\tApplications\n/Users\tUsers", "/System/Volumes/Data/Applications/Mail.app",
         "/Applications/Mail.app"},
        // Non-ASCII data paths.
        {"/Pi\xC3\xA8" "ces\tPi\xC3\xA8" "ces", "/System/Volumes/Data/Pi\xC3\xA8" "ces/a", "/Pi\xC3\xA8" "ces/a"},
    };
    for (const auto& c : cases) {
        const Firmlinks links(c.list);
        EXPECT_EQ(links.displayPath(c.dataPath), c.displayPath) << c.list << " " << c.dataPath;
        EXPECT_EQ(links.dataPath(c.displayPath), c.dataPath) << c.list << " " << c.displayPath;
    }
}

TEST(FirmlinksTest, PathsWithoutALinkPassThrough) {
    const Firmlinks links("/Users\tUsers\n/Library\tLibrary\n");
    const std::vector<std::pair<std::string, std::string>> dataToDisplay = {
        {"/System/Volumes/Data", "/"},
        {"/System/Volumes/Data/opt/x", "/System/Volumes/Data/opt/x"},  // a folder no link covers
        {"/System/Volumes/Data/UsersX/me", "/System/Volumes/Data/UsersX/me"},
        {"/System/Volumes/Data/", "/System/Volumes/Data/"},
        {"/System/Volumes/DataX/Users", "/System/Volumes/DataX/Users"},
        {"/Users/me", "/Users/me"},
        {"", ""},
    };
    for (const auto& [data, display] : dataToDisplay) EXPECT_EQ(links.displayPath(data), display) << data;

    for (const std::string path : {"/", "/System/Library", "/UsersX", "/UsersX/me", "/Library2/a", "", "Users/me"})
        EXPECT_EQ(links.dataPath(path), path) << path;
}

TEST(FirmlinksTest, ParsesOnlyTwoFieldLines) {
    struct ParseCase {
        std::string text;
        std::vector<Link> links;
    };
    const std::vector<ParseCase> cases = {
        {"", {}},
        {"\n\n\r\n", {}},
        {"/Users\tUsers\n\n/NoTab\n/A\tB\tC\n/Library\tLibrary\n",
         {{"/Library", "Library"}, {"/Users", "Users"}}},
        // Empty pieces between, before and after tabs are dropped.
        {"\t/Users\t\tUsers\t", {{"/Users", "Users"}}},
        {"/A\t\t", {}},
        // Every newline: LF, CR, CRLF, VT, FF, NEL, LINE and PARAGRAPH SEPARATOR.
        {"/a\ta\r\n/b\tb\r/c\tc\v/d\td\f/e\te\xC2\x85/f\tf\xE2\x80\xA8/g\tg\xE2\x80\xA9/h\th\n",
         {{"/a", "a"}, {"/b", "b"}, {"/c", "c"}, {"/d", "d"}, {"/e", "e"}, {"/f", "f"}, {"/g", "g"}, {"/h", "h"}}},
        // Sorted by the character length of data, longest first, ties in text
        // order: "Ü" is two bytes but one character.
        {"/u\t\xC3\x9C\n/ab\tab\n/x\tx\n/abc\tabc\n",
         {{"/abc", "abc"}, {"/ab", "ab"}, {"/u", "\xC3\x9C"}, {"/x", "x"}}},
    };
    for (const auto& c : cases) {
        const Firmlinks links(c.text);
        EXPECT_EQ(links.links(), c.links) << c.text;
        EXPECT_EQ(links.text(), c.text);
    }
}

TEST(FirmlinksTest, NoListOnThisSystem) {
    const Firmlinks links = Firmlinks::current();
    EXPECT_TRUE(links.empty());
    EXPECT_TRUE(links.text().empty());
    EXPECT_EQ(links.displayPath("/System/Volumes/Data/home/me"), "/System/Volumes/Data/home/me");
    EXPECT_EQ(links.dataPath("/home/me"), "/home/me");
}

}  // namespace
}  // namespace varnel
