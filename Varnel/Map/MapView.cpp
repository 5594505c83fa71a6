#include "Varnel/Map/MapView.h"

#include <future>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Map/MapExecutor.h"
#include "Varnel/Map/MapFallback.h"
#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Map/MapSurface.h"

namespace varnel::MapView {
namespace {

// Why windows of this platform cannot hold the map at all; empty when they can.
QString platformReason() {
    // Windows of these platforms are images in memory with no display
    // behind them, and no driver is loaded for them.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return QStringLiteral("the %1 platform has no display for OpenGL").arg(platform);
    return {};
}

// Makes a throw-away context of the map's format current on an offscreen
// surface; empty when that worked. Surface and context are made, used and
// destroyed on the thread that calls it: the probe's own, or the GUI thread.
QString probe() {
    QOffscreenSurface surface;
    surface.setFormat(MapSurface::requestedFormat());
    surface.create();
    if (!surface.isValid()) return QStringLiteral("no offscreen surface could be made");
    QOpenGLContext context;
    context.setFormat(MapSurface::requestedFormat());
    if (!context.create()) return QStringLiteral("no OpenGL context could be made");
    const QSurfaceFormat format = context.format();
    if (context.isOpenGLES() || format.version() < qMakePair(3, 3)) {
        return QStringLiteral("the display offers only OpenGL %1.%2").arg(format.majorVersion()).arg(format.minorVersion());
    }
    if (!context.makeCurrent(&surface)) return QStringLiteral("the OpenGL context cannot be made current");
    context.doneCurrent();
    return {};
}

// The one probe of the process. The first context of a process loads the
// driver, which takes a good part of a second on a software rasteriser: the
// probe runs on a thread of its own from the application's start, while
// the windows are built and the first scan runs. No other OpenGL context
// exists until its answer is taken, so the driver is never used from two
// threads at once.
struct Probe {
    std::future<QString> answer;
    std::optional<QString> reason;
};

Probe& theProbe() {
    static Probe probe;
    return probe;
}

}  // namespace

void prepare() {
    Probe& state = theProbe();
    if (state.reason || state.answer.valid()) return;
    if (QString why = platformReason(); !why.isEmpty()) {
        state.reason = why;
        return;
    }
    // Only where an offscreen surface is a GLX pbuffer: elsewhere it may be
    // a hidden window, which only the GUI thread may make, and the probe
    // runs there when asked.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    state.answer = std::async(std::launch::async, probe);
    // An application that ends before asking still lets the probe finish
    // while the platform it uses is there.
    qAddPostRoutine([] {
        if (theProbe().answer.valid()) theProbe().answer.wait();
    });
}

const QString& unavailableReason() {
    Probe& state = theProbe();
    if (!state.reason) {
        prepare();
        if (!state.reason) state.reason = state.answer.valid() ? state.answer.get() : probe();
        if (!state.reason->isEmpty()) qCWarning(mapLog).noquote() << "The map cannot draw:" << *state.reason;
    }
    return *state.reason;
}

QWidget* make(MapState& state, const ScanClock& clock, QWidget* parent) {
    if (!unavailableReason().isEmpty()) return makeMapFallback(parent);
    // The executor is the widget's child: it goes after the canvas, which
    // the widget's destructor ends first.
    auto executor = std::make_unique<MapPoolExecutor>();
    auto* widget = new MapCanvasWidget(state, *executor, clock, parent);
    executor.release()->setParent(widget);
    return widget;
}

}  // namespace varnel::MapView
