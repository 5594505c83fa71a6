// varnel-app-bench map-layout: the map canvas's own work on a saved index,
// without a display or a GPU: from showing the index to its first layout
// installed (layout, tile arrays, label texts on the pool, installation on
// the GUI thread), then a zoom into the largest folder, the zoom back out
// and lighting one kind. Zooms end in their first frame (reduced motion), so
// the times are the layouts', not the animation's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "bench/app/BenchSources.h"

namespace {

class NoRenderer final : public varnel::MapRendering {
public:
    void adopt(const varnel::MapBuffers& buffers) override { count_ = buffers.count; }
    void setLit(const std::optional<varnel::MapLitTiles>&) override {}
    void empty() override { count_ = 0; }
    int64_t tileCount() const override { return count_; }
    void draw(const varnel::MapUniforms&, const varnel::MapColor&, const std::optional<varnel::MapRect>&) override {}

private:
    int64_t count_ = 0;
};

// Milliseconds until `done` holds, running the event loop meanwhile and
// drawing a frame whenever a zoom runs (its first frame ends it).
double until(varnel::MapCanvas& canvas, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (canvas.zooming()) canvas.drawFrame();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int mapLayout(int argc, char** argv) {
    std::string path;
    int runs = 5, width = 1280, height = 800;
    double scale = 1;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) scale = std::max(1.0, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (path.empty()) path = argv[i];
    }
    if (path.empty()) return std::fprintf(stderr, "map-layout: an index file is needed\n"), 2;
    bench::QtArguments arguments;
    QCoreApplication application(arguments.argc, arguments.argv);
    std::shared_ptr<varnel::ScanIndex> index;
    try {
        index = varnel::ScanIndex::open(path);
    } catch (const std::exception& error) {
        return std::fprintf(stderr, "map-layout: %s\n", error.what()), 1;
    }
    auto tree = std::make_shared<varnel::IndexMapTree>(index, std::vector<varnel::MapExtra>{});

    std::vector<double> first, zoomIn, zoomOut, light;
    int64_t tiles = 0, labels = 0;
    for (int run = 0; run < runs; ++run) {
        varnel::MapState state;
        varnel::PoolExecutor executor;
        varnel::MapCanvas canvas(state, std::make_unique<NoRenderer>(), executor, varnel::ScanClock::system());
        canvas.reduceMotion = [] { return true; };
        canvas.setVisible(true);
        canvas.setViewSize(QSizeF(width, height), scale);
        state.show(tree, "bench");
        first.push_back(until(canvas, [&] { return canvas.layout() != nullptr; }));
        tiles = int64_t(canvas.layout()->tileRects.size());
        labels = int64_t(canvas.labelTexts().size());
        if (canvas.layout()->folderNodes.empty()) continue;
        const uint32_t folder = canvas.layout()->folderNodes.front();
        state.zoom(folder);
        zoomIn.push_back(until(canvas, [&] { return canvas.layoutFolder() == folder && !canvas.laying(); }));
        state.zoomOut(0);
        zoomOut.push_back(until(canvas, [&] { return canvas.layoutFolder() == 0u && !canvas.laying(); }));
        state.toggleLight(varnel::MapSlot::documents, "Documents");
        light.push_back(until(canvas, [&] { return canvas.litTiles().has_value(); }));
    }
    std::printf("map-layout tiles=%lld labels=%lld size=%dx%d scale=%g first_layout_ms=%.1f zoom_in_ms=%.1f "
                "zoom_out_ms=%.1f light_ms=%.1f runs=%d nodes=%lld\n",
                (long long)tiles, (long long)labels, width, height, scale, median(first),
                zoomIn.empty() ? 0.0 : median(zoomIn), zoomOut.empty() ? 0.0 : median(zoomOut),
                light.empty() ? 0.0 : median(light), runs, (long long)index->count());
    return 0;
}
