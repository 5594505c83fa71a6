// The map canvas's logic without a GPU: a recording renderer, an executor
// the test cranks by hand (so results arrive in the order a test picks) and
// a clock the test sets. Layouts are real, of small real indexes and a live
// tree.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapColors.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Map/CanvasFixture.h"
#include "tests/Varnel/Model/MapFixture.h"

namespace varnel {
namespace {

using test::homeNodes;
using Nodes = std::vector<uint32_t>;
using test::CanvasTest;
using test::FakeRenderer;
using test::HandClock;
using test::HandExecutor;

TEST_F(CanvasTest, TheFirstChangeWithContentRequestsAndInstallsALayout) {
    measurements.request(clock.now);
    state.show(maker.tree(homeNodes()), "home");
    EXPECT_EQ(state.generation(), 1);
    ASSERT_EQ(executor.waiting.size(), 1u);
    EXPECT_TRUE(canvas->laying());
    EXPECT_FALSE(canvas->layout());
    clock.now += 0.042;
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    EXPECT_FALSE(canvas->laying());
    EXPECT_EQ(canvas->layoutFolder(), 0u);
    EXPECT_EQ(canvas->layout()->width, 400);
    EXPECT_EQ(renderer->tileCount(), int64_t(canvas->layout()->tileRects.size()));
    EXPECT_TRUE(canvas->transform().isIdentity());
    EXPECT_EQ(measurements.firstMap(), "map after 42 ms");
    EXPECT_FALSE(measurements.requestedAt());
}

TEST_F(CanvasTest, AMapWithoutTilesLeavesTheFirstMapWaiting) {
    measurements.request(clock.now);
    state.show(maker.tree({{ScanIndex::none, "empty", NodeFlags::folder, 0, 0}}), "empty");
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    EXPECT_TRUE(canvas->layout()->tileRects.empty());
    EXPECT_TRUE(measurements.requestedAt());
    EXPECT_FALSE(measurements.firstMap());
    clock.now += 1.5;
    state.show(maker.tree(homeNodes()), "home");
    executor.settle();
    EXPECT_EQ(measurements.firstMap(), "map after 1500 ms");
    // Set once per request: a later layout leaves it alone.
    clock.now += 1;
    canvas->setViewSize(QSizeF(300, 300), 1);
    executor.settle();
    EXPECT_EQ(measurements.firstMap(), "map after 1500 ms");
}

TEST_F(CanvasTest, TheRingOfALiveSelectionClimbsTheSnapshot) {
    test::LiveHome live;
    state.showLive(live.tree);
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    // A node the layout does not draw on its own rings its nearest drawn ancestor.
    const auto& layout = *canvas->layout();
    for (uint32_t node : {live.aMov, live.photos, live.docs}) {
        state.select(node);
        canvas->drawFrame();
        std::optional<MapRect> expected;
        for (std::optional<uint32_t> at = node; at && *at != 0 && !expected; at = state.snapshot()->parent(*at)) {
            expected = layout.frameOf(*at);
        }
        EXPECT_EQ(renderer->lastRing, expected) << node;
        EXPECT_TRUE(expected) << node;
    }
}

TEST_F(CanvasTest, AFolderZoomedIntoBeforeTheFirstLayoutCameIsShownAfterIt) {
    state.show(maker.tree(homeNodes()), "home");
    state.zoom(1);  // a folder reopened by its names, before any layout
    state.zoom(2);
    EXPECT_EQ(executor.waiting.size(), 1u);
    settleAll();
    EXPECT_EQ(canvas->layoutFolder(), 2u);
    EXPECT_TRUE(canvas->transform().isIdentity());
    EXPECT_FALSE(handOver.held());
}

TEST_F(CanvasTest, OutOfOrderResultsAreDropped) {
    // Two contents: the result for the first arrives after the second's.
    state.show(maker.tree(homeNodes()), "first");
    auto nodes = homeNodes();
    nodes[10].size = 50000;  // a different map
    state.show(maker.tree(nodes), "second");
    ASSERT_EQ(executor.waiting.size(), 2u);
    executor.compute(1);
    executor.deliver();
    const auto installed = canvas->shownLayout();
    ASSERT_TRUE(installed);
    executor.compute();
    executor.deliver();  // the older one
    EXPECT_EQ(canvas->shownLayout(), installed);
    EXPECT_EQ(canvas->layoutSerial(), 1);

    // Two zooms of one content: docs, then photos within it before docs came.
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst);
        state.zoomOut(0);
        settleAll();
        ASSERT_EQ(canvas->layoutFolder(), 0u);
        state.zoom(1);
        state.zoom(2);
        ASSERT_EQ(executor.waiting.size(), 2u);
        executor.compute();
        executor.compute();
        executor.deliver(olderFirst ? 0 : 1);
        executor.deliver();
        runZoom();
        EXPECT_EQ(canvas->layoutFolder(), 2u);
        EXPECT_EQ(state.path(), (Nodes{0, 1, 2}));
    }
}

