// The window's item actions: the context menu for each kind of selection,
// how they follow the map state, Copy Path's text and a drag's URL, what
// goes missing, Open With through desktop entries, and the enabling tables
// of the item and app commands with their keys.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/DesktopEntries.h"
#include "Varnel/Windows/AppCommands.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Windows/ItemCommands.h"
#include "Varnel/Windows/MenuBar.h"
#include "Varnel/Windows/ScanWindow.h"
#include "VarnelCore/Find/InstalledApp.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/GatedStore.h"
#include "tests/Varnel/Model/MapFixture.h"
#include "tests/Varnel/Windows/WindowFixture.h"

namespace varnel::test {
namespace item_actions_tests {

// The titles of a menu's entries in order, "-" for a separator and a
// trailing "*" for a disabled entry.
std::vector<std::string> entries(const QMenu& menu) {
    std::vector<std::string> titles;
    for (const QAction* action : menu.actions()) {
        // Separators are taken first and never get a star, so a menu that is off from top to
        // bottom still reads "-" between its groups. The tests can then compare one flat list that
        // holds order, grouping and enabling together.
        if (action->isSeparator()) {
            titles.push_back("-");
            continue;
        }
        titles.push_back(action->text().toStdString() + (action->isEnabled() ? "" : "*"));
    }
    return titles;
}

using Titles = std::vector<std::string>;

// A saved tree with the item actions on top of it. The order of the members matters: actions keeps
// working on map, so map is declared before it and destroyed after it. Without nodes of its own a
// test gets homeNodes(), where node 1 is the folder docs, 3 the file docs/photos/a.jpg and 10 the
// file readme, as the paths expected in the copy tests show.
struct Shown {
    IndexMaker maker;
    MapState map;
    ItemActions actions{map};
    explicit Shown(const std::vector<SmallNode>& nodes = homeNodes()) {
        // The tree is shown only after actions was built, so the actions have to take up content
        // that arrives later.
        map.show(maker.tree(nodes), "home");
    }
};

// One map goes through all the selections, and the read-only step comes last because the flag is
// not taken back. The case of several items checks only the count: the folder menu has 11 entries,
// and without Rescan Folder and one of the separators around it 9 are left.
TEST(ItemActionsMenu, EntriesForEachSelection) {
    Shown shown;
    QWidget parent;
    // A file of a writable saved scan: every entry, the deletes last.
    EXPECT_EQ(entries(*shown.actions.menu({3}, &parent)),
              (Titles{"Preview", "Open", "Open With*", "-", "Show in File Manager", "Copy Path", "-",
                      "Move to Trash", "Delete Immediately…"}));
    // One folder: Rescan Folder between two separators, disabled without a
    // scan model that can rescan folders (RescanEntryAsksTheScanModel).
    EXPECT_EQ(entries(*shown.actions.menu({1}, &parent)),
              (Titles{"Preview", "Open", "Open With*", "-", "Show in File Manager", "Copy Path", "-",
                      "Rescan Folder*", "-", "Move to Trash", "Delete Immediately…"}));
    // Several items: no Rescan Folder.
    EXPECT_EQ(entries(*shown.actions.menu({1, 3}, &parent)).size(), 9u);
    // Map-only tiles have no file: everything disabled.
    EXPECT_EQ(entries(*shown.actions.menu({MapNode::unaccounted}, &parent)),
              (Titles{"Preview*", "Open*", "Open With*", "-", "Show in File Manager*", "Copy Path*", "-",
                      "Move to Trash*", "Delete Immediately…*"}));
    // A read-only scan (its disk away): the menu ends after Copy Path, disabled.
    shown.map.setReadOnly(true);
    // Six entries and no separator at the end: the group of deletes is left out whole here, while
    // for map-only tiles it is kept and disabled.
    EXPECT_EQ(entries(*shown.actions.menu({3}, &parent)),
              (Titles{"Preview*", "Open*", "Open With*", "-", "Show in File Manager*", "Copy Path*"}));
}

// The menu ends at the same entry as for a read-only scan, but what is left stays enabled, since
// the folder can be opened and its path copied while the scan still runs.
TEST(ItemActionsMenu, ARunningScanEndsAfterCopyPath) {
    LiveHome live;
    MapState map;
    map.showLive(live.tree);
    map.setSnapshot(live.snapshot());
    // The actions are made after the live tree and its snapshot are in place, so no change of the
    // map reaches them before the menu is asked for. The menu has to come from the state the map
    // has at that moment.
    ItemActions actions(map);
    QWidget parent;
    EXPECT_EQ(entries(*actions.menu({live.docs}, &parent)),
              (Titles{"Preview", "Open", "Open With*", "-", "Show in File Manager", "Copy Path"}));
}

TEST(ItemActionsMenu, TheTrashAloneOffersEmptyTrashAndNothingElseToDelete) {
    ScopedEnvironment environment;
    // Set before the tree is built and the menus are asked for, because the place of the Trash is
    // derived from it: "/data/home/share" gives "/data/home/share/Trash", which is node 2 below.
    environment.set("XDG_DATA_HOME", "/data/home/share");
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    // The first field of a node is the position of its parent in this list, so parents stand
    // before their children. Node 2 is /data/home/share/Trash with old.iso (3) inside it; node 4
    // is the per-user folder directly below the home, for user 1000 named ".Trash-1000", with x
    // (5) inside.
    Shown shown({{ScanIndex::none, "home", folder, 0, 0},
                 {0, "share", folder, 0, 0},
                 {1, "Trash", folder, 0, 0},
                 {2, "old.iso", file, 2, 4000},
                 {0, ".Trash-" + std::to_string(::getuid()), folder, 0, 0},
                 {4, "x", file, 0, 100}});
    EXPECT_EQ(ItemActions::trashFolder(), "/data/home/share/Trash");
    QWidget parent;
    // Both forms of a trash folder count, the one in the data home (2) and the one named after the
    // user id (4). Each is selected alone, because one more item in the selection brings the
    // deletes back, as the case after the loop shows.
    for (uint32_t trash : {2u, 4u}) {
        SCOPED_TRACE(trash);
        const Titles titles = entries(*shown.actions.menu({trash}, &parent));
        EXPECT_EQ(titles.back(), "Empty Trash…");
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Move to Trash"), 0);
    }
    // With another item the two deletes come back.
    EXPECT_EQ(entries(*shown.actions.menu({2, 3}, &parent)).back(), "Delete Immediately…");
    // isTrash judges the path alone; nothing exists at these places. The folder that holds the
    // Trash is not the Trash itself, while on a removable disk the user's own folder inside a
    // shared .Trash is, for user 1000 "/media/stick/.Trash/1000".
    EXPECT_FALSE(ItemActions::isTrash("/data/home/share"));
    EXPECT_TRUE(ItemActions::isTrash("/media/stick/.Trash/" + std::to_string(::getuid())));
}

// A Flatpak app, or anything inside one, is removed with the software
// manager: both deletes are off and say why; its neighbours stay deletable.
TEST(ItemActionsMenu, AFlatpakAppIsNeverOfferedToTheTrash) {
    // The installation is looked for below the data home, so these paths decide that node 3,
    // /data/home/share/flatpak/app, is the folder of the apps. Node 4 is then an app, 6 a file two
    // levels down inside it, and 7 a file outside the installation.
    ScopedEnvironment environment;
    environment.set("HOME", "/data/home");
    environment.set("XDG_DATA_HOME", "/data/home/share");
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    Shown shown({{ScanIndex::none, "home", folder, 0, 0},
                 {0, "share", folder, 0, 0},
                 {1, "flatpak", folder, 0, 0},
                 {2, "app", folder, 0, 0},
                 {3, "org.gimp.GIMP", folder, 0, 0},
                 {4, "bin", folder, 0, 0},
                 {5, "gimp", file, 1, 4000},
                 {0, "notes.txt", file, 3, 100}});
    QWidget parent;
    // The app itself, a file deep inside it, and a selection that mixes the app with an ordinary
    // file. The last shows that one refused item turns both deletes off for the whole selection;
    // they don't quietly act on the rest.
    for (const std::vector<uint32_t>& nodes : std::vector<std::vector<uint32_t>>{{4}, {6}, {7, 4}}) {
        auto menu = shown.actions.menu(nodes, &parent);
        const Titles titles = entries(*menu);
        EXPECT_EQ(Titles(titles.end() - 2, titles.end()), (Titles{"Move to Trash*", "Delete Immediately…*"}));
        // The reason is read from the last entry, Delete Immediately…, which the line above has
        // just found disabled.
        EXPECT_EQ(menu->actions().back()->toolTip().toStdString(), flatpakDeleteReason);
    }
    EXPECT_EQ(entries(*shown.actions.menu({7}, &parent)).back(), "Delete Immediately…");
    // Refusal begins one level below the folder "app": node 4 is refused, its parent 3 is not, and
    // adding the plain file 7 changes nothing. An empty text means that nothing speaks against the
    // delete.
    EXPECT_TRUE(shown.actions.deleteRefusal({3, 7}).isEmpty()) << "the app folder of the installation is no app";
}

// The delete entries ask the window's delete model (ScanViewDelete tests
// them on a real one); Rescan Folder asks the window's scan model, whose
// state alone says whether it is offered.
TEST(ItemActionsMenu, RescanEntryAsksTheScanModel) {
    AppModelFixture f;
    // With holding off the store lets its calls run without a gate being opened for each, so the
    // rescan started below can end by itself and the wait for it can succeed.
    f.store->holding = false;
    const auto [saved, index] = f.saved("Photos");
    auto model = f.model(saved.rootPath);
    model->show(saved, index, false);
    ItemActions actions(model->map());
    const uint32_t docs = *index->nodeAtPath(saved.rootPath + "/docs");
    QWidget parent;
    // Finds the entry by its title and gives null when the menu has none. The first two menus are
    // checked for null before the entry is used; the later ones are built for the same folder and
    // rely on that.
    const auto rescanEntry = [&](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions()) {
            if (action->text() == "Rescan Folder") return action;
        }
        return nullptr;
    };
    auto menu = actions.menu({docs}, &parent);
    ASSERT_TRUE(rescanEntry(*menu));
    EXPECT_FALSE(rescanEntry(*menu)->isEnabled()) << "no scan model told";

