// varnel-app-bench outline and outline-shots: the outline table in a real
// window (run under `xvfb-run -a`).
//
//   outline SOURCE [--size WxH] [--frames N]
//       SOURCE is a saved index or a folder (scanned first). The folder of
//       the index with the most children is shown inside its parent, then:
//       expanding it (rows read, laid out and the frame painted), re-sorting
//       by name with it open, and page-down scrolling through its rows, each
//       frame painted at once; prints
//       "outline expand_ms= sort_ms= scroll_frame_ms= ..." (the frame time is
//       the median, with the slowest frame beside it)
//   outline-shots DIR FOLDER [LIVE]
//       PNG pictures of the outline of FOLDER, light and dark: the finished
//       scan expanded three levels along the largest folders, sorted by
//       size, one row selected; and the live outline while a scan of LIVE
//       (FOLDER when not given; on one thread, so that it is still running)
//       is under way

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
#include <thread>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/MapMeasurements.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Outline/OutlineController.h"
#include "Varnel/Outline/OutlineTable.h"
#include "Varnel/Outline/OutlineView.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Live/LiveTree.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "bench/app/BenchSources.h"

namespace outline_bench {

using namespace varnel;
using Clock = std::chrono::steady_clock;

using bench::msSince;


void settle(double seconds) {
    bench::until([] { return false; }, seconds);
}

std::string scratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-outline-XXXXXX";
    if (!mkdtemp(folder.data())) return {};
    return folder;
}

// The outline on a card, as the scan window's outline pane shows it.
struct Pane {
    MapState state;
    MapMeasurements measurements;
    QWidget top;
    OutlineView* view;

    Pane(int width, int height, bool dark) {
        top.setAutoFillBackground(true);
        QPalette palette = top.palette();
        palette.setColor(QPalette::Window, Palette::surface.in({dark, false}));
        top.setPalette(palette);
        auto* column = new QVBoxLayout(&top);
        column->setContentsMargins(8, 4, 8, 8);
        view = new OutlineView(state, &top);
        view->controller().setMeasurements(&measurements);
        column->addWidget(view);
        top.resize(width, height);
        top.show();
    }
    OutlineController& controller() { return view->controller(); }
    OutlineTable& table() { return view->table(); }
    bool exposed() {
        return bench::until([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }, 10);
    }
};

uint32_t widestFolder(const ScanIndex& index) {
    std::vector<uint32_t> counts(size_t(index.count()), 0);
    for (int64_t node = 1; node < index.count(); ++node) ++counts[index.parent()[node]];
    return uint32_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int bench(int argc, char** argv) {
    std::string source;
    int width = 1280, height = 800, frames = 60;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (source.empty()) source = argv[i];
        else return std::fprintf(stderr, "outline: unexpected argument %s\n", argv[i]), 2;
    }
    if (source.empty()) return std::fprintf(stderr, "usage: varnel-app-bench outline SOURCE [--size WxH] [--frames N]\n"), 2;
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    const std::shared_ptr<ScanIndex> index = bench::readSource("outline", source);
    if (!index) return 1;
    const uint32_t wide = widestFolder(*index);
    const uint32_t holder = wide == 0 ? 0 : index->parent()[wide];

    Pane pane(width, height, false);
    if (!pane.exposed()) return std::fprintf(stderr, "outline: the window was never shown\n"), 1;
    pane.state.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "bench");
    if (holder != 0) pane.state.zoom(holder);
    QObject::connect(&pane.measurements, &MapMeasurements::outlineReportChanged, [&pane] {
        if (pane.measurements.outlineReport()) {
            std::printf("outline report=\"%s\"\n", pane.measurements.outlineReport()->c_str());
        }
    });
    settle(0.2);
    OutlineTable& table = pane.table();
    OutlineController& controller = pane.controller();
    const QModelIndex row = controller.indexOf(wide);
    if (!row.isValid()) return std::fprintf(stderr, "outline: the widest folder is not shown\n"), 1;
    const int64_t children = int64_t(index->children(wide).size());

    // Expanding: rows read, laid out, and the next frame painted.
    Clock::time_point start = Clock::now();
    if (wide == holder) table.collapse(row);
    table.expand(row);
    table.doItemsLayout();
    table.viewport()->repaint();
    const double expandMs = msSince(start);

    start = Clock::now();
    controller.sortClicked(OutlineController::nameColumn, Qt::AscendingOrder);
    table.doItemsLayout();
    table.viewport()->repaint();
    const double sortMs = msSince(start);
    settle(0.1);

    // Page by page through the open folder, each frame painted at once.
    QScrollBar* bar = table.verticalScrollBar();
    std::vector<double> frameMs;
    for (int i = 0; i < frames; ++i) {
        start = Clock::now();
        bar->setValue(bar->value() + bar->pageStep());
        table.viewport()->repaint();
        frameMs.push_back(msSince(start));
    }
    const double slowest = *std::max_element(frameMs.begin(), frameMs.end());
    std::printf("outline expand_ms=%.1f sort_ms=%.1f scroll_frame_ms=%.2f scroll_frame_max_ms=%.2f rows=%lld "
                "frames=%d size=%dx%d\n",
                expandMs, sortMs, median(frameMs), slowest, static_cast<long long>(children), frames, width, height);
    return 0;
}