TEST_F(CanvasTest, AZoomInResultIsParkedUntilTheZoomEnds) {
    showHome();
    const QPointF docs = centreOf(1);
    state.zoom(1);
    EXPECT_TRUE(canvas->zooming());
    EXPECT_TRUE(handOver.held());
    EXPECT_FALSE(canvas->labelsVisible());
    canvas->drawFrame();  // the zoom's clock starts with its first frame
    clock.now += 0.1;
    canvas->drawFrame();
    // A selection made meanwhile (keys still act) restarts neither the zoom nor the layout.
    const MapTransform during = canvas->transform();
    const int64_t request = canvas->request();
    state.select(5);
    EXPECT_EQ(canvas->request(), request);
    EXPECT_EQ(canvas->transform(), during);
    EXPECT_TRUE(canvas->zooming());
    executor.settle();
    EXPECT_TRUE(canvas->hasParkedLayout());
    EXPECT_EQ(canvas->layoutFolder(), 0u);  // still the root on screen
    // Clicks during a zoom change nothing.
    canvas->mousePressed(docs, 1);
    EXPECT_EQ(state.selection(), 5u);
    state.select(3);
    EXPECT_EQ(canvas->request(), request);
    outlineLog.clear();
    clock.now += 0.3;
    canvas->drawFrame();
    EXPECT_FALSE(canvas->zooming());
    EXPECT_EQ(canvas->layoutFolder(), 0u);  // installed after the frame, not in it
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->layoutFolder(), 1u);
    EXPECT_TRUE(canvas->transform().isIdentity());
    EXPECT_FALSE(handOver.held());
    EXPECT_EQ(outlineLog, std::vector<std::string>{"outline.stateChanged"});
    EXPECT_TRUE(canvas->labelsVisible());
    EXPECT_TRUE(measurements.frameReport());

    // A result that comes after the zoom ended is installed at once.
    state.zoom(2);
    runZoom();
    EXPECT_FALSE(handOver.held());
    EXPECT_EQ(canvas->layoutFolder(), 1u);
    executor.settle();
    EXPECT_EQ(canvas->layoutFolder(), 2u);

    // Zooming out installs at once and animates from the old folder's frame.
    state.zoomOut(0);
    executor.settle();
    EXPECT_EQ(canvas->layoutFolder(), 0u);
    EXPECT_TRUE(canvas->zooming());
    EXPECT_FALSE(canvas->transform().isIdentity());
    runZoom();
    EXPECT_TRUE(canvas->transform().isIdentity());
}

TEST_F(CanvasTest, ZoomingBackBeforeTheZoomInResultCameKeepsTheFolderShown) {
    showHome();
    state.zoom(1);
    state.zoomOut(0);  // back to the root while docs is being laid out
    executor.settle();
    runZoom();
    EXPECT_EQ(canvas->layoutFolder(), 0u);
    EXPECT_EQ(state.path(), Nodes{0});
    EXPECT_FALSE(handOver.held());
}

TEST_F(CanvasTest, HalfTheZoomTimeIsSevenEighthsOfTheWay) {
    showHome();
    const MapRect frame = *canvas->layout()->frameOf(1);
    state.zoom(1);
    canvas->drawFrame();
    EXPECT_TRUE(canvas->transform().isIdentity());  // t = 0
    clock.now += MapCanvas::zoomSeconds / 2;
    canvas->drawFrame();
    const float targetScale = 400 / frame.w;
    const float targetOffset = -frame.x * targetScale;
    EXPECT_NEAR(canvas->transform().scale[0], 1 + (targetScale - 1) * 0.875f, 1e-4);
    EXPECT_NEAR(canvas->transform().offset[0], targetOffset * 0.875f, 1e-3);
    clock.now += MapCanvas::zoomSeconds / 2 + 1e-6;
    canvas->drawFrame();
    EXPECT_FALSE(canvas->zooming());
    EXPECT_NEAR(canvas->transform().scale[0], targetScale, 1e-4);

    // With reduced motion the first frame is the last.
    state.zoomOut(0);
    settleAll();
    reduceMotion = true;
    state.zoom(1);
    canvas->drawFrame();
    EXPECT_FALSE(canvas->zooming());
    executor.settle();
    EXPECT_EQ(canvas->layoutFolder(), 1u);
}

