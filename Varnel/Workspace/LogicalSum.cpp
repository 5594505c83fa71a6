#include "Varnel/Workspace/LogicalSum.h"

#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

std::optional<int64_t> logicalTotal(const ScanIndex& index, uint32_t node, const std::atomic<bool>& stop) {
    return index.logicalTotal(node, stop);
}

LogicalSum::LogicalSum(std::function<bool(uint32_t)> stillWanted, Sum sum, QObject* parent)
    : QObject(parent), stillWanted_(std::move(stillWanted)), sum_(std::move(sum)) {}

LogicalSum::~LogicalSum() { stop(); }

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
    auto flag = std::make_shared<std::atomic<bool>>(false);
    stop_ = flag;
    running_ = node;
    const uint64_t serial = serial_;
    executor_.start([this, index = std::move(index), node, serial, flag, sum = sum_]() mutable {
        // A run stopped before it began ends at once.
        std::optional<int64_t> bytes;
        if (!flag->load()) bytes = sum(*index, node, *flag);
        return [this, serial, node, bytes] { arrive(serial, node, bytes); };
    });
}

void LogicalSum::arrive(uint64_t serial, uint32_t node, std::optional<int64_t> bytes) {
    // Late: another run started or the sum was stopped since.
    if (serial != serial_) return;
    running_.reset();
    if (!bytes || !stillWanted_(node)) return;
    result_ = LogicalResult{node, *bytes};
    Q_EMIT finished();
}

}  // namespace varnel
