#pragma once
// The plumbing of the scan model's background work: the pool, the mailbox
// through which results come back to the main thread, and the error texts.
// Private to the ScanModel*.cpp files.

#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Varnel/Model/ScanModel.h"

namespace varnel {

// The model's address for results. A worker leaves its result in the inbox
// under the mutex and wakes the main thread through an eventfd that the
// model watches; so nothing of Qt runs on the worker, and the result's bytes
// pass between the threads under a lock of ours (which the thread sanitizer
// sees, unlike Qt's own). The model clears the address when it goes; a
// result posted after that is dropped.
struct ScanModel::Mailbox {
    std::mutex mutex;
    ScanModel* model = nullptr;
    std::deque<std::function<void()>> inbox;
    int wake = -1;  // eventfd, read by the model's notifier

    Mailbox();
    ~Mailbox();
    void post(std::function<void()> call);
};

// Scans and the store's work. Enough threads that a scan blocking one for
// its whole run never holds up opens and totals.
QThreadPool& scanPool();

// Gives `task`, already built, to the pool. The task's first act is to take
// the same lock the main thread let go after building it: that orders the
// task's captures before their use under a lock of ours, not only under
// the pool's own.
void startTask(std::function<void()> task);
void taskStarts();

// An error as the user reads it after a colon, from a caught exception.
QString errorText(const std::exception_ptr& error);

template <typename Result>
void ScanModel::background(std::function<Result()> work, std::function<void(Result)> then) {
    startTask([box = mailbox_, work = std::move(work), then = std::move(then)]() mutable {
        taskStarts();
        auto result = std::make_shared<Result>(work());
        box->post([result, then = std::move(then)] { then(std::move(*result)); });
    });
}

}  // namespace varnel