TEST_F(CanvasTest, AZoomEndsWithoutFramesFromItsTimerOrAtOnceWhenHidden) {
    showHome();
    // Hidden: the zoom ends as it starts, and the result is installed when it comes.
    canvas->setVisible(false);
    state.zoom(1);
    EXPECT_FALSE(canvas->zooming());
    EXPECT_FALSE(handOver.held());
    executor.settle();
    EXPECT_EQ(canvas->layoutFolder(), 1u);
    EXPECT_TRUE(canvas->transform().isIdentity());

    // Visible, but no frame is ever drawn: the timer ends it and the parked layout comes.
    canvas->setVisible(true);
    state.zoom(2);
    executor.settle();
    EXPECT_TRUE(canvas->hasParkedLayout());
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->layoutFolder() == 2u; }, 5000));
    EXPECT_FALSE(canvas->zooming());
    EXPECT_FALSE(handOver.held());

    // Hidden in the middle of a zoom: it ends there.
    state.zoomOut(1);
    executor.settle();
    ASSERT_TRUE(canvas->zooming());
    canvas->setVisible(false);
    EXPECT_FALSE(canvas->zooming());
    EXPECT_TRUE(canvas->transform().isIdentity());
}

TEST_F(CanvasTest, AResizeInFlightIsRequestedAgain) {
    state.show(maker.tree(homeNodes()), "home");
    canvas->setViewSize(QSizeF(500, 300), 1);  // while the first layout is computed
    EXPECT_EQ(executor.waiting.size(), 1u);    // nothing more yet
    state.select(3);                           // and a selection drops nothing
    executor.compute();
    executor.deliver();
    ASSERT_TRUE(canvas->layout());
    EXPECT_EQ(canvas->layout()->width, 400);
    EXPECT_NEAR(canvas->transform().scale[0], 1.25, 1e-6);  // stretched meanwhile
    ASSERT_EQ(executor.waiting.size(), 1u);                 // and a fresh one asked for
    executor.settle();
    EXPECT_EQ(canvas->layout()->width, 500);
    EXPECT_TRUE(canvas->transform().isIdentity());

    // An idle canvas stretches at once and asks again.
    canvas->setViewSize(QSizeF(250, 300), 1);
    EXPECT_NEAR(canvas->transform().scale[0], 0.5, 1e-6);
    EXPECT_FALSE(canvas->labelsVisible());
    executor.settle();
    EXPECT_EQ(canvas->layout()->width, 250);
    EXPECT_TRUE(canvas->labelsVisible());
}

TEST_F(CanvasTest, AResizeDuringAZoomIsLaidOutWhenItEnds) {
    showHome();
    state.zoom(1);
    settleAll();
    state.zoomOut(0);
    executor.settle();  // installed at once, the zoom out runs
    ASSERT_TRUE(canvas->zooming());
    canvas->setViewSize(QSizeF(320, 240), 1);  // ignored while zooming
    EXPECT_TRUE(executor.waiting.empty());
    runZoom();
    ASSERT_EQ(executor.waiting.size(), 1u);  // asked for when the zoom ended
    executor.settle();
    EXPECT_EQ(canvas->layout()->width, 320);
    EXPECT_TRUE(canvas->transform().isIdentity());
}

TEST_F(CanvasTest, ARequestWithoutAreaIsOwedUntilASizeComes) {
    canvas->setViewSize(QSizeF(0, 0), 1);
    test::LiveHome live;
    state.showLive(live.tree);
    EXPECT_TRUE(executor.waiting.empty());
    EXPECT_FALSE(canvas->laying());  // the live timer is not blocked
    EXPECT_EQ(canvas->owedLayout(), 0u);
    canvas->refreshLive();
    EXPECT_TRUE(executor.waiting.empty());
    canvas->setViewSize(QSizeF(300, 200), 1);
    ASSERT_EQ(executor.waiting.size(), 1u);
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    EXPECT_EQ(canvas->layout()->width, 300);
    EXPECT_FALSE(canvas->owedLayout());
    canvas->refreshLive();
    EXPECT_EQ(executor.waiting.size(), 1u);
}

