#include "Varnel/Delete/DeleteParts.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

void drawDeleteGlyph(QPainter& painter, DeleteGlyph glyph, const QPointF& center, qreal size, const QColor& color,
                     qreal weight) {
    switch (glyph) {
    case DeleteGlyph::trash: return Symbols::draw(painter, QStringLiteral("trash.can"), center, size, color);
    case DeleteGlyph::warning: return Symbols::draw(painter, QStringLiteral("exclamationmark.triangle"), center, size, color);
    default: break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    painter.scale(size / 20, size / 20);
    QPen pen(color, 2.0 * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case DeleteGlyph::checkmark: {
        painter.setPen(pen);
        const QPointF tick[] = {{-7, 0.5}, {-2.2, 5.5}, {7.5, -6}};
        painter.drawPolyline(tick, 3);
        break;
    }
    case DeleteGlyph::xmark:
        pen.setWidthF(2.4 * weight);
        painter.setPen(pen);
        painter.drawLine(QPointF(-6, -6), QPointF(6, 6));
        painter.drawLine(QPointF(6, -6), QPointF(-6, 6));
        break;
    case DeleteGlyph::lock: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(-6.5, -1.5, 13, 10.5), 2, 2);
        painter.setBrush(Qt::NoBrush);
        pen.setWidthF(2.2);
        painter.setPen(pen);
        QPainterPath shackle;
        shackle.moveTo(-4, -1.5);
        shackle.lineTo(-4, -4);
        shackle.cubicTo(-4, -9.5, 4, -9.5, 4, -4);
        shackle.lineTo(4, -1.5);
        painter.drawPath(shackle);
        break;
    }
    case DeleteGlyph::trash:
    case DeleteGlyph::warning: break;
    }
    painter.restore();
}

DeleteSymbol::DeleteSymbol(DeleteGlyph glyph, int size, const Palette::Color& color, qreal weight, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(&color), weight_(weight) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setFixedSize(size, size);
}

void DeleteSymbol::setLabel(const QString& label) {
    setProperty("varnelDecorative", false);
    setAccessibleName(label);
    setToolTip(label);
}

void DeleteSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawDeleteGlyph(painter, glyph_, QRectF(rect()).center(), size_, (*color_)(), weight_);
}

DeleteSpinner::DeleteSpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setFixedSize(16, 16);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
    timer_->start();
}

void DeleteSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Palette::control(), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Palette::varnel(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles: sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(ring, -step_ * 30 * 16, 100 * 16);
}

}  // namespace varnel
