#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::system_clock;
using Date = Clock::time_point;
constexpr uint32_t none = ScanIndex::none;
constexpr uint8_t folder = NodeFlags::folder;
constexpr uint8_t file = NodeFlags::file;

Date unixDate(int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// Nodes below /r, by id.
std::vector<SmallNode> appTree() {
    return {
        {none, "r", folder},                     // 0
        {0, "Applications", folder},             // 1
        {1, "Safari.app", folder},               // 2
        {2, "Contents", folder},                 // 3
        {3, "Inner.app", folder},                // 4: inside a bundle, never listed
        {4, "x", file, 0, 500},                  // 5
        {1, "Big.APP", folder},                  // 6
        {6, "data", file, 0, 9000},              // 7
        {1, ".app", folder},                     // 8: not a bundle, looked into
        {8, "Hidden.app", folder},               // 9
        {1, "Utilities", folder},                // 10
        {10, "Terminal.app", folder},            // 11
        {10, "Deeper", folder},                  // 12
        {12, "Deep.app", folder},                // 13: two levels down, not found
        {1, "notes.app", file, 0, 10},           // 14: a file
        {1, "App 10.app", folder},               // 15
        {1, "App 2.app", folder},                // 16
        {1, "Removed.app", folder},              // 17
        {1, "Gone", folder},                     // 18
        {18, "InGone.app", folder},              // 19
        {1, "Dup.app", folder},                  // 20
        {0, "home", folder},                     // 21
        {21, "Applications", folder},            // 22
        {22, "Own.app", folder},                 // 23
        {22, "Dup.app", folder},                 // 24
        {11, "bin", file, 0, 77},                // 25
    };
}

std::vector<std::string> namesOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    return names;
}

std::vector<uint32_t> idsOf(const std::vector<InstalledApp>& apps) {
    std::vector<uint32_t> ids;
    for (const auto& app : apps) ids.push_back(app.id);
    return ids;
}

class UnusedAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        index = SmallIndex(appTree()).write(scratch / "scan.varnel", "/r");
        index->remove(17);
        index->remove(18);
    }
    TempFolder scratch;
    std::shared_ptr<ScanIndex> index;
};

TEST_F(UnusedAppsTest, FindsBundlesTwoLevelsDownOnceEach) {
    const std::vector<std::string> folders{"/r/Applications", "/r/home/Applications", "/elsewhere/Applications",
                                           "/r/missing"};
    const auto apps = UnusedApps::installed(*index, folders);
    EXPECT_EQ(namesOf(apps),
              (std::vector<std::string>{"App 2", "App 10", "Big", "Dup", "Dup", "Hidden", "Own", "Safari", "Terminal"}));
    // Equal names keep the order found: the folders' order decides only there.
    EXPECT_EQ(idsOf(apps), (std::vector<uint32_t>{16, 15, 6, 20, 24, 9, 23, 2, 11}));
    const auto reversed = UnusedApps::installed(*index, {folders.rbegin(), folders.rend()});
    EXPECT_EQ(idsOf(reversed), (std::vector<uint32_t>{16, 15, 6, 24, 20, 9, 23, 2, 11}));

    const auto safari = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.id == 2; });
    ASSERT_NE(safari, apps.end());
    EXPECT_EQ(*safari, (InstalledApp{2, "Safari", "/r/Applications/Safari.app", 500}));
    const auto terminal = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.id == 11; });
    ASSERT_NE(terminal, apps.end());
    EXPECT_EQ(*terminal, (InstalledApp{11, "Terminal", "/r/Applications/Utilities/Terminal.app", 77}));

    // Terminal is reached through both folders and listed once; Deep.app is
    // two levels below Utilities, so now it is found.
    const auto both = UnusedApps::installed(*index, {"/r/Applications/Utilities", "/r/Applications"});
    EXPECT_EQ(std::count(both.begin(), both.end(), *terminal), 1);
    EXPECT_EQ(namesOf(both), (std::vector<std::string>{"App 2", "App 10", "Big", "Deep", "Dup", "Hidden", "Safari",
                                                       "Terminal"}));
}

TEST_F(UnusedAppsTest, FoldersOutsideTheScanGiveNothing) {
    EXPECT_TRUE(UnusedApps::installed(*index, {}).empty());
    EXPECT_TRUE(UnusedApps::installed(*index, {"/Applications", "/r/Applications/Gone", "/r/nothing"}).empty());
    // A folder that is itself a bundle lists its contents' bundles only.
    EXPECT_EQ(idsOf(UnusedApps::installed(*index, {"/r/Applications/Safari.app"})), std::vector<uint32_t>{4});
}

