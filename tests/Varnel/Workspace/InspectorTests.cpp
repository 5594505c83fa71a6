// The inspector: its panels and fields for real scanned trees (sizes, dates
// and owners against stat and du), the map-only tiles, several nodes, live
// nodes, the owner names, the cancelled logical-size sum and the rule that
// keeps delete buttons off the root and the map-only tiles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Platform/Executor.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Workspace/InspectorFields.h"
#include "Varnel/Workspace/InspectorView.h"
#include "Varnel/Workspace/LogicalSum.h"
#include "Varnel/Workspace/Platform/UserNames.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/Command.h"
#include "support/FakeVolumes.h"
#include "support/NotReadTree.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Workspace/PaneFocus.h"
#include "tests/Varnel/Workspace/StorelessModel.h"

namespace varnel::test::inspector_tests {
namespace {

namespace fs = std::filesystem;

const QLocale english(QLocale::English, QLocale::UnitedStates);

// Seconds from 1970 to 2001-01-01 00:00 UTC, where stored times start.
constexpr int64_t storedEpoch = 978307200;

struct StatOf {
    struct stat st {};
    explicit StatOf(const std::string& path) { EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path; }
};

int64_t du(const std::string& flags, const std::string& path) {
    const auto line = firstLine("du -s " + flags + " '" + path + "'");
    return line ? int64_t(std::stoll(*line)) : -1;
}

// A small real tree scanned by the core:
//   docs/ a.txt 5000, b.pdf 70000, deep/ c.jpg 12345
//   big.mov 300000
//   links/ x.bin 20000 and y.bin, a second name of x.bin
struct ScannedTree {
    TempFolder tree, store;
    std::shared_ptr<ScanIndex> index;

    ScannedTree() {
        makeFolder(tree / "docs");
        makeFile(tree / "docs/a.txt", 5000);
        makeFile(tree / "docs/b.pdf", 70000);
        makeFolder(tree / "docs/deep");
        makeFile(tree / "docs/deep/c.jpg", 12345);
        makeFile(tree / "big.mov", 300000);
        makeFolder(tree / "links");
        makeFile(tree / "links/x.bin", 20000);
        EXPECT_EQ(::link((tree / "links/x.bin").c_str(), (tree / "links/y.bin").c_str()), 0);
        DiskScanner scanner(tree.path(), store / "scan.varnel", ScanOptions(), Firmlinks());
        index = scanner.run();
    }
    std::string path(const std::string& relative) const { return tree / relative; }
    uint32_t node(const std::string& relative) const {
        const auto found = index->nodeAtPath(path(relative));
        EXPECT_TRUE(found) << relative;
        return found.value_or(0);
    }
};

std::optional<QString> knownOwner(uint32_t uid) { return UserNames::ownerText(uid, UserNames::loginName(uid)); }

InspectorInputs inputsFor(const MapState& map) {
    InspectorInputs in;
    in.map = &map;
    in.locale = english;
    in.owner = knownOwner;
    in.trashFolder = "/nonexistent/Trash";
    return in;
}

QString row(const InspectorDescription& d, const QString& title) {
    for (const auto& r : d.rows)
        if (r.title == title) return r.value;
    return QStringLiteral("<no row>");
}
bool hasRow(const InspectorDescription& d, const QString& title) { return row(d, title) != "<no row>"; }

const InspectorButton* button(const InspectorDescription& d, const QString& objectName) {
    for (const auto& b : d.buttons)
        if (b.objectName == objectName) return &b;
    return nullptr;
}

std::shared_ptr<const IndexMapTree> treeOf(std::shared_ptr<ScanIndex> index, std::vector<MapExtra> extras = {}) {
    return std::make_shared<IndexMapTree>(std::move(index), std::move(extras));
}

// ---- Texts and panel choice.

TEST(InspectorText, ReadErrorsCountsPercentsAndDates) {
    const std::vector<std::pair<int32_t, QString>> reasons{
        // In the system's words: code 1 is a plain refusal on Linux, code 13
        // one an administrator's scan gets past.
        {1, "Operation not permitted"},
        {13, "Permission denied: needs an administrator scan"},
        {-1, "Left unopened: a protected folder"},
        {2, "Could not be read: No such file or directory (error 2)"},
        {5, "Could not be read: Input/output error (error 5)"},
        {40, "Could not be read: Too many levels of symbolic links (error 40)"},
        {99999, "Could not be read (error 99999)"},
    };
    for (const auto& [code, expected] : reasons) EXPECT_EQ(InspectorText::reason(code), expected) << code;

    EXPECT_EQ(InspectorText::count(1234, english), "1,234");
    EXPECT_EQ(InspectorText::count(1234567, english), "1,234,567");  // never abbreviated
    EXPECT_EQ(InspectorText::percent(0.123, english), "12.3%");
    EXPECT_EQ(InspectorText::percent(0, english), "0.0%");
    EXPECT_EQ(InspectorText::percent(1, english), "100.0%");
    EXPECT_EQ(InspectorText::date(0, english), QString::fromUtf8("\u2014"));
    EXPECT_EQ(InspectorText::date(1, english), "before 2001");
    EXPECT_EQ(InspectorText::date(0xFFFFFFFF, english), "2137 or later");
    // 2026-12-15 12:00 UTC, shown in the local zone like the oracle.
    const uint32_t stored = uint32_t(1797336000 - storedEpoch);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1797336000).toLocalTime();
    EXPECT_EQ(InspectorText::date(stored, english),
              english.toString(local.date(), "MMM d, yyyy") + ", " +
                  english.toString(local.time(), QLocale::ShortFormat));
    // A locale whose short time keeps seconds loses them; the weekday goes too.
    EXPECT_EQ(InspectorText::date(stored, QLocale::c()), QLocale::c().toString(local, "d MMM yyyy, HH:mm"));
}

TEST(InspectorPanels, ChosenInOrder) {
    using P = InspectorPanel;
    struct Case {
        std::vector<uint32_t> selected;
        bool index;
        P panel;
    };
    const std::vector<Case> cases{
        {{}, true, P::nothing},
        {{5}, true, P::item},
        {{5}, false, P::liveItem},
        {{3, 5}, true, P::several},
        {{3, 5}, false, P::liveItem},  // a live map follows the primary selection
        {{MapNode::unaccounted, 5}, true, P::several},
        {{MapNode::notScannedYet}, false, P::notScannedYet},
        {{MapNode::macOS}, true, P::macOS},
        {{MapNode::unaccounted}, true, P::unaccounted},
        {{5, MapNode::unaccounted}, false, P::unaccounted},
    };
    for (const auto& c : cases) {
        const std::optional<uint32_t> selection =
            c.selected.empty() ? std::nullopt : std::optional<uint32_t>(c.selected.back());
        EXPECT_EQ(choosePanel(c.selected, selection, c.index), c.panel) << c.selected.size();
    }
}

// ---- One node of a saved scan.

TEST(InspectorItem, FileFieldsAgreeWithStat) {
    ScannedTree scanned;
    MapState map;
    map.show(treeOf(scanned.index), "Home");
    const uint32_t node = scanned.node("docs/b.pdf");
    map.select(node);
    const InspectorDescription d = describe(inputsFor(map));
    const StatOf file(scanned.path("docs/b.pdf"));
    const StatOf root(scanned.tree.path());

    EXPECT_EQ(d.panel, InspectorPanel::item);
    EXPECT_EQ(d.name, "b.pdf");
    EXPECT_FALSE(d.folder);
    EXPECT_TRUE(d.detail.startsWith(QString::fromUtf8("File \u00B7 "))) << d.detail.toStdString();
    EXPECT_EQ(*d.size, Formats::bytes(int64_t(file.st.st_blocks) * 512, english));
    const double share = double(file.st.st_blocks * 512) / double(du("-B1", scanned.tree.path()));
    EXPECT_DOUBLE_EQ(*d.share, share);
    EXPECT_EQ(d.caption, InspectorText::percent(share, english) + " of Home");
    EXPECT_EQ(d.shareLabel, "Share of Home");
    // A file reads its own logical size; no sum is awaited and there is no item count.
    EXPECT_EQ(row(d, "Logical size"), Formats::bytes(file.st.st_size, english));
    EXPECT_FALSE(hasRow(d, "Items"));
    EXPECT_EQ(row(d, "Modified"), InspectorText::date(uint32_t(file.st.st_mtime - storedEpoch), english));
    EXPECT_EQ(row(d, "Owner"), UserNames::ownerText(file.st.st_uid, UserNames::loginName(file.st.st_uid)));
    EXPECT_EQ(d.path.toStdString(), scanned.path("docs/b.pdf"));
    (void)root;
}

// Reproducible builds date their files 1970 or 1980; the index keeps such a
// time as "some time before 2001", which the inspector says rather than a
// date of 2001 or no date at all.
TEST(InspectorItem, AFileFromBefore2001SaysSo) {
    TempFolder tree, store;
    struct Dated {
        const char* name;
        int64_t unixSeconds;
        const char* shown;
    };
    const Dated files[] = {{"epoch.txt", 0, "before 2001"},
                           {"reproducible.txt", 315532800, "before 2001"},  // 1980-01-01
                           {"last-of-2000.txt", 978307199, "before 2001"}};
    for (const Dated& file : files) {
        makeFile(tree / file.name, 100);
        const timespec times[2] = {{file.unixSeconds, 0}, {file.unixSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree / file.name).c_str(), times, 0), 0);
    }
    DiskScanner scanner(tree.path(), store / "scan.varnel", ScanOptions(), Firmlinks());
    std::shared_ptr<ScanIndex> index = scanner.run();
    MapState map;
    map.show(treeOf(index), "Dated");
    for (const Dated& file : files) {
        SCOPED_TRACE(file.name);
        const auto node = index->nodeAtPath(tree / file.name);
        ASSERT_TRUE(node);
        map.select(*node);
        EXPECT_EQ(row(describe(inputsFor(map)), "Modified"), file.shown);
    }
}

