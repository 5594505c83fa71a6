// The ways a user asks to delete from a scan window, driven as a user drives
// them (clicks at the rows' pixels, keys through the window's shortcuts, a
// context menu's entry clicked in the menu on screen), each checked against
// what the user chose where they acted: the plan the sheet would show holds
// those items and no others, and nothing is asked when nothing is chosen
// there; the Item menu's other entries and a list's Copy follow the same
// choice. Two windows on different folders keep to their own choices, and
// the start window's keys reach neither; the search field keeps Delete for
// its text; a menu opened before the scan was renumbered under it asks for
// nothing rather than for whatever took its items' numbers. A match moved to
// the Trash leaves the results, and the row after it is chosen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest/QTest>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Design/Chip.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Find/QuickWinsView.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Outline/OutlineView.h"
#include "Varnel/Windows/ItemActions.h"
#include "Varnel/Windows/ItemCommands.h"
#include "Varnel/Windows/MenuBar.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/StartView.h"
#include "Varnel/Model/FindModel.h"
#include "WindowFixture.h"
#include "support/ScopedEnvironment.h"
#include "tests/Varnel/Design/RowClicks.h"

namespace varnel::deleteroutestests {

using test::GatedStore;
using test::WindowFixture;

const std::vector<test::TreeFile> files{
    {"alpha.bin", 400'000}, {"beta.bin", 300'000}, {"gamma.txt", 200'000}, {"docs/delta.txt", 50'000}};

// A scan window of a tree of `files` named `name`, scanned, shown and active.
struct Scanned {
    std::string root;
    std::unique_ptr<ScanWindow> window;

    Scanned(WindowFixture& f, const std::string& name) : root(test::makeTree(f.trees, f.volumes, name, files)) {
        f.volumes.folders.insert(root);
        window = f.window(WindowFixture::keyOf(root));
        window->resize(1280, 900);
        EXPECT_TRUE(f.scanned(*window));
        activate();
    }
    ScanModel& model() const { return *window->model(); }
    ScanView& view() const { return *window->findChild<ScanView*>(); }
    OutlineTable& outline() const { return window->findChild<OutlineView*>()->table(); }
    uint32_t node(const std::string& path) const { return *model().open()->index->nodeAtPath(root + "/" + path); }
    void activate() const {
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
    }
    // The paths the sheet's plan holds, sorted; none without a plan.
    std::vector<std::string> planned() const {
        std::vector<std::string> paths;
        if (const auto& plan = model().deletes().plan())
            for (const DeleteItem& item : plan->items) paths.push_back(item.id);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> paths(std::vector<std::string> names) const {
        for (std::string& name : names) name = root + "/" + name;
        std::sort(names.begin(), names.end());
        return names;
    }
    // A key pressed where the keyboard is in this window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
        activate();
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
    }
    // The sheet's plan for what was pressed: waits for it, then answers Cancel.
    std::vector<std::string> answered() const {
        if (!test::settle([&] { return model().deletes().plan().has_value(); })) return {};
        std::vector<std::string> shown = planned();
        model().deletes().cancel();
        return shown;
    }
    // A click on a node's row in the outline, with `modifiers`.
    void clickOutline(const std::string& path, Qt::KeyboardModifiers modifiers = {}) const {
        activate();
        OutlineTable& table = outline();
        const QModelIndex row = window->findChild<OutlineView*>()->controller().indexOf(node(path));
        ASSERT_TRUE(row.isValid()) << path;
        table.scrollTo(row);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, table.visualRect(row).center());
    }
    // A click on a node's row in a found table.
    void clickFound(FoundTable& table, const std::string& path, Qt::KeyboardModifiers modifiers = {}) const {
        activate();
        const std::optional<int> row = table.rows().rowOf(node(path));
        ASSERT_TRUE(row) << path << " is not listed";
        const QModelIndex index = table.rows().index(*row, 0);
        table.scrollTo(index);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, table.visualRect(index).center());
    }
};

