// The outline's model and controller on small real indexes: the model's
// contract under the checker, the texts of its cells, sorting and what
// stays open across it, following the map state, keys, double-click,
// header clicks and type-select.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QApplication>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMimeData>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Varnel/Design/Formats.h"
#include "support/NotReadTree.h"
#include "tests/Varnel/Design/RowClicks.h"
#include "tests/Varnel/Outline/OutlineFixture.h"

namespace varnel::outline_test {
namespace {

using test::homeNodes;
using test::IndexMaker;

// homeNodes ids.
constexpr uint32_t home = 0, docs = 1, photos = 2, aJpg = 3, notes = 5, src = 6, cafe = 8, readme = 10;

// Switches the default locale for one test.
class LocaleScope {
public:
    // saved_ has no initialiser of its own, so it is built before this body runs and a
    // default-built QLocale is the default of that moment. That is how the old locale is kept
    // before the new one replaces it.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The home tree with chosen modification times and dominant shares.
class TunedIndex final : public test::SmallIndex {
public:
    // Both maps are keyed by node id and may leave nodes out: a node without an entry has no
    // modification time and keeps the dominant share SmallIndex gives it.
    TunedIndex(std::vector<test::SmallNode> nodes, std::map<uint32_t, uint32_t> modified,
               std::map<uint32_t, uint8_t> share)
        : SmallIndex(std::move(nodes)), modified_(std::move(modified)), share_(std::move(share)) {}
    uint32_t modified(uint32_t n) const override {
        const auto found = modified_.find(n);
        // Zero is the value for an unknown time, which the Modified column shows as a dash.
        return found == modified_.end() ? 0 : found->second;
    }
    uint8_t dominantShare(uint32_t n) const override {
        const auto found = share_.find(n);
        return found == share_.end() ? SmallIndex::dominantShare(n) : found->second;
    }

private:
    std::map<uint32_t, uint32_t> modified_;
    std::map<uint32_t, uint8_t> share_;
};

TEST(OutlineControllerModel, PassesTheModelCheckerWhileFollowingTheMap) {
    IndexMaker maker;
    Outline outline;
    // Attached before any content arrives, so the checker sees each change from the empty model
    // on. Fatal ends the run at the first broken rule, which is why the steps below need few
    // expectations of their own.
    QAbstractItemModelTester checker(&outline.controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    outline.state.show(maker.tree(homeNodes()), "home");
    outline.table.expandAll();
    // Sorting while everything is expanded makes the model rearrange nested rows, not just the top
    // level.
    outline.controller.sortClicked(OutlineController::nameColumn, Qt::AscendingOrder);
    outline.state.zoom(docs);
    outline.table.expandAll();
    outline.state.zoomOut(0);
    outline.state.show(maker.tree(homeNodes()), "home");  // a rescan
    // Clearing while rows are on show has to take them away through the model's own signals, or
    // the checker and the table would hold indexes to rows that are gone.
    outline.state.clear();
    EXPECT_EQ(outline.controller.rowCount(), 0);
}

TEST(OutlineControllerModel, ShowsTheZoomedFolderAsTheOnlyTopRowExpanded) {
    IndexMaker maker;
    Outline outline;
    EXPECT_EQ(outline.controller.rowCount(), 0) << "no content, no rows";
    outline.state.show(maker.tree(homeNodes()), "home");
    ASSERT_EQ(outline.controller.rowCount(), 1);
    // Nobody opened this row: showing content expands the top row by itself, and zooming does the
    // same for docs below.
    EXPECT_TRUE(outline.isOpen(home));
    // Stored order: largest subtree first (docs 7500, src 2000, Café 1000, readme, tiny).
    EXPECT_EQ(outline.rowsOf(home), (std::vector<uint32_t>{docs, src, cafe, readme, 11}));
    // Files and empty folders show no disclosure.
    EXPECT_TRUE(outline.controller.hasChildren(outline.row(docs)));
    EXPECT_FALSE(outline.controller.hasChildren(outline.row(readme)));

    outline.state.zoom(docs);
    ASSERT_EQ(outline.controller.rowCount(), 1);
    // The zoomed folder replaces the old top row instead of being added beside it, so row 0
    // without a parent is the place to look for it.
    EXPECT_EQ(OutlineController::nodeOf(outline.controller.index(0, 0)), docs);
    EXPECT_TRUE(outline.isOpen(docs));
    outline.state.zoomOut(0);
    EXPECT_EQ(OutlineController::nodeOf(outline.controller.index(0, 0)), home);
}

TEST(OutlineControllerModel, CellTexts) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime now = QDateTime::currentDateTime();
    // Turns a date into the index's form, seconds counted from the start of 2001 in UTC, by taking
    // that moment's Unix time away.
    const auto since2001 = [](const QDateTime& at) { return uint32_t(at.toSecsSinceEpoch() - 978307200); };
    // Noon keeps both times well inside their calendar days, so only the day decides between
    // "Today" and "Yesterday".
    const QDateTime noonToday(now.date(), QTime(12, 0));
    const QDateTime noonYesterday(now.date().addDays(-1), QTime(12, 0));
    const QDateTime longAgo(QDate(2019, 3, 5), QTime(12, 0));
    // Photos holds 2 of its files' kinds as the shares say; docs and src are tuned.
    TunedIndex index(homeNodes(),
                     {{docs, since2001(noonToday)}, {photos, since2001(noonYesterday)}, {src, since2001(longAgo)}},
                     {{docs, 203}, {src, 204}, {readme, 10}});
    // Declared before the outline and therefore destroyed after it, so the folder with the index
    // file is there for as long as the outline shows that index.
    test::TempFolder folder;
    Outline outline;
    outline.state.show(IndexMaker::tree(index.write(folder / "tuned.varnel", "/data/home")), "home");
    // photos lies inside docs, and its Modified cell is read below, so docs is opened first.
    outline.open(docs);

    // Totals by an independent sum of the files below.
    const int64_t docsBytes = 4000 + 3000 + 500, homeBytes = docsBytes + 2000 + 1000 + 100 + 15;
    struct Case {
        uint32_t node;
        int column;
        QString text;
    };
    using C = OutlineController;
    // Items counts everything below a folder at any depth: the 4 of docs are photos, the two files
    // in it and notes. Bytes work the same way, 7500 for docs and 10615 for home, a share of about
    // 0.707. For the kind, 203 of 255 is about 0.796 and falls short of 0.8, while 204 of 255
    // reaches it.
    const Case cases[] = {
        {home, C::nameColumn, "home"},
        {home, C::sizeColumn, Formats::bytes(homeBytes)},
        {docs, C::sizeColumn, Formats::bytes(docsBytes)},
        {home, C::shareColumn, "100.0%"},
        {docs, C::shareColumn, C::share(double(docsBytes) / double(homeBytes))},
        {home, C::itemsColumn, "12"},
        {docs, C::itemsColumn, "4"},
        {readme, C::itemsColumn, ""},
        {docs, C::kindColumn, "Mixed"},     // share byte 203 < 0.8
        {src, C::kindColumn, "Developer"},  // 204 is exactly 0.8
        {readme, C::kindColumn, "Other"},   // a file is never mixed
        {docs, C::modifiedColumn, "Today"},
        {photos, C::modifiedColumn, "Yesterday"},
        {src, C::modifiedColumn, "5 Mar 2019"},
        {readme, C::modifiedColumn, "—"},
        {cafe, C::nameColumn, QString::fromUtf8("Cafe\xCC\x81")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outline.text(c.node, c.column), c.text) << "node " << c.node << " column " << c.column;
    }
    // What the painter gets: glyphs, kind dot, bar.
    const auto cell = [&](uint32_t node, int column) {
        // OutlineCellRole carries one struct with all that is drawn in a cell, so glyph, dot, bar
        // and muting can be checked without painting anything.
        return outline.row(node, column).data(OutlineCellRole).value<OutlineCellContent>();
    };
    EXPECT_EQ(cell(docs, C::nameColumn).glyph, OutlineCellContent::Glyph::folder);
    EXPECT_EQ(cell(readme, C::nameColumn).glyph, OutlineCellContent::Glyph::file);
    EXPECT_EQ(cell(home, C::shareColumn).fraction, 1.0);
    EXPECT_TRUE(cell(docs, C::modifiedColumn).muted);
    // Compared by address: the cell points at a member of Palette rather than holding a colour of
    // its own.
    EXPECT_EQ(cell(src, C::kindColumn).dot, &Palette::kindDeveloper);
    // Columns and their identifiers as the painter reads them.
    const char* identifiers[] = {"name", "size", "share", "kind", "items", "modified", "status"};
    // Ties each column number to its identifier. The array is in column order, so a column that is
    // added or moved has to be added or moved here too.
    for (int i = 0; i < C::columnTotal; ++i) {
        EXPECT_EQ(outline.controller.headerData(i, Qt::Horizontal, OutlineColumnRole).toString(), identifiers[i]);
    }
    EXPECT_TRUE(outline.table.isColumnHidden(C::statusColumn)) << "a finished scan has no Status column";
}

// A folder the scan could not read reads "Not read" where a folder's kind
// stands, with the reason on every cell of its row (tool tip and what a
// screen reader describes), rather than passing for an empty folder.
TEST(OutlineControllerModel, AFolderTheScanCouldNotReadIsMarkedWithItsReason) {
    test::NotReadTree scanned;
    // Must come before the check on the index: where the tree can't be set up there is a reason in
    // skipped, and the test is then left out instead of failing.
    if (!scanned.skipped.empty()) GTEST_SKIP() << scanned.skipped;
    ASSERT_TRUE(scanned.index) << "the scan as nobody ended with " << scanned.status;
    Outline outline;
    outline.state.show(test::IndexMaker::tree(scanned.index), "tree");
    const uint32_t closed = scanned.node("closed"), open = scanned.node("open");
    using C = OutlineController;
    EXPECT_EQ(outline.text(closed, C::kindColumn), "Not read");
    // The cell says "Not read" in place of a kind, so there is no kind whose colour a dot could
    // show.
    EXPECT_EQ(outline.row(closed, C::kindColumn).data(OutlineCellRole).value<OutlineCellContent>().dot, nullptr);
    for (int column : {int(C::nameColumn), int(C::kindColumn), int(C::itemsColumn)}) {
        EXPECT_EQ(outline.row(closed, column).data(Qt::ToolTipRole).toString(),
                  "Not read: Permission denied: needs an administrator scan");
        EXPECT_EQ(outline.row(closed, column).data(Qt::AccessibleDescriptionRole).toString(),
                  "Not read: Permission denied: needs an administrator scan");
    }
    EXPECT_EQ(outline.text(open, C::kindColumn), "Mixed") << "a folder it read keeps its kind";
    // The tool tip is a null variant, not an empty string, so a folder that was read has none at
    // all.
    EXPECT_TRUE(outline.row(open, C::nameColumn).data(Qt::ToolTipRole).isNull());
}

TEST(OutlineControllerTexts, CountsAndDates) {
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom), us(QLocale::English, QLocale::UnitedStates);
    // Counts are written out in full with the locale's grouping up to 999,999 and shortened from
    // one million on. The short form keeps one decimal and rounds: 1,250,000 is 1.25 million and
    // becomes 1.3M.
    EXPECT_EQ(OutlineController::count(999'999, uk), "999,999");
    EXPECT_EQ(OutlineController::count(1'000'000, uk), "1.0M");
    EXPECT_EQ(OutlineController::count(1'250'000, uk), "1.3M");
    EXPECT_EQ(OutlineController::count(0, uk), "0");

    // The current time is handed to date() as an argument, so the expected words hold on whatever
    // day the test runs.
    const QDateTime now(QDate(2026, 6, 15), QTime(9, 30));
    const auto at = [](QDate day, QTime time) {
        return uint32_t(QDateTime(day, time).toSecsSinceEpoch() - 978307200);
    };
    struct Case {
        uint32_t seconds;
        const QLocale& locale;
        const char* text;
    };
    // Days are compared by calendar, not by hours passed: 23:59 on the 14th is under ten hours
    // before now and still reads "Yesterday". Two days back the date is written out, without the
    // year while that is the current one. A different year is added whether it is past or future.
    // The values 0, 1 and the largest one are markers with texts of their own.
    const Case cases[] = {
        {at(QDate(2026, 6, 15), QTime(0, 0, 1)), uk, "Today"},
        {at(QDate(2026, 6, 14), QTime(23, 59)), uk, "Yesterday"},
        {at(QDate(2026, 6, 13), QTime(12, 0)), uk, "13 Jun"},
        {at(QDate(2026, 6, 13), QTime(12, 0)), us, "Jun 13"},
        {at(QDate(2025, 12, 31), QTime(12, 0)), uk, "31 Dec 2025"},
        {at(QDate(2025, 12, 31), QTime(12, 0)), us, "Dec 31, 2025"},
        {at(QDate(2027, 1, 2), QTime(12, 0)), uk, "2 Jan 2027"},
        {0, uk, "—"},
        // Times the index cannot hold exactly: before 2001 (stored as 1) and
        // from 2137-02-07 on.
        {1, uk, "before 2001"},
        {0xFFFFFFFF, us, "2137 or later"},
    };
    for (const Case& c : cases) EXPECT_EQ(OutlineController::date(c.seconds, now, c.locale), c.text) << c.text;

    // The last argument says whether the node is a folder. Only then does the share count: at 203
    // kind 3 is hidden behind "Mixed", at 204 it shows. For a file even a share of 0 leaves the
    // kind in place.
    EXPECT_EQ(OutlineController::kindText(3, 203, true), "Mixed");
    EXPECT_EQ(OutlineController::kindText(3, 204, true), "Documents");
    EXPECT_EQ(OutlineController::kindText(3, 0, false), "Documents");
    EXPECT_EQ(OutlineController::kindText(9, 255, true), "System");
}

TEST(OutlineControllerSort, ReopensWhatWasOpenParentsFirst) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    outline.open(docs);
    outline.open(photos);
    // A file two levels down is selected, so the sorts below have to bring back both open folders
    // before its row can be found and selected again.
    outline.state.select(aJpg);
    ASSERT_TRUE(outline.isOpen(photos));

    outline.controller.sortClicked(OutlineController::nameColumn, Qt::AscendingOrder);
    // Natural, case- and accent-folded name order.
    EXPECT_EQ(outline.rowsOf(home), (std::vector<uint32_t>{cafe, docs, readme, src, 11}));
    // The order applies at each level: notes and photos change places inside docs just as the
    // folders do under home.
    EXPECT_EQ(outline.rowsOf(docs), (std::vector<uint32_t>{notes, photos}));
    EXPECT_TRUE(outline.isOpen(docs));
    EXPECT_TRUE(outline.isOpen(photos)) << "a child reopens once its parent has";
    // The controller's own record of open folders must agree with what the table shows, the top
    // row included.
    EXPECT_EQ(outline.controller.expandedNodes(), (std::set<uint32_t>{home, docs, photos}));
    ASSERT_EQ(outline.table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(OutlineController::nodeOf(outline.table.selectionModel()->selectedRows().front()), aJpg);

    // A second sort starts from what the first one reopened, so state lost on the way would show
    // here. Ascending by size gives 15, 100, 1000, 2000 and 7500 bytes under home, and 500 before
    // 7000 under docs.
    outline.controller.sortClicked(OutlineController::sizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(outline.rowsOf(docs), (std::vector<uint32_t>{notes, photos}));
    EXPECT_EQ(outline.rowsOf(home), (std::vector<uint32_t>{11, readme, cafe, src, docs}));
    EXPECT_TRUE(outline.isOpen(photos));
}

TEST(OutlineControllerSort, HeaderClicksAndTheUnsortableShareColumn) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    QHeaderView* header = outline.table.header();
    const auto click = [&](int section) {
        // Uses the section's place in the viewport, which takes scrolling into account, and aims
        // at its middle, since a press near an edge would start resizing the column instead.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    EXPECT_EQ(header->sortIndicatorSection(), OutlineController::sizeColumn);

    // A header view moves its sort indicator by itself when a section is clicked. Share can't be
    // sorted by, so the controller has to put section and direction back and leave the rows as
    // they are.
    click(OutlineController::shareColumn);
    EXPECT_EQ(header->sortIndicatorSection(), OutlineController::sizeColumn) << "the indicator goes back";
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(outline.controller.currentSort(), OutlineSort::largestFirst());
    EXPECT_EQ(outline.rowsOf(home).front(), docs);

    struct Step {
        int section;
        OutlineColumn column;
        bool ascending;
    };
    // The steps run in order on one header, each from the state the last one left. Name, kind and
    // modified start ascending on their first click, while items and size start with the largest.
    // Only the second name click meets the column already sorted, and so reverses it.
    const Step steps[] = {
        {OutlineController::nameColumn, OutlineColumn::name, true},  // first click: ascending
        {OutlineController::nameColumn, OutlineColumn::name, false},  // second: reversed
        {OutlineController::itemsColumn, OutlineColumn::items, false},
        {OutlineController::kindColumn, OutlineColumn::kind, true},
        {OutlineController::modifiedColumn, OutlineColumn::modified, true},
        {OutlineController::sizeColumn, OutlineColumn::size, false},
    };
    for (const Step& step : steps) {
        click(step.section);
        EXPECT_EQ(outline.controller.currentSort(), (OutlineSort{step.column, step.ascending})) << step.section;
    }
    // Name was last sorted descending, but after other columns it starts ascending again: a
    // column's earlier direction is not remembered.
    click(OutlineController::nameColumn);
    click(OutlineController::shareColumn);
    // The refused click returns to the sort in force just before it, here name ascending, not to
    // the size order the table started with.
    EXPECT_EQ(header->sortIndicatorSection(), OutlineController::nameColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(outline.controller.currentSort(), (OutlineSort{OutlineColumn::name, true}));
}

TEST(OutlineControllerInput, DoubleClickZoomsAndNeverTogglesTheRow) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    outline.open(docs);
    // Held as during a zoom animation, so the table keeps its rows to look at.
    outline.handOver.hold();
    const auto doubleClick = [&](uint32_t node) {
        const QPoint at = outline.table.visualRect(outline.row(node, OutlineController::nameColumn)).center();
        // As a window system delivers it: press, release, double-click, release.
        QWidget* viewport = outline.table.viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        // Built by hand so that the double-click event comes between two complete steps of the
        // sequence. The first click has already gone to the row by then, just as with a real
        // mouse.
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &twice);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    };
    doubleClick(docs);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home, docs}));
    // A tree view by default toggles a row on double-click. Starting once from an open folder and
    // once from a closed one catches a toggle in either direction.
    EXPECT_TRUE(outline.isOpen(docs)) << "an open folder stays open";

