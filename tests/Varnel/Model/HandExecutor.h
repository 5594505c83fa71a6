#pragma once
// Background work and time under the test's hand: an executor whose work
// waits until the test runs it and whose results wait until the test
// delivers them (so results arrive in the order a test picks), and a clock
// the test sets. Shared by the map's and the find model's tests.

#include <chrono>
#include <deque>

#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/ScanClock.h"

namespace varnel::test {

// Work waits until the test runs it; its continuation waits again until the
// test delivers it.
class HandExecutor final : public Executor {
public:
    std::deque<Work> waiting;
    std::deque<Continuation> done;

    void start(Work work) override { waiting.push_back(std::move(work)); }
    // Runs the work started `index`-th among those waiting; its result waits in `done`.
    void compute(size_t index = 0) {
        Work work = std::move(waiting.at(index));
        waiting.erase(waiting.begin() + int64_t(index));
        done.push_back(work());
    }
    void deliver(size_t index = 0) {
        Continuation then = std::move(done.at(index));
        done.erase(done.begin() + int64_t(index));
        if (then) then();
    }
    // Everything, in order, including work started by what is delivered.
    void settle() {
        while (!waiting.empty() || !done.empty()) {
            while (!waiting.empty()) compute();
            while (!done.empty()) deliver();
        }
    }
};

class HandClock final : public ScanClock {
public:
    double now = 1000;
    std::chrono::nanoseconds continuous() const override {
        return std::chrono::nanoseconds(int64_t(now * 1e9));
    }
    double mediaSeconds() const override { return now; }
};

}  // namespace varnel::test
