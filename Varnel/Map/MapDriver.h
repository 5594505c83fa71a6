#pragma once
// The process's OpenGL driver as the map uses it. Whether the display makes
// OpenGL 3.3 core contexts is tried once per process (a display does not
// gain or lose OpenGL while the application runs). The first context of a
// process loads the driver, which takes a good part of a second on a
// software rasteriser, so the probe runs on a thread of its own from the
// application's start, and what it makes is not thrown away: its context,
// with the map's renderer built and drawn once in it, is handed to the
// first map surface.
//
// GUI thread only; the probe itself runs on a thread of its own.

#include <functional>
#include <memory>
#include <optional>

#include <QString>

class QObject;
class QOffscreenSurface;
class QOpenGLContext;

namespace varnel {

class MapRenderer;

namespace MapDriver {

// Starts the probe on a thread of its own, once; the application calls it
// at its start so that the driver loads while the windows are built.
void prepare();

// Empty when this display makes the map's OpenGL contexts; else why not.
// Waits for the probe, or runs it.
const QString& unavailableReason();

// Whether the answer is known to be no, without waiting for it.
bool knownUnavailable();
// Whether asking for the answer waits for no probe's thread: it is known,
// or, where the probe runs on the GUI thread, it is tried when asked.
bool answered();
// Calls `call` on the GUI thread once the answer is known, unless
// `receiver` is gone by then; at once when it is known already.
void whenAnswered(QObject* receiver, std::function<void()> call);

// The probe's context, current on no thread and owned by the GUI thread,
// with its offscreen surface and a renderer of the map's own programs.
struct Context {
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<MapRenderer> renderer;  // absent when it could not be built
};
// The probe's context, once; absent when the display makes none or it was
// taken. Waits for the probe, or runs it.
std::optional<Context> takeContext();

}  // namespace MapDriver

}  // namespace varnel
