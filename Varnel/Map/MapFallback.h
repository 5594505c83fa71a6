#pragma once
// What the map pane shows in place of the map when no renderer can be made.
// GUI thread only.

class QLabel;
class QWidget;

namespace varnel {

inline constexpr char mapFallbackText[] = "The map needs OpenGL 3.3, which this display does not offer.";

// A centred label with that text.
QLabel* makeMapFallback(QWidget* parent = nullptr);

}  // namespace varnel