    outline.state.zoomOut(0);
    doubleClick(src);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home, src}));
    EXPECT_FALSE(outline.isOpen(src)) << "a closed folder stays closed";

    outline.state.zoomOut(0);
    doubleClick(readme);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home})) << "a file is not zoomed into";

    // Ends the hold taken above. The controller is then told to look at the state again, so that
    // the zoom that follows reaches the rows at once and src becomes the top row.
    outline.handOver.cancel();
    outline.controller.stateChanged();
    outline.state.zoom(src);
    EXPECT_EQ(OutlineController::nodeOf(outline.controller.index(0, 0)), src);
}

// Qt marks the current cell focused to assistive technology whatever has
// the keyboard, so the outline's row claimed the focus beside the map's
// selected tile. The table has a current row only while it has the focus:
// the first selected row when the focus comes, none once it leaves.
TEST(OutlineControllerInput, TheCurrentRowClaimsTheFocusOnlyWhileTheTableHasIt) {
    IndexMaker maker;
    Outline outline;
    // A second window that can hold the keyboard focus, so the table can lose it to something and
    // get it back.
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    outline.state.show(maker.tree(homeNodes()), "home");
    // Qt gives the focus to a widget only in the active window, so each change of focus in this
    // test activates the window first.
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus(Qt::TabFocusReason);
    outline.state.select(aJpg);  // the map's selection, revealed in the table
    EXPECT_FALSE(outline.table.hasFocus());
    EXPECT_FALSE(outline.table.currentIndex().isValid());
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&outline.table);
    ASSERT_TRUE(table && table->tableInterface());
    // Counts the rows whose first cell calls itself focused to assistive technology. Asking
    // through the accessibility interface checks what a screen reader is told, which is not the
    // same as hasFocus().
    const auto focusedCells = [&] {
        int focused = 0;
        QAccessibleTableInterface* cells = table->tableInterface();
        for (int row = 0; row < cells->rowCount(); ++row) {
            QAccessibleInterface* cell = cells->cellAt(row, 0);
            if (cell && cell->state().focused) ++focused;
        }
        return focused;
    };
    EXPECT_EQ(focusedCells(), 0);
    QApplication::setActiveWindow(&outline.table);
    outline.table.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(outline.table.hasFocus());
    // Nothing set a current row here. It comes from the selection made while the focus was
    // elsewhere, so the keys have a place to start from.
    EXPECT_EQ(OutlineController::nodeOf(outline.table.currentIndex()), aJpg);
    EXPECT_EQ(focusedCells(), 1);
    // Keys go on from the selected row.
    QTest::keyClick(&outline.table, Qt::Key_Down);
    // Had the current row been missing or at the top, the Down key would not have gone on from the
    // selected file. It is enough here that the selection has moved off it.
    EXPECT_NE(outline.state.selection(), std::optional<uint32_t>(aJpg));
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus(Qt::TabFocusReason);
    // Losing the focus clears the current row only. The selection belongs to the map as well, and
    // has to outlast this.
    EXPECT_FALSE(outline.table.currentIndex().isValid());
    EXPECT_EQ(focusedCells(), 0);
    EXPECT_TRUE(outline.state.selection()) << "the selection stays";
}

