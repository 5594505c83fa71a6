#include "VarnelHelper/Jobs.h"

#include <algorithm>

#include "VarnelHelper/IdleExit.h"

namespace varnel {

Jobs::~Jobs() {
    std::list<std::thread> all;
    {
        std::lock_guard guard(lock_);
        all.swap(running_);
    }
    for (std::thread& thread : all) thread.join();
}

void Jobs::reap() {
    std::list<std::thread> done;
    {
        std::lock_guard guard(lock_);
        for (auto it = running_.begin(); it != running_.end();) {
            if (std::find(ended_.begin(), ended_.end(), it->get_id()) != ended_.end()) {
                auto next = std::next(it);
                done.splice(done.end(), running_, it);
                it = next;
            } else {
                ++it;
            }
        }
        std::erase_if(ended_, [&](std::thread::id id) {
            return std::any_of(done.begin(), done.end(), [&](const std::thread& t) { return t.get_id() == id; });
        });
    }
    for (std::thread& thread : done) thread.join();
}

void Jobs::run(std::function<void()> job) {
    reap();
    if (idle_) idle_->workStarted();
    std::lock_guard guard(lock_);
    running_.emplace_back([this, job = std::move(job)]() mutable {
        job();
        job = nullptr;  // whatever the job held goes before the work counts as ended
        if (idle_) idle_->workEnded();
        std::lock_guard guard(lock_);
        ended_.push_back(std::this_thread::get_id());
    });
}

}  // namespace varnel
