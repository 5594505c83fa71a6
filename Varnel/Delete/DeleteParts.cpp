/*
 * Draws a 16-pixel spinner whose timer runs between its show and hide events; each tick advances a
 * step that the next paint turns into an angle.
 */
#include "Varnel/Delete/DeleteParts.h"

#include <QPainter>
#include <QTimer>

#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/Palette.h"

namespace varnel {

DeleteSpinner::DeleteSpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    ensureKitAccessibility();
    setProperty("varnelDecorative", true);
    setFixedSize(16, 16);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees close the circle, so wrapping from 11 to 0 shows no jump.
        step_ = (step_ + 1) % 12;
        update();
    });
}

void DeleteSpinner::showEvent(QShowEvent*) { timer_->start(); }

void DeleteSpinner::hideEvent(QHideEvent*) { timer_->stop(); }

void DeleteSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Palette::control(), 2));
    painter.drawEllipse(ring);
    // The negated step turns the arc clockwise: step 3 starts at -90 degrees, six o'clock.
    painter.setPen(QPen(Palette::varnel(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles: sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(ring, -step_ * 30 * 16, 100 * 16);
}

}  // namespace varnel