TEST(OutlineControllerInput, KeysSelectionAndTypeSelect) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    outline.table.setFocus();

    // Table selection goes to the map, in row order.
    auto* selection = outline.table.selectionModel();
    // Selected in the reverse of their order on screen, so the result below can only be right if
    // the selection is put in row order on its way to the map.
    selection->select(outline.row(src), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(outline.row(docs), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(outline.state.selected(), (std::vector<uint32_t>{docs, src}));

    // The map's selection comes back, its ancestors opened.
    outline.state.select(aJpg);
    EXPECT_TRUE(outline.isOpen(docs));
    EXPECT_TRUE(outline.isOpen(photos));
    ASSERT_EQ(selection->selectedRows().size(), 1);
    EXPECT_EQ(OutlineController::nodeOf(selection->selectedRows().front()), aJpg);

    // Type-select matches names from the start of the word.
    outline.table.setCurrentIndex(outline.row(home));
    // The search starts from the current row, set to home just before so that the starting point
    // is known. The match becomes the selection and reaches the map as a click would.
    outline.table.keyboardSearch(QStringLiteral("sr"));
    EXPECT_EQ(outline.state.selected(), (std::vector<uint32_t>{src}));

    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<uint32_t> path;
    };
    // The keys run one after another on the same outline, so each expected path builds on the one
    // before. Return needs the selection that type-select has just made. The plain Up comes last
    // and must leave the path where Control+Up put it.
    const Key keys[] = {
        {Qt::Key_Return, {}, {home, src}},                // zooms into the selection
        {Qt::Key_Up, Qt::ControlModifier, {home}},        // one level up
        {Qt::Key_Up, {}, {home}},                         // plain Up moves in the table only
    };
    for (const Key& key : keys) {
        QTest::keyClick(&outline.table, Qt::Key(key.key), key.modifiers);
        EXPECT_EQ(outline.state.path(), key.path) << key.key;
    }
    outline.state.zoom(docs);
    QTest::keyClick(&outline.table, Qt::Key_Escape);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home}));
    // Return on a selected file opens it: there is nothing to zoom into.
    QSignalSpy opens(&outline.table, &OutlineTable::openRequested);
    outline.state.select(aJpg);
    QTest::keyClick(&outline.table, Qt::Key_Return);
    // The spy counts over the rest of the test. Return on the file raises it to one, and it must
    // still be one after Return on a folder, which zooms instead of asking to open anything.
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home}));
    outline.state.select(src);
    QTest::keyClick(&outline.table, Qt::Key_Return);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(outline.state.path(), (std::vector<uint32_t>{home, src}));
    outline.state.zoomOut(0);

    // Dragging rows out gives their file URLs.
    std::unique_ptr<QMimeData> drag(outline.controller.mimeData({outline.row(docs), outline.row(docs, 1)}));
    ASSERT_TRUE(drag);
    // Two cells of the same row were passed in, name and size, as happens when whole rows are
    // dragged. They give one URL, not two. The path is made of the index's root and the names
    // below it.
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile("/data/home/docs")});
}

}  // namespace
}  // namespace varnel::outline_test

