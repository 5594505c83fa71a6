/*
 * Generates folder trees from fixed seeds, lays them out and runs the shared checks on the
 * results. randomShape supplies parent links and randomSize byte counts, which go into a
 * MapTestTree or into an index written to a temporary folder and read through IndexMapTree. Each
 * test draws from a single generator, so adding, removing or moving a draw changes the trees,
 * canvases and hit-test points that come after it. Two tests use fixed canvases instead, to repeat
 * a layout and to follow a long chain of folders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "LayoutChecks.h"
#include "MapTestTree.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLayout.h"

namespace varnel::test {
namespace {

// Sizes spread over many orders of magnitude, some 0, like a real disk.
int64_t randomSize(std::mt19937_64& random) {
    // One size in twenty is 0. The others are 10 to a uniform exponent between 0 and 7, so 1 to 9
    // bytes is as likely as 1 to 9 million. The power is at least 1, so the cast does not add
    // zeros.
    std::uniform_int_distribution<int> pick(0, 19);
    if (pick(random) == 0) return 0;
    std::uniform_real_distribution<double> magnitude(0, 7);
    return int64_t(std::pow(10.0, magnitude(random)));
}

// Parents drawn mostly among recent folders, so trees are both deep and wide.
std::vector<std::pair<uint32_t, bool>> randomShape(std::mt19937_64& random, int nodes) {
    // Entry k describes node k + 1, because the root, node 0, is implied. A count of 30 therefore
    // gives 29 entries.
    std::vector<std::pair<uint32_t, bool>> shape;  // (parent, is folder) of nodes 1 ...
    std::vector<uint32_t> folders{0};
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 1; i < nodes; ++i) {
        // The last eight folders, or all of them while there are fewer: with 10 folders the
        // positions are 2 to 9. Three draws in four use this range. Parents come from folders
        // already added, so a parent's number is lower than its child's.
        std::uniform_int_distribution<size_t> recent(folders.size() > 8 ? folders.size() - 8 : 0, folders.size() - 1);
        std::uniform_int_distribution<size_t> any(0, folders.size() - 1);
        const uint32_t parent = folders[coin(random) ? recent(random) : any(random)];
        const bool isFolder = coin(random) == 0;
        shape.emplace_back(parent, isFolder);
        if (isFolder) folders.push_back(uint32_t(i));
    }
    return shape;
}

// Arguments for one MapLayout::make call. Without a nesting value the layout uses 3 × minimumSide.
struct Canvas {
    float width, height, minimumSide;
    std::optional<float> nesting;
};

Canvas randomCanvas(std::mt19937_64& random) {
    std::uniform_real_distribution<float> side(20, 700);
    // The 0 matters: with it even 0-byte children are drawn, as empty rectangles.
    const float sides[] = {0, 0.5f, 1, 2, 3.7f, 8};
    std::uniform_int_distribution<int> pick(0, 5);
    Canvas c{side(random), side(random), sides[pick(random)], std::nullopt};
    if (pick(random) < 2) c.nesting = std::uniform_real_distribution<float>(0, 60)(random);
    return c;
}

TEST(MapLayoutProperties, RandomTreesGiveSoundLayoutsAndExactHitTests) {
    // A fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other values with another one.
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 40; ++round) {
        MapTestTree tree;
        tree.setRootBytes(randomSize(random) / 10);
        // The range expression is evaluated once, so the whole shape is drawn before the first
        // slot or size. Trees grow from 29 added nodes to 419.
        for (auto [parent, isFolder] : randomShape(random, 30 + round * 10)) {
            const auto slot = MapSlot(random() % 6);
            // Two folders in three have no bytes of their own; the rest can need a small-items
            // tile even when all their children are drawn.
            if (isFolder) tree.folder(parent, random() % 3 ? 0 : randomSize(random), slot);
            else tree.file(parent, randomSize(random), slot);
        }
        if (round % 3 == 0) tree.addExtra({MapNode::macOS, randomSize(random) * 5, MapSlot::system});
        if (round % 4 == 0) tree.addExtra({MapNode::unaccounted, randomSize(random), MapSlot::unaccounted});
        tree.finish();
        const Canvas c = randomCanvas(random);
        // The root, and some folder zoomed into.
        std::vector<uint32_t> folders{0};
        for (uint32_t n = 1; n < tree.size(); ++n)
            if (tree.isFolder(n)) folders.push_back(n);
        // The second pick can be the root again, or a folder of 0 bytes, whose layout must be
        // empty and still pass the checks.
        for (uint32_t folder : {uint32_t(0), folders[random() % folders.size()]}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", folder " << folder << ", " << c.width << " × "
                                            << c.height << ", minimum " << c.minimumSide);
            const auto layout = MapLayout::make(tree, folder, c.width, c.height, c.minimumSide, c.nesting);
            EXPECT_EQ(layout.root, folder);
            expectSoundLayout(tree, layout);
            expectHitTestsMatchSearch(layout, random);
            // frameOf against a search, for every node and a map-only id.
            for (uint32_t n = 0; n < tree.size(); n += 7) {
                std::optional<MapRect> want;
                // Frames are searched before tiles, the precedence that frameOf must follow.
                for (size_t i = 0; i < layout.folderNodes.size() && !want; ++i)
                    if (layout.folderNodes[i] == n) want = layout.folderRects[i];
                // A small-items tile carries the id of the folder it belongs to, so it must not be
                // taken for that folder's own place.
                for (size_t i = 0; i < layout.tileNodes.size() && !want; ++i)
                    if (layout.tileNodes[i] == n && layout.tileSlots[i] != uint8_t(MapSlot::smallItems))
                        want = layout.tileRects[i];
                EXPECT_EQ(layout.frameOf(n), want) << "node " << n;
            }
        }
    }
}

// Repeated layouts on one thread reuse their scratch lists; a second run must
// not see anything of the first.
TEST(MapLayoutProperties, LayoutsAreAPureFunctionOfTheirInput) {
    std::mt19937_64 random(7);
    MapTestTree big, other;
    for (auto [parent, isFolder] : randomShape(random, 400)) {
        if (isFolder) big.folder(parent);
        else big.file(parent, randomSize(random));
    }
    for (auto [parent, isFolder] : randomShape(random, 50)) {
        if (isFolder) other.folder(parent);
        else other.file(parent, randomSize(random));
    }
    big.finish();
    other.finish();
    const auto first = MapLayout::make(other, 0, 300, 200, 1);
    // The result is dropped on purpose: the call only leaves a larger layout's traces on this
    // thread before the small one is repeated.
    MapLayout::make(big, 0, 900, 700, 0.5f);
    const auto again = MapLayout::make(other, 0, 300, 200, 1);
    // Compared exactly, without a tolerance, since equal input must give the same floats.
    EXPECT_EQ(first.tileRects, again.tileRects);
    EXPECT_EQ(first.tileNodes, again.tileNodes);
    EXPECT_EQ(first.folderRects, again.folderRects);
}

// A chain of nested folders nests frames until the insets leave too little.
TEST(MapLayoutProperties, DeepChainsNestUntilFramesAreTooSmall) {
    MapTestTree tree;
    uint32_t folder = 0;
    // Each folder's own byte needs room beside the next folder. The total is 12,000 bytes on
    // 60,000 units², or 5 units² a byte, so that byte gets a small-items tile at the top levels.
    for (int depth = 0; depth < 2000; ++depth) folder = tree.folder(folder, 1);
    tree.file(folder, 10'000);
    tree.finish();
    std::mt19937_64 random(3);
    const auto layout = MapLayout::make(tree, 0, 300, 200, 2);
    expectSoundLayout(tree, layout);
    expectHitTestsMatchSearch(layout, random);
    // Each level is inset by 1 (2 at the top) on every side; frames need sides above 6.
    EXPECT_GT(layout.folderNodes.size(), 80u);
    // The shorter side is 200, then 196, then at least 2 less a level, so frame k is at most 200 -
    // 2k. It must exceed 6, which stops the chain at 96 frames or earlier.
    EXPECT_LT(layout.folderNodes.size(), 100u);
    ASSERT_FALSE(layout.folderNodes.empty());
    const auto deepest = layout.folderAt(150, 100);
    ASSERT_TRUE(deepest.has_value());
    // Holders precede what they hold, so in a single chain the innermost frame has the last index.
    EXPECT_EQ(size_t(*deepest), layout.folderNodes.size() - 1);
    EXPECT_EQ(layout.outermostFolderAt(150, 100), 0);
}

// The same checks over a real index, through IndexMapTree, with extras.
TEST(MapLayoutProperties, IndexTreesGiveSoundLayouts) {
    std::mt19937_64 random(99);
    TempFolder temp;
    for (int round = 0; round < 6; ++round) {
        // The root has to be entry 0, because the parent numbers from randomShape are positions in
        // this list.
        std::vector<SmallNode> nodes{{ScanIndex::none, "root", NodeFlags::folder, 0, 0, 0}};
        for (auto [parent, isFolder] : randomShape(random, 200 + 150 * round)) {
            const auto category = uint8_t(random() % 6);
            if (isFolder) nodes.push_back({parent, "d", NodeFlags::folder, category, int64_t(random() % 2) * 4096, 0});
            else nodes.push_back({parent, "f", NodeFlags::file, category, randomSize(random), 0});
        }
        auto index = SmallIndex(nodes).write(temp / ("round" + std::to_string(round) + ".varnel"), "/r");
        const IndexMapTree tree(index, {{MapNode::macOS, index->totalSize()[0] / 3, MapSlot::system},
                                        {MapNode::unaccounted, randomSize(random), MapSlot::unaccounted}});
        for (auto [width, height, side] : {std::tuple{640.0f, 400.0f, 1.0f}, {1280.5f, 333.3f, 2.0f}}) {
            const auto layout = MapLayout::make(tree, 0, width, height, side);
            expectSoundLayout(tree, layout);
            expectHitTestsMatchSearch(layout, random);
            // Every tile of a scanned node stands for that node's whole subtree.
            for (size_t i = 0; i < layout.tileNodes.size(); ++i) {
                const uint32_t n = layout.tileNodes[i];
                // Small-items tiles hold only part of their folder's bytes, and special ids name
                // no node of the index, so neither may be looked up in its arrays.
                if (layout.tileSlots[i] == uint8_t(MapSlot::smallItems) || MapNode::isSpecial(n)) continue;
                // expectSoundLayout compared with what IndexMapTree reports; comparing with the
                // index itself also catches mistakes in that adapter.
                EXPECT_EQ(layout.tileBytes[i], index->totalSize()[n]);
                EXPECT_EQ(layout.tileSlots[i], index->dominant()[n]);
            }
            EXPECT_TRUE(layout.frameOf(MapNode::macOS).has_value());
        }
    }
}

}  // namespace
}  // namespace varnel::test
