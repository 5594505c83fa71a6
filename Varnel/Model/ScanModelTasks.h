#pragma once
// The plumbing of the scan model's background work: its pool, the template
// that runs work there and brings the result back to the main thread, and the
// error texts. Private to the ScanModel*.cpp files and DeleteModel.cpp, whose
// work goes through the same executor.

#include <exception>
#include <functional>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/Executor.h"

namespace varnel {

// Scans and the store's work, through each model's executor (Executor.h).
// Enough threads that a scan blocking one for its whole run never holds up
// opens and totals. Never destroyed: the process does not wait at exit for
// work whose window is gone.
QThreadPool& scanPool();

// An error as the user reads it after a colon, from a caught exception.
QString errorText(const std::exception_ptr& error);

template <typename Result>
void ScanModel::background(std::function<Result()> work, std::function<void(Result)> then) {
    executor_->start([work = std::move(work), then = std::move(then)]() mutable -> Executor::Continuation {
        auto result = std::make_shared<Result>(work());
        work = nullptr;
        return [result, then = std::move(then)] { then(std::move(*result)); };
    });
}

}  // namespace varnel
