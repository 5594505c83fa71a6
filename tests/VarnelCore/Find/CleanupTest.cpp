#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Find/Cleanup.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/ScopedEnvironment.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::system_clock;
using Action = CleanupSuggestion::Action;

constexpr int64_t day = 86'400;
constexpr int64_t unixNow = 1'748'736'000;              // 2025-06-01 00:00 UTC
constexpr int64_t indexNow = unixNow - 978'307'200;     // the same, from 2001-01-01
const Clock::time_point now = Clock::time_point(std::chrono::seconds(unixNow));

uint32_t daysAgo(int64_t days) { return uint32_t(indexNow - days * day); }

// A tree given by paths below the scan root, with sizes and modification
// times; missing folders on the way are made with the default time.
class Tree {
public:
    explicit Tree(uint32_t defaultTime = daysAgo(200)) : defaultTime_(defaultTime) {
        nodes_.push_back({ScanIndex::none, "vol", NodeFlags::folder});
        times_.push_back(defaultTime);
        paths_.push_back("");
        ids_[""] = 0;
    }

    uint32_t folder(const std::string& path) { return add(path, NodeFlags::folder, 0, defaultTime_); }
    uint32_t folder(const std::string& path, uint32_t time) { return add(path, NodeFlags::folder, 0, time); }
    uint32_t file(const std::string& path, int64_t size) { return add(path, NodeFlags::file, size, defaultTime_); }
    uint32_t file(const std::string& path, int64_t size, uint32_t time) {
        return add(path, NodeFlags::file, size, time);
    }
    uint32_t id(const std::string& path) const { return ids_.at(path); }
    // Every node belongs to uid 0 unless given another owner here.
    void own(const std::string& path, uint32_t uid) { owners_[id(path)] = uid; }

    // Bytes of everything at or below `path`, counted from the list itself.
    int64_t bytesBelow(const std::string& path) const {
        int64_t bytes = 0;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (paths_[i] == path || paths_[i].rfind(path + "/", 0) == 0) bytes += nodes_[i].size;
        return bytes;
    }

    std::shared_ptr<ScanIndex> write(const TempFolder& folder) const {
        Columns columns(nodes_, times_, owners_);
        return columns.write(folder / "scan.varnel", "/vol");
    }

private:
    class Columns : public SmallIndex {
    public:
        Columns(std::vector<SmallNode> nodes, std::vector<uint32_t> times, std::map<uint32_t, uint32_t> owners)
            : SmallIndex(std::move(nodes)), times_(std::move(times)), owners_(std::move(owners)) {}
        uint32_t modified(uint32_t n) const override { return times_[n]; }
        uint32_t owner(uint32_t n) const override {
            const auto found = owners_.find(n);
            return found == owners_.end() ? 0 : found->second;
        }

    private:
        std::vector<uint32_t> times_;
        std::map<uint32_t, uint32_t> owners_;
    };

    uint32_t add(const std::string& path, uint8_t flags, int64_t size, uint32_t time) {
        if (auto found = ids_.find(path); found != ids_.end()) return found->second;
        const size_t slash = path.rfind('/');
        const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
        const uint32_t parent = ids_.count(parentPath) ? ids_[parentPath] : folder(parentPath);
        const auto node = uint32_t(nodes_.size());
        nodes_.push_back({parent, path.substr(slash == std::string::npos ? 0 : slash + 1), flags, 0, size, size});
        times_.push_back(time);
        paths_.push_back(path);
        ids_[path] = node;
        return node;
    }

    uint32_t defaultTime_;
    std::vector<SmallNode> nodes_;
    std::vector<uint32_t> times_;
    std::vector<std::string> paths_;
    std::map<std::string, uint32_t> ids_;
    std::map<uint32_t, uint32_t> owners_;
};

const std::string H = "home/me";  // the home folder, below the scan root /vol
const std::string homePath = "/vol/home/me";
const std::string rootPrefix = "/vol";