namespace varnel::outline_test {
namespace {

TEST(OutlineControllerReports, OpeningAThousandRowsOrMoreLeavesATimingLine) {
    // The report groups its numbers by locale, and the texts compared below are written as "1,000"
    // and "1,003".
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    IndexMaker maker;
    // The two counts lie on either side of the limit. Each gets an Outline of its own, so the
    // second round can't see measurements from the first.
    for (const int count : {999, 1000}) {
        Outline outline;
        outline.state.show(maker.tree(wideNodes(count)), "root");
        outline.open(1);
        // Lets pending events run before the report is read, so the opening is finished and its
        // rows are laid out.
        QCoreApplication::processEvents();
        if (count < 1000) {
            EXPECT_FALSE(outline.measurements.outlineReport());
            continue;
        }
        ASSERT_TRUE(outline.measurements.outlineReport());
        // Searching backwards from position 0 can match only at the very start, so this tests how
        // the line begins and leaves the measured time open.
        EXPECT_EQ(outline.measurements.outlineReport()->rfind("Outline opened 1,000 rows in ", 0), 0u)
            << *outline.measurements.outlineReport();
        outline.controller.sortClicked(OutlineController::nameColumn, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        ASSERT_TRUE(outline.measurements.outlineReport());
        // The sort handles each row on show, not just the opened ones: 1,000 rows plus three
        // others. In the same way wideNodes(60) shows 63 rows further down.
        EXPECT_NE(outline.measurements.outlineReport()->find("sorted by name 1,003 rows"), std::string::npos)
            << *outline.measurements.outlineReport();
    }
}

}  // namespace
}  // namespace varnel::outline_test

namespace varnel::outline_test {
namespace {

TEST(OutlineControllerInput, AContextMenuSelectsItsRowUnlessTheRowIsSelected) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    outline.state.selectAll({docs, src});
    ASSERT_EQ(outline.table.selectionModel()->selectedRows().size(), 2);

