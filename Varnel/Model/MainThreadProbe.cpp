#include "Varnel/Model/MainThreadProbe.h"

#include <algorithm>

#include <QTimer>

#include "Varnel/Model/ScanClock.h"

namespace varnel {

MainThreadProbe::MainThreadProbe(const ScanClock& clock, std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent), clock_(clock), tick_(tick), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(tick);
    connect(timer_, &QTimer::timeout, this, &MainThreadProbe::tickNow);
}

void MainThreadProbe::start() {
    worst_ = std::chrono::nanoseconds(0);
    noted_ = clock_.continuous();
    timer_->start();
}

std::chrono::nanoseconds MainThreadProbe::stop() {
    if (!timer_->isActive()) return std::chrono::nanoseconds(0);
    timer_->stop();
    // The time since the last tick counts too: a block that ends with the
    // stop had no tick to measure it.
    tickNow();
    return worst_;
}

bool MainThreadProbe::running() const { return timer_->isActive(); }

void MainThreadProbe::tickNow() {
    const std::chrono::nanoseconds now = clock_.continuous();
    worst_ = std::max(worst_, now - noted_ - tick_);
    noted_ = now;
}

}  // namespace varnel
