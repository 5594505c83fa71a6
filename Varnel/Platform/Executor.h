#pragma once
// The one way the application runs work off the GUI thread and brings the
// result back: `start` hands `work` to a pool thread; what `work` returns is
// then called on the GUI thread. Nothing is cancelled: a user recognises an
// outdated result when it arrives (a serial or generation it captured) and
// drops it. The map canvas, the outline, the find panes, the inspector's
// sums and its owner names, the scans, the preview and the helper's systemd
// calls run their work here.
//
// PoolExecutor is the real one: a thread pool, and a locked inbox that a
// worker fills and wakes the GUI thread for through an eventfd, so no Qt code
// runs on the workers and the hand-over happens under a lock of ours (which
// the thread sanitizer sees). Results that arrive after the executor is gone
// are dropped, so a continuation may use the object that owns the executor.
// Tests put a hand-cranked executor in its place to choose the order in which
// results arrive.
//
// Before a frame the canvas takes what has arrived (`takeArrived`), and may
// wait a little for it, so a frame never shows less than what is there.
// `background` is `start` for work that makes one value for one callback.
//
// Threading: `start` is called on the GUI thread; `work` runs on a pool
// thread and must touch only what it captured (shared trees, copies); the
// returned continuation runs on the GUI thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

class QSocketNotifier;
class QThreadPool;

namespace varnel {

class Executor {
public:
    using Continuation = std::function<void()>;
    using Work = std::function<Continuation()>;

    virtual ~Executor() = default;
    virtual void start(Work work) = 0;
    // Runs now the continuations of the results that have arrived; when none
    // has, first waits up to `wait` for one. Whether any ran. Executors whose
    // results come only when delivered by hand run nothing here.
    virtual bool takeArrived(std::chrono::milliseconds wait) {
        (void)wait;
        return false;
    }

    // `start` for work that makes one value: runs `work`, then `then` with
    // its result on the GUI thread, unless the executor is gone by then.
    // `work` and what it captured are let go on the worker thread, once it
    // has run; `Result` need only move.
    template <typename Result>
    void background(std::function<Result()> work, std::function<void(Result)> then) {
        start([work = std::move(work), then = std::move(then)]() mutable -> Continuation {
            auto result = std::make_shared<Result>(work());
            work = nullptr;
            return [result, then = std::move(then)] { then(std::move(*result)); };
        });
    }
};

class PoolExecutor final : public QObject, public Executor {
    Q_OBJECT
public:
    // Work runs on `pool`, by default the one shared by the windows; work
    // that may block for long (a directory server's answer) takes a pool of
    // its own, so that it never holds up the map.
    explicit PoolExecutor(QObject* parent = nullptr, QThreadPool* pool = nullptr);
    // Work that may wait minutes (a password dialog) runs each on a thread of
    // its own, started for it and left to end on its own: none queues behind
    // another, and nothing waits for it at exit.
    struct ThreadEach {};
    PoolExecutor(QObject* parent, ThreadEach);
    ~PoolExecutor() override;

    void start(Work work) override;
    bool takeArrived(std::chrono::milliseconds wait) override;

    // The pool of every map's layouts and the panes' work, shared by the windows.
    static QThreadPool& pool();
    // A new pool of at most `threads` threads that is never destroyed, for
    // work that may block long: nothing waits for it at exit.
    static QThreadPool* lastingPool(int threads);
    // Runs `task` on `pool` with nothing to bring back (an ending that must
    // not hold up the GUI thread), under the same hand-over as start().
    static void runDetached(QThreadPool& pool, std::function<void()> task);

private:
    struct Inbox {
        std::mutex mutex;
        bool open = true;
        std::deque<Continuation> results;
        std::condition_variable arrived;  // signalled with each result
        int wake = -1;  // eventfd
        Inbox();
        ~Inbox();
    };
    void takeResults();

    QThreadPool* pool_;  // none: a thread for each task
    std::shared_ptr<Inbox> inbox_;
    QSocketNotifier* notifier_ = nullptr;  // watches inbox_'s eventfd; goes before the inbox can close it
};

}  // namespace varnel
