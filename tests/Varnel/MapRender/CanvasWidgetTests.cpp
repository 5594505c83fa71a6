// The map's widget in a real window under Xvfb: a click on a tile reaches the
// canvas and selects it, keys reach it once it has the focus, Copy puts the
// selection's paths on the clipboard, and the label overlay shows the
// canvas's labels without taking the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "GlFixture.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Map/MapLabels.h"
#include "Varnel/Model/MapState.h"
#include "tests/Varnel/Model/MapFixture.h"

using namespace varnel;

namespace {

class CanvasWidgetTest : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display: OpenGL widgets do not draw on " << qPrintable(QGuiApplication::platformName());
        test::GlContext probe;
        const QString why = probe.open();
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
        widget = std::make_unique<MapCanvasWidget>(state, executor, ScanClock::system());
        widget->canvas().reduceMotion = [] { return true; };
        widget->resize(480, 320);
        state.show(maker.tree(test::homeNodes()), "home");
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        ASSERT_TRUE(widget->renderer()) << widget->failure().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->canvas().layout() != nullptr; }, 10000));
    }

    // The centre of the first tile of an ordinary item, in the widget's points.
    std::optional<std::pair<QPoint, uint32_t>> itemTile() const {
        const MapLayout& layout = *widget->canvas().layout();
        const double scale = widget->canvas().backingScale();
        for (size_t i = 0; i < layout.tileRects.size(); ++i) {
            const uint32_t node = layout.tileNodes[i];
            if (MapNode::isSpecial(node) || layout.tileSlots[i] == uint8_t(MapSlot::smallItems)) continue;
            const MapRect& r = layout.tileRects[i];
            return std::make_pair(QPoint(int((r.x + r.w / 2) / scale), int((r.y + r.h / 2) / scale)), node);
        }
        return std::nullopt;
    }

    test::IndexMaker maker;
    MapState state;
    PoolExecutor executor;
    std::unique_ptr<MapCanvasWidget> widget;
};

TEST_F(CanvasWidgetTest, AClickSelectsTheTileAndKeysReachTheCanvas) {
    EXPECT_EQ(widget->objectName(), QStringLiteral("map"));
    EXPECT_EQ(widget->canvas().backingScale(), widget->devicePixelRatioF());
    const auto tile = itemTile();
    ASSERT_TRUE(tile);
    ASSERT_NE(state.selection(), std::optional<uint32_t>(tile->second));
    QTest::mouseClick(widget.get(), Qt::LeftButton, {}, tile->first);
    EXPECT_EQ(state.selection(), std::optional<uint32_t>(tile->second));
    EXPECT_EQ(widget->focusWidget(), widget.get());  // the window need not be active under Xvfb

    // Return zooms into a selected folder: the key went through the canvas.
    state.select(1u);  // docs
    QTest::keyClick(widget.get(), Qt::Key_Return);
    ASSERT_FALSE(state.path().empty());
    EXPECT_EQ(state.path().back(), 1u);
    // Escape climbs back out.
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_EQ(state.path().back(), 0u);
    // Return on a selected file, where it would zoom into nothing, opens it;
    // on a folder it never does.
    QSignalSpy opens(widget.get(), &MapCanvasWidget::openRequested);
    state.select(3u);  // docs/photos/a.jpg
    QTest::keyClick(widget.get(), Qt::Key_Return);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(state.path().back(), 0u);
    QTest::keyClick(widget.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(opens.count(), 2);
    state.select(1u);
    QTest::keyClick(widget.get(), Qt::Key_Return);
    EXPECT_EQ(opens.count(), 2);
    EXPECT_EQ(state.path().back(), 1u);
}

TEST_F(CanvasWidgetTest, CopyPutsTheSelectedPathsOnTheClipboard) {
    state.select(3u);  // docs/photos/a.jpg
    QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("/data/home/docs/photos/a.jpg"));
    // Text only: a file manager would paste a URI list as the file itself.
    EXPECT_FALSE(data->hasUrls());
    // Nothing with a path selected: the clipboard is left alone.
    EXPECT_EQ(widget->copyData({MapNode::unaccounted}), nullptr);
}

TEST_F(CanvasWidgetTest, TheLabelOverlayShowsTheCanvasLabelsAndPassesThePointerOn) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->canvas().labelsVisible(); }, 5000));
    MapLabels* overlay = widget->labelOverlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), widget->rect());
    ASSERT_FALSE(overlay->labels().empty());
    EXPECT_EQ(overlay->labels().size(), widget->canvas().labels().size());
    // A point on a label's text belongs to the map, not to the overlay.
    const QPoint onText = overlay->labels().front().rect.topLeft().toPoint() + QPoint(10, 8);
    EXPECT_EQ(widget->childAt(onText), nullptr);
    // A zoom hides the labels until it ends.
    widget->canvas().reduceMotion = [] { return false; };
    state.zoom(1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->canvas().zooming(); }, 5000));
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget->canvas().zooming() && widget->canvas().layoutFolder() == 1u; },
                                5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }, 5000));
}

}  // namespace
