// A home and a system root made on disk with every Linux place the kinds,
// the quick wins and the installed apps know (and the Mac places they still
// know), scanned for real. The scan sees the fixture's folders at their
// system paths (/home, /var, /opt, ...) through a table of display paths, so
// the kind rules and the catalogue meet them where they would be.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Find/Cleanup.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "VarnelCore/Paths/HomePlaces.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/Command.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::system_clock;
using Action = CleanupSuggestion::Action;

constexpr int64_t placesDay = 86'400;
// One moment serves as now for the file times, the suggestions and the cutoff for unused apps, so
// an age such as 100 days does not shift while the tests run.
const Clock::time_point placesNow = Clock::now();
// The unit of the sizes in the file table: 9 blocks make a file of 36,864 bytes.
constexpr int64_t block = 4096;

// The fixture's top folders and the system paths the scan shows them at.
const std::vector<std::string> placesTops{"home", "var", "opt", "Applications", "Library"};

// Builds the same tree anew for each test and scans it. The tests name places by the paths the
// index shows, such as /var/log; node() turns such a path into a node, and duBytes() turns it into
// the path on disk, so that du measures the fixture and not the machine's own /var.
class LinuxPlacesTest : public ::testing::Test {
protected:
    // The steps depend on their order. Files are made first, since a new entry renews its folder's
    // time; then everything is aged, then a few files get ages of their own, and the scan comes
    // last because it has to find the final times.
    void SetUp() override {
        for (const std::string& top : placesTops) makeFolder(root / top);
        // Files: path below the fixture root and size in blocks.
        const std::vector<std::pair<std::string, int>> files{
            // App data.
            {"home/ann/.cache/mozilla/firefox/cache2", 9},
            {"home/ann/.cache/thumbnails/large/t.png", 2},
            {"home/ann/.config/Code/User/settings.json", 1},
            {"home/ann/.local/share/gnome-shell/a", 1},
            {"home/ann/.var/app/com.spotify.Client/cache/c", 3},
            {"home/ann/snap/firefox/common/x", 1},
            // Developer places, and the compiler and package caches.
            {"home/ann/.cache/ccache/0/a.o", 5},
            {"home/ann/.ccache/b.o", 1},
            {"home/ann/.cache/go-build/00/c", 2},
            {"home/ann/.cache/pip/http/d", 4},
            {"home/ann/.npm/_cacache/e", 6},
            {"home/ann/.cargo/registry/cache/f.crate", 3},
            {"home/ann/.gradle/caches/g", 1},
            {"home/ann/.vscode/extensions/ext.js", 1},
            {"home/ann/.local/share/JetBrains/Toolbox/t", 1},
            {"home/ann/.local/share/containers/storage/s", 1},
            {"home/ann/.android/avd/Pixel_7.avd/userdata.img", 11},
            {"home/ann/.android/avd/Pixel_7.ini", 1},
            {"home/ann/Android/Sdk/system-images/android-34/system.img", 13},
            {"var/lib/docker/overlay2/layer", 2},
            // The trash, the downloads and an old project.
            {"home/ann/.local/share/Trash/files/holiday.jpg", 7},
            {"home/ann/.local/share/Trash/info/holiday.jpg.trashinfo", 1},
            {"home/ann/Downloads/app.deb", 8},
            {"home/ann/Downloads/old.iso", 17},
            {"home/ann/Downloads/new.txt", 1},
            {"home/ann/code/proj/node_modules/lib/index.js", 10},
            {"home/ann/code/proj/src/main.js", 1},
            // Installed apps.
            {"home/ann/Applications/Krita.AppImage", 3},
            {"home/ann/.local/bin/Obsidian.AppImage", 4},
            {"home/ann/.local/share/flatpak/app/com.spotify.Client/x", 5},
            {"var/lib/flatpak/app/org.gimp.GIMP/files/bin/gimp", 6},
            {"var/lib/flatpak/runtime/org.gnome.Platform/lib.so", 2},
            {"opt/vendor/bin/run", 2},
            // The system's own.
            {"var/cache/apt/archives/libc6.deb", 14},
            {"var/cache/apt/archives/vim.deb", 12},
            {"var/log/syslog", 1},
            {"var/lib/dpkg/status", 1},
            {"var/lib/postgresql/db", 1},
            // Mac places the catalogue and the rules still know.
            {"home/ann/Library/Caches/Homebrew/wget.tar.gz", 15},
            {"home/ann/Library/Caches/com.example/c.db", 1},
            {"home/ann/Library/Developer/Xcode/DerivedData/P/B.o", 16},
            {"Applications/Install macOS Sequoia.app/Contents/x", 18},
            {"Applications/Mac.app/Contents/MacOS/mac", 1},
            {"Library/Developer/CoreSimulator/Profiles/Runtimes/iOS.simruntime", 19},
        };
        for (const auto& [path, blocks] : files) {
            // The folders needed are the path up to its last slash: var/log for var/log/syslog.
            makeFolders(path.substr(0, path.rfind('/')));
            makeFile(root / path, blocks * block);
        }
        // Everything old but what a recent download and a fresh node_modules are.
        ageAll(root.path(), 200);
        // Only the times of these files change; the folders above them keep their 200 days.
        // new.txt must stay out of the old downloads, while node_modules is still expected as a
        // suggestion, with a file one day old in it and a main.js of 200 days beside it.
        for (const char* path : {"home/ann/Downloads/new.txt", "home/ann/code/proj/node_modules/lib/index.js"})
            age(root / path, 1);
        // At 100 days this is expected among the old downloads. app.deb in the same folder is
        // older still, but is expected under the installers alone.
        age(root / "home/ann/Downloads/old.iso", 100);

        std::string links;
        const std::string inVolume = root.path().substr(1);
        // Each line holds the path to show, a tab, and the place below the volume's root without a
        // leading slash. With a fixture at /tmp/t, the line for home pairs /home with tmp/t/home.
        for (const std::string& top : placesTops) links += "/" + top + "\t" + inVolume + "/" + top + "\n";
        // The index file goes to a second temporary folder, since inside root it would be part of
        // the tree being scanned.
        index = DiskScanner(root.path(), store / "scan.varnel", ScanOptions(1, {}, KindContext::none),
                            Firmlinks(links))
                    .run();
    }

