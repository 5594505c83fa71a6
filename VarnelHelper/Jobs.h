#pragma once
// The helper's background work: each scan, delete and authorization check
// runs on a thread of its own, and counts as running work for the idle exit
// from before it starts until after it ends.
//
// Jobs run on detached threads: the helper ends with _exit while they may
// still run, and a finished job leaves nothing to join.
//
// Thread rule: run() may be called from any thread, also from a job. The
// destructor waits until every job has ended; the installed helper never
// runs it (it ends with _exit), tests do.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace varnel {

class IdleExit;

class Jobs {
public:
    explicit Jobs(IdleExit* idle = nullptr) : idle_(idle) {}
    ~Jobs();
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    void run(std::function<void()> job);

private:
    IdleExit* const idle_;
    std::mutex lock_;  // guards running_
    std::condition_variable ended_;
    int running_ = 0;
};

}  // namespace varnel
