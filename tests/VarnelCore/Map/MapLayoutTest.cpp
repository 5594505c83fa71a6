#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "LayoutChecks.h"
#include "MapTestTree.h"
#include "VarnelCore/Map/MapLayout.h"

namespace varnel::test {
namespace {

constexpr uint8_t small = uint8_t(MapSlot::smallItems);
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Tile {
    uint32_t node;
    uint8_t slot;
    int64_t bytes;
    double area;
};

std::vector<Tile> tilesOf(const MapLayout& layout) {
    std::vector<Tile> out;
    for (size_t i = 0; i < layout.tileNodes.size(); ++i)
        out.push_back({layout.tileNodes[i], layout.tileSlots[i], layout.tileBytes[i],
                       double(layout.tileRects[i].w) * layout.tileRects[i].h});
    return out;
}

void expectTiles(const MapLayout& layout, const std::vector<Tile>& want) {
    const auto got = tilesOf(layout);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].node, want[i].node) << "tile " << i;
        EXPECT_EQ(got[i].slot, want[i].slot) << "tile " << i;
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "tile " << i;
        EXPECT_NEAR(got[i].area, want[i].area, 1e-3) << "tile " << i;
    }
}

TEST(MapLayout, ChoosesTheChildrenToDrawAndTheSmallItems) {
    const uint8_t media = uint8_t(MapSlot::media);
    {  // 100 × 40 for 1000 bytes: 4 units² a byte; nothing left over, so no small-items tile
        MapTestTree tree;
        const auto a = tree.file(0, 600, MapSlot::media), b = tree.file(0, 300), c = tree.file(0, 100);
        auto layout = MapLayout::make(tree.finish(), 0, 100, 40, 2);
        expectTiles(layout, {{a, media, 600, 2400}, {b, 0, 300, 1200}, {c, 0, 100, 400}});
        EXPECT_EQ(layout.nestingSide, 6);  // 3 × minimumSide when absent
    }
    {  // 1 byte of the root's own: area 4 > 0.5 makes a small-items tile, last
        MapTestTree tree;
        tree.setRootBytes(1);
        const auto a = tree.file(0, 600), b = tree.file(0, 399);
        expectTiles(MapLayout::make(tree.finish(), 0, 100, 40, 2),
                    {{a, 0, 600, 2400}, {b, 0, 399, 1596}, {0, small, 1, 4}});
    }
    {  // a child of exactly minimumSide² is drawn
        MapTestTree tree;
        const auto a = tree.file(0, 990), b = tree.file(0, 5);
        std::vector<uint32_t> ones;
        for (int i = 0; i < 5; ++i) ones.push_back(tree.file(0, 1));
        tree.finish();
        auto layout = MapLayout::make(tree, 0, 100, 40, 2);
        ASSERT_EQ(layout.tileNodes.size(), 7u);
        EXPECT_EQ(layout.tileNodes.back(), ones.back());
        EXPECT_NEAR(double(layout.tileRects.back().w) * layout.tileRects.back().h, 4, 1e-4);
        // Just below it, every 1-byte child joins the small items (5 bytes, area
        // 20), placed after the child of exactly that area.
        expectTiles(MapLayout::make(tree, 0, 100, 40, 2.01f),
                    {{a, 0, 990, 3960}, {b, 0, 5, 20}, {0, small, 5, 20}});
    }
    {  // 10 × 10 for 200 bytes: the rest of 1 byte has area 0.5 exactly: no tile, its byte is not drawn
        MapTestTree tree;
        tree.setRootBytes(1);
        const auto a = tree.file(0, 199);
        expectTiles(MapLayout::make(tree.finish(), 0, 10, 10, 0.5f), {{a, 0, 199, 99.5}});
    }
    {  // minimumSide 0 draws 0-byte children as empty rectangles at the corner
        MapTestTree tree;
        const auto a = tree.file(0, 4), b = tree.file(0, 4), z = tree.file(0, 0);
        auto layout = MapLayout::make(tree.finish(), 0, 4, 2, 0);
        expectTiles(layout, {{a, 0, 4, 4}, {b, 0, 4, 4}, {z, 0, 0, 0}});
        EXPECT_EQ(layout.tileRects[2], (MapRect{4, 0, 0, 0}));
    }
}