// A home and root holding every place of the catalogue, with the places of
// the Mac besides, which it never looks at; all of it is 200 days old unless
// said.
Tree fixtureTree() {
    Tree t;
    const std::string xcode = H + "/Library/Developer/Xcode";
    t.file(H + "/.cache/ccache/a/b.o", 2100);
    t.file(H + "/.ccache/x", 1100);
    t.file(H + "/.cache/sccache/y", 2200);
    t.file(H + "/.cache/go-build/z", 2300);
    t.file(H + "/.android/avd/Pixel_7.avd/userdata.img", 7000);
    t.file(H + "/.android/avd/Old.avd/userdata.img", 700);
    t.file(H + "/.android/avd/Pixel_7.ini", 5);  // not a folder
    t.file(H + "/Android/Sdk/system-images/android-34/google_apis/x86_64/system.img", 8500);
    t.file(H + "/Android/Sdk/platform-tools/adb", 85);
    t.file(H + "/.cache/pip/http/x", 1100);
    t.file(H + "/.npm/_cacache/y", 1200);
    t.file(H + "/.cache/yarn/v6/z", 1300);
    t.file(H + "/.cargo/registry/cache/c.crate", 1400);
    t.file(H + "/.gradle/caches/g", 1450);
    t.file(H + "/.cache/Homebrew/h", 1460);
    t.file(H + "/.cache/mozilla/firefox/cache2", 3300);
    t.file(H + "/.cache/thumbnails/t.png", 330);
    t.file(H + "/.cache/loose.txt", 33);
    t.file(H + "/.local/share/Trash/files/big.iso", 8000);
    t.file(H + "/.local/share/Trash/info/big.iso.trashinfo", 1);
    t.file(H + "/.Trash/ignored", 77);  // a Mac trash means nothing here
    // Downloads: installers at every depth, one old file, one undated, one recent.
    t.file(H + "/Downloads/old-movie.mov", 15000, daysAgo(100));
    t.file(H + "/Downloads/setup.dmg", 900);
    t.file(H + "/Downloads/app.deb", 600);
    t.file(H + "/Downloads/tools/Foo.PKG/Contents/inner.pkg", 90);
    t.file(H + "/Downloads/tools/Foo.PKG/Contents/other", 10);
    t.file(H + "/Downloads/x.RPM", 60);
    t.file(H + "/Downloads/deep/a/b/disk.DMG", 9);
    t.file(H + "/Downloads/cuda.run", 6);
    t.file(H + "/Downloads/recent.txt", 5, daysAgo(5));
    t.file(H + "/Downloads/thing.snap", 4);
    t.file(H + "/Downloads/undated", 3, 0);
    t.file(H + "/Downloads/org.app.flatpakref", 2);
    t.file("var/cache/apt/archives/libc6_2.36_amd64.deb", 2700);
    t.file("var/cache/apt/archives/vim_9.0_amd64.deb", 2600);
    t.file("var/cache/apt/archives/partial/half.deb", 50);  // not a file of the folder
    t.file("var/cache/apt/archives/lock", 0);
    // An old project whose node_modules were filled yesterday (its own
    // contents never count), a fresh one, and one right below the scan root.
    t.file(H + "/code/project/node_modules/lib/index.js", 1400, daysAgo(1));
    t.file(H + "/code/project/node_modules/lib/node_modules/x.js", 14);
    t.file(H + "/code/project/src/main.js", 1);
    t.file(H + "/code/fresh/node_modules/m.js", 60);
    t.file(H + "/code/fresh/src/main.js", 1, daysAgo(2));
    t.file("node_modules/top.js", 50);
    // The places of the Mac, which a Linux machine does not have: those with
    // a Linux counterpart (above) and those without.
    t.file(xcode + "/DerivedData/Proj-abc/Build.o", 1500);
    t.file(H + "/Library/Developer/CoreSimulator/Devices/AAAA/data.img", 4000);
    t.file("Library/Developer/CoreSimulator/Profiles/Runtimes/iOS 17.simruntime", 5300);
    t.file(H + "/Library/Caches/Homebrew/wget.tar.gz", 6000);
    t.file(H + "/Library/Caches/com.example.one/cache.db", 700);
    t.file("Applications/Install macOS Sequoia.app/Contents/SharedSupport", 10000);
    t.file(xcode + "/Archives/2024/App.xcarchive", 2500);
    t.file(xcode + "/iOS DeviceSupport/17.0/symbols", 3000);
    t.file(H + "/Library/iTunes/iPhone Software Updates/x.ipsw", 1100);
    t.file(H + "/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/U1/att.pdf", 1300);
    t.file(H + "/Library/Application Support/MobileSync/Backup/dev1/Manifest.db", 1450);
    t.file("Library/Application Support/GarageBand/Instruments", 1600);
    return t;
}

