#pragma once
// The map's OpenGL 3.3 core renderer: all tiles of a layout in one instanced
// draw, then the selection ring, on a cleared background.
//
// While the pointer is over the map, the tiles without hover are kept in a
// texture of the drawable's size, so a frame that differs from the last only
// in the hovered tile copies that texture and draws the tiles again only
// inside the hovered tile's box. Any other change (tiles, lit flags, scale,
// offset, colours, size) makes the kept tiles stale: a frame with hover draws
// them anew first, a frame without draws straight.
//
// Threading: GUI thread only, like its context. `make`, `draw` and the
// destructor need the context current (the host's initializeGL, paintGL and
// cleanup); `adopt`, `setLit` and `empty` only store the CPU arrays, which
// `draw` uploads, so the canvas may call them at any time.

#include <memory>
#include <optional>
#include <vector>

#include <QLoggingCategory>
#include <QString>

#include "Varnel/Map/MapRendering.h"
#include "Varnel/Map/MapShaders.h"

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace varnel {

Q_DECLARE_LOGGING_CATEGORY(mapLog)

class MapRenderer final : public MapRendering {
public:
    // Builds both programs and the vertex array in the current context.
    // Absent when there is no current context, the context offers no
    // OpenGL 3.3 core, or a program does not compile or link; the reason
    // (with the compiler's or linker's log) goes to the `varnel.map` log and
    // to `reason`.
    static std::unique_ptr<MapRenderer> make(QString* reason = nullptr,
                                             const MapShaderSources& sources = mapShaderSources());
    ~MapRenderer() override;
    MapRenderer(const MapRenderer&) = delete;
    MapRenderer& operator=(const MapRenderer&) = delete;

    void adopt(const MapBuffers& buffers) override;
    void setLit(const std::optional<MapLitTiles>& lit) override;
    void empty() override;
    int64_t tileCount() const override { return count_; }
    void draw(const MapUniforms& uniforms, const MapColor& background, const std::optional<MapRect>& ring) override;

    // The next frame draws every tile again, as it would after a change of
    // layout (benchmarks measure whole redraws this way).
    void forgetKeptTiles() { cacheValid_ = false; }

    // The program's handles, for tests that ask the driver about the block.
    unsigned tileProgram() const { return tileProgram_; }
    unsigned ringProgram() const { return ringProgram_; }
    QOpenGLFunctions_3_3_Core* functions() const { return gl_; }

    // The binding point of the block `Uniforms` in both programs.
    static constexpr unsigned uniformBinding = 0;

private:
    MapRenderer() = default;
    bool build(const MapShaderSources& sources, QString& reason);
    unsigned compile(unsigned stage, const char* source, const char* name, QString& reason);
    unsigned link(unsigned vertex, unsigned fragment, const char* name, QString& reason);
    void upload();
    void release();
    void drawTiles(const MapUniforms& block, const MapColor& background);
    // A texture and framebuffer of `width` x `height`; false when the driver
    // will not make a complete one (the frame is then drawn directly).
    bool ensureCache(int width, int height);
    void dropCache();

    QOpenGLContext* context_ = nullptr;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    unsigned tileProgram_ = 0, ringProgram_ = 0;
    int ringRectLocation_ = -1;
    unsigned vertexArray_ = 0, emptyArray_ = 0;
    unsigned rectBuffer_ = 0, slotBuffer_ = 0, litBuffer_ = 0, uniformBuffer_ = 0;

    // What the canvas gave, waiting for the next draw to reach the GPU.
    MapBuffers tiles_;
    std::optional<MapLitTiles> lit_;
    int64_t count_ = 0;
    bool tilesDirty_ = false, litDirty_ = false;
    bool hasLit_ = false;  // a lit buffer on the GPU belongs to the tiles drawn
    // The tiles' rectangles as uploaded, for the hovered tile's box.
    std::vector<MapRect> rects_;

    // The tiles drawn without hover, and what they were drawn with.
    unsigned cacheFramebuffer_ = 0, cacheTexture_ = 0;
    int cacheWidth_ = 0, cacheHeight_ = 0;
    bool cacheValid_ = false;
    MapUniforms cacheBlock_{};
    MapColor cacheBackground_{};
};

}  // namespace varnel