    // The menu is asked for again after the scan model is told, so the checks read a menu built
    // with the model known and not the one from before.
    actions.setRescans(model.get());
    menu = actions.menu({docs}, &parent);
    ASSERT_TRUE(model->canRescanFolders());
    ASSERT_TRUE(rescanEntry(*menu)->isEnabled());
    // The entries are triggered in menu order, so the rescan is already at work when Delete
    // Immediately… has its turn. The count of exactly one rescan call further down shows that this
    // second trigger starts no other rescan.
    for (QAction* action : menu->actions()) {
        if (action->text() == "Rescan Folder" || action->text() == "Delete Immediately…") action->trigger();
    }
    // True as soon as the trigger returns, with no wait in between: the model marks itself as
    // rescanning before the store has finished. A menu opened right after the click therefore
    // already shows the entry off.
    EXPECT_TRUE(model->rescanning());
    EXPECT_FALSE(rescanEntry(*actions.menu({docs}, &parent))->isEnabled()) << "not while the folder is rescanned";
    ASSERT_TRUE(settle([&] { return !model->rescanning(); }));
    EXPECT_EQ(f.store->calls(GatedStore::rescanCall), 1u);
    EXPECT_TRUE(rescanEntry(*actions.menu({docs}, &parent))->isEnabled());
}

// The window's item actions follow the map state after the map and the
// outline (made before them): once per change of content, zoom path or
// selection, and not for a light.
TEST(ItemActionsFollow, EveryChangeOfTheStateAfterTheViews) {
    IndexMaker maker;
    MapState map;
    // One log shared by both followers and the item actions, so it holds who was told and also in
    // which order. It is declared before them and so outlives everything that writes to it.
    std::vector<std::string> log;
    RecordingFollower canvas("canvas", log), outline("outline", log);
    canvas.followAsCanvas(map);
    outline.followAsOutline(map);
    ItemActions actions(map);
    QObject::connect(&actions, &ItemActions::selectionFollowed, [&] { log.push_back("actions.selectionFollowed"); });
    // The whole log is compared with this list, so a repeat fails as well as a gap: a zoom that
    // told its change twice would leave six lines instead of three.
    const std::vector<std::string> toldAll{"canvas.stateChanged", "outline.stateChanged", "actions.selectionFollowed"};
    // Each step builds on the one before: there is nothing to select until the content is shown,
    // and zooming out needs the zoom into node 1. Each also really changes the state, since the
    // test expects a full round of calls from every one.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"content", [&] { map.show(maker.tree(homeNodes()), "home"); }},
        {"selection", [&] { map.select(3); }},
        {"zoom", [&] { map.zoom(1); }},
        {"zoom out", [&] { map.zoomOut(0); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        log.clear();
        change();
        EXPECT_EQ(log, toldAll);
    }
    log.clear();
    // Lighting a kind changes only how the tiles are drawn. Just the canvas hears of it, and the
    // item actions are not made to work out their selection again for something that cannot alter
    // it.
    map.toggleLight(MapSlot::media, "Media");
    EXPECT_EQ(log, std::vector<std::string>{"canvas.lightChanged"});
}

// A drag carries the item's file URL made from its raw bytes.
TEST(ItemActionsCopy, ADragCarriesTheFileUrlOfRawBytes) {
    auto nodes = homeNodes();
    // The space after \xE9 also ends the escape, which would otherwise swallow any hex digits that
    // follow. Node 10 is the file readme of the shared tree, renamed here.
    nodes[10].name = "caf\xE9 50%";  // Latin-1 bytes: no valid UTF-8
    Shown shown(nodes);
    // A map-only tile stands for no file, so there is no URL to carry and the answer is null, not
    // empty data.
    EXPECT_FALSE(shown.actions.pasteboardWriter(MapNode::unaccounted));
    auto data = shown.actions.pasteboardWriter(10);
    ASSERT_TRUE(data);
    // Byte by byte: E9 becomes %E9, the space %20 and the percent sign %25. Passing the name
    // through a QString as UTF-8 would turn the lone E9 into a replacement character, and the URL
    // would then name a different file.
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromEncoded("file:///data/home/caf%E9%2050%25")});
    data = shown.actions.pasteboardWriter(1);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/home/docs"))});
}

