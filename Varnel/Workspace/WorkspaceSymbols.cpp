#include "Varnel/Workspace/WorkspaceSymbols.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

namespace {

// A four-pointed star of radius `r` whose sides curve inwards.
QPainterPath sparklePath(QPointF c, qreal r) {
    QPainterPath path;
    const qreal w = r * 0.22;  // how far the waist comes towards the centre
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

QPainterPath zeePath(QPointF topLeft, qreal size) {
    QPainterPath path;
    path.moveTo(topLeft);
    path.lineTo(topLeft.x() + size, topLeft.y());
    path.lineTo(topLeft.x(), topLeft.y() + size);
    path.lineTo(topLeft.x() + size, topLeft.y() + size);
    return path;
}

}  // namespace

void drawWorkspaceGlyph(QPainter& painter, WorkspaceGlyph glyph, const QPointF& center, qreal size,
                        const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    painter.scale(size / 20, size / 20);
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    switch (glyph) {
    case WorkspaceGlyph::sparkles:
        painter.fillPath(sparklePath({-2.2, 1.6}, 7.6), color);
        painter.fillPath(sparklePath({5.6, -5.4}, 3.6), color);
        painter.fillPath(sparklePath({5.4, 6.4}, 2.4), color);
        break;
    case WorkspaceGlyph::mapAndOutline: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(-8, -8, 16, 16), 3, 3);
        painter.drawPath(frame);
        painter.drawLine(QPointF(0, -8), QPointF(0, 8));
        painter.drawLine(QPointF(-8, 0), QPointF(8, 0));
        break;
    }
    case WorkspaceGlyph::listBullet:
        painter.setPen(pen);
        for (int row = -1; row <= 1; ++row) {
            const qreal y = row * 5.5;
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(-6.5, y), 1.5, 1.5);
            painter.setPen(pen);
            painter.drawLine(QPointF(-2.5, y), QPointF(8, y));
        }
        break;
    case WorkspaceGlyph::moonZzz: {
        // A crescent: a disc with a smaller disc taken out of its upper right.
        QPainterPath disc, bite;
        disc.addEllipse(QPointF(-2, 2.5), 7, 7);
        bite.addEllipse(QPointF(2.2, -1.6), 5.8, 5.8);
        painter.fillPath(disc.subtracted(bite), color);
        QPen thin(color, 1.3);
        thin.setCapStyle(Qt::RoundCap);
        thin.setJoinStyle(Qt::RoundJoin);
        painter.setPen(thin);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(zeePath({3.2, -9}, 3.6));
        painter.drawPath(zeePath({6.4, -3.6}, 2.6));
        break;
    }
    case WorkspaceGlyph::checkmarkShield: {
        QPainterPath shield = Shapes::shieldOutline();
        // The check mark is cut out of the shield.
        QPainterPath check;
        check.moveTo(-3.6, 0.2);
        check.lineTo(-0.9, 3.0);
        check.lineTo(4.0, -2.8);
        QPainterPathStroker stroker;
        stroker.setWidth(1.9);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.fillPath(shield.subtracted(stroker.createStroke(check)), color);
        break;
    }
    }
    painter.restore();
}

WorkspaceSymbol::WorkspaceSymbol(WorkspaceGlyph glyph, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(&color) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setFixedSize(size, size);
}

void WorkspaceSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawWorkspaceGlyph(painter, glyph_, QRectF(rect()).center(), size_, (*color_)());
}

}  // namespace varnel
