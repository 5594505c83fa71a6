/*
 * Checks three independent areas: the space figures of a volume, the full disk access state, and
 * the list of home folders that need consent. Where the system offers another answer, that answer
 * is the oracle: findmnt for mount points, df for free space and /etc/passwd for homes. Fixed
 * tables cover the arithmetic and filtering that no real machine would show on demand. Tests that
 * need a tool, a file or the right to mount skip when it is missing. The access test changes the
 * process environment and has to put it back, since later tests share it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScratchMount.h"
#include "VarnelCore/Volume/ConsentFolders.h"
#include "VarnelCore/Volume/FullDiskAccess.h"
#include "VarnelCore/Volume/VolumeSpace.h"
#include "support/Command.h"
#include "support/DiskFree.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {


TEST(VolumeSpace, AgreesWithFindmnt) {
    if (!firstLine("findmnt -n -o TARGET -T /")) GTEST_SKIP() << "findmnt is not available";
    TempFolder folder;
    makeFolder(folder / "a");
    makeFile(folder / "a/file", 100);
    for (const std::string& path : {std::string("/"), folder.path(), folder / "a/file", std::string("/usr/bin"),
                                    std::string("/proc/self"), std::string("/dev"), std::string("/sys/kernel")}) {
        SCOPED_TRACE(path);
        auto space = VolumeSpace::read(path);
        auto target = firstLine("findmnt -n -o TARGET -T '" + path + "'");
        auto type = firstLine("findmnt -n -o FSTYPE -T '" + path + "'");
        // A path for which findmnt prints nothing is passed over before the assertion, so a system
        // without it does not fail the test.
        if (!target || !type) continue;  // not on this system
        ASSERT_TRUE(space);
        EXPECT_EQ(space->mountPoint, *target);
        EXPECT_EQ(space->fileSystem, *type);
        EXPECT_LE(space->used, space->capacity);
        EXPECT_TRUE(space->isLocal);
    }
}

// Free space is what df calls available: the blocks reserved for root are
// free but not the user's (ext4 keeps 5 % by default), so they count
// neither as free nor in the capacity.
TEST(VolumeSpace, FreeSpaceIsWhatDfCallsAvailable) {
    TempFolder folder;
    // A result of 0 is taken to mean that df gave nothing to compare, and the test then counts as
    // skipped rather than passed.
    if (expectSpaceAsDf({"/", folder.path(), "/dev/shm"}, &VolumeSpace::read) == 0) {
        GTEST_SKIP() << "df is not available";
    }
}

// The rows fix the rule: used is blocks minus free, and capacity is used plus available, both
// times the fragment size. With 1000 blocks, 400 free and 350 available, used is 600 and capacity
// 950 fragments. Inconsistent counts are clamped: free 12 of 10 blocks gives used 0 and capacity
// 10, and available 8 with free 4 counts as 4, giving 6 + 4 = 10. Products too large for int64_t
// stop at INT64_MAX instead of wrapping.
TEST(VolumeSpace, SizesFromBlockCounts) {
    const struct {
        const char* name;
        uint64_t blocks, free, available, fragment;
        int64_t used, capacity;
    } cases[] = {
        {"no reserve", 1000, 400, 400, 4096, 600 * 4096, 1000 * 4096},
        {"a reserve of 50 blocks", 1000, 400, 350, 4096, 600 * 4096, 950 * 4096},
        {"all reserved", 1000, 400, 0, 4096, 600 * 4096, 600 * 4096},
        {"empty", 1000, 1000, 950, 512, 0, 950 * 512},
        {"no blocks", 0, 0, 0, 4096, 0, 0},
        {"fragment 0 counts as 1", 10, 4, 4, 0, 6, 10},
        {"free above all blocks", 10, 12, 12, 1, 0, 10},
        {"available above free", 10, 4, 8, 1, 6, 10},
        {"past the largest byte count", UINT64_MAX, 0, 0, 4096, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        const VolumeSpace space = VolumeSpace::fromBlocks(c.blocks, c.free, c.available, c.fragment);
        EXPECT_EQ(space.used, c.used) << c.name;
        EXPECT_EQ(space.capacity, c.capacity) << c.name;
    }
}

TEST(VolumeSpace, AbsentOnlyWhenThePathCannotBeReached) {
    TempFolder folder;
    makeFile(folder / "file", 10);
    EXPECT_FALSE(VolumeSpace::read(folder / "missing"));
    // A path that continues below a regular file cannot be resolved, so it is absent like a
    // missing one, although its parent exists.
    EXPECT_FALSE(VolumeSpace::read(folder / "file/below"));
    EXPECT_FALSE(VolumeSpace::read(""));
    EXPECT_TRUE(VolumeSpace::read(folder / "file"));
}

TEST(VolumeSpace, ReadsAMountInsideTheTestFolder) {
    TempFolder folder;
    // The space in the name is deliberate work for the reader: the Linux mount table writes it as
    // \040, which must be decoded before the mount point can compare equal.
    const std::string mountPoint = folder / "small disk";
    makeFolder(mountPoint);
    // Locals are destroyed in reverse order, so this object goes before the folder that holds its
    // mount point. Keep it declared after the folder.
    auto mount = ScratchMount::tmpfs(mountPoint, "size=4m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    makeFolder(mountPoint + "/inside");
    makeFile(mountPoint + "/inside/data", 1 << 20);

    auto space = VolumeSpace::read(mountPoint + "/inside/data");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->mountPoint, mountPoint);
    EXPECT_EQ(space->fileSystem, "tmpfs");
    EXPECT_TRUE(space->isLocal);
    EXPECT_FALSE(space->isRemovable);
    EXPECT_EQ(space->capacity, 4 << 20);
    // tmpfs spends pages on file data only.
    EXPECT_EQ(space->used, 1 << 20);
    // The mount point and a file deep inside it must give equal results in all compared fields,
    // since both lie on the same volume.
    EXPECT_EQ(VolumeSpace::read(mountPoint), space);

    auto outside = VolumeSpace::read(folder.path());
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->mountPoint, mountPoint);
}

TEST(FullDiskAccess, RawValuesAndTheOverride) {
    for (FullDiskAccess access : {FullDiskAccess::granted, FullDiskAccess::denied, FullDiskAccess::unknown})
        EXPECT_EQ(fullDiskAccessFromString(toString(access)), access);
    // Parsing is exact: a capital letter, a trailing space or an empty string gives no value
    // instead of a nearest match.
    for (const char* bad : {"Granted", "", "granted ", "yes"}) EXPECT_FALSE(fullDiskAccessFromString(bad)) << bad;

    const char* saved = std::getenv("VarnelAssumeNoFullDiskAccess");
    // The text is copied because setenv and unsetenv may invalidate the pointer from getenv. After
    // the loop that pointer is only tested for null.
    const std::string savedValue = saved ? saved : "";
    // The override accepts 1, true and yes in the letter cases shown. An empty value, 0, false or
    // even 2 leaves access granted, just as an unset variable does.
    const std::pair<const char*, FullDiskAccess> cases[] = {
        {nullptr, FullDiskAccess::granted}, {"1", FullDiskAccess::denied},    {"true", FullDiskAccess::denied},
        {"YES", FullDiskAccess::denied},    {"True", FullDiskAccess::denied}, {"0", FullDiskAccess::granted},
        {"false", FullDiskAccess::granted}, {"", FullDiskAccess::granted},    {"2", FullDiskAccess::granted},
    };
    for (const auto& [value, expected] : cases) {
        if (value) {
            ::setenv("VarnelAssumeNoFullDiskAccess", value, 1);
        } else {
            ::unsetenv("VarnelAssumeNoFullDiskAccess");
        }
        EXPECT_EQ(checkFullDiskAccess(), expected) << (value ? value : "(unset)");
    }
    if (saved) {
        ::setenv("VarnelAssumeNoFullDiskAccess", savedValue.c_str(), 1);
    } else {
        ::unsetenv("VarnelAssumeNoFullDiskAccess");
    }
}

TEST(ConsentFolders, HomesPutTheCurrentOneFirst) {
    using ConsentFolders::Account;
    // Accounts with uid 0 and 999 are dropped, and so are the homes that are empty, relative, "/"
    // or /nonexistent. The high uid 70000 stays, so there is no upper limit at 65534.
    const std::vector<Account> accounts{
        {1001, "/home/zoe"}, {0, "/root"},          {1000, "/home/me"},   {65534, "/nonexistent"},
        {1002, "/home/Ann"}, {1003, "relative"},    {1004, "/"},          {1005, ""},
        {999, "/var/lib/x"}, {1006, "/home/zoe"},   {70000, "/srv/people/b"},
    };
    // The rest is sorted by bytes, which puts Ann before me, and /home/zoe appears once for its
    // two accounts. The current home is not removed from the sorted rest, so /home/me appears
    // twice.
    const std::vector<std::string> expected{"/home/me", "/home/Ann", "/home/me", "/home/zoe", "/srv/people/b"};
    EXPECT_EQ(ConsentFolders::homes("/home/me", accounts), expected);
    // The account filter does not apply to the current home: /root is kept when it is the caller's
    // own.
    EXPECT_EQ(ConsentFolders::homes("/root", {}), std::vector<std::string>{"/root"});
}

TEST(ConsentFolders, HomesFromThePasswordDatabase) {
    // Oracle: /etc/passwd read by hand. Other directory services may add more.
    std::ifstream passwd("/etc/passwd");
    if (!passwd) GTEST_SKIP() << "no /etc/passwd";
    std::vector<std::string> fromFile;
    for (std::string line; std::getline(passwd, line);) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ':');) fields.push_back(field);
        // The home is the sixth field, so shorter lines have none and fields[5] would be out of
        // range.
        if (fields.size() < 6) continue;
        const long uid = std::strtol(fields[2].c_str(), nullptr, 10);
        const std::string& home = fields[5];
        if (uid >= 1000 && !home.empty() && home[0] == '/' && home != "/" && home != "/nonexistent")
            fromFile.push_back(home);
    }
    auto homes = ConsentFolders::homes("/home/current");
    ASSERT_FALSE(homes.empty());
    EXPECT_EQ(homes[0], "/home/current");
    // Only the part after the first element is sorted. The non-empty assertion above keeps begin()
    // + 1 valid.
    EXPECT_TRUE(std::is_sorted(homes.begin() + 1, homes.end()));
    for (const std::string& home : fromFile)
        EXPECT_NE(std::find(homes.begin() + 1, homes.end(), home), homes.end()) << home;
}

TEST(ConsentFolders, PathsBelowTheRoot) {
    // Each line of the table maps a linked path to its target, separated by a tab, so a home at
    // /Home/me is expected as /Users/me.
    const Firmlinks firmlinks("/Home\tUsers\n/Applications\tApplications\n");
    auto six = [](const std::string& home) {
        std::set<std::string> out;
        for (std::string_view name : ConsentFolders::names) out.insert(home + "/" + std::string(name));
        return out;
    };
    // A folder counts only if it lies strictly below the root: a root equal to or inside a consent
    // folder gives nothing. The comparison works on whole path components, so /ho does not cover
    // /home, and a final slash on either side makes no difference.
    const struct {
        const char* what;
        std::vector<std::string> homes;
        std::string root;
        std::set<std::string> expected;
    } cases[] = {
        {"data volume, translated", {"/Home/me"}, "/", six("/Users/me")},
        {"below the data volume", {"/Home/me"}, "/Users", six("/Users/me")},
        {"the whole disk", {"/home/me", "/home/you"}, "/", [&] {
             auto all = six("/home/me");
             all.merge(six("/home/you"));
             return all;
         }()},
        {"a home with a final slash", {"/home/me/"}, "/home", six("/home/me")},
        {"a root with a final slash", {"/home/me"}, "/home/", six("/home/me")},
        {"inside a consent folder", {"/Users/me"}, "/Users/me/Documents", {}},
        {"a consent folder itself", {"/home/me"}, "/home/me/Desktop", {}},
        {"prefix by text only", {"/home/me"}, "/ho", {}},
        {"a home no link covers", {"/Users/me"}, "/Users", six("/Users/me")},
        {"no homes", {}, "/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConsentFolders::paths(c.homes, c.root, firmlinks), c.expected);
    }
    // Only what lies below: the Music folder of a home under the root, not Movies/TV's parent.
    auto some = ConsentFolders::paths({"/home/me"}, "/home/me/Library", firmlinks);
    EXPECT_EQ(some, std::set<std::string>{"/home/me/Library/Caches/com.apple.Music"});
}

}  // namespace
}  // namespace varnel::test
