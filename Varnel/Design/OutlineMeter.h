#pragma once
// The small share bar of "share" cells: a rounded track with the share
// filled from its leading end. In a selected row the track is white at
// 0.28 alpha and the fill `Palette::onVarnel`, so the bar reads on the
// accent. Colours are resolved when drawn. GUI thread (the palette's
// current appearance); `filledWidth` is pure.

#include <QRectF>

#include "Varnel/Design/Palette.h"

class QPainter;

namespace varnel {

struct OutlineMeter {
    // Filled share of the bar; clamped to 0-1 when drawn, NaN fills nothing.
    double fraction = 0;
    // Fill while the row is not selected.
    const Palette::Color* color = &Palette::kindSystem;
    bool selected = false;

    static constexpr qreal cornerRadius = 3;

    // Logical pixels filled of a bar `width` long: `fraction` x width, never
    // below 0 nor beyond the bar; a fraction that is not a number fills 0.
    static qreal filledWidth(qreal width, double fraction);

    // Fills from the left, or from the right for right-to-left rows.
    void draw(QPainter& painter, const QRectF& bounds, Qt::LayoutDirection direction = Qt::LeftToRight) const;
};

}  // namespace varnel
