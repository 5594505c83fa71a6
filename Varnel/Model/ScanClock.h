#pragma once
// The clocks of a scan window's model, injectable so tests set the time
// instead of sleeping. `continuous` keeps counting while the machine sleeps
// (CLOCK_BOOTTIME); `mediaSeconds` is the monotonic clock the map's frame
// times use (CLOCK_MONOTONIC), in seconds. Any thread.

#include <chrono>

namespace varnel {

class ScanClock {
public:
    virtual ~ScanClock() = default;
    virtual std::chrono::nanoseconds continuous() const = 0;
    virtual double mediaSeconds() const = 0;

    static const ScanClock& system();
};

}  // namespace varnel
