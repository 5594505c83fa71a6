// The outline of a running scan: live rows and their cells, the refresh
// (nothing changed: no signal; a changed folder keeps what is open below it
// and the selection), the end of the walk (a frozen tree must not empty the
// outline), and the carry-over of open folders to the finished index and
// across reopenings.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QScrollBar>

#include <chrono>
#include <functional>
#include <thread>

#include "Varnel/Design/Formats.h"
#include "tests/Varnel/Outline/OutlineFixture.h"

namespace varnel::outline_test {
namespace {

using test::homeNodes;
using test::IndexMaker;
using test::LiveHome;

uint32_t bigIso() { return LiveTree::fileBit | 0; }

TEST(OutlineLive, RowsCellsAndTheStatusColumn) {
    GrowingScan scan;
    Outline outline;
    QAbstractItemModelTester checker(&outline.controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    outline.state.showLive(scan.tree);
    EXPECT_FALSE(outline.table.isColumnHidden(OutlineController::statusColumn));
    EXPECT_TRUE(outline.controller.liveTimerActive());
    ASSERT_EQ(outline.rowsOf(0).size(), 4u);
    EXPECT_EQ(outline.rowsOf(0).front(), bigIso()) << "largest first";

    using C = OutlineController;
    struct Case {
        uint32_t node;
        int column;
        QString text;
    };
    const Case cases[] = {
        {0, C::nameColumn, "scan"},
        {0, C::statusColumn, "Scanning…"},
        {scan.b, C::nameColumn, "b"},
        {scan.b, C::statusColumn, "Waiting"},
        {scan.b, C::sizeColumn, "—"},
        {scan.b, C::shareColumn, ""},
        {scan.b, C::kindColumn, ""},
        {scan.a, C::statusColumn, "Scanning…"},
        {bigIso(), C::statusColumn, "Done"},
        {bigIso(), C::kindColumn, "Media"},
        {bigIso(), C::itemsColumn, "—"},
        {bigIso(), C::modifiedColumn, "—"},
    };
    for (const Case& c : cases) EXPECT_EQ(outline.text(c.node, c.column), c.text) << c.node << "/" << c.column;
    EXPECT_TRUE(outline.row(scan.b).data(OutlineCellRole).value<OutlineCellContent>().muted);
    EXPECT_FALSE(outline.controller.hasChildren(outline.row(scan.b))) << "a waiting folder cannot open";
    EXPECT_TRUE(outline.controller.hasChildren(outline.row(scan.a)));

    outline.state.clear();
    EXPECT_FALSE(outline.controller.liveTimerActive());
    EXPECT_TRUE(outline.table.isColumnHidden(OutlineController::statusColumn));
}

TEST(OutlineLive, ARefreshWithoutChangesEmitsNothing) {
    GrowingScan scan;
    Outline outline;
    outline.state.showLive(scan.tree);
    outline.open(scan.a);
    outline.open(scan.a1);
    outline.refresh();  // settles whatever the first reads left
    ModelSignals spy(outline.controller);
    outline.refresh();
    outline.refresh();
    EXPECT_EQ(spy.fired(), std::vector<std::string>{});
}

TEST(OutlineLive, AChangedFolderKeepsItsOpenRowsAndTheSelection) {
    GrowingScan scan;
    Outline outline;
    QAbstractItemModelTester checker(&outline.controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    outline.state.showLive(scan.tree);
    outline.open(scan.a);
    outline.open(scan.a1);
    outline.state.selectAll({scan.a1});  // the map has no snapshot: the table is asked directly
    outline.table.selectionModel()->select(outline.row(scan.a1),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::vector<uint32_t> before = outline.rowsOf(0);

    // b is read and turns out the largest of all: it moves to the top.
    LiveReport inB;
    GrowingScan::file(inB, "huge.img", 20 << 20);
    scan.tree->record(scan.b, inB);
    ModelSignals spy(outline.controller);
    outline.refresh();

    EXPECT_EQ(outline.rowsOf(0).front(), scan.b);
    EXPECT_NE(outline.rowsOf(0), before);
    EXPECT_EQ(spy.count("modelReset"), 0) << "refreshes never reset";
    EXPECT_GE(spy.count("layoutChanged"), 1);
    EXPECT_TRUE(outline.isOpen(scan.a));
    EXPECT_TRUE(outline.isOpen(scan.a1));
    const auto selected = outline.table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(OutlineController::nodeOf(selected.front()), scan.a1);
    EXPECT_EQ(outline.text(scan.b, OutlineController::statusColumn), "Done");
    EXPECT_TRUE(outline.controller.hasChildren(outline.row(scan.b))) << "a read folder can open";
    // The rows as a fresh outline of the same tree reads them.
    Outline fresh;
    fresh.state.showLive(scan.tree);
    EXPECT_EQ(outline.rowsOf(0), fresh.rowsOf(0));
    for (uint32_t node : fresh.rowsOf(0)) {
        for (int column = 0; column < OutlineController::columnTotal; ++column) {
            EXPECT_EQ(outline.text(node, column), fresh.text(node, column)) << node << "/" << column;
        }
    }
}

TEST(OutlineLive, AFrozenTreeDoesNotEmptyTheOutlineAndStopsTheRefresh) {
    IndexMaker maker;
    LiveHome live;
    Outline outline;
    outline.state.showLive(live.tree);
    outline.state.setSnapshot(live.snapshot());
    outline.open(live.docs);
    outline.open(live.photos);
    const std::vector<uint32_t> rootRows = outline.rowsOf(0), docsRows = outline.rowsOf(live.docs);
    const QString rootSize = outline.text(0, OutlineController::sizeColumn);
    ASSERT_FALSE(docsRows.empty());

    live.tree->freeze();  // the walk has ended; the index is being built
    ModelSignals spy(outline.controller);
    outline.refresh();
    EXPECT_EQ(spy.fired(), std::vector<std::string>{});
    EXPECT_EQ(outline.rowsOf(0), rootRows);
    EXPECT_EQ(outline.rowsOf(live.docs), docsRows);
    EXPECT_EQ(outline.text(0, OutlineController::sizeColumn), rootSize);
    EXPECT_FALSE(outline.controller.liveTimerActive()) << "nothing more to refresh";
    outline.state.select(std::nullopt);  // any later change of the map
    EXPECT_FALSE(outline.controller.liveTimerActive());

    // The finished index opens what was open.
    outline.state.show(maker.tree(homeNodes()), "home");
    EXPECT_TRUE(outline.isOpen(1)) << "docs";
    EXPECT_TRUE(outline.isOpen(2)) << "photos";
}

TEST(OutlineLive, OpenFoldersCarryOverToTheIndexAndAcrossReopenings) {
    IndexMaker maker;
    LiveHome live;
    Outline outline;
    outline.state.showLive(live.tree);
    outline.state.setSnapshot(live.snapshot());
    outline.open(live.docs);
    outline.open(live.photos);

    outline.state.show(maker.tree(homeNodes()), "home");
    EXPECT_TRUE(outline.table.isColumnHidden(OutlineController::statusColumn));
    EXPECT_TRUE(outline.isOpen(1));
    EXPECT_TRUE(outline.isOpen(2));
    EXPECT_FALSE(outline.isOpen(6)) << "src was closed";

    // A reopening (another index of the same names) keeps them, and the
    // scroll offset, even when the parent sorts after its child in the set.
    outline.table.collapse(outline.row(1));
    outline.open(1);
    outline.open(6);
    outline.table.resize(900, 120);
    QCoreApplication::processEvents();
    outline.table.verticalScrollBar()->setValue(outline.table.verticalScrollBar()->maximum());
    const int offset = outline.table.verticalScrollBar()->value();
    outline.state.show(maker.tree(homeNodes()), "home");
    EXPECT_TRUE(outline.isOpen(1));
    EXPECT_TRUE(outline.isOpen(2));
    EXPECT_TRUE(outline.isOpen(6));
    QCoreApplication::processEvents();
    EXPECT_EQ(outline.table.verticalScrollBar()->value(), offset);

    // A folder gone from the new index stays closed; the others open.
    auto nodes = homeNodes();
    nodes[2].name = "pictures";
    outline.state.show(maker.tree(nodes), "home");
    EXPECT_TRUE(outline.isOpen(1));
    EXPECT_FALSE(outline.isOpen(2));
}

// The row the live tree itself gives a folder, in its parent's list.
LiveRow rowOf(LiveTree& tree, uint32_t parent, uint32_t node) {
    for (const LiveRow& row : tree.rows(parent)) {
        if (row.node == node) return row;
    }
    return {};
}

TEST(OutlineLive, AZoomedFolderShowsAndKeepsItsOwnBytes) {
    GrowingScan scan;
    Outline outline;
    outline.state.showLive(scan.tree);
    outline.state.setSnapshot(std::make_shared<const LiveSnapshot>(scan.tree->snapshot(0, 0, 0)));
    outline.state.zoom(scan.a);
    ASSERT_EQ(OutlineController::nodeOf(outline.controller.index(0, 0)), scan.a);
    const auto sizeOfA = [&] { return outline.text(scan.a, OutlineController::sizeColumn); };
    EXPECT_EQ(sizeOfA(), Formats::bytes(*rowOf(*scan.tree, 0, scan.a).bytes)) << "not the whole scan's bytes";
    EXPECT_EQ(outline.text(scan.a, OutlineController::statusColumn), "Scanning…");

    LiveReport inA2;
    GrowingScan::file(inA2, "y.mov", 5 << 20);
    scan.tree->record(scan.a2, inA2);
    outline.refresh();
    const LiveRow now = rowOf(*scan.tree, 0, scan.a);
    EXPECT_EQ(sizeOfA(), Formats::bytes(*now.bytes));
    EXPECT_EQ(outline.text(scan.a, OutlineController::statusColumn), "Done");
    // Shares below it are of its bytes.
    EXPECT_EQ(outline.text(scan.a2, OutlineController::shareColumn),
              OutlineController::share(double(*rowOf(*scan.tree, scan.a, scan.a2).bytes) / double(*now.bytes)));
}

// Runs the event loop until `done` holds; false after a generous minute.
bool eventsUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(OutlineLivePool, RefreshesOnThePoolWhileTheWalkRecords) {
    GrowingScan scan;
    MapState state;
    OutlineController controller(state);  // the map's real pool
    OutlineTable table(controller);
    table.show();
    controller.stateChanged();
    state.showLive(scan.tree);
    table.expand(controller.indexOf(scan.a));
    const auto status = [&](uint32_t node) {
        return controller.indexOf(node, OutlineController::statusColumn).data().toString();
    };

    // The walk goes on on its own thread while the outline refreshes.
    std::thread walk([&] {
        LiveReport inA2;
        for (int j = 0; j < 50; ++j) GrowingScan::folder(inA2, "d" + std::to_string(j));
        const uint32_t first = scan.tree->record(scan.a2, inA2);
        for (uint32_t j = 0; j < 50; ++j) scan.tree->record(first + j, LiveReport{});
        LiveReport inB, inC;
        GrowingScan::file(inB, "b.img", 20 << 20);
        scan.tree->record(scan.b, inB);
        GrowingScan::file(inC, "c.img", 1 << 20);
        scan.tree->record(scan.c, inC);
    });
    EXPECT_TRUE(eventsUntil([&] {
        controller.refreshLive();
        return status(scan.b) == "Done" && status(scan.c) == "Done" && status(scan.a) == "Done";
    }));
    walk.join();
    EXPECT_TRUE(table.isExpanded(controller.indexOf(scan.a)));
    EXPECT_EQ(controller.indexOf(scan.b).row(), 0) << "the largest moved up";

    scan.tree->freeze();
    EXPECT_TRUE(eventsUntil([&] {
        controller.refreshLive();
        return !controller.liveTimerActive();
    }));
    EXPECT_EQ(controller.rowCount(controller.index(0, 0)), 4) << "the frozen tree emptied nothing";
}

}  // namespace
}  // namespace varnel::outline_test
