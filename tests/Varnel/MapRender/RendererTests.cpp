// The renderer on a real OpenGL 3.3 core context (Mesa's llvmpipe under
// Xvfb): the uniform block as the driver lays it out, and pixels of a few
// tiles read back from a framebuffer, each checked against the drawing rules
// worked out by hand (inset, rounded corners, hover, dimming, stripes, ring).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <QOpenGLFunctions_3_3_Core>
#include <QtGlobal>

#include "GlFixture.h"
#include "Varnel/Map/MapRenderer.h"

using namespace varnel;
using varnel::test::drawFrame;
using varnel::test::GlContext;

namespace {

constexpr int width = 240, height = 120;

// Colours far apart from each other and from the background.
const MapColor background{0.95f, 0.95f, 0.90f, 1};

MapUniforms frameUniforms(float pointScale = 1) {
    MapUniforms u;
    u.pointScale = pointScale;
    u.hovered = -1;
    u.ringGap = 1;
    u.ringWidth = 2;
    for (int i = 0; i < 9; ++i) u.colors[size_t(i)] = {0.1f * float(i), 0.8f - 0.08f * float(i), 0.3f + 0.05f * float(i), 1};
    u.unaccountedStripe = {0.9f, 0.2f, 0.2f, 1};
    u.pendingStripe = {0.2f, 0.2f, 0.9f, 1};
    u.ring = {0.0f, 0.45f, 0.43f, 1};
    return u;
}

// A: apps, B: media, C: unaccounted (stripes), D: not scanned yet (stripes).
MapBuffers fourTiles() {
    MapBuffers b;
    b.rects = {{20, 20, 80, 80}, {100, 20, 60, 40}, {100, 60, 60, 40}, {160, 20, 60, 80}};
    b.slots = {1, 2, 6, 7};
    b.count = 4;
    return b;
}

MapColor pixel(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

MapColor over(const MapColor& top, float alpha, const MapColor& under) {
    MapColor out{};
    for (int i = 0; i < 3; ++i) out[size_t(i)] = top[size_t(i)] * alpha + under[size_t(i)] * (1 - alpha);
    out[3] = 1;
    return out;
}

MapColor lighten(const MapColor& c) {
    return {c[0] * 0.82f + 0.18f, c[1] * 0.82f + 0.18f, c[2] * 0.82f + 0.18f, c[3]};
}

::testing::AssertionResult near(const MapColor& got, const MapColor& want) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(got[size_t(i)] - want[size_t(i)]) > 2.5f / 255)
            return ::testing::AssertionFailure() << "got (" << got[0] * 255 << ", " << got[1] * 255 << ", "
                                                 << got[2] * 255 << ") want (" << want[0] * 255 << ", "
                                                 << want[1] * 255 << ", " << want[2] * 255 << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(MapRendererGl, UniformBlockOffsetsFromTheDriverMatchTheStruct) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    QString reason;
    auto renderer = MapRenderer::make(&reason);
    ASSERT_TRUE(renderer) << reason.toStdString();
    QOpenGLFunctions_3_3_Core* f = renderer->functions();

    struct Member {
        const char* name;
        size_t offset;
    };
    const Member members[] = {
        {"viewport", offsetof(MapUniforms, viewport)},
        {"scale", offsetof(MapUniforms, scale)},
        {"offset", offsetof(MapUniforms, offset)},
        {"pointScale", offsetof(MapUniforms, pointScale)},
        {"hovered", offsetof(MapUniforms, hovered)},
        {"ringGap", offsetof(MapUniforms, ringGap)},
        {"ringWidth", offsetof(MapUniforms, ringWidth)},
        {"lighting", offsetof(MapUniforms, lighting)},
        {"colors[0]", offsetof(MapUniforms, colors)},
        {"unaccountedStripe", offsetof(MapUniforms, unaccountedStripe)},
        {"pendingStripe", offsetof(MapUniforms, pendingStripe)},
        {"ring", offsetof(MapUniforms, ring)},
    };
    for (GLuint program : {renderer->tileProgram(), renderer->ringProgram()}) {
        SCOPED_TRACE(program == renderer->tileProgram() ? "tile program" : "ring program");
        const GLuint block = f->glGetUniformBlockIndex(program, "Uniforms");
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint size = 0, binding = -1;
        f->glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        f->glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(size_t(size), sizeof(MapUniforms));
        EXPECT_EQ(GLuint(binding), MapRenderer::uniformBinding);
        for (const Member& m : members) {
            GLuint index = GL_INVALID_INDEX;
            f->glGetUniformIndices(program, 1, &m.name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << m.name;
            GLint offset = -1, owner = -1;
            f->glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
            f->glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &owner);
            EXPECT_EQ(size_t(offset), m.offset) << m.name;
            EXPECT_EQ(GLuint(owner), block) << m.name;
        }
        const char* colors = "colors[0]";
        GLuint index = GL_INVALID_INDEX;
        f->glGetUniformIndices(program, 1, &colors, &index);
        GLint stride = 0, count = 0;
        f->glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
        f->glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &count);
        EXPECT_EQ(stride, GLint(sizeof(MapColor)));
        EXPECT_EQ(count, 9);
    }
}

