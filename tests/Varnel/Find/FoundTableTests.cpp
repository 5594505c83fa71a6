// The found table over lists made by hand and over a real map state: its
// columns, its sorts (the list's own order kept or reversed without a
// comparison, the other keys stable), the selection shared with the map in
// both directions without echo, the same list arriving again, keys, the
// context menu's "Show in Outline" and the cells' texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/OutlineCell.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Find/FoundInput.h"
#include "tests/Varnel/Model/FindFixture.h"

namespace found_table_tests {

using namespace varnel;
using Column = FoundTableModel::Column;
using Nodes = std::vector<uint32_t>;

// A list in the order a search gives it, largest first.
std::shared_ptr<const FoundList> listOf(std::vector<FoundRow> rows, bool truncated = false) {
    auto list = std::make_shared<FoundList>();
    list->id = QUuid::createUuid();
    for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = int64_t(i) + 1;
    list->rows = std::move(rows);
    list->truncated = truncated;
    return list;
}

FoundRow rowOf(uint32_t id, const char* name, int64_t bytes, Kind kind, const char* location, uint32_t modified,
               bool folder = false) {
    FoundRow row;
    row.id = id;
    row.name = name;
    row.bytes = bytes;
    row.kind = kind;
    row.location = location;
    row.modified = modified;
    row.isFolder = folder;
    return row;
}

// Five rows with names that sort naturally, equal sizes and kinds for ties.
std::shared_ptr<const FoundList> fiveRows() {
    return listOf({rowOf(21, "file10", 900, Kind::media, "~/b", 300),
                   rowOf(22, "File2", 500, Kind::apps, "~/a10", 100),
                   rowOf(23, "file1", 500, Kind::media, "~/a9", 0),
                   rowOf(24, "alpha", 200, Kind::documents, "/opt", 200),
                   rowOf(25, "Zeta", 100, Kind::apps, "~", 100)});
}

std::vector<uint32_t> shownIds(const FoundTableModel& model) {
    std::vector<uint32_t> ids;
    for (int row = 0; row < model.rows(); ++row) ids.push_back(model.nodeAt(row));
    return ids;
}

TEST(FoundTableModel, ColumnsOfEachKindOfList) {
    FoundTableModel search(false, false);
    QAbstractItemModelTester tester(&search, QAbstractItemModelTester::FailureReportingMode::Fatal);
    search.show(fiveRows());
    QStringList titles;
    for (int i = 0; i < search.columnCount(); ++i) titles << search.headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Name", "Size", "Kind", "Location", "Modified"}));
    EXPECT_EQ(search.currentSort(), (FoundTableModel::Sort{Column::size, false}));

    FoundTableModel largest(true, false);
    largest.show(fiveRows());
    EXPECT_EQ(largest.headerData(0, Qt::Horizontal).toString(), "#");
    EXPECT_EQ(largest.headerData(0, Qt::Horizontal, OutlineColumnRole).toString(), "rank");
    EXPECT_EQ(largest.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(largest.currentSort(), (FoundTableModel::Sort{Column::rank, true}));
    const OutlineCellContent rank = largest.cell(2, Column::rank);
    EXPECT_EQ(rank.text, "3");
    EXPECT_TRUE(rank.muted);

    FoundTableModel unused(false, true);
    unused.show(fiveRows());
    EXPECT_EQ(unused.headerData(4, Qt::Horizontal).toString(), "Last opened");
    EXPECT_EQ(unused.currentSort(), (FoundTableModel::Sort{Column::rank, true})) << "its own order, without a # column";
    EXPECT_TRUE(unused.firstAscending(Column::modified));
    EXPECT_FALSE(search.firstAscending(Column::modified));
    EXPECT_FALSE(search.firstAscending(Column::size));
}

TEST(FoundTableModel, RankAndSizeKeepOrReverseTheListWithoutComparing) {
    FoundTableModel model(true, false);
    model.show(fiveRows());
    const Nodes own{21, 22, 23, 24, 25};
    const Nodes reversed{25, 24, 23, 22, 21};
    const struct {
        FoundTableModel::Sort sort;
        Nodes shown;
    } cases[] = {{{Column::rank, false}, reversed},
                 {{Column::size, true}, reversed},
                 {{Column::size, false}, own},
                 {{Column::rank, true}, own}};
    for (const auto& c : cases) {
        model.setSort(c.sort);
        EXPECT_EQ(shownIds(model), c.shown);
        EXPECT_EQ(model.lastComparisons(), 0);
    }
}

TEST(FoundTableModel, OtherKeysSortStablyBothWays) {
    FoundTableModel model(false, false);
    model.show(fiveRows());
    const struct {
        FoundTableModel::Sort sort;
        Nodes shown;
    } cases[] = {
        // Natural order, case aside: file1 < File2 < file10.
        {{Column::name, true}, {24, 23, 22, 21, 25}},
        {{Column::name, false}, {25, 21, 22, 23, 24}},
        // By label: Apps, Documents, Media; ties in list order both ways.
        {{Column::kind, true}, {22, 25, 24, 21, 23}},
        {{Column::kind, false}, {21, 23, 24, 22, 25}},
        {{Column::location, true}, {24, 25, 23, 22, 21}},
        // No date first; equal dates in list order both ways.
        {{Column::modified, true}, {23, 22, 25, 24, 21}},
        {{Column::modified, false}, {21, 24, 22, 25, 23}},
    };
    for (const auto& c : cases) {
        model.setSort(c.sort);
        EXPECT_EQ(shownIds(model), c.shown) << FoundTableModel::identifier(c.sort.key).toStdString() << " "
                                            << c.sort.ascending;
        EXPECT_GT(model.lastComparisons(), 0);
        for (int row = 0; row < model.rows(); ++row) EXPECT_EQ(model.rowOf(model.nodeAt(row)), row);
    }
}

TEST(FoundTableModel, AppsNeverOpenedComeFirstByLastOpened) {
    FoundTableModel model(false, true);
    std::vector<FoundRow> rows{rowOf(1, "A", 10, Kind::apps, "/opt", 5), rowOf(2, "B", 10, Kind::apps, "/opt", 5),
                               rowOf(3, "C", 10, Kind::apps, "/opt", 5)};
    rows[0].lastOpened = 500;
    rows[2].lastOpened = 100;
    model.show(listOf(rows));
    model.setSort({Column::modified, true});
    EXPECT_EQ(shownIds(model), (Nodes{2, 3, 1}));
    EXPECT_EQ(model.cell(0, Column::modified).text, "Never");
}

TEST(FoundTableModel, CellsSayWhatTheRowHolds) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FoundTableModel model(false, false);
    model.show(listOf({rowOf(7, "Photos", 12'300'000, Kind::media, "~/Pictures", 0, true)}));
    const OutlineCellContent name = model.cell(0, Column::name);
    EXPECT_EQ(name.text, "Photos");
    EXPECT_EQ(name.glyph, OutlineCellContent::Glyph::folder);
    EXPECT_EQ(name.iconColor, &Palette::kindMedia);
    EXPECT_EQ(model.cell(0, Column::size).text, Formats::bytes(12'300'000));
    const OutlineCellContent kind = model.cell(0, Column::kind);
    EXPECT_EQ(kind.text, "Media");
    EXPECT_EQ(kind.dot, &Palette::kindMedia);
    const OutlineCellContent location = model.cell(0, Column::location);
    EXPECT_EQ(location.text, "~/Pictures");
    EXPECT_TRUE(location.muted);
    EXPECT_EQ(model.cell(0, Column::modified).text, "\u2014") << "no date";
    EXPECT_EQ(model.cell(5, Column::name).text, QString()) << "past the end: nothing";
}

// The largest files, with their rank column, in a pane from narrow to wide:
// every kind shows whole, as wide as its cell's painter asks ("Documents"
// was cut to "Doc…nts" at the scan window's first size).
TEST(FoundTable, EveryKindShowsWholeAtEveryWidth) {
    test::FindBench bench;
    FoundTable table(bench.map, true, false, QStringLiteral("Largest files"));
    std::vector<FoundRow> rows;
    const Kind kinds[] = {Kind::other, Kind::apps, Kind::media, Kind::documents, Kind::developer, Kind::system};
    uint32_t id = 1;
    for (Kind kind : kinds) {
        rows.push_back(rowOf(id, "a-rather-long-file-name.bin", 1000 * id, kind, "~/x/y/z", 0));
        ++id;
    }
    table.show(listOf(std::move(rows)));
    table.QWidget::show();
    const int section = *table.rows().section(Column::kind);
    for (int width = 420; width <= 1200; width += 20) {
        table.resize(width, 300);
        QApplication::processEvents();
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            const QModelIndex index = table.model()->index(row, section);
            QStyleOptionViewItem option;
            option.initFrom(&table);
            const int asked = table.itemDelegateForIndex(index)->sizeHint(option, index).width();
            EXPECT_GE(table.horizontalHeader()->sectionSize(section), asked)
                << "width " << width << ": " << table.rows().cell(row, Column::kind).text.toStdString();
        }
    }
}