// A folder the scan could not read (one only root may open, scanned as
// nobody) is described as such, with the reason in the system's words,
// where it read as an empty folder of kind Other.
TEST(InspectorItem, AFolderTheScanCouldNotReadSaysSoAndWhy) {
    test::NotReadTree scanned;
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    MapState map;
    map.show(treeOf(scanned.index), "tree");
    map.select(scanned.node("closed"));
    InspectorDescription d = describe(inputsFor(map));
    EXPECT_EQ(d.panel, InspectorPanel::item);
    EXPECT_EQ(d.detail, QString::fromUtf8("Folder \u00B7 Not read"));
    EXPECT_EQ(row(d, "Not read"), "Permission denied: needs an administrator scan");
    map.select(scanned.node("open"));
    d = describe(inputsFor(map));
    EXPECT_EQ(d.detail, QString::fromUtf8("Folder \u00B7 Mixed")) << "a folder it read keeps its kind";
    EXPECT_EQ(row(d, "Not read"), "<no row>");
}

// Why a folder was not read fits whose it is: one of the user the scan ran
// as has only its read permission off (its owner turns it on); another's
// needs an administrator, in the folder's row and in the Unaccounted list.
TEST(InspectorItem, TheReasonAFolderWasNotReadFitsItsOwner) {
    test::NotReadTree scanned(/*withOwn=*/true);
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    MapState map;
    map.show(treeOf(scanned.index), "tree");
    InspectorInputs in = inputsFor(map);
    in.user = test::NotReadTree::nobody;
    map.select(scanned.node("mine"));
    EXPECT_EQ(row(describe(in), "Not read"), "Permission denied: its read permission is off");
    map.select(scanned.node("closed"));
    EXPECT_EQ(row(describe(in), "Not read"), "Permission denied: needs an administrator scan");
}