struct Expected {
    const char* id;
    const char* title;
    std::vector<std::string> paths;  // below the scan root, in the rule's order
    Action action;
    bool review;
    const char* symbol;
};

std::vector<Expected> fixtureExpected() {
    const std::string d = H + "/Downloads";
    return {
        {"compiler-caches", "Compiler caches",
         {H + "/.cache/ccache", H + "/.ccache", H + "/.cache/sccache", H + "/.cache/go-build"}, Action::deleteItems,
         false, "hammer"},
        {"android-emulators", "Android emulators", {H + "/.android/avd/Pixel_7.avd", H + "/.android/avd/Old.avd"},
         Action::deleteItems, false, "iphone"},
        {"android-system-images", "Android system images", {H + "/Android/Sdk/system-images"},
         Action::xcodeComponents, false, "iphone"},
        {"package-caches", "Package caches",
         {H + "/.cache/pip", H + "/.npm/_cacache", H + "/.cache/yarn", H + "/.cargo/registry/cache",
          H + "/.gradle/caches", H + "/.cache/Homebrew"},
         Action::deleteItems, false, "shippingbox"},
        {"caches", "Your caches",
         {H + "/.cache/mozilla", H + "/.cache/thumbnails", H + "/.cache/loose.txt"},
         Action::deleteItems, false, "tray.full"},
        {"trash", "Trash", {H + "/.local/share/Trash"}, Action::emptyTrash, false, "trash"},
        {"installers", "Installers in Downloads",
         {d + "/setup.dmg", d + "/app.deb", d + "/x.RPM", d + "/cuda.run", d + "/thing.snap",
          d + "/org.app.flatpakref", d + "/deep/a/b/disk.DMG", d + "/tools/Foo.PKG"},
         Action::deleteItems, false, "burst"},
        {"system-packages", "Downloaded system packages",
         {"var/cache/apt/archives/libc6_2.36_amd64.deb", "var/cache/apt/archives/vim_9.0_amd64.deb"},
         Action::deleteItems, false, "arrow.down.app"},
        {"node-modules", "Old node_modules", {H + "/code/project/node_modules"}, Action::deleteItems, false,
         "shippingbox"},
        {"old-downloads", "Old downloads", {d + "/old-movie.mov", d + "/undated"}, Action::deleteItems, true,
         "arrow.down.circle"},
    };
}

const CleanupSuggestion* findId(const std::vector<CleanupSuggestion>& list, const std::string& id) {
    for (const auto& s : list)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<std::string> idsOf(const std::vector<CleanupSuggestion>& list) {
    std::vector<std::string> ids;
    for (const auto& s : list) ids.push_back(s.id);
    return ids;
}

class CleanupFixture : public ::testing::Test {
protected:
    // The places below the home, whatever the environment of the test says.
    CleanupFixture() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"})
            environment.set(name, std::nullopt);
    }
    std::vector<CleanupSuggestion> run(const ScanIndex& index, Clock::time_point at = now) {
        return Cleanup::suggestions(index, homePath, rootPrefix, at);
    }
    ScopedEnvironment environment;
    TempFolder folder;
};

// The home Trash lies in the data home: $XDG_DATA_HOME when it is an absolute
// path, else .local/share in the home folder.
TEST_F(CleanupFixture, TheTrashIsInTheDataHome) {
    Tree t;
    for (const std::string& trash : {H + "/.local/share/Trash", std::string("data/Trash"), H + "/rel/Trash"})
        t.file(trash + "/files/x", 100);
    auto index = t.write(folder);
    const struct {
        std::optional<std::string> dataHome;
        std::string trash;  // below the scan root
    } cases[] = {
        {std::nullopt, H + "/.local/share/Trash"},
        {rootPrefix + "/data", "data/Trash"},
        {std::string("rel"), H + "/.local/share/Trash"},  // not absolute: ignored
        {std::string(""), H + "/.local/share/Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(unset)"));
        environment.set("XDG_DATA_HOME", c.dataHome);
        const auto result = run(*index);
        const auto* trash = findId(result, "trash");
        ASSERT_NE(trash, nullptr);
        EXPECT_EQ(trash->nodes, std::vector<uint32_t>{t.id(c.trash)});
    }
}

