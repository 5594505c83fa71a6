/*
 * Draws the treemap with OpenGL 3.3: one instanced quad per tile, then an optional ring. adopt,
 * setLit and empty only store data and set dirty flags, without touching OpenGL; the next draw
 * uploads what changed. draw can keep a texture of the tiles without hover, so that a moving
 * pointer costs a copy and a redraw clipped to one tile instead of a whole frame. Building,
 * drawing and releasing need the renderer's context current, and make returns null with a reason
 * when a step fails.
 */
#include "Varnel/Map/MapRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include "VarnelCore/Platform/HeapPolicy.h"

namespace varnel {

Q_LOGGING_CATEGORY(mapLog, "varnel.map")

namespace {

// Vertex attribute locations of the tile program.
constexpr unsigned rectAttribute = 0, slotAttribute = 1, litAttribute = 2;

QString logOf(QOpenGLFunctions_3_3_Core* gl, unsigned object, bool program) {
    GLint length = 0;
    if (program) gl->glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else gl->glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing null, so 1 already means an empty log.
    if (length <= 1) return QStringLiteral("(no log)");
    QByteArray text(length, '\0');
    if (program) gl->glGetProgramInfoLog(object, length, nullptr, text.data());
    else gl->glGetShaderInfoLog(object, length, nullptr, text.data());
    return QString::fromUtf8(text.constData()).trimmed();
}

}  // namespace

// Collects the failure in `why`, which stays empty on success and so decides the outcome at the
// end. A caller that passes no `reason` still gets the log line.
std::unique_ptr<MapRenderer> MapRenderer::make(QString* reason, const MapShaderSources& sources) {
    QString why;
    std::unique_ptr<MapRenderer> renderer(new MapRenderer);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        why = QStringLiteral("no OpenGL context is current");
    } else {
        const QSurfaceFormat format = context->format();
        // Versions compare as pairs, major first: 4.1 passes, 3.2 does not.
        if (context->isOpenGLES() || format.version() < qMakePair(3, 3)) {
            why = QStringLiteral("the display offers OpenGL %1%2.%3, not 3.3 core")
                      .arg(context->isOpenGLES() ? QStringLiteral("ES ") : QString())
                      .arg(format.majorVersion())
                      .arg(format.minorVersion());
        } else {
            renderer->context_ = context;
            renderer->gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
            if (!renderer->gl_ || !renderer->gl_->initializeOpenGLFunctions())
                why = QStringLiteral("the OpenGL 3.3 core functions cannot be resolved");
            else
                renderer->build(sources, why);
        }
    }
    if (why.isEmpty()) {
        // glGetString may return null, which becomes an empty name here. llvmpipe and softpipe are
        // Mesa's software rasterisers; finding one is reported to HeapPolicy.
        const auto* name = reinterpret_cast<const char*>(renderer->gl_->glGetString(GL_RENDERER));
        const QByteArray rendererName(name ? name : "");
        if (rendererName.contains("llvmpipe") || rendererName.contains("softpipe"))
            HeapPolicy::softwareRendererFound();
        return renderer;
    }
    qCWarning(mapLog).noquote() << "The map cannot draw:" << why;
    if (reason) *reason = why;
    // A build that failed halfway may have left a program behind. release skips the names that are
    // still 0, so it fits whatever stage was reached.
    if (renderer->gl_) renderer->release();
    renderer->context_ = nullptr;  // released already; the destructor has nothing left to do
    return nullptr;
}

MapRenderer::~MapRenderer() {
    // Without the context current its objects go with the context itself.
    if (context_ && QOpenGLContext::currentContext() == context_) release();
}

// Returns the shader's name, or 0 with `reason` set; a failed shader is deleted here, so the
// caller has nothing to free.
unsigned MapRenderer::compile(unsigned stage, const char* source, const char* name, QString& reason) {
    const GLuint shader = gl_->glCreateShader(stage);
    gl_->glShaderSource(shader, 1, &source, nullptr);
    gl_->glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl_->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    reason = QStringLiteral("the shader %1 does not compile: %2").arg(QLatin1String(name), logOf(gl_, shader, false));
    gl_->glDeleteShader(shader);
    return 0;
}