TEST(InspectorItem, FolderAddsUpUntilItsOwnSumArrives) {
    ScannedTree scanned;
    MapState map;
    map.show(treeOf(scanned.index), "Home");
    const uint32_t docs = scanned.node("docs");
    map.select(docs);
    InspectorInputs in = inputsFor(map);
    InspectorDescription d = describe(in);
    EXPECT_TRUE(d.folder);
    EXPECT_TRUE(d.detail.startsWith(QString::fromUtf8("Folder \u00B7 ")));
    EXPECT_EQ(*d.size, Formats::bytes(du("-B1", scanned.path("docs")), english));
    EXPECT_EQ(row(d, "Logical size"), QString::fromUtf8("Adding up\u2026"));
    int64_t below = 0;
    for (auto it = fs::recursive_directory_iterator(scanned.path("docs")); it != fs::end(it); ++it) ++below;
    EXPECT_EQ(row(d, "Items"), InspectorText::count(below, english));

    // Another node's sum is not this folder's.
    in.logical = LogicalResult{scanned.node("links"), 1};
    EXPECT_EQ(row(describe(in), "Logical size"), QString::fromUtf8("Adding up\u2026"));
    std::atomic<bool> stop{false};
    const int64_t sum = *logicalTotal(*scanned.index, docs, stop);
    EXPECT_EQ(sum, du("-l -b", scanned.path("docs")));
    in.logical = LogicalResult{docs, sum};
    EXPECT_EQ(row(describe(in), "Logical size"), Formats::bytes(sum, english));
}

TEST(InspectorItem, HardLinkedFileIsCountedOnce) {
    ScannedTree scanned;
    MapState map;
    map.show(treeOf(scanned.index), "Home");
    const StatOf x(scanned.path("links/x.bin"));
    ASSERT_EQ(x.st.st_nlink, 2u);
    int64_t shown = 0;
    for (const char* name : {"links/x.bin", "links/y.bin"}) {
        const uint32_t node = scanned.node(name);
        map.select(node);
        const InspectorDescription d = describe(inputsFor(map));
        // Each name shows its share of the blocks, and the whole logical size.
        shown += scanned.index->totalSize()[node];
        EXPECT_EQ(*d.size, Formats::bytes(scanned.index->totalSize()[node], english)) << name;
        EXPECT_EQ(row(d, "Logical size"), Formats::bytes(x.st.st_size, english)) << name;
    }
    // Together the two names hold the file's blocks once, as du counts them.
    EXPECT_EQ(shown, int64_t(x.st.st_blocks) * 512);
    map.select(scanned.node("links"));
    EXPECT_EQ(*describe(inputsFor(map)).size, Formats::bytes(du("-B1", scanned.path("links")), english));
}

// A folder the scan could not read, dominant shares at the Mixed boundary, a
// root of 0 bytes, a time of 0 and the Trash folder: index trees of the
// composer, as the map's tests make them.
TEST(InspectorItem, UnreadableMixedAndEdgeFolders) {
    IndexMaker maker;
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    const std::vector<SmallNode> nodes{
        {ScanIndex::none, "home", folder, 0, 0},
        {0, "locked", uint8_t(folder | NodeFlags::unreadable), 0, 4096},
        {0, "eighty", folder, 0, 0},
        {2, "m", file, 2, 800},
        {2, "d", file, 3, 200},
        {0, "below", folder, 0, 0},
        {5, "m", file, 2, 799},
        {5, "d", file, 3, 201},
        {0, ".local", folder, 0, 0},
        {8, "share", folder, 0, 0},
        {9, "Trash", folder, 0, 0},
    };
    const auto index = maker.index(nodes);
    MapState map;
    map.show(IndexMaker::tree(index), "Home");
    const auto nodeNamed = [&](const std::string& path) { return *index->nodeAtPath("/data/home/" + path); };

    map.select(nodeNamed("locked"));
    InspectorDescription d = describe(inputsFor(map));
    EXPECT_EQ(d.detail, QString::fromUtf8("Folder \u00B7 Other"));
    EXPECT_EQ(*d.size, Formats::bytes(4096, english));
    EXPECT_EQ(row(d, "Items"), "0");
    EXPECT_EQ(row(d, "Modified"), QString::fromUtf8("\u2014"));
    EXPECT_EQ(row(d, "Owner"), "root");

    map.select(nodeNamed("eighty"));  // 800 of 1000: share byte 204 names its kind
    ASSERT_EQ(index->dominantShare()[nodeNamed("eighty")], 204);
    d = describe(inputsFor(map));
    EXPECT_EQ(d.detail, QString::fromUtf8("Folder \u00B7 Media"));
    map.select(nodeNamed("below"));  // 799 of 1000: 203 is Mixed, the glyph keeps Media's colour
    ASSERT_EQ(index->dominantShare()[nodeNamed("below")], 203);
    d = describe(inputsFor(map));
    EXPECT_EQ(d.detail, QString::fromUtf8("Folder \u00B7 Mixed"));
    EXPECT_EQ(d.kind, Kind::media);

    InspectorInputs in = inputsFor(map);
    in.trashFolder = "/data/home/.local/share/Trash";
    map.select(nodeNamed(".local/share/Trash"));
    d = describe(in);
    EXPECT_EQ(d.caption, "Still on disk until you empty the Trash");
    EXPECT_TRUE(button(d, "empty trash"));
    EXPECT_FALSE(button(d, "move to trash"));
    EXPECT_FALSE(button(d, "delete immediately"));
    map.selectAll({nodeNamed(".local/share/Trash"), nodeNamed("eighty")});
    d = describe(in);
    EXPECT_FALSE(button(d, "empty trash"));
    EXPECT_TRUE(button(d, "move to trash"));
    // The Trash's files/ folder, where its items lie, is the Trash too.
    for (const char* path : {"/h/Trash", "/h/Trash/files"}) EXPECT_TRUE(isTrash(path, "/h/Trash")) << path;
    for (const char* path : {"/h/Trash/info", "/h/Trashy", "/h", ""}) EXPECT_FALSE(isTrash(path, "/h/Trash")) << path;
    EXPECT_FALSE(isTrash("/h/Trash", ""));

    // A root of 0 bytes divides by 1.
    const auto empty = maker.index({{ScanIndex::none, "home", folder, 0, 0}, {0, "nothing", folder, 0, 0}});
    MapState emptyMap;
    emptyMap.show(IndexMaker::tree(empty), "Empty");
    emptyMap.select(1);
    d = describe(inputsFor(emptyMap));
    EXPECT_EQ(*d.share, 0.0);
    EXPECT_EQ(d.caption, "0.0% of Empty");
}

