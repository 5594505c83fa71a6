// varnel-app-bench map and map-shots: the map's widget in a real window
// (run under `xvfb-run -a` with LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe).
//
//   map INDEX [--size WxH] [--frames N]
//       a 1280 × 800 window (by default) that shows the saved index: the
//       first frame after opening it (open, layout on the pool, install,
//       draw), the redraw times of that frame, hover to repaint (a pointer
//       move over another tile until its frame is drawn) and the frames per
//       second of a 0.35 s zoom into the largest folder
//   map-shots DIR SOURCE
//       PNG pictures of the map pane showing SOURCE (a folder, scanned first,
//       or a saved index), light and dark: with labels and a selection, with
//       the hover card, with the developer kind lit, mid-zoom and zoomed in;
//       under QT_SCALE_FACTOR=2 the names end in "@2x"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QVBoxLayout>
#include <QWindow>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Map/MapRenderer.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Map/MapTipView.h"
#include "Varnel/Model/MapState.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "bench/app/BenchSources.h"

namespace {

using namespace varnel;
using Clock = std::chrono::steady_clock;

using bench::msSince;
using bench::percentile;
using bench::until;

// Waits for the frames in flight to reach the screen's buffer.
void finish(MapCanvasWidget& widget) {
    widget.makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    widget.doneCurrent();
}

// The layout's largest folder, to zoom into.
std::optional<uint32_t> largestFolder(const MapLayout& layout) {
    std::optional<uint32_t> best;
    float area = 0;
    for (size_t i = 0; i < layout.folderNodes.size(); ++i) {
        const std::optional<MapRect> frame = layout.frameOf(layout.folderNodes[i]);
        if (frame && frame->w * frame->h > area) {
            area = frame->w * frame->h;
            best = layout.folderNodes[i];
        }
    }
    return best;
}

void moveTo(QWidget& widget, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

struct Window {
    MapState state;
    PoolExecutor executor;
    MapCanvasWidget widget{state, executor, ScanClock::system()};
    int64_t frames = 0;

    Window(int width, int height, bool alone = true) {
        QObject::connect(&widget, &MapCanvasWidget::frameDrawn, [this] { ++frames; });
        if (!alone) return;
        widget.resize(width, height);
        widget.show();
    }
    virtual ~Window() = default;
    virtual QWidget& shown() { return widget; }
    bool open() {
        QWindow* handle = shown().window()->windowHandle();
        if (!until([&] { return handle && handle->isExposed(); }, 10)) return false;
        return until([&] { return frames > 0 || !widget.failure().isEmpty(); }, 10) && widget.renderer();
    }
    // Runs the loop until one more frame was drawn.
    bool nextFrame() {
        const int64_t before = frames;
        return until([&] { return frames > before; }, 10);
    }
};

// The map as the scan window shows it: the pane, with its crumbs and
// caption, holding the canvas widget, on the window's background.
struct PaneWindow final : Window {
    QWidget top;
    MapPane* pane;

    PaneWindow(int width, int height) : Window(width, height, false) {
        top.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&top);
        column->setContentsMargins(12, 12, 12, 12);
        pane = new MapPane(state, &top);
        column->addWidget(pane);
        pane->setMapView(&widget);
        pane->setCaption(QStringLiteral("Click a tile to select it, double-click a folder to zoom in"));
        top.resize(width, height);
        top.show();
    }
    ~PaneWindow() override {
        // The widget is a member: out of the pane before the pane goes.
        widget.setParent(nullptr);
    }
    QWidget& shown() override { return top; }
    void paint(bool dark) {
        QPalette palette = top.palette();
        palette.setColor(QPalette::Window, Palette::surfaceWindow.in({dark, false}));
        top.setPalette(palette);
    }
};

}  // namespace

