/*
 * Draws twelve spokes that fade with their distance behind the current step, and moves that step
 * on from a timer. The show and hide events start and stop the timer, so a hidden spinner causes
 * no wake-ups. The step outlives a hide, and the turn goes on from where it stopped.
 */
#include "Varnel/Design/Spinner.h"

#include <algorithm>

#include <QPainter>
#include <QTimer>

#include "Varnel/Design/Palette.h"

namespace varnel {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    setProperty("varnelDecorative", true);
    timer_->setInterval(80);  // one turn a second, in twelve steps
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = size_ / 2.0;
    QColor color = Palette::inkMuted();
    for (int spoke = 0; spoke < 12; ++spoke) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int behind = (step_ - spoke + 12) % 12;
        // The spoke at the step has alpha 1.0 and the oldest, 11 behind, 0.23. At step 2, spoke 5
        // is (2 - 5 + 12) % 12 = 9 behind: 0.37.
        color.setAlphaF(1.0 - behind * 0.07);
        QPen pen(color, std::max(1.5, size_ / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 30.0);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

}  // namespace varnel