// The found tables squeezed Name with the others and widened every column
// alike; the outline kept Name wide. One rule for both now: wide, Name and
// Location take every spare pixel while the others keep their width;
// narrower, Name and Location give first, never below a readable width,
// then the others, never below theirs; narrower still, the table scrolls.
TEST(FoundTable, NameAndLocationTakeTheSpareWidthAndGiveItFirst) {
    test::FindBench bench;
    FoundTable table(bench.map, true, false, QStringLiteral("Largest files"));
    table.show(listOf({rowOf(1, "a-rather-long-file-name.bin", 1000, Kind::media, "~/x/y/z", 0)}));
    table.QWidget::show();
    QHeaderView* header = table.horizontalHeader();
    const auto section = [&](Column column) { return header->sectionSize(*table.rows().section(column)); };
    const auto preferred = [](Column column) { return FoundTableModel::width(column) + FoundTable::intercellSpacing; };
    const std::vector<Column> kept{Column::rank, Column::size, Column::kind, Column::modified};
    for (const int width : {1600, 1200}) {
        table.resize(width, 300);
        QApplication::processEvents();
        SCOPED_TRACE(width);
        for (Column column : kept) EXPECT_EQ(section(column), preferred(column));
        const int spare = table.viewport()->width() - header->length() + section(Column::name) +
                          section(Column::location) - preferred(Column::name) - preferred(Column::location);
        EXPECT_EQ(header->length(), table.viewport()->width()) << "every pixel used";
        EXPECT_LE(std::abs((section(Column::name) - preferred(Column::name)) -
                           (section(Column::location) - preferred(Column::location))),
                  1)
            << "the spare " << spare << " shared by the two";
    }
    // Narrow: the texts give first and stay readable; the others still
    // read apart.
    table.resize(620, 300);
    QApplication::processEvents();
    EXPECT_EQ(section(Column::name), FoundTable::leastWidth(Column::name));
    EXPECT_EQ(section(Column::location), FoundTable::leastWidth(Column::location));
    EXPECT_GE(section(Column::name), 160);
    for (Column column : kept) EXPECT_GE(section(column), FoundTable::leastWidth(column));
    EXPECT_EQ(header->length(), table.viewport()->width());
    // Narrower than every column's least: it scrolls sideways.
    table.resize(300, 300);
    QApplication::processEvents();
    EXPECT_GT(header->length(), table.viewport()->width());
    EXPECT_GT(table.horizontalScrollBar()->maximum(), 0);
}

