#pragma once
// What a scan window's model needs of the saved scans and of a running scan,
// behind interfaces so that tests can hold each step with latches. The real
// ones (`ScanStore::on`) wrap the core's SavedScanStore and DiskScanner.
//
// Threading: every member may be called from any thread. `progress` and
// `cancel` run on the main thread while `run` works on a worker thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VarnelCore/Scan/ScanControl.h"
#include "VarnelCore/Index/IndexEdit.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel {

// A scan set up and not yet run. `run` blocks its worker thread until the
// index is written, mapped and recorded, and throws what the scan threw.
class ScanJob : public ScanControl {
public:
    virtual PreparedScan::Result run() = 0;
};

class ScanStore {
public:
    virtual ~ScanStore() = default;
    // `live` is filled by the walk; the job keeps it alive while it runs.
    virtual std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                             std::shared_ptr<LiveTree> live) = 0;
    virtual std::shared_ptr<ScanIndex> open(const SavedScan& saved) = 0;
    virtual PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index,
                                        FullDiskAccess access, const std::string& home) = 0;
    virtual void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) = 0;
    // A delete about to start on `index`, and its end once its edits are
    // recorded (SavedScanStore's). Throw IndexError.
    virtual void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved,
                                    const ScanIndex& index, const IndexJournal::DeleteAsked& asked) = 0;
    virtual void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) = 0;
    // The record with its summary made afresh from the edited index, written.
    virtual SavedScan refreshSummary(const SavedScan& saved, const ScanIndex& index) = 0;
    // The full paths of the deletes the scan's journal holds begun and never
    // finished (SavedScanStore's); recordDeleteFinished closes the latest.
    virtual std::vector<std::string> unfinishedDeletes(const SavedScan& saved) = 0;
    // What each of those deletes was asked to do, in the same order.
    virtual std::vector<IndexJournal::DeleteAsked> unfinishedAsked(const SavedScan& saved) = 0;
    // SavedScanStore's holdDeletes, held until the value returned goes;
    // without `wait`, nothing while another delete or open holds it.
    // Throws std::system_error when the hold cannot be taken at all.
    virtual std::shared_ptr<void> holdDeletes(const SavedScan& saved, bool wait) = 0;
    // SavedScanStore's: some of the scan's recorded changes were set aside.
    virtual bool journalWasSetAside(const SavedScan& saved) = 0;
    // SavedScanStore's: whether the scan's files changed, and its record now.
    virtual SavedScanStore::Stamp stamp(const SavedScan& saved) = 0;
    virtual std::optional<SavedScan> recordOnDisk(const std::string& id) = 0;

    // An administrator scan of `root`: the helper's request, the index file
    // its receiver writes and the scan's id (an earlier scan's of the same
    // place, so the new one replaces it). Writes nothing; throws the
    // ScanError of a root that cannot be scanned.
    virtual SavedScanStore::AdministratorScanPlan prepareAdministratorScan(const std::string& root,
                                                                           FullDiskAccess access,
                                                                           const std::string& home) = 0;
    // Takes the scan's lock, lets `build` write and map the index at the
    // plan's index file, and records it as made by an administrator. Blocks.
    // Throws EBUSY (std::system_error) before calling `build` when another
    // writer holds the lock, else what `build` or the record's write throws.
    virtual PreparedScan::Result recordAdministratorScan(const SavedScanStore::AdministratorScanPlan& plan,
                                                         FullDiskAccess access,
                                                         const std::function<std::shared_ptr<ScanIndex>()>& build) = 0;

    // Scans its folder cannot take: why it cannot take one now (an errno,
    // SavedScanStore::refusal), 0 when it may.
    virtual int refusal() { return 0; }
    // Why the scan `id` is not saved (an errno of the saved-scans folder:
    // ENOSPC, EDQUOT, EROFS, EACCES; ENOENT when there is no such folder), 0
    // when it is saved. A store that keeps no unsaved scans says 0.
    virtual int unsavedBecause(const std::string& id) {
        (void)id;
        return 0;
    }
    // The next scan prepared is kept unsaved, because the saved-scans folder
    // refused `code`. False when this store keeps no unsaved scans.
    virtual bool prepareUnsaved(int code) {
        (void)code;
        return false;
    }

    static std::shared_ptr<ScanStore> on(SavedScanStore store);
    // `saved` (none when the saved-scans folder could not be made), with the
    // scans it cannot take kept in memory (UnsavedScans, made when first
    // needed and gone with the last holder of this store): scans the folder
    // refuses before they start (refusal) or after a write failed
    // (prepareUnsaved); and saved scans opened while it is read-only or not
    // writable, copied with their edits, so that changes to them are kept
    // for as long as the window lives. Each call goes to the store that
    // holds the scan's id.
    static std::shared_ptr<ScanStore> keepingUnsaved(std::shared_ptr<ScanStore> saved);
};

}  // namespace varnel
