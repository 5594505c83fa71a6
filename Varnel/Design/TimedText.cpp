#include "Varnel/Design/TimedText.h"

#include <algorithm>
#include <limits>

namespace varnel {

TimedText::TimedText(Text text, NextChange nextChange, const QFont& font, const Palette::Color& color, int maxLines,
                     Qt::Alignment alignment, QWidget* parent)
    : KitText(QString(), font, color, maxLines, alignment, parent), text_(std::move(text)),
      nextChange_(std::move(nextChange)), clock_([] { return QDateTime::currentDateTime(); }) {
    timer_.setSingleShot(true);
    // On time: a coarse timer may fire early and find the text unchanged.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TimedText::tick);
    setText(text_(clock_()));
}

void TimedText::setClock(Clock clock) {
    clock_ = std::move(clock);
    tick();
}

void TimedText::tick() {
    const QDateTime now = clock_();
    setText(text_(now));
    if (!isVisible()) {
        timer_.stop();
        return;
    }
    // A timer takes an int of milliseconds: a change weeks away is looked
    // at again within one.
    const qint64 wait = std::clamp<qint64>(nextChange_(now), 1, std::numeric_limits<int>::max());
    timer_.start(int(wait));
}

void TimedText::showEvent(QShowEvent* event) {
    KitText::showEvent(event);
    tick();
}

void TimedText::hideEvent(QHideEvent* event) {
    KitText::hideEvent(event);
    timer_.stop();
}

}  // namespace varnel
