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

// Each case holds in both directions: data to display, and display back to
// data. Data paths lie on the data volume, "/".
TEST(FirmlinksTest, TranslatesBothWays) {
    const std::string users = "/Users\tUsers\n";
    const std::vector<TranslationCase> cases = {
        {users, "/Users/me", "/Users/me"},
        {users, "/Users", "/Users"},
        {"/Home\tUsers\n/Shared\tUsers/Shared\n", "/Users/Shared/x", "/Shared/x"},
        {"/Home\tUsers\n/Shared\tUsers/Shared\n", "/Users/me", "/Home/me"},
        {"/Home\tUsers\n/Home/Pub\tPublic\n", "/Public/x", "/Home/Pub/x"},
        {"/Home\tUsers\n/Home/Pub\tPublic\n", "/Users/Pubx", "/Home/Pubx"},
        {"/Applications\tApplications\n/Users\tUsers", "/Applications/Mail.app", "/Applications/Mail.app"},
        // Non-ASCII data paths.
        {"/Pi\xC3\xA8" "ces\tPi\xC3\xA8" "ces", "/Pi\xC3\xA8" "ces/a", "/Pi\xC3\xA8" "ces/a"},
        {"/Docs\tPi\xC3\xA8" "ces", "/Pi\xC3\xA8" "ces/a", "/Docs/a"},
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
        {"/", "/"},
        {"/opt/x", "/opt/x"},  // a folder no link covers
        {"/UsersX/me", "/UsersX/me"},
        {"/System/Volumes/Data/opt/x", "/System/Volumes/Data/opt/x"},
        {"/System/Volumes/Data/UsersX/me", "/System/Volumes/Data/UsersX/me"},
        {"/System/Volumes/Data/", "/System/Volumes/Data/"},
        {"/System/Volumes/DataX/Users", "/System/Volumes/DataX/Users"},
        {"/Users/me", "/Users/me"},
        {"", ""},
        {"Users/me", "Users/me"},  // not on the data volume: relative
    };
    for (const auto& [data, display] : dataToDisplay) EXPECT_EQ(links.displayPath(data), display) << data;

    for (const std::string path : {"/", "/System/Library", "/UsersX", "/UsersX/me", "/Library2/a", "", "Users/me"})
        EXPECT_EQ(links.dataPath(path), path) << path;
}

// The startup disk's data volume is "/": every absolute path lies on it, and
// only a table with links may translate anything.
TEST(FirmlinksTest, TheDataVolumeIsTheRoot) {
    EXPECT_EQ(Firmlinks::dataVolume, "/");
    const Firmlinks none, some("/Home\tUsers\n");
    const struct {
        const char* path;
        bool onDataVolume;
    } cases[] = {{"/", true}, {"/home/me", true}, {"/System/Volumes/Data", true}, {"", false}, {"home", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Firmlinks::onDataVolume(c.path), c.onDataVolume);
        EXPECT_FALSE(none.mayTranslate(c.path));
        EXPECT_EQ(some.mayTranslate(c.path), c.onDataVolume);
        EXPECT_EQ(none.displayPath(c.path), c.path);
        EXPECT_EQ(none.dataPath(c.path), c.path);
    }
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