TEST(ItemActionsCopy, PathsOneALineWithNoLineFeedAfterTheLast) {
    Shown shown;
    // The map-only tile stands between two real files to show that it is skipped without leaving
    // an empty line. A line feed after the last path would matter in a terminal, where pasting it
    // can run the line.
    shown.actions.copyPaths({3, MapNode::unaccounted, 10});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("/data/home/docs/photos/a.jpg\n/data/home/readme"));
    // Text only: a URI list would paste into a file manager as the files.
    EXPECT_FALSE(data->hasUrls());
}

// Paths copy as they stand, as a file manager's Copy Location gives them,
// for a file dialog or a browser; only names a plain paste cannot carry
// become shell words that paste back. A drag still carries the exact file
// URL.
TEST(ItemActionsCopy, PlainPathsAndShellWordsOnlyWhereAPasteCannotCarryThem) {
    struct Case {
        std::string name;
        QString copied;
    };
    // The first two names are the ones that get quoted. A line feed would break the path in two,
    // so it becomes $'\n' between two quoted pieces that the shell joins into one word. The byte
    // E9 is not valid UTF-8 and is written in octal, 3*64 + 5*8 + 1 = 233 = E9. The others stay
    // plain, even with a space, an apostrophe, a dollar sign or a direction mark, because
    // clipboard text can hold them unchanged.
    const std::vector<Case> cases{
        {"new\nline", QStringLiteral("'/data/home/new'$'\\n''line'")},
        {"caf\xE9", QStringLiteral("'/data/home/caf'$'\\351'")},
        {"Ferien \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",
         QStringLiteral("/data/home/Ferien \u05E2\u05D1\u05E8\u05D9\u05EA")},
        {"rtl\u202Etxt.exe", QStringLiteral("/data/home/rtl\u202Etxt.exe")},
        {"a b", QStringLiteral("/data/home/a b")},
        {"it's", QStringLiteral("/data/home/it's")},
        {"$HOME", QStringLiteral("/data/home/$HOME")},
        {"caf\xC3\xA9.txt", QStringLiteral("/data/home/caf\u00E9.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each name, so nothing carries over between cases. The tree is just the
        // home and the one file, which is therefore node 1.
        Shown shown({{ScanIndex::none, "home", NodeFlags::folder, 0, 0}, {0, c.name, NodeFlags::file, 3, 10}});
        ItemActions& actions = shown.actions;
        actions.copyPaths({1});
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->text(), c.copied);
        EXPECT_FALSE(data->hasUrls());
        auto dragged = actions.pasteboardWriter(1);
        ASSERT_TRUE(dragged);
        ASSERT_EQ(dragged->urls().size(), 1);
        // The path is taken in its encoded form and decoded to bytes, not to text, so that a name
        // that is no valid UTF-8 can be compared exactly. Asking the URL for a readable path could
        // already have changed the E9.
        EXPECT_EQ(QByteArray::fromPercentEncoding(dragged->urls()[0].path(QUrl::FullyEncoded).toUtf8()).toStdString(),
                  "/data/home/" + c.name);
    }
}

// Open, reveal and the preview skip what is gone and say how much.
TEST(ItemActionsMissing, OpenSkipsWhatIsGoneAndTheNoticeCountsIt) {
    TempFolder tree;
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    // The index lists three files but only kept.txt is created on disk, so nodes 2 and 3 are in
    // the scan and gone from the folder.
    const std::vector<SmallNode> nodes{{ScanIndex::none, "root", folder, 0, 0},
                                       {0, "kept.txt", file, 3, 10},
                                       {0, "gone.txt", file, 3, 10},
                                       {0, "also-gone.txt", file, 3, 10}};
    { std::ofstream(tree / "kept.txt") << "x"; }
    // The index is written with the temporary folder as its root path, so node 1 leads to the real
    // kept.txt. Opening looks at the disk, which is why this test cannot use the made-up
    // /data/home.
    auto index = SmallIndex(nodes).write(tree / "scan.varnel", tree.path());
    MapState map;
    map.show(IndexMaker::tree(index), "root");
    ItemActions actions(map);
    std::vector<QUrl> opened;
    ItemActions::Launcher launcher;
    // Stands in for the desktop's opener: it records the URL and reports success, so no real
    // program starts and a missing item shows as a call that never came.
    launcher.open = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // One entry is offered for any type. With an empty list the items would be refused for want of
    // an app, and the notice would be about that instead of the missing files.
    launcher.apps = [](const QString&, const QStringList&) {
        return std::vector<DesktopEntries::Entry>{{"viewer.desktop", "", "Viewer", "", "viewer %f", {"text/plain"}}};
    };
    actions.setLauncher(launcher);

    // Of three items one is opened and two are gone, so the notice gives the number. With a single
    // missing item, as in the next call, it gives the name instead.
    actions.open({1, 2, 3});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), tree / "kept.txt");
    EXPECT_EQ(map.notice(), "2 items are no longer on disk. Rescan to bring the scan up to date.");
    actions.open({2});
    EXPECT_EQ(map.notice(), "gone.txt is no longer on disk. Rescan to bring the scan up to date.");
    // Read-only: nothing opens at all.
    map.setReadOnly(true);
    actions.open({1});
    // Still the one URL from the first call: neither the missing file nor the read-only scan let
    // anything reach the opener.
    EXPECT_EQ(opened.size(), 1u);
}