unsigned MapRenderer::link(unsigned vertex, unsigned fragment, const char* name, QString& reason) {
    const GLuint program = gl_->glCreateProgram();
    gl_->glAttachShader(program, vertex);
    gl_->glAttachShader(program, fragment);
    gl_->glLinkProgram(program);
    // Once detached, the shaders go away as soon as build deletes them; the linked program no
    // longer needs them.
    gl_->glDetachShader(program, vertex);
    gl_->glDetachShader(program, fragment);
    GLint ok = GL_FALSE;
    gl_->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) {
        // GLSL 330 has no binding= qualifier: both programs read the block
        // from one binding point.
        const GLuint block = gl_->glGetUniformBlockIndex(program, "Uniforms");
        if (block != GL_INVALID_INDEX) {
            gl_->glUniformBlockBinding(program, block, uniformBinding);
            return program;
        }
        reason = QStringLiteral("the program %1 has no uniform block Uniforms").arg(QLatin1String(name));
    } else {
        reason = QStringLiteral("the program %1 does not link: %2").arg(QLatin1String(name), logOf(gl_, program, true));
    }
    gl_->glDeleteProgram(program);
    return 0;
}

bool MapRenderer::build(const MapShaderSources& sources, QString& reason) {
    struct Stage {
        unsigned stage;
        const char* source;
        const char* name;
    };
    const Stage stages[] = {{GL_VERTEX_SHADER, sources.tileVertex, "tileVertex"},
                            {GL_FRAGMENT_SHADER, sources.tileFragment, "tileFragment"},
                            {GL_VERTEX_SHADER, sources.ringVertex, "ringVertex"},
                            {GL_FRAGMENT_SHADER, sources.ringFragment, "ringFragment"}};
    GLuint shaders[4] = {};
    bool ok = true;
    // Stops at the first shader that fails, leaving the rest 0, so that `reason` tells of that one
    // alone.
    for (int i = 0; i < 4 && ok; ++i) ok = (shaders[i] = compile(stages[i].stage, stages[i].source, stages[i].name, reason)) != 0;
    if (ok) ok = (tileProgram_ = link(shaders[0], shaders[1], "tile", reason)) != 0;
    if (ok) ok = (ringProgram_ = link(shaders[2], shaders[3], "ring", reason)) != 0;
    for (GLuint shader : shaders)
        if (shader) gl_->glDeleteShader(shader);
    if (!ok) return false;
    ringRectLocation_ = gl_->glGetUniformLocation(ringProgram_, "ringRect");

    gl_->glGenBuffers(1, &rectBuffer_);
    gl_->glGenBuffers(1, &slotBuffer_);
    gl_->glGenBuffers(1, &litBuffer_);
    gl_->glGenBuffers(1, &uniformBuffer_);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    gl_->glBufferData(GL_UNIFORM_BUFFER, sizeof(MapUniforms), nullptr, GL_DYNAMIC_DRAW);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, 0);

    // Per-instance attributes only: the four corners come from gl_VertexID.
    gl_->glGenVertexArrays(1, &vertexArray_);
    gl_->glBindVertexArray(vertexArray_);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, rectBuffer_);
    gl_->glEnableVertexAttribArray(rectAttribute);
    // The pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so each bind
    // must come before its pointer. A divisor of 1 moves the attribute on per tile instead of per
    // corner.
    gl_->glVertexAttribPointer(rectAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(MapRect), nullptr);
    gl_->glVertexAttribDivisor(rectAttribute, 1);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, slotBuffer_);
    gl_->glEnableVertexAttribArray(slotAttribute);
    gl_->glVertexAttribIPointer(slotAttribute, 1, GL_UNSIGNED_BYTE, 1, nullptr);
    gl_->glVertexAttribDivisor(slotAttribute, 1);
    // Until lit flags come, the slot bytes stand in for them: the shader
    // does not look at them while `lighting` is 0.
    gl_->glEnableVertexAttribArray(litAttribute);
    gl_->glVertexAttribIPointer(litAttribute, 1, GL_UNSIGNED_BYTE, 1, nullptr);
    gl_->glVertexAttribDivisor(litAttribute, 1);
    gl_->glBindVertexArray(0);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Core profile draws nothing without a vertex array bound: the ring's
    // has no attributes at all.
    gl_->glGenVertexArrays(1, &emptyArray_);
    return true;
}