TEST(UnusedApps, UnusedOnlyWhenLastUseIsKnownAndBeforeTheCutoff) {
    const Date cutoff = unixDate(1'700'000'000);
    const Date before = cutoff - std::chrono::hours(24 * 200);
    const Date after = cutoff + std::chrono::seconds(1);
    const std::optional<Date> absent;
    struct Case {
        const char* what;
        std::optional<Date> lastOpened, added;
        bool unused;
    };
    const std::vector<Case> cases{
        {"nothing known", absent, absent, false},
        {"only added, long ago", absent, before, false},
        {"only added, recently", absent, after, false},
        {"opened long ago", before, before, true},
        {"opened long ago, added recently", before, after, true},
        {"opened at the cutoff", cutoff, before, false},
        {"opened a second before the cutoff", cutoff - std::chrono::seconds(1), absent, true},
        {"opened since", after, before, false},
    };
    for (const auto& c : cases) EXPECT_EQ(UnusedApps::isUnused(c.lastOpened, c.added, cutoff), c.unused) << c.what;
}

TEST(AppDates, MountOptions) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /fast rw,noatime - tmpfs tmpfs rw\n"
        "bad line\n"
        "24 22 0:6 / /odd rw,nosuid,nodev,noexec,strictatime - proc proc rw";
    EXPECT_EQ(SystemAppDates::mountOptions(text, 22), "rw,relatime");
    EXPECT_EQ(SystemAppDates::mountOptions(text, 23), "rw,noatime");
    EXPECT_EQ(SystemAppDates::mountOptions(text, 24), "rw,nosuid,nodev,noexec,strictatime");
    EXPECT_EQ(SystemAppDates::mountOptions(text, 2), std::nullopt);
    EXPECT_EQ(SystemAppDates::mountOptions("", 22), std::nullopt);

    for (const char* keeps : {"rw,relatime", "rw,strictatime", "rw", "ro,nodiratime", "rw,lazytime", ""})
        EXPECT_TRUE(SystemAppDates::keepsAccessTimes(keeps)) << keeps;
    for (const char* loses : {"rw,noatime", "noatime", "noatime,ro", "rw,nosuid,noatime,nodev"})
        EXPECT_FALSE(SystemAppDates::keepsAccessTimes(loses)) << loses;
}

void setTimes(const std::string& path, int64_t accessed) {
    const struct timespec times[2] = {{accessed, 0}, {accessed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Reads on the system: the temporary folder's mount decides whether access
// times can be known, as statvfs independently reports.
TEST(AppDates, SystemDatesOfBundlesOnDisk) {
    TempFolder root;
    const Date started = Clock::now() - std::chrono::seconds(5);
    makeFolder(root / "X.app");
    makeFolder(root / "X.app/Contents");
    makeFolder(root / "X.app/Contents/MacOS");
    makeFile(root / "X.app/Contents/MacOS/x", 10);
    makeFile(root / "X.app/Contents/MacOS/helper", 10);
    makeFolder(root / "X.app/Contents/MacOS/Frameworks");
    makeFile(root / "X.app/Contents/Info.plist", 10);
    setTimes(root / "X.app/Contents/MacOS/x", 1'577'836'800);       // 2020-01-01
    setTimes(root / "X.app/Contents/MacOS/helper", 1'622'505'600);  // 2021-06-01, the newest
    setTimes(root / "X.app/Contents/Info.plist", 1'700'000'000);    // outside the executable folder
    makeFolder(root / "Y.app");
    makeFile(root / "Y.app/run", 10);
    makeFolder(root / "Y.app/lib");
    makeFile(root / "Y.app/lib/newer", 10);
    setTimes(root / "Y.app/run", 1'546'300'800);        // 2019-01-01
    setTimes(root / "Y.app/lib/newer", 1'700'000'000);  // below the top level
    makeFolder(root / "Empty.app");

    struct statvfs volume {};
    ASSERT_EQ(::statvfs(root.path().c_str(), &volume), 0);
    const bool keeps = (volume.f_flag & ST_NOATIME) == 0;

    EXPECT_EQ(SystemAppDates::executableFolder(root / "X.app"), root / "X.app/Contents/MacOS");
    EXPECT_EQ(SystemAppDates::executableFolder(root / "Y.app"), root / "Y.app");

    const SystemAppDates system;
    const AppDates& dates = system;
    struct Case {
        std::string bundle;
        std::optional<Date> lastOpened;
    };
    const std::vector<Case> cases{{"X.app", unixDate(1'622'505'600)}, {"Y.app", unixDate(1'546'300'800)},
                                  {"Empty.app", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto read = dates.read(root / c.bundle);
        EXPECT_EQ(read.lastOpened, keeps ? c.lastOpened : std::nullopt);
        // Birth times are not kept by every file system; when given, it is now.
        if (read.added) {
            EXPECT_GE(*read.added, started);
            EXPECT_LE(*read.added, Clock::now() + std::chrono::seconds(5));
        }
    }
    EXPECT_EQ(dates.read(root / "missing.app"), AppDates::Dates{});
}

// A mount's own options decide: on a tmpfs mounted noatime the last use is
// unknown, on one mounted strictatime it is the access time set.
TEST(AppDates, NoAccessTimesOnANoatimeMount) {
    struct Case {
        const char* what;
        unsigned long flags;
        bool known;
    };
    for (const Case c : {Case{"noatime", MS_NOATIME, false}, Case{"strictatime", MS_STRICTATIME, true}}) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        const std::string target = root / "mnt";
        makeFolder(target);
        if (::mount("tmpfs", target.c_str(), "tmpfs", c.flags, "size=1m") != 0)
            GTEST_SKIP() << "mounting a tmpfs needs privileges";
        struct Unmount {
            std::string target;
            ~Unmount() { ::umount2(target.c_str(), MNT_DETACH); }
        } unmount{target};
        makeFolder(target + "/Z.app");
        makeFile(target + "/Z.app/run", 10);
        setTimes(target + "/Z.app/run", 1'577'836'800);
        struct statvfs volume {};
        ASSERT_EQ(::statvfs(target.c_str(), &volume), 0);
        ASSERT_EQ((volume.f_flag & ST_NOATIME) == 0, c.known);
        const auto read = SystemAppDates().read(target + "/Z.app");
        EXPECT_EQ(read.lastOpened, c.known ? std::optional<Date>(unixDate(1'577'836'800)) : std::nullopt);
    }
}

}  // namespace
}  // namespace varnel::test