// Open and Show in File Manager say so in the window when nothing happened:
// no app for the type, an opener that could not start (then the entries
// that could open it are offered), no file manager and no folder opened.
TEST(ItemActionsFeedback, NothingOpenedOrShownIsSaid) {
    TempFolder tree;
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    { std::ofstream(tree / "notes.txt") << "x"; }
    { std::ofstream(tree / "R&D.txt") << "x"; }
    auto index = SmallIndex({{ScanIndex::none, "root", folder, 0, 0},
                             {0, "notes.txt", file, 3, 10},
                             {0, "R&D.txt", file, 3, 10}})
                     .write(tree / "scan.varnel", tree.path());
    MapState map;
    map.show(IndexMaker::tree(index), "root");
    ItemActions actions(map);
    // These variables are captured by reference, so the test changes what the desktop would answer
    // from step to step without setting the launcher again.
    std::vector<QUrl> opened;
    bool opens = true;
    std::vector<DesktopEntries::Entry> apps;
    bool fileManagerAnswers = true;
    ItemActions::Launcher launcher;
    launcher.open = [&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    };
    launcher.apps = [&](const QString&, const QStringList&) { return apps; };
    launcher.start = [](const QStringList&) {};
    // A reveal that works calls nothing back; only failure is reported, through the callback. Here
    // it comes before reveal returns, so the notice can be checked on the next line.
    launcher.reveal = [&](const std::vector<std::string>&, QObject*, std::function<void()> failed) {
        if (!fileManagerAnswers) failed();
    };
    actions.setLauncher(launcher);

    // No desktop entry opens the type: said at once, the opener not asked.
    actions.open({1});
    // The list of apps is asked for before the opener. When it is empty the opener is left out
    // entirely, and there is also nothing to offer in a menu.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(map.notice(), "No app is set to open \u201Cnotes.txt\u201D.");
    EXPECT_FALSE(actions.offeredOpenWith());

    // Entries exist but the opener could not start: they are offered.
    apps = {{"viewer.desktop", "", "Viewer", "", "viewer %f", {"text/plain"}},
            {"r.desktop", "", "Read & Write", "", "rw %f", {"text/plain"}}};
    opens = false;
    // The selection moves to the file about to be opened, and that change clears the notice left
    // by the step before.
    map.select(2);
    actions.open({2});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(map.notice(), "No app is set to open \u201CR&D.txt\u201D.");
    QMenu* offer = actions.offeredOpenWith();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->isVisible());
    QStringList titles;
    // A section heading is a separator with a text, hence "-Open With". In the menu the ampersand
    // of "Read & Write" is doubled, because a single one would vanish and underline the next
    // character; the notice above is no menu text and keeps "R&D.txt" as it is.
    for (QAction* action : offer->actions()) titles << (action->isSeparator() ? "-" + action->text() : action->text());
    EXPECT_EQ(titles, (QStringList{"-Open With", "Viewer", "Read && Write"}));
    // The offer is an open popup and would stay in front of the steps that follow.
    offer->close();

    // An opener that starts: nothing said.
    opens = true;
    // Without this change of selection the notice about R&D.txt would still stand, and the check
    // for no notice would say nothing about this call.
    map.select(1);
    actions.open({1});
    EXPECT_FALSE(map.notice());

    // No file manager and no folder opened: the path is copied as it
    // stands, for a file dialog, and said.
    QGuiApplication::clipboard()->clear();
    // The clipboard was emptied just before, so the path found there can only have been put there
    // by the reveal.
    fileManagerAnswers = false;
    actions.reveal({2});
    EXPECT_EQ(map.notice(), "No file manager answered. The path is copied.");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), tree / "R&D.txt");
    map.select(std::nullopt);  // a change clears the notice
    fileManagerAnswers = true;
    actions.reveal({1});
    EXPECT_FALSE(map.notice());
}

