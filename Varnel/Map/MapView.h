#pragma once
// The map's view as the pane shows it: the canvas widget with its OpenGL
// renderer, or, when this display offers no OpenGL 3.3 core renderer, the
// fallback label that says so. Whether a renderer can be made is tried once
// per process, in a context of its own on an offscreen surface (a display
// does not gain or lose OpenGL while the application runs); the widget then
// makes its own renderer in its own context, and still falls back by itself
// should that one fail.
//
// GUI thread only.

#include <QString>

class QWidget;

namespace varnel {

class MapState;
class ScanClock;

namespace MapView {

// Empty when a renderer can be made on this display; else why not (the
// driver's or the compiler's words).
const QString& unavailableReason();

// A new canvas widget on `state`, with an executor of its own on the map's
// shared pool, or the fallback label. `state` and `clock` must outlive it.
QWidget* make(MapState& state, const ScanClock& clock, QWidget* parent = nullptr);

}  // namespace MapView

}  // namespace varnel
