/*
 * Checks how apps are found in a saved scan, how the unused ones are picked, when deleting is
 * refused, and how last uses are read from disk. The scan tests write a small tree to a temporary
 * folder, open it as an index and pass the result of installed on to uses and then to unused, with
 * dates supplied by a fake. The disk tests create real files, set their times last and compare
 * what SystemAppDates reports. Because a mount may not record access times, the expected last use
 * there depends on the mount's flags.
 */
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
#include "VarnelCore/Paths/HomePlaces.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::system_clock;
using Date = Clock::time_point;
constexpr uint32_t none = ScanIndex::none;
constexpr uint8_t folder = NodeFlags::folder;
constexpr uint8_t file = NodeFlags::file;

// Relies on system_clock counting from the Unix epoch, so seconds convert to a Date without an
// offset.
Date unixDate(int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// Nodes below /r, by id.
std::vector<SmallNode> appTree() {
    // A row's position is its id, and its first value is the id of its parent. A row inserted in
    // the middle shifts the later ids, which the parent values, the remove calls and the expected
    // id lists all use, so new rows belong at the end, as 25 does for Terminal.app (11).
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
    // Removal happens after the tree is written, so the removed nodes still have their rows and
    // the other ids stay as listed. Taking out 18 must also hide InGone.app (19), which is never
    // removed by itself.
    void SetUp() override {
        index = SmallIndex(appTree()).write(scratch / "scan.varnel", "/r");
        index->remove(17);
        index->remove(18);
    }
    // Declared before the index because members are destroyed in reverse order: the index goes
    // first, then the folder that holds its file.
    TempFolder scratch;
    std::shared_ptr<ScanIndex> index;
};

TEST_F(UnusedAppsTest, FindsBundlesTwoLevelsDownOnceEach) {
    // The third folder lies outside the scanned root and the fourth is below it but has no node.
    // Both must add nothing and must not disturb the results of the other two.
    const std::vector<std::string> folders{"/r/Applications", "/r/home/Applications", "/elsewhere/Applications",
                                           "/r/missing"};
    const auto apps = UnusedApps::installed(*index, folders);
    // The order ignores case and compares numbers by value, so "App 2" precedes "App 10". The
    // extension also matches in any case and is cut off, which turns "Big.APP" into "Big". Hidden
    // is found because ".app" counts as a plain folder, one level above it.
    EXPECT_EQ(namesOf(apps),
              (std::vector<std::string>{"App 2", "App 10", "Big", "Dup", "Dup", "Hidden", "Own", "Safari", "Terminal"}));
    // Equal names keep the order found: the folders' order decides only there.
    EXPECT_EQ(idsOf(apps), (std::vector<uint32_t>{16, 15, 6, 20, 24, 9, 23, 2, 11}));
    // Only the two Dup entries trade places, 20 and 24 becoming 24 and 20. The others have
    // distinct names, so sorting puts them where they were.
    const auto reversed = UnusedApps::installed(*index, {folders.rbegin(), folders.rend()});
    EXPECT_EQ(idsOf(reversed), (std::vector<uint32_t>{16, 15, 6, 24, 20, 9, 23, 2, 11}));

    const auto safari = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.id == 2; });
    // An assertion that stops the test is needed here, since the next check dereferences the
    // iterator.
    ASSERT_NE(safari, apps.end());
    // The 500 belongs to file 5, which is reached through Contents and Inner.app. A bundle's size
    // therefore covers its whole subtree, including a nested bundle that is not listed itself.
    EXPECT_EQ(*safari, (InstalledApp{2, "Safari", "/r/Applications/Safari.app", 500}));
    const auto terminal = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.id == 11; });
    ASSERT_NE(terminal, apps.end());
    EXPECT_EQ(*terminal, (InstalledApp{11, "Terminal", "/r/Applications/Utilities/Terminal.app", 77}));

    // Terminal is reached through both folders and listed once; Deep.app is
    // two levels below Utilities, so now it is found.
    const auto both = UnusedApps::installed(*index, {"/r/Applications/Utilities", "/r/Applications"});
    // The count compares whole entries against the one from the first call, so Terminal must also
    // keep the same path and size when it is reached directly through Utilities.
    EXPECT_EQ(std::count(both.begin(), both.end(), *terminal), 1);
    EXPECT_EQ(namesOf(both), (std::vector<std::string>{"App 2", "App 10", "Big", "Deep", "Dup", "Hidden", "Safari",
                                                       "Terminal"}));
}