// A fixture data folder with three entries for text/plain, the user's
// default among them, and one that records the arguments it was started with.
struct DesktopFixture {
    // Two folders keep the desktop entries apart from the user's associations. Both are handed to
    // the lookup explicitly through folders() and associations(), so the result does not depend on
    // what is installed on the machine running the test.
    TempFolder data, config;
    std::string record, argumentsFile;
    DesktopFixture() {
        ::mkdir((data / "applications").c_str(), 0755);
        argumentsFile = data / "arguments";
        record = data / "record.sh";
        // The script writes one line for each argument it was given, so a path with a space stays
        // one line and a path split in two would show as an extra one. Each stream here is a
        // temporary and is closed at the end of its statement, so the files are complete before
        // anything reads them.
        std::ofstream(record) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << argumentsFile << "'\n";
        ::chmod(record.c_str(), 0755);
        std::ofstream(data / "applications/zeta.desktop")
            << "[Desktop Entry]\nType=Application\nName=Zeta\nExec=zeta %u\nMimeType=text/plain;\n";
        // Has a name for another language, which must not replace the plain one: the list is
        // expected to say "Alpha".
        std::ofstream(data / "applications/alpha.desktop")
            << "[Desktop Entry]\nType=Application\nName=Alpha\nName[xx]=Ignored\nExec=alpha %F\nMimeType=text/plain;\n";
        // Takes the entry's own name through %c and all the files through %F in one start, so what
        // the script records shows both being filled in.
        std::ofstream(data / "applications/recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nIcon=recorder\nExec=" << record
            << " --name %c %F\nMimeType=text/plain;\n";
        // Matches the type but is marked Hidden, which counts as if the entry were not there. The
        // next one is visible but for another type; neither may appear in the list.
        std::ofstream(data / "applications/hidden.desktop")
            << "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=hidden\nMimeType=text/plain;\n";
        std::ofstream(data / "applications/other.desktop")
            << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\nMimeType=image/png;\n";
        std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/plain=recorder.desktop;\n";
    }
    QStringList folders() const { return {QString::fromStdString(data / "applications")}; }
    QStringList associations() const { return {QString::fromStdString(config / "mimeapps.list")}; }
};

TEST(OpenWith, TheDefaultFirstThenTheOthersByName) {
    DesktopFixture f;
    // Three of the five entries qualify. Recorder leads as the default from mimeapps.list although
    // its name sorts between the others, then Alpha comes before Zeta although zeta.desktop was
    // written first. The 20 is an upper limit; with 2 the same lookup stops at two entries.
    const auto apps = DesktopEntries::forType("text/plain", {}, 20, f.folders(), f.associations());
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Recorder", "Alpha", "Zeta"}));
    EXPECT_EQ(DesktopEntries::forType("text/plain", {}, 2, f.folders(), f.associations()).size(), 2u);
}

TEST(OpenWith, FieldCodesBecomeAnArgumentListNeverAShellLine) {
    DesktopEntries::Entry entry;
    entry.name = "Viewer";
    entry.icon = "viewer";
    entry.path = "/usr/share/applications/viewer.desktop";
    // Names that a shell would tear apart or run: a space, a command substitution and a semicolon.
    // Each has to arrive as one argument, unchanged.
    const std::vector<std::string> two{"/d/a b.txt", "/d/$(touch x);.txt"};
    // Each inner list is one start of the program, with the program itself first. No lists at all
    // means that the line was refused and nothing is started.
    struct Case {
        const char* exec;
        std::vector<QStringList> lines;
    };
    // %F puts both files into one start, while %f gives one start for each file. %U passes URLs,
    // where "$(" becomes %24%28. %i turns into the two arguments "--icon" and the icon's name, %c
    // also works in the middle of a word, and %% is a plain percent sign. %d and %n are dropped
    // without leaving an empty argument. The last three lines are malformed, and each is refused
    // as a whole, not run in part.
    const std::vector<Case> cases{
        {"viewer %F", {{"viewer", "/d/a b.txt", "/d/$(touch x);.txt"}}},
        {"viewer %f", {{"viewer", "/d/a b.txt"}, {"viewer", "/d/$(touch x);.txt"}}},
        {"viewer %U", {{"viewer", "file:///d/a%20b.txt", "file:///d/%24%28touch%20x%29%3B.txt"}}},
        {"viewer %i --title=%c %k", {{"viewer", "--icon", "viewer", "--title=Viewer", entry.path}}},
        {"\"/opt/my viewer/run\" \"quoted \\\"arg\\\"\" 100%%", {{"/opt/my viewer/run", "quoted \"arg\"", "100%"}}},
        {"viewer %d %n %F", {{"viewer", "/d/a b.txt", "/d/$(touch x);.txt"}}},
        {"viewer \"%F\"", {}},    // a field code inside quotes
        {"viewer \"open", {}},    // an unclosed quote
        {"viewer %z", {}},        // no such code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        entry.exec = c.exec;
        EXPECT_EQ(DesktopEntries::commandLines(entry, two), c.lines);
    }
    // A name that is not absolute never reaches the program.
    entry.exec = "viewer %F";
    // "-rf" would be read by the program as options, so it is left out while the absolute path
    // beside it still goes through.
    EXPECT_EQ(DesktopEntries::commandLines(entry, {"-rf", "/d/x"}), (std::vector<QStringList>{{"viewer", "/d/x"}}));
}

TEST(OpenWith, ThroughTheMenuTheEntryIsStartedWithItsArguments) {
    DesktopFixture f;
    TempFolder tree;
    const uint8_t folder = NodeFlags::folder, file = NodeFlags::file;
    { std::ofstream(tree / "note one.txt") << "hello"; }
    { std::ofstream(tree / "-x.txt") << "hello"; }
    auto index = SmallIndex({{ScanIndex::none, "root", folder, 0, 0},
                             {0, "note one.txt", file, 3, 5},
                             {0, "-x.txt", file, 3, 5}})
                     .write(tree / "scan.varnel", tree.path());
    MapState map;
    map.show(IndexMaker::tree(index), "root");
    ItemActions actions(map);
    ItemActions::Launcher launcher;
    // The real lookup runs here, pointed at the fixture's folders, so the menu, the reading of the
    // entries and the building of the arguments are tested together.
    launcher.apps = [&](const QString& type, const QStringList& parents) {
        return DesktopEntries::forType(type, parents, 20, f.folders(), f.associations());
    };
    // The first string is the program and the others go to it as they are. No shell comes between,
    // so nothing in a file name is interpreted.
    launcher.start = [](const QStringList& arguments) { QProcess::startDetached(arguments.front(), arguments.mid(1)); };
    actions.setLauncher(launcher);
    QWidget parent;
    auto menu = actions.menu({1, 2}, &parent);
    // The submenu is found by its object name, not by its title, so its name is part of what the
    // menu has to keep.
    QMenu* with = menu->findChild<QMenu*>(QStringLiteral("open with"));
    ASSERT_TRUE(with);
    ASSERT_FALSE(with->actions().isEmpty());
    EXPECT_EQ(with->actions().front()->text(), "Recorder");
    with->actions().front()->trigger();
    std::vector<std::string> arguments;
    // The program runs on its own and nothing tells when it is done, so its output is polled. Each
    // round reads the file from the start into an emptied list, as it may be missing or half
    // written. Four lines are expected: "--name", "Recorder" and the two paths; a path split at
    // its space would make five and the wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::ifstream in(f.argumentsFile);
        arguments.clear();
        for (std::string line; std::getline(in, line);) arguments.push_back(line);
        return arguments.size() == 4;
    }, 10'000));
    // The file -x.txt arrives with its folder in front, so its argument begins with a slash and
    // cannot be taken for an option.
    EXPECT_EQ(arguments, (std::vector<std::string>{"--name", "Recorder", tree / "note one.txt", tree / "-x.txt"}));
}

