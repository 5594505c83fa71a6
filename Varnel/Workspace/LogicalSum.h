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
// Threading: the object lives on the GUI thread; runs go to its own pool,
// leave their result in the object's inbox under a lock of ours and wake
// the GUI thread, which takes it out (so the hand-over is one the thread
// sanitizer can see). The destructor stops the run under way and waits for
// it, so a run never outlives the object it posts to.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>
#include <QThreadPool>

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

private Q_SLOTS:
    void takeArrivals();

private:
    struct Arrival {
        uint64_t serial;
        uint32_t node;
        std::optional<int64_t> bytes;
    };
    void arrive(const Arrival& arrival);

    std::function<bool(uint32_t)> stillWanted_;
    Sum sum_;
    uint64_t serial_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<uint32_t> running_;
    std::optional<LogicalResult> result_;
    std::mutex inboxLock_;
    std::vector<Arrival> inbox_;  // under inboxLock_
    QThreadPool pool_;
};

}  // namespace varnel
