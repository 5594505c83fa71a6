// varnel-app-bench search and find-shots: the window's search on a saved
// index, and pictures of the find pane (run under `xvfb-run -a` with
// LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe).
//
//   search INDEX [--rounds N]
//       a 1280 × 800 window holding the map pane over the find pane, as the
//       scan window lays them out during a search. "lib" is typed one letter
//       at a time, N times (10 by default), each letter once the previous
//       one's results are on show: from the keystroke to the frame of the
//       map lit with the matches and the table painted with them (median and
//       95th percentile over all keystrokes), and the longest the GUI thread
//       was busy meanwhile, as the search's own probe reports it. Then the
//       largest 1,000 files, from asking to listed and lit (median of 5), and
//       5,000 results re-sorted by each column in turn until repainted (the
//       slowest column's median).
//   find-shots DIR [FOLDER]
//       FOLDER (default /usr) scanned into a scan window of the real
//       application (in a home of its own): results for a common word with
//       the map lit, each filter chip open, the results of one kind, the
//       largest files of a kind and a search that matches nothing, light and
//       dark, as find-<state>-<light|dark>.png in DIR.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Chip.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Find/FindPane.h"
#include "Varnel/Find/FoundTable.h"
#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Map/MapPane.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/Announcer.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanToolbar.h"
#include "Varnel/Windows/ScanView.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "bench/app/BenchSources.h"
#include "bench/app/BenchWindows.h"

QPalette benchDarkPalette();

namespace {

using namespace varnel;
using Clock = std::chrono::steady_clock;

using bench::msSince;
using bench::percentile;
using bench::until;

// Says nothing: the benchmark measures the window, not a screen reader.
class Silent final : public Announcer {
public:
    void announce(const QString&) override {}
};

// The times at which the map drew a frame and a found table was painted,
// as they come (an event filter of the whole application, so a table made
// and painted within one turn of the loop is seen too).
class Moments final : public QObject {
public:
    Clock::time_point frame, painted, published;
    int64_t frames = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->parent() && qobject_cast<FoundTable*>(watched->parent()))
            painted = Clock::now();
        return QObject::eventFilter(watched, event);
    }
};

// The map pane over the find pane, 58 % to the map, in a window of its own.
struct SearchWindow {
    MapState state;
    PoolExecutor executor;
    Silent silent;
    std::unique_ptr<FindModel> find;
    QWidget top;
    MapCanvasWidget* canvas;
    FindPane* pane;
    Moments moments;

    SearchWindow(int width, int height) {
        FindModel::Services services;
        services.announcer = &silent;
        find = std::make_unique<FindModel>(state, std::move(services));
        auto* column = new QVBoxLayout(&top);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(8);
        auto* map = new MapPane(state, &top);
        canvas = new MapCanvasWidget(state, executor, ScanClock::system());
        map->setMapView(canvas);
        column->addWidget(map, 58);
        pane = new FindPane(*find, state, nullptr, &top);
        column->addWidget(pane, 42);
        QObject::connect(canvas, &MapCanvasWidget::frameDrawn, [this] {
            moments.frame = Clock::now();
            ++moments.frames;
        });
        QCoreApplication::instance()->installEventFilter(&moments);
        QObject::connect(find.get(), &FindModel::resultsChanged, [this] { moments.published = Clock::now(); });
        top.resize(width, height);
        top.show();
    }
    bool exposed() {
        QWindow* handle = top.windowHandle();
        return until([&] { return handle && handle->isExposed(); }, 10) &&
               until([&] { return moments.frames > 0 || !canvas->failure().isEmpty(); }, 10) && canvas->renderer();
    }
    // Runs the loop until the map drew a frame and the table was painted
    // after `since`; the later of the two, in milliseconds since `since`.
    std::optional<double> shownAfter(Clock::time_point since, const std::function<bool()>& published) {
        const bool ok = until([&] {
            return published() && moments.frame > since && moments.painted > since;
        }, 20);
        if (!ok) return std::nullopt;
        return std::chrono::duration<double, std::milli>(std::max(moments.frame, moments.painted) - since).count();
    }
};

