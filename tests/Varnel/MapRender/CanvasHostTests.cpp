// What the map's widget hosts, in a real window under Xvfb: the hover card
// that its canvas schedules by the clock, placed where the canvas says and
// gone when the pointer leaves; the accessible group it presents for the
// canvas, with the tile elements as its children and its events; and the
// pane that holds the widget the map view makes, and hands it what the
// window shares with it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "GlFixture.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapAccessibility.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Map/MapLabel.h"
#include "Varnel/Map/MapLabels.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Model/MapHandOver.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Map/MapTipView.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Map/MapView.h"
#include "tests/Varnel/Map/CanvasFixture.h"
#include "tests/Varnel/Model/MapFixture.h"

using namespace varnel;

namespace {

// Skips unless widgets draw with OpenGL 3.3 here.
#define VARNEL_NEED_DRAWING_DISPLAY()                                                                        \
    do {                                                                                                     \
        if (QGuiApplication::platformName() != QLatin1String("xcb"))                                        \
            GTEST_SKIP() << "no X display: OpenGL widgets do not draw on "                                  \
                         << qPrintable(QGuiApplication::platformName());                                     \
        test::GlContext probe;                                                                               \
        const QString why = probe.open();                                                                    \
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();                                               \
    } while (0)

class CanvasHostTest : public testing::Test {
protected:
    void SetUp() override {
        VARNEL_NEED_DRAWING_DISPLAY();
        // Inside a window of its own, as in the pane.
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(10, 10, 10, 10);
        widget = new MapCanvasWidget(state, executor, clock, &window);
        column->addWidget(widget);
        widget->canvas().reduceMotion = [] { return true; };
        window.resize(500, 340);
        state.show(maker.tree(test::homeNodes()), "home");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->renderer() || !widget->failure().isEmpty(); }, 10000));
        ASSERT_TRUE(widget->renderer()) << widget->failure().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->canvas().layout() && widget->canvas().labelsVisible(); },
                                    10000));
    }

    // The centre of the largest tile of an ordinary item, in the widget's points.
    std::pair<QPoint, size_t> itemTile() const {
        const MapLayout& layout = *widget->canvas().layout();
        const double scale = widget->canvas().backingScale();
        size_t best = layout.tileRects.size();
        for (size_t i = 0; i < layout.tileRects.size(); ++i) {
            if (MapNode::isSpecial(layout.tileNodes[i]) || layout.tileSlots[i] == uint8_t(MapSlot::smallItems)) continue;
            const MapRect& r = layout.tileRects[i];
            if (best == layout.tileRects.size() || r.w * r.h > layout.tileRects[best].w * layout.tileRects[best].h)
                best = i;
        }
        EXPECT_LT(best, layout.tileRects.size());
        const MapRect& r = layout.tileRects[best];
        return {QPoint(int((r.x + r.w / 2) / scale), int((r.y + r.h / 2) / scale)), best};
    }

    void moveTo(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }

    test::IndexMaker maker;
    MapState state;
    PoolExecutor executor;
    test::HandClock clock;
    QWidget window;
    MapCanvasWidget* widget = nullptr;
};

// The map showed no focus until a tile was selected: with the keyboard,
// nothing selected, a ring in the accent colour runs inside its edge. The
// canvas learns of the focus, so that the selected tile is the focused one.
TEST_F(CanvasHostTest, TheMapShowsItsFocusBeforeAnythingIsSelected) {
    setCurrentAppearance({});
    QWidget other(&window);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 0, 4, 4);
    other.show();
    QApplication::setActiveWindow(&window);
    other.setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(state.selection());
    const QPoint edge(widget->width() / 2, 1);
    const QRgb accent = Palette::varnel().rgb();
    EXPECT_NE(widget->grab().toImage().pixel(edge * widget->devicePixelRatio()), accent);
    EXPECT_FALSE(widget->canvas().focused());
    widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(widget->hasFocus());
    EXPECT_TRUE(widget->canvas().focused());
    EXPECT_EQ(widget->grab().toImage().pixel(edge * widget->devicePixelRatio()), accent);
    // A tile selected now is the group's focused child.
    const auto [at, tile] = itemTile();
    state.select(widget->canvas().layout()->tileNodes[tile]);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(widget);
    ASSERT_TRUE(group && group->focusChild());
    EXPECT_EQ(static_cast<MapTileElement*>(group->focusChild())->node(), *state.selection());
    EXPECT_TRUE(group->focusChild()->state().focused);
    other.setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(widget->canvas().focused());
    EXPECT_EQ(group->focusChild(), nullptr);
    state.select(std::nullopt);  // its ring is the accent too
    EXPECT_NE(widget->grab().toImage().pixel(edge * widget->devicePixelRatio()), accent);
}

