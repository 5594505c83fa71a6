// The widget host in a real window under Xvfb, and the fallback the map pane
// shows when no renderer can be made.
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QOffscreenSurface>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "GlFixture.h"
#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapColors.h"
#include "Varnel/Map/MapDriver.h"
#include "Varnel/Map/MapFallback.h"
#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Map/MapSurface.h"

using namespace varnel;

namespace {

// The window tests need what the renderer needs; they skip for the same reasons.
#define VARNEL_NEED_WINDOW_GL()                                                                       \
    do {                                                                                              \
        if (QGuiApplication::platformName() != QLatin1String("xcb"))                                  \
            GTEST_SKIP() << "no X display: OpenGL widgets do not draw on " << qPrintable(QGuiApplication::platformName()); \
        varnel::test::GlContext probe;                                                                \
        const QString why = probe.open();                                                             \
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();                                        \
    } while (0)

// One tile at (20, 20), 80 across, of `color` in `slot`, on white.
void giveOneTile(MapSurface& surface, int slot, const MapColor& color) {
    MapBuffers tiles;
    tiles.rects = {{20, 20, 80, 80}};
    tiles.slots = {uint8_t(slot)};
    tiles.count = 1;
    surface.setTiles(tiles);
    MapUniforms uniforms;
    uniforms.colors[size_t(slot)] = color;
    surface.setFrame(uniforms, {1, 1, 1, 1}, std::nullopt);
}

// The colour of `image`, in device pixels, at (x, y) in the widget's points:
// inside the one tile at (60, 60), outside it at (5, 5).
QColor colourAt(const QImage& image, const QWidget& widget, int x, int y) {
    const qreal scale = widget.devicePixelRatioF();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// Shows `widget` and waits until the surface in it has made its renderer on
// its first paint, or said why it cannot.
bool shown(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return false;
    auto* surface = qobject_cast<MapSurface*>(&widget);
    if (!surface) surface = widget.findChild<MapSurface*>();
    return QTest::qWaitFor([&] { return surface->renderer() || !surface->failure().isEmpty(); }, 10000);
}

// Counts the paint events its widget gets.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(MapSurfaceGl, DrawsTheTilesItIsGiven) {
    VARNEL_NEED_WINDOW_GL();
    MapSurface surface;
    surface.resize(240, 120);
    giveOneTile(surface, 3, {0.8f, 0.2f, 0.6f, 1});
    ASSERT_TRUE(shown(surface));
    ASSERT_TRUE(surface.renderer()) << surface.failure().toStdString();
    EXPECT_TRUE(surface.failure().isEmpty());
    EXPECT_FALSE(surface.fallback()->isVisible());
    const QImage image = surface.grabFramebuffer();
    const QColor inside = colourAt(image, surface, 60, 60);
    const QColor outside = colourAt(image, surface, 5, 5);
    EXPECT_NEAR(inside.redF(), 0.8, 0.01);
    EXPECT_NEAR(inside.greenF(), 0.2, 0.01);
    EXPECT_NEAR(inside.blueF(), 0.6, 0.01);
    EXPECT_EQ(outside, QColor(Qt::white));
    EXPECT_EQ(surface.renderer()->tileCount(), 1);
}

TEST(MapSurfaceGl, AMoveToAnotherWindowKeepsDrawingItsTiles) {
    VARNEL_NEED_WINDOW_GL();
    QWidget first, second;
    first.resize(240, 120);
    second.resize(240, 120);
    auto* surface = new MapSurface(&first);
    surface->resize(240, 120);
    giveOneTile(*surface, 4, {0.2f, 0.7f, 0.4f, 1});
    ASSERT_TRUE(shown(first));
    ASSERT_TRUE(surface->renderer());

    // The surface draws off screen with a context of its own, which a new
    // top-level window does not change: it goes on drawing its tiles.
    surface->setParent(&second);
    surface->show();
    ASSERT_TRUE(shown(second));
    first.hide();
    ASSERT_TRUE(surface->renderer()) << surface->failure().toStdString();
    EXPECT_EQ(surface->renderer()->tileCount(), 1);
    const QImage image = surface->grabFramebuffer();
    const QColor inside = colourAt(image, *surface, 60, 60);
    EXPECT_NEAR(inside.redF(), 0.2, 0.01);
    EXPECT_NEAR(inside.greenF(), 0.7, 0.01);
}

TEST(MapSurfaceGl, ABrokenShaderShowsTheFallbackAndSaysWhy) {
    VARNEL_NEED_WINDOW_GL();
    MapShaderSources broken = mapShaderSources();
    broken.ringVertex = "#version 330 core\nvoid main() { gl_Position = undefinedThing; }\n";
    MapSurface surface(nullptr, broken);
    QStringList reasons;
    QObject::connect(&surface, &MapSurface::unavailable, [&](const QString& reason) { reasons.append(reason); });
    surface.resize(400, 200);
    ASSERT_TRUE(shown(surface));
    EXPECT_FALSE(surface.renderer());
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0], surface.failure());
    EXPECT_TRUE(surface.failure().startsWith(QLatin1String("the shader ringVertex does not compile: ")));
    EXPECT_TRUE(surface.fallback()->isVisible());
    EXPECT_EQ(surface.fallback()->text(), QString::fromUtf8(mapFallbackText));

    // Under the label the map's own background shows, in the kit's colours:
    // dark in a dark window, though the widget palette stays light.
    const Appearance before = currentAppearance();
    setCurrentAppearance({true, false});
    const MapColor background = resolveColors(currentAppearance()).background;
    const QColor blank = colourAt(surface.grabFramebuffer(), surface, 5, 5);
    setCurrentAppearance(before);
    EXPECT_NEAR(blank.redF(), background[0], 0.01);
    EXPECT_NEAR(blank.greenF(), background[1], 0.01);
    EXPECT_NEAR(blank.blueF(), background[2], 0.01);
}

