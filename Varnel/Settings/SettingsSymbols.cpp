/*
 * Draws the lock and arrow glyphs from path geometry alone, with no image files.
 * drawSettingsGlyph() first maps a grid running from -10 to 10 both ways onto the given centre and
 * size, so the coordinates and the pen widths scale together. It saves the painter before and
 * restores it after, so its transform, pen and brush do not reach the caller; a new case must
 * therefore leave the switch with break, not return.
 */
#include "Varnel/Settings/SettingsSymbols.h"

#include <QPainterPath>

namespace varnel {

void drawSettingsGlyph(QPainter& painter, SettingsGlyph glyph, const QPointF& center, qreal size,
                       const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    // Scaling comes after the move, so the centre itself is not scaled. At size 40 the factor is
    // 2, and the point (-4, -1.5) lands 8 left of the centre and 3 above it.
    painter.scale(size / 20, size / 20);
    switch (glyph) {
    case SettingsGlyph::lock:
    case SettingsGlyph::lockOpen: {
        QPainterPath body;
        body.addRoundedRect(QRectF(-6.5, -1.5, 13, 10), 2, 2);
        QPainterPath shackle;
        if (glyph == SettingsGlyph::lock) {
            shackle.moveTo(-4, -1.5);
            shackle.lineTo(-4, -4.5);
            shackle.cubicTo(-4, -10, 4, -10, 4, -4.5);
            shackle.lineTo(4, -1.5);
        } else {
            // Swung open: the right leg lifted out of the body.
            shackle.moveTo(-4, -1.5);
            shackle.lineTo(-4, -5.5);
            shackle.cubicTo(-4, -11, 4, -11, 4, -5.5);
            shackle.lineTo(4, -4.5);
            // Moves the shackle sideways so that its left leg stands at 1 and its right one at 9;
            // with half the pen's width, 0.9, it still ends inside the grid at 9.9.
            shackle.translate(5, 0);
        }
        QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shackle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(body);
        break;
    }
    case SettingsGlyph::arrowDownCircle:
    case SettingsGlyph::arrowDownCircleFill: {
        const bool filled = glyph == SettingsGlyph::arrowDownCircleFill;
        QPainterPath arrow;
        arrow.moveTo(0, -5);
        arrow.lineTo(0, 4.5);
        arrow.moveTo(-4, 0.8);
        arrow.lineTo(0, 4.8);
        arrow.lineTo(4, 0.8);
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The arrow is turned into an area so that the filled glyph can cut it out of the disc,
        // letting the background show through.
        const QPainterPath stroke = stroker.createStroke(arrow);
        QPainterPath ring;
        ring.addEllipse(QPointF(0, 0), 9, 9);
        if (filled) {
            painter.fillPath(ring.subtracted(stroke), color);
        } else {
            painter.setPen(QPen(color, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Radius 8.25 plus half the 1.5 pen gives 9, the same outer size as the filled disc.
            painter.drawEllipse(QPointF(0, 0), 8.25, 8.25);
            painter.fillPath(stroke, color);
        }
        break;
    }
    }
    painter.restore();
}

}  // namespace varnel