// A right click at `at` in `view`, then a click on the entry titled
// `entry` of the menu it opens, once `meanwhile` has run while the menu is
// up; whether the entry was there, enabled, and clicked.
bool chooseFromMenu(QAbstractItemView& view, QPoint at, const QString& entry,
                    const std::function<void()>& meanwhile = {}) {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        if (meanwhile) meanwhile();
        for (QAction* action : menu->actions()) {
            if (action->text() != entry || !action->isEnabled()) continue;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            chosen = true;
            break;
        }
        if (menu->isVisible()) menu->close();
    });
    test::rightClick(view, at);
    return chosen;
}

// Documents chosen from the search's Kind chip, by clicks on the chip and
// on its menu's entry; false when the list did not follow (alpha out of it,
// gamma in it).
bool chooseDocuments(const Scanned& s) {
    FoundTable& results = *s.view().findPane()->table();
    Chip* kind = s.view().findPane()->chips().front();
    QTest::mouseClick(kind, Qt::LeftButton);
    QMenu* menu = kind->findChild<QMenu*>();
    if (!menu) return false;
    QAction* documents = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Documents") documents = action;
    if (!documents) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(documents).center());
    return test::settle([&] {
        return !results.rows().rowOf(s.node("alpha.bin")) && results.rows().rowOf(s.node("gamma.txt"));
    });
}

// The search for "a" in the window, alpha chosen in its list, then
// Documents chosen from the Kind chip, which leaves alpha out of the list:
// the map still holds alpha chosen, the list nothing. False where a step
// did not come about.
bool searchedAndFiltered(const Scanned& s) {
    QLineEdit* field = s.window->toolbar()->searchField();
    s.press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, "a");
    if (!test::settle([&] {
            FindPane* pane = s.view().findPane();
            return pane && pane->table() && pane->table()->rows().rowOf(s.node("alpha.bin")) &&
                   pane->table()->rows().rowOf(s.node("gamma.txt"));
        }))
        return false;
    s.clickFound(*s.view().findPane()->table(), "alpha.bin");
    return s.model().map().selected() == std::vector<uint32_t>{s.node("alpha.bin")} && chooseDocuments(s);
}