int shots(int argc, char** argv) {
    if (argc != 2 && argc != 3) return std::fprintf(stderr, "usage: varnel-app-bench outline-shots DIR FOLDER [LIVE]\n"), 2;
    const std::string liveSource = argc == 3 ? argv[2] : argv[1];
    std::string liveTitle = std::filesystem::path(liveSource).filename().string();
    if (liveTitle.empty()) liveTitle = liveSource;
    std::filesystem::create_directories(argv[0]);
    const QString folder = QString::fromLocal8Bit(argv[0]);
    const std::string source = argv[1];
    const std::string title = std::filesystem::path(source).filename().string();
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    const std::shared_ptr<ScanIndex> index = bench::readSource("outline-shots", source);
    if (!index) return 1;
    const auto tree = std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{});
    int written = 0;
    for (const bool dark : {false, true}) {
        setCurrentAppearance({dark, false});
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            Pane pane(1100, 560, dark);
            if (!pane.exposed()) return std::fprintf(stderr, "outline-shots: the window was never shown\n"), 1;
            pane.state.show(tree, title.empty() ? "shots" : title);
            // Three levels open along the largest folders; a row selected
            // in the second.
            uint32_t node = 0;
            std::optional<uint32_t> pick;
            for (int level = 0; level < 3; ++level) {
                std::optional<uint32_t> next;
                for (uint32_t child : index->children(node)) {
                    if ((index->flags()[child] & NodeFlags::typeMask) == NodeFlags::folder &&
                        index->firstChild()[child] != ScanIndex::none) {
                        next = child;
                        break;
                    }
                }
                if (!next) break;
                node = *next;
                pane.table().expand(pane.controller().indexOf(node));
                if (level == 2) {
                    const std::vector<uint32_t> below = index->children(node);
                    if (below.size() > 1) pick = below[1];
                }
            }
            if (pick) pane.state.select(*pick);
            settle(0.3);
            pane.table().verticalScrollBar()->setValue(0);
            settle(0.1);
            const QString file = folder + QStringLiteral("/outline-index") + suffix + QStringLiteral(".png");
            if (pane.top.grab().save(file)) ++written;
            std::printf("outline-shots file=%s\n", qPrintable(file));
        }
        {
            // A scan on one thread, so it is still under way when pictured.
            auto live = std::make_shared<LiveTree>(liveTitle, liveSource, 0, 0);
            const std::string scratch = scratchFolder();
            ScanOptions options;
            options.threads = 1;
            options.live = live.get();
            DiskScanner scanner(liveSource, scratch + "/scan.varnel", options, Firmlinks());
            std::thread walk([&] {
                try {
                    scanner.run();
                } catch (const std::exception&) {
                    // Cancelled once the picture is taken.
                }
            });
            Pane pane(1100, 560, dark);
            pane.exposed();
            pane.state.showLive(live);
            settle(0.6);
            // Open the largest folders that can open, two levels deep.
            for (int level = 0; level < 2; ++level) {
                pane.controller().refreshLive();
                settle(0.3);
                const QModelIndex top = pane.controller().index(0, 0);
                QModelIndex parent = top;
                for (int l = 0; l < level; ++l) {
                    for (int r = 0; r < pane.controller().rowCount(parent); ++r) {
                        const QModelIndex child = pane.controller().index(r, 0, parent);
                        if (pane.table().isExpanded(child)) {
                            parent = child;
                            break;
                        }
                    }
                }
                for (int r = 0; r < pane.controller().rowCount(parent); ++r) {
                    const QModelIndex child = pane.controller().index(r, 0, parent);
                    if (pane.controller().hasChildren(child)) {
                        pane.table().expand(child);
                        break;
                    }
                }
            }
            settle(1.2);
            const QString file = folder + QStringLiteral("/outline-live") + suffix + QStringLiteral(".png");
            if (pane.top.grab().save(file)) ++written;
            std::printf("outline-shots file=%s finished=%d\n", qPrintable(file), int(live->isFinished()));
            scanner.cancel();
            walk.join();
            std::filesystem::remove_all(scratch);
        }
    }
    std::printf("outline-shots written=%d folder=%s\n", written, argv[0]);
    return written == 4 ? 0 : 1;
}

}  // namespace outline_bench

int outlineBench(int argc, char** argv) { return outline_bench::bench(argc, argv); }
int outlineShots(int argc, char** argv) { return outline_bench::shots(argc, argv); }
