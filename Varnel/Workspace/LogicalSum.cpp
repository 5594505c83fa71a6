#include "Varnel/Workspace/LogicalSum.h"

#include <vector>

#include <QMetaObject>

#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

namespace {

// Taken empty before a run is handed to the pool and first thing in the
// run: orders the run's captures before their use under a lock of ours, not
// only under the pool's own (which the thread sanitizer cannot see).
std::mutex logicalSumHandOver;

}  // namespace

std::optional<int64_t> logicalTotal(const ScanIndex& index, uint32_t node, const std::atomic<bool>& stop) {
    return index.logicalTotal(node, stop);
}

LogicalSum::LogicalSum(std::function<bool(uint32_t)> stillWanted, Sum sum, QObject* parent)
    : QObject(parent), stillWanted_(std::move(stillWanted)), sum_(std::move(sum)) {
    // One run at a time: a new run waits only for the stopped one to notice.
    pool_.setMaxThreadCount(1);
}

LogicalSum::~LogicalSum() {
    stop();
    pool_.clear();
    pool_.waitForDone();
}

void LogicalSum::stop() {
    if (stop_) stop_->store(true);
    stop_.reset();
    ++serial_;
    running_.reset();
    result_.reset();
}

void LogicalSum::start(std::shared_ptr<const ScanIndex> index, uint32_t node) {
    stop();
    if (!index) return;
    // A run stopped before it began is dropped from the queue.
    pool_.clear();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    stop_ = flag;
    running_ = node;
    const uint64_t serial = serial_;
    std::function<void()> run = [this, index = std::move(index), node, serial, flag, sum = sum_]() mutable {
        { std::lock_guard<std::mutex> hold(logicalSumHandOver); }
        std::optional<int64_t> bytes;
        if (!flag->load()) bytes = sum(*index, node, *flag);
        // What the run holds goes here, before the result is handed over.
        index.reset();
        sum = nullptr;
        {
            std::lock_guard held(inboxLock_);
            inbox_.push_back(Arrival{serial, node, bytes});
        }
        QMetaObject::invokeMethod(this, "takeArrivals", Qt::QueuedConnection);
    };
    { std::lock_guard<std::mutex> hold(logicalSumHandOver); }
    pool_.start(std::move(run));
}

void LogicalSum::takeArrivals() {
    std::vector<Arrival> arrived;
    {
        std::lock_guard held(inboxLock_);
        arrived.swap(inbox_);
    }
    for (const Arrival& arrival : arrived) arrive(arrival);
}

void LogicalSum::arrive(const Arrival& arrival) {
    // Late: another run started or the sum was stopped since.
    if (arrival.serial != serial_) return;
    running_.reset();
    if (!arrival.bytes || !stillWanted_(arrival.node)) return;
    result_ = LogicalResult{arrival.node, *arrival.bytes};
    Q_EMIT finished();
}

}  // namespace varnel
