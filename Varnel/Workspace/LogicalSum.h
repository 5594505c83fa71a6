#pragma once
// The inspector's logical-size sum: the logical bytes of a node and every
// node below it, added up off the GUI thread.
//
// Each run holds its index by shared_ptr and a stop flag of its own. A new
// start (or stop) raises the flag of the run before it, which then ends
// within a few thousand nodes instead of walking the rest of a large
// subtree, and its result, if it still arrives, is dropped. A result is
// applied only while its run is the current one and `stillWanted(node)`
// holds (the selection has not moved).
//
// Threading: the object lives on the GUI thread; runs go to the map's
// executor (Executor.h), whose pool runs them and whose inbox brings the
// result back to the GUI thread. A result that arrives after the object is
// gone is dropped with the executor's inbox. A run holds only what it
// captured: the index, its stop flag and a copy of the sum, which must hold
// what it needs itself (the default one is a plain function).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "Varnel/Platform/Executor.h"
#include "Varnel/Workspace/InspectorFields.h"

namespace varnel {

class ScanIndex;

// The sum a run makes by default: the index's logical total of `node`'s
// subtree, or none once `stop` is seen. Any thread; the index is only read.
std::optional<int64_t> logicalTotal(const ScanIndex& index, uint32_t node, const std::atomic<bool>& stop);

class LogicalSum final : public QObject {
    Q_OBJECT
public:
    using Sum = std::function<std::optional<int64_t>(const ScanIndex&, uint32_t, const std::atomic<bool>&)>;

    // `sum` runs on the pool; tests hand in one they can hold back.
    explicit LogicalSum(std::function<bool(uint32_t node)> stillWanted, Sum sum = logicalTotal,
                        QObject* parent = nullptr);
    // Tells the run under way to stop; its result, if it comes, is dropped.
    ~LogicalSum() override;

    // Stops the run under way and starts one for `node` of `index`; the
    // result is cleared until the new one arrives.
    void start(std::shared_ptr<const ScanIndex> index, uint32_t node);
    // Stops the run under way and clears the result.
    void stop();

    // The last result applied; cleared by start and stop.
    const std::optional<LogicalResult>& result() const { return result_; }
    // The node of the run under way, if any.
    std::optional<uint32_t> running() const { return running_; }

Q_SIGNALS:
    // A result was applied.
    void finished();

private:
    void arrive(uint64_t serial, uint32_t node, std::optional<int64_t> bytes);

    std::function<bool(uint32_t)> stillWanted_;
    Sum sum_;
    uint64_t serial_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<uint32_t> running_;
    std::optional<LogicalResult> result_;
    PoolExecutor executor_;
};

}  // namespace varnel
