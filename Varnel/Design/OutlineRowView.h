#pragma once
// The rows of the outline and of the found-items table: a selected row is
// one rectangle of `Palette::varnel` from the view's left edge to the end
// of its last column (the indentation and disclosure area included, no
// inset, no rounding), in active and inactive windows alike; every other
// row a faint band; no focus frame; disclosure chevrons in the row's text
// colour.
//
// Qt's item views paint row and branch backgrounds through their style, so
// `install` gives the table a style of its own that answers those few
// elements and leaves everything else to the application's style. The
// cells fill their own rectangles (`OutlineCell` calls `drawSelection`), so
// a view that paints its rows itself can call the same functions.
//
// Colours are resolved at each paint; GUI thread only.

#include <QColor>
#include <QRect>

class QAbstractItemView;
class QPainter;

namespace varnel {

class OutlineRowView {
public:
    // Fills `rect` (a row or a part of one) with the accent.
    static void drawSelection(QPainter& painter, const QRect& rect);
    // Fills `rect` with the band of alternate rows.
    static void drawAlternate(QPainter& painter, const QRect& rect);
    // The band: the ink at a few percent, so it is faint on the pane's
    // surface in either appearance.
    static QColor alternateColor();
    // A disclosure chevron centred in `rect`: pointing to the trailing side
    // while closed, down while open; in `Palette::onVarnel` on a selected
    // row, else `Palette::inkMuted`.
    static void drawDisclosure(QPainter& painter, const QRect& rect, bool open, bool selected,
                               Qt::LayoutDirection direction = Qt::LeftToRight);

    // Gives `table` the row painting above (a style parented to the table;
    // its header and scroll bars keep the application's style).
    static void install(QAbstractItemView* table);
};

}  // namespace varnel