TEST_F(UnusedAppsTest, FoldersOutsideTheScanGiveNothing) {
    EXPECT_TRUE(UnusedApps::installed(*index, {}).empty());
    // The three paths fail in different ways: outside the root, removed from the index, and never
    // in the tree.
    EXPECT_TRUE(UnusedApps::installed(*index, {"/Applications", "/r/Applications/Gone", "/r/nothing"}).empty());
    // A folder that is itself a bundle lists its contents' bundles only.
    EXPECT_EQ(idsOf(UnusedApps::installed(*index, {"/r/Applications/Safari.app"})), std::vector<uint32_t>{4});
}

// Nodes below /r: a Linux system and home with apps of every form.
std::vector<SmallNode> linuxAppTree() {
    // Ids follow row positions here too, and the tests below use several of them directly, such as
    // 12 for the removal and 34 for the Flatpak app in the home.
    return {
        {none, "r", folder},                            // 0
        {0, "opt", folder},                             // 1
        {1, "google", folder, 0, 0},                    // 2
        {2, "chrome", file, 0, 300},                    // 3
        {1, "zoom", folder},                            // 4
        {1, "readme.txt", file, 0, 1},                  // 5: not a folder
        {0, "var", folder},                             // 6
        {6, "lib", folder},                             // 7
        {7, "flatpak", folder},                         // 8
        {8, "app", folder},                             // 9
        {9, "org.gimp.GIMP", folder},                   // 10
        {10, "big", file, 0, 5000},                     // 11
        {9, "org.remove.Me", folder},                   // 12: removed below
        {9, "org.linked.App", NodeFlags::symlink},      // 13: a link, never an app
        {8, "runtime", folder},                         // 14
        {14, "org.gnome.Platform", folder},             // 15: a runtime, no app
        {0, "home", folder},                            // 16
        {16, "ann", folder},                            // 17
        {17, "Applications", folder},                   // 18
        {18, "Krita-5.2.AppImage", file, 0, 700},       // 19
        {18, "Tools", folder},                          // 20
        {20, "tool.appimage", file, 0, 70},             // 21
        {20, "Old.app", folder},                        // 22
        {18, ".AppImage", file, 0, 7},                  // 23: no name before the extension
        {18, "folder.AppImage", folder},                // 24: a folder, no AppImage
        {17, ".local", folder},                         // 25
        {25, "bin", folder},                            // 26
        {26, "Obsidian.AppImage", file, 0, 900},        // 27
        {26, "script", file, 0, 1},                     // 28
        {26, "nested", folder},                         // 29
        {29, "Deep.AppImage", file, 0, 9},              // 30: bin is looked at one level only
        {25, "share", folder},                          // 31
        {31, "flatpak", folder},                        // 32
        {32, "app", folder},                            // 33
        {33, "com.spotify.Client", folder},             // 34
        {34, "x", file, 0, 800},                        // 35
        {0, "Applications", folder},                    // 36
        {36, "Mac.app", folder},                        // 37
        {17, "Downloads", folder},                      // 38
        {38, "Stray.AppImage", file, 0, 5},             // 39: not an install place
    };
}

class LinuxAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        index = SmallIndex(linuxAppTree()).write(scratch / "scan.varnel", "/r");
        // Leaves a Flatpak app folder that has a row in the tree but must not appear among the
        // results.
        index->remove(12);
    }
    TempFolder scratch;
    std::shared_ptr<ScanIndex> index;
    // The home lies inside the scanned root, so the places derived from it, such as
    // /r/home/ann/.local/share, match nodes of the tree.
    const HomePlaces places = HomePlaces::defaults("/r/home/ann");
};