int mapBench(int argc, char** argv) {
    std::string path;
    int width = 1280, height = 800, count = 60;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) count = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "map: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty() || width <= 0 || height <= 0) return std::fprintf(stderr, "map: an index file is needed\n"), 2;
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    Window window(width, height);
    if (!window.open()) return std::fprintf(stderr, "map: no OpenGL 3.3 core renderer on this display\n"), 1;
    MapCanvas& canvas = window.widget.canvas();

    // First frame: from opening the index to its map drawn.
    const Clock::time_point opened = Clock::now();
    double firstFrame = -1;  // the first frame drawn with the index's layout, finished
    const QMetaObject::Connection first = QObject::connect(&window.widget, &MapCanvasWidget::frameDrawn, [&] {
        if (firstFrame >= 0 || !canvas.layout()) return;
        QOpenGLContext::currentContext()->functions()->glFinish();
        firstFrame = msSince(opened);
    });
    std::shared_ptr<ScanIndex> index;
    try {
        index = ScanIndex::open(path);
    } catch (const std::exception& error) {
        return std::fprintf(stderr, "map: %s: %s\n", path.c_str(), error.what()), 1;
    }
    window.state.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "bench");
    const double openMs = msSince(opened);
    if (!until([&] { return canvas.layout() != nullptr; })) return std::fprintf(stderr, "map: no map within a minute\n"), 1;
    const double layoutMs = msSince(opened);
    if (!until([&] { return firstFrame >= 0; })) return std::fprintf(stderr, "map: no frame\n"), 1;
    QObject::disconnect(first);
    const MapLayout& layout = *canvas.layout();
    const size_t tiles = layout.tileRects.size();

    // Redraws of the same map: a repaint asked for, until its frame is drawn
    // and finished; `draw` is the canvas's part alone (its draw, finished).
    std::vector<double> redraws, draws;
    Clock::time_point paintStart;
    QObject::connect(&window.widget, &MapCanvasWidget::frameDrawn, [&] {
        QOpenGLContext::currentContext()->functions()->glFinish();
        draws.push_back(msSince(paintStart));
    });
    for (int frame = 0; frame < count; ++frame) {
        // Every tile drawn again, not the kept ones a hover frame uses.
        if (MapRenderer* renderer = window.widget.renderer()) renderer->forgetKeptTiles();
        const Clock::time_point start = paintStart = Clock::now();
        window.widget.requestFrame();
        if (!window.nextFrame()) break;
        finish(window.widget);
        redraws.push_back(msSince(start));
    }
    const double drawMedian = percentile(draws, 0.5);

    // Hover: the pointer moves onto another tile; until its frame is drawn.
    std::vector<double> hovers;
    const double scale = canvas.backingScale();
    for (int step = 0; step < count && tiles > 1; ++step) {
        const MapRect& r = layout.tileRects[size_t(step) * 7919 % tiles];
        const QPointF at((r.x + r.w / 2) / scale, (r.y + r.h / 2) / scale);
        const std::optional<int64_t> before = canvas.hovered();
        const Clock::time_point start = Clock::now();
        moveTo(window.widget, at);
        if (canvas.hovered() == before) continue;  // same tile: nothing to repaint
        if (!window.nextFrame()) break;
        finish(window.widget);
        hovers.push_back(msSince(start));
    }
    moveTo(window.widget, QPointF(-10, -10));
    window.widget.canvas().mouseExited();

    // A zoom into the largest folder, animated.
    double zoomFps = 0;
    if (const std::optional<uint32_t> folder = largestFolder(layout)) {
        canvas.reduceMotion = [] { return false; };
        const int64_t animatedBefore = canvas.stats().animatedFrames;
        window.state.zoom(*folder);
        if (!until([&] { return canvas.zooming(); }, 10)) return std::fprintf(stderr, "map: the zoom did not start\n"), 1;
        const Clock::time_point start = Clock::now();
        until([&] { return !canvas.zooming(); }, 10);
        const double seconds = msSince(start) / 1000;
        zoomFps = double(canvas.stats().animatedFrames - animatedBefore) / std::max(seconds, 1e-6);
    }

    window.widget.makeCurrent();
    const char* rendererName = window.widget.context()
                                   ? reinterpret_cast<const char*>(window.widget.context()->functions()->glGetString(GL_RENDERER))
                                   : "none";
    std::printf("map tiles=%zu first_frame_ms=%.1f frame_ms_median=%.2f frame_ms_p95=%.2f zoom_fps=%.1f "
                "hover_ms=%.2f draw_ms_median=%.2f open_ms=%.1f layout_ms=%.1f size=%dx%d scale=%g nodes=%lld renderer=%s\n",
                tiles, firstFrame, percentile(redraws, 0.5), percentile(redraws, 0.95), zoomFps,
                percentile(hovers, 0.5), drawMedian, openMs, layoutMs, width, height, scale, (long long)index->count(),
                rendererName);
    window.widget.doneCurrent();
    return 0;
}

