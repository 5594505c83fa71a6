#include "Varnel/Design/Shapes.h"

#include <algorithm>

#include <QColor>
#include <QPainter>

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

QPainterPath shieldOutline() {
    QPainterPath shield;
    shield.moveTo(0, -9.5);
    shield.cubicTo(2.8, -7.6, 5.6, -7.0, 8, -6.8);
    shield.lineTo(8, -0.5);
    shield.cubicTo(8, 4.8, 4.6, 7.9, 0, 9.8);
    shield.cubicTo(-4.6, 7.9, -8, 4.8, -8, -0.5);
    shield.lineTo(-8, -6.8);
    shield.cubicTo(-5.6, -7.0, -2.8, -7.6, 0, -9.5);
    shield.closeSubpath();
    return shield;
}

void drawSymbol(QPainter& painter, Symbol symbol, const QPointF& center, qreal size, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    // Symbols are drawn on a 20-unit grid centred on the origin.
    painter.scale(size / 20, size / 20);
    switch (symbol) {
    case Symbol::lockShield: {
        QPainterPath shield = shieldOutline();
        // The lock is cut out of the shield.
        QPainterPath lock;
        lock.addRoundedRect(QRectF(-3.6, -0.8, 7.2, 5.6), 1.2, 1.2);
        QPainterPath shackle;
        shackle.moveTo(-2.2, -0.8);
        shackle.lineTo(-2.2, -2.4);
        shackle.cubicTo(-2.2, -5.6, 2.2, -5.6, 2.2, -2.4);
        shackle.lineTo(2.2, -0.8);
        QPainterPathStroker stroker;
        stroker.setWidth(1.5);
        lock = lock.united(stroker.createStroke(shackle));
        painter.fillPath(shield.subtracted(lock), color);
        break;
    }
    case Symbol::folder: {
        const QPainterPath back = folderOutline();
        QPen pen(color, 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(back);
        painter.drawLine(QPointF(-9, -2.5), QPointF(9, -2.5));
        break;
    }
    case Symbol::chevronDown: {
        QPen pen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF points[] = {{-7, -3.5}, {0, 3.5}, {7, -3.5}};
        painter.drawPolyline(points, 3);
        break;
    }
    case Symbol::internalDrive:
    case Symbol::externalDrive:
    case Symbol::driveMissing: {
        QPen pen(color, 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const bool external = symbol != Symbol::internalDrive;
        const QRectF body = external ? QRectF(-9, -4.5, 18, 11) : QRectF(-9, -6, 18, 12);
        painter.drawRoundedRect(body, 2.5, 2.5);
        painter.drawLine(QPointF(body.left(), body.bottom() - 4), QPointF(body.right(), body.bottom() - 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(body.right() - 3, body.bottom() - 2), 0.9, 0.9);
        if (external) painter.drawRoundedRect(QRectF(-4, -7.5, 8, 2.2), 0.8, 0.8);
        if (symbol == Symbol::driveMissing) {
            // The cross sits on a notch cut out of the drive's corner.
            painter.setBrush(Qt::NoBrush);
            QPen cross(color, 1.6, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(cross);
            painter.drawLine(QPointF(4, 4), QPointF(9, 9));
            painter.drawLine(QPointF(9, 4), QPointF(4, 9));
        }
        break;
    }
    case Symbol::ellipsisCircle: {
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), 8.75, 8.75);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const qreal x : {-4.2, 0.0, 4.2}) painter.drawEllipse(QPointF(x, 0), 1.3, 1.3);
        break;
    }
    case Symbol::warning: {
        QPainterPath triangle;
        triangle.moveTo(0, -8.5);
        triangle.lineTo(9, 7.5);
        triangle.lineTo(-9, 7.5);
        triangle.closeSubpath();
        QPen pen(color, 1.6);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3), QPointF(0, 2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0, 4.8), 1.1, 1.1);
        break;
    }
    case Symbol::trash: {
        QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(-8, -5.5), QPointF(8, -5.5));
        const QPointF lid[] = {{-3, -5.5}, {-3, -8}, {3, -8}, {3, -5.5}};
        painter.drawPolyline(lid, 4);
        QPainterPath can;
        can.moveTo(-6.5, -5.5);
        can.lineTo(-5.5, 8);
        can.lineTo(5.5, 8);
        can.lineTo(6.5, -5.5);
        painter.drawPath(can);
        painter.drawLine(QPointF(-2, -2), QPointF(-1.7, 5));
        painter.drawLine(QPointF(2, -2), QPointF(1.7, 5));
        break;
    }
    case Symbol::bubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(-9, -8, 18, 13), 4, 4);
        QPainterPath tail;
        tail.moveTo(-5, 4);
        tail.lineTo(-6, 9);
        tail.lineTo(0, 4.5);
        tail.closeSubpath();
        QPen pen(color, 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(bubble.united(tail));
        break;
    }
    }
    painter.restore();
}

}  // namespace varnel::Shapes