TEST(MapRendererGl, TilesShowSlotColoursWithGapsAndRoundedCorners) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    renderer->adopt(fourTiles());
    EXPECT_EQ(renderer->tileCount(), 4);
    const MapUniforms u = frameUniforms();
    const QImage image = drawFrame(*renderer, width, height, u, background);

    EXPECT_TRUE(near(pixel(image, 60, 60), u.colors[1]));   // A's middle
    EXPECT_TRUE(near(pixel(image, 130, 40), u.colors[2]));  // B's middle
    EXPECT_TRUE(near(pixel(image, 5, 5), background));     // around the map
    // A is drawn one pixel in from each side (21-99): the pixel just inside
    // its left edge is full colour, the first one outside is background, and
    // between A and B two background columns make the gap.
    EXPECT_TRUE(near(pixel(image, 21, 60), u.colors[1]));
    EXPECT_TRUE(near(pixel(image, 20, 60), background));
    EXPECT_TRUE(near(pixel(image, 98, 40), u.colors[1]));
    EXPECT_TRUE(near(pixel(image, 99, 40), background));
    EXPECT_TRUE(near(pixel(image, 100, 40), background));
    EXPECT_TRUE(near(pixel(image, 101, 40), u.colors[2]));
    // Between B and C, one above the other.
    EXPECT_TRUE(near(pixel(image, 130, 59), background));
    EXPECT_TRUE(near(pixel(image, 130, 60), background));
    // Corner radius 3: the corner pixel of the drawn rectangle is background,
    // three pixels along the edge it is colour.
    EXPECT_TRUE(near(pixel(image, 21, 21), background));
    EXPECT_TRUE(near(pixel(image, 98, 98), background));
    EXPECT_TRUE(near(pixel(image, 24, 21), u.colors[1]));
    EXPECT_TRUE(near(pixel(image, 21, 24), u.colors[1]));
}

TEST(MapRendererGl, BackingScaleTwoDoublesInsetRadiusAndRing) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    renderer->adopt(fourTiles());
    const MapUniforms u = frameUniforms(2);
    // Inset 2, radius 6: A's drawn edge is at x = 22.
    const QImage tiles = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(tiles, 22, 60), u.colors[1]));
    EXPECT_TRUE(near(pixel(tiles, 21, 60), background));
    EXPECT_TRUE(near(pixel(tiles, 22, 22), background));
    EXPECT_TRUE(near(pixel(tiles, 28, 22), u.colors[1]));
    EXPECT_TRUE(near(pixel(tiles, 22, 28), u.colors[1]));
    // The ring's band runs from 2 to 6 pixels outside that edge (x 16-20).
    const QImage ringed = drawFrame(*renderer, width, height, u, background, MapRect{20, 20, 80, 80});
    EXPECT_TRUE(near(pixel(ringed, 18, 60), u.ring));
    EXPECT_TRUE(near(pixel(ringed, 17, 60), u.ring));
    EXPECT_TRUE(near(pixel(ringed, 15, 60), background));
    EXPECT_TRUE(near(pixel(ringed, 20, 60), background));
    EXPECT_TRUE(near(pixel(ringed, 60, 60), u.colors[1]));
}

