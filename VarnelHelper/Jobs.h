#pragma once
// The helper's background work: each scan, delete and authorization check
// runs on a thread of its own, and counts as running work for the idle exit
// from before it starts until after it ends.
//
// Thread rule: run() may be called from any thread, also from a job. The
// destructor waits for every job; the installed helper never runs it (it
// ends with _exit), tests do.

#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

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
    void reap();

    IdleExit* const idle_;
    std::mutex lock_;  // guards the lists
    std::list<std::thread> running_;
    std::vector<std::thread::id> ended_;  // threads whose job is over, to be joined
};

}  // namespace varnel