// Zeroing the names lets a second call pass without deleting anything and makes draw return at its
// first test. Clearing context_ keeps the destructor from releasing again.
void MapRenderer::release() {
    dropCache();
    const GLuint buffers[] = {rectBuffer_, slotBuffer_, litBuffer_, uniformBuffer_};
    for (GLuint buffer : buffers)
        if (buffer) gl_->glDeleteBuffers(1, &buffer);
    if (vertexArray_) gl_->glDeleteVertexArrays(1, &vertexArray_);
    if (emptyArray_) gl_->glDeleteVertexArrays(1, &emptyArray_);
    if (tileProgram_) gl_->glDeleteProgram(tileProgram_);
    if (ringProgram_) gl_->glDeleteProgram(ringProgram_);
    rectBuffer_ = slotBuffer_ = litBuffer_ = uniformBuffer_ = vertexArray_ = emptyArray_ = 0;
    tileProgram_ = ringProgram_ = 0;
    context_ = nullptr;
}

// The lit flags are held apart from the tiles so that setLit can change the highlight without
// uploading the tiles again. A count of 10 with 8 rectangles and 10 slots becomes 8, and a
// negative count becomes 0. The flags are marked dirty along with the tiles because their uploaded
// length follows the count.
void MapRenderer::adopt(const MapBuffers& buffers) {
    tiles_ = buffers;
    tiles_.lit.reset();
    lit_ = buffers.lit;
    // Every array holds one entry per drawn tile, so the draw never reads
    // past the end of one that came shorter than the count.
    count_ = std::max<int64_t>(0, std::min({buffers.count, int64_t(buffers.rects.size()), int64_t(buffers.slots.size())}));
    tilesDirty_ = litDirty_ = true;
    cacheValid_ = false;
}

void MapRenderer::setLit(const std::optional<MapLitTiles>& lit) {
    lit_ = lit;
    litDirty_ = true;
    cacheValid_ = false;
}

// The next draw uploads empty arrays, clears to the background and draws no tiles.
void MapRenderer::empty() {
    tiles_ = MapBuffers();
    lit_.reset();
    count_ = 0;
    tilesDirty_ = litDirty_ = true;
    cacheValid_ = false;
}

void MapRenderer::upload() {
    if (tilesDirty_) {
        gl_->glBindBuffer(GL_ARRAY_BUFFER, rectBuffer_);
        gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count_ * sizeof(MapRect)), tiles_.rects.data(), GL_STATIC_DRAW);
        gl_->glBindBuffer(GL_ARRAY_BUFFER, slotBuffer_);
        gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count_), tiles_.slots.data(), GL_STATIC_DRAW);
        // The GPU holds them now; only the rectangles stay, for hover boxes.
        rects_ = std::move(tiles_.rects);
        rects_.resize(size_t(count_));
        tiles_ = MapBuffers();
        tilesDirty_ = false;
    }
    if (litDirty_) {
        hasLit_ = lit_ && !lit_->flags.empty();
        gl_->glBindVertexArray(vertexArray_);
        if (hasLit_) {
            // Flags made for another layout may be short; a missing flag reads as lit.
            std::vector<uint8_t> flags = lit_->flags;
            // Five tiles with three flags get 1 for the last two; surplus flags are dropped.
            flags.resize(size_t(count_), 1);
            gl_->glBindBuffer(GL_ARRAY_BUFFER, litBuffer_);
            gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(flags.size()), flags.data(), GL_STATIC_DRAW);
        } else {
            gl_->glBindBuffer(GL_ARRAY_BUFFER, slotBuffer_);
        }
        // The vertex array remembers the buffer, so switching between flags and slots takes a new
        // pointer call, not just a bind.
        gl_->glVertexAttribIPointer(litAttribute, 1, GL_UNSIGNED_BYTE, 1, nullptr);
        gl_->glBindVertexArray(0);
        gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
        lit_.reset();
        litDirty_ = false;
    }
}

