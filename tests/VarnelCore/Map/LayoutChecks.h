/*
 * Works out again, from the tree and the plain rectangles, what a layout must contain, and reports
 * differences as gtest failures. The layout's parallel arrays are linked by holder indices: -1
 * means the canvas, and other values are the index of the enclosing frame. depthOf, innerOf and
 * the checks follow these links, so expectSoundLayout first asserts array lengths and holder
 * ranges before anything indexes with them. expectHitTestsMatchSearch walks the same links without
 * checking them, so it belongs after expectSoundLayout.
 */
#pragma once
// Properties every treemap layout must have, checked against the tree it
// came from, and hit tests checked against a search of every rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {
// Rectangles in failure messages as numbers, not bytes.
inline void PrintTo(const MapRect& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")"; }
}  // namespace varnel

namespace varnel::test {

struct Box {
    double x, y, w, h;
};

// Counts the frames around a frame: 0 for one directly on the canvas, 3 for the innermost of four.
// The walk ends because a holder's index is lower than that of the frame it holds, as
// expectSoundLayout asserts.
inline int32_t depthOf(const MapLayout& layout, int32_t frame) {
    int32_t depth = 0;
    for (int32_t h = layout.folderHolders[size_t(frame)]; h >= 0; h = layout.folderHolders[size_t(h)]) ++depth;
    return depth;
}

// Where the contents of a holder go: the canvas, or a frame less its border.
inline Box innerOf(const MapLayout& layout, int32_t holder) {
    if (holder < 0) return {0, 0, layout.width, layout.height};
    const MapRect& r = layout.folderRects[size_t(holder)];
    // A frame directly on the canvas has a border of 2, a deeper one of 1. A top frame of 48.5 ×
    // 48.5 at (0, 0) leaves (2, 2, 44.5, 44.5). The result can have negative sides if the frame is
    // narrower than both borders.
    const double inset = layout.folderHolders[size_t(holder)] < 0 ? 2 : 1;
    return {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
}

// Length shared by two intervals: 0 when they only touch, negative when there is a gap. [0, 3] and
// [5, 9] give -2.
inline double overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Structure, geometry and the choice of what is drawn.
inline void expectSoundLayout(const MapTree& tree, const MapLayout& layout) {
    const size_t tiles = layout.tileNodes.size(), frames = layout.folderNodes.size();
    ASSERT_EQ(layout.tileRects.size(), tiles);
    ASSERT_EQ(layout.tileSlots.size(), tiles);
    ASSERT_EQ(layout.tileHolders.size(), tiles);
    ASSERT_EQ(layout.tileBytes.size(), tiles);
    ASSERT_EQ(layout.folderRects.size(), frames);
    ASSERT_EQ(layout.folderHolders.size(), frames);
    // Slack for float rounding, which grows with the coordinates: a canvas 700 wide and no higher
    // gets 0.007 + 0.001 = 0.008.
    const double tol = 1e-5 * std::max(layout.width, layout.height) + 1e-3;

    // Positions may be off by tol, but a negative side fails outright. A NaN fails too, since its
    // comparisons are false.
    auto inside = [&](const MapRect& r, const Box& o) {
        return r.w >= 0 && r.h >= 0 && r.x >= o.x - tol && r.y >= o.y - tol && r.x + r.w <= o.x + o.w + tol &&
               r.y + r.h <= o.y + o.h + tol;
    };
    for (size_t i = 0; i < frames; ++i) {
        // A holder must come before what it holds. This rules out cycles in the holder links and
        // makes the index valid for innerOf below.
        ASSERT_LT(layout.folderHolders[i], int32_t(i));
        ASSERT_GE(layout.folderHolders[i], -1);
        EXPECT_TRUE(inside(layout.folderRects[i], innerOf(layout, layout.folderHolders[i]))) << "frame " << i;
        EXPECT_TRUE(tree.isFolder(layout.folderNodes[i]));
        // Strictly larger on both sides: a folder of exactly nestingSide stays a tile.
        EXPECT_GT(layout.folderRects[i].w, layout.nestingSide);
        EXPECT_GT(layout.folderRects[i].h, layout.nestingSide);
    }
    for (size_t i = 0; i < tiles; ++i) {
        ASSERT_LT(layout.tileHolders[i], int32_t(frames));
        ASSERT_GE(layout.tileHolders[i], -1);
        EXPECT_TRUE(inside(layout.tileRects[i], innerOf(layout, layout.tileHolders[i]))) << "tile " << i;
    }

    // Nothing overlaps but a frame and what it holds.
    auto encloses = [&](int32_t frame, int32_t holder) {
        // Starts at the holder itself and climbs to the canvas, so direct holders and more distant
        // ancestors both count.
        for (; holder >= 0; holder = layout.folderHolders[size_t(holder)])
            if (holder == frame) return true;
        return false;
    };
    // Both axes must overlap by more than tol, so neighbours sharing an edge pass, and so do empty
    // rectangles.
    auto overlapping = [&](const MapRect& a, const MapRect& b) {
        return overlap(a.x, a.x + a.w, b.x, b.x + b.w) > tol && overlap(a.y, a.y + a.h, b.y, b.y + b.h) > tol;
    };
    for (size_t i = 0; i < tiles; ++i) {
        for (size_t j = i + 1; j < tiles; ++j)
            EXPECT_FALSE(overlapping(layout.tileRects[i], layout.tileRects[j])) << "tiles " << i << ", " << j;
        for (size_t f = 0; f < frames; ++f)
            if (!encloses(int32_t(f), layout.tileHolders[i])) {
                EXPECT_FALSE(overlapping(layout.tileRects[i], layout.folderRects[f])) << "tile " << i << ", frame " << f;
            }
    }
    // Holders have the lower index, so of a pair f < g only f can enclose g and one direction is
    // enough.
    for (size_t f = 0; f < frames; ++f)
        for (size_t g = f + 1; g < frames; ++g)
            if (!encloses(int32_t(f), layout.folderHolders[g])) {
                EXPECT_FALSE(overlapping(layout.folderRects[f], layout.folderRects[g])) << "frames " << f << ", " << g;
            }

    // Per laid-out folder: the children drawn are the leading ones of at least
    // minimumSide², each drawn with an area proportional to its bytes, and the
    // rest goes to one small-items tile when it has an area above 0.5.
    const double minArea = double(layout.minimumSide) * layout.minimumSide;
    // Starting at -1 puts the laid-out folder itself under the same rules as the frames, with the
    // canvas as its box.
    for (int32_t holder = -1; holder < int32_t(frames); ++holder) {
        const uint32_t node = holder < 0 ? layout.root : layout.folderNodes[size_t(holder)];
        const Box box = innerOf(layout, holder);
        const int64_t total = tree.total(node);
        // Without bytes or room there is no scale from bytes to area, and perByte would divide by
        // 0.
        if (total < 1 || box.w <= 0 || box.h <= 0) continue;
        const double perByte = box.w * box.h / double(total);
        auto expectArea = [&](const MapRect& r, int64_t bytes) {
            const double want = double(bytes) * perByte;
            // Sides that are each off by tol change the area by about tol × (w + h), hence the
            // second term.
            EXPECT_NEAR(double(r.w) * r.h, want, 1e-3 * want + tol * (r.w + r.h + 1)) << "node " << node;
        };
        std::map<uint32_t, int64_t> drawn;  // child → bytes
        // A count rather than a flag, so that two small-items tiles in one holder fail the
        // comparison with 1 below.
        int64_t smallTiles = 0, smallBytes = 0;
        for (size_t i = 0; i < tiles; ++i) {
            if (layout.tileHolders[i] != holder) continue;
            expectArea(layout.tileRects[i], layout.tileBytes[i]);
            if (layout.tileSlots[i] == uint8_t(MapSlot::smallItems)) {
                ++smallTiles;
                smallBytes = layout.tileBytes[i];
                EXPECT_EQ(layout.tileNodes[i], node);
            } else {
                // Tiles and frames go into the same map, so a child drawn twice, even once as
                // each, makes emplace return false.
                EXPECT_TRUE(drawn.emplace(layout.tileNodes[i], layout.tileBytes[i]).second);
                EXPECT_EQ(layout.tileBytes[i], tree.total(layout.tileNodes[i]));
                EXPECT_EQ(layout.tileSlots[i], uint8_t(tree.slot(layout.tileNodes[i])));
            }
        }
        for (size_t f = 0; f < frames; ++f) {
            if (layout.folderHolders[f] != holder) continue;
            const int64_t bytes = tree.total(layout.folderNodes[f]);
            expectArea(layout.folderRects[f], bytes);
            EXPECT_TRUE(drawn.emplace(layout.folderNodes[f], bytes).second);
        }
        std::vector<std::pair<uint32_t, int64_t>> children;
        tree.forEachChild(node, [&](uint32_t c) {
            children.emplace_back(c, tree.total(c));
            return true;
        });
        size_t leading = 0;
        while (leading < children.size() && drawn.count(children[leading].first)) ++leading;
        // Drawing children 1 and 3 but not 2 gives leading 1 against 2 drawn. A drawn node that is
        // no child of this folder also makes the counts differ.
        EXPECT_EQ(leading, drawn.size()) << "the children drawn are not the leading ones of " << node;
        int64_t taken = 0;
        for (size_t k = 0; k < leading; ++k) {
            // The factor keeps a child of exactly minimumSide² from failing through rounding, such
            // as 1 byte at 4 units² a byte with minimumSide 2.
            EXPECT_GE(double(children[k].second) * perByte, minArea * (1 - 1e-6));
            taken += children[k].second;
        }
        if (leading < children.size()) {
            EXPECT_LT(double(children[leading].second) * perByte, minArea * (1 + 1e-6));
        }
        // The rest includes the folder's own bytes as well as the children left out. With 999 of
        // 1000 bytes drawn at 4 units² a byte, it has area 4 and needs a tile.
        const double restArea = double(total - taken) * perByte;
        // At an area of 0.5 rounding decides whether there is a tile, so nothing is expected that
        // close to it.
        if (std::abs(restArea - 0.5) > 1e-6) {
            EXPECT_EQ(smallTiles, restArea > 0.5 ? 1 : 0) << "node " << node;
        }
        if (smallTiles) {
            EXPECT_EQ(smallBytes, total - taken);
        }
    }
}

// Every hit test against a search of all rectangles, at random points and on
// the corners and edges of every rectangle.
inline void expectHitTestsMatchSearch(const MapLayout& layout, std::mt19937_64& random) {
    auto expectedTile = [&](float x, float y) -> std::optional<int32_t> {
        // Written as a negated range so that NaN coordinates, for which the comparisons are false,
        // give no tile.
        if (!(0 <= x && x < layout.width && 0 <= y && y < layout.height)) return std::nullopt;
        for (size_t i = 0; i < layout.tileRects.size(); ++i)
            if (layout.tileRects[i].contains(x, y)) return int32_t(i);
        return std::nullopt;
    };
    auto expectedFolder = [&](float x, float y) -> std::optional<int32_t> {
        if (!(0 <= x && x < layout.width && 0 <= y && y < layout.height)) return std::nullopt;
        std::optional<int32_t> best;
        // Deeper frames win, and the strict comparison keeps the lowest index among frames of
        // equal depth.
        for (size_t i = 0; i < layout.folderRects.size(); ++i)
            if (layout.folderRects[i].contains(x, y) && (!best || depthOf(layout, int32_t(i)) > depthOf(layout, *best)))
                best = int32_t(i);
        return best;
    };
    // A failing ASSERT leaves only this lambda, so the remaining points are still tested.
    auto check = [&](float x, float y) {
        ASSERT_EQ(layout.tileAt(x, y), expectedTile(x, y)) << "at " << x << ", " << y;
        const auto folder = expectedFolder(x, y);
        ASSERT_EQ(layout.folderAt(x, y), folder) << "at " << x << ", " << y;
        auto outer = folder;
        while (outer && layout.folderHolders[size_t(*outer)] >= 0) outer = layout.folderHolders[size_t(*outer)];
        ASSERT_EQ(layout.outermostFolderAt(x, y), outer);
    };
    std::uniform_real_distribution<float> xs(-5, layout.width + 5), ys(-5, layout.height + 5);
    for (int i = 0; i < 2000; ++i) check(xs(random), ys(random));
    std::vector<MapRect> rects = layout.tileRects;
    rects.insert(rects.end(), layout.folderRects.begin(), layout.folderRects.end());
    for (const MapRect& r : rects) {
        // Tries the start, the end, the last float before the end and the middle on each axis, 16
        // points a rectangle. The float before an end at 0 is negative and so tests a point off
        // the canvas.
        for (float x : {r.x, r.x + r.w, std::nextafter(r.x + r.w, -1.0f), r.x + r.w / 2})
            for (float y : {r.y, r.y + r.h, std::nextafter(r.y + r.h, -1.0f), r.y + r.h / 2}) check(x, y);
    }
}

}  // namespace varnel::test