// The oracle is the deleter: an item it moved to the Trash, with a data home
// of its own, is what the Trash suggestion of a scan then covers.
TEST(CleanupTrash, CoversWhatTheDeleterTrashed) {
    TempFolder tree, store;
    ScopedEnvironment environment;
    environment.set("HOME", tree / "home").set("XDG_DATA_HOME", tree / "data");
    makeFolder(tree / "home");
    makeFile(tree / "home/old.iso", 1 << 20);
    const std::string trashed = Deleter::moveToTrash(tree / "home/old.iso");
    const std::string trash = trashed.substr(0, trashed.rfind("/files/"));
    ASSERT_EQ(trash, tree / "data/Trash");

    auto index =
        DiskScanner(tree.path(), store / "scan.varnel", ScanOptions(1, {}, KindContext::none), Firmlinks()).run();
    const auto result = Cleanup::suggestions(*index, tree / "home", "", now);
    const auto* found = findId(result, "trash");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->nodes.size(), 1u);
    EXPECT_EQ(index->path(found->nodes[0]), trash);
    EXPECT_GE(found->bytes, 1 << 20);
}

// A Linux folder's own blocks count: an emptied Trash still takes them in
// its files and info folders, yet holds nothing to empty. It is listed only
// while it holds an entry.
TEST(CleanupTrash, AnEmptyTrashIsLeftOutThoughItsFoldersTakeBlocks) {
    TempFolder tree, store;
    ScopedEnvironment environment;
    environment.set("HOME", tree / "home").set("XDG_DATA_HOME", tree / "data");
    for (const char* folder : {"home", "data", "data/Trash", "data/Trash/files", "data/Trash/info"})
        makeFolder(tree / folder);
    makeFile(tree / "home/old.iso", 1 << 20);
    const auto scan = [&] {
        return DiskScanner(tree.path(), store / "scan.varnel", ScanOptions(1, {}, KindContext::none), Firmlinks())
            .run();
    };
    auto index = scan();
    ASSERT_GT(index->totalSize()[*index->nodeAtPath(tree / "data/Trash")], 0) << "the folders take blocks";
    EXPECT_EQ(findId(Cleanup::suggestions(*index, tree / "home", "", now), "trash"), nullptr);
    Deleter::moveToTrash(tree / "home/old.iso");
    index = scan();
    EXPECT_NE(findId(Cleanup::suggestions(*index, tree / "home", "", now), "trash"), nullptr);
}

// Places are found in the scan alone. A place that is a symbolic link (here
// to folders outside the scanned home) is no place: no suggestion names the
// link, whose emptying or deleting would reach what it points to, and
// nothing behind it is looked at.
TEST(CleanupLinks, ALinkedPlaceIsNeverFollowed) {
    TempFolder tree, store;
    ScopedEnvironment environment;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"})
        environment.set(name, std::nullopt);
    const std::string home = tree / "home";
    // Long enough that each link keeps its target in a block of its own.
    const std::string far = tree / ("elsewhere-" + std::string(100, 'x'));
    for (const std::string& folder : {home, home + "/.local", home + "/.local/share", home + "/.cache", far,
                                      far + "/Trash", far + "/Trash/files", far + "/cache", far + "/cache/ccache",
                                      far + "/brew"}) {
        makeFolder(folder);
    }
    makeFile(far + "/Trash/files/big.iso", 1 << 20);
    makeFile(far + "/cache/ccache/o", 1 << 20);
    makeFile(far + "/brew/wget.tar.gz", 1 << 20);
    makeFile(home + "/.cache/real.db", 1 << 16);
    const std::vector<std::string> links{home + "/.local/share/Trash", home + "/.cache/ccache",
                                         home + "/.cache/Homebrew"};
    makeLink(far + "/Trash", links[0]);
    makeLink(far + "/cache/ccache", links[1]);
    makeLink(far + "/brew", links[2]);

    auto index = DiskScanner(home, store / "scan.varnel", ScanOptions(1, {}, KindContext::none), Firmlinks()).run();
    std::set<uint32_t> linkNodes;
    for (const std::string& link : links) {
        const auto node = index->nodeAtPath(link);
        ASSERT_TRUE(node) << link;
        ASSERT_EQ(index->flags()[*node] & NodeFlags::typeMask, NodeFlags::symlink) << link;
        linkNodes.insert(*node);
    }

    const auto result = Cleanup::suggestions(*index, home, "", now);
    for (const auto& suggestion : result)
        for (uint32_t node : suggestion.nodes)
            EXPECT_EQ(linkNodes.count(node), 0u) << suggestion.id << " names " << index->path(node);
    EXPECT_EQ(findId(result, "trash"), nullptr);
    EXPECT_EQ(findId(result, "package-caches"), nullptr);
    EXPECT_EQ(findId(result, "compiler-caches"), nullptr);
    const auto* caches = findId(result, "caches");
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ(caches->nodes, std::vector<uint32_t>{*index->nodeAtPath(home + "/.cache/real.db")});
}

