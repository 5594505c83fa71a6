// Opening and closing a saved scan in its window again and again in one
// process, as a user does: the window shows the finished map, outline and
// inspector, then closes. After the first rounds (pools started, caches
// filled once) the process holds no more memory however many rounds follow:
// neither on the heap nor in mappings, which the heap's figures never count
// (the index file, mapped for as long as anything holds its scan, costs the
// heap a few hundred bytes however large it is).

#include <malloc.h>

#include <gtest/gtest.h>

#include <string>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "WindowFixture.h"
#include "support/ProcessMaps.h"

namespace varnel::windowroundstests {

using test::WindowFixture;

size_t heapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(ScanWindowRounds, OpeningAndClosingAScanWindowKeepsNothing) {
    WindowFixture f;
    f.store->holding = false;
    const std::string root = f.trees / "T";
    test::makeFolder(root);
    test::generateTree(root, 11, 3000);
    f.volumes.existing.insert(root);
    f.volumes.folders.insert(root);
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

}  // namespace varnel::windowroundstests
