#pragma once
// What the map canvas hands to its renderer for one layout, built off the GUI
// thread from a finished MapLayout. Plain CPU-side arrays: an OpenGL context
// belongs to one thread, so the upload happens when the renderer adopts them
// on the GUI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Map/MapLight.h"

namespace varnel {

using MapColor = std::array<float, 4>;  // sRGB red, green, blue, alpha, 0-1

// Per-tile lit flags of one highlight, kept on the CPU too: the canvas reads
// them for hover and accessibility.
struct MapLitTiles {
    std::vector<uint8_t> flags;  // one byte per tile, nonzero = lit
    int64_t serial = 0;          // the MapState::lightSerial they were made for
};

struct MapBuffers {
    std::vector<MapRect> rects;   // 16 bytes per tile, in tile order
    std::vector<uint8_t> slots;   // raw MapSlot per tile, 0-8
    int64_t count = 0;            // number of tiles
    std::optional<MapLitTiles> lit;

    MapBuffers() = default;
    // `light` with the serial it belongs to, or absent for no highlight.
    MapBuffers(const MapLayout& layout, const MapLight* light, int64_t lightSerial)
        : rects(layout.tileRects), slots(layout.tileSlots), count(int64_t(layout.tileRects.size())) {
        if (light) lit = MapLitTiles{light->flags(layout), lightSerial};
    }
};

// Colours resolved for the current appearance.
struct MapColors {
    std::array<MapColor, 9> slots{};     // base colour per MapSlot raw value
    std::array<bool, 9> lightText{};     // label text on this slot is white
    MapColor unaccountedStripe{};
    MapColor pendingStripe{};
    MapColor ring{};
    MapColor background{};
};

// The per-frame uniform block, shared byte for byte with the shaders' block
// `Uniforms` (std140).
struct MapUniforms {
    std::array<float, 2> viewport{};  // drawable size in pixels
    std::array<float, 2> scale{1, 1}; // layout-to-pixel scale
    std::array<float, 2> offset{};    // layout-to-pixel offset, pixels
    float pointScale = 1;             // pixels per logical pixel
    int32_t hovered = -1;             // hovered tile, -1 for none
    float ringGap = 1;                // logical pixels
    float ringWidth = 2;              // logical pixels
    int32_t lighting = 0;             // set by the renderer: 1 while lit flags are bound
    int32_t padding = 0;
    std::array<MapColor, 9> colors{};
    MapColor unaccountedStripe{};
    MapColor pendingStripe{};
    MapColor ring{};
};
static_assert(sizeof(MapUniforms) == 240);
static_assert(offsetof(MapUniforms, viewport) == 0);
static_assert(offsetof(MapUniforms, scale) == 8);
static_assert(offsetof(MapUniforms, offset) == 16);
static_assert(offsetof(MapUniforms, pointScale) == 24);
static_assert(offsetof(MapUniforms, hovered) == 28);
static_assert(offsetof(MapUniforms, ringGap) == 32);
static_assert(offsetof(MapUniforms, ringWidth) == 36);
static_assert(offsetof(MapUniforms, lighting) == 40);
static_assert(offsetof(MapUniforms, colors) == 48);
static_assert(offsetof(MapUniforms, unaccountedStripe) == 192);
static_assert(offsetof(MapUniforms, pendingStripe) == 208);
static_assert(offsetof(MapUniforms, ring) == 224);

}  // namespace varnel