TEST(DeleteRoutes, KeysActOnWhatIsChosenWhereTheyArePressed) {
    WindowFixture f;
    f.store->holding = false;
    Scanned s(f, "Mixed");
    DeleteModel& deletes = s.model().deletes();

    // The outline: a row clicked, then Delete; a second row added with Ctrl,
    // then Shift+Delete plans both.
    s.clickOutline("alpha.bin");
    ASSERT_EQ(s.model().map().selected(), std::vector<uint32_t>{s.node("alpha.bin")});
    ASSERT_TRUE(s.outline().hasFocus());
    s.press(Qt::Key_Delete);
    EXPECT_EQ(s.answered(), s.paths({"alpha.bin"}));
    s.clickOutline("beta.bin", Qt::ControlModifier);
    s.press(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_TRUE(test::settle([&] { return deletes.plan().has_value(); }));
    EXPECT_EQ(deletes.plan()->action, DeleteAction::deleteImmediately);
    EXPECT_EQ(s.answered(), s.paths({"alpha.bin", "beta.bin"}));

    // The search field keeps Delete and Shift+Delete for its text.
    QLineEdit* field = s.window->toolbar()->searchField();
    s.press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(field->hasFocus()) << field->isVisible() << field->isEnabled();
    QTest::keyClicks(field, "ta");
    QTest::keyClick(field, Qt::Key_Left);
    s.press(Qt::Key_Delete);
    EXPECT_EQ(field->text(), "t");
    EXPECT_FALSE(deletes.holdsNodes()) << "Delete in the search field asked to delete";
    s.press(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(deletes.holdsNodes()) << "Shift+Delete in the search field asked to delete";
    s.press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(deletes.holdsNodes()) << "Ctrl+Shift+Delete in the search field asked to empty the Trash";
    WindowFixture::drain();
    if (deletes.plan()) deletes.cancel();

    // The results: alpha chosen in the list, then a kind chosen from the
    // Kind chip leaves it out of the list. The list has nothing chosen now:
    // Delete there asks for nothing, though the map still holds alpha.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "a");
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = s.view().findPane();
        return pane && pane->table() && pane->table()->rows().rowOf(s.node("alpha.bin")) &&
               pane->table()->rows().rowOf(s.node("gamma.txt"));
    }));
    FoundTable& results = *s.view().findPane()->table();
    s.clickFound(results, "alpha.bin");
    ASSERT_EQ(s.model().map().selected(), std::vector<uint32_t>{s.node("alpha.bin")});
    ASSERT_TRUE(chooseDocuments(s));
    ASSERT_EQ(s.model().map().selected(), std::vector<uint32_t>{s.node("alpha.bin")}) << "the map keeps its selection";
    ASSERT_TRUE(s.view().findPane()->isAncestorOf(s.window->focusWidget()));
    s.press(Qt::Key_Delete);
    EXPECT_FALSE(deletes.holdsNodes()) << "Delete in the list asked for an item the list does not show";
    if (deletes.holdsNodes()) {
        EXPECT_EQ(s.answered(), std::vector<std::string>{});
    }
    // A row of the list chosen: Delete asks for it.
    s.clickFound(results, "gamma.txt");
    ASSERT_TRUE(results.hasFocus());
    s.press(Qt::Key_Delete);
    EXPECT_EQ(s.answered(), s.paths({"gamma.txt"}));

    // Two rows chosen, then a search that no longer finds delta: the list
    // keeps gamma chosen, and its menu is for gamma alone.
    s.clickFound(results, "docs/delta.txt", Qt::ControlModifier);
    ASSERT_EQ(s.model().map().selected(), (std::vector<uint32_t>{s.node("gamma.txt"), s.node("docs/delta.txt")}));
    s.press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, "am");
    ASSERT_TRUE(test::settle([&] {
        return !results.rows().rowOf(s.node("docs/delta.txt")) && results.rows().rowOf(s.node("gamma.txt"));
    }));
    ASSERT_EQ(results.selectedNodes(), std::vector<uint32_t>{s.node("gamma.txt")});
    const QModelIndex gammaRow = results.rows().index(*results.rows().rowOf(s.node("gamma.txt")), 0);
    ASSERT_TRUE(chooseFromMenu(results, results.visualRect(gammaRow).center(), "Move to Trash"));
    EXPECT_EQ(s.answered(), s.paths({"gamma.txt"}));
    // And Delete in the list, the keyboard come back to it by Tab.
    s.activate();
    results.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(results.selectedNodes(), std::vector<uint32_t>{s.node("gamma.txt")});
    s.press(Qt::Key_Delete);
    EXPECT_EQ(s.answered(), s.paths({"gamma.txt"}));

    // The quick-wins page covers the map, the outline and the inspector: an
    // item that an Undo put back from there is chosen nowhere on the page.
    s.press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] { return !s.view().findPane(); }));
    s.clickOutline("beta.bin");
    s.press(Qt::Key_Delete);
    ASSERT_TRUE(test::settle([&] { return s.view().deleteSheet() != nullptr; }));
    QTest::keyClick(s.view().deleteSheet(), Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] { return deletes.status() && !deletes.working() && !deletes.lastTrash().empty(); }));
    s.press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] { return s.view().quickWins() != nullptr; }));
    s.press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] { return !deletes.working() && deletes.lastTrash().empty(); }));
    ASSERT_TRUE(std::filesystem::exists(s.root + "/beta.bin")) << "the Undo put beta back";
    // Whatever the map holds chosen beside the page (here beta, chosen in
    // the outline before the page came) is hidden by it.
    s.press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] { return !s.view().quickWins(); }));
    s.clickOutline("beta.bin");
    ASSERT_EQ(s.model().map().selected(), std::vector<uint32_t>{s.node("beta.bin")});
    s.press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] { return s.view().quickWins() != nullptr; }));
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
        s.press(Qt::Key_Delete, modifiers);
        EXPECT_FALSE(deletes.holdsNodes()) << "a key asked for the hidden selection on the quick-wins page";
        if (deletes.holdsNodes()) {
            EXPECT_EQ(s.answered(), std::vector<std::string>{});
        }
    }
}

