/*
 * Two kinds of ScanStore are built here: one passes calls straight to a SavedScanStore, the other
 * sits in front of it and sends calls for a scan either there or to a second store held in memory.
 * The scan's id decides: an id with a nonzero reason in the shared table belongs to memory, an id
 * without one to the saved folder. An id enters that table when an unsaved scan's run returns, or
 * when opening a scan in an unchangeable folder has finished copying it. The table and the memory
 * store are shared with the running jobs and guarded by one mutex.
 */
#include "Varnel/Model/ScanStore.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Saved/UnsavedScans.h"

namespace varnel {
namespace {

class DiskJob final : public ScanJob {
public:
    DiskJob(PreparedScan prepared, std::shared_ptr<LiveTree> live)
        : prepared_(std::move(prepared)), live_(std::move(live)) {}
    ScanProgress progress() const override { return prepared_.scanner().progress(); }
    void cancel() override { prepared_.scanner().cancel(); }
    PreparedScan::Result run() override { return prepared_.run(); }

private:
    mutable PreparedScan prepared_;  // its scanner gives progress through a non-const handle
    std::shared_ptr<LiveTree> live_;  // the walk records into it until run returns
};

class DiskStore final : public ScanStore {
public:
    explicit DiskStore(SavedScanStore store) : store_(std::move(store)) {}
    std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                     std::shared_ptr<LiveTree> live) override {
        // The store gets only a raw pointer to the live tree, so the shared pointer is moved into
        // the job afterwards; the job's share keeps the tree alive even when the caller drops its
        // own.
        PreparedScan prepared = store_.prepare(root, access, home, false, live.get());
        return std::make_shared<DiskJob>(std::move(prepared), std::move(live));
    }
    std::shared_ptr<ScanIndex> open(const SavedScan& saved) override { return store_.open(saved); }
    PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index, FullDiskAccess access,
                                const std::string& home) override {
        return store_.rescan(folder, saved, index, access, home);
    }
    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) override {
        store_.record(edits, saved, index);
    }
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved, const ScanIndex& index,
                            const IndexJournal::DeleteAsked& asked) override {
        store_.recordDeleteIntent(paths, saved, index, asked);
    }
    void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) override {
        store_.recordDeleteFinished(saved, index);
    }
    SavedScan refreshSummary(const SavedScan& saved, const ScanIndex& index) override {
        return store_.refreshSummary(saved, index);
    }
    std::vector<std::string> unfinishedDeletes(const SavedScan& saved) override {
        return store_.unfinishedDeletes(saved);
    }
    std::vector<IndexJournal::DeleteAsked> unfinishedAsked(const SavedScan& saved) override {
        return store_.unfinishedAsked(saved);
    }
    // The lock is returned as a shared void pointer that still destroys a FileLock, so the hold
    // ends when the last copy goes. Null means only one thing: the hold is busy and the caller
    // chose not to wait.
    std::shared_ptr<void> holdDeletes(const SavedScan& saved, bool wait) override {
        try {
            return std::make_shared<FileLock>(store_.holdDeletes(saved.id, wait));
        } catch (const std::system_error& error) {
            // Busy is an ordinary answer only without wait; every other error, and busy while
            // waiting, reaches the caller as an exception.
            if (wait || error.code().value() != EBUSY) throw;
            return nullptr;
        }
    }
    bool journalWasSetAside(const SavedScan& saved) override { return store_.journalWasSetAside(saved); }
    SavedScanStore::Stamp stamp(const SavedScan& saved) override { return store_.stamp(saved); }
    int refusal() override { return store_.refusal(); }
    std::optional<SavedScan> recordOnDisk(const std::string& id) override { return store_.recordOnDisk(id); }
    SavedScanStore::AdministratorScanPlan prepareAdministratorScan(const std::string& root, FullDiskAccess access,
                                                                   const std::string& home) override {
        return store_.prepareAdministratorScan(root, access, home);
    }
    PreparedScan::Result recordAdministratorScan(const SavedScanStore::AdministratorScanPlan& plan,
                                                 FullDiskAccess access,
                                                 const std::function<std::shared_ptr<ScanIndex>()>& build) override {
        // Taken before build and held until the return, so the index is written and its record
        // saved under one lock. A busy lock throws here, before build has touched the index file.
        const FileLock held = store_.lock(plan.id, false);
        std::shared_ptr<ScanIndex> index = build();
        SavedScan saved = store_.save(*index, plan.request.root, plan.id, access, true);
        return {std::move(saved), std::move(index)};
    }

private:
    const SavedScanStore store_;
};

