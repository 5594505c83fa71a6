// varnel-app-bench render and render-shots: the map's OpenGL renderer on its
// own, in an offscreen OpenGL 3.3 core context (run under `xvfb-run -a` with
// LIBGL_ALWAYS_SOFTWARE=1 to measure llvmpipe).
//
//   render [SOURCE] [--width W] [--height H] [--frames N]
//       redraws of one layout into a W × H framebuffer (1280 × 800 by
//       default), each waited for with glFinish; SOURCE is a folder (scanned
//       first), a saved index, "grid:CxR" for C × R equal tiles, or nothing
//       for a grid of 50,000 (250 × 200)
//   render-shots DIR FOLDER
//       PNG pictures of FOLDER's map, light and dark, at 1× and 2×, with the
//       labels, a hovered tile, the selection ring, unaccounted and
//       not-scanned-yet tiles, and again with the developer kind lit

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Map/MapColors.h"
#include "Varnel/Map/MapLabel.h"
#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Map/MapSurface.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Map/MapLight.h"
#include "bench/app/Render.h"
#include "bench/app/BenchSources.h"

namespace bench {

using namespace varnel;

namespace {

// Draws map layouts through a MapRenderer into framebuffer objects, then either times the redraws
// or saves them as pictures. Both commands create the QApplication first and then open a Gl, whose
// context has to stay current for every buffer, target and draw that follows. A layout, from an
// index or a made-up grid, becomes MapBuffers that the renderer adopts, and is drawn with the
// uniforms of one set of colors. render keeps one target for all its frames, while renderShots
// makes one per picture, reads it back and paints the labels over it on the CPU.
struct Gl {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<MapRenderer> renderer;