TEST_F(CleanupFixture, EveryEntryFoundInAHomeWithLinuxAndMacPlaces) {
    const Tree tree = fixtureTree();
    auto index = tree.write(folder);
    const auto result = run(*index);

    // The oracle: each entry's nodes from the table and its bytes summed from
    // the tree's own list, then ordered by a stable sort of catalogue order.
    struct Want {
        Expected expected;
        std::vector<uint32_t> nodes;
        int64_t bytes = 0;
    };
    std::vector<Want> wanted;
    for (const auto& e : fixtureExpected()) {
        Want want{e, {}, 0};
        for (const auto& path : e.paths) {
            want.nodes.push_back(tree.id(path));
            want.bytes += tree.bytesBelow(path);
        }
        wanted.push_back(want);
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Want& a, const Want& b) { return a.bytes > b.bytes; });

    ASSERT_EQ(result.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(wanted[i].expected.id);
        EXPECT_EQ(result[i].id, wanted[i].expected.id);
        EXPECT_EQ(result[i].title, wanted[i].expected.title);
        EXPECT_EQ(result[i].nodes, wanted[i].nodes);
        EXPECT_EQ(result[i].bytes, wanted[i].bytes);
        EXPECT_EQ(result[i].action, wanted[i].expected.action);
        EXPECT_EQ(result[i].review, wanted[i].expected.review);
        EXPECT_EQ(result[i].symbol, wanted[i].expected.symbol);
        EXPECT_EQ(result[i].administrator, result[i].id == "system-packages");
        EXPECT_EQ(result[i].command, result[i].id == "system-packages" ? "sudo apt clean" : "");
        EXPECT_EQ(result[i].instruction.empty(), result[i].action != Action::xcodeComponents);
        EXPECT_FALSE(result[i].detail.empty());
        for (char c : result[i].detail) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    }
    // The compiler caches and the Android emulators hold exactly as many
    // bytes: they keep catalogue order.
    EXPECT_EQ(findId(result, "compiler-caches")->bytes, findId(result, "android-emulators")->bytes);
    EXPECT_EQ(idsOf(result),
              (std::vector<std::string>{"old-downloads", "android-system-images", "trash", "package-caches",
                                        "compiler-caches", "android-emulators", "system-packages", "caches",
                                        "installers", "node-modules"}));
    EXPECT_EQ(findId(result, "installers")->detail, ".deb, .rpm and .run files you have probably installed already.");
    EXPECT_EQ(findId(result, "android-system-images")->instruction,
              "Remove system images in Android Studio \u203A Tools \u203A SDK Manager");

    // The compiler and package caches and the other caches never share a node,
    // and no suggestion holds a node of a place the catalogue left out.
    std::set<uint32_t> seen;
    for (const auto& s : result)
        for (uint32_t node : s.nodes) EXPECT_TRUE(seen.insert(node).second) << s.id << " " << index->path(node);
    const std::string xcode = H + "/Library/Developer/Xcode";
    for (const std::string& leftOut :
         {H + "/Library", std::string("Library"), std::string("Applications"), xcode + "/Archives",
          xcode + "/iOS DeviceSupport", H + "/Library/iTunes",
          H + "/Library/Containers/com.apple.mail", H + "/Library/Application Support/MobileSync",
          std::string("Library/Application Support/GarageBand")})
        for (uint32_t node : seen)
            EXPECT_NE((index->path(node) + "/").rfind(rootPrefix + "/" + leftOut + "/", 0), 0u) << leftOut;
}