TEST_F(CanvasHostTest, TheCardShowsOnceTheClockPassesTheWaitAndGoesWhenThePointerLeaves) {
    MapTipView* card = widget->tipView();
    ASSERT_TRUE(card);
    const auto [at, tile] = itemTile();
    moveTo(at);
    ASSERT_TRUE(widget->canvas().tipPending());
    // The card's timer may fire as often as it likes: by the clock the wait
    // is not over, so nothing shows.
    widget->canvas().showDueTip();
    EXPECT_FALSE(card->isVisible());
    clock.now += tipDelay + 0.01;
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 5000));

    // It says what the canvas says about the tile under the pointer.
    const MapLayout& layout = *widget->canvas().layout();
    ASSERT_TRUE(widget->canvas().tip());
    EXPECT_EQ(card->info(), *widget->canvas().tip());
    EXPECT_EQ(card->info().name, QString::fromStdString(state.name(layout.tileNodes[tile])));
    // Placed by the canvas: where its frame says, its visible card 12 right
    // of and 12 below the pointer while it fits there.
    EXPECT_EQ(QRectF(card->geometry()), widget->canvas().tipFrame(QSizeF(card->size())));
    const QRect visible = card->geometry().adjusted(tipMargin, tipMargin, -tipMargin, -tipMargin);
    if (at.x() + 12 + visible.width() + tipMargin <= widget->width()) {
        EXPECT_EQ(visible.left(), at.x() + 12);
    }
    if (at.y() + 12 + visible.height() + tipMargin <= widget->height()) {
        EXPECT_EQ(visible.top(), at.y() + 12);
    }
    // As wide as the canvas allows at most, and above the labels.
    const double widest = MapLabelPlacement::cardWidest(widget->width());
    EXPECT_LE(visible.width(), widest);
    EXPECT_GE(visible.width(), MapLabelPlacement::cardNarrowest(widest) - 1);
    const QObjectList& children = widget->children();
    EXPECT_GT(children.indexOf(card), children.indexOf(static_cast<QObject*>(widget->labelOverlay())));
    // It never takes the pointer: the map beneath does.
    EXPECT_EQ(widget->childAt(visible.center()), nullptr);

    // The pointer leaves the map: the card goes.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(widget->canvas().tip());
    EXPECT_FALSE(widget->canvas().tipPending());
}

TEST_F(CanvasHostTest, TheWidgetPresentsTheCanvasAsAGroupOfTiles) {
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(widget);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->object(), widget);
    EXPECT_EQ(widget->objectName(), "map");
    EXPECT_EQ(map->role(), QAccessible::Grouping);
    EXPECT_EQ(map->text(QAccessible::Name), "Map of home");
    EXPECT_EQ(map->text(QAccessible::Value), "Nothing selected");
    // One map for assistive technology: the hosted canvas has no interface of its own.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&widget->canvas()), nullptr);
    // In the tree where the widget is, on screen where the widget is.
    EXPECT_EQ(map->parent(), QAccessible::queryAccessibleInterface(&window));
    EXPECT_EQ(map->rect(), QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    EXPECT_EQ(map->window(), window.windowHandle());
    EXPECT_TRUE(map->state().focusable);

    // The tile elements: the largest tiles, each inside the map and pressable.
    const MapLayout& layout = *widget->canvas().layout();
    ASSERT_EQ(map->childCount(), int(std::min<size_t>(MapCanvas::tileElementCount, layout.tileRects.size())));
    for (int i = 0; i < map->childCount(); ++i) {
        QAccessibleInterface* tile = map->child(i);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->parent(), map);
        EXPECT_EQ(map->indexOfChild(tile), i);
        EXPECT_EQ(tile->role(), QAccessible::Button);
        EXPECT_TRUE(map->rect().contains(tile->rect())) << i;
        EXPECT_EQ(map->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
    }
    QAccessibleInterface* first = map->child(0);
    const uint32_t node = static_cast<MapTileElement*>(first)->node();
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state.selection(), node);
    EXPECT_TRUE(map->text(QAccessible::Value).startsWith("Selected: "));

    // Focus: the widget's, as the group's state says. Xvfb has no window
    // manager to activate the window.
    EXPECT_FALSE(map->state().focused);
    QApplication::setActiveWindow(&window);
    widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 2000));
    EXPECT_TRUE(map->state().focused);

    // The canvas's events name the widget's group.
    std::vector<QAccessible::Event> toGroup;
    widget->canvas().postAccessible = [&](QAccessibleEvent& event) {
        if (event.accessibleInterface() == map) toGroup.push_back(event.type());
    };
    window.resize(560, 360);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toGroup.empty(); }, 10000));
    EXPECT_EQ(toGroup.front(), QAccessible::ObjectReorder);
}

