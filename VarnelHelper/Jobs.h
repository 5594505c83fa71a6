#pragma once
// The helper's background work: each scan, delete and authorization check
// runs on a thread of its own, and counts as running work for the idle exit
// from before it starts until after it ends.
//
// Jobs run on detached threads: the helper ends with _exit while they may
// still run, and a finished job leaves nothing to join. Nothing a job throws
// leaves its thread: it is handed to `failed` (with its what(), or
// "unknown" for what is no std::exception), and the helper serves on. A job
// catches what it must answer its client about itself.
//
// Thread rule: run() may be called from any thread, also from a job, and
// `failed` is called from the job's thread. wait() and the destructor wait
// until every job has ended; the installed helper runs neither (it ends with
// _exit), tests do.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace varnel {

class IdleExit;

class Jobs {
public:
    explicit Jobs(IdleExit* idle = nullptr, std::function<void(const std::string& what)> failed = {})
        : idle_(idle), failed_(std::move(failed)) {}
    ~Jobs();
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    void run(std::function<void()> job);
    // Until no job runs, also those that jobs started meanwhile.
    void wait();

private:
    IdleExit* const idle_;
    const std::function<void(const std::string&)> failed_;
    std::mutex lock_;  // guards running_
    std::condition_variable ended_;
    int running_ = 0;
};

}  // namespace varnel