// A table over the find tests' home, selection on a real map state.
struct TableBench {
    test::FindBench bench;
    FoundTable table{bench.map, false, false, QStringLiteral("Search results")};
    std::shared_ptr<const FoundList> results;

    TableBench() {
        bench.show();
        // cache, beach.jpg, Caches, Résumé.pdf, notes.txt
        bench.find->setText("e");
        bench.runner.settle();
        results = bench.find->results();
        table.show(results);
        table.resize(800, 400);
    }
    int rowOfNode(uint32_t node) const { return *table.rows().rowOf(node); }
    void selectRows(std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int row : rows) selection.select(table.model()->index(row, 0), table.model()->index(row, 4));
        table.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
};

TEST(FoundTable, SelectionIsTheMapsBothWaysWithoutEcho) {
    TableBench t;
    EXPECT_EQ(t.table.objectName(), "search results");
    EXPECT_EQ(t.table.accessibleName(), "Search results");
    QSignalSpy mapChanges(&t.bench.map.selectionModel(), &MapSelection::selectedChanged);
    // Two rows: both nodes on the map, the lower row primary.
    const int cache = t.rowOfNode(1), beach = t.rowOfNode(9);
    t.selectRows({cache, beach});
    const Nodes inRowOrder = cache < beach ? Nodes{1, 9} : Nodes{9, 1};
    EXPECT_EQ(t.bench.map.selected(), inRowOrder);
    EXPECT_EQ(mapChanges.count(), 1) << "the map's own announcement does not come back as a change";
    EXPECT_EQ(t.table.selectedNodes(), inRowOrder);

    // From the map: a listed node selects its row alone.
    t.bench.map.select(uint32_t(6));
    EXPECT_EQ(t.table.selectedNodes(), Nodes{6});
    EXPECT_EQ(t.bench.map.selected(), Nodes{6});
    // A node that is not listed clears the table and leaves the map as it is.
    t.bench.map.select(uint32_t(2));
    EXPECT_TRUE(t.table.selectedNodes().empty());
    EXPECT_EQ(t.bench.map.selected(), Nodes{2});
    // The same list again neither reloads nor moves.
    QSignalSpy resets(t.table.model(), &QAbstractItemModel::modelReset);
    t.table.show(t.results);
    EXPECT_EQ(resets.count(), 0);
}