TEST(MapPaneView, ThePaneHoldsTheMapViewsCanvasWidget) {
    VARNEL_NEED_DRAWING_DISPLAY();
    test::IndexMaker maker;
    MapState state;
    MapPane pane(state, ScanClock::system());
    ASSERT_TRUE(MapDriver::unavailableReason().isEmpty()) << MapDriver::unavailableReason().toStdString();
    auto* map = qobject_cast<MapCanvasWidget*>(pane.mapView());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->parentWidget(), pane.mapSlot());
    EXPECT_EQ(map->objectName(), "map");
    state.show(maker.tree(test::homeNodes()), "home");
    pane.resize(640, 420);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // It fills the slot below the header and draws the state's map.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->canvas().layout() != nullptr && map->renderer(); }, 10000));
    EXPECT_EQ(map->geometry(), pane.mapSlot()->rect());
    EXPECT_EQ(map->canvas().layoutFolder(), 0u);
    // The canvas follows the pane's state: a crumb's zoom reaches it.
    state.zoom(1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->canvas().layoutFolder() == 1u; }, 10000));
    // Its executor goes with it.
    QPointer<MapCanvasWidget> gone = map;
    pane.setMapView(nullptr);
    EXPECT_FALSE(gone);
}

// The window gives the pane the hand-over it shares with the outline and
// its measurement lines; the pane's canvas uses them, and so does the
// canvas of a map view put in later.
TEST(MapPaneView, TheCanvasHoldsTheSharedHandOverAndWritesTheSharedLines) {
    VARNEL_NEED_DRAWING_DISPLAY();
    test::IndexMaker maker;
    MapState state;
    MapHandOver handOver;
    MapMeasurements measurements;
    MapPane pane(state, ScanClock::system());
    pane.share(&handOver, &measurements);
    pane.resize(640, 420);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "a map view put in later" : "the pane's own map view");
        if (later) {
            state.clear();
            pane.setMapView(MapView::make(state, ScanClock::system()));
        }
        auto* map = qobject_cast<MapCanvasWidget*>(pane.mapView());
        ASSERT_TRUE(map);
        map->canvas().reduceMotion = [] { return false; };
        measurements.setFirstMap(std::nullopt);
        measurements.setFrameReport(std::nullopt);
        measurements.request(ScanClock::system().mediaSeconds());
        state.show(maker.tree(test::homeNodes()), "home");
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->canvas().layout() && map->canvas().labelsVisible(); }, 10000));
        EXPECT_TRUE(measurements.firstMap());
        EXPECT_FALSE(measurements.requestedAt());

        QSignalSpy released(&handOver, &MapHandOver::released);
        state.zoom(1u);
        EXPECT_TRUE(handOver.held()) << "held as the map hears the zoom, before the outline would";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver.held() && map->canvas().layoutFolder() == 1u; }, 10000));
        EXPECT_EQ(released.count(), 1);
        // A zoom whose frames come late (a busy machine) is ended by the
        // canvas's timer instead of its last frame, and reports no frames:
        // out and in again until one ends on its frame.
        for (int again = 0; again < 30 && !measurements.frameReport(); ++again) {
            state.zoomOut(0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver.held() && map->canvas().layoutFolder() == 0u; }, 10000));
            state.zoom(1u);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver.held() && map->canvas().layoutFolder() == 1u; }, 10000));
        }
        EXPECT_TRUE(measurements.frameReport());
    }
}

}  // namespace