TEST(MapRendererGl, SmallTilesShrinkByAtMostFifteenPercentAndRoundLess) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    // At scale 2 a 4 × 4-pixel tile is inset by 0.6 pixels (15 %), not 2,
    // so it spans 40.6-43.4: the four pixels whose centres lie inside are
    // fully covered, their neighbours are background.
    MapBuffers small;
    small.rects = {{40, 40, 4, 4}};
    small.slots = {2};
    small.count = 1;
    renderer->adopt(small);
    MapUniforms u = frameUniforms(2);
    QImage image = drawFrame(*renderer, width, height, u, background);
    for (int y = 40; y < 44; ++y)
        for (int x = 40; x < 44; ++x) {
            const bool inside = x > 40 && x < 43 && y > 40 && y < 43;
            EXPECT_TRUE(near(pixel(image, x, y), inside ? u.colors[2] : background)) << x << "," << y;
        }
    // A 1 × 1-point tile at scale 1: inset 0.15, corner radius a quarter of
    // its 0.7-pixel side (not 3 points): its one pixel is 85 % covered.
    MapBuffers dot;
    dot.rects = {{60, 60, 1, 1}};
    dot.slots = {2};
    dot.count = 1;
    renderer->adopt(dot);
    u = frameUniforms(1);
    image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), over(u.colors[2], 0.85f, background)));
    EXPECT_TRUE(near(pixel(image, 61, 60), background));
}

TEST(MapRendererGl, RingBandLiesOneToThreePointsOutsideTheTile) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    const MapUniforms u = frameUniforms();
    // Before any layout: background and the ring alone.
    for (bool withTiles : {false, true}) {
        SCOPED_TRACE(withTiles ? "over tiles" : "no layout");
        if (withTiles) renderer->adopt(fourTiles());
        const QImage image = drawFrame(*renderer, width, height, u, background, MapRect{20, 20, 80, 80});
        // A's drawn left edge is at x = 21: the band covers 18-20.
        EXPECT_TRUE(near(pixel(image, 16, 60), background));
        EXPECT_TRUE(near(pixel(image, 18, 60), u.ring));
        EXPECT_TRUE(near(pixel(image, 19, 60), u.ring));
        EXPECT_TRUE(near(pixel(image, 20, 60), background));
        // Top edge at y = 21, same band above it; the ring lies over
        // whatever tile is next to it (B starts at x = 101, the band right
        // of A covers 100-102).
        EXPECT_TRUE(near(pixel(image, 60, 18), u.ring));
        EXPECT_TRUE(near(pixel(image, 101, 40), u.ring));
        // The corner keeps the tile's radius: the band's outer corner is round.
        EXPECT_TRUE(near(pixel(image, 17, 17), background));
        EXPECT_TRUE(near(pixel(image, 60, 60), withTiles ? u.colors[1] : background));
    }
}

TEST(MapRendererGl, HoverLightensExactlyTheHoveredTile) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    renderer->adopt(fourTiles());
    MapUniforms u = frameUniforms();
    struct Case {
        int32_t hovered;
        bool aLight, bLight;
    } cases[] = {{-1, false, false}, {0, true, false}, {1, false, true}, {7, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hovered);
        u.hovered = c.hovered;
        const QImage image = drawFrame(*renderer, width, height, u, background);
        EXPECT_TRUE(near(pixel(image, 60, 60), c.aLight ? lighten(u.colors[1]) : u.colors[1]));
        EXPECT_TRUE(near(pixel(image, 130, 40), c.bLight ? lighten(u.colors[2]) : u.colors[2]));
    }
}

TEST(MapRendererGl, UnlitTilesDrawAtTwentyTwoPercentOnlyUnderLitFlags) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    MapUniforms u = frameUniforms();
    u.lighting = 1;  // the caller's value never counts
    const MapColor dimA = over(u.colors[1], 0.22f, background), dimB = over(u.colors[2], 0.22f, background);

    MapBuffers tiles = fourTiles();
    renderer->adopt(tiles);
    QImage image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), u.colors[1])) << "no flags, every tile lit";

    tiles.lit = MapLitTiles{{0, 1, 1, 1}, 3};
    renderer->adopt(tiles);
    image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), dimA));
    EXPECT_TRUE(near(pixel(image, 130, 40), u.colors[2]));

    renderer->setLit(MapLitTiles{{1, 0, 1, 1}, 4});
    u.lighting = 0;
    image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), u.colors[1]));
    EXPECT_TRUE(near(pixel(image, 130, 40), dimB)) << "flags bound, whatever the caller's lighting";

    // Flags shorter than the layout (made for another one): the rest read as lit.
    renderer->setLit(MapLitTiles{{0}, 5});
    image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), dimA));
    EXPECT_TRUE(near(pixel(image, 130, 40), u.colors[2]));

    renderer->setLit(std::nullopt);
    u.lighting = 1;
    image = drawFrame(*renderer, width, height, u, background);
    EXPECT_TRUE(near(pixel(image, 60, 60), u.colors[1]));
    EXPECT_TRUE(near(pixel(image, 130, 40), u.colors[2]));
}

