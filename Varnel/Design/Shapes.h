#pragma once
// Shapes the kit fills and strokes, in logical pixels. Pure; any thread.

#include <QPainterPath>
#include <QRectF>

namespace varnel::Shapes {

// A rounded rectangle with continuous corners: each corner's curve starts
// further along the edge than a circular arc of `radius` would and bends
// gradually, so edge and corner meet without a visible kink. Where the
// rectangle is too small for that (a capsule, a tiny dot) the corners are
// circular arcs of `radius`, at most half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// The outline of the outline's folder symbol, on a 20-unit grid centred on
// the origin.
QPainterPath folderOutline();

}  // namespace varnel::Shapes
