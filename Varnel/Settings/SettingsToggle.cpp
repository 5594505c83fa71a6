/*
 * Paints a title and a switch on top of QAbstractButton, which supplies the clicks, the keys and
 * the checked state. paintEvent() reads that state at each paint, and the focus handlers record
 * how the focus arrived, so that the ring shows only after Tab or Shift+Tab. The sizes in
 * sizeHint() and paintEvent() depend on each other and have to change together.
 */
#include "Varnel/Settings/SettingsToggle.h"

#include <QFocusEvent>
#include <QPainter>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/Shapes.h"

namespace varnel {

SettingsToggle::SettingsToggle(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(Font::varnelBody());
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsToggle::sizeHint() const {
    // 12 between title and switch, 34 for the switch and 4 to spare: the title's width plus 50,
    // and 28 high.
    return {fontMetrics().horizontalAdvance(text()) + 12 + switchWidth + 4, switchHeight + 8};
}

QSize SettingsToggle::minimumSizeHint() const { return sizeHint(); }

void SettingsToggle::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SettingsToggle::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void SettingsToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF track(width() - switchWidth - 2, (height() - switchHeight) / 2.0, switchWidth, switchHeight);
    painter.setPen(Palette::ink());
    painter.drawText(QRectF(0, 0, track.left() - 12, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    QColor off = Palette::inkMuted();
    off.setAlphaF(0.35);
    const QPainterPath shape = Shapes::continuousRoundedRect(track, switchHeight / 2.0);
    painter.fillPath(shape, isChecked() ? Palette::varnel() : off);
    const qreal knob = switchHeight - 4;
    // The knob is 16 across and keeps 2 from the track's edge: it starts 2 from the left when off
    // and 16 when on, a travel of 14.
    const QRectF knobRect(isChecked() ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter.drawEllipse(knobRect);
    if (hasFocus() && keyboardFocus_) {
        painter.setOpacity(1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::varnel(), 2));
        // The ring's radius grows by the same 2 as its rectangle, so it runs parallel to the
        // track.
        painter.drawPath(Shapes::continuousRoundedRect(track.adjusted(-2, -2, 2, 2), switchHeight / 2.0 + 2));
    }
}

}  // namespace varnel
