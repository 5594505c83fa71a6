#pragma once
// A line whose text reads the clock, such as "Scanned 58 seconds ago": made
// again from `text(now)` each time `nextChange(now)` milliseconds have
// passed, while the line is shown, so it ticks on the units it is written
// in (each second, then each minute, each hour...) and never sooner.
// Hidden, it waits; shown again, it catches up at once. Main thread.

#include <functional>

#include <QDateTime>
#include <QTimer>

#include "Varnel/Design/KitText.h"

namespace varnel {

class TimedText : public KitText {
    Q_OBJECT
public:
    using Text = std::function<QString(const QDateTime& now)>;
    // Milliseconds until the text may read otherwise.
    using NextChange = std::function<qint64(const QDateTime& now)>;
    using Clock = std::function<QDateTime()>;

    TimedText(Text text, NextChange nextChange, const QFont& font, const Palette::Color& color, int maxLines = 0,
              Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    // The time the text is read against: the system's, unless a test sets one.
    void setClock(Clock clock);
    // Makes the text again now and waits for its next change.
    void tick();
    // Milliseconds until the next tick; -1 while none is waiting (hidden).
    int pending() const { return timer_.isActive() ? timer_.interval() : -1; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Text text_;
    NextChange nextChange_;
    Clock clock_;
    QTimer timer_;
};

}  // namespace varnel
