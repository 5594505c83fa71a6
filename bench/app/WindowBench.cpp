// The scan window in the real application (VarnelApp in this process, in a
// home of its own): pictures of it in each of its states, light and dark.
//
//   window-shots DIR [FOLDER]
//       FOLDER (default /usr) not scanned, scanning, finished, with its
//       largest item selected (also at the window's smallest size), opening its
//       saved scan, and read-only (the saved scan of a folder made for it,
//       scanned and then removed, as a drive that is away), at the scenes' size of 1280×800, as
//       window-<state>-<light|dark>.png in DIR. Run under a display.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QWidget>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/VarnelApp.h"
#include "bench/app/BenchSources.h"

QPalette benchDarkPalette();

namespace {

using bench::pump;
using bench::waitFor;



}  // namespace

int windowShots(int argc, char** argv) {
    if (argc < 1) return std::fprintf(stderr, "usage: varnel-app-bench window-shots DIR [FOLDER]\n"), 2;
    const QString out = QString::fromLocal8Bit(argv[0]);
    std::string folder = argc >= 2 ? argv[1] : "/usr";
    QTemporaryDir home;
    bench::liveIn(home.path().toStdString());
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(out);

    varnel::VarnelApp app;
    varnel::Scenes& scenes = app.body();
    app.storage().setBoolean(varnel::StorageKeys::welcomed, true);
    varnel::AppModel& model = app.app();
    varnel::ScanWindowKey key = model.key(folder);
    int written = 0;
    const auto window = [&] { return qobject_cast<varnel::ScanWindow*>(scenes.scanWindow(key)); };
    // Without events in between, so a passing state (opening) stays on show.
    const auto grab = [&](const QString& state, bool dark) {
        QApplication::setPalette(dark ? benchDarkPalette() : QApplication::style()->standardPalette());
        varnel::setCurrentAppearance({dark, false});
        // Layouts settle; queued results (the open's) wait.
        for (int round = 0; round < 3; ++round) QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString path = out + QStringLiteral("/window-") + state + (dark ? "-dark" : "-light") + ".png";
        if (window() && window()->grab().save(path)) ++written;
    };
    const auto both = [&](const QString& state) {
        grab(state, false);
        grab(state, true);
    };

    // Nothing saved: the window shows what it can do.
    scenes.openScan(key);
    pump(300);
    both(QStringLiteral("not-scanned"));

    // Scanning, a moment in.
    model.scanFolder(folder);
    pump(250);
    if (window() && window()->model()->running()) both(QStringLiteral("scanning"));
    if (!waitFor([&] { return window() && !window()->model()->running() && window()->model()->open(); })) {
        return std::fprintf(stderr, "window-shots: the scan of %s did not finish\n", folder.c_str()), 1;
    }
    // A scan that found quick wins opens their page once they are listed;
    // these pictures are of the map and the outline.
    waitFor([&] { return window()->model()->find().cleanup().has_value(); });
    window()->model()->find().setExplore(varnel::ExploreView::mapAndOutline);
    pump(1500);  // the map lays out and draws
    QApplication::processEvents();
    both(QStringLiteral("finished"));

    // The largest item of the root selected: the ring on the map, the row in
    // the outline and the inspector, together.
    if (const auto tree = window()->model()->map().tree()) {
        const varnel::ScanIndex& index = *tree->index();
        if (const auto children = index.children(0); !children.empty()) {
            const auto largest = std::max_element(children.begin(), children.end(), [&](uint32_t a, uint32_t b) {
                return index.totalSize()[a] < index.totalSize()[b];
            });
            window()->model()->map().select(*largest);
            pump(600);  // the inspector's sums and owner name arrive
            both(QStringLiteral("selected"));
        }
    }

    // The same at the window's smallest size.
    if (varnel::ScanWindow* shown = window()) {
        const QSize size = shown->size();
        shown->resize(shown->minimumSize());
        pump(600);
        both(QStringLiteral("selected-smallest"));
        shown->resize(size);
        pump(300);
    }

    // Opening: a window for the key again, caught before the open ends.
    window()->dismiss();
    pump(100);
    scenes.openScan(key);
    if (window() && window()->model()->opening()) both(QStringLiteral("opening"));
    waitFor([&] { return window() && window()->model()->open(); });

    // Read-only: a saved scan whose folder is away (a drive that is not
    // plugged in). A folder of its own is scanned and then removed, so that
    // its saved scan still opens with the index of that folder.
    window()->dismiss();
    pump(100);
    QTemporaryDir awayHome;
    const std::string away = awayHome.path().toStdString() + "/Archive";
    for (const char* name : {"Archive/Photos/beach.jpg", "Archive/Photos/hills.jpg", "Archive/Letters/2019.txt"}) {
        QDir(awayHome.path()).mkpath(QFileInfo(awayHome.filePath(QString::fromLatin1(name))).path());
        QFile file(awayHome.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(256 * 1024, 'v'));
    }
    key = model.key(away);
    model.scanFolder(away);
    if (!waitFor([&] { return window() && !window()->model()->running() && window()->model()->open(); })) {
        return std::fprintf(stderr, "window-shots: the scan of %s did not finish\n", away.c_str()), 1;
    }
    window()->model()->find().setExplore(varnel::ExploreView::mapAndOutline);
    window()->dismiss();
    pump(100);
    QDir(QString::fromStdString(away)).removeRecursively();
    model.refresh();
    const auto saved = model.saved(key);
    if (!saved) return std::fprintf(stderr, "window-shots: no saved scan of %s\n", away.c_str()), 1;
    model.show(*saved, varnel::ScanIntent::open());
    if (!waitFor([&] { return window() && window()->model() && window()->model()->open(); }, 20000)) {
        std::fprintf(stderr, "window-shots: the read-only scan did not open (window %d, opening %d, message %s)\n",
                     window() != nullptr, window() && window()->model() && window()->model()->opening(),
                     window() && window()->model() && window()->model()->message()
                         ? window()->model()->message()->toLocal8Bit().constData()
                         : "none");
    }
    pump(1500);
    if (window() && window()->model()->isReadOnly()) both(QStringLiteral("read-only"));
    std::printf("window-shots written=%d folder=%s\n", written, argv[0]);
    return written >= 10 ? 0 : 1;
}