// ---- Several nodes.

TEST(InspectorSeveral, CountsAllNamesEightAndAddsOnlyRealNodes) {
    IndexMaker maker;
    const auto index = maker.index(homeNodes());
    MapState map;
    map.show(IndexMaker::tree(index), "Home");

    map.selectAll({MapNode::unaccounted, 1});
    InspectorDescription d = describe(inputsFor(map));
    EXPECT_EQ(d.panel, InspectorPanel::several);
    EXPECT_EQ(*d.heading, "2 items");
    EXPECT_EQ(*d.size, Formats::bytes(index->totalSize()[1], english));
    EXPECT_EQ(d.caption, "Unaccounted, docs");
    EXPECT_FALSE(button(d, "show in outline"));

    std::vector<uint32_t> eight{1, 2, 3, 4, 5, 6, 7, 9};
    map.selectAll(eight);
    d = describe(inputsFor(map));
    EXPECT_EQ(*d.heading, "8 items");
    EXPECT_EQ(d.caption, "docs, photos, a.jpg, b.jpg, notes.txt, src, main.c, menu.pdf");
    eight.push_back(10);
    map.selectAll(eight);
    d = describe(inputsFor(map));
    EXPECT_EQ(*d.heading, "9 items");
    EXPECT_EQ(d.caption, QString::fromUtf8("docs, photos, a.jpg, b.jpg, notes.txt, src, main.c, menu.pdf, \u2026"));
}

// ---- Map-only tiles.

TEST(InspectorSpecial, NotScannedYetAndSystemVolumes) {
    LiveHome live;
    MapState map;
    map.showLive(live.tree);
    map.select(MapNode::notScannedYet);
    InspectorDescription d = describe(inputsFor(map));
    EXPECT_EQ(d.name, "Not scanned yet");
    EXPECT_EQ(d.detail, "Not a folder");
    EXPECT_EQ(d.kind, Kind::system);
    EXPECT_FALSE(d.size);
    EXPECT_EQ(d.caption, "Space the scan has not reached yet. It shrinks as folders finish.");
    EXPECT_TRUE(d.buttons.empty());
    EXPECT_FALSE(d.hasActions);

    map.select(MapNode::macOS);  // no snapshot yet: 0 bytes
    EXPECT_EQ(*describe(inputsFor(map)).size, Formats::bytes(0, english));

    IndexMaker maker;
    MapState saved;
    saved.show(IndexMaker::tree(maker.index(homeNodes()), {{MapNode::macOS, 123456789, MapSlot::system}}), "Disk");
    saved.select(MapNode::macOS);
    d = describe(inputsFor(saved));
    EXPECT_EQ(d.name, "System and other volumes");
    EXPECT_EQ(*d.size, Formats::bytes(123456789, english));
    EXPECT_FALSE(d.hasActions);
}

struct OpenFixture {
    TempFolder folder;
    OpenScan open;
    MapState map;

    explicit OpenFixture(size_t errors) {
        std::vector<Unreadable> unreadable;
        for (size_t i = 0; i < errors; ++i) {
            const int32_t code = std::vector<int32_t>{1, 13, -1, 2}[i % 4];
            const std::string number = std::to_string(i);
            const std::string name = "/data/home/f" + std::string(3 - std::min<size_t>(3, number.size()), '0') + number;
            unreadable.push_back(Unreadable{name, code, std::nullopt});
        }
        open.index = SmallIndex(homeNodes()).write(folder / "scan.varnel", "/data/home", unreadable);
        open.saved.rootPath = "/data/home";
        open.saved.displayPath = "/data/home";
        open.saved.summary.unaccountedBytes = 5'000'000;
        open.saved.summary.wholeBytes = 9'000'000;
        open.saved.summary.needsFullDiskAccess = 0;
        open.saved.summary.needsAdministrator = 3;
        open.saved.summary.fullDiskAccess = FullDiskAccess::granted;
        map.show(IndexMaker::tree(open.index, {{MapNode::unaccounted, 5'000'000, MapSlot::unaccounted}}), "home");
        map.select(MapNode::unaccounted);
    }
    InspectorInputs inputs() {
        InspectorInputs in = inputsFor(map);
        in.open = &open;
        in.helperReady = true;
        in.startupName = "Startup";
        return in;
    }
};

