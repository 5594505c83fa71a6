// Opening and closing a saved scan in its window again and again in one
// process, as a user does: the window shows the finished map, outline and
// inspector, then closes. After the first rounds (pools started, caches
// filled once) the process holds no more memory however many rounds follow.

#include <malloc.h>

#include <gtest/gtest.h>

#include <string>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "WindowFixture.h"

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
    f.save(root);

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
    for (int r = 0; r < rounds; ++r) round();
    const size_t after = heapBytes();
    // What one window painted and cached, kept by every round, comes to tens
    // of KiB a round.
    EXPECT_LE(after, warm + 256 * 1024) << "held " << (after - warm) / rounds << " bytes a round";
}

}  // namespace varnel::windowroundstests