    // Makes the missing folders of a relative path from the top down, as a folder needs its parent
    // first. For var/log the first pass finds the slash at 3, makes var and goes on from 4; the
    // second finds no slash, takes the whole path and ends the loop.
    void makeFolders(const std::string& relative) {
        std::string path;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t slash = relative.find('/', at);
            path = relative.substr(0, slash);
            at = slash == std::string::npos ? slash : slash + 1;
            struct stat info {};
            // Many files share parents such as home/ann, so a folder that is already there is
            // passed over.
            if (::stat((root / path).c_str(), &info) != 0) makeFolder(root / path);
        }
    }

    // Sets access and modification time to the same whole second, the given number of days before
    // placesNow. A failed ASSERT leaves only this helper, and its caller goes on with the next
    // file.
    static void age(const std::string& path, int64_t days) {
        const int64_t when = std::chrono::duration_cast<std::chrono::seconds>(placesNow.time_since_epoch()).count() -
                             days * placesDay;
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        // AT_SYMLINK_NOFOLLOW dates a symbolic link itself and not its target.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    // Dates a folder after its entries, because listing a folder can renew its access time. lstat
    // keeps the walk from entering a folder through a symbolic link.
    static void ageAll(const std::string& path, int64_t days) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        if (S_ISDIR(info.st_mode))
            for (const auto& entry : std::filesystem::directory_iterator(path)) ageAll(entry.path(), days);
        age(path, days);
    }

    // The node the scan shows at this system path.
    uint32_t node(const std::string& displayPath) const {
        const auto found = index->nodeAtEitherPath(displayPath);
        // ASSERT cannot be used in a function that returns a value, so a missing path is recorded
        // here and the caller gets ScanIndex::none.
        EXPECT_TRUE(found) << displayPath;
        return found.value_or(ScanIndex::none);
    }

    // du's allocated bytes of these system paths, counted once together.
    int64_t duBytes(const std::vector<std::string>& displayPaths) const {
        // -s gives one line for each path, -c adds the total as the last line, and -B1 counts in
        // bytes. A single run for all the paths is what makes du count a file with several hard
        // links once.
        std::string command = "du -s -c -B1";
        // The shown path is turned back into the place on disk through the scan's own table. The
        // quotes keep a name with spaces in one piece.
        for (const std::string& path : displayPaths) command += " '" + index->firmlinks().dataPath(path) + "'";
        const auto total = firstLine(command + " | tail -n 1");
        EXPECT_TRUE(total) << command;
        // stoll reads the leading number and stops at the tab before the word total. No group of
        // files can take -1 bytes, so a failed command also fails the comparison of sizes.
        return total ? std::stoll(*total) : -1;
    }

    // Declared before index and therefore destroyed after it, so the index is let go while its
    // file's folder still exists.
    TempFolder root, store;
    std::shared_ptr<ScanIndex> index;
    // The home as the scan shows it, not its folder on disk, since these places are looked up in
    // the index.
    const HomePlaces places = HomePlaces::defaults("/home/ann");
};

