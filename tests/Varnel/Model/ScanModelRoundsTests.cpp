// Opening and closing a saved scan again and again in one process: after the
// first rounds (pools started, caches filled once) the process holds no more
// memory however many rounds follow, neither on the heap nor in mappings
// (the index file stays mapped for as long as anything holds its scan, which
// costs the heap next to nothing).

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AppModelFixture.h"
#include "GatedStore.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/HeapProbe.h"
#include "support/LeftToRelease.h"
#include "support/ProcessMaps.h"
#include "support/SanitizerHeap.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace scan_model_rounds_tests {

size_t heapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A generated tree of `folders` folders, scanned and saved in the fixture's
// store, present to its app model.
SavedScan savedTree(test::AppModelFixture& f, const std::string& root, int folders) {
    test::makeFolder(root);
    test::generateTree(root, 11, folders);
    f.volumes.existing.insert(root);
    f.store->holding = false;
    SavedScan saved =
        SavedScanStore(f.storeFolder / "scans").prepare(root, FullDiskAccess::granted, f.home.path(), false).run().saved;
    f.app->refresh();
    return saved;
}

// The model of a window that opens the saved scan of `root`.
std::unique_ptr<ScanModel> opening(test::AppModelFixture& f, const std::string& root, const SavedScan& saved) {
    auto model = std::make_unique<ScanModel>(*f.app, ScanWindowKey::of(ScanTarget::identify(root)),
                                             ScanModel::Services{f.store, &f.clock, f.home.path(), {}});
    model->open(saved, false);
    return model;
}

TEST(ScanModelRounds, OpeningAndClosingAScanKeepsNothing) {
    test::AppModelFixture f;
    const std::string root = f.trees / "T";
    const SavedScan saved = savedTree(f, root, 3000);

    const auto round = [&] {
        auto model = opening(f, root, saved);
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

// A process that opens a saved scan and scans nothing (a window restored
// at start) keeps the C library's own thresholds of its heap: the blocks its
// open and first frames free are reused, instead of each one of 128 KiB and
// more being mapped apart, faulted in page by page and unmapped again.
TEST(ScanModelRounds, OpeningASavedScanLeavesTheHeapToTheLibrary) {
    if (test::sanitizerHeap) VARNEL_SKIP_TO_RELEASE("the sanitizer's allocator stands in for the C library's heap");
    test::AppModelFixture f;
    const std::string root = f.trees / "T";
    const SavedScan saved = savedTree(f, root, 300);
    auto model = opening(f, root, saved);
    ASSERT_TRUE(test::settle([&] { return model->open().has_value(); }));
    // In a child of this process, which has its heap as it is: a block of
    // 1 MiB freed has the library map apart only blocks of that size and
    // more from then on, unless a threshold was fixed.
    const pid_t child = ::fork();
    if (child == 0) {
        static void* (*volatile allocate)(size_t) = std::malloc;
        std::free(allocate(1 << 20));
        ::_exit(test::mapsApart(256 << 10) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a block of 256 KiB was mapped apart";
    model->close();
    model.reset();
    test::drain();
}

}  // namespace scan_model_rounds_tests
}  // namespace varnel
