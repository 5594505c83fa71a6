#include "Varnel/Map/MapDriver.h"

#include <future>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QThread>

#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Map/MapSurface.h"
#include "VarnelCore/Platform/HeapPolicy.h"

namespace varnel::MapDriver {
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

struct Answer {
    QString reason;
    std::optional<Context> made;
};

// Draws one small frame with `renderer`: a software rasteriser compiles a
// program's machine code at its first draw, which is then done here.
void drawOnce(MapRenderer& renderer) {
    QOpenGLFramebufferObject target(QSize(16, 16), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
    if (!target.isValid() || !target.bind()) return;
    MapBuffers tiles;
    tiles.rects = {{0, 0, 8, 8}};
    tiles.slots = {0};
    tiles.count = 1;
    renderer.adopt(tiles);
    MapUniforms uniforms;
    uniforms.viewport = {16, 16};
    renderer.draw(uniforms, {1, 1, 1, 1}, MapRect{0, 0, 8, 8});
    uniforms.hovered = 0;
    renderer.draw(uniforms, {1, 1, 1, 1}, std::nullopt);
    renderer.empty();
    renderer.draw(uniforms, {1, 1, 1, 1}, std::nullopt);
    target.release();
}

// Makes a context of the map's format current on an offscreen surface and
// builds the map's renderer in it; the reason is empty when the context
// works. Surface and context are made on the thread that calls it (the
// probe's own, or the GUI thread) and handed to the GUI thread.
Answer probe() {
    Answer answer;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(MapSurface::requestedFormat());
    surface->create();
    if (!surface->isValid()) return {QStringLiteral("no offscreen surface could be made"), {}};
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(MapSurface::requestedFormat());
    if (!context->create()) return {QStringLiteral("no OpenGL context could be made"), {}};
    const QSurfaceFormat format = context->format();
    if (context->isOpenGLES() || format.version() < qMakePair(3, 3)) {
        return {QStringLiteral("the display offers only OpenGL %1.%2").arg(format.majorVersion()).arg(format.minorVersion()),
                {}};
    }
    if (!context->makeCurrent(surface.get())) return {QStringLiteral("the OpenGL context cannot be made current"), {}};
    // A renderer that does not build is the surface's to report: it builds
    // its own again and falls back with the reason.
    std::unique_ptr<MapRenderer> renderer = MapRenderer::make();
    if (renderer) drawOnce(*renderer);
    context->doneCurrent();
    // A software rasteriser's compiler leaves megabytes of freed scratch in
    // this thread's arena, which the C library keeps after the thread ends.
    HeapPolicy::rendererProbed();
    QThread* gui = QCoreApplication::instance()->thread();
    surface->moveToThread(gui);
    context->moveToThread(gui);
    // The context's share group goes with it: the group deletes itself
    // later, through the event loop of its thread, when its last context goes.
    context->shareGroup()->moveToThread(gui);
    answer.made = Context{std::move(surface), std::move(context), std::move(renderer)};
    return answer;
}

// The one probe of the process. No other OpenGL context exists until its
// answer is taken, so the driver is never used from two threads at once.
struct Probe {
    std::future<Answer> answer;
    std::optional<QString> reason;
    std::optional<Context> made;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

Probe& theProbe() {
    static Probe probe;
    return probe;
}

// Takes the probe's answer, waiting for it or running it here.
void settle() {
    Probe& state = theProbe();
    if (state.reason) return;
    prepare();
    if (state.reason) return;
    Answer answer = state.answer.valid() ? state.answer.get() : probe();
    state.reason = answer.reason;
    state.made = std::move(answer.made);
    if (!state.reason->isEmpty()) qCWarning(mapLog).noquote() << "The map cannot draw:" << *state.reason;
}

// Calls those waiting for the answer. The probe posts this just before its
// answer is set: taking it first waits out that moment.
void announce() {
    settle();
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    waiting.swap(theProbe().waiting);
    for (auto& [receiver, call] : waiting)
        if (receiver) call();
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
    state.answer = std::async(std::launch::async, [] {
        Answer answer = probe();
        // Those waiting hear of it on the GUI thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &announce, Qt::QueuedConnection);
        return answer;
    });
    // An application that ends before asking still lets the probe finish
    // while the platform it uses is there, and what the probe made goes
    // then, before the platform: an answer left in the future would go with
    // the program's statics, after Qt, and its renderer's destructor would
    // ask a Qt that is gone for the current context.
    qAddPostRoutine([] {
        Probe& probe = theProbe();
        if (probe.answer.valid()) probe.answer.get();
        probe.made.reset();
    });
}

const QString& unavailableReason() {
    settle();
    return *theProbe().reason;
}

bool knownUnavailable() {
    prepare();
    return answered() && !unavailableReason().isEmpty();
}

bool answered() {
    Probe& state = theProbe();
    if (state.reason) return true;
    return !state.answer.valid() || state.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void whenAnswered(QObject* receiver, std::function<void()> call) {
    if (answered()) {
        call();
        return;
    }
    theProbe().waiting.emplace_back(receiver, std::move(call));
}

std::optional<Context> takeContext() {
    settle();
    std::optional<Context> made = std::move(theProbe().made);
    theProbe().made.reset();
    return made;
}

}  // namespace varnel::MapDriver