TEST(ItemCommandsRules, EnablingTable) {
    using In = ItemCommands::Inputs;
    struct Case {
        const char* what;
        In in;
        // quick look/open/reveal/copy, move/delete, empty trash, undo
        bool items, deletes, empty, undo;
        const char* undoTitle;
    };
    // The values are given by position, so a field added to or moved within Inputs shifts their
    // meaning here without an error. The states below are copies of this one with one or two
    // fields changed, which ties each difference in the table to those fields.
    In ready{true, false, true, true, false, false, false, false};
    In scanning = ready;
    scanning.running = true;
    In deleting = ready;
    deleting.deleting = true;
    // Set together with the running delete to tell two things apart: the title still names the
    // move that could be undone, while undo itself is off until the delete is done.
    deleting.lastTrash = true;
    In readOnly = ready;
    readOnly.readOnly = true;
    In trash = ready;
    trash.trashAlone = true;
    In tiles = ready;
    tiles.items = false;
    In undoable = ready;
    undoable.lastTrash = true;
    In flatpak = ready;
    flatpak.refused = true;
    // Reading down the columns gives the rules. Preview and its neighbours need real items and a
    // scan that is not read-only, but go on working during a scan or a delete. Emptying the Trash
    // does not look at the selection, so it stays on for map-only tiles and for a refused app. The
    // title of Undo follows only whether there is a last move to the Trash.
    const std::vector<Case> cases{
        {"no scan window", In{}, false, false, false, false, "Undo"},
        {"an open scan with files selected", ready, true, true, true, false, "Undo"},
        {"while scanning", scanning, true, false, false, false, "Undo"},
        {"while a delete works", deleting, true, false, false, false, "Undo Move to Trash"},
        {"a read-only scan", readOnly, false, false, true, false, "Undo"},
        {"the Trash alone", trash, true, false, true, false, "Undo"},
        {"only map-only tiles", tiles, false, false, true, false, "Undo"},
        {"after a move to the Trash", undoable, true, true, true, true, "Undo Move to Trash"},
        {"a Flatpak app selected", flatpak, true, false, true, false, "Undo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The states are worked out from the inputs alone, with no window or model, so each row
        // can be checked without bringing a real scan into that state.
        const ItemCommands::States s = ItemCommands::evaluate(c.in);
        EXPECT_EQ(s.quickLook, c.items);
        EXPECT_EQ(s.open && s.reveal && s.copyPath, c.items);
        EXPECT_EQ(s.moveToTrash, c.deletes);
        EXPECT_EQ(s.deleteImmediately, c.deletes);
        EXPECT_EQ(s.emptyTrash, c.empty);
        EXPECT_EQ(s.undo, c.undo);
        EXPECT_EQ(s.undoTitle.toStdString(), c.undoTitle);
    }
}

TEST(AppCommandsRules, EnablingTable) {
    using In = AppCommands::Inputs;
    struct Case {
        const char* what;
        In in;
        bool rescan, folder, administrator;
    };
    // Given by position as well, and the base for the rows below, each of which changes a single
    // field of it.
    In idle{true, false, false, false, true, true, false, true};
    In running = idle;
    running.running = true;
    In rescanning = idle;
    rescanning.rescanning = true;
    In readOnly = idle;
    readOnly.readOnly = true;
    In elsewhere = idle;
    elsewhere.administratorScanRunning = true;
    In noHelper = idle;
    noHelper.helperReady = false;
    In atTop = idle;
    atTop.folderToRescan = false;
    In nothingOpen = idle;
    nothingOpen.open = false;
    In deleting = idle;
    deleting.deleting = true;
    // The three entries go off for different reasons. Running, rescanning and read-only stop them
    // all. Being at the top of the map stops only Rescan Folder, and a missing helper or another
    // administrator scan only the third entry. With no finished scan, or while a delete works,
    // just Rescan is off.
    const std::vector<Case> cases{
        {"the start window", In{}, false, false, false},
        {"an idle scan window", idle, true, true, true},
        {"while scanning", running, false, false, false},
        {"while a folder is rescanned", rescanning, false, false, false},
        {"a read-only scan", readOnly, false, false, false},
        {"another window scans as administrator", elsewhere, true, true, false},
        {"the helper not ready", noHelper, true, true, false},
        {"at the top of the map", atTop, true, false, true},
        {"no finished scan", nothingOpen, false, true, true},
        {"while a delete works", deleting, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AppCommands::States s = AppCommands::evaluate(c.in);
        EXPECT_EQ(s.rescan, c.rescan);
        EXPECT_EQ(s.rescanFolder, c.folder);
        EXPECT_EQ(s.scanAsAdministrator, c.administrator);
        // Off, it says why.
        EXPECT_EQ(s.administratorRefusal.isEmpty(), c.administrator) << s.administratorRefusal.toStdString();
        // Off for a delete at work, and saying why.
        EXPECT_EQ(s.rescanTip.isEmpty(), c.in.deleting ? false : true);
    }
    // The loop asks only that there is some reason whenever the entry is off; these two pin the
    // words, so that a missing helper and a scan already running are not explained with the same
    // text.
    EXPECT_EQ(AppCommands::evaluate(noHelper).administratorRefusal,
              "Needs the privileged helper: set it up in Settings, under Privileged helper.");
    EXPECT_EQ(AppCommands::evaluate(elsewhere).administratorRefusal, "A scan as administrator is running already.");
}

TEST(MenuBarKeys, EveryEntryWithItsKeysAndTheStartWindowsBar) {
    WindowFixture f;
    const std::string root = f.tree("Photos");
    auto window = f.window(WindowFixture::keyOf(root));
    MenuBar& bar = *window->menus();
    std::vector<std::string> menus;
    // The text is a copy, so taking out the mnemonic marks leaves the menu itself unchanged.
    for (QAction* action : bar.bar()->actions()) menus.push_back(action->text().remove('&').toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "Item", "View", "Window", "Help"}));
    // An entry's title as the menu shows it ("&&" is one "&"), and its keys:
    // in brackets a key the menu only shows, which the views take themselves.
    const auto shown = [](QString text) { return text.replace("&&", "&"); };
    // Gives the keys of the first entry with this title, joined by spaces. An entry without keys
    // gives "", but a title that is not in the menu gives "(none)", so a renamed entry fails even
    // where the table expects no key.
    const auto keysOf = [&](const QString& menu, const QString& title) {
        for (QAction* action : bar.menu(menu)->actions()) {
            if (shown(action->text()) == title) {
                QStringList keys;
                for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::PortableText);
                // With this context Qt runs the action only when the widget it belongs to has the
                // focus. The menu can show Space without taking it away from buttons and text
                // fields.
                if (action->shortcutContext() == Qt::WidgetShortcut) return "(" + keys.join(" ").toStdString() + ")";
                return keys.join(" ").toStdString();
            }
        }
        return std::string("(none)");
    };
    // Start Window has two keys for one press: where Shift+1 types "!", the key can arrive as
    // Ctrl+! and the first form alone would not match it. The order within a cell matters too, as
    // the first key is the one a menu displays.
    const std::vector<std::tuple<const char*, const char*, const char*>> table{
        {"File", "Scan Folder…", "Ctrl+O"},
        {"File", "Rescan", "Ctrl+R F5"},
        {"File", "Rescan Folder", "Ctrl+Alt+R"},
        {"File", "Scan as Administrator…", ""},
        {"File", "Settings…", "Ctrl+,"},
        {"File", "Close Window", "Ctrl+W"},
        {"File", "Quit", "Ctrl+Q"},
        {"Edit", "Undo", "Ctrl+Z"},
        {"Edit", "Find…", "Ctrl+F"},
        {"View", "Map & Outline", "Ctrl+1"},
        {"View", "Largest Files", "Ctrl+2"},
        {"View", "Quick Wins", "Ctrl+3"},
        {"View", "Unused Apps", "Ctrl+4"},
        {"Item", "Preview", "(Space)"},
        {"Item", "Open", ""},
        {"Item", "Open With", ""},
        {"Item", "Show in File Manager", ""},
        {"Item", "Copy Path", "Ctrl+Alt+C"},
        {"Item", "Move to Trash", "Del"},
        {"Item", "Delete Immediately…", "Shift+Del"},
        {"Item", "Empty Trash…", "Ctrl+Shift+Del"},
        {"Window", "Start Window", "Ctrl+Shift+1 Ctrl+!"},
    };
    for (const auto& [menu, title, keys] : table) {
        SCOPED_TRACE(title);
        EXPECT_EQ(keysOf(menu, title), keys);
    }
    // No key of the session's own, none that means reload on Linux, no key
    // of another system; and no entry's "&" becomes a mnemonic.
    for (QAction* menuAction : bar.bar()->actions()) {
        for (QAction* action : menuAction->menu()->actions()) {
            SCOPED_TRACE(action->text().toStdString());
            for (const QKeySequence& key : action->shortcuts()) {
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace));
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete));
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::Key_Y));
                EXPECT_NE(key, QKeySequence(Qt::CTRL | Qt::Key_Down));
            }
            EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());
            EXPECT_FALSE(action->text().contains("Quick Look"));
        }
    }
    // The menu says "Preview" and its key to a screen reader, and Space on a
    // focused button presses the button, never the preview.
    QAccessibleInterface* itemMenu = QAccessible::queryAccessibleInterface(bar.menu("Item"));
    ASSERT_TRUE(itemMenu);
    ASSERT_GE(itemMenu->childCount(), 1);
    EXPECT_EQ(itemMenu->child(0)->text(QAccessible::Name), QStringLiteral("Preview"));
    EXPECT_EQ(itemMenu->child(0)->text(QAccessible::Accelerator), QStringLiteral("Space"));
    window->show();
    window->activateWindow();
    // The keyboard part needs an active window. Where the platform gives none it is passed over,
    // and the checks after it still run.
    if (QTest::qWaitForWindowActive(window.get())) {
        auto* inspector = window->findChild<QAbstractButton*>(QStringLiteral("inspector"));
        ASSERT_TRUE(inspector);
        int triggered = 0;
        QObject::connect(bar.itemCommands().quickLook, &QAction::triggered, [&] { ++triggered; });
        QSignalSpy pressed(inspector, &QAbstractButton::clicked);
        inspector->setFocus(Qt::TabFocusReason);
        QTest::keyClick(inspector, Qt::Key_Space);
        // Both counts are needed: the click shows that Space arrived at the button, and the zero
        // below that it did not set off the preview as well.
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(triggered, 0);
    }
    // The File menu says why "Scan as Administrator…" is off.
    QAction* administrator = bar.appCommands().scanAsAdministrator;
    EXPECT_FALSE(administrator->isEnabled());
    EXPECT_FALSE(administrator->toolTip().isEmpty());
    // Qt menus show no tool tips unless told to, so without this the reason would be set but never
    // seen.
    EXPECT_TRUE(bar.menu("File")->toolTipsVisible());
    // Assistive technology is told the same, as the item's description.
    QMenu* file = bar.menu("File");
    // The child is looked up by the action's position in the menu, with separators counted. The
    // check of its object below makes sure that the state and the description are read from the
    // right entry.
    QAccessibleInterface* item =
        QAccessible::queryAccessibleInterface(file)->child(int(file->actions().indexOf(administrator)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->object(), administrator);
    EXPECT_TRUE(item->state().disabled);
    EXPECT_EQ(item->text(QAccessible::Description), administrator->toolTip());
    // The start window's bar: the same, its scan entries disabled.
    QWidget start;
    // Built without a scan window's parts, so the entries have to cope with having nothing to act
    // on. The widget is declared first and outlives the bar made for it.
    MenuBar startBar(*f.app, &start, nullptr, nullptr);
    EXPECT_FALSE(startBar.appCommands().rescan->isEnabled());
    EXPECT_FALSE(startBar.itemCommands().moveToTrash->isEnabled());
    EXPECT_FALSE(startBar.itemCommands().undo()->isEnabled());
    // These two need no scan to work on and stay on: from the start window they are the way to a
    // first scan and back to the window itself.
    EXPECT_TRUE(startBar.appCommands().scanFolder->isEnabled());
    EXPECT_TRUE(startBar.appCommands().startWindow->isEnabled());
}

}  // namespace item_actions_tests
}  // namespace varnel::test
