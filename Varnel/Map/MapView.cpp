#include "Varnel/Map/MapView.h"

#include <memory>
#include <optional>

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

// Builds a renderer, programs and all, in a throw-away context; empty when
// that worked.
QString probe() {
    // Windows of these platforms are plain images in memory: they cannot
    // compose an OpenGL widget (Qt warns, then fails flushing the window),
    // even where the platform can make a context through a display.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return QStringLiteral("the %1 platform cannot show OpenGL widgets").arg(platform);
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
    QString reason;
    // Its objects go while the context is still current.
    const bool made = MapRenderer::make(&reason) != nullptr;
    context.doneCurrent();
    return made ? QString() : reason;
}

}  // namespace

const QString& unavailableReason() {
    static const QString reason = [] {
        QString why = probe();
        if (!why.isEmpty()) qCWarning(mapLog).noquote() << "The map cannot draw:" << why;
        return why;
    }();
    return reason;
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
