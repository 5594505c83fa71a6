#pragma once
// The application's half of an administrator scan. Each chunk the helper
// spills arrives through `receive` and is appended to that helper thread's
// part file in a scratch folder of the receiver's own, exactly as the
// application's own scan would have spilled it. `finish` takes the helper's
// result, checks it against what arrived, rebuilds the parts, has the index
// builder write the index and maps it.
//
// Nothing the helper sends is trusted. A chunk is checked before it is
// stored (its thread number, its length against its header, its names back
// to back inside its names array, its categories known); the result is
// checked whole before anything is built (thread numbers unique and asked
// for, every thread that sent chunks listed, entry counts equal to what
// arrived), and the builder checks every parent, link and unreadable entry
// against the parts. A faulty helper gets code 22 or IndexError::damaged.
//
// Threading: `receive` may be called from any thread, and calls for
// different helper threads run side by side: each thread's part and its
// appends are guarded by that thread's own lock, the counters are atomic.
// `finish` and `discard` end every part under its lock, one after another:
// later chunks are refused. `received` reads without locking.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexPart.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/StreamedRecords.h"

namespace varnel {

class StreamedScanReceiver {
public:
    struct Received {
        int64_t items = 0;  // entries
        int64_t bytes = 0;  // their allocated bytes
    };

    // The request for an administrator scan of `root`, its root checked first
    // with this process's rights, as DiskScanner::prepare checks it: a root
    // the user cannot open fails here, before the helper walks the whole
    // tree, with the same ScanError `finish` would give. The thread count is
    // clamped as the walker clamps it; the skipped folders are sorted.
    static ScanRequest prepareRequest(const std::string& root, int64_t threads,
                                      const std::set<std::string>& skipped, const Firmlinks& firmlinks,
                                      const DiskScanner::SpaceReader& space = VolumeSpace::read);

    // Makes the scratch folder next to `indexFile` (whose folder must exist).
    // Throws std::system_error when it cannot be made.
    StreamedScanReceiver(ScanRequest request, std::string indexFile);
    // Removes the scratch folder, as `finish` and `discard` do, so that a
    // receiver given up on leaves nothing behind.
    ~StreamedScanReceiver();
    StreamedScanReceiver(const StreamedScanReceiver&) = delete;
    StreamedScanReceiver& operator=(const StreamedScanReceiver&) = delete;

    const ScanRequest& request() const { return request_; }
    const std::string& indexFile() const { return indexFile_; }
    const std::string& spillFolder() const { return spillFolder_; }
    // May see `items` updated before `bytes`.
    Received received() const;

    // Stores one chunk of helper thread `thread`. Returns 0; 22 (EINVAL) for
    // a thread number outside 0 ..< request().walkerThreads() or a malformed
    // chunk, with nothing stored; 125 (ECANCELED) once the receiver has
    // ended; else the part file's write failure, the same for every later
    // chunk of that thread.
    int32_t receive(int64_t thread, std::span<const uint8_t> chunk);

    // The helper's encoded result made into a written, mapped index. Throws
    // IndexError::damaged (a result that cannot be read, or that does not
    // match what arrived), ScanError (the helper's root, walk or cancel
    // outcome, a part file not completed, or the root check in this
    // process), or the builder's, mapping's and validation's IndexError.
    // The scratch folder is gone when it returns or throws.
    std::shared_ptr<ScanIndex> finish(std::span<const uint8_t> result);

    // Removes the scratch folder and everything in it; ends the receiver.
    void discard();

private:
    std::vector<IndexPart> takeParts(const StreamedResult& result);

    const ScanRequest request_;
    const std::string indexFile_;
    ScratchLock spillLock_;  // held until the scratch folder is gone: made before it, released after
    const std::string spillFolder_;
    const int threads_;  // thread numbers accepted: 0 ..< threads_

    // One per accepted thread number, made with the receiver, never moved.
    struct Slot {
        std::mutex lock;               // guards the two fields below
        std::optional<IndexPart> part;  // made by the thread's first chunk
        bool ended = false;             // set by finish or discard; chunks are refused
    };
    // Ends every slot; gives the parts that arrived, by thread number.
    std::map<int64_t, IndexPart> endParts();

    std::vector<Slot> slots_;
    std::mutex discardLock_;  // one removal of the scratch folder at a time

    std::atomic<int64_t> items_{0};
    std::atomic<int64_t> bytes_{0};
};

}  // namespace varnel
