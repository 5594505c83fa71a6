#include "VarnelCore/Index/ThreadPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "VarnelCore/Platform/Processors.h"

namespace varnel::ThreadPool {

size_t forNodes(uint64_t nodes, size_t most) {
    if (nodes < (uint64_t(1) << 16)) return 1;
    return std::clamp(size_t(Processors::active()), size_t(1), std::max(most, size_t(1)));
}

namespace {

// Threads that sleep between runs. Each run wakes as many as it wants; they
// and the caller take tasks from one counter. The pool is never destroyed:
// its threads end with the process, and a child made by fork (where they do
// not exist) never uses it.
class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool();
        return *pool;
    }

    // False when the pool is busy or belongs to the parent of this process.
    bool run(size_t tasks, size_t threads, const std::function<void(size_t)>& body) {
        if (::getpid() != owner_) return false;
        std::unique_lock use(use_, std::try_to_lock);
        if (!use.owns_lock()) return false;
        const size_t helpers = grow(threads - 1);
        {
            std::lock_guard hold(lock_);
            body_ = &body;
            tasks_ = tasks;
            next_.store(0, std::memory_order_relaxed);
            wanted_ = helpers;
            joined_ = 0;
            running_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock hold(lock_);
        done_.wait(hold, [this] { return running_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    Pool() : owner_(::getpid()) {}

    // Starts threads until there are `count`, or as many as can be started.
    size_t grow(size_t count) {
        while (threads_.size() < count) {
            try {
                threads_.emplace_back([this] { loop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return std::min(count, threads_.size());
    }

    void work() {
        for (size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;) (*body_)(k);
    }

    void loop() {
        uint64_t seen = 0;
        std::unique_lock hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return generation_ != seen && joined_ < wanted_; });
            seen = generation_;
            ++joined_;
            hold.unlock();
            work();
            hold.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    const pid_t owner_;
    std::mutex use_;  // one run at a time
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* body_ = nullptr;
    size_t tasks_ = 0;
    std::atomic<size_t> next_{0};
    size_t wanted_ = 0, joined_ = 0, running_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace

void run(size_t tasks, size_t threads, const std::function<void(size_t)>& body) {
    threads = std::min(threads, tasks);
    if (threads <= 1) {
        for (size_t k = 0; k < tasks; ++k) body(k);
        return;
    }
    if (Pool::shared().run(tasks, threads, body)) return;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) body(k);
    };
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
}

}  // namespace varnel::ThreadPool
