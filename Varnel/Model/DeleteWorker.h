#pragma once
// Carrying out a confirmed plan on disk, and putting trashed items back:
// what changed comes back as journal edits of the index the work started
// from, with the failures, the undo records and the space measured.
//
// Threads: `perform` and `putBack` block and run on a worker; they read the
// index (shared, never changed) and the file system, and write only the
// progress counters. `pathChanges` is pure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QString>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/DeletePlan.h"
#include "Varnel/Model/ScanIntent.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

// Deletes paths as root in one authorized batch (the helper client's
// deleteItems in the program, a fake in tests). Blocks. The administrator's
// password dialog is the helper's to word, from the paths it will delete.
using HelperDelete = std::function<PrivilegedHelper::DeleteOutcome(const std::vector<std::string>& paths,
                                                                   std::atomic<int64_t>* progress)>;

struct Performed {
    std::vector<IndexEdit> edits;
    std::vector<PathChange> changes;  // what happened on disk, by full path, for the other windows
    std::vector<DeleteFailure> failures;
    std::vector<TrashedItem> trashed;
    int64_t done = 0;
    int64_t bytes = 0;
    std::optional<int64_t> measured;  // free bytes gained; absent to move to the Trash or when unreadable
    // Why nothing was started (the intent could not be recorded); empty when it ran.
    QString notStarted;
    // Its errno when the scan's folder had no room for the intent (ENOSPC, EDQUOT), else 0.
    int notStartedForRoom = 0;
};

struct PutBack {
    std::vector<IndexEdit> edits;
    std::vector<PathChange> changes;  // as Performed's
    std::vector<DeleteFailure> failures;
    std::vector<std::string> returned;  // the original paths of the items back (not their companions), in order
    bool unseen = false;  // some item came back into a folder the scan holds with no node for it
};

namespace DeleteWorker {

// Carries out the plan's actionable items in order on the index the window
// shows now. When that index is another generation than the plan's (the
// scan was rescanned meanwhile), each item's node is found again by its
// path, so the edits name nodes of `index`. Items that need an
// administrator, and permission failures of a delete, go to `helper` in
// one batch at the end when the plan says the helper is ready. `volume` is
// the scan's root: the volume whose free space is measured around a
// delete (never around a move to the Trash), with its file system flushed
// before the second reading.
Performed perform(const DeletePlan& plan, const ScanIndex& index, const std::string& volume, DeleteProgress& progress,
                  const HelperDelete& helper);

// Moves the items back from the last to the first, each followed by what
// went to the Trash with it (never without it). Items whose undo record
// belongs to another generation than `index` are found again by path: the
// Trash entry and the original folder.
PutBack putBack(const std::vector<TrashedItem>& items, const ScanIndex& index);

// What other windows are told of `edits`, in display paths of the index
// before them: a removal, or a move into a folder under a name; a restore
// tells nothing.
std::vector<PathChange> pathChanges(const std::vector<IndexEdit>& edits, const ScanIndex& index);

// The edits that bring `index` in step with changes another window made
// on disk, each found by path: a removal; a move between two folders the
// scan holds; a move out of it (a removal); a move back into it of an item
// the scan holds as removed there (a restore). `cameIn` tells of items that
// came into a folder of the scan that it holds nothing of.
struct FollowedChanges {
    std::vector<IndexEdit> edits;
    bool cameIn = false;
};
FollowedChanges follow(const std::vector<PathChange>& changes, const ScanIndex& index);

// Whether a scan of `root` can hold anything a change names.
bool touches(const PathChange& change, const std::string& root);

// Free bytes of the volume holding `path` for an unprivileged user
// (f_bavail × f_frsize); absent when it cannot be read.
std::optional<int64_t> freeBytes(const std::string& path);

}  // namespace DeleteWorker
}  // namespace varnel
