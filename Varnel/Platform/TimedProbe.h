#pragma once
// Runs a file-system call that may hang (statvfs or stat of a dead network
// mount, a stalled disk) on a thread of its own and waits at most the
// time-out for it. While a call for a key is still running, later calls for
// that key answer nothing at once instead of starting another thread, so a
// hung mount costs one time-out, not one per refresh and not one thread per
// refresh. A call that hangs for good keeps its thread parked; it holds only
// its own shared state, never the caller's.
//
// Safe from any thread. `work` runs on another thread: it must own what it
// uses (capture by value).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace varnel {

class TimedProbe {
public:
    explicit TimedProbe(std::chrono::milliseconds timeout) : timeout_(timeout), busy_(std::make_shared<Busy>()) {}

    template <typename T>
    std::optional<T> run(const std::string& key, std::function<T()> work) const {
        {
            std::lock_guard lock(busy_->mutex);
            if (!busy_->keys.insert(key).second) return std::nullopt;
        }
        struct Call {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<T> result;
        };
        auto call = std::make_shared<Call>();
        std::thread([call, busy = busy_, key, work = std::move(work)] {
            T result = work();
            // The key is free before the answer is out, so a caller who got
            // the answer can ask again at once.
            {
                std::lock_guard lock(busy->mutex);
                busy->keys.erase(key);
            }
            std::lock_guard lock(call->mutex);
            call->result = std::move(result);
            call->done.notify_all();
        }).detach();
        std::unique_lock lock(call->mutex);
        call->done.wait_for(lock, timeout_, [&] { return call->result.has_value(); });
        return call->result;
    }

    // Keys whose call has not returned yet.
    size_t running() const {
        std::lock_guard lock(busy_->mutex);
        return busy_->keys.size();
    }

private:
    struct Busy {
        std::mutex mutex;
        std::set<std::string> keys;
    };
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Busy> busy_;
};

}  // namespace varnel
