#include "Varnel/Model/ScanStore.h"

#include <cerrno>
#include <system_error>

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
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved,
                            const ScanIndex& index) override {
        store_.recordDeleteIntent(paths, saved, index);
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
    std::shared_ptr<void> holdDeletes(const SavedScan& saved, bool wait) override {
        try {
            return std::make_shared<FileLock>(store_.holdDeletes(saved.id, wait));
        } catch (const std::system_error& error) {
            if (wait || error.code().value() != EBUSY) throw;
            return nullptr;
        }
    }
    bool journalWasSetAside(const SavedScan& saved) override { return store_.journalWasSetAside(saved); }
    SavedScanStore::Stamp stamp(const SavedScan& saved) override { return store_.stamp(saved); }
    std::optional<SavedScan> recordOnDisk(const std::string& id) override { return store_.recordOnDisk(id); }
    SavedScanStore::AdministratorScanPlan prepareAdministratorScan(const std::string& root, FullDiskAccess access,
                                                                   const std::string& home) override {
        return store_.prepareAdministratorScan(root, access, home);
    }
    PreparedScan::Result recordAdministratorScan(const SavedScanStore::AdministratorScanPlan& plan,
                                                 FullDiskAccess access,
                                                 const std::function<std::shared_ptr<ScanIndex>()>& build) override {
        const FileLock held = store_.lock(plan.id, false);
        std::shared_ptr<ScanIndex> index = build();
        SavedScan saved = store_.save(*index, plan.request.root, plan.id, access, true);
        return {std::move(saved), std::move(index)};
    }

private:
    const SavedScanStore store_;
};

}  // namespace

std::shared_ptr<ScanStore> ScanStore::on(SavedScanStore store) { return std::make_shared<DiskStore>(std::move(store)); }

}  // namespace varnel
