#pragma once
// When the helper ends by itself: `delay` after it has become idle, that is
// after arm() with no connection, or after its last connection closed and its
// last running work (a scan or delete) ended, whichever came later; and
// after a quit request, once the quit's delay has passed and no work runs.
// A connection or work that starts during the countdown cancels it.
//
// The exit itself is a function given at construction: the helper's ends the
// process; tests record it. It is called once, from the IdleExit's own
// thread, and nothing is counted after it.
//
// Thread rule: every member function may be called from any thread; the
// counts are guarded by one lock, and each call has taken effect when it
// returns.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace varnel {

class IdleExit {
public:
    enum class Why { idled, quit };
    using Clock = std::chrono::steady_clock;

    IdleExit(std::chrono::milliseconds delay, std::function<void(Why)> exit);
    ~IdleExit();  // stops counting; the exit no longer fires
    IdleExit(const IdleExit&) = delete;
    IdleExit& operator=(const IdleExit&) = delete;

    void opened();
    void closed();
    void workStarted();
    void workEnded();
    // Once, after the listener is up: starts the countdown if nobody is
    // connected yet.
    void arm();
    // Ends the process `after` from now, or later when work still runs then.
    void quit(std::chrono::milliseconds after);

    bool fired() const;

private:
    void loop();
    void becameBusy();
    void maybeIdle();

    const std::chrono::milliseconds delay_;
    const std::function<void(Why)> exit_;

    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable changed_;
    bool armed_ = false;
    int open_ = 0;
    int work_ = 0;
    std::optional<Clock::time_point> idleSince_;
    std::optional<Clock::time_point> quitAt_;
    bool fired_ = false;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace varnel