namespace {

// Counts its frames, and asks for another from within the first ones, as a
// zoom's frames do.
class CountingSurface final : public MapSurface {
public:
    int frames = 0;
    int askFor = 0;

protected:
    void paintGL() override {
        MapSurface::paintGL();
        if (++frames <= askFor) requestFrame();
    }
};

}  // namespace

// A frame is drawn only when asked for; a paint for any other reason (the
// window exposed again, an overlay moved) shows the last frame, and so does
// a grab of the window. A frame asked for while one is drawn is drawn next.
TEST(MapSurfaceGl, DrawsOnlyTheFramesAskedForAndPaintsTheLastOne) {
    VARNEL_NEED_WINDOW_GL();
    CountingSurface surface;
    surface.resize(240, 120);
    giveOneTile(surface, 2, {0.1f, 0.5f, 0.9f, 1});
    ASSERT_TRUE(shown(surface));
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface.frames >= 1; }, 10000)) << surface.failure().toStdString();
    const int drawn = surface.frames;
    PaintCount counter;
    surface.installEventFilter(&counter);
    surface.repaint();
    surface.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 2; }, 10000)) << counter.paints;
    EXPECT_EQ(surface.frames, drawn);
    const QImage painted = surface.grab().toImage();
    const QImage frame = surface.grabFramebuffer();
    ASSERT_FALSE(painted.isNull());
    EXPECT_EQ(colourAt(painted, surface, 60, 60), colourAt(frame, surface, 60, 60));
    EXPECT_NEAR(colourAt(painted, surface, 60, 60).blueF(), 0.9, 0.01);
    EXPECT_EQ(colourAt(painted, surface, 5, 5), QColor(Qt::white));

    surface.askFor = surface.frames + 3;
    surface.requestFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return surface.frames == surface.askFor + 1; }, 10000)) << surface.frames;
}

// The probe runs on a thread of its own; what it made is the GUI thread's
// once taken, renderer built, and is taken once. Those waiting for its
// answer hear of it on the GUI thread, unless they went meanwhile.
TEST(MapDriverGl, HandsItsContextWithTheMapsRendererToTheGuiThreadOnce) {
    VARNEL_NEED_WINDOW_GL();
    MapDriver::prepare();
    int told = 0, toldGone = 0;
    QObject receiver;
    auto* gone = new QObject;
    MapDriver::whenAnswered(&receiver, [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++told;
    });
    MapDriver::whenAnswered(gone, [&] { ++toldGone; });
    delete gone;
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 20000));
    EXPECT_TRUE(MapDriver::answered());
    ASSERT_TRUE(MapDriver::unavailableReason().isEmpty()) << MapDriver::unavailableReason().toStdString();

    std::optional<MapDriver::Context> made = MapDriver::takeContext();
    if (!made) {
        // A surface of an earlier case of this process has taken it: the
        // case runs again, first and alone, in a process of its own.
        ASSERT_FALSE(qEnvironmentVariableIsSet("VARNEL_PROBE_CASE_ALONE")) << "alone, something took the context first";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VARNEL_PROBE_CASE_ALONE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        const testing::TestInfo& self = *testing::UnitTest::GetInstance()->current_test_info();
        QProcess alone;
        alone.setProcessEnvironment(environment);
        alone.setProcessChannelMode(QProcess::MergedChannels);
        alone.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2")
                         .arg(QLatin1String(self.test_suite_name()), QLatin1String(self.name()))});
        ASSERT_TRUE(alone.waitForFinished(120000));
        const std::string said = alone.readAll().toStdString();
        EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(alone.exitCode(), 0) << said;
        EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << said;
        return;
    }
    EXPECT_EQ(made->context->thread(), qApp->thread());
    EXPECT_EQ(made->surface->thread(), qApp->thread());
    EXPECT_EQ(made->context->shareGroup()->thread(), qApp->thread());
    ASSERT_TRUE(made->renderer);
    ASSERT_TRUE(made->context->makeCurrent(made->surface.get()));
    EXPECT_TRUE(made->renderer->functions()->glIsProgram(made->renderer->tileProgram()));
    EXPECT_TRUE(made->renderer->functions()->glIsProgram(made->renderer->ringProgram()));
    EXPECT_EQ(made->renderer->tileCount(), 0);
    made->renderer.reset();
    made->context->doneCurrent();
    EXPECT_FALSE(MapDriver::takeContext());

    // Asked once the answer is known, at once.
    MapDriver::whenAnswered(&receiver, [&] { ++told; });
    EXPECT_EQ(told, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(toldGone, 0);
}

// A program that ends while the probe still runs (quit within moments of
// its start) lets the probe finish and drops what it made before Qt goes:
// it ends as a program that returned from main, not with a signal.
TEST(MapDriverGl, AProgramThatEndsBeforeTheProbeAnswersEndsCleanly) {
    VARNEL_NEED_WINDOW_GL();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-before-the-probe-answers")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(MapFallback, IsACentredLabelWithTheText) {
    QWidget parent;
    QLabel* label = makeMapFallback(&parent);
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_EQ(label->text(), QStringLiteral("The map needs OpenGL 3.3, which this display does not offer."));
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
}
