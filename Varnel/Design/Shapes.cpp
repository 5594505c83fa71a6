#include "Varnel/Design/Shapes.h"

#include <algorithm>

namespace varnel::Shapes {

namespace {

// A continuous corner starts this many radii from the corner along each
// edge; its two control points sit this share of that distance from the
// corner. The midpoint of the curve then lies 0.3 radii from the corner on
// each axis, close to where a circular arc of the radius passes (0.29).
constexpr qreal reach = 1.528;
constexpr qreal control = 0.19;

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal shorter = std::min(rect.width(), rect.height());
    radius = std::max<qreal>(0, radius);
    const qreal along = radius * reach;
    if (radius == 0) {
        path.addRect(rect);
        return path;
    }
    if (along > shorter / 2) {
        const qreal r = std::min(radius, shorter / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const qreal c = along * control;
    path.moveTo(l + along, t);
    path.lineTo(r - along, t);
    path.cubicTo(r - c, t, r, t + c, r, t + along);
    path.lineTo(r, b - along);
    path.cubicTo(r, b - c, r - c, b, r - along, b);
    path.lineTo(l + along, b);
    path.cubicTo(l + c, b, l, b - c, l, b - along);
    path.lineTo(l, t + along);
    path.cubicTo(l, t + c, l + c, t, l + along, t);
    path.closeSubpath();
    return path;
}

QPainterPath folderOutline() {
    QPainterPath path;
    path.moveTo(-9, -5.5);
    path.cubicTo(-9, -6.9, -8.3, -7.5, -7, -7.5);
    path.lineTo(-3.2, -7.5);
    path.cubicTo(-2.4, -7.5, -1.9, -7.2, -1.4, -6.6);
    path.lineTo(-0.4, -5.5);
    path.lineTo(7, -5.5);
    path.cubicTo(8.3, -5.5, 9, -4.8, 9, -3.5);
    path.lineTo(9, 5.5);
    path.cubicTo(9, 6.8, 8.3, 7.5, 7, 7.5);
    path.lineTo(-7, 7.5);
    path.cubicTo(-8.3, 7.5, -9, 6.8, -9, 5.5);
    path.closeSubpath();
    return path;
}

}  // namespace varnel::Shapes
