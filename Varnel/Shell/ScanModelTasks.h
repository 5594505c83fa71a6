#pragma once
// The plumbing of the scan model's background work: the pool, the mailbox
// through which results come back to the main thread, and the error texts.
// Private to the ScanModel*.cpp files.

#include <exception>
#include <functional>
#include <mutex>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Varnel/Shell/ScanModel.h"

namespace varnel {

// The model's address for results. The model clears it when it goes; a
// result posted after that is dropped, and one posted before is dropped by
// Qt with the model's pending events.
struct ScanModel::Mailbox {
    std::mutex mutex;
    ScanModel* model = nullptr;

    void post(std::function<void()> call) {
        std::lock_guard<std::mutex> hold(mutex);
        if (model) QMetaObject::invokeMethod(model, std::move(call), Qt::QueuedConnection);
    }
};

// Scans and the store's work. Enough threads that a scan blocking one for
// its whole run never holds up opens and totals.
QThreadPool& scanPool();

// An error as the user reads it after a colon, from a caught exception.
QString errorText(const std::exception_ptr& error);

template <typename Result>
void ScanModel::background(std::function<Result()> work, std::function<void(Result)> then) {
    scanPool().start([box = mailbox_, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<Result>(work());
        box->post([result, then = std::move(then)] { then(std::move(*result)); });
    });
}

}  // namespace varnel
