/*
 * Shares folders between walker threads through one locked vector and finds the end of the walk
 * with a counter of unfinished folders. Each take is paired with one finishOne; the call that
 * brings the counter to 0 releases the waiting threads.
 */
#include "VarnelCore/Walk/FolderPool.h"

#include <iterator>

namespace varnel {

FolderPool::FolderPool(PendingFolder root) { shared_.push_back(std::move(root)); }

std::optional<PendingFolder> FolderPool::take() {
    std::unique_lock lock(mutex_);
    idle_.fetch_add(1, std::memory_order_relaxed);
    condition_.wait(lock, [this] { return !shared_.empty() || finished_; });
    idle_.fetch_sub(1, std::memory_order_relaxed);
    // The wait ends on a folder or on finished_, so an empty vector here means the walk is over.
    if (shared_.empty()) return std::nullopt;
    PendingFolder folder = std::move(shared_.back());
    shared_.pop_back();
    return folder;
}

void FolderPool::give(std::vector<PendingFolder>& stack, size_t count) {
    if (count == 0) return;
    pending_.fetch_add(int64_t(count), std::memory_order_acq_rel);
    {
        std::lock_guard lock(mutex_);
        shared_.insert(shared_.end(), std::make_move_iterator(stack.begin()),
                       std::make_move_iterator(stack.begin() + std::ptrdiff_t(count)));
    }
    stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(count));
    condition_.notify_all();
}

bool FolderPool::finishOne() {
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    {
        // Set under the lock, so that a thread between testing the condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    condition_.notify_all();
    return true;
}

}  // namespace varnel