TEST_F(CanvasTest, AnOldGenerationIsNeverInstalledNorTakesInput) {
    // A live map on screen; the scan ends and the index replaces it.
    test::LiveHome live;
    state.showLive(live.tree);
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    const QPointF onDocs = centreOf(live.docs);
    const QPointF onFile = centreOf(live.bigIso);
    canvas->mouseMoved(onFile);
    EXPECT_TRUE(canvas->hovered());
    canvas->refreshLive();  // a live layout in flight
    ASSERT_EQ(executor.waiting.size(), 1u);
    auto nodes = homeNodes();
    state.show(maker.tree(nodes), "home");
    ASSERT_EQ(executor.waiting.size(), 2u);

    // The live layout stays on screen but is absent for input.
    EXPECT_TRUE(canvas->shownLayout());
    EXPECT_FALSE(canvas->layout());
    EXPECT_FALSE(canvas->hovered());
    EXPECT_FALSE(canvas->labelsVisible());
    canvas->mousePressed(onDocs, 1);
    canvas->mousePressed(onFile, 2);
    EXPECT_FALSE(canvas->mouseDragged(onFile + QPointF(20, 20)));
    EXPECT_TRUE(canvas->contextMenuNodes(onDocs).empty());
    canvas->mouseMoved(onFile);
    EXPECT_FALSE(canvas->hovered());
    EXPECT_TRUE(canvas->keyPressed(Qt::Key_Right, Qt::NoModifier));
    EXPECT_FALSE(state.selection());
    EXPECT_EQ(state.path(), Nodes{0});
    state.select(1);  // an index id now; the old layout draws no ring for it
    canvas->drawFrame();
    EXPECT_FALSE(renderer->lastRing);
    EXPECT_EQ(renderer->lastUniforms->hovered, -1);

    // The live result arrives late: dropped. The index's is installed.
    executor.compute(0);
    executor.deliver();
    EXPECT_FALSE(canvas->layout());
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    EXPECT_EQ(canvas->layout()->tileNodes.size(), canvas->shownLayout()->tileNodes.size());
    canvas->drawFrame();
    EXPECT_EQ(renderer->lastRing, canvas->layout()->frameOf(1));
}