// "… main thread waited at most 12 ms" → 12.
std::optional<double> waitedOf(const QString& report) {
    static const QRegularExpression waited(QStringLiteral("waited at most (\\d+) ms"));
    const QRegularExpressionMatch match = waited.match(report);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

}  // namespace

int searchBench(int argc, char** argv) {
    std::string path;
    int rounds = 10;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "search: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-app-bench search INDEX [--rounds N]\n"), 2;
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    const std::shared_ptr<ScanIndex> index = bench::readSource("search", path);
    if (!index) return 1;
    SearchWindow window(1280, 800);
    if (!window.exposed()) return std::fprintf(stderr, "search: no OpenGL 3.3 core renderer on this display\n"), 1;
    window.state.show(std::make_shared<IndexMapTree>(index, std::vector<MapExtra>{}), "bench");
    window.find->indexChanged(index);
    MapCanvas& canvas = window.canvas->canvas();
    if (!until([&] { return canvas.layout() != nullptr; })) return std::fprintf(stderr, "search: no map\n"), 1;
    until([] { return false; }, 0.5);  // the first frames and the outline warm-up settle

    // "lib", a letter at a time, each once the last one is on show and reported.
    FindModel& find = *window.find;
    std::vector<double> keystrokes, toPublished, toFrame, toPainted;
    double blocked = 0;
    int64_t hits = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& typed : {QStringLiteral("l"), QStringLiteral("li"), QStringLiteral("lib")}) {
            const auto before = find.results();
            const Clock::time_point keystroke = Clock::now();
            find.setText(typed);
            const auto published = [&] { return find.results() && find.results() != before; };
            const std::optional<double> shown = window.shownAfter(keystroke, published);
            if (!shown) return std::fprintf(stderr, "search: \"%s\" was not shown\n", qPrintable(typed)), 1;
            keystrokes.push_back(*shown);
            const auto after = [&](Clock::time_point moment, Clock::time_point from) {
                return std::chrono::duration<double, std::milli>(moment - from).count();
            };
            toPublished.push_back(after(window.moments.published, keystroke));
            toFrame.push_back(after(window.moments.frame, window.moments.published));
            toPainted.push_back(after(window.moments.painted, window.moments.published));
            if (!until([&] { return find.searchReport().has_value(); }, 5))
                return std::fprintf(stderr, "search: no report\n"), 1;
            blocked = std::max(blocked, waitedOf(*find.searchReport()).value_or(0));
            hits = int64_t(find.results()->rows.size());
        }
        find.clearSearch();
        until([] { return false; }, 0.05);
    }

    // The largest 1,000 files, from asking to listed and lit; each time from 100.
    std::vector<double> largest;
    find.setExplore(ExploreView::largestFiles);
    for (int run = 0; run < 5; ++run) {
        find.setLargestLimit(100);
        if (!until([&] { return find.largest() && find.largest()->rows.size() == 100 && window.pane->table(); }))
            return std::fprintf(stderr, "search: no largest files\n"), 1;
        until([] { return false; }, 0.1);
        const Clock::time_point asked = Clock::now();
        find.setLargestLimit(1000);
        const std::optional<double> shown =
            window.shownAfter(asked, [&] { return find.largest() && find.largest()->rows.size() >= 1000; });
        if (!shown) return std::fprintf(stderr, "search: the largest 1,000 were not shown\n"), 1;
        largest.push_back(*shown);
    }

    // 5,000 results sorted by each column, until the table is repainted:
    // files whose name holds an "e" (folders do not hide the files in them).
    find.setExplore(ExploreView::mapAndOutline);
    find.setTypeFilter(SearchFilters::ItemType::files);
    find.setText(QStringLiteral("e"));
    const auto full = [&] { return find.results() && find.results()->rows.size() == size_t(FindModel::searchLimit); };
    if (!until([&] { return full() && window.pane->table(); }))
        return std::fprintf(stderr, "search: no results to sort\n"), 1;
    FoundTable& table = *window.pane->table();
    std::vector<double> worst;
    const size_t sorted = find.results()->rows.size();
    for (int run = 0; run < 5; ++run) {
        double slowest = 0;
        for (FoundTableModel::Column column : table.rows().columns()) {
            for (int click = 0; click < 2; ++click) {
                const Clock::time_point clicked = Clock::now();
                table.headerClicked(column);
                table.viewport()->repaint();
                slowest = std::max(slowest, msSince(clicked));
            }
        }
        worst.push_back(slowest);
    }

    std::printf("search keystroke_ms_median=%.1f keystroke_ms_p95=%.1f blocked_ms_max=%.0f largest_ms=%.1f "
                "sort_ms=%.1f\n",
                percentile(keystrokes, 0.5), percentile(keystrokes, 0.95), blocked, percentile(largest, 0.5),
                percentile(worst, 0.5));
    std::fprintf(stderr, "search: %lld nodes, %zu keystrokes, %lld hits for \"lib\", %zu rows sorted\n",
                 (long long)index->count(), keystrokes.size(), (long long)hits, sorted);
    std::fprintf(stderr, "search: medians from the keystroke to the list published %.1f ms, then to the frame %.1f ms "
                         "and to the table painted %.1f ms\n",
                 percentile(toPublished, 0.5), percentile(toFrame, 0.5), percentile(toPainted, 0.5));
    return 0;
}

