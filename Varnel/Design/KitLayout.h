#pragma once
// Stacking helpers shared by the kit's containers. Main thread.

class QBoxLayout;
class QWidget;

namespace varnel {

// Adds `child` to a vertical stack so that it takes the full width when it
// can grow, and otherwise keeps its natural width against the leading edge
// (a box layout would centre it).
void addLeading(QBoxLayout& stack, QWidget* child);

}  // namespace varnel