    // Leaves the context current when it succeeds, since callers make framebuffers and draw
    // without binding it again. The renderer is made last because OpenGL objects belong to the
    // context that is current at their creation. Its reason for failing goes to stderr here, and
    // the caller adds a line of its own and exits with 1.
    bool open() {
        surface.setFormat(MapSurface::requestedFormat());
        surface.create();
        context.setFormat(MapSurface::requestedFormat());
        if (!context.create() || !context.makeCurrent(&surface)) return false;
        QString reason;
        renderer = MapRenderer::make(&reason);
        if (!renderer) std::fprintf(stderr, "render: %s\n", qPrintable(reason));
        return bool(renderer);
    }
    // The body runs before the members go, so the renderer is released while its context and
    // surface still exist. The members are destroyed in reverse order, so the renderer must stay
    // declared after the context, and the context after the surface.
    ~Gl() {
        if (renderer && QOpenGLContext::currentContext() == &context) renderer.reset();
    }
};

// The canvas's layout rules: 2-pixel smallest tiles, frames above 16 points.
MapLayout layoutOf(const IndexMapTree& tree, float width, float height, float scale) {
    // Width and height are framebuffer pixels. At scale 2 the frame threshold becomes 32 pixels,
    // still 16 points, while the smallest tile stays at 2 pixels.
    return MapLayout::make(tree, tree.root(), width, height, 2, 16 * scale);
}

// Fills rectangles, slots and nodes in step, one entry each per tile, row by row. Both counts must
// be at least 1, as the size is divided by them; render checks that. No tile bytes are set, so
// paintLabels, which reads them, is for layouts made from a tree.
MapLayout grid(int columns, int rows, float width, float height) {
    MapLayout layout;
    layout.width = width;
    layout.height = height;
    // 250 × 200 tiles in 1280 × 800 come out at 5.12 × 4 pixels each.
    const float w = width / float(columns), h = height / float(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            layout.tileRects.push_back({float(c) * w, float(r) * h, w, h});
            // Mixes slots 0 to 8 so neighbours differ: row 0 repeats 0, 3, 6, row 1 repeats 7, 1,
            // 4 and row 2 repeats 5, 8, 2, so three rows use all nine.
            layout.tileSlots.push_back(uint8_t((r * 7 + c * 3) % 9));
            layout.tileNodes.push_back(uint32_t(r * columns + c));
        }
    return layout;
}

// Takes the viewport in framebuffer pixels, with the scale beside it to turn points into pixels.
// The hovered tile is not set here, because it changes from frame to frame and is the caller's to
// choose.
MapUniforms uniformsFor(const MapColors& colors, float width, float height, float scale) {
    MapUniforms u;
    u.viewport = {width, height};
    u.pointScale = scale;
    u.colors = colors.slots;
    u.unaccountedStripe = colors.unaccountedStripe;
    u.pendingStripe = colors.pendingStripe;
    u.ring = colors.ring;
    return u;
}

// A tile's node is either an entry of the index or a marker value. The slot and the markers are
// therefore tested before the index is asked for a name, and a node outside the index gives an
// empty name.
QString nameOf(const ScanIndex& index, const MapLayout& layout, size_t tile) {
    const uint32_t node = layout.tileNodes[tile];
    if (layout.tileSlots[tile] == uint8_t(MapSlot::smallItems)) return QStringLiteral("Smaller items");
    if (node == MapNode::notScannedYet) return QStringLiteral("Not scanned yet");
    if (node == MapNode::unaccounted) return QStringLiteral("Unaccounted");
    if (node == MapNode::macOS) return QStringLiteral("System and other volumes");
    return node < index.count() ? QString::fromStdString(index.name(node)) : QString();
}

// The labels as the overlay draws them: name and size in 12-pixel type.
void paintLabels(QImage& image, const ScanIndex& index, const MapLayout& layout, const MapColors& colors,
                 const Appearance& appearance, float scale, const std::vector<uint8_t>* lit) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on everything is drawn in points. At scale 2 a tile 300 pixels wide is handled as
    // 150 points, and the 12-pixel type covers 24 pixels.
    painter.scale(scale, scale);
    QFont nameFont;
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::DemiBold);
    QFont sizeFont;
    sizeFont.setPixelSize(12);
    const QColor onKind = Palette::onKind.in(appearance);
    for (size_t tile = 0; tile < layout.tileRects.size(); ++tile) {
        const MapRect& r = layout.tileRects[tile];
        if (!MapLabelPlacement::fits(r, scale)) continue;
        const QRectF rect(r.x / scale, r.y / scale, r.w / scale, r.h / scale);
        // A flag of 0 means the tile is not of the lit kind, so its label fades with it. Without
        // flags, or past their end, nothing is dimmed.
        const bool dim = lit && tile < lit->size() && (*lit)[tile] == 0;
        const QColor base = colors.lightText[layout.tileSlots[tile]] ? QColor(Qt::white) : onKind;
        QColor name = base, size = base;
        name.setAlphaF(MapLabelPlacement::nameAlpha(dim));
        size.setAlphaF(MapLabelPlacement::sizeAlpha(dim));
        const QRectF nameRect = MapLabelPlacement::nameRect(rect), sizeRect = MapLabelPlacement::sizeRect(rect);
        QString sizeText = Formats::bytes(layout.tileBytes[tile]);
        if (layout.tileSlots[tile] == uint8_t(MapSlot::notScannedYet)) sizeText = QStringLiteral("about ") + sizeText;
        painter.setFont(nameFont);
        painter.setPen(name);
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop,
                         painter.fontMetrics().elidedText(nameOf(index, layout, tile), Qt::ElideRight, int(nameRect.width())));
        painter.setFont(sizeFont);
        painter.setPen(size);
        painter.drawText(sizeRect, Qt::AlignLeft | Qt::AlignTop,
                         painter.fontMetrics().elidedText(sizeText, Qt::ElideRight, int(sizeRect.width())));
    }
}

}  // namespace