TEST(InspectorUnaccounted, ReadErrorsCountsAndButtons) {
    OpenFixture fixture(100);
    InspectorDescription d = describe(fixture.inputs());
    EXPECT_EQ(d.name, "Unaccounted");
    EXPECT_EQ(d.detail, "Space the scan did not find");
    EXPECT_EQ(d.kind, Kind::other);
    EXPECT_EQ(*d.size, Formats::bytes(5'000'000, english));
    EXPECT_EQ(d.rows, (std::vector<InspectorRow>{
                          {"Not permitted", "0", "inspector not permitted"},
                          {"Need an administrator", "3", "inspector need an administrator"},
                      }));
    EXPECT_EQ(d.eyebrow, QString::fromUtf8("Not read \u00B7 100 folders"));
    ASSERT_EQ(d.errors.size(), 80u);
    EXPECT_EQ(d.errors[0], (ReadError{"/data/home/f000", "Operation not permitted"}));
    EXPECT_EQ(d.errors[1].reason, "Permission denied: needs an administrator scan");
    EXPECT_EQ(d.errors[2].reason, "Left unopened: a protected folder");
    EXPECT_EQ(d.errors[79], (ReadError{"/data/home/f079", "Could not be read: No such file or directory (error 2)"}));
    // The administrator scan is offered; nothing asks for Full Disk Access,
    // which Linux always grants.
    EXPECT_FALSE(button(d, "turn on full disk access"));
    ASSERT_TRUE(button(d, "scan as administrator"));
    EXPECT_EQ(button(d, "scan as administrator")->title, QString::fromUtf8("Scan as Administrator\u2026"));
    EXPECT_TRUE(button(d, "scan as administrator")->enabled);
    EXPECT_EQ(*d.administratorScan, (AdministratorScanRequest{"/data/home", "home", 9'000'000}));
    EXPECT_FALSE(d.hasActions);

    fixture.open.saved.summary.otherErrors = 2;
    fixture.open.saved.summary.fullDiskAccess = FullDiskAccess::denied;
    InspectorInputs in = fixture.inputs();
    in.startingAdministratorScan = true;
    d = describe(in);
    EXPECT_EQ(row(d, "Other errors"), "2");
    // A scan made while access was assumed denied: still no button, there is
    // nothing to turn on.
    EXPECT_FALSE(button(d, "turn on full disk access"));
    for (const InspectorButton& offered : d.buttons) EXPECT_FALSE(offered.title.contains("Full Disk Access"));
    EXPECT_FALSE(button(d, "scan as administrator")->enabled);

    // The root of the startup disk takes the startup volume's name.
    fixture.open.saved.rootPath = std::string(Firmlinks::dataVolume);
    EXPECT_EQ(describe(fixture.inputs()).administratorScan->title, "Startup");

    // No button: a scan made as administrator, a helper not ready, nobody needing one.
    for (int variant = 0; variant < 3; ++variant) {
        OpenFixture other(1);
        InspectorInputs without = other.inputs();
        if (variant == 0) other.open.saved.asAdministrator = true;
        if (variant == 1) without.helperReady = false;
        if (variant == 2) other.open.saved.summary.needsAdministrator = 0;
        EXPECT_FALSE(button(describe(without), "scan as administrator")) << variant;
    }

    // Without an open scan: 0 bytes, no grid, no buttons, 0 folders.
    InspectorInputs closed = fixture.inputs();
    closed.open = nullptr;
    d = describe(closed);
    EXPECT_EQ(*d.size, Formats::bytes(0, english));
    EXPECT_TRUE(d.rows.empty());
    EXPECT_TRUE(d.buttons.empty());
    EXPECT_EQ(d.eyebrow, QString::fromUtf8("Not read \u00B7 0 folders"));
    EXPECT_TRUE(d.errors.empty());
}

// ---- A node of a running scan.

TEST(InspectorLive, NodeOfARunningScan) {
    LiveHome live;
    MapState map;
    map.showLive(live.tree);
    map.select(live.docs);
    // No snapshot yet: 0 bytes, kind other.
    InspectorDescription d = describe(inputsFor(map));
    EXPECT_EQ(d.panel, InspectorPanel::liveItem);
    EXPECT_EQ(*d.size, Formats::bytes(0, english));
    EXPECT_EQ(d.kind, Kind::other);
    EXPECT_TRUE(d.detail.endsWith("Other"));

    const auto snapshot = live.snapshot();
    map.setSnapshot(snapshot);
    d = describe(inputsFor(map));
    EXPECT_EQ(d.name, "docs");
    EXPECT_TRUE(d.folder);
    EXPECT_EQ(*d.size, Formats::bytes(snapshot->total(live.docs), english));
    EXPECT_EQ(d.caption,
              "Finished folders and large files so far. The full details arrive when the scan ends.");
    EXPECT_EQ(d.path, "/data/home/docs");
    EXPECT_FALSE(d.hasActions);
    EXPECT_TRUE(d.buttons.empty());

    map.selectAll({live.docs, live.bigIso});  // two on a live map: the primary one alone
    d = describe(inputsFor(map));
    EXPECT_EQ(d.panel, InspectorPanel::liveItem);
    EXPECT_EQ(d.name, "big.iso");
    EXPECT_FALSE(d.folder);
    EXPECT_EQ(d.caption, "The full details arrive when the scan ends.");
}

TEST(InspectorNothing, HintFollowsTheScan) {
    MapState map;
    InspectorInputs in = inputsFor(map);
    EXPECT_EQ(describe(in).caption, "Select a tile or a row to see its details.");
    in.running = true;
    EXPECT_EQ(describe(in).caption,
              "Select a tile or a row to see its details. You can explore while the scan runs.");
    EXPECT_EQ(describe(in).name, "Nothing selected");
}

// ---- Actions and the delete rule.

TEST(InspectorActions, DeleteRuleRefusesRootAndMapOnlyTiles) {
    struct Case {
        std::vector<uint32_t> nodes;
        bool readOnly, busy, allowed;
    };
    const std::vector<Case> cases{
        {{5}, false, false, true},
        {{5, 7}, false, false, true},
        {{0}, false, false, false},
        {{5, 0}, false, false, false},
        {{MapNode::unaccounted}, false, false, false},
        {{MapNode::macOS}, false, false, false},
        {{MapNode::notScannedYet}, false, false, false},
        {{5, MapNode::unaccounted}, false, false, false},
        {{5}, true, false, false},  // read-only
        {{5}, false, true, false},  // a scan runs or a delete works
        {{}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deletesAllowed(c.nodes, c.readOnly, c.busy), c.allowed)
            << c.nodes.size() << " " << c.readOnly << c.busy;
    }

    // Buttons follow the rule once deletes work, and stay off until then.
    IndexMaker maker;
    MapState map;
    map.show(IndexMaker::tree(maker.index(homeNodes())), "Home");
    InspectorInputs in = inputsFor(map);
    for (bool work : {false, true}) {
        in.deletesWork = work;
        for (const uint32_t node : {0u, 5u}) {
            map.select(node);
            const InspectorDescription d = describe(in);
            EXPECT_EQ(button(d, "move to trash")->enabled, work && node != 0) << node;
            EXPECT_EQ(button(d, "delete immediately")->enabled, work && node != 0) << node;
        }
        map.selectAll({5, MapNode::unaccounted});
        EXPECT_FALSE(button(describe(in), "delete immediately")->enabled);
        map.select(5);
        in.running = true;
        EXPECT_FALSE(button(describe(in), "move to trash")->enabled);
        in.running = false;
    }
}

