// Two processes on one saved scan: what the other one records (edits in the
// journal, a rescan writing the index anew) is followed by the scan model
// that shows it, when its window comes forward. The other process is a store
// of its own on the same folder; the oracle is a fresh scan of the tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppModelFixture.h"
#include "GatedStore.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel {
namespace scan_model_follow_tests {

namespace fs = std::filesystem;

struct Fixture : test::AppModelFixture {
    std::string root = trees / "T";

    Fixture() {
        test::makeFolder(root);
        test::makeFolder(root + "/docs");
        test::makeFolder(root + "/docs/deep");
        test::makeFile(root + "/docs/a.txt", 5000);
        test::makeFile(root + "/docs/deep/b.txt", 7000);
        test::makeFile(root + "/c.jpg", 70000);
        volumes.existing.insert(root);
        store->holding = false;
    }
    std::unique_ptr<ScanModel> model() {
        return std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(root)),
                                           ScanModel::Services{store, &clock, home.path(), {}});
    }
};

// Every folder of a fresh scan of the tree, with its totals, as `index`
// holds it.
void showsTheDisk(const ScanIndex& index, const std::string& root, const std::string& home) {
    test::TempFolder oracleStore;
    const auto fresh = SavedScanStore(oracleStore.path()).prepare(root, FullDiskAccess::granted, home, false).run();
    EXPECT_EQ(index.totalCount()[0], fresh.index->totalCount()[0]);
    EXPECT_EQ(index.totalSize()[0], fresh.index->totalSize()[0]);
    for (uint32_t node = 1; node < fresh.index->count(); ++node) {
        const std::string path = fresh.index->path(node);
        const std::optional<uint32_t> at = index.nodeAtPath(path);
        ASSERT_TRUE(at.has_value()) << path;
        EXPECT_EQ(index.totalCount()[*at], fresh.index->totalCount()[node]) << path;
        EXPECT_EQ(index.totalSize()[*at], fresh.index->totalSize()[node]) << path;
    }
}

TEST(ScanModelFollow, AScanOpenInOneProcessFollowsWhatAnotherRecords) {
    struct Case {
        const char* name;
        // What the other process does to the tree and to the saved scan.
        std::function<void(Fixture&, SavedScanStore& other, const SavedScan& saved)> act;
        bool reopens;
    };
    const std::vector<Case> cases{
        {"nothing", [](Fixture&, SavedScanStore&, const SavedScan&) {}, false},
        {"a folder deleted and journaled",
         [](Fixture& f, SavedScanStore& other, const SavedScan& saved) {
             const auto index = other.open(saved);
             fs::remove_all(f.root + "/docs");
             other.record({IndexEdit::remove(*index->nodeAtPath(f.root + "/docs"))}, saved, *index);
         },
         true},
        {"two deletes, one journaled after the other",
         [](Fixture& f, SavedScanStore& other, const SavedScan& saved) {
             const auto index = other.open(saved);
             fs::remove(f.root + "/c.jpg");
             other.record({IndexEdit::remove(*index->nodeAtPath(f.root + "/c.jpg"))}, saved, *index);
             fs::remove(f.root + "/docs/deep/b.txt");
             other.record({IndexEdit::remove(*index->nodeAtPath(f.root + "/docs/deep/b.txt"))}, saved, *index);
         },
         true},
        {"the root rescanned, the index written anew",
         [](Fixture& f, SavedScanStore& other, const SavedScan& saved) {
             const auto index = other.open(saved);
             test::makeFile(f.root + "/docs/new.bin", 40000);
             other.rescan(0, saved, *index, FullDiskAccess::granted, f.home.path());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SavedScanStore other(f.storeFolder / "scans");
        const SavedScan saved = other.prepare(f.root, FullDiskAccess::granted, f.home.path(), false).run().saved;
        f.app->refresh();
        auto window = f.model();
        window->open(saved, false);
        ASSERT_TRUE(test::settle([&] { return window->open().has_value(); }));
        test::drain();
        // Coming forward with nothing changed reads nothing.
        window->followSavedScan();
        test::drain();
        const size_t opens = f.store->calls(test::GatedStore::openCall);
        EXPECT_EQ(opens, 1u);

        c.act(f, other, saved);
        window->followSavedScan();
        ASSERT_TRUE(test::settle([&] { return !window->opening(); }));
        test::drain();
        EXPECT_EQ(f.store->calls(test::GatedStore::openCall), opens + (c.reopens ? 1 : 0));
        ASSERT_TRUE(window->open().has_value());
        showsTheDisk(*window->open()->index, f.root, f.home.path());
        EXPECT_FALSE(window->message().has_value()) << window->message()->toStdString();
        window->close();
        test::drain();
    }
}

}  // namespace scan_model_follow_tests
}  // namespace varnel