    // Asked through the Kind column, because a cell anywhere in a selected row counts as inside
    // the selection. The menu is then for both folders, and neither is dropped.
    EXPECT_FALSE(outline.table.menuNodes(outline.row(src, OutlineController::kindColumn)).empty());
    EXPECT_EQ(outline.state.selected(), (std::vector<uint32_t>{docs, src})) << "inside the selection: kept";
    EXPECT_FALSE(outline.table.menuNodes(outline.row(readme)).empty());
    EXPECT_EQ(outline.state.selected(), (std::vector<uint32_t>{readme}));
    // An invalid index is what a point below the last row gives. The result is empty, which
    // callers take as no menu.
    EXPECT_TRUE(outline.table.menuNodes(QModelIndex()).empty()) << "below the last row: no menu";
}

// A right click anywhere on a row, from its top pixel to its bottom one,
// under the header and after the table scrolled, is for that row: the
// press selects it and the menu asks for it alone, at the pointer. A
// context-menu event alone does the same for a row that was not selected.
TEST(OutlineControllerInput, ARightClickIsForTheRowUnderThePointerToItsEdges) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(wideNodes(60)), "root");
    outline.open(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(outline.table.header()->isVisible());
    ASSERT_GT(outline.table.header()->height(), 0);
    // Node ids from top to bottom, so a position in this list is also a row number. The checks
    // below use it to go from a row on screen to its node.
    const std::vector<uint32_t> shown = shownInOrder(outline);
    ASSERT_EQ(shown.size(), 63u);
    QSignalSpy asked(&outline.table, &OutlineTable::contextMenuRequested);
    QWidget* viewport = outline.table.viewport();
    // First at the top, then scrolled. A mistake about the header's height or the scroll offset
    // would pass one of the two and pick a neighbouring row in the other.
    for (const int notches : {0, 3}) {
        test::wheelDown(outline.table, notches);
        const int offset = outline.table.verticalScrollBar()->value();
        if (notches) {
            ASSERT_GT(offset, 0) << "the wheel scrolled";
        }
        // After scrolling, the row at pixel 0 may be cut off by the upper edge. The next one down
        // is the first with both its top and bottom pixel on screen.
        const int first = test::rowAtPixel(outline.table, 0) + 1;  // the first whole row
        for (const int row : {first, first + 1, first + 6}) {
            for (const int y : test::pixelRowsOf(test::topOfRow(outline.table, row))) {
                for (const bool press : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "offset " << offset << ", row " << row << ", pixel " << y
                                                    << (press ? ", whole click" : ", menu event alone"));
                    ASSERT_LT(y, viewport->height());
                    // Another row selected before, so a menu event alone must move the selection.
                    outline.state.select(shown[size_t(row) + 2]);
                    ASSERT_EQ(outline.table.verticalScrollBar()->value(), offset) << "the selection showed already";
                    asked.clear();
                    const QPoint at(60, y);
                    if (press) {
                        test::rightClick(outline.table, at);
                    } else {
                        test::menuEventAt(outline.table, at);
                    }
                    ASSERT_EQ(asked.count(), 1);
                    // The signal's first argument is the list of nodes the menu is for, the second
                    // the place to open it in screen coordinates. The row selected just before
                    // must be in neither the list nor the selection.
                    EXPECT_EQ(asked[0][0].value<std::vector<uint32_t>>(), std::vector<uint32_t>{shown[size_t(row)]});
                    EXPECT_EQ(asked[0][1].value<QPoint>(), viewport->mapToGlobal(at));
                    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{shown[size_t(row)]});
                }
            }
        }
    }
    // Below the last row: no menu.
    outline.state.show(maker.tree(homeNodes()), "home");
    QCoreApplication::processEvents();
    asked.clear();
    // The home tree has only six rows on show, home and its five children, so a point two pixels
    // above the lower edge is past the last one.
    test::rightClick(outline.table, QPoint(60, viewport->height() - 2));
    EXPECT_EQ(asked.count(), 0);
}

