/*
 * Draws and sizes the toolbar button by hand over the click handling of `QAbstractButton`. Enter,
 * leave and focus events only record state, and `paintEvent` later turns that state into a fill, a
 * ring or plain ink. `sizeHint` and `paintEvent` share one set of measures, so a change to one
 * must be matched in the other.
 */
#include "Varnel/Windows/WindowParts.h"

#include <cmath>
#include <utility>

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Shapes.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

namespace {
constexpr int buttonHeight = 28, symbolSize = 16, padding = 8, gap = 5;
}

ToolbarButton::ToolbarButton(const QString& title, QString symbol, bool showsTitle, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), showsTitle_(showsTitle) {
    setText(title);
    setAccessibleName(title);
    setFont(Font::varnelBody());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

// With a title 60 wide this gives 8 + 16 + 5 + 60 + 8 = 97; without one, 32.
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
    // The box keeps its fixed height and is centred, so a taller layout cell does not stretch the
    // fill.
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
        // A pen 2 wide spreads 1 to each side of its path, so the inset of 1 keeps the ring inside
        // the box.
        painter.drawPath(Shapes::continuousRoundedRect(box.adjusted(1, 1, -1, -1), 7));
    }
    const QColor ink = Palette::ink();
    Symbols::draw(painter, symbol_, QPointF(padding + symbolSize / 2.0, box.center().y()), symbolSize, ink);
    if (showsTitle_) {
        painter.setPen(ink);
        painter.setFont(font());
        // The rectangle runs past the right edge, which does no harm as the text is left-aligned
        // and only its start matters.
        painter.drawText(QRectF(padding + symbolSize + gap, box.top(), width(), box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace varnel
