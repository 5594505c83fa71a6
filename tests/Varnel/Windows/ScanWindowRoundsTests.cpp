// Opening and closing a saved scan in its window again and again in one
// process, as a user does: the window shows the finished map, outline and
// inspector, then closes. After the first rounds (pools started, caches
// filled once) the process holds no more memory however many rounds follow:
// neither on the heap nor in mappings, which the heap's figures never count
// (the index file, mapped for as long as anything holds its scan, costs the
// heap a few hundred bytes however large it is). A window that scans its
// folder anew, round after round, leaves the heap's arenas no larger either:
// memory freed at the top of a thread's arena goes back to the system.

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/ScanIntent.h"
#include "WindowFixture.h"
#include "support/HeapProbe.h"
#include "support/ProcessMaps.h"
#include "support/SanitizerHeap.h"

namespace varnel::windowroundstests {

using test::WindowFixture;

size_t heapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the heap's arenas took from the system, in use or not (blocks mapped
// apart from them are given back when freed).
size_t arenaBytes() { return ::mallinfo2().arena; }

// A generated folder of `folders` folders (and some three files to each),
// present to the app model, whose store's calls go through at once.
std::string generatedFolder(WindowFixture& f, int folders) {
    f.store->holding = false;
    const std::string root = f.trees / "T";
    test::makeFolder(root);
    test::generateTree(root, 11, folders);
    f.volumes.existing.insert(root);
    f.volumes.folders.insert(root);
    return root;
}

TEST(ScanWindowRounds, OpeningAndClosingAScanWindowKeepsNothing) {
    WindowFixture f;
    const std::string root = generatedFolder(f, 3000);
    const std::string indexFile = f.save(root).index->url();

    const auto round = [&] {
        auto window = f.window(WindowFixture::keyOf(root));
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(test::settle([&] { return window->model()->open().has_value(); }));
        // The finished map, where the platform gives it a canvas (without
        // OpenGL it is the fallback label).
        if (auto* map = window->findChild<MapCanvasWidget*>()) {
            ASSERT_TRUE(test::settle([&] { return map->canvas().layout() != nullptr && !map->canvas().laying(); }));
        }
        WindowFixture::drain();
        window->repaint();
        EXPECT_TRUE(window->close());
        window.reset();
        WindowFixture::drain();
    };
    constexpr int warming = 5, rounds = 20;
    for (int r = 0; r < warming; ++r) round();
    const size_t warm = heapBytes();
    const size_t warmMappings = test::mappingCount();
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
    // What one window painted and cached, kept by every round, comes to tens
    // of KiB a round.
    EXPECT_LE(after, warm + 256 * 1024) << "held " << (after - warm) / rounds << " bytes a round";
}

TEST(ScanWindowRounds, ScanningAgainAndAgainInAWindowKeepsTheHeapsArenasAsTheyWere) {
    WindowFixture f;
    const std::string root = generatedFolder(f, 3000);
    const auto round = [&] {
        std::unique_ptr<ScanWindow> window(
            ScanWindow::make(*f.app, *f.storage, WindowFixture::keyOf(root), ScanIntent::scan(root, 0), f.models()));
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(test::settle([&] { return !window->model()->running() && window->model()->open().has_value(); }));
        WindowFixture::drain();
        EXPECT_TRUE(window->close());
        window.reset();
        WindowFixture::drain();
    };
    constexpr int warming = 5, rounds = 20;
    for (int r = 0; r < warming; ++r) round();
    const size_t warm = arenaBytes();
    for (int r = 0; r < rounds; ++r) round();
    const size_t after = arenaBytes();
    RecordProperty("arena_growth_per_round", std::to_string((int64_t(after) - int64_t(warm)) / rounds));
    // A scan's threads free what they built when it ends; an arena that kept
    // its freed top would keep the largest part of a scan, round after round
    // (which arena a thread takes varies, so this alone misses it at times).
    EXPECT_LE(after, warm + 4 * 1024 * 1024) << "the arenas grew " << (after - warm) / rounds << " bytes a round";
    // After all those scans, a block of half a MiB (a scan's buffers are
    // larger) is still mapped apart, and so goes back whole when freed: the
    // heap did not move its threshold up past the blocks a scan frees. A
    // sanitizer's allocator, standing in for the library's, has no such
    // threshold and reports no figures.
    if (!test::sanitizerHeap) {
        EXPECT_TRUE(test::mapsApart(512 * 1024));
    } else {
        // Left to the run whose heap is the C library's (tools/test runs
        // this case there for this property).
        RecordProperty("left_to_release", "a half-MiB block still mapped apart");
    }
}

}  // namespace varnel::windowroundstests
