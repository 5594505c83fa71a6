#pragma once
// The parallel directory walker. Each thread reads whole folders with the
// bulk lister and records every entry as a row of its own walk part; threads
// share folders only through the folder pool, and only when one is idle.
//
// Threading: `walk` blocks its caller until every walker thread has ended.
// WalkState is shared by all walker threads and whoever watches the walk:
// its atomics are read from any thread, `folder()` takes its own lock.
// Folders are opened beneath a descriptor of the root, refusing symbolic
// links and magic links on the way, so a folder swapped for a link mid-walk
// never leads the walk outside the root.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Index/IndexPart.h"
#include "VarnelCore/Walk/LiveReport.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Platform/AttributeReader.h"
#include "VarnelCore/Walk/PendingFolder.h"

namespace varnel {

struct WalkOptions {
    int threads = 1;
    std::set<std::string> skipped;  // folder paths recorded but not entered
    Firmlinks firmlinks;
    std::string spillFolder;        // receives "part-<thread>"
    // Folders left out entirely, by (device, inode): the scan's own scratch
    // folder when it lies inside the tree.
    std::vector<std::pair<uint32_t, uint64_t>> excluded;
    LiveRecorder* live = nullptr;
    // When set, each thread's chunks go here instead of to its spill file;
    // a non-zero result fails the walk. Called from walker threads.
    std::function<int32_t(int thread, std::span<const uint8_t> chunk)> forward;
    // When set, each part file is flushed but left for the caller to sync
    // and close (PartSpill::sync); its sync failures are the caller's.
    bool syncLater = false;
};

class WalkState {
public:
    std::atomic<bool> cancelled{false};
    std::atomic<int32_t> failure{0};  // first spill failure (errno); later ones are dropped
    std::atomic<int64_t> items{0};
    std::atomic<int64_t> bytes{0};

    void fail(int32_t code) {
        int32_t expected = 0;
        failure.compare_exchange_strong(expected, code);
        cancelled.store(true);
    }
    std::string folder() const {
        std::lock_guard lock(folderLock_);
        return folder_;
    }
    void setFolder(const std::string& text) {
        std::lock_guard lock(folderLock_);
        folder_ = text;
    }

private:
    mutable std::mutex folderLock_;
    std::string folder_;
};

namespace Walker {

// Processors this process may run on.
int processors();
// Most threads a walk starts, whatever is asked.
int maxThreads();
// `requested` clamped to 1 ... maxThreads().
int clampThreads(int requested);

// The node flags of a listed entry on a walk whose root is on `device`.
uint8_t nodeFlags(const RawEntry& entry, uint32_t device);

// Walks from `root` (whose device is `device`) and returns one part per
// thread that ran, sorted by thread number.
std::vector<IndexPart> walk(const PendingFolder& root, uint32_t device, const WalkOptions& options,
                            WalkState& state);

}  // namespace Walker
}  // namespace varnel