TEST(MapLayout, SquarifiesRowsAlongTheShorterSide) {
    struct Case {
        float width, height;
        std::vector<int64_t> bytes;
        std::vector<MapRect> want;
    };
    const std::vector<Case> cases{
        {4, 2, {4, 4}, {{0, 0, 2, 2}, {2, 0, 2, 2}}},
        {3, 4, {6, 6}, {{0, 0, 3, 2}, {0, 2, 3, 2}}},
        // Four squares: two columns of two.
        {2, 2, {1, 1, 1, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}},
        // 6 and 6 in 4 × 3: a column of 6 (2 wide), then the second fills what is left.
        {4, 3, {6, 6}, {{0, 0, 2, 3}, {2, 0, 2, 3}}},
        // Rows along the top of a tall rectangle, left to right, then a
        // column down a square; an equal worst ratio joins the row.
        {2, 6, {4, 2, 2, 2, 2}, {{0, 0, 2, 2}, {0, 2, 1, 2}, {1, 2, 1, 2}, {0, 4, 2, 1}, {0, 5, 2, 1}}},
    };
    for (const auto& c : cases) {
        MapTestTree tree;
        for (int64_t b : c.bytes) tree.file(0, b);
        auto layout = MapLayout::make(tree.finish(), 0, c.width, c.height, 0);
        ASSERT_EQ(layout.tileRects.size(), c.want.size()) << c.width << " × " << c.height;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const MapRect &got = layout.tileRects[i], &want = c.want[i];
            EXPECT_NEAR(got.x, want.x, 1e-5) << c.width << " × " << c.height << " tile " << i;
            EXPECT_NEAR(got.y, want.y, 1e-5) << c.width << " × " << c.height << " tile " << i;
            EXPECT_NEAR(got.w, want.w, 1e-5) << c.width << " × " << c.height << " tile " << i;
            EXPECT_NEAR(got.h, want.h, 1e-5) << c.width << " × " << c.height << " tile " << i;
        }
    }
}

// A folder that fills the canvas, alone, inside a root of the same bytes.
TEST(MapLayout, OpensFoldersLargerThanTheNestingSideWithTheirInsets) {
    MapTestTree tree;
    const auto outer = tree.folder(0), inner = tree.folder(outer), file = tree.file(inner, 1000);
    tree.finish();
    {  // 48 × 48 with nestingSide 48: sides must exceed it, so a tile
        auto layout = MapLayout::make(tree, 0, 48, 48, 1, 48);
        EXPECT_TRUE(layout.folderNodes.empty());
        ASSERT_EQ(layout.tileNodes, std::vector<uint32_t>{outer});
    }
    {  // 48.5: a frame in the root, contents inset by 2
        auto layout = MapLayout::make(tree, 0, 48.5f, 48.5f, 1, 48);
        ASSERT_EQ(layout.folderNodes, std::vector<uint32_t>{outer});
        EXPECT_EQ(layout.folderRects[0], (MapRect{0, 0, 48.5f, 48.5f}));
        EXPECT_EQ(layout.folderHolders[0], -1);
        ASSERT_EQ(layout.tileNodes, std::vector<uint32_t>{inner});  // 44.5: a tile
        EXPECT_EQ(layout.tileRects[0], (MapRect{2, 2, 44.5f, 44.5f}));
        EXPECT_EQ(layout.tileHolders[0], 0);
    }
    {  // one level deeper a 48.5 frame is inset by 1
        auto layout = MapLayout::make(tree, 0, 52.5f, 52.5f, 1, 48);
        ASSERT_EQ(layout.folderNodes, (std::vector<uint32_t>{outer, inner}));
        EXPECT_EQ(layout.folderRects[1], (MapRect{2, 2, 48.5f, 48.5f}));
        EXPECT_EQ(layout.folderHolders, (std::vector<int32_t>{-1, 0}));
        ASSERT_EQ(layout.tileNodes, std::vector<uint32_t>{file});
        EXPECT_EQ(layout.tileRects[0], (MapRect{3, 3, 46.5f, 46.5f}));
        EXPECT_EQ(layout.tileHolders[0], 1);
    }
}