TEST(InspectorActions, ButtonsInOrderAndReadOnlyNote) {
    IndexMaker maker;
    MapState map;
    map.show(IndexMaker::tree(maker.index(homeNodes())), "Home");
    map.select(5);
    InspectorInputs in = inputsFor(map);
    InspectorDescription d = describe(in);
    using Role = VarnelButtonStyle::Role;
    const std::vector<InspectorButton> expected{
        {InspectorCommand::quickLook, "Preview", Role::plain, "preview", false},
        {InspectorCommand::reveal, "Show in File Manager", Role::plain, "reveal", false},
        {InspectorCommand::moveToTrash, "Move to Trash", Role::plain, "move to trash", false},
        {InspectorCommand::deleteImmediately, QString::fromUtf8("Delete Immediately\u2026"), Role::danger,
         "delete immediately", false},
    };
    EXPECT_EQ(d.buttons, expected);
    EXPECT_FALSE(d.readOnlyNote);

    in.offerShowInOutline = true;
    in.readOnly = true;
    d = describe(in);
    ASSERT_EQ(d.buttons.size(), 1u);
    EXPECT_EQ(d.buttons[0], (InspectorButton{InspectorCommand::showInOutline, "Show in Outline", Role::plain,
                                             "show in outline", true}));
    EXPECT_EQ(*d.readOnlyNote, "The drive is not connected, so this scan is read-only.");
}

// ---- Owner names.

TEST(InspectorOwner, NamesFromTheUserDatabase) {
    EXPECT_EQ(UserNames::loginName(0), "root");
    // 4242 has no entry on the machines the tests run on.
    if (!firstLine("getent passwd 4242")) {
        EXPECT_EQ(UserNames::loginName(4242), std::nullopt);
        EXPECT_EQ(UserNames::ownerText(4242, UserNames::loginName(4242)), "User 4242");
    }
    EXPECT_EQ(UserNames::ownerText(4242, std::nullopt), "User 4242");

    OwnerNames names;
    QSignalSpy arrived(&names, &OwnerNames::arrived);
    EXPECT_FALSE(names.text(0));
    EXPECT_FALSE(names.text(4294967000u));
    EXPECT_FALSE(names.text(0));  // asked once
    ASSERT_TRUE(arrived.wait(5000));
    if (arrived.size() < 2) {
        ASSERT_TRUE(arrived.wait(5000));
    }
    EXPECT_EQ(arrived.size(), 2);
    EXPECT_EQ(names.text(0), "root");
    EXPECT_EQ(names.text(4294967000u), "User 4294967000");
}

// ---- The logical-size sum.

TEST(InspectorSum, AgreesWithTheIndexAndStops) {
    TempFolder tree, store;
    generateTree(tree.path(), 5, 120);
    DiskScanner scanner(tree.path(), store / "scan.varnel", ScanOptions(), Firmlinks());
    const auto index = scanner.run();
    std::atomic<bool> go{false}, stop{true};
    for (uint32_t node = 0; node < index->count(); ++node)
        ASSERT_EQ(logicalTotal(*index, node, go), index->logicalTotal(node)) << node;
    EXPECT_EQ(*logicalTotal(*index, 0, go), du("-l -b", tree.path()));
    EXPECT_FALSE(logicalTotal(*index, 0, stop));
    EXPECT_EQ(logicalTotal(*index, uint32_t(index->count()), go), 0);
}

// A sum held back until the test lets it go, recording whether it was told to stop.
struct HeldSum {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> entered, released;
    std::vector<std::pair<uint32_t, bool>> seen;  // node, stop flag at the end

    LogicalSum::Sum sum() {
        return [this](const ScanIndex& index, uint32_t node, const std::atomic<bool>& stop) -> std::optional<int64_t> {
            std::unique_lock held(lock);
            entered.push_back(node);
            changed.notify_all();
            changed.wait(held, [&] {
                return std::find(released.begin(), released.end(), node) != released.end() || stop.load();
            });
            seen.emplace_back(node, stop.load());
            changed.notify_all();
            if (stop.load()) return std::nullopt;
            return index.logicalTotal(node);
        };
    }
    void release(uint32_t node) {
        std::lock_guard held(lock);
        released.push_back(node);
        changed.notify_all();
    }
    void waitUntilEntered(uint32_t node) {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return std::find(entered.begin(), entered.end(), node) != entered.end(); });
    }
    size_t seenCount() {
        std::lock_guard held(lock);
        return seen.size();
    }
};

