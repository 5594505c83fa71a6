#include "Varnel/Windows/WindowParts.h"

#include <cmath>

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

void drawWindowSymbol(QPainter& painter, WindowSymbol symbol, const QPointF& center, qreal size, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(center);
    painter.scale(size / 20.0, size / 20.0);  // drawn in a 20-unit box around the centre
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case WindowSymbol::chevronLeft: {
        pen.setWidthF(2.2);
        painter.setPen(pen);
        const QPointF points[] = {{3, -7}, {-4, 0}, {3, 7}};
        painter.drawPolyline(points, 3);
        break;
    }
    case WindowSymbol::sidebarLeft:
    case WindowSymbol::sidebarRight: {
        painter.drawPath(Shapes::continuousRoundedRect(QRectF(-9, -7, 18, 14), 3));
        const qreal x = symbol == WindowSymbol::sidebarLeft ? -3 : 3;
        painter.drawLine(QPointF(x, -7), QPointF(x, 7));
        const qreal bar = symbol == WindowSymbol::sidebarLeft ? -6.5 : 6.5;
        pen.setWidthF(1.3);
        painter.setPen(pen);
        for (qreal y : {-3.5, -1.0}) painter.drawLine(QPointF(bar - 1, y), QPointF(bar + 1, y));
        break;
    }
    case WindowSymbol::arrowClockwise: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(-7, -7, 14, 14), 60);
        arc.arcTo(QRectF(-7, -7, 14, 14), 60, -300 + 20);
        painter.drawPath(arc);
        const QPointF tip = arc.pointAtPercent(0);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        QPainterPath head;
        head.moveTo(tip + QPointF(-1.5, -3.6));
        head.lineTo(tip + QPointF(3.6, 0.6));
        head.lineTo(tip + QPointF(-2.4, 2.6));
        head.closeSubpath();
        painter.drawPath(head);
        break;
    }
    case WindowSymbol::splitTwoByTwo: {
        pen.setWidthF(1.0);
        painter.setPen(pen);
        painter.drawPath(Shapes::continuousRoundedRect(QRectF(-9, -7.5, 18, 15), 2.5));
        painter.drawLine(QPointF(0, -7.5), QPointF(0, 7.5));
        painter.drawLine(QPointF(-9, 0), QPointF(9, 0));
        break;
    }
    case WindowSymbol::magnifier: {
        painter.drawEllipse(QPointF(-1.5, -1.5), 5.5, 5.5);
        pen.setWidthF(2.0);
        painter.setPen(pen);
        painter.drawLine(QPointF(2.6, 2.6), QPointF(7, 7));
        break;
    }
    }
    painter.restore();
}

WindowSymbolView::WindowSymbolView(WindowSymbol symbol, int size, const Palette::Color& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), color_(&color) {
    setFixedSize(size, size);
    setProperty("varnelDecorative", true);
}

void WindowSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawWindowSymbol(painter, symbol_, QRectF(rect()).center(), size_, (*color_)());
}

namespace {
constexpr int buttonHeight = 28, symbolSize = 16, padding = 8, gap = 5;
}

ToolbarButton::ToolbarButton(const QString& title, WindowSymbol symbol, bool showsTitle, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), showsTitle_(showsTitle) {
    setText(title);
    setAccessibleName(title);
    setFont(Font::varnelBody());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

QSize ToolbarButton::sizeHint() const {
    int width = padding * 2 + symbolSize;
    if (showsTitle_) width += gap + QFontMetrics(font()).horizontalAdvance(text());
    return {width, buttonHeight};
}

void ToolbarButton::focusInEvent(QFocusEvent* event) {
    // A ring only for focus that came from the keyboard, as the kit's buttons do.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void ToolbarButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF box(0, (height() - buttonHeight) / 2.0, width(), buttonHeight);
    if (isEnabled() && (hovered_ || isDown())) {
        QColor fill = Palette::control();
        if (isDown()) fill.setAlphaF(std::min(1.0, fill.alphaF() * 2.2));
        painter.fillPath(Shapes::continuousRoundedRect(box, 7), fill);
    }
    if (hasFocus() && keyboardFocus_) {
        QPen ring(Palette::varnel(), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Shapes::continuousRoundedRect(box.adjusted(1, 1, -1, -1), 7));
    }
    const QColor ink = Palette::ink();
    drawWindowSymbol(painter, symbol_, QPointF(padding + symbolSize / 2.0, box.center().y()), symbolSize, ink);
    if (showsTitle_) {
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(padding + symbolSize + gap, box.top(), width(), box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace varnel
