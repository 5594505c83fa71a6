#include "Varnel/Platform/Executor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>

namespace varnel {
namespace {

// Taken empty before a task is handed to the pool and first thing in the
// task: orders the task's captures before their use under a lock of ours,
// not only under the pool's own.
std::mutex workHandOver;

}  // namespace

PoolExecutor::Inbox::Inbox() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PoolExecutor::Inbox::~Inbox() { ::close(wake); }

PoolExecutor::PoolExecutor(QObject* parent, QThreadPool* pool)
    : QObject(parent), pool_(pool ? pool : &PoolExecutor::pool()), inbox_(std::make_shared<Inbox>()) {
    notifier_ = new QSocketNotifier(inbox_->wake, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PoolExecutor::takeResults);
}

PoolExecutor::PoolExecutor(QObject* parent, ThreadEach) : PoolExecutor(parent) { pool_ = nullptr; }

PoolExecutor::~PoolExecutor() {
    // The eventfd is closed by whoever lets the inbox go last, which may be
    // a task on the pool: the GUI thread stops watching it first, and the
    // lock below orders that before the task's close.
    delete notifier_;
    notifier_ = nullptr;
    std::deque<Continuation> unread;
    {
        std::lock_guard<std::mutex> hold(inbox_->mutex);
        inbox_->open = false;
        unread.swap(inbox_->results);
    }
    // `unread` goes here, on the GUI thread, with what it captured.
}

QThreadPool& PoolExecutor::pool() {
    // Never destroyed: the process does not wait at exit for layouts of
    // windows that are gone.
    static QThreadPool* made = lastingPool(std::max(2, QThread::idealThreadCount()));
    return *made;
}

QThreadPool* PoolExecutor::lastingPool(int threads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

void PoolExecutor::start(Work work) {
    // Built before the hand-over lock, so everything it holds is written
    // before the task can take that lock.
    std::function<void()> task = [inbox = inbox_, work = std::move(work)]() mutable {
        { std::lock_guard<std::mutex> hold(workHandOver); }
        Continuation then = work();
        work = nullptr;  // what it captured goes here, before the result is handed over
        std::lock_guard<std::mutex> hold(inbox->mutex);
        if (!inbox->open) return;  // dropped with the lock held: the GUI thread is done with the inbox
        inbox->results.push_back(std::move(then));
        const uint64_t one = 1;
        // Cannot fail short of a counter overflow; takeResults reads it back to 0.
        [[maybe_unused]] const ssize_t written = ::write(inbox->wake, &one, sizeof one);
        inbox->arrived.notify_all();
    };
    { std::lock_guard<std::mutex> hold(workHandOver); }
    if (pool_)
        pool_->start(std::move(task));
    else
        std::thread(std::move(task)).detach();
}

void PoolExecutor::runDetached(QThreadPool& pool, std::function<void()> task) {
    std::function<void()> run = [task = std::move(task)]() mutable {
        { std::lock_guard<std::mutex> hold(workHandOver); }
        task();
    };
    { std::lock_guard<std::mutex> hold(workHandOver); }
    pool.start(std::move(run));
}

bool PoolExecutor::takeArrived(std::chrono::milliseconds wait) {
    {
        std::unique_lock<std::mutex> hold(inbox_->mutex);
        const auto any = [this] { return !inbox_->results.empty(); };
        if (!any() && (wait <= std::chrono::milliseconds(0) || !inbox_->arrived.wait_for(hold, wait, any))) return false;
    }
    takeResults();
    return true;
}

void PoolExecutor::takeResults() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(inbox_->wake, &count, sizeof count);
    std::deque<Continuation> results;
    {
        std::lock_guard<std::mutex> hold(inbox_->mutex);
        results.swap(inbox_->results);
    }
    for (auto& then : results) then();
}

}  // namespace varnel