TEST_F(LinuxAppsTest, EveryFormInItsPlaces) {
    using Form = InstalledApp::Form;
    // The last argument is put before the system-wide places, so /opt is looked up as /r/opt and
    // the system Flatpak folder as /r/var/lib/flatpak/app.
    const auto apps = UnusedApps::installed(*index, places, "/r");
    // The forms are merged into one list sorted by name without regard to case, hence Obsidian,
    // Old, org.gimp.GIMP. AppImages and bundles lose their extension, while Flatpak apps keep
    // their full id at this stage. Apps without files, such as Mac and zoom, are listed with size
    // 0.
    const std::vector<InstalledApp> expected{
        {34, "com.spotify.Client", "/r/home/ann/.local/share/flatpak/app/com.spotify.Client", 800, Form::flatpak},
        {2, "google", "/r/opt/google", 300, Form::opt},
        {19, "Krita-5.2", "/r/home/ann/Applications/Krita-5.2.AppImage", 700, Form::appImage},
        {37, "Mac", "/r/Applications/Mac.app", 0, Form::bundle},
        {27, "Obsidian", "/r/home/ann/.local/bin/Obsidian.AppImage", 900, Form::appImage},
        {22, "Old", "/r/home/ann/Applications/Tools/Old.app", 0, Form::bundle},
        {10, "org.gimp.GIMP", "/r/var/lib/flatpak/app/org.gimp.GIMP", 5000, Form::flatpak},
        {21, "tool", "/r/home/ann/Applications/Tools/tool.appimage", 70, Form::appImage},
        {4, "zoom", "/r/opt/zoom", 0, Form::opt},
    };
    EXPECT_EQ(apps, expected);

    // The user's Flatpak apps follow the data home.
    HomePlaces moved = places;
    // Only the data folder changes, while the home stays the same. App 34 must vanish because its
    // place is built from the data folder and not from the home path.
    moved.data = "/r/elsewhere";
    for (const auto& app : UnusedApps::installed(*index, moved, "/r")) EXPECT_NE(app.id, 34u);
    // Outside the scan's root nothing is found.
    EXPECT_TRUE(UnusedApps::installed(*index, HomePlaces::defaults("/home/ann"), "").empty());
}

TEST_F(LinuxAppsTest, NamesAndDatesAndTheUnusedOnes) {
    const auto apps = UnusedApps::installed(*index, places, "/r");
    FakeAppDates dates;
    const Date cutoff = unixDate(1'700'000'000);
    // A negative count gives a date after the cutoff: daysBefore(-10) is ten days later, which
    // makes Spotify a recently used app.
    const auto daysBefore = [&](int days) { return cutoff - std::chrono::hours(24 * days); };
    // The first date is the last use and the second is when the app was added. Krita, Mac, Old and
    // tool get no dates at all, so they also cover apps about which nothing is known.
    dates.set("/r/var/lib/flatpak/app/org.gimp.GIMP", {daysBefore(300), daysBefore(900)});
    // Index 6 is org.gimp.GIMP in the sorted list that the previous test spells out. A new app
    // sorting before it would shift this index.
    dates.setName(apps[6].path, "GNU Image Manipulation Program");
    dates.set("/r/home/ann/.local/share/flatpak/app/com.spotify.Client", {daysBefore(-10), daysBefore(20)});
    dates.setName("/r/home/ann/.local/share/flatpak/app/com.spotify.Client", "Spotify");
    dates.set("/r/opt/zoom", {daysBefore(400), std::nullopt});
    dates.set("/r/home/ann/.local/bin/Obsidian.AppImage", {daysBefore(400), daysBefore(500)});
    dates.set("/r/opt/google", {std::nullopt, daysBefore(1000)});  // never known to be used

    // The new names move entries: com.spotify.Client was first and now stands as Spotify between
    // Old and tool. This is why sorting has to follow the renaming.
    const auto uses = UnusedApps::uses(*index, apps, dates);
    std::vector<std::string> names;
    for (const auto& use : uses) names.push_back(use.app.name);
    // Names the system keeps replace the ids, and the list is sorted again.
    EXPECT_EQ(names, (std::vector<std::string>{"GNU Image Manipulation Program", "google", "Krita-5.2", "Mac",
                                               "Obsidian", "Old", "Spotify", "tool", "zoom"}));
    // Without an added date the app's time in the scan stands in; the small
    // index has none, so nothing does.
    for (const auto& use : uses) {
        // zoom was given a last use but no added date, so it is the entry that would show a
        // made-up fallback.
        if (use.app.name == "zoom") {
            EXPECT_EQ(use.added, std::nullopt);
        }
    }

    // Obsidian and zoom were both last used 400 days before the cutoff and come out in the order
    // of the list passed in. GIMP follows with 300 days. Spotify was used after the cutoff, and
    // google has only an added date, however old.
    const auto unused = UnusedApps::unused(uses, cutoff);
    names.clear();
    for (const auto& use : unused) names.push_back(use.app.name);
    // Oldest last use first; an app never known to be used is never unused.
    EXPECT_EQ(names, (std::vector<std::string>{"Obsidian", "zoom", "GNU Image Manipulation Program"}));
}

TEST(UnusedApps, AddedFallsBackToTheScanTime) {
    TempFolder scratch;
    // Overrides the modification time that the small index otherwise leaves empty. Only node 2,
    // the tool folder in /opt, gets one, so a time taken from its parent or the root would not
    // pass.
    class Dated : public SmallIndex {
    public:
        using SmallIndex::SmallIndex;
        uint32_t modified(uint32_t n) const override { return n == 2 ? 700'000'000 : 0; }
    };
    auto index = Dated({{none, "r", folder}, {0, "opt", folder}, {1, "tool", folder}}).write(scratch / "s.varnel", "/r");
    const auto uses = UnusedApps::uses(*index, UnusedApps::installed(*index, HomePlaces::defaults("/r/h"), "/r"),
                                       FakeAppDates());
    // Stops the test before uses[0] is read from a list that might be empty.
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].opened, std::nullopt);
    // Scan times count from a point 978'307'200 seconds after the Unix epoch, so the stored
    // 700'000'000 must come out as Unix time 1'678'307'200. The last use stays unknown, since the
    // scan time stands in for the added date alone.
    EXPECT_EQ(uses[0].added, unixDate(978'307'200 + 700'000'000));
}

