#pragma once
// The one place where the walker threads of a walk exchange folders.
//
// Threading: `take`, `give` and `finishOne` may be called from any walker
// thread. `shared` and `finished` live under `mutex_`; `pending` and `idle`
// are atomics read without it. Invariant: pending = folders in `shared` +
// folders taken whose taker has not yet emptied its private stack. `pending`
// is raised before folders become visible and lowered only after a stack is
// empty, so it reaches 0 exactly once, when the walk is over.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "VarnelCore/Walk/PendingFolder.h"

namespace varnel {

class FolderPool {
public:
    explicit FolderPool(PendingFolder root);

    // Blocks until a shared folder is available (the most recently shared
    // comes first) or the walk is over (absent, at once ever after).
    std::optional<PendingFolder> take();

    // Moves the first `count` folders of `stack` (its oldest) to the pool.
    void give(std::vector<PendingFolder>& stack, size_t count);

    // The caller's taken folder and everything below it is done. True for
    // the one call that ends the walk.
    bool finishOne();

    // Threads waiting in take(); read without the lock, so possibly stale.
    int64_t idle() const { return idle_.load(std::memory_order_relaxed); }
    int64_t pending() const { return pending_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<PendingFolder> shared_;
    bool finished_ = false;
    std::atomic<int64_t> pending_{1};
    std::atomic<int64_t> idle_{0};
};

}  // namespace varnel
