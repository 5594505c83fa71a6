#pragma once
// The map's view as the pane shows it: the canvas widget with its OpenGL
// renderer, or, when this display offers no OpenGL 3.3 core renderer, the
// fallback label that says so. Whether the display makes OpenGL 3.3 core
// contexts is tried once per process, in a context of its own on an
// offscreen surface (a display does not gain or lose OpenGL while the
// application runs); the widget then builds its renderer, shaders and all,
// in its own context, and falls back by itself should that fail.
//
// GUI thread only; the probe itself runs on a thread of its own.

#include <QString>

class QWidget;

namespace varnel {

class MapState;
class ScanClock;

namespace MapView {

// Starts the probe on a thread of its own, once; the application calls it
// at its start so that the driver loads while the windows are built.
void prepare();

// Empty when this display makes the map's OpenGL contexts; else why not.
// Waits for the probe, or runs it.
const QString& unavailableReason();

// A new canvas widget on `state`, with an executor of its own on the map's
// shared pool, or the fallback label. `state` and `clock` must outlive it.
QWidget* make(MapState& state, const ScanClock& clock, QWidget* parent = nullptr);

}  // namespace MapView

}  // namespace varnel