TEST_F(CanvasTest, ClearDropsWorkInFlight) {
    struct Case {
        const char* what;
        std::function<void(CanvasTest&)> before;  // leaves work in flight
    };
    const std::vector<Case> cases{
        {"a first layout", [](CanvasTest& t) { t.state.show(t.maker.tree(homeNodes()), "home"); }},
        {"a live scan that fails", [](CanvasTest& t) {
             t.showHome();
             t.state.showLive(std::make_shared<LiveTree>("home", "/data/home", 0, 0));
         }},
        {"a zoom in with its result parked", [](CanvasTest& t) {
             t.showHome();
             t.state.zoom(1);
             t.canvas->drawFrame();
             t.executor.compute();
             t.executor.deliver();
             ASSERT_TRUE(t.canvas->hasParkedLayout());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.clear();
        executor.settle();
        c.before(*this);
        while (!executor.waiting.empty()) executor.compute();
        const int empties = renderer->empties;
        state.clear();
        EXPECT_EQ(renderer->empties, empties + 1);
        EXPECT_FALSE(canvas->laying());
        EXPECT_FALSE(canvas->zooming());
        EXPECT_FALSE(canvas->hasParkedLayout());
        EXPECT_FALSE(handOver.held());
        executor.settle();
        QCoreApplication::processEvents();
        EXPECT_FALSE(canvas->shownLayout());
        EXPECT_EQ(renderer->tileCount(), 0);
    }
}

TEST_F(CanvasTest, LiveContentIsLaidOutAgainWhileItRuns) {
    test::LiveHome live;
    state.showLive(live.tree);
    EXPECT_TRUE(canvas->liveTimerActive());
    executor.settle();
    ASSERT_TRUE(canvas->layout());
    ASSERT_TRUE(state.snapshot());
    EXPECT_EQ(state.name(live.photos), "photos");  // names come from the stored snapshot
    canvas->refreshLive();
    EXPECT_EQ(executor.waiting.size(), 1u);
    canvas->refreshLive();  // one in flight: nothing more
    EXPECT_EQ(executor.waiting.size(), 1u);
    const int64_t serial = canvas->layoutSerial();
    state.select(live.docs);  // a selection meanwhile keeps it
    executor.settle();
    EXPECT_EQ(canvas->layoutSerial(), serial + 1);
    // The timer itself fires too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return executor.waiting.size() == 1; }, 5000));
    executor.settle();
    state.show(maker.tree(homeNodes()), "home");
    EXPECT_FALSE(canvas->liveTimerActive());
}

TEST_F(CanvasTest, LitFlagsFollowTheNewestLightAndLayout) {
    showHome();
    state.toggleLight(MapSlot::media, "Media");
    state.toggleLight(MapSlot::developer, "Developer");
    ASSERT_EQ(executor.waiting.size(), 2u);
    executor.compute(1);
    executor.deliver();
    ASSERT_TRUE(canvas->litTiles());
    EXPECT_EQ(canvas->litTiles()->serial, state.lightSerial());
    const auto flags = canvas->litTiles()->flags;
    executor.settle();  // the media flags come late: dropped
    EXPECT_EQ(canvas->litTiles()->flags, flags);
    const auto& layout = *canvas->layout();
    for (size_t i = 0; i < layout.tileSlots.size(); ++i) {
        EXPECT_EQ(flags[i] != 0, layout.tileSlots[i] == uint8_t(MapSlot::developer)) << i;
    }
    ASSERT_TRUE(renderer->lit);
    // Labels of unlit tiles are dim.
    for (const MapLabel& label : canvas->labels()) EXPECT_EQ(label.dim, label.name != "main.c") << label.name.toStdString();

    // A layout made while a light is on brings its flags; removing the light clears them.
    state.zoom(1);
    runZoom();
    executor.settle();
    ASSERT_EQ(canvas->layoutFolder(), 1u);
    ASSERT_TRUE(canvas->litTiles());
    EXPECT_EQ(canvas->litTiles()->flags.size(), canvas->layout()->tileRects.size());
    state.escape();
    EXPECT_FALSE(canvas->litTiles());
    EXPECT_FALSE(renderer->lit);
}

TEST_F(CanvasTest, ArrowKeySelectionTables) {
    struct Case {
        const char* what;
        std::vector<int64_t> sizes;  // files of the root, laid out 400 × 400
        std::optional<size_t> from;  // selected file (index into sizes)
        int key;
        std::optional<size_t> to;
    };
    // Four equal files make a 2 × 2 grid: 0 top left, 1 bottom left, 2 top
    // right, 3 bottom right (checked below). 2, 1, 1 make a left half and
    // two quarters stacked on the right, at equal scores from the left half.
    const std::vector<int64_t> grid{100, 100, 100, 100}, halves{200, 100, 100};
    const std::vector<Case> cases{
        {"nothing selected: the largest", halves, std::nullopt, Qt::Key_Left, 0},
        {"nothing selected: the first of equals", grid, std::nullopt, Qt::Key_Down, 0},
        {"right", grid, 0, Qt::Key_Right, 2},
        {"down", grid, 0, Qt::Key_Down, 1},
        {"left at the left edge stays", grid, 0, Qt::Key_Left, 0},
        {"up at the top stays", grid, 2, Qt::Key_Up, 2},
        {"up", grid, 3, Qt::Key_Up, 2},
        {"left", grid, 3, Qt::Key_Left, 1},
        {"equal scores: the earlier tile", halves, 0, Qt::Key_Right, 1},
        {"back to the half", halves, 2, Qt::Key_Left, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0}};
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            nodes.push_back({0, "f" + std::to_string(i), NodeFlags::file, 0, c.sizes[i]});
        }
        canvas->setViewSize(QSizeF(400, 400), 1);
        state.show(maker.tree(nodes), "root");
        executor.settle();
        const MapLayout& layout = *canvas->layout();
        ASSERT_EQ(layout.tileRects.size(), c.sizes.size());
        if (c.sizes == grid) {
            EXPECT_EQ(layout.frameOf(1)->x, 0);
            EXPECT_EQ(layout.frameOf(2)->y, 200);
            EXPECT_EQ(layout.frameOf(3)->x, 200);
        }
        state.select(c.from ? std::optional<uint32_t>(uint32_t(*c.from + 1)) : std::nullopt);
        int announced = 0;
        auto connection = QObject::connect(canvas.get(), &MapCanvas::selectionValueChanged, [&] { ++announced; });
        EXPECT_TRUE(canvas->keyPressed(c.key, Qt::NoModifier));
        QObject::disconnect(connection);
        EXPECT_EQ(state.selection(), c.to ? std::optional<uint32_t>(uint32_t(*c.to + 1)) : std::nullopt);
        EXPECT_EQ(announced, c.from ? 1 : 0);
    }
}