// Many rows pair a place with a more special one inside it. .cache is apps, but .cache/pip is
// developer; .local is other, .local/share is apps, and the Trash inside that is other again, with
// a photo in it still counted as media. Rules that let the outer place win would fail here.
TEST_F(LinuxPlacesTest, KindsOfThePlaces) {
    const std::vector<std::pair<std::string, Kind>> kinds{
        {"/home/ann", Kind::other},
        {"/home/ann/.cache", Kind::apps},
        {"/home/ann/.cache/mozilla/firefox", Kind::apps},
        {"/home/ann/.config/Code", Kind::apps},
        {"/home/ann/.local", Kind::other},
        {"/home/ann/.local/share", Kind::apps},
        {"/home/ann/.local/share/gnome-shell", Kind::apps},
        {"/home/ann/.var/app/com.spotify.Client", Kind::apps},
        {"/home/ann/snap/firefox", Kind::apps},
        {"/home/ann/.cache/ccache", Kind::developer},
        {"/home/ann/.ccache", Kind::developer},
        {"/home/ann/.cache/go-build", Kind::developer},
        {"/home/ann/.cache/pip", Kind::developer},
        {"/home/ann/.npm", Kind::developer},
        {"/home/ann/.cargo/registry", Kind::developer},
        {"/home/ann/.vscode", Kind::developer},
        {"/home/ann/.local/share/JetBrains", Kind::developer},
        {"/home/ann/.local/share/containers", Kind::developer},
        {"/home/ann/.android/avd", Kind::developer},
        {"/home/ann/Android/Sdk", Kind::developer},
        {"/var/lib/docker", Kind::developer},
        {"/home/ann/.local/share/Trash", Kind::other},
        {"/home/ann/.local/share/Trash/files", Kind::other},
        {"/home/ann/.local/share/Trash/files/holiday.jpg", Kind::media},
        {"/home/ann/Downloads", Kind::other},
        {"/home/ann/Downloads/app.deb", Kind::other},  // an installer, as a disk image is
        {"/home/ann/code/proj/node_modules", Kind::developer},
        {"/home/ann/Applications/Krita.AppImage", Kind::apps},
        {"/home/ann/.local/bin", Kind::other},
        {"/home/ann/.local/bin/Obsidian.AppImage", Kind::apps},
        {"/home/ann/.local/share/flatpak/app/com.spotify.Client", Kind::apps},
        {"/var/lib/flatpak/app/org.gimp.GIMP", Kind::apps},
        {"/var/lib/flatpak/runtime/org.gnome.Platform/lib.so", Kind::apps},
        {"/opt", Kind::other},
        {"/opt/vendor", Kind::apps},
        {"/opt/vendor/bin/run", Kind::apps},
        {"/var", Kind::other},
        {"/var/cache/apt/archives", Kind::system},
        {"/var/cache/apt/archives/vim.deb", Kind::system},
        {"/var/log", Kind::system},
        {"/var/lib/dpkg", Kind::system},
        {"/var/lib", Kind::other},
        {"/var/lib/postgresql", Kind::other},
        {"/home/ann/Library/Caches", Kind::apps},
        {"/home/ann/Library/Caches/Homebrew", Kind::developer},
        {"/home/ann/Library/Developer/Xcode/DerivedData", Kind::developer},
        {"/Applications/Mac.app", Kind::apps},
        {"/Library/Developer/CoreSimulator", Kind::developer},
    };
    for (const auto& [path, kind] : kinds) EXPECT_EQ(index->kind(node(path)), kind) << path;
}