int mapShots(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: varnel-app-bench map-shots DIR SOURCE\n"), 2;
    std::filesystem::create_directories(argv[0]);
    const QString folder = QString::fromLocal8Bit(argv[0]);
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    const std::shared_ptr<ScanIndex> index = bench::readSource("map-shots", argv[1]);
    if (!index) return 1;
    const auto tree = std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{});
    const std::string title = std::filesystem::path(argv[1]).filename().string();
    int written = 0, wanted = 0;
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        PaneWindow window(1024, 680);
        window.paint(dark);
        if (!window.open()) return std::fprintf(stderr, "map-shots: no OpenGL 3.3 core renderer on this display\n"), 1;
        MapCanvas& canvas = window.widget.canvas();
        canvas.reduceMotion = [] { return true; };
        window.state.show(tree, title.empty() ? "shots" : title);
        until([&] { return canvas.layout() != nullptr && canvas.labelsVisible(); });
        const double scale = window.widget.devicePixelRatioF();
        const QString suffix = (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) +
                               (scale > 1 ? QStringLiteral("@2x") : QString());
        const auto save = [&](const QString& what, const char* note) {
            ++wanted;
            const QString file = folder + QStringLiteral("/map-pane-") + what + suffix + QStringLiteral(".png");
            if (window.top.grab().save(file)) ++written;
            std::printf("map-shots file=%s tiles=%zu %s\n", qPrintable(file),
                        canvas.shownLayout() ? canvas.shownLayout()->tileRects.size() : size_t(0), note);
        };
        const auto shoot = [&](const QString& what) {
            window.widget.requestFrame();
            window.nextFrame();
            QCoreApplication::processEvents();
            save(what, "");
        };
        const MapLayout& layout = *canvas.layout();
        const std::vector<MapLabelText> texts = canvas.labelTexts();
        // Labels with a selected tile: the second labelled one.
        if (texts.size() > 1) window.state.select(layout.tileNodes[size_t(texts[1].tile)]);
        shoot(QStringLiteral("labels"));
        // The hover card over the first labelled tile, a little left of its middle.
        if (!texts.empty()) {
            const MapRect& h = layout.tileRects[size_t(texts[0].tile)];
            moveTo(window.widget, QPointF((h.x + h.w / 3) / scale, (h.y + h.h / 3) / scale));
            until([&] { return window.widget.tipView()->isVisible(); }, 5);
            shoot(QStringLiteral("card"));
        }
        window.widget.canvas().mouseExited();
        window.state.select(std::nullopt);
        window.state.toggleLight(MapSlot::developer, "Developer");
        until([&] { return canvas.litTiles().has_value() && canvas.labelsVisible(); });
        shoot(QStringLiteral("lit"));
        window.state.toggleLight(MapSlot::developer, "Developer");
        until([&] { return !canvas.litTiles().has_value(); });
        // Mid-zoom: about half of the 0.35 s into the largest folder.
        if (const std::optional<uint32_t> into = largestFolder(*canvas.layout())) {
            canvas.reduceMotion = [] { return false; };
            window.state.zoom(*into);
            until([&] { return canvas.zooming(); }, 10);
            const Clock::time_point start = Clock::now();
            const int64_t animated = canvas.stats().animatedFrames;
            until([&] { return msSince(start) > 100 || canvas.stats().animatedFrames > animated + 1 || !canvas.zooming(); }, 10);
            save(QStringLiteral("zoom"), canvas.zooming() ? "zooming=1" : "zooming=0");
            until([&] { return !canvas.zooming() && canvas.labelsVisible(); }, 10);
            shoot(QStringLiteral("zoomed"));
        }
    }
    std::printf("map-shots written=%d folder=%s\n", written, argv[0]);
    return written == wanted ? 0 : 1;
}
