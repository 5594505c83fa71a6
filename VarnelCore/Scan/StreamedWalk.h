#pragma once
// The helper's half of an administrator scan: checks the root exactly as the
// application's own scan does, walks it with the same walker threads, hands
// every spilled chunk to a send function instead of writing it, measures the
// private sizes of partly cloned files, and answers with an encoded
// StreamedResult. No file is created and no index is built here.
//
// Threading: `run` blocks its caller until every walker and private-size
// thread has ended. `send` is called from the walker threads, several at
// once, each thread's own chunks in order. `progress` and `cancel` may be
// called from any thread while `run` is going on. A walk runs once.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/ScanOptions.h"
#include "VarnelCore/Scan/StreamedRecords.h"
#include "VarnelCore/Walk/Walker.h"

namespace varnel {

class StreamedWalk {
public:
    // Delivers one chunk of walker thread `thread`: 0 when the other side has
    // stored it, else an errno-style code, which fails that thread and ends
    // the walk. May block. A sender that hands a chunk on without waiting
    // for the other side may answer for an earlier chunk of the same thread
    // instead, and then owes a Settle.
    using Send = std::function<int32_t(int thread, std::span<const uint8_t> chunk)>;
    // Called once after every walker thread has ended: 0 when every chunk
    // handed on was stored, else the first failure, which fails the walk as
    // a failed send would have.
    using Settle = std::function<int32_t()>;

    StreamedWalk() = default;
    StreamedWalk(const StreamedWalk&) = delete;
    StreamedWalk& operator=(const StreamedWalk&) = delete;

    // Never throws: a root that cannot be walked becomes `rootFailure` or
    // `notAFolder`, an undelivered chunk `failure`, a cancel `cancelled`.
    // The walk runs request.walkerThreads() threads. `space` tells whether
    // the root's volume is local.
    StreamedResult walk(const ScanRequest& request, const Send& send,
                        const DiskScanner::SpaceReader& space = VolumeSpace::read, const Settle& settle = {});
    // The same, encoded; empty when the result cannot be encoded.
    std::vector<uint8_t> run(const ScanRequest& request, const Send& send,
                             const DiskScanner::SpaceReader& space = VolumeSpace::read, const Settle& settle = {});

    ScanProgress progress() const;
    void cancel() { state_.cancelled.store(true); }

    // A walker thread's part as it crosses to the application.
    static StreamedPart records(const IndexPart& part) { return StreamedPart::of(part); }

private:
    WalkState state_;
};

}  // namespace varnel