// Expects these suggestions and no others, largest first. No path stands in two of them: ccache,
// go-build and pip lie in .cache but are left out of caches, and app.deb is left out of
// old-downloads.
TEST_F(LinuxPlacesTest, QuickWinsTheirOrderBytesAndActions) {
    struct Want {
        const char* id;
        std::vector<std::string> paths;  // in the rule's order
        Action action;
        bool review = false;
        // Filled in from du below, so that the expected size does not come from the index under
        // test. Adding up the file table would not do: compiler-caches has 5 + 1 + 2 = 8 blocks of
        // files, but its folders can take up blocks as well.
        int64_t bytes = 0;
    };
    const std::string h = "/home/ann";
    std::vector<Want> wanted{
        {"compiler-caches", {h + "/.cache/ccache", h + "/.ccache", h + "/.cache/go-build"}, Action::deleteItems},
        {"android-emulators", {h + "/.android/avd/Pixel_7.avd"}, Action::deleteItems},
        {"android-system-images", {h + "/Android/Sdk/system-images"}, Action::xcodeComponents},
        {"package-caches", {h + "/.cache/pip", h + "/.npm/_cacache", h + "/.cargo/registry/cache", h + "/.gradle/caches"},
         Action::deleteItems},
        // Nothing under ~/Library or /Applications: a Linux machine keeps
        // none of these there.
        {"caches", {h + "/.cache/mozilla", h + "/.cache/thumbnails"}, Action::deleteItems},
        {"trash", {h + "/.local/share/Trash"}, Action::emptyTrash},
        {"installers", {h + "/Downloads/app.deb"}, Action::deleteItems},
        {"system-packages", {"/var/cache/apt/archives/libc6.deb", "/var/cache/apt/archives/vim.deb"},
         Action::deleteItems},
        {"node-modules", {h + "/code/proj/node_modules"}, Action::deleteItems},
        {"old-downloads", {h + "/Downloads/old.iso"}, Action::deleteItems, true},
    };
    for (Want& want : wanted) want.bytes = duBytes(want.paths);
    // What a folder takes up differs between file systems, so the order is worked out after
    // measuring. The stable sort leaves groups of equal size in the order listed above, and the
    // result must do the same. Such ties are likely: android-emulators and caches both hold 11
    // blocks of files, trash and installers both 8.
    std::stable_sort(wanted.begin(), wanted.end(), [](const Want& a, const Want& b) { return a.bytes > b.bytes; });

    const auto result = Cleanup::suggestions(*index, places, "", placesNow);
    // A different count ends the test here, as the loop below walks both lists with one index.
    ASSERT_EQ(result.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(wanted[i].id);
        EXPECT_EQ(result[i].id, wanted[i].id);
        std::vector<uint32_t> nodes;
        for (const std::string& path : wanted[i].paths) nodes.push_back(node(path));
        // The nodes are compared as a list, so their order within a suggestion counts too.
        EXPECT_EQ(result[i].nodes, nodes);
        EXPECT_EQ(result[i].bytes, wanted[i].bytes);
        EXPECT_EQ(result[i].action, wanted[i].action);
        EXPECT_EQ(result[i].review, wanted[i].review);
    }
}