TEST(InspectorSum, SelectionMovedCancelsTheSumAndDropsItsResult) {
    IndexMaker maker;
    const auto index = maker.index(homeNodes());
    MapState map;
    map.show(IndexMaker::tree(index), "Home");
    HeldSum held;
    LogicalSum sum([&map](uint32_t node) { return map.selection() == node; }, held.sum());
    QSignalSpy finished(&sum, &LogicalSum::finished);

    map.select(1);
    sum.start(index, 1);
    held.waitUntilEntered(1);
    map.select(6);
    sum.start(index, 6);  // the first run is told to stop
    EXPECT_EQ(sum.running(), 6u);
    held.release(6);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(sum.result(), (LogicalResult{6, index->logicalTotal(6)}));
    {
        // Both runs have ended (they may end in either order).
        std::unique_lock guard(held.lock);
        held.changed.wait_for(guard, std::chrono::seconds(10), [&] { return held.seen.size() >= 2; });
        EXPECT_NE(std::find(held.seen.begin(), held.seen.end(), std::make_pair(1u, true)), held.seen.end());
    }

    // A result whose node is no longer selected is dropped when it arrives.
    sum.start(index, 8);
    map.select(1);
    held.release(8);
    QTRY_COMPARE_WITH_TIMEOUT(sum.running().has_value(), false, 5000);
    EXPECT_FALSE(sum.result());
    EXPECT_EQ(finished.size(), 1);

    // A late result of a stopped run changes nothing either.
    sum.start(index, 1);
    held.release(1);
    sum.stop();
    // The run ends and hands its result over, which arrives with the next
    // turn of the event loop. (The runs use `held`, which goes with this
    // test: they end first.)
    PoolExecutor::pool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sum.result());
    EXPECT_EQ(finished.size(), 1);
}

// ---- The view on a real scan: built from its index and a selection alone.


template <class W>
W* named(QWidget& view, const QString& name) {
    return view.findChild<W*>(name);
}

// A scan of a small tree shown on a map state, as a window hands it to
// the inspector: its drive is there (so not read-only).
struct ShownScan {
    ScannedTree scanned;
    MapState map;
    SavedScan saved;
    ShownScan() {
        saved.rootPath = scanned.tree.path();
        saved.displayPath = scanned.tree.path();
        show(scanned.index);
    }
    void show(std::shared_ptr<ScanIndex> index) {
        map.show(std::make_shared<IndexMapTree>(index, IndexMapTree::extras(saved.summary)), "home");
        open = OpenScan{saved, std::move(index), std::nullopt, {}, std::nullopt};
    }
    InspectorScan scan() const {
        InspectorScan made;
        made.open = open;
        made.itemCommandsWork = made.deletesWork = true;  // as the scan window wires them
        return made;
    }
    OpenScan open;
};

TEST(InspectorViewTest, ShowsTheSelectionAndItsSum) {
    ShownScan shown;
    ScannedTree& scanned = shown.scanned;
    InspectorView view(shown.map);
    view.setScan(shown.scan());
    view.resize(260, 600);
    EXPECT_EQ(view.objectName(), "inspector");
    EXPECT_EQ(view.description().panel, InspectorPanel::nothing);
    // Where Tab stops in it, it says what it is.
    for (QWidget* stop : view.findChildren<QWidget*>()) {
        if (stop->focusPolicy() & Qt::TabFocus) {
            EXPECT_EQ(stop->accessibleName(), "Inspector");
        }
    }

    MapState& map = shown.map;
    const uint32_t docs = scanned.node("docs");
    map.select(docs);
    view.refresh();
    EXPECT_EQ(named<KitText>(view, "inspector name")->text(), "docs");
    EXPECT_EQ(named<KitText>(view, "inspector size")->text(),
              Formats::bytes(du("-B1", scanned.path("docs"))));
    // The folder's sum arrives in the background, then its owner's name.
    QTRY_COMPARE_WITH_TIMEOUT(named<KitText>(view, "inspector logical size")->text(),
                              Formats::bytes(du("-l -b", scanned.path("docs"))), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(named<KitText>(view, "inspector owner")->text(), QString("root"), 5000);
    for (const char* item : {"preview", "reveal"}) {
        auto* b = named<StyledButton>(view, item);
        ASSERT_TRUE(b) << item;
        EXPECT_TRUE(b->isEnabled()) << item;
    }
    // The deletes work, and wait while a delete works.
    for (const char* deleting : {"move to trash", "delete immediately"}) {
        auto* b = named<StyledButton>(view, deleting);
        ASSERT_TRUE(b) << deleting;
        EXPECT_TRUE(b->isEnabled()) << deleting;
    }
    InspectorScan busy = shown.scan();
    busy.deleting = true;
    view.setScan(busy);
    view.refresh();
    EXPECT_FALSE(named<StyledButton>(view, "move to trash")->isEnabled());

    // A rescan shows new content with the same folder under the same id: its
    // sum is done again, not kept from the content before.
    makeFile(scanned.path("docs/deep/c.jpg"), 40000);
    TempFolder again;
    DiskScanner rescanner(scanned.tree.path(), again / "scan.varnel", ScanOptions(), Firmlinks());
    const auto rescanned = rescanner.run();
    ASSERT_EQ(rescanned->nodeAtPath(scanned.path("docs")), docs);
    shown.show(rescanned);
    view.setScan(shown.scan());
    ASSERT_EQ(map.selection(), docs);
    view.refresh();
    EXPECT_EQ(named<KitText>(view, "inspector logical size")->text(), QString::fromUtf8("Adding up\u2026"));
    QTRY_COMPARE_WITH_TIMEOUT(named<KitText>(view, "inspector logical size")->text(),
                              Formats::bytes(du("-l -b", scanned.path("docs"))), 5000);

    map.select(MapNode::unaccounted);
    view.refresh();
    EXPECT_EQ(named<KitText>(view, "inspector name")->text(), "Unaccounted");
    EXPECT_EQ(named<KitText>(view, "inspector not read")->text(), QString::fromUtf8("Not read \u00B7 0 folders"));
}

// Another file in the panel of a file: the view keeps every widget it has,
// the keyboard focus stays on the button that had it with the same
// accessible object, and the texts are the new file's (stat and du say
// what); the panel looks exactly as a view made for that file draws it.
TEST(InspectorViewTest, AnotherFileIsShownInTheSameWidgets) {
    ShownScan shown;
    ScannedTree& scanned = shown.scanned;
    MapState& map = shown.map;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* view = new InspectorView(map);
    view->setScan(shown.scan());
    view->setFixedWidth(260);
    row->addWidget(view);
    if (!showActive(window, {560, 740})) GTEST_SKIP() << "the window does not become active here";
    const auto settle = [](InspectorView& shows) {
        QTRY_VERIFY_WITH_TIMEOUT(!shows.description().ownerPending, 5000);
        shows.refresh();
        QCoreApplication::processEvents();
    };

    map.select(scanned.node("docs/a.txt"));
    settle(*view);
    ASSERT_EQ(named<KitText>(*view, "inspector name")->text(), "a.txt");
    ASSERT_TRUE(tabTo(window, "reveal"));
    QWidget* focused = QApplication::focusWidget();
    const QAccessible::Id element = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(focused));
    const auto before = widgetsOf(*view);

    map.select(scanned.node("docs/b.pdf"));
    settle(*view);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& widget : before) {
        ASSERT_TRUE(widget) << "a widget was deleted";
        EXPECT_TRUE(view->isAncestorOf(widget)) << widget->objectName().toStdString();
    }
    EXPECT_EQ(widgetsOf(*view).size(), before.size()) << "no widget was added";
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(focused)), element);
    const StatOf file(scanned.path("docs/b.pdf"));
    EXPECT_EQ(named<KitText>(*view, "inspector name")->text(), "b.pdf");
    EXPECT_EQ(named<KitText>(*view, "inspector size")->text(), Formats::bytes(du("-B1", scanned.path("docs/b.pdf"))));
    EXPECT_EQ(named<KitText>(*view, "inspector logical size")->text(), Formats::bytes(file.st.st_size));
    EXPECT_EQ(named<QTextEdit>(*view, "inspector path")->toPlainText().toStdString(), scanned.path("docs/b.pdf"));

    // Drawn as a view made for b.pdf draws it, beside it in the same window.
    auto* fresh = new InspectorView(map);
    fresh->setScan(shown.scan());
    fresh->setFixedWidth(260);
    row->addWidget(fresh);
    settle(*fresh);
    focused->clearFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->size(), fresh->size());
    EXPECT_TRUE(view->grab().toImage() == fresh->grab().toImage());

    // A folder needs other rows: its own panel, which says the folder's.
    map.select(scanned.node("docs"));
    settle(*view);
    EXPECT_EQ(named<KitText>(*view, "inspector name")->text(), "docs");
    EXPECT_EQ(named<KitText>(*view, "inspector size")->text(), Formats::bytes(du("-B1", scanned.path("docs"))));
}