TEST(MapLayout, AFrameOfItemsTooSmallHoldsOneSmallItemsTile) {
    MapTestTree tree;
    const auto folder = tree.folder(0);
    for (int i = 0; i < 1000; ++i) tree.file(folder, 1);
    auto layout = MapLayout::make(tree.finish(), 0, 100, 100, 5);
    ASSERT_EQ(layout.folderNodes, std::vector<uint32_t>{folder});
    ASSERT_EQ(layout.tileNodes, std::vector<uint32_t>{folder});
    EXPECT_EQ(layout.tileSlots[0], small);
    EXPECT_EQ(layout.tileBytes[0], 1000);
    EXPECT_EQ(layout.tileRects[0], (MapRect{2, 2, 96, 96}));
    EXPECT_EQ(layout.tileHolders[0], 0);
}

TEST(MapLayout, OrdersTheRootsTilesFirstThenFramesSmallestFirst) {
    MapTestTree tree;
    const auto big = tree.folder(0), smaller = tree.folder(0), file = tree.file(0, 100);
    const auto inBig = tree.file(big, 600), inSmaller = tree.file(smaller, 300);
    auto layout = MapLayout::make(tree.finish(), 0, 100, 100, 1);
    EXPECT_EQ(layout.folderNodes, (std::vector<uint32_t>{big, smaller}));
    EXPECT_EQ(layout.tileNodes, (std::vector<uint32_t>{file, inSmaller, inBig}));
    EXPECT_EQ(layout.tileHolders, (std::vector<int32_t>{-1, 1, 0}));
}

// Root (100 × 100): frame A (frames B, C, D nested inside, then a file), file F.
struct Nested {
    MapTestTree tree;
    uint32_t a, b, c, d, deep, f;
    MapLayout layout;
    Nested() {
        a = tree.folder(0);
        b = tree.folder(a);
        c = tree.folder(b);
        d = tree.folder(c);
        deep = tree.file(d, 5000);
        f = tree.file(0, 5000);
        tree.finish();
        layout = MapLayout::make(tree, 0, 100, 100, 2);
    }
};

TEST(MapLayout, HitTestsFollowEdgesBordersAndNesting) {
    Nested n;
    const auto& layout = n.layout;
    ASSERT_EQ(layout.folderNodes, (std::vector<uint32_t>{n.a, n.b, n.c, n.d}));
    // A is the top half, F the bottom: the edge between them belongs to F.
    ASSERT_EQ(layout.folderRects[0], (MapRect{0, 0, 100, 50}));
    const int32_t fTile = 0, deepTile = 1;
    ASSERT_EQ(layout.tileNodes, (std::vector<uint32_t>{n.f, n.deep}));
    EXPECT_EQ(layout.tileRects[deepTile], (MapRect{5, 5, 90, 40}));  // insets 2, 1, 1, 1
    EXPECT_EQ(layout.tileAt(0, 50), fTile);
    EXPECT_EQ(layout.folderAt(0, 50), std::nullopt);
    EXPECT_EQ(layout.folderAt(0, std::nextafter(50.0f, 0.0f)), 0);
    EXPECT_EQ(layout.tileAt(std::nextafter(100.0f, 0.0f), std::nextafter(100.0f, 0.0f)), fTile);
    EXPECT_EQ(layout.tileAt(100, 50), std::nullopt);  // x = width
    EXPECT_EQ(layout.tileAt(60, 100), std::nullopt);  // y = height
    EXPECT_EQ(layout.tileAt(-0.001f, 50), std::nullopt);
    // The 2-unit border of the top-level frame: no tile, the frame itself.
    for (auto [x, y] : {std::pair{1.0f, 25.0f}, {50.0f, 0.0f}, {99.0f, 49.0f}}) {
        EXPECT_EQ(layout.tileAt(x, y), std::nullopt);
        EXPECT_EQ(layout.folderAt(x, y), 0);
        EXPECT_EQ(layout.outermostFolderAt(x, y), 0);
    }
    // Deep inside: the tile, the deepest frame D, and A as the outermost.
    EXPECT_EQ(layout.tileAt(50, 25), deepTile);
    EXPECT_EQ(layout.folderAt(50, 25), 3);
    EXPECT_EQ(layout.outermostFolderAt(50, 25), 0);
    EXPECT_EQ(layout.folderAt(2.5f, 25), 1);  // B's border
    EXPECT_EQ(layout.outermostFolderAt(2.5f, 25), 0);
    EXPECT_EQ(layout.folderAt(50, 75), std::nullopt);
    for (auto [x, y] : {std::pair{nan, 5.0f}, {5.0f, nan}, {nan, nan}, {inf, 5.0f}, {-inf, 5.0f}}) {
        EXPECT_EQ(layout.tileAt(x, y), std::nullopt);
        EXPECT_EQ(layout.folderAt(x, y), std::nullopt);
        EXPECT_EQ(layout.outermostFolderAt(x, y), std::nullopt);
    }
}