int render(int argc, char** argv) {
    std::string source;
    int width = 1280, height = 800, frames = 60;
    for (int i = 0; i < argc; ++i) {
        // atoi gives 0 for text that is no number, which the size check below rejects. The frame
        // count is raised to at least 1 instead, so the medians have an entry to read.
        if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) width = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) height = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (source.empty()) source = argv[i];
        else return std::fprintf(stderr, "render: unexpected argument %s\n", argv[i]), 2;
    }
    if (width <= 0 || height <= 0) return std::fprintf(stderr, "render: bad size\n"), 2;
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    Gl gl;
    if (!gl.open()) return std::fprintf(stderr, "render: no OpenGL 3.3 core renderer on this display\n"), 1;

    MapLayout layout;
    std::shared_ptr<ScanIndex> index;
    try {
        int columns = 250, rows = 200;
        // Both numbers must be read for a grid: "grid:100x50" gives 100 columns and 50 rows. An
        // empty source keeps the defaults, and other text is handed to indexOf as a folder or
        // saved index.
        if (source.empty() || std::sscanf(source.c_str(), "grid:%dx%d", &columns, &rows) == 2) {
            if (columns < 1 || rows < 1) return std::fprintf(stderr, "render: bad grid\n"), 2;
            layout = grid(columns, rows, float(width), float(height));
        } else {
            index = indexOf(source);
            if (!index) return std::fprintf(stderr, "render: cannot scan %s\n", source.c_str()), 1;
            const IndexMapTree tree(index, {});
            layout = layoutOf(tree, float(width), float(height), 1);
        }
    } catch (const std::exception& error) {
        return std::fprintf(stderr, "render: %s: %s\n", source.c_str(), error.what()), 1;
    }
    const MapColors colors = resolveColors({false, false});
    MapUniforms u = uniformsFor(colors, float(width), float(height), 1);
    QOpenGLFramebufferObject target(width, height);
    target.bind();
    QOpenGLFunctions_3_3_Core* f = gl.renderer->functions();

    QElapsedTimer clock;
    clock.start();
    // The clock already runs, so the first frame's time includes building the buffers and handing
    // them over.
    gl.renderer->adopt(MapBuffers(layout, nullptr, 0));
    gl.renderer->draw(u, colors.background, std::nullopt);
    // OpenGL calls may return before the drawing is done. Without this wait the clock would
    // measure little more than queueing the commands.
    f->glFinish();
    const double first = double(clock.nsecsElapsed()) / 1e6;
    // Whole redraws (every tile drawn again, no hover), then hover frames
    // (the kept tiles and the hovered tile's box) with a moving hover, as
    // while the pointer crosses the map.
    std::vector<double> ms, hoverMs;
    // With 60 frames this makes 120 draws: 0 to 59 are whole redraws, 60 to 119 hover frames.
    for (int frame = 0; frame < 2 * frames; ++frame) {
        const bool whole = frame < frames;
        // The hover jumps 97 tiles a frame, wrapping at the end: with 50,000 tiles frame 60 hovers
        // tile 5,820 and frame 61 tile 5,917. The maximum with 1 avoids a remainder by zero for an
        // empty layout.
        u.hovered = whole ? -1 : int32_t(frame * 97 % std::max<size_t>(1, layout.tileRects.size()));
        // Dropped before the clock restarts, so only the redraw that follows is timed.
        if (whole) gl.renderer->forgetKeptTiles();
        clock.restart();
        gl.renderer->draw(u, colors.background, std::nullopt);
        f->glFinish();
        (whole ? ms : hoverMs).push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    target.release();
    // Sorted so the figures can be read by position: of 60 times the median is entry 30 and the
    // 95th percentile entry 57, counted from 0.
    std::sort(ms.begin(), ms.end());
    std::sort(hoverMs.begin(), hoverMs.end());
    std::printf("render tiles=%zu width=%d height=%d frames=%d first_frame_ms=%.2f frame_ms_median=%.2f "
                "frame_ms_p95=%.2f hover_frame_ms_median=%.2f renderer=%s\n",
                layout.tileRects.size(), width, height, frames, first, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], hoverMs[hoverMs.size() / 2],
                reinterpret_cast<const char*>(f->glGetString(GL_RENDERER)));
    return 0;
}

