/*
 * Runs two independent sequences, one for the displayed number and one for the count of visible
 * cards, and signals a change of either value. A timer wait cannot be cancelled here, so each new
 * call raises its sequence's serial number, and a callback holding an older number returns without
 * effect. All rolls share one animation object: starting one stops the one before and begins at
 * shownTotal_, so the number never jumps back.
 */
#include "Varnel/Find/QuickWinsMotion.h"

#include <QEasingCurve>
#include <QPointF>
#include <QTimer>
#include <QVariantAnimation>

namespace varnel {

namespace {

class SystemMotionTimer final : public MotionTimer {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) override {
        QTimer::singleShot(delay, context, std::move(then));
    }
};

// The cubic curves of the page's rolls: ease-out (0, 0, 0.58, 1) and
// ease-in-out (0.42, 0, 0.58, 1).
QEasingCurve rollCurve(double x1, double x2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, 0), QPointF(x2, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

MotionTimer& MotionTimer::system() {
    static SystemMotionTimer timer;
    return timer;
}

QuickWinsMotion::QuickWinsMotion(MotionTimer& timer, std::function<bool()> reduceMotion, QObject* parent)
    : QObject(parent), timer_(timer), reduceMotion_(std::move(reduceMotion)), roll_(new QVariantAnimation(this)) {
    // Setting the ends of a stopped roll changes its value too: only a
    // running roll's values are shown.
    connect(roll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (roll_->state() == QAbstractAnimation::Running) setShown(value.toDouble());
    });
}

QVariantAnimation* QuickWinsMotion::roll() const {
    return roll_->state() == QAbstractAnimation::Running ? roll_ : nullptr;
}

void QuickWinsMotion::setShown(double total) {
    if (total == shownTotal_) return;
    shownTotal_ = total;
    Q_EMIT shownTotalChanged();
}

void QuickWinsMotion::rollTo(double total, std::chrono::milliseconds duration, bool first) {
    roll_->stop();
    // A roll interrupted at 40 on its way to 100 and sent to 200 goes on from 40, over the full
    // duration given.
    roll_->setStartValue(shownTotal_);
    roll_->setEndValue(total);
    roll_->setDuration(int(duration.count()));
    roll_->setEasingCurve(first ? rollCurve(0, 0.58) : rollCurve(0.42, 0.58));
    roll_->start();
}

void QuickWinsMotion::countUp(std::optional<int64_t> total) {
    const uint64_t serial = ++countSerial_;
    const double x = double(total.value_or(0));
    // A first count-up still waiting is cut short: its roll starts now, and
    // this one takes over from where it is.
    if (waitingFor_) {
        const double waited = *waitingFor_;
        // Emptied before the code goes on: counted_ is already true here, so the new total takes
        // the later-roll path below.
        waitingFor_.reset();
        rollTo(waited, firstRoll, true);
    }
    if (reduced()) {
        roll_->stop();
        setShown(x);
        return;
    }
    if (counted_) {
        rollTo(x, laterRoll, false);
        return;
    }
    counted_ = true;
    roll_->stop();
    setShown(0);
    waitingFor_ = x;
    timer_.after(countDelay, this, [this, serial, x] {
        if (serial != countSerial_ || !waitingFor_) return;
        waitingFor_.reset();
        rollTo(x, firstRoll, true);
    });
}

void QuickWinsMotion::reveal(int count) {
    const uint64_t serial = ++revealSerial_;
    // With 5 cards shown and a list of 3, revealed_ drops to 3 at once; the serial raised above
    // has already silenced pending steps.
    if (reduced() || revealed_ >= count) {
        if (revealed_ != count) {
            revealed_ = count;
            Q_EMIT revealedChanged();
        }
        return;
    }
    timer_.after(revealDelay, this, [this, serial, count] { revealStepTaken(serial, count); });
}

void QuickWinsMotion::revealStepTaken(uint64_t serial, int count) {
    if (serial != revealSerial_ || revealed_ >= count) return;
    ++revealed_;
    Q_EMIT revealedChanged();
    // From 2 shown towards 4, the third card comes at 350 ms and the fourth at 490 ms, after which
    // no timer is set.
    if (revealed_ < count)
        timer_.after(revealStep, this, [this, serial, count] { revealStepTaken(serial, count); });
}

}  // namespace varnel