// Makes the offscreen texture in the frame's size, or keeps the one it has. An incomplete
// framebuffer is dropped again and gives false, and draw then goes straight to the target. Making
// one changes the framebuffer binding, so the caller must bind its own afterwards.
bool MapRenderer::ensureCache(int width, int height) {
    if (cacheFramebuffer_ && cacheWidth_ == width && cacheHeight_ == height) return true;
    dropCache();
    gl_->glGenTextures(1, &cacheTexture_);
    gl_->glBindTexture(GL_TEXTURE_2D, cacheTexture_);
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->glBindTexture(GL_TEXTURE_2D, 0);
    gl_->glGenFramebuffers(1, &cacheFramebuffer_);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, cacheFramebuffer_);
    gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, cacheTexture_, 0);
    const bool complete = gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        dropCache();
        return false;
    }
    cacheWidth_ = width;
    cacheHeight_ = height;
    return true;
}

void MapRenderer::dropCache() {
    if (cacheFramebuffer_) gl_->glDeleteFramebuffers(1, &cacheFramebuffer_);
    if (cacheTexture_) gl_->glDeleteTextures(1, &cacheTexture_);
    cacheFramebuffer_ = cacheTexture_ = 0;
    cacheWidth_ = cacheHeight_ = 0;
    cacheValid_ = false;
}

// Clears to the background and draws every tile, into whatever framebuffer
// and scissor box are current.
void MapRenderer::drawTiles(const MapUniforms& block, const MapColor& background) {
    // Clearing obeys the scissor box, so during the hover redraw only that box is cleared and the
    // rest of the copied frame stays.
    gl_->glClearColor(background[0], background[1], background[2], background[3]);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    gl_->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(MapUniforms), &block);
    gl_->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl_->glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding, uniformBuffer_);
    if (count_ > 0) {
        gl_->glUseProgram(tileProgram_);
        gl_->glBindVertexArray(vertexArray_);
        gl_->glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count_));
    }
}