TEST(FoundTable, HeaderClicksSortByHandAndKeepTheSelection) {
    TableBench t;
    t.bench.map.select(uint32_t(12));
    const auto section = [&](Column column) { return *t.table.rows().section(column); };
    QHeaderView* header = t.table.horizontalHeader();
    // The first click on a column sorts in its own direction, the next flips it.
    t.table.headerClicked(Column::name);
    EXPECT_EQ(t.table.rows().currentSort(), (FoundTableModel::Sort{Column::name, true}));
    EXPECT_EQ(header->sortIndicatorSection(), section(Column::name));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    t.table.headerClicked(Column::name);
    EXPECT_EQ(t.table.rows().currentSort(), (FoundTableModel::Sort{Column::name, false}));
    // Size: largest first on the first click, then the list reversed.
    t.table.headerClicked(Column::size);
    EXPECT_EQ(t.table.rows().currentSort(), (FoundTableModel::Sort{Column::size, false}));
    t.table.headerClicked(Column::size);
    EXPECT_EQ(t.table.rows().currentSort(), (FoundTableModel::Sort{Column::size, true}));
    EXPECT_EQ(t.table.rows().lastComparisons(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(t.table.selectedNodes(), Nodes{12}) << "the selection follows its row";
    EXPECT_EQ(t.bench.map.selected(), Nodes{12});
}

TEST(FoundTable, KeysAndTheContextMenu) {
    TableBench t;
    QSignalSpy shows(&t.table, &FoundTable::showInOutlineRequested);
    QSignalSpy looks(&t.table, &FoundTable::quickLookRequested);
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return t.table.handleKey(event);
    };
    t.selectRows({0, 1});
    EXPECT_FALSE(press(Qt::Key_Return)) << "two selected: the table's own handling";
    t.selectRows({1});
    EXPECT_TRUE(press(Qt::Key_Enter));
    ASSERT_EQ(shows.count(), 1);
    EXPECT_EQ(shows.at(0).at(0).value<uint32_t>(), t.table.rows().nodeAt(1));
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_EQ(looks.count(), 1);
    // Escape goes to the map: the search's light goes.
    ASSERT_TRUE(t.bench.map.light());
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(t.bench.map.light());
    EXPECT_FALSE(press(Qt::Key_Down));

    // A right click on a row outside the selection selects it alone first.
    t.selectRows({0, 1});
    EXPECT_EQ(t.table.menuNodes(3), Nodes{t.table.rows().nodeAt(3)});
    EXPECT_EQ(t.bench.map.selected(), Nodes{t.table.rows().nodeAt(3)});
    QMenu menu;
    menu.addAction(QStringLiteral("Copy Path"));
    t.table.addShowInOutline(menu, t.bench.map.selected());
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->text(), "Show in Outline");
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[2]->text(), "Copy Path");
    menu.actions()[0]->trigger();
    EXPECT_EQ(shows.count(), 2);
    // On one of several selected rows the selection stays, without the item.
    t.selectRows({0, 1});
    EXPECT_EQ(t.table.menuNodes(1).size(), 2u);
    QMenu several;
    t.table.addShowInOutline(several, t.bench.map.selected());
    EXPECT_TRUE(several.actions().isEmpty());
    EXPECT_TRUE(t.table.menuNodes(99).empty()) << "below the last row";
}