TEST(MapRendererGl, StripesFollowTheScreenNotTheTile) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    renderer->adopt(fourTiles());
    // Unaccounted: 3 points of base colour, 4 of stripe per 7; not scanned
    // yet: 6 and 6 per 12; measured across the diagonal from the window's
    // top-left corner, in points. Panning moves the tiles, not the stripes.
    struct Case {
        float pointScale;
        float panX;
    } cases[] = {{1, 0}, {1, 13}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.pointScale << " pan " << c.panX);
        MapUniforms u = frameUniforms(c.pointScale);
        u.offset = {c.panX, 0};
        const QImage image = drawFrame(*renderer, width, height, u, background);
        struct Striped {
            MapRect rect;
            uint8_t slot;
            float period, base;
            MapColor stripe;
        } tiles[] = {{{100, 60, 60, 40}, 6, 7, 3, u.unaccountedStripe}, {{160, 20, 60, 80}, 7, 12, 6, u.pendingStripe}};
        for (const Striped& t : tiles) {
            int checked = 0, stripes = 0, wrong = 0;
            for (int y = int(t.rect.y) + 6; y < int(t.rect.y + t.rect.h) - 6; ++y) {
                for (int x = int(t.rect.x + c.panX) + 6; x < int(t.rect.x + t.rect.w + c.panX) - 6 && x < width; ++x) {
                    const float along = (float(x) + 0.5f + float(y) + 0.5f) / (1.41421356f * c.pointScale);
                    const float phase = std::fmod(along, t.period);
                    // Pixels on a stripe's edge may go either way.
                    if (std::fabs(phase - t.base) < 0.5f || phase < 0.5f || phase > t.period - 0.5f) continue;
                    const bool stripe = phase >= t.base;
                    ++checked;
                    stripes += stripe;
                    if (!near(pixel(image, x, y), stripe ? t.stripe : u.colors[t.slot])) ++wrong;
                }
            }
            EXPECT_GT(checked, 200);
            EXPECT_GT(stripes, checked / 4);
            EXPECT_LT(stripes, checked * 3 / 4);
            EXPECT_EQ(wrong, 0) << "slot " << int(t.slot) << " of " << checked;
        }
    }
}

TEST(MapRendererGl, OnlyBackgroundWithoutTiles) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    ASSERT_TRUE(renderer);
    const MapUniforms u = frameUniforms();
    auto onlyBackground = [&](const QImage& image) {
        int other = 0;
        for (int y = 0; y < height; y += 3)
            for (int x = 0; x < width; x += 3) other += !near(pixel(image, x, y), background);
        return other;
    };
    EXPECT_EQ(onlyBackground(drawFrame(*renderer, width, height, u, background)), 0) << "before any layout";
    renderer->adopt(fourTiles());
    EXPECT_GT(onlyBackground(drawFrame(*renderer, width, height, u, background)), 0);
    renderer->empty();
    EXPECT_EQ(renderer->tileCount(), 0);
    EXPECT_EQ(onlyBackground(drawFrame(*renderer, width, height, u, background)), 0) << "emptied";

    // Tiles of zero width or height draw nothing; a count beyond the arrays
    // draws only the tiles that exist.
    MapBuffers flat;
    flat.rects = {{20, 20, 0, 80}, {40, 20, 80, 0}};
    flat.slots = {1, 2};
    flat.count = 5;
    renderer->adopt(flat);
    EXPECT_EQ(renderer->tileCount(), 2);
    EXPECT_EQ(onlyBackground(drawFrame(*renderer, width, height, u, background)), 0) << "flat tiles";

    // A slot byte beyond the nine draws as `other`.
    MapBuffers odd;
    odd.rects = {{20, 20, 80, 80}};
    odd.slots = {200};
    odd.count = 1;
    renderer->adopt(odd);
    EXPECT_TRUE(near(pixel(drawFrame(*renderer, width, height, u, background), 60, 60), u.colors[0]));
}