// The item whose button has the keyboard goes away (a Move to Trash from
// the inspector leaves nothing selected): the keyboard stays in the
// inspector's column, not passed on to the window's first widget (the
// toolbar's Disks, where Space leaves the scan).
TEST(InspectorViewTest, TheKeyboardStaysInTheColumnWhenItsPanelGoes) {
    ShownScan shown;
    MapState& map = shown.map;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* first = new QLineEdit;
    first->setObjectName(QStringLiteral("first"));
    row->addWidget(first);
    auto* view = new InspectorView(map);
    view->setScan(shown.scan());
    view->setFixedWidth(260);
    row->addWidget(view);
    if (!showActive(window, {560, 740})) GTEST_SKIP() << "the window does not become active here";
    map.select(shown.scanned.node("docs/a.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(!view->description().ownerPending, 5000);
    view->refresh();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(window, "reveal"));

    map.select(std::optional<uint32_t>());
    view->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focused)) << "the keyboard went to " << focused->objectName().toStdString();

    // So too when the item goes while a sheet over the window has the
    // keyboard (the delete's sheet, confirmed): the window gives it back
    // to the column when it is active again.
    map.select(shown.scanned.node("docs/a.txt"));
    view->refresh();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(window, "reveal"));
    QWidget sheet;
    ASSERT_TRUE(showActive(sheet, {200, 100}));
    map.select(std::optional<uint32_t>());
    view->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sheet.close();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focused)) << "after the sheet, the keyboard went to "
                                             << focused->objectName().toStdString();

    // And when the button is disabled while the delete it asked for works.
    map.select(shown.scanned.node("docs/a.txt"));
    view->refresh();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(window, "move to trash"));
    InspectorScan deleting = shown.scan();
    deleting.deleting = true;
    view->setScan(deleting);
    view->refresh();
    QCoreApplication::processEvents();
    focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focused)) << "while the delete works, the keyboard went to "
                                             << focused->objectName().toStdString();
}

// An update in place keeps the place the user scrolled the panel to (the
// scan's state changed, a sum or a name arrived); another selection starts
// at the top, as a panel made for it would.
TEST(InspectorViewTest, KeepsItsScrollPlaceUntilTheSelectionMoves) {
    ShownScan shown;
    MapState& map = shown.map;
    InspectorView view(map);
    view.setScan(shown.scan());
    view.resize(260, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    map.select(shown.scanned.node("docs"));
    view.refresh();
    QCoreApplication::processEvents();
    auto* scroll = view.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the panel is taller than the view";
    const QPoint inside = scroll->viewport()->rect().center();
    QWheelEvent wheel(inside, scroll->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);

    InspectorScan busy = shown.scan();
    busy.deleting = true;
    view.setScan(busy);
    view.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!view.description().ownerPending, 5000);
    view.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);

    map.select(shown.scanned.node("links"));
    view.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(named<KitText>(view, "inspector name")->text(), "links");
    EXPECT_EQ(bar->value(), 0);
}

// The view is made at a widget's first, tiny size and only then laid out in
// its window: its first frame must not show the scroll bar that the tiny
// size needed.
TEST(InspectorViewTest, ShowsNoScrollBarOnItsFirstFrameThatItsWindowHasNoNeedFor) {
    ShownScan shown;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new InspectorView(shown.map);
    view->setScan(shown.scan());
    layout->addWidget(view);
    QCoreApplication::processEvents();
    window.resize(260, 740);
    window.show();
    auto* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
    EXPECT_EQ(bar->minimum(), bar->maximum());
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace varnel::test::inspector_tests
