// The outline's selection model is the map's selection in rows
// (TableSelection): a selection made on the map shows in it once, and a
// click in the table (real events at real pixels of the viewport, under the
// header, after the scroll bar moved) selects on the map once, never coming
// back as a second change; both still hold after a re-sort by a header click
// and after a live refresh that moves rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Varnel/Model/MapSelection.h"
#include "tests/Varnel/Design/RowClicks.h"
#include "tests/Varnel/Outline/OutlineFixture.h"

namespace varnel::outline_test::selection_tests {
namespace {

using test::homeNodes;
using test::IndexMaker;

// homeNodes ids.
constexpr uint32_t home = 0, docs = 1, photos = 2, aJpg = 3, src = 6, readme = 10;

// Every announcement of either side: the map's list and primary, the
// table's selection model.
struct Spies {
    explicit Spies(Outline& outline)
        : map(&outline.state.selectionModel(), &MapSelection::selectedChanged),
          primary(&outline.state.selectionModel(), &MapSelection::selectionChanged),
          table(outline.table.selectionModel(), &QItemSelectionModel::selectionChanged) {}
    QSignalSpy map, primary, table;
};

// The nodes of the table's selected rows, in the order the rows stand.
std::vector<uint32_t> selectedRows(const Outline& outline) {
    std::vector<uint32_t> nodes;
    for (uint32_t node : shownInOrder(outline)) {
        if (outline.table.selectionModel()->isSelected(outline.row(node))) nodes.push_back(node);
    }
    return nodes;
}

// A left click on the row `row` places from the top (scrolled away or not),
// in the middle of its pixel rows, by the row height and scroll offset only.
void clickRow(Outline& outline, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QPoint at(60, test::topOfRow(outline.table, row) + OutlineCell::rowHeight / 2);
    ASSERT_TRUE(outline.table.viewport()->rect().contains(at)) << "row " << row << " shows";
    QTest::mouseClick(outline.table.viewport(), Qt::LeftButton, modifiers, at);
}

void clickHeader(Outline& outline, int section) {
    QHeaderView* header = outline.table.header();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST(OutlineSelection, AMapSelectionShowsInTheTableOnceAndNeverComesBack) {
    IndexMaker maker;
    Outline outline;
    outline.state.show(maker.tree(homeNodes()), "home");
    Spies spies(outline);

    // Deep below closed folders: they open, and the row alone is selected.
    outline.state.select(aJpg);
    EXPECT_EQ(selectedRows(outline), std::vector<uint32_t>{aJpg});
    EXPECT_TRUE(outline.isOpen(docs));
    EXPECT_TRUE(outline.isOpen(photos));
    EXPECT_EQ(spies.table.count(), 1);
    EXPECT_EQ(spies.map.count(), 1);

    // Two rows chosen on the map in the reverse of their table order: the
    // map keeps its order (and its primary), the table shows both once.
    outline.state.selectAll({readme, src});
    EXPECT_EQ(selectedRows(outline), (std::vector<uint32_t>{src, readme}));
    EXPECT_EQ(outline.state.selected(), (std::vector<uint32_t>{readme, src})) << "the table's order never comes back";
    EXPECT_EQ(spies.table.count(), 2);
    EXPECT_EQ(spies.map.count(), 2);
    EXPECT_EQ(spies.primary.count(), 2);

    // A state change that leaves the selection as it is changes no row.
    outline.state.zoom(docs);
    outline.state.zoomOut(0);
    const int tableBefore = spies.table.count();
    outline.controller.stateChanged();
    EXPECT_EQ(spies.table.count(), tableBefore);

    outline.state.select(std::nullopt);
    EXPECT_TRUE(selectedRows(outline).empty());
    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{});
}

TEST(OutlineSelection, AClickOnARowSelectsOnTheMapOnceBeforeAndAfterAResort) {
    IndexMaker maker;
    Outline outline;
    outline.table.resize(900, 300);
    outline.state.show(maker.tree(wideNodes(60)), "root");
    outline.open(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(outline.table.header()->isVisible());
    ASSERT_GT(outline.table.header()->height(), 0);
    QScrollBar* bar = outline.table.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);

    // Down the scroll bar by a click on its track, below the handle.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
    QCoreApplication::processEvents();
    ASSERT_GT(bar->value(), 0) << "the click on the track scrolled";

    Spies spies(outline);
    std::vector<uint32_t> shown = shownInOrder(outline);
    const int first = test::rowAtPixel(outline.table, 0) + 1;  // the first whole row
    clickRow(outline, first + 1);
    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{shown[size_t(first + 1)]});
    EXPECT_EQ(spies.map.count(), 1);
    EXPECT_EQ(spies.primary.count(), 1);
    EXPECT_EQ(spies.table.count(), 1) << "the map's change does not come back to the table";