TEST(MapLayout, FrameOfGivesTheFrameElseTheTile) {
    Nested n;
    EXPECT_EQ(n.layout.frameOf(n.a), (MapRect{0, 0, 100, 50}));
    EXPECT_EQ(n.layout.frameOf(n.d), (MapRect{4, 4, 92, 42}));
    EXPECT_EQ(n.layout.frameOf(n.f), (MapRect{0, 50, 100, 50}));
    EXPECT_EQ(n.layout.frameOf(0), std::nullopt);  // the laid-out folder
    EXPECT_EQ(n.layout.frameOf(12345), std::nullopt);
    // A folder drawn only as a tile, and a folder whose only tile is its small items.
    MapTestTree tree;
    const auto tiled = tree.folder(0), filler = tree.folder(0, 100);
    tree.file(tiled, 10);
    auto layout = MapLayout::make(tree.finish(), 0, 20, 10, 1, 100);
    EXPECT_EQ(layout.frameOf(tiled), layout.tileRects[1]);
    auto zoomed = MapLayout::make(tree, filler, 20, 10, 1);
    ASSERT_EQ(zoomed.tileNodes, std::vector<uint32_t>{filler});
    EXPECT_EQ(zoomed.frameOf(filler), std::nullopt);
}

TEST(MapLayout, GridCoversTheCanvasInCellsOf32) {
    MapTestTree tree;
    const auto a = tree.file(0, 32 * 31), b = tree.file(0, 31);
    auto layout = MapLayout::make(tree.finish(), 0, 33, 31, 0.5f);
    EXPECT_EQ(layout.gridColumns(), 2);
    EXPECT_EQ(layout.gridRows(), 1);
    ASSERT_EQ(layout.tileRects[0], (MapRect{0, 0, 32, 31}));
    EXPECT_EQ(layout.tileAt(31.99f, 30), 0);
    EXPECT_EQ(layout.tileAt(32, 0), 1);
    EXPECT_EQ(layout.tileAt(32.9f, 30.9f), 1);
    EXPECT_EQ(layout.tileNodes, (std::vector<uint32_t>{a, b}));
}

