#include "VarnelHelper/Jobs.h"

#include <exception>
#include <thread>

#include "VarnelHelper/IdleExit.h"

namespace varnel {

Jobs::~Jobs() { wait(); }

void Jobs::wait() {
    std::unique_lock guard(lock_);
    ended_.wait(guard, [&] { return running_ == 0; });
}

void Jobs::run(std::function<void()> job) {
    if (idle_) idle_->workStarted();
    {
        std::lock_guard guard(lock_);
        ++running_;
    }
    std::thread([this, job = std::move(job)]() mutable {
        try {
            job();
        } catch (const std::exception& error) {
            if (failed_) failed_(error.what());
        } catch (...) {
            if (failed_) failed_("unknown");
        }
        job = nullptr;  // whatever the job held goes before the work counts as ended
        if (idle_) idle_->workEnded();
        // The last touch of this object, under its lock: the destructor
        // cannot finish before the lock is released.
        std::lock_guard guard(lock_);
        --running_;
        ended_.notify_all();
    }).detach();
}

}  // namespace varnel