// The Menu key (the window system sends its context-menu event to the
// table, which has the focus) and Shift+F10 are for the current row, and
// the menu opens at that row.
TEST(OutlineControllerInput, TheMenuKeyAndShiftF10AreForTheCurrentRowAndOpenAtIt) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(wideNodes(60)), "root");
    outline.open(1);
    QApplication::setActiveWindow(&outline.table);
    outline.table.setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const std::vector<uint32_t> shown = shownInOrder(outline);
    QSignalSpy asked(&outline.table, &OutlineTable::contextMenuRequested);
    QWidget* viewport = outline.table.viewport();
    // Does what a window system does for the Menu key: the event is marked as coming from the
    // keyboard, carries the place of the text cursor and goes to the table itself, not to its
    // viewport. That place comes from the input method query, so the table has to answer it with
    // the current row.
    const auto menuKey = [&] {
        const QPoint at = outline.table.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, outline.table.mapToGlobal(at), Qt::NoModifier);
        QCoreApplication::sendEvent(&outline.table, &menu);
    };
    const auto shiftF10 = [&] { QTest::keyClick(&outline.table, Qt::Key_F10, Qt::ShiftModifier); };
    outline.state.select(shown[4]);
    // The two lambdas have different types, so std::function gives them a common one and the same
    // checks can run for both keys.
    for (const auto& [name, ask] : {std::pair<const char*, std::function<void()>>{"Menu", menuKey},
                                    std::pair<const char*, std::function<void()>>{"Shift+F10", shiftF10}}) {
        // Down from the selection, then far down so that the table scrolls.
        for (const int downs : {1, 20}) {
            SCOPED_TRACE(testing::Message() << name << " after " << downs << " Down");
            // The presses add up, as nothing puts the selection back between rounds: 42 in all
            // from row 4. There are 58 rows below it, so the end is never reached and each press
            // has a row to go to.
            for (int i = 0; i < downs; ++i) QTest::keyClick(&outline.table, Qt::Key_Down);
            const std::vector<uint32_t> selected = outline.state.selected();
            ASSERT_EQ(selected.size(), 1u);
            const size_t row = size_t(std::find(shown.begin(), shown.end(), selected.front()) - shown.begin());
            asked.clear();
            ask();
            ASSERT_EQ(asked.count(), 1);
            EXPECT_EQ(asked[0][0].value<std::vector<uint32_t>>(), std::vector<uint32_t>{shown[row]});
            // At the row, which shows.
            const QPoint at = viewport->mapFromGlobal(asked[0][1].value<QPoint>());
            // The menu's place comes in screen coordinates and is turned back into the viewport's.
            // It must fall on the current row and inside the visible part, which after twenty
            // Downs holds only if the table has scrolled along.
            EXPECT_EQ(test::rowAtPixel(outline.table, at.y()), int(row)) << at.y();
            EXPECT_TRUE(viewport->rect().contains(at)) << at.x() << "," << at.y();
        }
    }
    // Nothing current and nothing selected: no menu.
    outline.state.select(std::nullopt);
    // Clearing the selection does not have to clear the current row, which the keyboard menu goes
    // by. NoUpdate removes it without touching the selection again.
    outline.table.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    asked.clear();
    menuKey();
    EXPECT_EQ(asked.count(), 0);
}