TEST(MapLayout, DegenerateInputGivesAnEmptyLayout) {
    MapTestTree tree;
    const auto folder = tree.folder(0);
    tree.file(folder, 100);
    tree.file(0, 50);
    tree.finish();
    struct Case {
        float width, height, minimumSide;
        int64_t columns, rows;
    };
    const std::vector<Case> cases{
        {0, 40, 2, 1, 2},   {100, 0, 2, 4, 1},  {0, 0, 2, 1, 1},     {nan, 40, 2, 1, 1}, {40, nan, 2, 1, 1},
        {inf, 40, 2, 1, 1}, {40, -inf, 2, 1, 1}, {1e30f, 1e30f, 2, 1, 1}, {-5, -5, 2, 1, 1}, {-5, 40, 2, 1, 1},
        {3.4e38f, 1, 2, 1, 1}, {1e6f, 1e6f, 2, 1, 1},  // far more cells than a grid may have
    };
    for (const auto& c : cases) {
        auto layout = MapLayout::make(tree, 0, c.width, c.height, c.minimumSide);
        EXPECT_TRUE(layout.tileNodes.empty()) << c.width << " × " << c.height;
        EXPECT_TRUE(layout.folderNodes.empty()) << c.width << " × " << c.height;
        EXPECT_EQ(layout.gridColumns(), c.columns) << c.width << " × " << c.height;
        EXPECT_EQ(layout.gridRows(), c.rows) << c.width << " × " << c.height;
        for (float x : {0.0f, 1.0f, 39.0f, 1e20f, inf, nan, -1.0f})
            for (float y : {0.0f, 1.0f, 39.0f, 1e20f, inf, nan}) {
                EXPECT_EQ(layout.tileAt(x, y), std::nullopt);
                EXPECT_EQ(layout.folderAt(x, y), std::nullopt);
                EXPECT_EQ(layout.outermostFolderAt(x, y), std::nullopt);
            }
    }
    // A root of 0 bytes, and a folder that is not in the tree.
    MapTestTree empty;
    empty.file(0, 0);
    EXPECT_TRUE(MapLayout::make(empty.finish(), 0, 100, 40, 2).tileNodes.empty());
    EXPECT_EQ(MapLayout::make(empty, 0, 100, 40, 2).tileAt(1, 1), std::nullopt);
    // Odd sides: nothing but empty layouts or sound ones, and no undefined behaviour.
    for (float side : {nan, inf, -1.0f, 0.0f, 1e30f})
        for (std::optional<float> nesting : {std::optional<float>(), std::optional<float>(nan), std::optional<float>(-1)}) {
            auto layout = MapLayout::make(tree, 0, 100, 40, side, nesting);
            EXPECT_EQ(layout.tileNodes.size(), layout.tileRects.size());
            for (const auto& r : layout.tileRects) EXPECT_TRUE(r.w >= 0 && r.h >= 0);
            EXPECT_EQ(layout.tileAt(nan, 1), std::nullopt);
        }
}

// A damaged tree whose children hold more than their parent, at the limits
// of 64-bit byte counts: the sums saturate instead of overflowing.
TEST(MapLayout, ByteSumsOfADamagedTreeDoNotOverflow) {
    struct Liar final : MapTree {
        uint32_t root() const override { return 0; }
        int64_t total(uint32_t node) const override { return node == 0 ? 1 : std::numeric_limits<int64_t>::max(); }
        bool isFolder(uint32_t node) const override { return node == 0; }
        MapSlot slot(uint32_t) const override { return MapSlot::other; }
        void forEachChild(uint32_t node, MapChildVisitor body) const override {
            if (node == 0)
                for (uint32_t c = 1; c <= 3 && body(c); ++c) {
                }
        }
    } liar;
    auto layout = MapLayout::make(liar, 0, 100, 40, 2);
    EXPECT_EQ(layout.tileNodes, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(layout.tileAt(1e-3f, 1e-3f), 0);
}

TEST(MapLayout, ExtrasOfTheRootAreTiles) {
    MapTestTree tree;
    const auto a = tree.file(0, 500);
    tree.addExtra({MapNode::macOS, 300, MapSlot::system});
    tree.addExtra({MapNode::unaccounted, 200, MapSlot::unaccounted});
    auto layout = MapLayout::make(tree.finish(), 0, 100, 100, 1);
    expectTiles(layout, {{a, 0, 500, 5000},
                         {MapNode::macOS, uint8_t(MapSlot::system), 300, 3000},
                         {MapNode::unaccounted, uint8_t(MapSlot::unaccounted), 200, 2000}});
}

}  // namespace
}  // namespace varnel::test