// The Item menu's other entries and the list's own Copy follow the same
// choice as its deletes. With alpha chosen in the map but left out of the
// list, and the keyboard in the search's pane, the menu offers nothing and
// its keys copy, open and show nothing; a row chosen in the list is what
// they act on, and a row the search no longer finds is left out.
TEST(DeleteRoutes, TheItemMenuAndTheListsCopyActOnWhatTheListShowsChosen) {
    WindowFixture f;
    f.store->holding = false;
    Scanned s(f, "Listed");
    std::vector<std::string> opened, revealed;
    ItemActions::Launcher launcher;
    launcher.open = [&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return true;
    };
    std::vector<QStringList> started;
    launcher.start = [&](const QStringList& line) { started.push_back(line); };
    launcher.reveal = [&](const std::vector<std::string>& paths, QObject*, std::function<void()>) {
        revealed.insert(revealed.end(), paths.begin(), paths.end());
    };
    launcher.apps = [](const QString&, const QStringList&) {
        DesktopEntries::Entry viewer;
        viewer.id = viewer.name = QStringLiteral("Viewer");
        viewer.exec = QStringLiteral("viewer %F");
        return std::vector<DesktopEntries::Entry>{viewer};
    };
    s.view().actions().setLauncher(launcher);
    ItemCommands& item = s.window->menus()->itemCommands();
    const auto offered = [&] {
        std::vector<std::string> on;
        for (QAction* action : {item.open, item.reveal, item.copyPath, item.moveToTrash, item.deleteImmediately})
            if (action->isEnabled()) on.push_back(action->text().toStdString());
        return on;
    };
    const std::vector<std::string> all{"Open", "Show in File Manager", "Copy Path", "Move to Trash",
                                       "Delete Immediately…"};
    const auto copied = [] { return QGuiApplication::clipboard()->text().toStdString(); };
    // The programs Item ▸ Open With offers once the menu is opened from the
    // menu bar by a click; none when the entry is off.
    const auto programs = [&] {
        QMenuBar* bar = s.window->menus()->bar();
        QAction* title = item.itemMenu()->menuAction();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        QStringList names;
        if (item.openWith->menuAction()->isEnabled())
            for (QAction* action : item.openWith->actions()) names << action->text();
        item.itemMenu()->close();
        return names;
    };

    // The kind just chosen from the chip, which keeps the keyboard.
    ASSERT_TRUE(searchedAndFiltered(s));
    FoundTable& results = *s.view().findPane()->table();
    ASSERT_TRUE(s.view().findPane()->isAncestorOf(s.window->focusWidget()));
    EXPECT_EQ(offered(), std::vector<std::string>{}) << "entries offered for an item the list does not show";
    EXPECT_EQ(programs(), QStringList{});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    s.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    for (QAction* action : {item.open, item.reveal, item.copyPath}) action->trigger();
    EXPECT_EQ(copied(), "before");
    EXPECT_EQ(opened, std::vector<std::string>{});
    EXPECT_EQ(revealed, std::vector<std::string>{});

    // gamma chosen in the list: every entry is offered, and acts on it.
    s.clickFound(results, "gamma.txt");
    EXPECT_EQ(offered(), all);
    s.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(copied(), s.root + "/gamma.txt");
    for (QAction* action : {item.open, item.reveal}) action->trigger();
    EXPECT_EQ(opened, s.paths({"gamma.txt"}));
    EXPECT_EQ(revealed, s.paths({"gamma.txt"}));
    ASSERT_EQ(programs(), QStringList{"Viewer"});
    item.openWith->actions().front()->trigger();
    EXPECT_EQ(started, (std::vector<QStringList>{{"viewer", QString::fromStdString(s.root + "/gamma.txt")}}));

    // delta chosen too, then a search that no longer finds it: back in the
    // list by Tab, its Copy and the menu's take gamma alone.
    s.clickFound(results, "docs/delta.txt", Qt::ControlModifier);
    s.press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(s.window->toolbar()->searchField(), "m");
    ASSERT_TRUE(test::settle([&] {
        return !results.rows().rowOf(s.node("docs/delta.txt")) && results.rows().rowOf(s.node("gamma.txt"));
    }));
    ASSERT_EQ(s.model().map().selected().size(), 2u);
    s.activate();
    results.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(results.selectedNodes(), std::vector<uint32_t>{s.node("gamma.txt")});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    s.press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied(), s.root + "/gamma.txt");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    s.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(copied(), s.root + "/gamma.txt");

    // The keyboard in the outline, where alpha is chosen: the entries
    // follow it there.
    s.clickOutline("alpha.bin");
    ASSERT_TRUE(s.outline().hasFocus());
    EXPECT_EQ(offered(), all);
    s.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(copied(), s.root + "/alpha.bin");
}