// Twelve folders one inside the other, a file at the bottom.
std::vector<test::SmallNode> deepNodes() {
    // A node's place in the list is its id, and each entry names its parent by that id. The root
    // comes first, with no parent.
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0}};
    for (uint32_t level = 1; level <= 12; ++level) {
        // Level n has id n, so its parent is n - 1: level1 hangs below the root and level12 below
        // level11.
        nodes.push_back({level - 1, "level" + std::to_string(level), NodeFlags::folder, 0, 0});
    }
    // Its id is 13, below level12. Its 100 bytes are all the tree holds.
    nodes.push_back({12, "bottom.txt", NodeFlags::file, 0, 100});
    return nodes;
}

TEST(OutlineControllerPlace, ADeepSelectionWidensTheNameColumnUntilTheNextRebuild) {
    IndexMaker maker;
    Outline outline;
    // Narrow on purpose: with this little room the Name column falls to its smallest width, and a
    // deep row can't fit without widening it.
    outline.table.resize(520, 300);
    QCoreApplication::processEvents();
    outline.state.show(maker.tree(deepNodes()), "root");
    QHeaderView* header = outline.table.header();
    EXPECT_EQ(header->sectionSize(OutlineController::nameColumn), 200) << "never narrower than 200";

    outline.state.select(13);
    // Selecting the file opens each folder above it. Row 12 is its direct parent, so the file has
    // a row only if the whole chain is open.
    ASSERT_TRUE(outline.table.isExpanded(outline.row(12)));
    const QRect cell = outline.table.visualRect(outline.row(13));
    // How far the cell's content starts from the left edge of the Name column. Both positions move
    // with horizontal scrolling, so their difference does not depend on it.
    const int indentation = cell.left() - header->sectionViewportPosition(OutlineController::nameColumn);
    EXPECT_GE(indentation, 12 * 14);
    // Past the indentation at least 170 pixels are left for the name. With twelve levels of 14
    // pixels or more, that makes the column at least 338 wide, well over the 200 it started with.
    EXPECT_GE(header->sectionSize(OutlineController::nameColumn), indentation + 170);
    EXPECT_GT(outline.table.horizontalScrollBar()->value(), 0) << "scrolled to the deep row";

    outline.state.select(std::nullopt);
    EXPECT_GT(header->sectionSize(OutlineController::nameColumn), 200) << "kept until the next rebuild";
    // Zooming builds the rows anew and sets the width back. Nothing is selected any more, so no
    // deep row asks for the room again.
    outline.state.zoom(1);
    EXPECT_EQ(header->sectionSize(OutlineController::nameColumn), 200);
}

}  // namespace
}  // namespace varnel::outline_test
