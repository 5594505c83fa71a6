#pragma once
// The plumbing of the scan model's background work: its pool, the template
// that runs work there through the executor's `background`, and the
// error texts. Private to the ScanModel*.cpp files and DeleteModel.cpp, whose
// work goes through the same executor.

#include <exception>
#include <functional>

#include <QLoggingCategory>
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

// The log of the scan models' technical lines ("varnel.scan", on stderr).
Q_DECLARE_LOGGING_CATEGORY(scanLog)

template <typename Result>
void ScanModel::background(std::function<Result()> work, std::function<void(Result)> then) {
    executor_->background<Result>(std::move(work), std::move(then));
}

}  // namespace varnel