    clickRow(outline, first + 3, Qt::ControlModifier);
    const std::vector<uint32_t> both{shown[size_t(first + 1)], shown[size_t(first + 3)]};
    EXPECT_EQ(outline.state.selected(), both);
    EXPECT_EQ(spies.map.count(), 2);
    EXPECT_EQ(spies.table.count(), 2);

    // A click on the Name header re-sorts: the rows are read again and the
    // selection shows in them once, the map hears nothing.
    clickHeader(outline, OutlineController::nameColumn);
    ASSERT_EQ(outline.controller.currentSort(), (OutlineSort{OutlineColumn::name, true}));
    QCoreApplication::processEvents();
    EXPECT_EQ(spies.map.count(), 2);
    EXPECT_EQ(spies.primary.count(), 2);
    EXPECT_EQ(spies.table.count(), 3);
    std::vector<uint32_t> expected = both;
    shown = shownInOrder(outline);
    std::sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
        return std::find(shown.begin(), shown.end(), a) < std::find(shown.begin(), shown.end(), b);
    });
    EXPECT_EQ(selectedRows(outline), expected);
    EXPECT_EQ(outline.state.selected(), both) << "the map keeps its order";

    // A click in the re-sorted rows, wherever the sort scrolled to.
    const int top = test::rowAtPixel(outline.table, 0) + 1;
    clickRow(outline, top + 2);
    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{shown[size_t(top + 2)]});
    EXPECT_EQ(spies.map.count(), 3);
    EXPECT_EQ(spies.table.count(), 4);
}

TEST(OutlineSelection, BothWaysOnceAcrossALiveRefreshThatMovesRows) {
    GrowingScan scan;
    Outline outline;
    outline.state.showLive(scan.tree);
    outline.open(scan.a);
    QCoreApplication::processEvents();
    Spies spies(outline);

    outline.state.select(scan.a1);
    EXPECT_EQ(selectedRows(outline), std::vector<uint32_t>{scan.a1});
    EXPECT_EQ(spies.table.count(), 1);
    EXPECT_EQ(spies.map.count(), 1);

    // b is read and turns out the largest of all: it moves to the top.
    const std::vector<uint32_t> before = outline.rowsOf(0);
    LiveReport inB;
    GrowingScan::file(inB, "huge.img", 20 << 20);
    scan.tree->record(scan.b, inB);
    outline.refresh();
    ASSERT_NE(outline.rowsOf(0), before);
    ASSERT_EQ(outline.rowsOf(0).front(), scan.b);
    EXPECT_EQ(selectedRows(outline), std::vector<uint32_t>{scan.a1}) << "the selection kept its row";
    EXPECT_EQ(spies.map.count(), 1) << "a refresh is no choice of the user's";
    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{scan.a1});

    // A click on b's row, where it stands now.
    QCoreApplication::processEvents();
    const std::vector<uint32_t> shown = shownInOrder(outline);
    const int row = int(std::find(shown.begin(), shown.end(), scan.b) - shown.begin());
    const int tableBefore = spies.table.count();
    clickRow(outline, row);
    EXPECT_EQ(outline.state.selected(), std::vector<uint32_t>{scan.b});
    EXPECT_EQ(spies.map.count(), 2);
    EXPECT_EQ(spies.table.count(), tableBefore + 1);

    // And from the map again, after the refresh.
    const uint32_t bigIso = LiveTree::fileBit | 0;
    outline.state.select(bigIso);
    EXPECT_EQ(selectedRows(outline), std::vector<uint32_t>{bigIso});
    EXPECT_EQ(spies.map.count(), 3);
    EXPECT_EQ(spies.table.count(), tableBefore + 2);
}

// A root of many files, a chain of folders `depth` deep with a file at its
// end, and a small file last: rows to scroll through both ways.
std::vector<test::SmallNode> deepAndWideNodes(int files, int depth) {
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0}};
    for (int i = 0; i < files; ++i) nodes.push_back({0, "f" + std::to_string(i), NodeFlags::file, 0, 1000 + i});
    uint32_t parent = 0;
    for (int i = 0; i < depth; ++i) {
        nodes.push_back({parent, "folder" + std::to_string(i), NodeFlags::folder, 0, 0});
        parent = uint32_t(nodes.size() - 1);
    }
    nodes.push_back({parent, "deep.bin", NodeFlags::file, 0, 500});
    nodes.push_back({0, "small.txt", NodeFlags::file, 0, 1});
    return nodes;
}

