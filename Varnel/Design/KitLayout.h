#pragma once
// Stacking helpers shared by the kit's containers. Main thread.

class QBoxLayout;
class QWidget;

namespace varnel {

// Adds `child` to a vertical stack so that it takes the full width when it
// can grow, and otherwise keeps its natural width against the leading edge
// (a box layout would centre it).
void addLeading(QBoxLayout& stack, QWidget* child);

// Clips `content`, a child of `card`, to the card's continuous rounded
// rectangle of `radius` (rows that reach a card's edge do not poke out past
// its corners); call it whenever the card's size changes.
void clipToCard(QWidget& content, const QWidget& card, double radius);

}  // namespace varnel