int renderShots(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: varnel-app-bench render-shots DIR FOLDER\n"), 2;
    const QString folder = QString::fromLocal8Bit(argv[0]);
    std::filesystem::create_directories(argv[0]);
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    Gl gl;
    if (!gl.open()) return std::fprintf(stderr, "render-shots: no OpenGL 3.3 core renderer on this display\n"), 1;
    const std::shared_ptr<ScanIndex> index = readSource("render-shots", argv[1]);
    if (!index) return 1;
    // With an unaccounted and a not-scanned-yet tile, to show their stripes.
    const int64_t total = index->totalSize()[0];
    // The two extra sizes are invented shares of the root's total: for 1,800 bytes, 300
    // unaccounted and 200 not scanned yet.
    const IndexMapTree tree(index, {{MapNode::unaccounted, total / 6, MapSlot::unaccounted},
                                    {MapNode::notScannedYet, total / 9, MapSlot::notScannedYet}});
    // A map pane's size in logical pixels.
    const float pointsWide = 900, pointsHigh = 560;
    int written = 0;
    for (const float scale : {1.0f, 2.0f}) {
        // Gives 900 × 560 and 1800 × 1120 pixels. The layout is made anew for each, as its
        // rectangles are in pixels.
        const int width = int(pointsWide * scale), height = int(pointsHigh * scale);
        const MapLayout layout = layoutOf(tree, float(width), float(height), scale);
        // Hover the largest tile, select the second largest, and light the developer kind.
        std::vector<int32_t> bySize(layout.tileRects.size());
        // Tile numbers are sorted rather than the tiles, because the hover and the label flags
        // refer to positions in the layout.
        for (size_t i = 0; i < bySize.size(); ++i) bySize[i] = int32_t(i);
        std::sort(bySize.begin(), bySize.end(), [&](int32_t a, int32_t b) {
            const MapRect &ra = layout.tileRects[size_t(a)], &rb = layout.tileRects[size_t(b)];
            return ra.w * ra.h > rb.w * rb.h;
        });
        // An empty layout has no hover (-1), and one with a single tile has no ring.
        const int32_t hovered = bySize.empty() ? -1 : bySize[0];
        const std::optional<MapRect> ring =
            bySize.size() > 1 ? std::optional<MapRect>(layout.tileRects[size_t(bySize[1])]) : std::nullopt;
        const MapLight light(MapSlot::developer);
        for (const bool dark : {false, true}) {
            for (const bool lit : {false, true}) {
                const Appearance appearance{dark, false};
                const MapColors colors = resolveColors(appearance);
                // Kept in a variable because the labels below read its lit flags again, so tiles
                // and text dim alike.
                MapBuffers buffers = lit ? MapBuffers(layout, &light, 1) : MapBuffers(layout, nullptr, 0);
                gl.renderer->adopt(buffers);
                MapUniforms u = uniformsFor(colors, float(width), float(height), scale);
                // Lit pictures leave out the hover and the ring, so the light is all that sets
                // tiles apart.
                u.hovered = lit ? -1 : hovered;
                QOpenGLFramebufferObject target(width, height);
                target.bind();
                gl.renderer->draw(u, colors.background, lit ? std::nullopt : ring);
                // OpenGL counts rows from the bottom and QImage from the top, hence the flip.
                // RGB32 drops the alpha channel.
                QImage image = target.toImage(true).convertToFormat(QImage::Format_RGB32);
                target.release();
                // paintLabels scales its painter itself; a higher ratio on the image would enlarge
                // the labels a second time.
                image.setDevicePixelRatio(1);
                paintLabels(image, *index, layout, colors, appearance, scale, buffers.lit ? &buffers.lit->flags : nullptr);
                const QString path = folder + QStringLiteral("/map") + (lit ? QStringLiteral("-lit") : QString()) +
                                     (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) +
                                     (scale > 1 ? QStringLiteral("@2x") : QString()) + QStringLiteral(".png");
                if (image.save(path)) ++written;
                std::printf("render-shots file=%s tiles=%zu\n", qPrintable(path), layout.tileRects.size());
            }
        }
    }
    std::printf("render-shots written=%d folder=%s\n", written, argv[0]);
    // Two scales, two appearances and lit or not make 8 pictures; one that could not be saved is
    // not counted, and the command then exits with 1.
    return written == 8 ? 0 : 1;
}

}  // namespace bench