// A Flatpak app and everything in it is removed with the software manager.
TEST(UnusedApps, FlatpakAppsAreNotDeleted) {
    const HomePlaces places = HomePlaces::defaults("/home/ann");
    // The match works on whole path components and needs at least one below the app folder. The
    // app folder itself is therefore not covered, and neither is appstream, which merely begins
    // with the same letters.
    const struct {
        const char* path;
        bool disabled;
    } cases[] = {
        {"/var/lib/flatpak/app/org.gimp.GIMP", true},
        {"/var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/gimp", true},
        {"/home/ann/.local/share/flatpak/app/com.spotify.Client", true},
        {"/var/lib/flatpak/app", false},
        {"/var/lib/flatpak/appstream", false},
        {"/var/lib/flatpak/runtime/org.gnome.Platform", false},
        {"/home/ann/.var/app/com.spotify.Client/cache", false},
        {"/opt/zoom", false},
        {"/x/var/lib/flatpak/app/org.gimp.GIMP", false},
    };
    // An empty reason means deletion is not disabled. With an empty system prefix,
    // /x/var/lib/flatpak/app does not count as the system's Flatpak folder.
    for (const auto& c : cases)
        EXPECT_EQ(UnusedApps::deleteDisabledReason(c.path, places, ""), c.disabled ? flatpakDeleteReason : "")
            << c.path;
    // With the prefix /sys the system folder is expected below it, so a path that starts with /sys
    // is now matched.
    EXPECT_EQ(UnusedApps::deleteDisabledReason("/sys/var/lib/flatpak/app/a", places, "/sys"), flatpakDeleteReason);

    InstalledApp app{1, "GIMP", "/var/lib/flatpak/app/org.gimp.GIMP", 10, InstalledApp::Form::flatpak};
    EXPECT_EQ(app.deleteDisabledReason(), flatpakDeleteReason);
    // The path remains the Flatpak one while the form changes, which shows that the app's own
    // method decides by form, unlike the path check above.
    for (const auto form : {InstalledApp::Form::bundle, InstalledApp::Form::appImage, InstalledApp::Form::opt}) {
        app.form = form;
        EXPECT_TRUE(app.deleteDisabledReason().empty());
    }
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
    // The added date never changes the outcome: an app opened long ago is unused even if it was
    // added after the cutoff, and an old added date alone is not enough. The comparison is strict,
    // so a use exactly at the cutoff still counts as recent and one second earlier does not.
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
    // The text has the layout of Linux's mountinfo: the mount's id comes first, its parent's id
    // second, and its own options stand before the dash. The options after the dash belong to the
    // file system and must not be returned. The last line has no line break and must still be
    // read.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /fast rw,noatime - tmpfs tmpfs rw\n"
        "bad line\n"
        "24 22 0:6 / /odd rw,nosuid,nodev,noexec,strictatime - proc proc rw";
    // 22 is also the parent id of the two later mounts, so only the first field may be compared.
    EXPECT_EQ(SystemAppDates::mountOptions(text, 22), "rw,relatime");
    EXPECT_EQ(SystemAppDates::mountOptions(text, 23), "rw,noatime");
    EXPECT_EQ(SystemAppDates::mountOptions(text, 24), "rw,nosuid,nodev,noexec,strictatime");
    // The id must match as a whole number, since 2 is a prefix of 22, 23 and 24.
    EXPECT_EQ(SystemAppDates::mountOptions(text, 2), std::nullopt);
    EXPECT_EQ(SystemAppDates::mountOptions("", 22), std::nullopt);

    // nodiratime concerns folders only, so access times of files are still kept. An empty option
    // list counts as keeping them too.
    for (const char* keeps : {"rw,relatime", "rw,strictatime", "rw", "ro,nodiratime", "rw,lazytime", ""})
        EXPECT_TRUE(SystemAppDates::keepsAccessTimes(keeps)) << keeps;
    // The option is tried alone, first, last and in the middle, so it has to be found at any place
    // in the comma-separated list.
    for (const char* loses : {"rw,noatime", "noatime", "noatime,ro", "rw,nosuid,noatime,nodev"})
        EXPECT_FALSE(SystemAppDates::keepsAccessTimes(loses)) << loses;
}