TEST(DeleteRoutes, EachWindowsKeysActOnItsOwnSelection) {
    WindowFixture f;
    f.store->holding = false;
    Scanned one(f, "One");
    Scanned two(f, "Two");
    one.activate();
    one.clickOutline("alpha.bin");
    two.activate();
    two.clickOutline("beta.bin");
    two.clickOutline("gamma.txt", Qt::ControlModifier);

    one.press(Qt::Key_Delete);
    EXPECT_FALSE(two.model().deletes().holdsNodes());
    EXPECT_EQ(one.answered(), one.paths({"alpha.bin"}));
    two.press(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(one.model().deletes().holdsNodes());
    EXPECT_EQ(two.answered(), two.paths({"beta.bin", "gamma.txt"}));

    // The start window's keys reach no scan window.
    StartView start(*f.app, *f.storage);
    start.show();
    QApplication::setActiveWindow(&start);
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier},
                                                  Qt::KeyboardModifiers{Qt::ControlModifier | Qt::ShiftModifier}}) {
        QWidget* focus = start.focusWidget();
        QTest::keyClick(focus ? focus : &start, Qt::Key_Delete, modifiers);
        EXPECT_FALSE(one.model().deletes().holdsNodes() || two.model().deletes().holdsNodes());
    }
}

