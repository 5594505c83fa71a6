#pragma once
// Shapes the kit fills and strokes, in logical pixels. Pure; any thread.

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;

namespace varnel::Shapes {

// A rounded rectangle with continuous corners: each corner's curve starts
// further along the edge than a circular arc of `radius` would and bends
// gradually, so edge and corner meet without a visible kink. Where the
// rectangle is too small for that (a capsule, a tiny dot) the corners are
// circular arcs of `radius`, at most half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// The outline of the kit's folder symbols, on the same grid as the shield.
QPainterPath folderOutline();

// The outline of the kit's shield symbols, centred on the origin in a box
// of 20 by 20 units (scale the painter to the symbol's size).
QPainterPath shieldOutline();

// The small pictures the kit shows beside text, drawn in `color` to fit a
// square of `size` logical pixels centred on `center` (the size a symbol
// font of that size would give its glyph).
enum class Symbol {
    lockShield,
    folder,
    chevronDown,
    internalDrive,  // a fixed disk
    externalDrive,  // a removable disk
    driveMissing,   // a disk with a cross: a drive that is not connected
    ellipsisCircle, // three dots in a ring: a menu of more actions
    warning,        // an exclamation mark in a triangle
    trash,
    bubble,         // a speech bubble
};
void drawSymbol(QPainter& painter, Symbol symbol, const QPointF& center, qreal size, const QColor& color);

}  // namespace varnel::Shapes