// Sets the access and modification times to the same value. Call it after the contents are
// written, and don't read the file afterwards: under relatime a read refreshes an access time that
// is not later than the modification time. A failed assertion here leaves only this helper, so the
// calling test runs on.
void setTimes(const std::string& path, int64_t accessed) {
    const struct timespec times[2] = {{accessed, 0}, {accessed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Reads on the system: the temporary folder's mount decides whether access
// times can be known, as statvfs independently reports.
TEST(AppDates, SystemDatesOfBundlesOnDisk) {
    TempFolder root;
    // The five seconds allow for file timestamps that lag slightly behind the clock read here.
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

    // On a noatime mount the expected last use becomes unknown, so the test holds wherever the
    // temporary folder lies.
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(root.path().c_str(), &volume), 0);
    const bool keeps = (volume.f_flag & ST_NOATIME) == 0;

    // Contents/MacOS is used when it exists, otherwise the bundle's top level. That is why the
    // newer Info.plist in X.app and the newer file in Y.app/lib don't count.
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
    // A path that doesn't exist gives two unknown dates and not an error.
    EXPECT_EQ(dates.read(root / "missing.app"), AppDates::Dates{});
}

// Each Linux form is read where its launches leave access times: a Flatpak
// app's binaries in its active deployment (reached through Flatpak's own
// links), the AppImage itself, the executables of an /opt folder one level
// down. Only a Flatpak app names itself, through its desktop entry.
TEST(AppDates, SystemDatesOfLinuxApps) {
    TempFolder root;
    const std::string flatpak = root / "app/org.test.App";
    const std::string deployment = flatpak + "/x86_64/stable/abc123";
    // Parents come before their children, so makeFolder is never asked for a folder whose parent
    // doesn't exist yet.
    for (const std::string& folder : {root / "app", flatpak, flatpak + "/x86_64", flatpak + "/x86_64/stable",
                                      deployment, deployment + "/files", deployment + "/files/bin",
                                      deployment + "/export", deployment + "/export/share",
                                      deployment + "/export/share/applications", root / "app/org.bare.App",
                                      root / "vendor", root / "vendor/bin", root / "vendor/lib", root / "vendor/deep",
                                      root / "vendor/deep/er"}) {
        makeFolder(folder);
    }
    // The first argument is the link's target, relative to the folder holding the link.
    // current/active/files/bin thus leads through x86_64/stable and abc123 to the deployment's
    // binaries.
    makeLink("x86_64/stable", flatpak + "/current");
    makeLink("abc123", flatpak + "/x86_64/stable/active");
    makeFile(deployment + "/files/bin/app", 10);
    makeFile(deployment + "/files/bin/helper", 10);
    // Name appears in two sections, and only the one under [Desktop Entry] is the app's name.
    // Taking the last match would give "New".
    const std::string_view entry = "[Desktop Entry]\nName=Test App\n[Desktop Action new]\nName=New\n";
    writeBytes(deployment + "/export/share/applications/org.test.App.desktop",
               std::vector<uint8_t>(entry.begin(), entry.end()));
    makeFile(root / "Tool.AppImage", 10);
    makeFile(root / "vendor/launcher", 10);
    makeFile(root / "vendor/bin/run", 10);
    makeFile(root / "vendor/lib/libx.so", 10);
    makeFile(root / "vendor/deep/er/x", 10);
    // The file in deep/er is made executable as well, so that its depth is the only reason for
    // leaving it out.
    for (const std::string& executable : {root / "vendor/launcher", root / "vendor/bin/run", root / "vendor/deep/er/x"})
        ASSERT_EQ(::chmod(executable.c_str(), 0755), 0);
    setTimes(deployment + "/files/bin/app", 1'577'836'800);
    setTimes(deployment + "/files/bin/helper", 1'622'505'600);  // the newest of the app's
    setTimes(root / "Tool.AppImage", 1'546'300'800);
    // The files that must be ignored carry the newest times. If the execute bit or the depth were
    // disregarded, the result would be 1'700'000'000 or 1'710'000'000 instead of 1'600'000'000.
    setTimes(root / "vendor/launcher", 1'500'000'000);
    setTimes(root / "vendor/bin/run", 1'600'000'000);            // the newest executable in reach
    setTimes(root / "vendor/lib/libx.so", 1'700'000'000);        // no execute bit
    setTimes(root / "vendor/deep/er/x", 1'710'000'000);          // two levels down

    struct statvfs volume {};
    ASSERT_EQ(::statvfs(root.path().c_str(), &volume), 0);
    const bool keeps = (volume.f_flag & ST_NOATIME) == 0;
    using Form = InstalledApp::Form;
    struct Case {
        InstalledApp app;
        std::optional<Date> lastOpened;
        std::optional<std::string> name;
    };
    // org.bare.App has a folder but no current link, so there is no deployment to take a date or
    // name from. The missing app must stay last, because the check after the loop picks it with
    // back().
    const std::vector<Case> cases{
        {{1, "org.test.App", flatpak, 0, Form::flatpak}, unixDate(1'622'505'600), "Test App"},
        {{2, "org.bare.App", root / "app/org.bare.App", 0, Form::flatpak}, std::nullopt, std::nullopt},
        {{3, "Tool", root / "Tool.AppImage", 0, Form::appImage}, unixDate(1'546'300'800), std::nullopt},
        {{4, "vendor", root / "vendor", 0, Form::opt}, unixDate(1'600'000'000), std::nullopt},
        {{5, "gone", root / "gone", 0, Form::opt}, std::nullopt, std::nullopt},
    };
    const SystemAppDates system;
    const AppDates& dates = system;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app.path);
        EXPECT_EQ(dates.dates(c.app).lastOpened, keeps ? c.lastOpened : std::nullopt);
        EXPECT_EQ(dates.name(c.app), c.name);
    }
    EXPECT_EQ(dates.dates(cases.back().app), AppDates::Dates{});
}

// A mount's own options decide: on a tmpfs mounted noatime the last use is
// unknown, on one mounted strictatime it is the access time set.
TEST(AppDates, NoAccessTimesOnANoatimeMount) {
    struct Case {
        const char* what;
        unsigned long flags;
        bool known;
    };
    // strictatime is requested explicitly because Linux mounts with relatime by default.
    for (const Case c : {Case{"noatime", MS_NOATIME, false}, Case{"strictatime", MS_STRICTATIME, true}}) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        const std::string target = root / "mnt";
        makeFolder(target);
        // Skipping leaves the whole test, not just this round. The unmount guard doesn't exist yet
        // at this point, so nothing is unmounted that was never mounted.
        if (::mount("tmpfs", target.c_str(), "tmpfs", c.flags, "size=1m") != 0)
            GTEST_SKIP() << "mounting a tmpfs needs privileges";
        // Declared after root and so destroyed before it: the tmpfs is detached before the
        // temporary folder goes, even when an assertion ends the test early. MNT_DETACH lets this
        // succeed while the mount is still busy.
        struct Unmount {
            std::string target;
            ~Unmount() { ::umount2(target.c_str(), MNT_DETACH); }
        } unmount{target};
        makeFolder(target + "/Z.app");
        makeFile(target + "/Z.app/run", 10);
        // This works on the noatime mount too, since that option only stops reads from updating
        // the time. The file then holds a plausible access time that must still be reported as
        // unknown.
        setTimes(target + "/Z.app/run", 1'577'836'800);
        struct statvfs volume {};
        ASSERT_EQ(::statvfs(target.c_str(), &volume), 0);
        // Confirms that the mount really has the requested behaviour before the result is judged
        // by it.
        ASSERT_EQ((volume.f_flag & ST_NOATIME) == 0, c.known);
        const auto read = SystemAppDates().read(target + "/Z.app");
        EXPECT_EQ(read.lastOpened, c.known ? std::optional<Date>(unixDate(1'577'836'800)) : std::nullopt);
    }
}

}  // namespace
}  // namespace varnel::test