// The cache home, the data home and the download folder are wherever the
// places say; a download folder turned off gives neither downloads entry.
TEST_F(CleanupFixture, EntriesFollowTheXdgPlaces) {
    const std::string frenchDownloads = "T\xC3\xA9l\xC3\xA9" "chargements";
    Tree t;
    t.file(H + "/.cache/ccache/o", 100);
    t.file(H + "/.cache/app/c", 100);
    t.file(H + "/Downloads/a.deb", 100);
    t.file("xdg/cache/ccache/o", 200);
    t.file("xdg/cache/pip/p", 20);
    t.file("xdg/cache/app/c", 2);
    t.file("xdg/data/Trash/files/f", 300);
    t.file(H + "/" + frenchDownloads + "/b.rpm", 400);
    t.file(H + "/" + frenchDownloads + "/old.txt", 40, daysAgo(100));
    auto index = t.write(folder);

    HomePlaces places{homePath, "/vol/xdg/cache", "/vol/xdg/data", homePath + "/" + frenchDownloads};
    auto result = Cleanup::suggestions(*index, places, rootPrefix, now);
    EXPECT_EQ(findId(result, "compiler-caches")->nodes, std::vector<uint32_t>{t.id("xdg/cache/ccache")});
    EXPECT_EQ(findId(result, "package-caches")->nodes, std::vector<uint32_t>{t.id("xdg/cache/pip")});
    EXPECT_EQ(findId(result, "caches")->nodes, std::vector<uint32_t>{t.id("xdg/cache/app")});
    EXPECT_EQ(findId(result, "trash")->nodes, std::vector<uint32_t>{t.id("xdg/data/Trash")});
    EXPECT_EQ(findId(result, "installers")->nodes,
              std::vector<uint32_t>{t.id(H + "/" + frenchDownloads + "/b.rpm")});
    EXPECT_EQ(findId(result, "old-downloads")->nodes,
              std::vector<uint32_t>{t.id(H + "/" + frenchDownloads + "/old.txt")});

    places.downloads.clear();
    result = Cleanup::suggestions(*index, places, rootPrefix, now);
    EXPECT_EQ(findId(result, "installers"), nullptr);
    EXPECT_EQ(findId(result, "old-downloads"), nullptr);
}

// Only a delete can need an administrator: for the system's packages always
// (unless the user is root), else when a node or its folder below the scan's
// root belongs to someone else.
TEST_F(CleanupFixture, WhichSuggestionsNeedAnAdministrator) {
    Tree t;
    t.file(H + "/.cache/thumbnails/t.png", 100);
    t.file(H + "/.cache/root-made/x", 100);
    t.file(H + "/.local/share/Trash/files/f", 100);
    t.file("var/cache/apt/archives/a.deb", 100);
    t.file(H + "/Android/Sdk/system-images/i", 100);
    t.file(H + "/.cache/pip/x", 100);
    t.file(H + "/.ccache/x", 100);
    for (const std::string& path : {H, H + "/.cache", H + "/.cache/thumbnails", H + "/.cache/thumbnails/t.png",
                                   H + "/.local/share/Trash", H + "/Android/Sdk/system-images", H + "/.cache/pip",
                                   H + "/.cache/pip/x"})
        t.own(path, 1000);
    // The compiler cache's own folder is the user's, but its parent, the home
    // (not the scan's root), belongs to someone else.
    t.own(H + "/.ccache", 1000);
    t.own(H, 2000);
    auto index = t.write(folder);
    const auto result = Cleanup::suggestions(*index, HomePlaces::defaults(homePath), rootPrefix, now);

    const struct {
        const char* id;
        uint32_t uid;
        bool needs;
    } cases[] = {
        {"caches", 1000, true},            // root-made belongs to root
        {"package-caches", 1000, false},   // the user's, in the user's .cache
        {"compiler-caches", 1000, true},   // its folder, the home, is another's
        {"trash", 1000, false},            // emptied, never deleted through the helper
        {"trash", 4242, false},
        {"android-system-images", 4242, false},  // removed in the tool
        {"system-packages", 1000, true},   // always the system's
        {"system-packages", 0, false},     // root's own, and root needs nobody
        {"caches", 0, true},               // thumbnails belong to 1000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " as " + std::to_string(c.uid));
        const auto* suggestion = findId(result, c.id);
        ASSERT_NE(suggestion, nullptr);
        EXPECT_EQ(Cleanup::needsAdministrator(*suggestion, *index, c.uid), c.needs);
    }
}