TEST_F(CanvasTest, KeysTable) {
    showHome();
    struct Case {
        const char* what;
        Nodes path;
        std::optional<uint32_t> selection;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        Nodes pathAfter;
    };
    const std::vector<Case> cases{
        {"Return zooms into the selected folder", {0}, 1, Qt::Key_Return, Qt::NoModifier, true, {0, 1}},
        {"Enter too", {0}, 6, Qt::Key_Enter, Qt::KeypadModifier, true, {0, 6}},
        {"Return on a file does nothing visible", {0}, 10, Qt::Key_Return, Qt::NoModifier, true, {0}},
        {"Return without a selection is not ours", {0}, std::nullopt, Qt::Key_Return, Qt::NoModifier, false, {0}},
        {"Ctrl+Up goes up", {0, 1, 2}, std::nullopt, Qt::Key_Up, Qt::ControlModifier, true, {0, 1}},
        {"Ctrl+Up at the top does nothing", {0}, std::nullopt, Qt::Key_Up, Qt::ControlModifier, true, {0}},
        {"Ctrl+Right is not ours", {0, 1}, 2, Qt::Key_Right, Qt::ControlModifier, false, {0, 1}},
        {"Ctrl+Down is not ours", {0, 1}, 2, Qt::Key_Down, Qt::ControlModifier, false, {0, 1}},
        {"Escape goes up", {0, 1, 2}, std::nullopt, Qt::Key_Escape, Qt::NoModifier, true, {0, 1}},
        {"a letter is not ours", {0}, std::nullopt, Qt::Key_A, Qt::NoModifier, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.zoomOut(0);
        settleAll();
        for (size_t i = 1; i < c.path.size(); ++i) {
            state.zoom(c.path[i]);
            settleAll();
        }
        state.select(c.selection);
        EXPECT_EQ(canvas->keyPressed(c.key, c.modifiers), c.handled);
        EXPECT_EQ(state.path(), c.pathAfter);
        settleAll();
    }
}

TEST_F(CanvasTest, ClicksSelectAndDoubleClicksZoomIntoTheTopLevelFolder) {
    showHome();
    struct Case {
        const char* what;
        uint32_t on;
        int clicks;
        std::optional<uint32_t> selection;
        Nodes path;
    };
    const std::vector<Case> cases{
        {"a file", 10, 1, 10, {0}},
        {"a file nested two deep", 3, 1, 3, {0}},
        {"double: two deep zooms into the top-level folder", 3, 2, 3, {0, 1}},
        {"double: a folder drawn as one tile", 11, 2, 11, {0, 11}},
        {"double: a top-level file only selects", 10, 2, 10, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.zoomOut(0);
        settleAll();
        state.select(std::nullopt);
        ASSERT_TRUE(canvas->layout());
        const QPointF at = centreOf(c.on);
        canvas->mousePressed(at, 1);
        if (c.clicks == 2) canvas->mousePressed(at, 2);
        EXPECT_EQ(state.selection(), c.selection);
        EXPECT_EQ(state.path(), c.path);
    }
    // The tiny folder is a tile, not a frame; docs is a frame.
    state.zoomOut(0);
    settleAll();
    const MapLayout& layout = *canvas->layout();
    EXPECT_EQ(std::count(layout.folderNodes.begin(), layout.folderNodes.end(), 11u), 0);
    EXPECT_EQ(std::count(layout.tileNodes.begin(), layout.tileNodes.end(), 11u), 1);
    // A click on no tile and no frame clears the selection (outside the map).
    state.select(3);
    canvas->mousePressed(QPointF(-5, -5), 1);
    EXPECT_FALSE(state.selection());
}

TEST_F(CanvasTest, ADragStartsPastFourPoints) {
    canvas->setViewSize(QSizeF(400, 300), 2);
    showHome();
    struct Case {
        const char* what;
        uint32_t on;
        double moved;
        bool starts;
    };
    const std::vector<Case> cases{
        {"exactly 4 points", 10, 4.0, false},
        {"4.1 points", 10, 4.1, true},
        {"a frame's border, far", 1, 30, true},
        {"a folder drawn as one tile", 11, 4.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Press where the node's tile or frame holds no other tile.
        const MapRect r = *canvas->layout()->frameOf(c.on);
        const QPointF at((r.x + 2) / 2, (r.y + 2) / 2);
        canvas->mousePressed(at, 1);
        const QPointF to = at + QPointF(c.moved * 0.6, c.moved * 0.8);
        std::optional<MapDragOut> drag = canvas->mouseDragged(to);
        ASSERT_EQ(bool(drag), c.starts);
        if (!drag) continue;
        // What lies under the press: a tile, else the deepest frame.
        const MapLayout& layout = *canvas->layout();
        const auto p = canvas->layoutPoint(at);
        const auto tile = layout.tileAt(p[0], p[1]);
        const uint32_t node = tile ? layout.tileNodes[size_t(*tile)] : layout.folderNodes[size_t(*layout.folderAt(p[0], p[1]))];
        EXPECT_EQ(drag->folder, state.isFolder(node));
        EXPECT_EQ(drag->frame, QRectF(to.x() - 16, to.y() - 16, 32, 32));
        EXPECT_EQ(drag->node, node);
        EXPECT_FALSE(canvas->mouseDragged(to + QPointF(10, 10)));  // one press, one drag
    }
}

TEST_F(CanvasTest, SpecialAndSmallItemTilesAreNotDragged) {
    auto index = maker.index(homeNodes());
    state.show(test::IndexMaker::tree(index, {{MapNode::unaccounted, 20000, MapSlot::unaccounted}}), "home");
    executor.settle();
    const QPointF at = centreOf(MapNode::unaccounted);
    canvas->mousePressed(at, 1);
    EXPECT_EQ(state.selection(), MapNode::unaccounted);  // selected all the same
    EXPECT_FALSE(canvas->mouseDragged(at + QPointF(30, 30)));
}

TEST_F(CanvasTest, ContextMenuNodes) {
    showHome();
    state.selectAll({3, 10});
    EXPECT_EQ(canvas->contextMenuNodes(centreOf(10)), (Nodes{3, 10}));  // one of several: all of them
    EXPECT_EQ(canvas->contextMenuNodes(centreOf(7)), Nodes{7});         // another: it alone
    EXPECT_EQ(state.selected(), Nodes{7});
    EXPECT_TRUE(canvas->contextMenuNodes(QPointF(-3, -3)).empty());
}

TEST_F(CanvasTest, HoverRingAndFrameStatistics) {
    showHome();
    canvas->mouseMoved(centreOf(10));
    ASSERT_TRUE(canvas->hovered());
    EXPECT_EQ(canvas->layout()->tileNodes[size_t(*canvas->hovered())], 10u);
    canvas->drawFrame();
    EXPECT_EQ(renderer->lastUniforms->hovered, int32_t(*canvas->hovered()));
    canvas->mouseExited();
    EXPECT_FALSE(canvas->hovered());

    // The ring goes round the nearest drawn ancestor.
    state.select(3);
    canvas->drawFrame();
    EXPECT_EQ(renderer->lastRing, canvas->layout()->frameOf(3));
    state.select(0);
    canvas->drawFrame();
    EXPECT_FALSE(renderer->lastRing);

    // Frames of a zoom at 60 Hz: a gap over 25 ms is one missed frame.
    canvas->setRefreshRate(60);
    state.zoom(1);
    const int64_t draws = canvas->stats().draws;
    const std::vector<double> gaps{0.016, 0.026, 0.016, 0.030, 0.3};
    for (double gap : gaps) {
        canvas->drawFrame();
        clock.now += gap;
    }
    canvas->drawFrame();
    EXPECT_FALSE(canvas->zooming());
    EXPECT_EQ(canvas->stats().draws, draws + int64_t(gaps.size()) + 1);
    EXPECT_EQ(canvas->stats().animatedFrames, int64_t(gaps.size()) + 1);
    EXPECT_EQ(canvas->stats().missed, 3);
    EXPECT_EQ(measurements.frameReport(), canvas->stats().text().toStdString());
    MapFrameStats stats;
    stats.draws = 120;
    stats.animatedFrames = 42;
    stats.missed = 1;
    stats.longestWork = 0.0123;
    EXPECT_EQ(stats.text(), QString("120 frames, 42 animated, 1 missed, longest 12.30 ms"));
}

TEST_F(CanvasTest, LabelTextsAndColours) {
    // A tile of exactly 76 × 36 points gets a label; 75.9 wide does not.
    canvas->setViewSize(QSizeF(76, 36), 2);
    std::vector<test::SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0},
                                       {0, "only", NodeFlags::file, 3, 5000}};
    state.show(maker.tree(nodes), "root");
    executor.settle();
    ASSERT_EQ(canvas->labelTexts().size(), 1u);
    EXPECT_EQ(canvas->labelTexts()[0].name, QString("only"));
    EXPECT_EQ(canvas->labelTexts()[0].size, QString("5 KB"));
    ASSERT_EQ(canvas->labels().size(), 1u);
    EXPECT_EQ(canvas->labels()[0].rect, QRectF(0, 0, 76, 36));
    canvas->setViewSize(QSizeF(75.9, 36), 2);
    executor.settle();
    EXPECT_TRUE(canvas->labelTexts().empty());

    // White wins a tie; dark slots get white text, light ones the dark ink.
    const MapColor grey{0.5f, 0.5f, 0.5f, 1};
    EXPECT_NEAR(contrast({1, 1, 1, 1}, {0, 0, 0, 1}), 21, 1e-3);
    EXPECT_NEAR(contrast(grey, grey), 1, 1e-6);
    const MapColors light = resolveColors(Appearance{false, false});
    const MapColors dark = resolveColors(Appearance{true, false});
    EXPECT_FALSE(light.lightText[0]);  // pale grey "other"
    EXPECT_TRUE(dark.lightText[6]);    // stripes on the dark background
    EXPECT_NE(light.background, dark.background);
    for (size_t slot = 0; slot < 9; ++slot) {
        const MapColor& under = slot == 6 || slot == 7 ? dark.background : dark.slots[slot];
        EXPECT_EQ(dark.lightText[slot], contrast(under, {1, 1, 1, 1}) >=
                                            contrast(under, {0x1D / 255.f, 0x1D / 255.f, 0x1F / 255.f, 1}))
            << slot;
    }
}

TEST_F(CanvasTest, ThePoolExecutorDeliversOnTheGuiThread) {
    // The real executor: layouts on pool threads, results back through its inbox.
    MapState pooled;
    PoolExecutor pool;
    MapCanvas real(pooled, std::make_unique<FakeRenderer>(), pool, ScanClock::system());
    real.reduceMotion = [] { return true; };
    real.setVisible(true);
    real.setViewSize(QSizeF(640, 480), 2);
    test::LiveHome live;
    pooled.showLive(live.tree);
    for (int i = 0; i < 20; ++i) real.refreshLive();  // at most one in flight
    pooled.show(maker.tree(homeNodes()), "home");
    ASSERT_TRUE(QTest::qWaitFor([&] { return real.layout() != nullptr; }, 10000));
    EXPECT_EQ(real.layout()->width, 1280);
    pooled.zoom(1);
    pooled.zoom(2);
    pooled.toggleLight(MapSlot::media, "Media");
    ASSERT_TRUE(QTest::qWaitFor([&] { return real.layoutFolder() == 2u && real.litTiles(); }, 10000));
    // A canvas going away with work in flight gets nothing afterwards.
    auto gone = std::make_unique<MapCanvas>(pooled, std::make_unique<FakeRenderer>(), pool, ScanClock::system());
    gone->setViewSize(QSizeF(100, 100), 1);
    gone->stateChanged();
    gone.reset();
    // Its layout done and its result taken: it went nowhere.
    ASSERT_TRUE(PoolExecutor::pool().waitForDone(10000));
    pool.takeArrived(std::chrono::milliseconds(0));
}

TEST_F(CanvasTest, AFrameWaitsForTheFirstLayoutOfNewContentOnlyWhileItIsOnItsWay) {
    // Delivered only by hand: the frame takes nothing and does not wait.
    state.show(maker.tree(homeNodes()), "home");
    ASSERT_TRUE(canvas->awaitingFirstLayout());
    canvas->prepareFrame();
    EXPECT_TRUE(canvas->awaitingFirstLayout());
    EXPECT_EQ(canvas->layout(), nullptr);
    executor.settle();
    EXPECT_FALSE(canvas->awaitingFirstLayout());
    // A zoom's layout is not new content: it is never waited for.
    state.zoom(1);
    ASSERT_TRUE(canvas->laying());
    EXPECT_FALSE(canvas->awaitingFirstLayout());
    executor.settle();
    // Nor is a live refresh, on the same live content.
    test::LiveHome live;
    state.showLive(live.tree);
    executor.settle();
    canvas->refreshLive();
    ASSERT_TRUE(canvas->laying());
    EXPECT_FALSE(canvas->awaitingFirstLayout());
}

TEST(PoolExecutor, TakesWhatHasArrivedAndWaitsOnlyAsLongAsAsked) {
    PoolExecutor pool;
    EXPECT_FALSE(pool.takeArrived(std::chrono::milliseconds(0)));
    EXPECT_FALSE(pool.takeArrived(std::chrono::milliseconds(5)));
    int ran = 0;
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    pool.start([&gate, &ran]() -> Executor::Continuation {
        std::lock_guard<std::mutex> through(gate);
        return [&ran] { ++ran; };
    });
    // Held at the gate: nothing comes within the wait.
    EXPECT_FALSE(pool.takeArrived(std::chrono::milliseconds(20)));
    EXPECT_EQ(ran, 0);
    closed.unlock();
    ASSERT_TRUE(pool.takeArrived(std::chrono::seconds(10)));
    EXPECT_EQ(ran, 1);
    // Taken once: the inbox's own wake-up finds it empty. A later result
    // comes through that wake-up, so once it is in the first one was not
    // run again.
    int later = 0;
    pool.start([&later]() -> Executor::Continuation { return [&later] { ++later; }; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later == 1; }, 10000));
    EXPECT_EQ(ran, 1);
}

TEST_F(CanvasTest, WithThePoolAFrameShowsTheFirstLayoutOfAnOpenedScan) {
    MapState pooled;
    PoolExecutor pool;
    MapCanvas real(pooled, std::make_unique<FakeRenderer>(), pool, ScanClock::system());
    real.setVisible(true);
    real.setViewSize(QSizeF(640, 480), 1);
    pooled.show(maker.tree(homeNodes()), "home");
    ASSERT_TRUE(real.awaitingFirstLayout());
    // No turn of the event loop: a frame takes the layout as it comes. Each
    // frame waits only a moment for it; a loaded machine may need a few.
    real.prepareFrame();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         real.awaitingFirstLayout() && std::chrono::steady_clock::now() < end;)
        real.prepareFrame();
    ASSERT_NE(real.layout(), nullptr);
    EXPECT_EQ(real.layout()->width, 640);
    EXPECT_FALSE(real.awaitingFirstLayout());
}

}  // namespace
}  // namespace varnel