namespace {

QStringList* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (captured && type == QtWarningMsg && context.category && std::strcmp(context.category, "varnel.map") == 0)
        captured->append(message);
}

}  // namespace

TEST(MapRendererGl, ShadersThatFailKeepNoRendererAndLogTheDriversWords) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    MapShaderSources notCompiling = mapShaderSources();
    notCompiling.tileFragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0) this is not glsl; }\n";
    MapShaderSources notLinking = mapShaderSources();
    // Compiles, but calls a function that no stage defines.
    notLinking.ringFragment =
        "#version 330 core\nout vec4 c;\nvec4 nowhere();\nvoid main() { c = nowhere(); }\n";
    struct Case {
        const MapShaderSources* sources;
        const char* says;
    } cases[] = {{&notCompiling, "the shader tileFragment does not compile: "},
                 {&notLinking, "the program ring does not link: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        QStringList messages;
        captured = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        QString reason;
        const auto renderer = MapRenderer::make(&reason, *c.sources);
        qInstallMessageHandler(previous);
        captured = nullptr;
        EXPECT_FALSE(renderer);
        ASSERT_TRUE(reason.startsWith(QLatin1String(c.says))) << reason.toStdString();
        // The driver's own log follows, not a placeholder.
        const QString log = reason.mid(int(std::strlen(c.says)));
        EXPECT_GT(log.size(), 5);
        EXPECT_NE(log, QStringLiteral("(no log)"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(log)) << messages[0].toStdString();
    }
}

TEST(MapRendererGl, RefusesWithoutACurrentContext) {
    // No context has been made current on this thread in this test.
    if (QOpenGLContext::currentContext()) QOpenGLContext::currentContext()->doneCurrent();
    QString reason;
    EXPECT_FALSE(MapRenderer::make(&reason));
    EXPECT_EQ(reason, QStringLiteral("no OpenGL context is current"));
}

// Hover frames come from the kept tiles plus the hovered tile's box drawn
// again: moving the pointer from tile to tile must leave no trace, and a
// hover frame must differ from the still frame only inside the hovered box,
// also for tiles drawn over their folder's tile and at fractional scales.
TEST(MapRendererGl, HoverFramesFromKeptTilesMatchFramesDrawnAfresh) {
    GlContext gl;
    VARNEL_NEED_GL(gl);
    auto renderer = MapRenderer::make();
    auto fresh = MapRenderer::make();
    ASSERT_TRUE(renderer && fresh);
    MapBuffers tiles;
    // A folder's tile with two children drawn over it, and a neighbour.
    tiles.rects = {{10, 10, 120, 90}, {14, 24, 60, 70}, {76, 24, 50, 70}, {132, 10, 90, 90}};
    tiles.slots = {3, 1, 2, 4};
    tiles.count = 4;
    renderer->adopt(tiles);
    MapUniforms u = frameUniforms(1.25f);
    u.scale = {0.83f, 0.91f};
    u.offset = {3.4f, 2.7f};

    const QImage still = drawFrame(*renderer, width, height, u, background);
    u.hovered = 0;
    drawFrame(*renderer, width, height, u, background);
    u.hovered = 2;
    const QImage child = drawFrame(*renderer, width, height, u, background);
    u.hovered = -1;
    EXPECT_EQ(drawFrame(*renderer, width, height, u, background), still) << "the hover left a trace";

    fresh->adopt(tiles);
    u.hovered = 2;
    EXPECT_EQ(drawFrame(*fresh, width, height, u, background), child);

    // Outside the child's box every pixel is the still frame's.
    const MapRect& r = tiles.rects[2];
    const int x0 = int(std::floor(r.x * u.scale[0] + u.offset[0])), x1 = int(std::ceil((r.x + r.w) * u.scale[0] + u.offset[0]));
    const int y0 = int(std::floor(r.y * u.scale[1] + u.offset[1])), y1 = int(std::ceil((r.y + r.h) * u.scale[1] + u.offset[1]));
    int changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (still.pixel(x, y) == child.pixel(x, y)) continue;
            ++changed;
            ASSERT_TRUE(x >= x0 && x < x1 && y >= y0 && y < y1) << "changed at " << x << ", " << y;
        }
    EXPECT_GT(changed, 1000);
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    EXPECT_TRUE(near(pixel(child, cx, cy), lighten(u.colors[2])));
    EXPECT_TRUE(near(pixel(still, cx, cy), u.colors[2]));
}