TEST_F(CleanupFixture, AnIndexOfOnlyItsRootGivesNothing) {
    auto index = Tree().write(folder);
    EXPECT_TRUE(run(*index).empty());
}

TEST_F(CleanupFixture, RemovedNodesDropOut) {
    const Tree tree = fixtureTree();
    auto index = tree.write(folder);
    index->remove(tree.id(H + "/.ccache"));
    index->remove(tree.id(H + "/Downloads"));
    index->remove(tree.id(H + "/.local/share/Trash/files"));
    index->remove(tree.id(H + "/.local/share/Trash/info"));
    index->remove(tree.id(H + "/Library/Caches/Homebrew"));
    index->remove(tree.id(H + "/.cache/pip"));
    auto result = run(*index);

    EXPECT_EQ(findId(result, "compiler-caches")->nodes,
              (std::vector<uint32_t>{tree.id(H + "/.cache/ccache"), tree.id(H + "/.cache/sccache"),
                                     tree.id(H + "/.cache/go-build")}));
    EXPECT_EQ(findId(result, "compiler-caches")->bytes, 6600);
    // Without Downloads neither downloads entry is listed; an emptied trash
    // adds up to 0 bytes and is left out.
    EXPECT_EQ(findId(result, "installers"), nullptr);
    EXPECT_EQ(findId(result, "old-downloads"), nullptr);
    EXPECT_EQ(findId(result, "trash"), nullptr);
    // pip's removed cache never falls to "Your caches".
    EXPECT_EQ(findId(result, "caches")->bytes, 3663);
    EXPECT_EQ(findId(result, "package-caches")->bytes, 1200 + 1300 + 1400 + 1450 + 1460);

    for (const char* place : {"/.cache/ccache", "/.cache/sccache", "/.cache/go-build"})
        index->remove(tree.id(H + place));
    result = run(*index);
    EXPECT_EQ(findId(result, "compiler-caches"), nullptr);
}

TEST_F(CleanupFixture, DownloadsInstallersAndOldItems) {
    Tree t;
    const std::string d = H + "/Downloads";
    t.file(d + "/holder/deep/er/image.dmg", 10, daysAgo(400));
    t.file(d + "/holder/readme", 10, daysAgo(400));
    t.file(d + "/old.zip", 10, daysAgo(100));
    t.file(d + "/tools/Foo.PKG/Contents/Packages/Inner.pkg", 10);
    t.file(d + "/tools/Tool.mpkg", 10);
    t.file(d + "/tools/notes.xip.txt", 10);
    t.file(d + "/Xcode.XIP", 10, daysAgo(1));
    t.file(d + "/renamed", 10);
    auto index = t.write(folder);
    // A name changed by an edit counts.
    index->rename(t.id(d + "/renamed"), "renamed.dmg");

    const auto installers = Cleanup::installersInside(t.id(d), *index);
    const std::set<uint32_t> found(installers.begin(), installers.end());
    EXPECT_EQ(installers.size(), found.size());
    EXPECT_EQ(found, (std::set<uint32_t>{t.id(d + "/holder/deep/er/image.dmg"), t.id(d + "/tools/Foo.PKG"),
                                         t.id(d + "/tools/Tool.mpkg"), t.id(d + "/Xcode.XIP"), t.id(d + "/renamed")}));

    // holder is old but holds a disk image deep inside; old.zip next to it is old.
    const auto old = Cleanup::oldItems(t.id(d), installers, *index, now);
    EXPECT_EQ(old, std::vector<uint32_t>{t.id(d + "/old.zip")});
    // Without the skip list, holder and tools are old too.
    const auto all = Cleanup::oldItems(t.id(d), {}, *index, now);
    EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()),
              (std::set<uint32_t>{t.id(d + "/holder"), t.id(d + "/old.zip"), t.id(d + "/tools"), t.id(d + "/renamed")}));
}