// The scans kept in memory, shared by the store and the jobs it made.
struct Unsaved {
    // Guards the four fields below. It is not recursive, so code holding it must not call memory,
    // reason or keep, which lock it themselves.
    std::mutex mutex;
    std::shared_ptr<UnsavedScans> scans;
    std::shared_ptr<ScanStore> store;
    std::map<std::string, int> because;  // id: why it is not saved
    int next = 0;                        // the next prepare's reason, once

    // Throws std::system_error when no memory folder can be made.
    std::pair<std::shared_ptr<ScanStore>, std::shared_ptr<UnsavedScans>> memory() {
        std::lock_guard<std::mutex> hold(mutex);
        // Tested under the mutex, so threads arriving together share one memory folder. The store
        // is set last: if making either object throws, it stays null and the next call tries
        // again.
        if (!store) {
            scans = std::make_shared<UnsavedScans>();
            store = ScanStore::on(scans->store());
        }
        return {store, scans};
    }
    // Zero stands for an id that was never kept, which is why keep must be given a nonzero code: a
    // stored zero would send the scan's calls to the saved folder.
    int reason(const std::string& id) {
        std::lock_guard<std::mutex> hold(mutex);
        const auto found = because.find(id);
        return found == because.end() ? 0 : found->second;
    }
    void keep(const std::string& id, int code) {
        std::lock_guard<std::mutex> hold(mutex);
        because[id] = code;
    }
};

// Wraps a job of the memory store and enters its scan in the table once the run has returned. A
// run that throws leaves no entry. Sharing the table lets the job finish even after the store that
// made it is gone.
class UnsavedJob final : public ScanJob {
public:
    UnsavedJob(std::shared_ptr<ScanJob> job, std::shared_ptr<Unsaved> unsaved, int because)
        : job_(std::move(job)), unsaved_(std::move(unsaved)), because_(because) {}
    ScanProgress progress() const override { return job_->progress(); }
    void cancel() override { job_->cancel(); }
    PreparedScan::Result run() override {
        PreparedScan::Result result = job_->run();
        unsaved_->keep(result.saved.id, because_);
        return result;
    }

private:
    std::shared_ptr<ScanJob> job_;
    std::shared_ptr<Unsaved> unsaved_;
    int because_;
};

// True for refusals that stem from a read-only folder or missing rights. A full disk, ENOSPC,
// gives false, so open then uses the saved scan in place instead of copying it to memory.
bool cannotChange(int refusal) { return refusal == EROFS || refusal == EACCES || refusal == EPERM; }

// Routes by scan id between the saved store, which may be null, and the memory store, which is
// made at first need.
class KeepingUnsaved final : public ScanStore {
public:
    explicit KeepingUnsaved(std::shared_ptr<ScanStore> saved) : saved_(std::move(saved)) {}