// A right click anywhere on a row, under the header, scrolled or not, is
// for that row, in either sort.
TEST(FoundTable, ARightClickIsForTheRowUnderThePointerToItsEdges) {
    TableBench t;
    // Short enough to scroll.
    t.table.resize(800, 120);
    t.table.setVisible(true);
    QCoreApplication::processEvents();
    ASSERT_GT(t.table.verticalScrollBar()->maximum(), 0);
    QSignalSpy asked(&t.table, &FoundTable::contextMenuRequested);
    test::expectRightClicksOnTheirRows(t.table, asked);
    t.table.scrollToTop();
    t.table.headerClicked(Column::name);
    test::expectRightClicksOnTheirRows(t.table, asked);
}

// Left clicks at real pixels of the viewport (under the header, after the
// scroll bar moved) select on the map once each, the map's change never
// coming back; a click on a header re-sorts and the selection shows in the
// new rows without a word to the map.
TEST(FoundTable, ClicksSelectOnTheMapOnceBeforeAndAfterAHeaderClick) {
    TableBench t;
    t.table.resize(800, 120);
    t.table.setVisible(true);
    QCoreApplication::processEvents();
    QScrollBar* bar = t.table.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QSignalSpy mapChanges(&t.bench.map.selectionModel(), &MapSelection::selectedChanged);
    QSignalSpy tableChanges(t.table.selectionModel(), &QItemSelectionModel::selectionChanged);
    // The row a pixel row shows, by the row height and scroll offset alone.
    const auto click = [&](int y, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(t.table.viewport(), Qt::LeftButton, modifiers, QPoint(40, y));
        return t.table.rows().nodeAt(test::rowAtPixel(t.table, y));
    };

    const uint32_t first = click(OutlineCell::rowHeight / 2);
    EXPECT_EQ(t.bench.map.selected(), Nodes{first});
    EXPECT_EQ(mapChanges.count(), 1);
    EXPECT_EQ(tableChanges.count(), 1);

    // Down by the scroll bar's track, then a row further down with Ctrl.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
    ASSERT_GT(bar->value(), 0);
    const uint32_t second = click(t.table.viewport()->height() - OutlineCell::rowHeight / 2, Qt::ControlModifier);
    ASSERT_NE(second, first);
    EXPECT_EQ(t.bench.map.selected(), (Nodes{first, second}));
    EXPECT_EQ(mapChanges.count(), 2);
    EXPECT_EQ(tableChanges.count(), 2);

    QHeaderView* header = t.table.horizontalHeader();
    const int name = *t.table.rows().section(Column::name);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(name) + header->sectionSize(name) / 2, header->height() / 2));
    ASSERT_EQ(t.table.rows().currentSort(), (FoundTableModel::Sort{Column::name, true}));
    Nodes both{first, second};
    std::sort(both.begin(), both.end(),
              [&](uint32_t a, uint32_t b) { return *t.table.rows().rowOf(a) < *t.table.rows().rowOf(b); });
    EXPECT_EQ(t.table.selectedNodes(), both);
    EXPECT_EQ(t.bench.map.selected(), (Nodes{first, second})) << "the map keeps its order";
    EXPECT_EQ(mapChanges.count(), 2);

    t.table.scrollToTop();
    const uint32_t third = click(OutlineCell::rowHeight + OutlineCell::rowHeight / 2);
    EXPECT_EQ(t.bench.map.selected(), Nodes{third});
    EXPECT_EQ(mapChanges.count(), 3);
}

