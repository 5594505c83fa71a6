#pragma once
// The nested squarified treemap of one folder of a MapTree on a canvas: the
// tiles drawn in a colour, the frames of folders large enough to show their
// own contents, and a 32-unit grid that answers what lies under a point.
//
// Pure geometry in the caller's units (canvas, minimumSide, nestingSide,
// insets, grid cell). Lengths are computed in double and stored as float.
//
// Threading: `make` is a pure function, run on a background thread; it keeps
// its scratch lists per thread, so a tree must not call `make` from inside
// its own callbacks. The returned value is never changed and may be read from
// any thread at once.

#include <cstdint>
#include <optional>
#include <vector>

#include "VarnelCore/Map/MapTree.h"

namespace varnel {

// A rectangle of the layout: origin at the top left, y growing downwards.
struct MapRect {
    float x = 0, y = 0, w = 0, h = 0;

    // Half-open: the left and top edges belong to the rectangle, the right
    // and bottom edges do not. False for a point with a NaN coordinate.
    bool contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
    bool operator==(const MapRect&) const = default;
};

class MapLayout {
public:
    // Side of a hit-test grid cell.
    static constexpr float cell = 32;
    // A canvas needing more grid cells than this is treated as empty, like
    // one whose width or height is negative or not finite.
    static constexpr double maximumCells = double(1 << 22);

    // Lays out `folder` of `tree` in (0, 0, width, height). Items whose area
    // is below minimumSide² go into their folder's small-items tile; a folder
    // becomes a frame when both its sides exceed nestingSide (absent: three
    // times minimumSide). Reads the tree only through MapTree and keeps no
    // reference to it. Nothing fails: degenerate input gives an empty layout.
    static MapLayout make(const MapTree& tree, uint32_t folder, float width, float height, float minimumSide,
                          std::optional<float> nestingSide = std::nullopt);

    // An empty layout: no tiles, no frames, every hit test absent.
    MapLayout() = default;

    uint32_t root = 0;
    float width = 0, height = 0;
    float minimumSide = 0;
    float nestingSide = 0;  // the value used

    // Tiles, one entry per tile in each array. The root's tiles come first,
    // then the contents of each frame, depth first.
    std::vector<MapRect> tileRects;
    std::vector<uint32_t> tileNodes;   // for a small-items tile, the folder whose small items it holds
    std::vector<uint8_t> tileSlots;    // raw MapSlot; 8 (smallItems) for a small-items tile
    std::vector<int32_t> tileHolders;  // index of the frame the tile lies in; -1 in the root
    std::vector<int64_t> tileBytes;

    // Frames, one entry per frame in each array. A frame's holder is always a
    // smaller index than the frame itself. A frame has no tile of its own.
    std::vector<MapRect> folderRects;  // the full rectangle, before the inset
    std::vector<uint32_t> folderNodes;
    std::vector<int32_t> folderHolders;  // index of the enclosing frame; -1 in the root

    // Hit tests. Points outside [0, width) × [0, height), NaN included, hit nothing.
    // The first tile, in tile order, whose rectangle holds the point.
    std::optional<int32_t> tileAt(float x, float y) const;
    // The deepest frame holding the point; the first in frame order on a tie.
    std::optional<int32_t> folderAt(float x, float y) const;
    // The top-level frame holding folderAt's answer.
    std::optional<int32_t> outermostFolderAt(float x, float y) const;
    // Where `node` is drawn: its frame, else its tile (never a small-items
    // tile), else absent.
    std::optional<MapRect> frameOf(uint32_t node) const;

    // Size of the hit-test grid: at least 1 × 1.
    int64_t gridColumns() const { return columns_; }
    int64_t gridRows() const { return rows_; }

private:
    struct Rect {
        double x, y, w, h;
    };
    struct Scratch;

    // Fills `out` with one rectangle per area, in order, rows placed along
    // the shorter side of what is left of `in`. Areas are non-increasing but
    // for non-positive ones, which get an empty rectangle at the current corner.
    static void squarify(const std::vector<double>& areas, Rect in, std::vector<Rect>& out);
    void buildGrid();
    // The grid cell under a point, or absent outside the canvas.
    std::optional<int64_t> cellAt(float x, float y) const;
    // Flat per-cell lists (offsets into one vector) of the rectangles
    // touching each cell, indexes increasing within a cell; empty rectangles
    // hold no point and are left out. A tile entry keeps a copy of its
    // rectangle, so a hit test reads one cell's list in order without jumping
    // around the rectangle arrays; tiles never overlap, so these lists stay
    // short. Frames nest, and a deep chain of them lists each frame in most
    // cells: their entries are bare indexes.
    struct TileItem {
        MapRect rect;
        int32_t index;
    };
    template <class Item>
    struct Grid {
        std::vector<uint64_t> start{0, 0};  // cells + 1 offsets
        std::vector<Item> items;
    };
    template <class Item, class MakeItem>
    static void cells(const std::vector<MapRect>& rects, int64_t columns, int64_t rows, Grid<Item>& grid,
                      MakeItem makeItem);

    int64_t columns_ = 1, rows_ = 1;
    Grid<TileItem> tileCells_;
    Grid<int32_t> folderCells_;
    std::vector<int32_t> folderDepths_;  // enclosing frames of each frame, for folderAt
};

}  // namespace varnel
