// The map canvas and the outline of one window through the hand-over they
// share, made in the window's order (the map first): a zoom the map animates
// holds the outline on the rows it showed, and the outline catches up once
// when the zoom has ended.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "tests/Varnel/Design/RowClicks.h"
#include "tests/Varnel/Map/CanvasFixture.h"
#include "tests/Varnel/Outline/OutlineFixture.h"

namespace varnel::test {
namespace {

using Nodes = std::vector<uint32_t>;
constexpr uint32_t docs = 1;

class HandOverTest : public CanvasTest {
public:
    outline_test::CrankedExecutor reads;
    std::unique_ptr<OutlineController> outline;
    std::unique_ptr<OutlineTable> table;

    void SetUp() override {
        CanvasTest::SetUp();  // the map first, as the window makes it
        outline = std::make_unique<OutlineController>(state, reads);
        outline->setHandOver(&handOver);
        table = std::make_unique<OutlineTable>(*outline);
        table->resize(900, 420);
        table->show();
        outline->stateChanged();
    }

    // The node of the outline's top row: the folder it shows.
    uint32_t outlineRoot() const { return OutlineController::nodeOf(outline->index(0, 0)); }

    // A double click on a node's row.
    void doubleClickRow(uint32_t node) {
        doubleClick(*table, table->visualRect(outline->indexOf(node, OutlineController::nameColumn)).center());
    }
    // A double click on a node's tile of the map.
    void doubleClickTile(uint32_t node) {
        const QPointF at = centreOf(node);
        canvas->mousePressed(at, 1);
        canvas->mousePressed(at, 2);
    }
};

TEST_F(HandOverTest, AZoomHoldsTheOutlineUntilItEndsThenTheOutlineCatchesUpOnce) {
    const struct {
        const char* what;
        std::function<void(HandOverTest&)> zoomIntoDocs;
    } inputs[] = {
        {"a double click on the outline's row", [](HandOverTest& t) { t.doubleClickRow(docs); }},
        {"a double click on the map's tile", [](HandOverTest& t) { t.doubleClickTile(docs); }},
    };
    showHome();
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        ASSERT_EQ(outlineRoot(), 0u);
        QSignalSpy rebuilt(outline.get(), &QAbstractItemModel::modelReset);
        QSignalSpy released(&handOver, &MapHandOver::released);

        input.zoomIntoDocs(*this);
        ASSERT_EQ(state.path(), (Nodes{0, docs}));
        ASSERT_TRUE(canvas->zooming());
        EXPECT_TRUE(handOver.held());
        // The outline heard the zoom after the map and keeps its rows.
        EXPECT_EQ(outlineRoot(), 0u);
        EXPECT_EQ(rebuilt.count(), 0);

        canvas->drawFrame();  // the zoom's clock starts with its first frame
        clock.now += 0.1;
        canvas->drawFrame();
        executor.settle();  // docs's layout arrives and waits for the zoom's end
        state.select(5);    // a change meanwhile: the outline still waits
        EXPECT_EQ(outlineRoot(), 0u);
        clock.now += MapCanvas::zoomSeconds;
        canvas->drawFrame();
        ASSERT_FALSE(canvas->zooming());
        EXPECT_EQ(rebuilt.count(), 0) << "the layout is installed on the next turn, and the outline with it";

        QCoreApplication::processEvents();
        EXPECT_EQ(canvas->layoutFolder(), docs);
        EXPECT_FALSE(handOver.held());
        EXPECT_EQ(released.count(), 1);
        EXPECT_EQ(outlineRoot(), docs);
        EXPECT_EQ(rebuilt.count(), 1);
        settleAll();
        EXPECT_EQ(released.count(), 1);
        EXPECT_EQ(rebuilt.count(), 1) << "caught up once";

        // Zooming out is not held: the outline follows at once.
        state.zoomOut(0);
        EXPECT_FALSE(handOver.held());
        EXPECT_EQ(outlineRoot(), 0u);
        settleAll();
        QCoreApplication::processEvents();
    }
}

// New content ends a zoom that ran: the outline shows the new content when
// it hears of it, and no late release makes it refresh again.
TEST_F(HandOverTest, NewContentDuringAZoomIsShownAtOnceAndNotReleasedAgain) {
    showHome();
    doubleClickTile(docs);
    ASSERT_TRUE(handOver.held());
    QSignalSpy released(&handOver, &MapHandOver::released);
    QSignalSpy rebuilt(outline.get(), &QAbstractItemModel::modelReset);
    auto nodes = homeNodes();
    nodes[10].size = 50000;  // another scan of the same folder
    state.show(maker.tree(nodes), "again");
    EXPECT_FALSE(handOver.held());
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(outlineRoot(), docs) << "the folder shown is kept by its names";
    settleAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(rebuilt.count(), 1);
}

}  // namespace
}  // namespace varnel::test
