/*
 * Reads two kernel clocks through one helper and offers them through a single shared object
 * without state.
 */
#include "Varnel/Model/ScanClock.h"

#include <time.h>

namespace varnel {
namespace {

std::chrono::nanoseconds read(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Summed in whole nanoseconds: 2 s and 5 ns give 2000000005.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class SystemClock final : public ScanClock {
public:
    std::chrono::nanoseconds continuous() const override { return read(CLOCK_BOOTTIME); }
    double mediaSeconds() const override { return std::chrono::duration<double>(read(CLOCK_MONOTONIC)).count(); }
};

}  // namespace

const ScanClock& ScanClock::system() {
    // Constructed on the first call, once even when several threads make it together.
    static const SystemClock clock;
    return clock;
}

}  // namespace varnel
