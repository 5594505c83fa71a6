#pragma once
// How late the GUI thread answers a timer: started, it ticks every `tick`
// and keeps the worst lateness of a tick beyond its period (a tick that
// comes when it should counts 0); `stop` ends it and says that worst. Since
// every tick waits for the GUI thread, the worst lateness is the longest the
// thread was busy with something else while the probe ran. Times come from
// the clock's continuous reading, so tests move time by hand.
//
// GUI thread only.

#include <chrono>

#include <QObject>

class QTimer;

namespace varnel {

class ScanClock;

class MainThreadProbe final : public QObject {
    Q_OBJECT
public:
    MainThreadProbe(const ScanClock& clock, std::chrono::milliseconds tick, QObject* parent = nullptr);

    // Starts afresh (the worst back to 0), also while running.
    void start();
    // The worst lateness since the start; 0 when it was not running.
    std::chrono::nanoseconds stop();
    bool running() const;
    // One tick, as the timer gives it.
    void tickNow();

private:
    const ScanClock& clock_;
    std::chrono::nanoseconds tick_;
    QTimer* timer_;
    std::chrono::nanoseconds noted_{0};
    std::chrono::nanoseconds worst_{0};
};

}  // namespace varnel