// Two files whose names read alike, "Café" composed and decomposed, are two
// files here. The composed one chosen, then gone from the disk and the scan
// rescanned: nothing is chosen any more, and Delete asks for nothing (the
// choice went over to the other file, which the sheet names alike).
TEST(DeleteRoutes, AfterARescanTheChoiceNeverGoesToAnotherFileSpelledAlike) {
    WindowFixture f;
    f.store->holding = false;
    Scanned s(f, "Names");
    const std::string composed = "Caf\xC3\xA9.txt", decomposed = "Cafe\xCC\x81.txt";
    test::makeFile(s.root + "/" + composed, 20'000);
    test::makeFile(s.root + "/" + decomposed, 10'000);
    s.model().rescan(0);
    const auto listed = [&](const std::string& name) {
        return s.model().open()->index->nodeAtPath(s.root + "/" + name).has_value();
    };
    ASSERT_TRUE(test::settle([&] { return !s.model().rescanning() && listed(composed); }));
    WindowFixture::drain();
    s.clickOutline(composed);
    ASSERT_EQ(s.model().map().selected(), std::vector<uint32_t>{s.node(composed)});

    ASSERT_EQ(::unlink((s.root + "/" + composed).c_str()), 0);
    s.model().rescan(0);
    ASSERT_TRUE(test::settle([&] { return !s.model().rescanning() && !listed(composed); }));
    WindowFixture::drain();
    EXPECT_EQ(s.model().map().selected(), std::vector<uint32_t>{});
    s.press(Qt::Key_Delete);
    EXPECT_FALSE(s.model().deletes().holdsNodes()) << "Delete asked for a file the user never chose";
    if (s.model().deletes().holdsNodes()) {
        EXPECT_EQ(s.answered(), std::vector<std::string>{});
    }
}

TEST(DeleteRoutes, AMenuOpenWhileTheScanIsRenumberedAsksForNothingElse) {
    WindowFixture f;
    Scanned s(f, "Moving");
    // A rescan, held at its store call, finds gamma gone and more beside
    // it: its number goes to another item.
    for (int i = 0; i < 6; ++i) test::makeFile(s.root + "/new" + std::to_string(i) + ".txt", 1000);
    const std::string id = s.model().open()->saved.id;
    std::shared_ptr<test::Gate> rescan = f.store->gate(GatedStore::rescanCall, 0, id);
    f.store->holding = false;
    const uint32_t gamma = s.node("gamma.txt");
    s.model().rescan(0);
    ASSERT_TRUE(s.model().rescanning());

    // A right click on gamma's row; while its menu is up the rescan ends,
    // then the user chooses Move to Trash in it.
    OutlineTable& table = s.outline();
    const QModelIndex row = s.window->findChild<OutlineView*>()->controller().indexOf(gamma);
    ASSERT_TRUE(row.isValid());
    const std::shared_ptr<ScanIndex> before = s.model().open()->index;
    const bool chosen = chooseFromMenu(table, table.visualRect(row).center(), "Move to Trash", [&] {
        ASSERT_EQ(::unlink((s.root + "/gamma.txt").c_str()), 0);
        rescan->open();
        ASSERT_TRUE(test::settle([&] { return !s.model().rescanning() && s.model().open()->index != before; }));
    });
    ASSERT_TRUE(chosen) << "the menu offered no Move to Trash";
    // The number gamma had names another item now.
    const std::shared_ptr<ScanIndex> after = s.model().open()->index;
    ASSERT_LT(gamma, after->count());
    ASSERT_FALSE(after->nodeAtPath(s.root + "/gamma.txt"));
    EXPECT_FALSE(s.model().deletes().holdsNodes()) << "the menu asked for an item by a number it no longer has";
    if (s.model().deletes().holdsNodes()) {
        EXPECT_EQ(s.answered(), std::vector<std::string>{});
    }
}

}  // namespace varnel::deleteroutestests

namespace varnel::deleteroutestests {

// A match moved to the Trash by keys alone: Ctrl+F, the name, Return,
// Delete, Return on the sheet. The match leaves the results (it lies in the
// scan's Trash now, which the search would find again), the next row is
// chosen, and nothing follows it into the Trash to offer emptying it as the
// next step: Delete then acts on that next row. Undo brings the match back
// to the results, chosen, with no Trash on show either.
TEST(DeleteRoutes, AMatchMovedToTheTrashLeavesTheResultsAndTheNextIsChosen) {
    WindowFixture f;
    f.store->holding = false;
    test::ScopedEnvironment environment;
    const std::string home = f.home.path();
    environment.set("HOME", home).set("XDG_DATA_HOME", home + "/.local/share");
    test::makeFolder(home + "/Documents");
    test::makeFile(home + "/Documents/tax-form.pdf", 300'000);
    test::makeFile(home + "/Documents/tax-form-2024.pdf", 200'000);
    test::makeFile(home + "/Documents/letter.txt", 100'000);
    for (const char* folder : {"/.local", "/.local/share", "/.local/share/Trash", "/.local/share/Trash/files",
                               "/.local/share/Trash/info"})
        test::makeFolder(home + folder);
    f.volumes.folders.insert(home);
    f.volumes.existing.insert(home);
    std::unique_ptr<ScanWindow> window = f.window(WindowFixture::keyOf(home));
    window->resize(1280, 900);
    ASSERT_TRUE(f.scanned(*window));
    ScanModel& model = *window->model();
    ScanView& view = *window->findChild<ScanView*>();
    const auto activate = [&] {
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
    };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        activate();
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
    };
    const auto nodeOf = [&](const std::string& path) { return model.open()->index->nodeAtPath(home + path); };
    const uint32_t form = *nodeOf("/Documents/tax-form.pdf");
    const uint32_t next = *nodeOf("/Documents/tax-form-2024.pdf");
    const auto listed = [&] {
        std::vector<uint32_t> rows;
        if (const auto& results = model.find().results())
            for (const FoundRow& row : results->rows) rows.push_back(row.id);
        return rows;
    };
    // No view offers to empty the Trash as what comes next.
    const auto offersEmptyTrash = [&] {
        auto* button = view.findChild<QWidget*>(QStringLiteral("empty trash"));
        return button && button->isVisible();
    };

    activate();
    press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window->toolbar()->searchField(), "tax-form");
    ASSERT_TRUE(test::settle([&] { return listed() == std::vector<uint32_t>{form, next}; }));
    QTest::keyClick(window->toolbar()->searchField(), Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] { return model.map().selected() == std::vector<uint32_t>{form}; }));
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = view.findPane();
        return pane && pane->table() && window->focusWidget() == pane->table();
    })) << "Return moves the keyboard into the results";
    press(Qt::Key_Delete);
    ASSERT_TRUE(test::settle([&] { return model.deletes().plan().has_value(); }));
    ASSERT_TRUE(test::settle([&] { return view.deleteSheet() && view.deleteSheet()->isActiveWindow(); }))
        << (view.deleteSheet() ? "inactive" : "no sheet");
    QTest::keyClick(view.deleteSheet(), Qt::Key_Return);
    ASSERT_TRUE(test::settle([&] { return model.deletes().status() && !model.deletes().working(); }));
    ASSERT_EQ(model.deletes().status()->outcome.done, 1);
    ASSERT_TRUE(test::settle([&] { return model.map().selected() == std::vector<uint32_t>{next}; }))
        << "the next row is chosen";
    EXPECT_EQ(listed(), std::vector<uint32_t>{next}) << "the match in the Trash is no result";
    EXPECT_FALSE(offersEmptyTrash());
    ASSERT_TRUE(test::settle([&] {
        FindPane* pane = view.findPane();
        return pane && pane->table() && pane->table()->selectedNodes() == std::vector<uint32_t>{next};
    }));

    // Delete again asks for the row now chosen.
    press(Qt::Key_Delete);
    ASSERT_TRUE(test::settle([&] { return model.deletes().plan().has_value(); }));
    ASSERT_EQ(model.deletes().plan()->items.size(), 1u);
    EXPECT_EQ(model.deletes().plan()->items.front().id, home + "/Documents/tax-form-2024.pdf");
    model.deletes().cancel();

    // Undo puts it back where it was, and back among the results.
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::settle([&] {
        return model.deletes().status() && model.deletes().status()->outcome.putBack && !model.deletes().working();
    }));
    const uint32_t back = *nodeOf("/Documents/tax-form.pdf");
    ASSERT_TRUE(test::settle([&] {
        const std::vector<uint32_t> rows = listed();
        return std::find(rows.begin(), rows.end(), back) != rows.end();
    }));
    EXPECT_EQ(model.map().selected(), std::vector<uint32_t>{back});
    EXPECT_FALSE(offersEmptyTrash());
    window.reset();
}

}  // namespace varnel::deleteroutestests
