// The last component of a path and its parent folder, against a table and
// against GNU basename(1) and dirname(1), which every case must agree with.

#include "VarnelCore/Paths/LastComponent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Command.h"

namespace varnel::test {
namespace {

TEST(LastComponent, OneRuleForTrailingSlashesTheRootAndBareNames) {
    struct Case {
        std::string path, last, parent;
    };
    const Case cases[] = {
        {"/home/ann/Music", "Music", "/home/ann"},
        {"/home/ann/Music/", "Music", "/home/ann"},
        {"/home/ann/Music//", "Music", "/home/ann"},
        {"/a", "a", "/"},
        {"/a/", "a", "/"},
        {"Music", "Music", "."},
        {"Music/", "Music", "."},
        {"a/b", "b", "a"},
        {"a//b", "b", "a"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"///", "/", "/"},
        {"//a", "a", "/"},
        {"", "", "."},
        {"/a//b", "b", "/a"},
        {"/a//b//", "b", "/a"},
        {"/srv/odd\xFFname", "odd\xFFname", "/srv"},
        {"/tmp/a b\xff", "a b\xff", "/tmp"},
        {"/x/ trailing space ", " trailing space ", "/x"},
    };
    for (const Case& c : cases) {  // no case holds a "'": each quotes as it stands
        EXPECT_EQ(Paths::lastComponent(c.path), c.last) << c.path;
        EXPECT_EQ(Paths::parentFolder(c.path), c.parent) << c.path;
        if (const auto oracle = firstLine("basename -- '" + c.path + "'")) {
            EXPECT_EQ(Paths::lastComponent(c.path), *oracle) << c.path;
        }
        if (const auto oracle = firstLine("dirname -- '" + c.path + "'")) {
            EXPECT_EQ(Paths::parentFolder(c.path), *oracle) << c.path;
        }
    }
}

TEST(LastComponent, AClimbByParentFoldersEndsAtTheTop) {
    // Callers climb until the parent is the folder itself.
    for (const std::string start : {"/a/b//c/", "a/b/c", "/", "", "x"}) {
        std::string folder = start;
        int steps = 0;
        for (std::string above = Paths::parentFolder(folder); above != folder && steps < 10;
             above = Paths::parentFolder(folder), ++steps)
            folder = above;
        EXPECT_LT(steps, 10) << start;
        EXPECT_TRUE(folder == "/" || folder == ".") << start << " ends at " << folder;
    }
}

}  // namespace
}  // namespace varnel::test
