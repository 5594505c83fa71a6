/*
 * Each override passes its arguments to the wrapped store and returns that store's answer as it
 * came, with no caching, checking or catching, so an exception reaches the caller too. A derived
 * store overrides just the calls it wants to hold or note, and calls the ForwardingStore version
 * of the same method to let one through. It sees only calls made through the wrapper: when the
 * wrapped store calls one of its own methods, that does not come back here.
 */
#pragma once
// A scan store that hands every call on to another one: the base of the
// stores of tests and benchmarks that hold or note some calls and pass the
// rest on as they are. Its threading is that of the store it forwards to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Varnel/Model/ScanStore.h"

namespace varnel::test {

class ForwardingStore : public ScanStore {
public:
    // The pointer must not be null: it isn't checked here, and every method dereferences it.
    explicit ForwardingStore(std::shared_ptr<ScanStore> real) : real_(std::move(real)) {}

    std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                     std::shared_ptr<LiveTree> live) override {
        // The live tree is moved on, so the parameter is empty afterwards; an override that also
        // needs the tree must copy the pointer before forwarding.
        return real_->prepare(root, access, home, std::move(live));
    }
    std::shared_ptr<ScanIndex> open(const SavedScan& saved) override { return real_->open(saved); }
    PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index, FullDiskAccess access,
                                const std::string& home) override {
        return real_->rescan(folder, saved, index, access, home);
    }
    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) override {
        real_->record(edits, saved, index);
    }
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved, const ScanIndex& index,
                            const IndexJournal::DeleteAsked& asked) override {
        real_->recordDeleteIntent(paths, saved, index, asked);
    }
    void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) override {
        real_->recordDeleteFinished(saved, index);
    }
    SavedScan refreshSummary(const SavedScan& saved, const ScanIndex& index) override {
        return real_->refreshSummary(saved, index);
    }
    std::vector<std::string> unfinishedDeletes(const SavedScan& saved) override {
        return real_->unfinishedDeletes(saved);
    }
    std::vector<IndexJournal::DeleteAsked> unfinishedAsked(const SavedScan& saved) override {
        return real_->unfinishedAsked(saved);
    }
    std::shared_ptr<void> holdDeletes(const SavedScan& saved, bool wait) override {
        // No copy of the returned pointer is kept here, so the wrapper does not prolong its life;
        // an override must return it too, not drop it.
        return real_->holdDeletes(saved, wait);
    }
    bool journalWasSetAside(const SavedScan& saved) override { return real_->journalWasSetAside(saved); }
    SavedScanStore::Stamp stamp(const SavedScan& saved) override { return real_->stamp(saved); }
    std::optional<SavedScan> recordOnDisk(const std::string& id) override { return real_->recordOnDisk(id); }
    SavedScanStore::AdministratorScanPlan prepareAdministratorScan(const std::string& root, FullDiskAccess access,
                                                                   const std::string& home) override {
        return real_->prepareAdministratorScan(root, access, home);
    }
    PreparedScan::Result recordAdministratorScan(const SavedScanStore::AdministratorScanPlan& plan,
                                                 FullDiskAccess access,
                                                 const std::function<std::shared_ptr<ScanIndex>()>& build) override {
        // The build function is handed on uncalled; whether and when it runs is up to the wrapped
        // store.
        return real_->recordAdministratorScan(plan, access, build);
    }

private:
    // Shared, so a test can keep its own pointer to the same store; private, so derived stores
    // reach it through the base methods.
    std::shared_ptr<ScanStore> real_;
};

}  // namespace varnel::test
