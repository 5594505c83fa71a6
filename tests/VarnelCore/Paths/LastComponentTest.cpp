// The last component of a path, against a table and against GNU
// basename(1), which every case must agree with.

#include "VarnelCore/Paths/LastComponent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Command.h"

namespace varnel::test {
namespace {

TEST(LastComponent, OneRuleForTrailingSlashesTheRootAndBareNames) {
    struct Case {
        std::string path, last;
    };
    const Case cases[] = {
        {"/home/ann/Music", "Music"},
        {"/home/ann/Music/", "Music"},
        {"/home/ann/Music//", "Music"},
        {"/a", "a"},
        {"/a/", "a"},
        {"Music", "Music"},
        {"Music/", "Music"},
        {"a/b", "b"},
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"", ""},
        {"/a//b", "b"},
        {"/srv/odd\xFFname", "odd\xFFname"},
        {"/x/ trailing space ", " trailing space "},
    };
    for (const Case& c : cases) {  // no case holds a "'": each quotes as it stands
        EXPECT_EQ(Paths::lastComponent(c.path), c.last) << c.path;
        if (const auto oracle = firstLine("basename -- '" + c.path + "'")) {
            EXPECT_EQ(Paths::lastComponent(c.path), *oracle) << c.path;
        }
    }
}

}  // namespace
}  // namespace varnel::test
