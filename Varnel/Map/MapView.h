#pragma once
// The map's view as the pane shows it: the canvas widget with its OpenGL
// renderer, or, when this display offers no OpenGL 3.3 core renderer, the
// fallback label that says so (MapDriver knows which).
//
// GUI thread only.

class QWidget;

namespace varnel {

class MapState;
class ScanClock;

namespace MapView {

// A new canvas widget on `state`, with an executor of its own on the map's
// shared pool, or the fallback label. While the driver's probe is still
// running the canvas widget is made: it takes the probe's context when it
// first draws, and falls back by itself should there be none. `state` and
// `clock` must outlive it.
QWidget* make(MapState& state, const ScanClock& clock, QWidget* parent = nullptr);

}  // namespace MapView

}  // namespace varnel