    std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                     std::shared_ptr<LiveTree> live) override {
        int because = 0;
        {
            std::lock_guard<std::mutex> hold(unsaved_->mutex);
            // Reading and clearing in one step gives the code to a single prepare. After
            // prepareUnsaved(ENOSPC), the next prepare makes a memory job with ENOSPC, and the one
            // after finds 0 and asks refusal. The block ends here because memory locks the same
            // mutex.
            because = std::exchange(unsaved_->next, 0);
        }
        if (because == 0) because = refusal();
        // The saved store cannot be null here, since refusal answers ENOENT without one.
        if (because == 0) return saved_->prepare(root, access, home, std::move(live));
        return std::make_shared<UnsavedJob>(unsaved_->memory().first->prepare(root, access, home, std::move(live)),
                                            unsaved_, because);
    }
    std::shared_ptr<ScanIndex> open(const SavedScan& saved) override {
        // A kept scan opens from memory. One that is not kept, with no saved store, makes the
        // routing throw ENOENT.
        if (unsaved_->reason(saved.id) != 0 || !saved_) return to(saved.id).open(saved);
        const int refused = saved_->refusal();
        if (!cannotChange(refused)) return saved_->open(saved);
        // A folder that can never take the scan's edits: the scan as saved,
        // with its edits, is copied into memory and kept there.
        const std::shared_ptr<ScanIndex> index = saved_->open(saved);
        const auto [memory, scans] = unsaved_->memory();
        const SavedScanStore& copies = scans->store();
        // The copy keeps the scan's id, so later calls that carry the caller's own record still
        // find it by id.
        index->save(copies.indexURL(saved.id));
        const std::shared_ptr<ScanIndex> copy = ScanIndex::open(copies.indexURL(saved.id));
        SavedScan record = saved;
        // The copy is renumbered (removed nodes left out): every check is its own.
        SavedScanStore::takeChecksOf(*copy, record);
        // The root is a node but not counted here: with 81 nodes in the copy, a record of 100
        // items drops to 80, while one of 50 stays.
        record.items = std::min(record.items, copy->count() - 1);
        copies.record(record);
        // Entered only after the index and record are written. If an earlier step throws, the id
        // still belongs to the saved store and the next open starts the copy again.
        unsaved_->keep(saved.id, refused);
        return memory->open(record);
    }
    PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index, FullDiskAccess access,
                                const std::string& home) override {
        return to(saved.id).rescan(folder, saved, index, access, home);
    }
    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) override {
        to(saved.id).record(edits, saved, index);
    }
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved, const ScanIndex& index,
                            const IndexJournal::DeleteAsked& asked) override {
        to(saved.id).recordDeleteIntent(paths, saved, index, asked);
    }
    void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) override {
        to(saved.id).recordDeleteFinished(saved, index);
    }
    SavedScan refreshSummary(const SavedScan& saved, const ScanIndex& index) override {
        return to(saved.id).refreshSummary(saved, index);
    }
    std::vector<std::string> unfinishedDeletes(const SavedScan& saved) override {
        return to(saved.id).unfinishedDeletes(saved);
    }
    std::vector<IndexJournal::DeleteAsked> unfinishedAsked(const SavedScan& saved) override {
        return to(saved.id).unfinishedAsked(saved);
    }
    std::shared_ptr<void> holdDeletes(const SavedScan& saved, bool wait) override {
        return to(saved.id).holdDeletes(saved, wait);
    }
    bool journalWasSetAside(const SavedScan& saved) override {
        // With no saved store, an unkept scan gets a plain false here instead of the ENOENT that
        // the routing would throw; stamp and recordOnDisk answer empty in the same way.
        if (unsaved_->reason(saved.id) == 0 && !saved_) return false;
        return to(saved.id).journalWasSetAside(saved);
    }
    SavedScanStore::Stamp stamp(const SavedScan& saved) override {
        if (unsaved_->reason(saved.id) == 0 && !saved_) return {};
        return to(saved.id).stamp(saved);
    }
    std::optional<SavedScan> recordOnDisk(const std::string& id) override {
        if (unsaved_->reason(id) == 0 && !saved_) return std::nullopt;
        return to(id).recordOnDisk(id);
    }
    SavedScanStore::AdministratorScanPlan prepareAdministratorScan(const std::string& root, FullDiskAccess access,
                                                                   const std::string& home) override {
        // Administrator scans go to the saved store alone: a pending unsaved code is neither read
        // nor used up, and without a saved store this throws ENOENT.
        return savedStore().prepareAdministratorScan(root, access, home);
    }
    PreparedScan::Result recordAdministratorScan(const SavedScanStore::AdministratorScanPlan& plan,
                                                 FullDiskAccess access,
                                                 const std::function<std::shared_ptr<ScanIndex>()>& build) override {
        return savedStore().recordAdministratorScan(plan, access, build);
    }
    // ENOENT is nonzero, so without a saved store prepare turns to memory.
    int refusal() override { return saved_ ? saved_->refusal() : ENOENT; }
    int unsavedBecause(const std::string& id) override { return unsaved_->reason(id); }
    bool prepareUnsaved(int code) override {
        std::lock_guard<std::mutex> hold(unsaved_->mutex);
        // A second call before the next prepare replaces the first code.
        unsaved_->next = code;
        return true;
    }

private:
    ScanStore& savedStore() {
        if (!saved_) throw std::system_error(ENOENT, std::generic_category(), "there is no folder for saved scans");
        return *saved_;
    }
    // The reference stays valid for this object's lifetime, because the shared state holds the
    // memory store and never replaces it once made.
    ScanStore& to(const std::string& id) {
        if (unsaved_->reason(id) != 0) return *unsaved_->memory().first;
        return savedStore();
    }

    const std::shared_ptr<ScanStore> saved_;
    const std::shared_ptr<Unsaved> unsaved_ = std::make_shared<Unsaved>();
};

}  // namespace

std::shared_ptr<ScanStore> ScanStore::keepingUnsaved(std::shared_ptr<ScanStore> saved) {
    return std::make_shared<KeepingUnsaved>(std::move(saved));
}

std::shared_ptr<ScanStore> ScanStore::on(SavedScanStore store) { return std::make_shared<DiskStore>(std::move(store)); }

}  // namespace varnel