// The Menu key (its context-menu event comes to the table, which has the
// focus) and Shift+F10 are for the current row, and open at it.
TEST(FoundTable, TheMenuKeyAndShiftF10AreForTheCurrentRowAndOpenAtIt) {
    TableBench t;
    t.table.resize(800, 120);
    t.table.setVisible(true);
    QApplication::setActiveWindow(&t.table);
    t.table.focusResults();
    QCoreApplication::processEvents();
    QSignalSpy asked(&t.table, &FoundTable::contextMenuRequested);
    const auto menuKey = [&] {
        const QPoint at = t.table.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, t.table.mapToGlobal(at), Qt::NoModifier);
        QCoreApplication::sendEvent(&t.table, &menu);
    };
    const auto shiftF10 = [&] { QTest::keyClick(&t.table, Qt::Key_F10, Qt::ShiftModifier); };
    for (const auto& [name, ask] : {std::pair<const char*, std::function<void()>>{"Menu", menuKey},
                                    std::pair<const char*, std::function<void()>>{"Shift+F10", shiftF10}}) {
        t.table.scrollToTop();
        t.selectRows({0});
        t.table.setCurrentIndex(t.table.model()->index(0, 0));
        for (const int downs : {1, 3}) {
            SCOPED_TRACE(testing::Message() << name << " after " << downs << " Down");
            for (int i = 0; i < downs; ++i) QTest::keyClick(&t.table, Qt::Key_Down);
            const int row = t.table.currentIndex().row();
            ASSERT_EQ(t.bench.map.selected(), Nodes{t.table.rows().nodeAt(row)});
            asked.clear();
            ask();
            ASSERT_EQ(asked.count(), 1);
            EXPECT_EQ(asked[0][0].value<Nodes>(), Nodes{t.table.rows().nodeAt(row)});
            const QPoint at = t.table.viewport()->mapFromGlobal(asked[0][1].value<QPoint>());
            EXPECT_EQ(test::rowAtPixel(t.table, at.y()), row) << at.y();
            EXPECT_TRUE(t.table.viewport()->rect().contains(at)) << at.x() << "," << at.y();
        }
    }
}

TEST(FoundTable, FocusSelectsTheFirstRowWhenNoneIs) {
    TableBench t;
    t.table.focusResults();
    EXPECT_EQ(t.table.selectedNodes(), Nodes{t.table.rows().nodeAt(0)});
    EXPECT_EQ(t.bench.map.selected(), Nodes{t.table.rows().nodeAt(0)});
    // With a selection it stays.
    t.selectRows({2});
    t.table.focusResults();
    EXPECT_EQ(t.table.selectedNodes(), Nodes{t.table.rows().nodeAt(2)});
}

}  // namespace found_table_tests
