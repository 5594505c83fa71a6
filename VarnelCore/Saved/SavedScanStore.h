#pragma once
// The folder of saved scans and every operation on its files. Each scan is
// "<id>.varnel" (index), "<id>.journal", "<id>.json" (its record), and once
// a journal could not be read, "<id>.journal-damaged" (the latest such
// journal, kept until the scan is removed) and "<id>.journal-lost" (while
// the index's edits miss what it held, until the index is written anew). The store keeps no state beyond its folder and
// reads the disk afresh each time; its operations may run on any thread.
// Writers of one scan take its lock (`lock`), in this process or another: a
// scan or rescan holds it for its whole run and fails with EBUSY while
// another holds it; a journal append or a compaction waits for it.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Saved/SavedScan.h"
#include "VarnelCore/Saved/ScanTarget.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/StreamedRecords.h"
#include "VarnelCore/Volume/FullDiskAccess.h"

namespace varnel {

class SavedScanStore;

// A scan set up by the store and not yet run. `scanner` gives progress and
// cancel from any thread while `run` waits.
class PreparedScan {
public:
    struct Result {
        SavedScan saved;
        std::shared_ptr<ScanIndex> index;
    };

    // Walks, writes and maps the index on the scanner's own thread, begins
    // its journal with room kept past its end (IndexJournal::keepRoom), then
    // saves the record. Throws what the scan threw, or the record's write error.
    Result run();

    DiskScanner& scanner() { return *scanner_; }
    const ScanTarget& target() const { return target_; }
    const std::string& id() const { return id_; }

private:
    friend class SavedScanStore;
    PreparedScan(std::unique_ptr<DiskScanner> scanner, const SavedScanStore& store, ScanTarget target,
                 std::string id, FullDiskAccess fullDiskAccess, bool asAdministrator);

    std::unique_ptr<DiskScanner> scanner_;
    std::string folder_;
    bool journalRoom_;  // the store's JournalRoom::kept
    ScanTarget target_;
    std::string id_;
    FullDiskAccess fullDiskAccess_;
    bool asAdministrator_;
};

class SavedScanStore {
public:
    // The user's store, $XDG_DATA_HOME/Varnel (by default ~/.local/share/Varnel),
    // created private (0700), with the scratch of scans that ended without
    // cleaning up removed. Throws std::system_error when it cannot be made.
    static SavedScanStore applicationSupport();

    // Whether the store's journals keep room past their ends
    // (IndexJournal::keepRoom), so that a delete is still noted once the disk
    // is full: kept for a store on a disk; none for scans kept in memory.
    enum class JournalRoom : bool { none, kept };

    explicit SavedScanStore(std::string folder, JournalRoom room = JournalRoom::kept)
        : folder_(std::move(folder)), room_(room) {}
    const std::string& folder() const { return folder_; }

    // Why the folder cannot take a scan now, as an errno: EROFS (its file
    // system is mounted read-only), EACCES (this process may not write in
    // it), ENOSPC (fewer than `roomForAScan` bytes, or no file, left to it);
    // 0 when it may. A scan may still fail for want of room
    // (refusalIn tells).
    int refusal() const;
    static constexpr int64_t roomForAScan = 1 << 20;
    // The errno of a failure that says a store's folder would not take a
    // scan's files (ENOSPC, EDQUOT, EROFS, EACCES, EPERM): a part, index or
    // record file that could not be written, or a scratch folder or lock
    // that could not be made. 0 for any other failure.
    static int refusalIn(const std::exception_ptr& failure);

    // Every readable record, newest `updated` first.
    std::vector<SavedScan> list() const;
    // The newest record of the same volume and path in volume.
    std::optional<SavedScan> saved(const ScanTarget& target) const;
    std::string indexURL(const std::string& id) const { return fileOf(id, "varnel"); }

    PreparedScan prepare(const std::string& root, FullDiskAccess fullDiskAccess, const std::string& home,
                         bool asAdministrator, LiveRecorder* live = nullptr) const;

