/*
 * Counts open connections and running work and, from one timer thread, calls the exit function
 * once the process has stayed idle long enough or a quit falls due. The counting calls change
 * fields under the lock and wake that thread, and loop() then works out the next deadline afresh
 * from those fields.
 */
#include "VarnelHelper/IdleExit.h"

namespace varnel {

IdleExit::IdleExit(std::chrono::milliseconds delay, std::function<void(Why)> exit)
    : delay_(delay), exit_(std::move(exit)) {
    thread_ = std::thread([this] { loop(); });
}

IdleExit::~IdleExit() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void IdleExit::becameBusy() { idleSince_.reset(); }

void IdleExit::maybeIdle() {
    // A countdown already running keeps its start, so a second call that finds nothing open does
    // not push the exit back.
    if (armed_ && open_ == 0 && work_ == 0 && !idleSince_) idleSince_ = Clock::now();
}

void IdleExit::opened() {
    std::lock_guard guard(lock_);
    ++open_;
    becameBusy();
    changed_.notify_all();
}

void IdleExit::closed() {
    std::lock_guard guard(lock_);
    if (open_ > 0) --open_;
    maybeIdle();
    changed_.notify_all();
}

void IdleExit::workStarted() {
    std::lock_guard guard(lock_);
    ++work_;
    becameBusy();
    changed_.notify_all();
}

void IdleExit::workEnded() {
    std::lock_guard guard(lock_);
    if (work_ > 0) --work_;
    maybeIdle();
    changed_.notify_all();
}

void IdleExit::arm() {
    std::lock_guard guard(lock_);
    armed_ = true;
    maybeIdle();
    changed_.notify_all();
}

void IdleExit::quit(std::chrono::milliseconds after) {
    std::lock_guard guard(lock_);
    const auto at = Clock::now() + after;
    if (!quitAt_ || at < *quitAt_) quitAt_ = at;
    changed_.notify_all();
}

bool IdleExit::fired() const {
    std::lock_guard guard(lock_);
    return fired_;
}

void IdleExit::loop() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        std::optional<Clock::time_point> wake;
        std::optional<Why> why;
        const auto now = Clock::now();
        // Open connections do not hold up a quit, work does. With a quit due at 200 ms and work
        // ending at 500 ms, workEnded() wakes the loop, which then exits at once.
        if (quitAt_ && work_ == 0) {
            if (now >= *quitAt_) why = Why::quit;
            else wake = *quitAt_;
        }
        if (!why && idleSince_) {
            const auto due = *idleSince_ + delay_;
            if (now >= due) why = Why::idled;
            else if (!wake || due < *wake) wake = due;
        }
        if (why) {
            fired_ = true;
            // Unlocked first, so that the exit function can call fired() without a deadlock.
            guard.unlock();
            exit_(*why);
            return;
        }
        if (wake) changed_.wait_until(guard, *wake);
        else changed_.wait(guard);
    }
}

}  // namespace varnel