// First checks which apps are found from their places alone, in four forms; the flatpak runtime is
// not one of them. Then uses() joins those apps with made-up dates, and unused() keeps the ones
// last opened before the cutoff.
TEST_F(LinuxPlacesTest, InstalledAndUnusedApps) {
    using Form = InstalledApp::Form;
    const auto apps = UnusedApps::installed(*index, places, "");
    std::vector<std::tuple<std::string, std::string, Form>> found;
    for (const auto& app : apps) {
        found.emplace_back(app.name, app.path, app.form);
        // An app's id is its node, so its size is that of the whole folder or file.
        EXPECT_EQ(app.bytes, index->totalSize()[app.id]) << app.path;
        // This holds both ways round: a flatpak must give a reason against deleting, and the other
        // forms must give none.
        EXPECT_EQ(app.deleteDisabledReason().empty(), app.form != Form::flatpak) << app.path;
    }
    // The order is by name without regard to case: com.spotify.Client comes before Install macOS
    // Sequoia, and Obsidian before org.gimp.GIMP. A plain byte order would put the capitals first.
    EXPECT_EQ(found, (std::vector<std::tuple<std::string, std::string, Form>>{
                         {"com.spotify.Client", "/home/ann/.local/share/flatpak/app/com.spotify.Client", Form::flatpak},
                         {"Install macOS Sequoia", "/Applications/Install macOS Sequoia.app", Form::bundle},
                         {"Krita", "/home/ann/Applications/Krita.AppImage", Form::appImage},
                         {"Mac", "/Applications/Mac.app", Form::bundle},
                         {"Obsidian", "/home/ann/.local/bin/Obsidian.AppImage", Form::appImage},
                         {"org.gimp.GIMP", "/var/lib/flatpak/app/org.gimp.GIMP", Form::flatpak},
                         {"vendor", "/opt/vendor", Form::opt},
                     }));

    // Krita, opened 190 days ago, lies 8 days beyond this and is unused; vendor, opened 3 days
    // ago, is not, although it was added 900 days ago.
    const Clock::time_point cutoff = placesNow - std::chrono::hours(24 * 182);
    const auto daysAgo = [](int days) { return placesNow - std::chrono::hours(24 * days); };
    FakeAppDates dates;
    dates.set("/var/lib/flatpak/app/org.gimp.GIMP", {daysAgo(300), daysAgo(400)});
    // This name takes the place of org.gimp.GIMP, which the folder gave, in the result below.
    dates.setName("/var/lib/flatpak/app/org.gimp.GIMP", "GIMP");
    dates.set("/home/ann/Applications/Krita.AppImage", {daysAgo(190), std::nullopt});
    dates.set("/opt/vendor", {daysAgo(3), daysAgo(900)});
    dates.set("/Applications/Mac.app", {std::nullopt, daysAgo(900)});  // never known to be opened
    // Mac is left out because no opening is known, however long ago it was added. The apps given
    // no dates here, such as Obsidian, are left out too.
    const auto unused = UnusedApps::unused(UnusedApps::uses(*index, apps, dates), cutoff);
    std::vector<std::pair<std::string, bool>> namesAndAdded;
    for (const auto& use : unused) namesAndAdded.emplace_back(use.app.name, use.added.has_value());
    // Krita has no added date of its own: its time in the scan stands in.
    EXPECT_EQ(namesAndAdded, (std::vector<std::pair<std::string, bool>>{{"GIMP", true}, {"Krita", true}}));
}

}  // namespace
}  // namespace varnel::test
