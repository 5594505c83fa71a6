#pragma once
// What the map canvas asks of the thing that draws its tiles. The OpenGL
// renderer implements it; the canvas's tests put a recording fake in its
// place, so the canvas logic runs without a GPU.
#include <optional>

#include "Varnel/Map/MapBuffers.h"

namespace varnel {

class MapRendering {
public:
    virtual ~MapRendering() = default;
    // Takes over one layout's tiles (and its lit flags, when it has them).
    virtual void adopt(const MapBuffers& buffers) = 0;
    // Replaces the lit flags alone; absent removes the highlight.
    virtual void setLit(const std::optional<MapLitTiles>& lit) = 0;
    // Nothing to show: no tiles, no lit flags.
    virtual void empty() = 0;
    virtual int64_t tileCount() const = 0;
    // Draws one frame into the current framebuffer: tiles, then the ring
    // around `ring` (layout space) when given. Called with a current context.
    virtual void draw(const MapUniforms& uniforms, const MapColor& background,
                      const std::optional<MapRect>& ring) = 0;
};

}  // namespace varnel