    // What an administrator scan of `root` needs before the helper walks it:
    // the request (root checked with this process's rights, threads clamped,
    // the consent folders skipped unless Full Disk Access is granted), the
    // index file the receiver writes and the scan's id. An earlier scan of
    // the same place lends its id, so the new index replaces it. Nothing is
    // written. Throws the ScanError of a root that cannot be scanned.
    struct AdministratorScanPlan {
        ScanRequest request;
        std::string indexFile;
        std::string id;
    };
    AdministratorScanPlan prepareAdministratorScan(const std::string& root, FullDiskAccess fullDiskAccess,
                                                   const std::string& home) const;

    // Records an index already written at the id's index file, its journal
    // begun as a scan's run begins it. Called with the scan's lock held.
    // `scanner`, the one that wrote it if it is still there: the blocks it
    // holds are left out of the summary's volume figures, then let go.
    SavedScan save(const ScanIndex& index, const std::string& root, const std::string& id,
                   FullDiskAccess fullDiskAccess, bool asAdministrator, DiskScanner* scanner = nullptr) const;
    // Writes the record file atomically (0600). Throws IndexError::write.
    void record(const SavedScan& saved) const;
    // Gives `saved` every check of `index` as its file holds it
    // (SavedScan::namesCheck, sizesCheck, columnsCheck): a record of an
    // index file written anew must hold them all, or that file opens as
    // damaged.
    static void takeChecksOf(const ScanIndex& index, SavedScan& saved);
    // Maps and validates the scan's index, then replays its journal. A
    // journal that cannot be read is set aside and the index opens without
    // its edits. Room is kept for the journal's next appends
    // (IndexJournal::keepRoom), as a scan's run does: a delete's intent and
    // edits are appended on a full disk too, up to that room. Throws
    // IndexError for the index alone: damaged also when the index is not the
    // record's (another root, fewer items than it counts) or its names,
    // sizes or other columns fail the record's checks (SavedScan::namesCheck,
    // sizesCheck, columnsCheck).
    std::shared_ptr<ScanIndex> open(const SavedScan& saved) const;
    // Appends edits made on `index` (the open index of `saved`) to the scan's
    // journal. Appends are serialized within the process. Throws IndexError,
    // also when the index file was replaced since `index` was mapped.
    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) const;
    // A delete about to start on `index`: the full paths it is about to
    // remove or move, synced to the scan's journal before any of them is
    // touched, so that a delete cut short (the process killed) is known at
    // the next open. recordDeleteFinished closes it once the delete's edits
    // are recorded, or when it changed nothing. Throws IndexError as record.
    // The deleting process holds `holdDeletes` from before the intent until
    // it is closed.
    // `asked`: what the delete was asked to do, for the note of one cut short.
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved, const ScanIndex& index,
                            const IndexJournal::DeleteAsked& asked = {}) const;
    void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) const;
    // The paths of deletes begun and never finished, as the scan's journal
    // holds them, in the order they were begun; none when the journal cannot
    // be read (open sets it aside). They outlast rescans and compactions.
    std::vector<std::string> unfinishedDeletes(const SavedScan& saved) const;
    // What each of those deletes was asked to do, in the same order (action
    // unknown for one recorded without it).
    std::vector<IndexJournal::DeleteAsked> unfinishedAsked(const SavedScan& saved) const;
    SavedScan refreshSummary(const SavedScan& saved, const ScanIndex& index) const;

    // Rescanning and compaction: both write the scan's index file anew and
    // then clear its journal, whose node ids no longer fit; the deletes it
    // holds unfinished start the new journal. As after a scan, the new
    // journal (only its header when there were none) keeps room past its end.
    //
    // Scans `folder` (a present folder of `index`, the open index of `saved`)
    // again and writes the scan's index with the folder's subtree replaced:
    // the root straight into the index file, any other folder into a file in
    // a held scratch folder of the scan that is spliced in and removed
    // whatever the outcome. Returns the record, written with `updated` moved
    // and `scanned` kept, and the new index. Blocks until done. Throws
    // std::invalid_argument for a node that is not a present folder, before
    // anything is scanned; ScanError, IndexError or std::system_error from the
    // scan or splice, leaving index, journal and record as they were; and the
    // record's write error after the new index is in place.
    PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index,
                                FullDiskAccess fullDiskAccess, const std::string& home) const;
    // Rewrites the index without its removed nodes when the journal holds at
    // least `threshold` edits, and the record's names check with it; a journal that cannot be read counts only for
    // a threshold of 0 or less. Returns whether it rewrote. Throws IndexError.
    bool compact(const SavedScan& saved, const ScanIndex& index, int64_t threshold) const;
    // What tells whether the scan's files were written since it was last
    // asked (by another process): the identities (file number, size,
    // modification time) of its index file and its journal, zero for a
    // file that is not there. Two stats.
    struct Stamp {
        IndexIdentity index;
        IndexIdentity journal;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp(const SavedScan& saved) const;
    // The scan's record as its file holds it now; none when it cannot be
    // read or is not the record of `id`.
    std::optional<SavedScan> recordOnDisk(const std::string& id) const;
    // Whether a journal of the scan was set aside since its index file was
    // last written (its edits miss records; a rescan brings it up to date).
    bool journalWasSetAside(const SavedScan& saved) const;
    bool isAvailable(const SavedScan& saved) const;
    // Deletes the record first (so a half-removed scan is never listed), then
    // the other files. Every file is tried; the first failure is thrown.
    void remove(const SavedScan& saved) const;

    // Removes what scans that ended without cleaning up (killed, crashed)
    // left in the folder: temporaries of files being written
    // (".<file>.<UUID>.partial") and folders of part files
    // (".<index>.<UUID>.parts") that no running scan holds, in this process
    // or another (ScratchLock), and the locks of scans (".<id>.lock",
    // ".<id>.deletes.lock") nobody holds. With an id, only the scratch of
    // that scan's files. What cannot be removed stays; nothing is thrown.
    // Also done by applicationSupport, and for its id by every scan and
    // rescan.
    void removeAbandonedScratch(const std::string& id = {}) const;

    // The lock of the scan `id`: the file ".<id>.lock" in the store, there
    // only while held. Without `wait`, throws std::system_error(EBUSY) when
    // another scan, rescan, append or compaction of the id holds it; other
    // failures throw their errno.
    FileLock lock(const std::string& id, bool wait) const;
    // The lock for a scan or rescan of `id`, held for its whole run: an
    // open, append or compaction holds it only for a moment, so a scan that
    // finds it held waits up to a second for it before it throws EBUSY as a
    // second scan of the place does.
    FileLock lockForScan(const std::string& id) const;
    // The hold of a delete at work on the scan `id`: ".<id>.deletes.lock",
    // taken before its intent is recorded and kept until the intent is
    // closed, so that an open in another process tells a delete at work
    // from one cut short (its process gone, the kernel dropped its hold) and
    // rescans only for the latter. One delete of a scan at a time, in this
    // process or another. Without `wait`, throws std::system_error(EBUSY)
    // while another holds it; other failures throw their errno.
    FileLock holdDeletes(const std::string& id, bool wait) const;

    std::string fileOf(const std::string& id, const char* extension) const {
        return folder_ + "/" + id + "." + extension;
    }

private:
    friend class PreparedScan;
    SavedScan makeRecord(const ScanIndex& index, const std::string& root, const std::string& id,
                         FullDiskAccess fullDiskAccess, bool asAdministrator, DiskScanner* scanner) const;
    // The scan's own files, whose space its summary leaves out: index,
    // record and journal (with the room kept past its end).
    std::vector<std::string> ownFilesOf(const std::string& id) const {
        return {indexURL(id), fileOf(id, "json"), fileOf(id, "journal")};
    }
    // IndexJournal::keepRoom on the scan's journal, under the scan's lock
    // (taken here unless `locked`; nothing while another holds it), after
    // every write of the journal. Returns its errno, or the lock's; 0 and
    // nothing done for a store that keeps no room.
    int keepJournalRoom(const std::string& id, bool locked) const;
    // The lock file ".<id><suffix>"; EBUSY with `busy` while another holds it.
    FileLock takeLock(const std::string& id, const char* suffix, bool wait, const char* busy) const;

    std::string folder_;
    JournalRoom room_ = JournalRoom::kept;
};

}  // namespace varnel
