#include "VarnelCore/Map/MapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel {

namespace {

constexpr int32_t noHolder = -1;
constexpr uint8_t smallItemsSlot = uint8_t(MapSlot::smallItems);

// Byte sums of a damaged tree may overflow; they saturate instead.
int64_t addBytes(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t subtractBytes(int64_t a, int64_t b) {
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The grid cells a rectangle touches, clamped to the grid. The clamping is
// done on the float values, so that no out-of-range float is ever converted
// to an integer. False when it touches none.
struct Span {
    int64_t c0, c1, r0, r1;
};

bool spanOf(const MapRect& r, int64_t columns, int64_t rows, Span& s) {
    if (!(r.w > 0 && r.h > 0)) return false;
    const float x0 = std::trunc(r.x / MapLayout::cell), x1 = std::trunc((r.x + r.w) / MapLayout::cell);
    const float y0 = std::trunc(r.y / MapLayout::cell), y1 = std::trunc((r.y + r.h) / MapLayout::cell);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    const auto low = [](float v, int64_t count) { return v <= 0 ? int64_t(0) : v >= float(count) ? count : int64_t(v); };
    const auto high = [](float v, int64_t count) {
        return v >= float(count - 1) ? count - 1 : v < 0 ? int64_t(-1) : int64_t(v);
    };
    s = {low(x0, columns), high(x1, columns), low(y0, rows), high(y1, rows)};
    return s.c1 >= s.c0 && s.r1 >= s.r0;
}

}  // namespace

// Lists kept from one folder to the next and, per thread, from one layout to
// the next, so that a layout allocates only for what it returns.
struct MapLayout::Scratch {
    struct Entry {
        uint32_t node;
        Rect rect;
        int32_t holder;
        int32_t depth;
    };
    std::vector<Entry> stack;
    std::vector<uint32_t> children;
    std::vector<int64_t> childBytes;
    std::vector<double> areas;
    std::vector<Rect> placed;
};

MapLayout MapLayout::make(const MapTree& tree, uint32_t folder, float width, float height, float minimumSide,
                          std::optional<float> nestingSide) {
    MapLayout layout;
    layout.root = folder;
    layout.width = width;
    layout.height = height;
    layout.minimumSide = minimumSide;
    layout.nestingSide = nestingSide.value_or(3 * minimumSide);

    // A canvas that is not a finite, non-negative size, or whose grid would
    // be absurdly large, is empty; the grid then stays 1 × 1. Checked before
    // any length is turned into a count.
    if (!(std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0)) return layout;
    const float columns = std::max(1.0f, std::ceil(width / cell)), rows = std::max(1.0f, std::ceil(height / cell));
    if (double(columns) * double(rows) > maximumCells) return layout;
    layout.columns_ = int64_t(columns);
    layout.rows_ = int64_t(rows);

    thread_local Scratch scratch;
    auto& stack = scratch.stack;
    auto& children = scratch.children;
    auto& childBytes = scratch.childBytes;
    auto& areas = scratch.areas;
    auto& placed = scratch.placed;
    stack.clear();

    const double minArea = double(minimumSide) * double(minimumSide);
    const double nest = double(layout.nestingSide);
    auto addTile = [&layout](const Rect& r, uint32_t node, uint8_t slot, int32_t holder, int64_t bytes) {
        layout.tileRects.push_back({float(r.x), float(r.y), float(r.w), float(r.h)});
        layout.tileNodes.push_back(node);
        layout.tileSlots.push_back(slot);
        layout.tileHolders.push_back(holder);
        layout.tileBytes.push_back(bytes);
    };

    stack.push_back({folder, {0, 0, double(width), double(height)}, noHolder, 0});
    while (!stack.empty()) {
        const Scratch::Entry entry = stack.back();
        stack.pop_back();
        const Rect& box = entry.rect;
        const int64_t total = tree.total(entry.node);
        // Both sides must be positive: a frame inset past its own size has
        // two negative sides and still a positive area.
        if (total < 1 || !(box.w > 0) || !(box.h > 0)) continue;
        const double areaPerByte = box.w * box.h / double(total);

        // Children come largest first: the first one too small ends the list.
        children.clear();
        childBytes.clear();
        int64_t taken = 0;
        tree.forEachChild(entry.node, [&](uint32_t child) {
            const int64_t bytes = tree.total(child);
            if (double(bytes) * areaPerByte < minArea) return false;
            children.push_back(child);
            childBytes.push_back(bytes);
            taken = addBytes(taken, bytes);
            return true;
        });

        // The folder's own bytes and its small children share one tile, placed
        // where its area keeps the list non-increasing (after equal children).
        const int64_t rest = subtractBytes(total, taken);
        const double restArea = double(rest) * areaPerByte;
        const bool wantsSmall = restArea > 0.5;
        size_t smallAt = std::numeric_limits<size_t>::max();
        areas.clear();
        for (int64_t bytes : childBytes) {
            const double area = double(bytes) * areaPerByte;
            if (wantsSmall && smallAt == std::numeric_limits<size_t>::max() && area < restArea) {
                smallAt = areas.size();
                areas.push_back(restArea);
            }
            areas.push_back(area);
        }
        if (wantsSmall && smallAt == std::numeric_limits<size_t>::max()) {
            smallAt = areas.size();
            areas.push_back(restArea);
        }

        squarify(areas, box, placed);
        size_t child = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            const Rect& r = placed[i];
            if (i == smallAt) {
                addTile(r, entry.node, smallItemsSlot, entry.holder, rest);
                continue;
            }
            const uint32_t node = children[child];
            const int64_t bytes = childBytes[child];
            ++child;
            if (r.w > nest && r.h > nest && layout.folderNodes.size() < size_t(std::numeric_limits<int32_t>::max()) &&
                tree.isFolder(node)) {
                const auto frame = int32_t(layout.folderNodes.size());
                layout.folderRects.push_back({float(r.x), float(r.y), float(r.w), float(r.h)});
                layout.folderNodes.push_back(node);
                layout.folderHolders.push_back(entry.holder);
                layout.folderDepths_.push_back(entry.holder == noHolder ? 0 : layout.folderDepths_[entry.holder] + 1);
                // A wider border around the top-level frames sets them apart.
                const double inset = entry.depth == 0 ? 2 : 1;
                stack.push_back({node, {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset}, frame,
                                 entry.depth + 1});
            } else {
                addTile(r, node, uint8_t(tree.slot(node)), entry.holder, bytes);
            }
        }
    }

    // Grid entries are 32-bit; no real tree comes near 2^31 tiles.
    if (layout.tileNodes.size() >= size_t(std::numeric_limits<int32_t>::max())) {
        layout = MapLayout();
        return layout;
    }
    layout.buildGrid();
    return layout;
}

void MapLayout::squarify(const std::vector<double>& areas, Rect in, std::vector<Rect>& out) {
    out.clear();
    double x = in.x, y = in.y, w = in.w, h = in.h;
    size_t rowStart = 0, rowEnd = 0;  // the pending row is areas[rowStart ..< rowEnd]
    double sum = 0;

    // Places the pending row along the shorter side and shrinks the rectangle.
    auto placeRow = [&] {
        if (rowEnd > rowStart && sum > 0) {
            const bool tall = h > w;
            const double across = tall ? w : h, along = tall ? h : w;
            const double t = across > 0 ? std::min(sum / across, along) : along;
            double at = tall ? x : y;
            for (size_t k = rowStart; k < rowEnd; ++k) {
                // A used-up rectangle leaves nothing to divide: empty rectangles at its corner.
                const double length = t > 0 ? areas[k] / t : 0;
                const double thickness = t > 0 ? t : 0;
                out.push_back(tall ? Rect{at, y, length, thickness} : Rect{x, at, thickness, length});
                at += length;
            }
            if (tall) {
                y += t;
                h -= t;
            } else {
                x += t;
                w -= t;
            }
        }
        rowStart = rowEnd;
        sum = 0;
    };

    for (size_t i = 0; i < areas.size(); ++i) {
        const double a = areas[i];
        if (!(a > 0)) {
            placeRow();
            out.push_back({x, y, 0, 0});
            rowStart = rowEnd = i + 1;
            continue;
        }
        if (rowEnd == rowStart) {
            rowStart = i;
            rowEnd = i + 1;
            sum = a;
            continue;
        }
        const double side = std::min(w, h);
        bool joins = true;  // a used-up rectangle makes every ratio infinite: equal, so it joins
        if (side > 0) {
            const double side2 = side * side, first = areas[rowStart], last = areas[rowEnd - 1];
            const double worstNow = std::max(side2 * first / (sum * sum), (sum * sum) / (side2 * last));
            const double grown = sum + a;
            const double worstWith = std::max(side2 * first / (grown * grown), (grown * grown) / (side2 * a));
            joins = worstWith <= worstNow;
        }
        if (joins) {
            rowEnd = i + 1;
            sum += a;
        } else {
            placeRow();
            rowStart = i;
            rowEnd = i + 1;
            sum = a;
        }
    }
    placeRow();
}

template <class Item, class MakeItem>
void MapLayout::cells(const std::vector<MapRect>& rects, int64_t columns, int64_t rows, Grid<Item>& grid,
                      MakeItem makeItem) {
    const auto count = size_t(columns * rows);
    grid.start.assign(count + 1, 0);
    grid.items.clear();
    // Count per cell, turn the counts into running ends, then fill each cell
    // from its end walking the rectangles backwards: lists come out in
    // increasing order and `start` ends as the beginnings.
    Span s;
    for (const MapRect& r : rects) {
        if (!spanOf(r, columns, rows, s)) continue;
        for (int64_t row = s.r0; row <= s.r1; ++row)
            for (int64_t c = s.c0; c <= s.c1; ++c) ++grid.start[size_t(row * columns + c)];
    }
    uint64_t running = 0;
    for (size_t c = 0; c < count; ++c) grid.start[c] = running += grid.start[c];
    grid.start[count] = running;
    grid.items.resize(running);
    for (size_t i = rects.size(); i-- > 0;) {
        if (!spanOf(rects[i], columns, rows, s)) continue;
        for (int64_t row = s.r0; row <= s.r1; ++row)
            for (int64_t c = s.c0; c <= s.c1; ++c)
                grid.items[--grid.start[size_t(row * columns + c)]] = makeItem(rects[i], int32_t(i));
    }
}

void MapLayout::buildGrid() {
    cells(tileRects, columns_, rows_, tileCells_, [](const MapRect& r, int32_t i) { return TileItem{r, i}; });
    cells(folderRects, columns_, rows_, folderCells_, [](const MapRect&, int32_t i) { return i; });
}

std::optional<int64_t> MapLayout::cellAt(float x, float y) const {
    if (!(0 <= x && x < width && 0 <= y && y < height)) return std::nullopt;
    // Clamped as floats before the conversion: an infinite canvas (always
    // empty) may still let a huge point through.
    const float c = std::trunc(x / cell), r = std::trunc(y / cell);
    const int64_t column = c < float(columns_ - 1) ? int64_t(c) : columns_ - 1;
    const int64_t row = r < float(rows_ - 1) ? int64_t(r) : rows_ - 1;
    return row * columns_ + column;
}

std::optional<int32_t> MapLayout::tileAt(float x, float y) const {
    const auto at = cellAt(x, y);
    if (!at) return std::nullopt;
    const auto& g = tileCells_;
    for (uint64_t k = g.start[size_t(*at)], end = g.start[size_t(*at) + 1]; k < end; ++k)
        if (g.items[k].rect.contains(x, y)) return g.items[k].index;
    return std::nullopt;
}

std::optional<int32_t> MapLayout::folderAt(float x, float y) const {
    const auto at = cellAt(x, y);
    if (!at) return std::nullopt;
    const auto& g = folderCells_;
    std::optional<int32_t> best;
    int32_t bestDepth = -1;
    for (uint64_t k = g.start[size_t(*at)], end = g.start[size_t(*at) + 1]; k < end; ++k) {
        const int32_t i = g.items[k];
        const int32_t depth = folderDepths_[size_t(i)];
        if (depth > bestDepth && folderRects[size_t(i)].contains(x, y)) {
            best = i;
            bestDepth = depth;
        }
    }
    return best;
}

std::optional<int32_t> MapLayout::outermostFolderAt(float x, float y) const {
    auto frame = folderAt(x, y);
    if (frame)
        while (folderHolders[size_t(*frame)] != noHolder) frame = folderHolders[size_t(*frame)];
    return frame;
}

std::optional<MapRect> MapLayout::frameOf(uint32_t node) const {
    for (size_t i = 0; i < folderNodes.size(); ++i)
        if (folderNodes[i] == node) return folderRects[i];
    for (size_t i = 0; i < tileNodes.size(); ++i)
        if (tileNodes[i] == node && tileSlots[i] != smallItemsSlot) return tileRects[i];
    return std::nullopt;
}

}  // namespace varnel