namespace {

// The window's picture with whatever stands over it (an open menu).
QImage screenOf(QWidget& window) {
    QApplication::processEvents();
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

}  // namespace

int findShots(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench find-shots DIR [FOLDER]\n"), 2;
    const QString out = QString::fromLocal8Bit(argv[0]);
    const std::string folder = argc >= 2 ? argv[1] : "/usr";
    QTemporaryDir home;
    bench::liveIn(home.path().toStdString());
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(out);

    VarnelApp app;
    ScanWindow* scanned = bench::scannedWindow(app, folder, 600);
    if (!scanned) return std::fprintf(stderr, "find-shots: the scan of %s did not finish\n", folder.c_str()), 1;
    ScanWindow& shown = *scanned;
    shown.move(0, 0);
    until([] { return false; }, 1.5);  // the map lays out and draws
    FindModel& find = shown.model()->find();
    int written = 0;
    const auto grab = [&](const QString& state, const std::function<void()>& open = {}) {
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? benchDarkPalette() : QApplication::style()->standardPalette());
            setCurrentAppearance({dark, false});
            until([] { return false; }, 0.4);
            if (open) open();
            const QString path = out + QStringLiteral("/find-") + state + (dark ? "-dark" : "-light") + ".png";
            if (screenOf(shown).save(path)) ++written;
            for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
                popup->close();
        }
    };

    // A common word, typed in the field: the map lit, the results listed.
    QLineEdit* field = shown.toolbar()->searchField();
    field->setFocus();
    field->setText(QStringLiteral("config"));
    find.setText(QStringLiteral("config"));
    until([&] { return find.results() != nullptr; }, 20);
    until([] { return false; }, 1.0);
    grab(QStringLiteral("results"));

    // Each chip's menu open.
    ScanView* view = shown.findChild<ScanView*>();
    if (view && view->findPane()) {
        const std::vector<Chip*> chips = view->findPane()->chips();
        const char* names[] = {"kind", "size", "modified", "type"};
        for (size_t i = 0; i < chips.size() && i < 4; ++i) {
            grab(QStringLiteral("chip-") + names[i], [&] {
                chips[i]->click();
                until([] { return false; }, 0.3);
            });
        }
    }

    // Narrowed to one kind by its chip, then nothing at all.
    find.setKindFilter(Kind::developer);
    until([&] { return find.results() != nullptr; }, 20);
    until([] { return false; }, 0.5);
    grab(QStringLiteral("results-developer"));
    find.clearSearch();
    find.setText(QStringLiteral("zzqqxx-nothing"));
    field->setText(find.text());
    until([&] { return find.results() != nullptr; }, 20);
    until([] { return false; }, 0.5);
    grab(QStringLiteral("nothing"));

    // The largest files of a kind.
    find.clearSearch();
    find.setExplore(ExploreView::largestFiles);
    find.setLargestKind(Kind::developer);
    until([&] { return find.largest() != nullptr && find.largestKind() == Kind::developer; }, 20);
    until([] { return false; }, 1.0);
    grab(QStringLiteral("largest-developer"));

    std::printf("find-shots written=%d folder=%s\n", written, folder.c_str());
    return written >= 16 ? 0 : 1;
}