TEST_F(CleanupFixture, NodeModulesAgeBoundary) {
    // Everything in the project is 200 days old but one file; node_modules
    // itself was filled yesterday, which never counts.
    struct Case {
        int64_t fileAge;  // days
        bool stale;
    };
    for (const Case c : {Case{29, false}, Case{30, false}, Case{31, true}, Case{400, true}}) {
        SCOPED_TRACE(c.fileAge);
        TempFolder scratch;
        Tree t;
        t.file(H + "/project/node_modules/dep/index.js", 100, daysAgo(1));
        t.file(H + "/project/lib/nested/util.js", 1, daysAgo(c.fileAge));
        t.file(H + "/project/package.json", 1);
        auto index = t.write(scratch);
        const std::vector<uint32_t> expected =
            c.stale ? std::vector<uint32_t>{t.id(H + "/project/node_modules")} : std::vector<uint32_t>{};
        EXPECT_EQ(Cleanup::staleNodeModules(*index, now), expected);
    }
}

TEST_F(CleanupFixture, NodeModulesFreshnessWalkStopsAfter50000Nodes) {
    // The recent file is the project's largest child, so it is pushed first
    // and popped last: past 50,000 visited nodes it is never reached.
    for (const int filler : {100, 50'100}) {
        SCOPED_TRACE(filler);
        TempFolder scratch;
        Tree t;
        t.file("p/recent", 1000, daysAgo(1));
        t.file("p/node_modules/x", 500);
        for (int i = 0; i < filler; ++i) t.file("p/filler/f" + std::to_string(i), 0);
        auto index = t.write(scratch);
        const std::vector<uint32_t> expected =
            filler > 50'000 ? std::vector<uint32_t>{t.id("p/node_modules")} : std::vector<uint32_t>{};
        EXPECT_EQ(Cleanup::staleNodeModules(*index, now), expected);
    }
}

TEST_F(CleanupFixture, TimesBefore2001MakeEveryNodeRecent) {
    auto index = fixtureTree().write(folder);
    const auto result = run(*index, Clock::time_point(std::chrono::seconds(0)));
    EXPECT_EQ(findId(result, "node-modules"), nullptr);
    EXPECT_EQ(findId(result, "old-downloads"), nullptr);
    EXPECT_NE(findId(result, "installers"), nullptr);
}

TEST(Cleanup, CutoffsAreClampedToTheIndexDateRange) {
    using std::chrono::seconds;
    const auto at = [](int64_t unixSeconds) { return Clock::time_point(seconds(unixSeconds)); };
    const int64_t reference = 978'307'200;
    struct Case {
        int64_t unixNow;
        int64_t age;
        uint32_t expected;
    };
    const std::vector<Case> cases{
        {unixNow, 30 * day, uint32_t(indexNow - 30 * day)},
        {reference + 30 * day, 30 * day, 0},
        {reference + 30 * day - 1, 30 * day, 0},
        {0, 30 * day, 0},
        {-5'000'000'000LL, 90 * day, 0},
        {reference + 0xFFFFFFFFLL + 90 * day, 90 * day, 0xFFFFFFFF},
        {reference + 0xFFFFFFFFLL + 3'000'000'000LL, 90 * day, 0xFFFFFFFF},  // near the clock's own end
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cleanup::cutoff(at(c.unixNow), seconds(c.age)), c.expected) << c.unixNow;
    // Sub-second parts are truncated.
    EXPECT_EQ(Cleanup::cutoff(at(reference + 100) + std::chrono::milliseconds(999), seconds(0)), 100u);
}

}  // namespace
}  // namespace varnel::test