// A chosen row stood half out of sight at the bottom, and the top row was
// cut under the header once a deep row was chosen (the name column widens
// for it and a horizontal scroll bar takes the viewport's bottom). Every
// row chosen, deep, last or first, is scrolled wholly into view, in real
// pixels: its rectangle lies inside the viewport, below the header.
TEST(OutlineSelection, AChosenRowIsScrolledWhollyIntoView) {
    IndexMaker maker;
    Outline outline;
    // Not a whole number of rows high.
    outline.table.resize(900, 420 + OutlineCell::rowHeight / 2);
    const int files = 60, depth = 30;
    const auto nodes = deepAndWideNodes(files, depth);
    outline.state.show(maker.tree(nodes), "root");
    const uint32_t deep = uint32_t(nodes.size() - 2), small = uint32_t(nodes.size() - 1);
    const uint32_t first = uint32_t(files), topFolder = uint32_t(files + 1);
    const auto whollyShown = [&](uint32_t node) {
        const QModelIndex row = outline.row(node);
        if (!row.isValid()) return false;
        const QRect place = outline.table.visualRect(row);
        const QRect viewport = outline.table.viewport()->rect();
        return place.isValid() && place.top() >= viewport.top() && place.bottom() <= viewport.bottom();
    };
    const auto where = [&](uint32_t node) {
        const QRect place = outline.table.visualRect(outline.row(node));
        return "row " + std::to_string(place.top()) + ".." + std::to_string(place.bottom()) + " in a viewport of " +
               std::to_string(outline.table.viewport()->height()) + " scrolled " +
               std::to_string(outline.table.verticalScrollBar()->value()) + " of " +
               std::to_string(outline.table.verticalScrollBar()->maximum());
    };
    struct Case {
        const char* what;
        uint32_t node;
    };
    for (const Case& c : {Case{"a row deep in closed folders", deep}, Case{"the last row", small},
                          Case{"the first file, above", first}, Case{"the deep row again", deep},
                          Case{"its top folder", topFolder}, Case{"the last row again", small}}) {
        SCOPED_TRACE(c.what);
        outline.state.select(c.node);
        ASSERT_EQ(selectedRows(outline), std::vector<uint32_t>{c.node});
        EXPECT_TRUE(QTest::qWaitFor([&] { return whollyShown(c.node); }, 5000)) << where(c.node);
        // And stays so once every queued layout has run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(whollyShown(c.node)) << where(c.node);
    }
    EXPECT_TRUE(outline.table.horizontalScrollBar()->isVisible()) << "the deep row widened the name column";
}

// The outline kept Name wide and pushed its other columns behind a scroll
// bar, where the found tables squeezed Name: one rule for both now. Wide,
// Name takes every spare pixel and the others keep their width; narrower,
// Name stays at 200 and the others give, each down to what it is read at;
// narrower still, or for a deep row, the table scrolls.
TEST(OutlineSelection, TheColumnsFitAsTheFoundTablesDo) {
    IndexMaker maker;
    Outline outline;
    const auto nodes = deepAndWideNodes(3, 30);
    outline.state.show(maker.tree(nodes), "root");
    QHeaderView* header = outline.table.header();
    const auto preferred = [](int column) { return OutlineController::columnWidth(column) + 2 * OutlineCell::padding; };
    const int name = OutlineController::nameColumn;
    const std::vector<int> others{OutlineController::sizeColumn, OutlineController::shareColumn,
                                  OutlineController::kindColumn, OutlineController::itemsColumn,
                                  OutlineController::modifiedColumn};
    outline.table.resize(1600, 400);
    QApplication::processEvents();
    for (int column : others) EXPECT_EQ(header->sectionSize(column), preferred(column)) << column;
    EXPECT_EQ(header->length(), outline.table.viewport()->width()) << "Name takes the rest";
    EXPECT_GT(header->sectionSize(name), 1000);

    outline.table.resize(650, 400);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(name), 200);
    for (int column : others) {
        EXPECT_LT(header->sectionSize(column), preferred(column)) << column;
        EXPECT_GE(header->sectionSize(column), OutlineTable::leastWidth(column)) << column;
    }
    EXPECT_EQ(header->length(), outline.table.viewport()->width()) << "nothing behind a scroll bar";
    EXPECT_EQ(outline.table.horizontalScrollBar()->maximum(), 0);

    // A deep row widens Name past the view: now it scrolls.
    outline.state.select(uint32_t(nodes.size() - 2));
    QApplication::processEvents();
    EXPECT_GT(header->length(), outline.table.viewport()->width());
    EXPECT_GT(outline.table.horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace varnel::outline_test::selection_tests