// Runs in a fixed order: upload, state, tiles (straight or by way of the cache), ring on top. The
// framebuffer bound on entry is the target, and it is bound again before the frame is drawn or
// copied into it. Blending, the program and the vertex array are reset at the end.
void MapRenderer::draw(const MapUniforms& uniforms, const MapColor& background, const std::optional<MapRect>& ring) {
    if (!gl_ || !tileProgram_) return;
    upload();

    const int width = int(uniforms.viewport[0]), height = int(uniforms.viewport[1]);
    gl_->glViewport(0, 0, GLsizei(width), GLsizei(height));
    // State is set in full for each frame, since other users of the context may leave their own
    // behind. A scissor box left on would cut off both the clear and the copy.
    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glDisable(GL_STENCIL_TEST);
    gl_->glDisable(GL_CULL_FACE);
    gl_->glDisable(GL_SCISSOR_TEST);
    gl_->glEnable(GL_BLEND);
    // Straight alpha, source over; alpha itself accumulates as coverage.
    gl_->glBlendEquation(GL_FUNC_ADD);
    gl_->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // The caller's `lighting` never counts: only lit flags on the GPU dim tiles.
    MapUniforms block = uniforms;
    block.lighting = hasLit_ ? 1 : 0;
    MapUniforms still = block;
    // With the hovered tile taken out, frames that differ only in hover have equal blocks and
    // share one cached picture.
    still.hovered = -1;

    GLint target = 0;
    gl_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    // A byte that differs in the uniforms, such as a zoom's new offset, makes the kept tiles
    // stale.
    const bool kept = cacheValid_ && cacheWidth_ == width && cacheHeight_ == height &&
                      std::memcmp(&still, &cacheBlock_, sizeof still) == 0 && background == cacheBackground_;
    // A frame without hover that the kept tiles do not hold (a new layout, a
    // zoom's step) is drawn straight: keeping the tiles costs a copy, which
    // pays only once the pointer moves over them.
    const bool cached = (kept || block.hovered >= 0) && width > 0 && height > 0 && ensureCache(width, height);
    if (!cached) {
        // The texture itself stays for the next hovered frame of this size; only its content no
        // longer counts. A hovered frame also comes here when no cache can be made, and `block`
        // then draws the tiles and the hover in a single pass.
        if (!kept) cacheValid_ = false;
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        drawTiles(block, background);
    } else {
        if (!kept) {
            gl_->glBindFramebuffer(GL_FRAMEBUFFER, cacheFramebuffer_);
            drawTiles(still, background);
            cacheBlock_ = still;
            cacheBackground_ = background;
            cacheValid_ = true;
        }
        gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, cacheFramebuffer_);
        gl_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
        gl_->glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        // An index past the tiles leaves the plain copy as the frame.
        if (block.hovered >= 0 && block.hovered < count_ && size_t(block.hovered) < rects_.size()) {
            // Everything the hovered tile draws lies inside its rectangle, so
            // drawing all tiles again within that box alone gives the same
            // pixels as a whole frame drawn with hover.
            const MapRect& r = rects_[size_t(block.hovered)];
            // Rounded outwards so that partly covered pixels are in the box: x = 10.2 and w = 5.5
            // at scale 2 and offset 1 run from 21.4 to 32.4, so the box is 21 to 33. Clamping then
            // keeps it on the canvas, and a tile wholly outside leaves an empty box.
            const double left = std::floor(r.x * block.scale[0] + block.offset[0]);
            const double top = std::floor(r.y * block.scale[1] + block.offset[1]);
            const double right = std::ceil((r.x + r.w) * block.scale[0] + block.offset[0]);
            const double bottom = std::ceil((r.y + r.h) * block.scale[1] + block.offset[1]);
            const int x0 = int(std::clamp(left, 0.0, double(width))), x1 = int(std::clamp(right, 0.0, double(width)));
            const int y0 = int(std::clamp(top, 0.0, double(height))), y1 = int(std::clamp(bottom, 0.0, double(height)));
            if (x1 > x0 && y1 > y0) {
                // In a frame 600 high, rows 100 to 150 from the top become a scissor box that
                // starts at 600 - 150 = 450 and is 50 high.
                gl_->glEnable(GL_SCISSOR_TEST);
                // The box in window coordinates, whose origin is the bottom left.
                gl_->glScissor(x0, height - y1, x1 - x0, y1 - y0);
                drawTiles(block, background);
                gl_->glDisable(GL_SCISSOR_TEST);
            }
        }
    }

    if (ring) {
        // Sent again because the buffer may still hold the cache's block or an earlier frame's: a
        // frame that only copies the kept tiles sends none.
        gl_->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
        gl_->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(MapUniforms), &block);
        gl_->glBindBuffer(GL_UNIFORM_BUFFER, 0);
        gl_->glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding, uniformBuffer_);
        gl_->glUseProgram(ringProgram_);
        gl_->glUniform4f(ringRectLocation_, ring->x, ring->y, ring->w, ring->h);
        gl_->glBindVertexArray(emptyArray_);
        gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    gl_->glBindVertexArray(0);
    gl_->glUseProgram(0);
    gl_->glDisable(GL_BLEND);
}

}  // namespace varnel
