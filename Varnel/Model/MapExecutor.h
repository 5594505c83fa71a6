#pragma once
// Where the map canvas runs its background work (layouts, lit flags) and how
// the results come back. `start` hands `work` to another thread; what `work`
// returns is then called on the GUI thread. Nothing is cancelled: the canvas
// recognises outdated results by its serials when they arrive.
//
// MapPoolExecutor is the real one: a thread pool, and a locked inbox that a
// worker fills and wakes the GUI thread for through an eventfd, so no Qt code
// runs on the workers and the hand-over happens under a lock of ours (which
// the thread sanitizer sees). Results that arrive after the executor is gone
// are dropped. Tests put a hand-cranked executor in its place to choose the
// order in which results arrive.
//
// Before a frame the canvas takes what has arrived (`takeArrived`), and may
// wait a little for it, so a frame never shows less than what is there.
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

class MapExecutor {
public:
    using Continuation = std::function<void()>;
    using Work = std::function<Continuation()>;

    virtual ~MapExecutor() = default;
    virtual void start(Work work) = 0;
    // Runs now the continuations of the results that have arrived; when none
    // has, first waits up to `wait` for one. Whether any ran. Executors whose
    // results come only when delivered by hand run nothing here.
    virtual bool takeArrived(std::chrono::milliseconds wait) {
        (void)wait;
        return false;
    }
};

class MapPoolExecutor final : public QObject, public MapExecutor {
    Q_OBJECT
public:
    explicit MapPoolExecutor(QObject* parent = nullptr);
    ~MapPoolExecutor() override;

    void start(Work work) override;
    bool takeArrived(std::chrono::milliseconds wait) override;

    // The pool of every map's layouts, shared by the windows.
    static QThreadPool& pool();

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

    std::shared_ptr<Inbox> inbox_;
    QSocketNotifier* notifier_ = nullptr;  // watches inbox_'s eventfd; goes before the inbox can close it
};

}  // namespace varnel
