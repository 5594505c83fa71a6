// Opening and closing a saved scan again and again in one process: after the
// first rounds (pools started, caches filled once) the process holds no more
// memory however many rounds follow, neither on the heap nor in mappings
// (the index file stays mapped for as long as anything holds its scan, which
// costs the heap next to nothing).

#include <malloc.h>

#include <gtest/gtest.h>

#include <string>

#include "AppModelFixture.h"
#include "GatedStore.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/ProcessMaps.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace scan_model_rounds_tests {

size_t heapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(ScanModelRounds, OpeningAndClosingAScanKeepsNothing) {
    test::AppModelFixture f;
    const std::string root = f.trees / "T";
    test::makeFolder(root);
    test::generateTree(root, 11, 3000);
    f.volumes.existing.insert(root);
    f.store->holding = false;
    const SavedScan saved =
        SavedScanStore(f.storeFolder / "scans").prepare(root, FullDiskAccess::granted, f.home.path(), false).run().saved;
    f.app->refresh();

    const auto round = [&] {
        auto model = std::make_unique<ScanModel>(*f.app, ScanWindowKey::of(ScanTarget::identify(root)),
                                                 ScanModel::Services{f.store, &f.clock, f.home.path(), {}});
        model->open(saved, false);
        ASSERT_TRUE(test::settle([&] { return model->open().has_value(); }));
        bool kindsIn = false;
        model->kinds(0, [&](KindList) { kindsIn = true; });
        ASSERT_TRUE(test::settle([&] { return kindsIn; }));
        test::drain();
        model->close();
        model.reset();
        test::drain();
    };
    constexpr int warming = 5, rounds = 40;
    for (int r = 0; r < warming; ++r) round();
    const size_t warm = heapBytes();
    const size_t warmMappings = test::mappingCount();
    const std::string indexFile = SavedScanStore(f.storeFolder / "scans").indexURL(saved.id);
    for (int r = 0; r < rounds; ++r) {
        round();
        // Work of the round that still ends on another thread lets go of
        // the scan when it ends.
        ASSERT_TRUE(test::settle([&] { return test::mappingCount(indexFile) == 0; }))
            << "round " << r << " kept its scan";
    }
    const size_t after = heapBytes();
    // Threads that a pool starts anew (a stack and its guard each) come and
    // go; a mapping kept by every round would pass them.
    EXPECT_LE(test::mappingCount(), warmMappings + 16) << "the rounds kept mappings";
    // A round that kept even a small part of the index (its nodes' ids, a
    // list of its folders) would keep tens of KiB each time.
    EXPECT_LE(after, warm + 256 * 1024) << "held " << (after - warm) / rounds << " bytes a round";
}

}  // namespace scan_model_rounds_tests
}  // namespace varnel
