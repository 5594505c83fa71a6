// varnel-app-bench: measurements of the application, one line per run like
// varnel-bench ("name key=value ..."). Needs a display: run it under
// `xvfb-run -a`.
//
//   launch FOLDER [--runs N]
//                       the real Varnel started on FOLDER: process start to
//                       the start window and to the finished scan window's
//                       first full map frame, with its peak resident set;
//                       then started again to reopen the saved scan;
//                       beside them the floor, a bare window of the same
//                       size with one OpenGL view, to its first frame,
//                       that view an OpenGL widget, a native window, and
//                       a widget painting a frame drawn off screen
//                       (bench/app/LaunchBench.cpp, FloorWindow.cpp).
//                       Run it on a session bus, as on a desktop:
//                       xvfb-run -a dbus-run-session varnel-app-bench ...
//   memory FOLDER [--runs N] [--detail]
//                       the finished scan window's memory beside a bare
//                       Qt window with one OpenGL widget: peak and steady
//                       resident sets, anonymous and file-backed, and the
//                       proportional sets, with --detail the mappings
//                       grouped (bench/app/MemoryBench.cpp); run it as
//                       launch is run
//   peer-launch PROGRAM FOLDER [PNG]
//                       another disk-usage program with a window started on
//                       FOLDER, to its finished scan on the screen, with its
//                       peak resident set (bench/app/PeerLaunch.cpp;
//                       bench/compare-launch runs them beside Varnel)
//   launch [--runs N] [--saved K]
//                       process start to the start window's first painted
//                       frame, each run a fresh process (median of N, 5 by
//                       default); with --saved, in a home of its own whose
//                       store holds K saved scans of small folders and whose
//                       welcome panel was left, so the list shows them all
//   screenshots DIR     the start window on first run (welcome panel) and
//                       with saved scans, and a scan window, light and
//                       dark, as PNG files in DIR; under QT_SCALE_FACTOR=2
//                       the names end in "@2x"
//   scan FOLDER [--store DIR]
//                       a scan window's model, without its window: from the
//                       request to the finished scan shown (index mapped,
//                       kind lists ready), with the process's peak resident
//                       set; saved into DIR (a fresh temporary store when not
//                       given). Needs no display.
//   map-layout INDEX [--size WxH] [--scale S] [--runs N]
//                       the map canvas's work without a GPU: first layout of
//                       the index installed, zoom in, zoom out, one kind lit
//                       (MapLayoutBench.cpp). Needs no display.
//   map, map-shots      the map's widget in a window (bench/app/MapBench.cpp)
//   window-shots DIR [FOLDER]
//                       the scan window in each of its states
//                       (bench/app/WindowBench.cpp)
//   search INDEX, find-shots DIR [FOLDER]
//                       typing a search and the lists of the find pane;
//                       pictures of the find pane (bench/app/SearchBench.cpp)
//   delete [--entries N] [--files N] [--tree N]
//                       deleting through a scan model beside the system's
//                       own tools, in a temporary folder: a folder deleted
//                       immediately against rm -rf, files moved to the
//                       Trash against gio trash, all put back, and the
//                       time from the end of the work to the redrawn map
//                       (bench/app/DeleteBench.cpp)
//   delete-shots DIR    the delete sheet and toast in the scan window
//                       (bench/app/DeleteShots.cpp)
//   quickwins INDEX, quickwins-shots DIR [FOLDER]
//                       the quick-wins job and page and the unused apps of
//                       200 apps; pictures of the page and the Unused Apps
//                       pane (bench/app/QuickWinsBench.cpp)
//   render, render-shots the map's renderer alone (bench/app/RenderCommand.cpp)
//   outline, outline-shots the outline table in a window (bench/app/OutlineBench.cpp)
//   rounds [FOLDER] [--entries N] [--rounds N] [--trim] [--scan]
//                       a saved scan's window opened (or, with --scan, its
//                       folder scanned) and closed again and again in one
//                       process, with what the process holds after each
//                       round (bench/app/RoundsBench.cpp)
//   idle [SECONDS]      the real program with its tray icon and no window,
//                       its CPU and wakeups over SECONDS (600 by default;
//                       bench/app/IdleBench.cpp)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Windows/Scenes.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/VarnelApp.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "bench/app/Render.h"
#include "bench/app/BenchSources.h"

extern char** environ;

namespace {

// Seconds since this process started, from its start time in /proc (clock
// ticks after boot) and the boot-time clock.
double secondsSinceStart() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Field 22 (starttime) is the 20th after the command name.
    size_t position = close + 2;
    for (int field = 3; field < 22 && position != std::string::npos; ++field) position = text.find(' ', position) + 1;
    const double ticks = std::stod(text.substr(position));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ticks / double(sysconf(_SC_CLK_TCK));
}

// A home of its own for the program: its data (the saved scans) and its
// settings live below `folder`. Set before the application object exists.
void useHome(const std::string& folder) {
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
}

// `count` small generated folders under `folder`/tree, each scanned and
// saved in the store of the home at `folder`. Returns false when a scan fails.
bool saveScans(const std::string& folder, int count) {
    static const char* names[] = {"Photos", "Projects", "Music", "Downloads", "Papers", "Games", "Mail", "Videos"};
    const varnel::SavedScanStore store(folder + "/data/Varnel");
    QDir().mkpath(QString::fromStdString(store.folder()));
    for (int n = 0; n < count; ++n) {
        std::string root = folder + "/tree/" + names[n % 8];
        if (n >= 8) root += " " + std::to_string(n / 8 + 1);
        QDir().mkpath(QString::fromStdString(root + "/inner"));
        for (int file = 0; file <= n % 5; ++file) {
            std::ofstream(root + "/inner/file" + std::to_string(file) + ".bin") << std::string(size_t(4096 * (file + 1) * (n + 1)), 'x');
        }
        try {
            store.prepare(root, varnel::FullDiskAccess::granted, folder, false).run();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not save a scan of %s: %s\n", root.c_str(), error.what());
            return false;
        }
    }
    return true;
}

int launchOnce(int argc, char** argv) {
    QApplication application(argc, argv);
    varnel::VarnelApp app;
    QObject::connect(&app, &varnel::VarnelApp::startWindowPainted, &application, [] {
        std::printf("%.4f\n", secondsSinceStart());
        std::fflush(stdout);
        QApplication::exit(0);
    });
    app.body();
    QTimer::singleShot(30000, &application, [] { QApplication::exit(1); });
    return QApplication::exec();
}

}  // namespace

int launchFolder(const std::string& folder, int runs);

namespace {

int launch(int argc, char** argv) {
    std::optional<int> runs;  // 5 by default, 1 with a folder
    int saved = -1;
    std::string folder;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--saved") == 0 && i + 1 < argc) saved = std::max(0, std::atoi(argv[++i]));
        else folder = argv[i];
    }
    // With a folder: the real program, to its finished scan window (LaunchBench.cpp).
    if (!folder.empty()) return launchFolder(folder, runs.value_or(1));
    QTemporaryDir home;
    if (saved >= 0) {
        const std::string folder = home.path().toStdString();
        useHome(folder);
        if (!saveScans(folder, saved)) return 1;
        QSettings settings(QString::fromStdString(folder + "/config/brennivald/Varnel.conf"), QSettings::NativeFormat);
        settings.setValue(varnel::StorageKeys::welcomed, true);
        settings.sync();
    }
    std::vector<double> seconds;
    for (int run = 0; run < runs.value_or(5); ++run) {
        // The display first finishes with the run before (see settleDisplay() in
        // LaunchBench.cpp).
        if (run > 0) usleep(1000000);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char self[] = "/proc/self/exe";
        char once[] = "launch-once";
        char* childArgs[] = {self, once, nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, childArgs, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) return 1;
        std::string output;
        char buffer[128];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
            std::fprintf(stderr, "launch: run %d did not show the start window\n", run + 1);
            return 1;
        }
        seconds.push_back(std::stod(output));
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("launch start_window_seconds=%.3f runs=%d saved=%d min=%.3f max=%.3f\n", seconds[seconds.size() / 2],
                runs.value_or(5), std::max(saved, 0), seconds.front(), seconds.back());
    return 0;
}

QPalette darkPalette();

}  // namespace

QPalette benchDarkPalette() { return darkPalette(); }

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x24, 0x25, 0x29), base(0x1b, 0x1c, 0x20), text(0xe8, 0xe8, 0xea), button(0x33, 0x35, 0x3b);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x4f, 0x8c, 0xf7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Pumps events until widgets added to shown windows have appeared.
void settle() {
    for (int round = 0; round < 4; ++round) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A record of a whole-volume scan of the volume at `root`, with kind bytes,
// as if it had been made a day ago; written straight to the store.
void recordVolume(const varnel::SavedScanStore& store, const std::string& id, const varnel::ScanTarget& target,
                  int64_t whole) {
    varnel::SavedScan saved;
    saved.id = id;
    saved.rootPath = target.rootPath;
    saved.displayPath = target.rootPath;
    saved.volumeUUID = target.volumeUUID;
    saved.volumeName = target.volumeName;
    saved.pathInVolume = target.pathInVolume;
    saved.scanned = saved.updated = QDateTime::currentSecsSinceEpoch() - 26 * 3600;
    saved.summary.target = varnel::ScanSummary::Target::volume;
    saved.summary.wholeBytes = whole;
    saved.summary.scannedBytes = whole * 6 / 10;
    saved.summary.unaccountedBytes = whole / 20;
    saved.summary.kindBytes = std::array<int64_t, 6>{whole / 10, whole / 8, whole / 6, whole / 12, whole / 9, whole / 14};
    saved.items = 123456;
    store.record(saved);
}

int screenshots(int argc, char** argv) {
    if (argc < 1) return 2;
    const QString folder = QString::fromLocal8Bit(argv[0]);
    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    useHome(homePath);
    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(folder);
    const QString scale = application.devicePixelRatio() > 1.5 ? QStringLiteral("@2x") : QString();

    // The store: three folder scans of generated folders, a scan of the
    // startup volume with its kinds, and one of a drive that is away.
    if (!saveScans(homePath, 3)) return 1;
    const varnel::SavedScanStore store(homePath + "/data/Varnel");
    varnel::LinuxVolumes volumes;
    const auto space = varnel::LinuxVolumes::statSpace("/");
    recordVolume(store, "0A6D3C1E-6A1B-4E9B-9C1D-3B1E2D4F5A60", volumes.identify("/"),
                 space ? space->used * 9 / 10 : 512'000'000'000);
    varnel::ScanTarget away;
    away.rootPath = "/media/backup/Backup Drive";
    away.volumeUUID = "7F3A2B10-0000-4000-8000-00000000B4CC";
    away.volumeName = "Backup Drive";
    recordVolume(store, "1B7E4D2F-7B2C-4F0A-8D2E-4C2F3E5A6B71", away, 2'000'000'000'000);

    varnel::VarnelApp app;
    varnel::Scenes& scenes = app.body();
    int written = 0;
    const auto grabAll = [&](const QString& stem) {
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
            varnel::setCurrentAppearance({dark, false});
            settle();
            const QString path = folder + QLatin1Char('/') + stem + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + scale + QStringLiteral(".png");
            if (QWidget* start = stem.startsWith(QLatin1String("scan")) ? nullptr : scenes.startWindow()) {
                written += start->grab().save(path);
            } else if (QWidget* scan = scenes.scanWindow(app.app().key(homePath + "/tree/Photos"))) {
                written += scan->grab().save(path);
            }
        }
    };
    // First run: the welcome panel.
    settle();
    grabAll(QStringLiteral("start-welcome"));
    // The welcome left: the list of volumes and saved scans.
    app.storage().setBoolean(varnel::StorageKeys::welcomed, true);
    scenes.startWindow()->close();
    settle();
    scenes.openStart();
    settle();
    grabAll(QStringLiteral("start-saved"));
    app.app().scanFolder(homePath + "/tree/Photos");
    settle();
    grabAll(QStringLiteral("scan"));
    std::printf("screenshots written=%d folder=%s\n", written, argv[0]);
    return written >= 6 ? 0 : 1;
}

int scan(int argc, char** argv) {
    std::string folder, storeFolder;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) storeFolder = argv[++i];
        else if (folder.empty()) folder = argv[i];
        else return std::fprintf(stderr, "scan: unexpected argument %s\n", argv[i]), 2;
    }
    if (folder.empty()) return std::fprintf(stderr, "usage: varnel-app-bench scan FOLDER [--store DIR]\n"), 2;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const bool temporary = storeFolder.empty();
    if (temporary) {
        const char* tmp = std::getenv("TMPDIR");
        storeFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-app-store-XXXXXX";
        if (!mkdtemp(storeFolder.data())) return std::perror("scan: mkdtemp"), 1;
    } else {
        std::filesystem::create_directories(storeFolder);
    }
    bench::QtArguments arguments;
    QCoreApplication application(arguments.argc, arguments.argv);
    varnel::AppStorage storage(QString::fromStdString(storeFolder + "/settings.ini"));
    varnel::LinuxVolumes volumes;
    varnel::AppModel::Services services;
    services.storage = &storage;
    services.volumes = &volumes;
    services.openStore = [&] { return std::optional<varnel::SavedScanStore>(varnel::SavedScanStore(storeFolder)); };
    services.checkAccess = &varnel::checkFullDiskAccess;
    services.observe = false;
    varnel::AppModel app(std::move(services));
    varnel::ScanModel model(app, app.key(folder));

    // Shown: the scan is open and its kind list is in (at once from a fresh
    // summary, or later from the totals over the index).
    const auto kindsReady = [&] { return model.open()->saved.summary.kindBytes || !model.open()->kinds.empty(); };
    const auto shown = [&] { return !model.running() && model.open() && kindsReady(); };
    const auto start = std::chrono::steady_clock::now();
    model.perform(varnel::ScanIntent::scan(folder, 0));
    int status = 0;
    if (!model.running()) {
        status = 1;
    } else {
        while (model.running() || (model.open() && !kindsReady())) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        status = shown() ? 0 : 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (status == 0) {
        const varnel::ScanMeasurements measured = model.open()->measured.value_or(varnel::ScanMeasurements{});
        const auto inSeconds = [](std::chrono::nanoseconds span) { return std::chrono::duration<double>(span).count(); };
        std::printf("scan shown_seconds=%.4f peak_rss_mib=%.1f items=%lld bytes=%lld run_seconds=%.4f "
                    "hand_off_seconds=%.4f longest_main_wait_seconds=%.4f\n",
                    seconds, double(usage.ru_maxrss) / 1024.0, (long long)model.open()->saved.items,
                    (long long)model.open()->index->totalSize()[0], inSeconds(measured.elapsed),
                    inSeconds(measured.handOff), inSeconds(measured.longestMainWait));
    } else {
        std::fprintf(stderr, "scan: %s\n",
                     model.message() ? model.message()->toLocal8Bit().constData() : "the scan did not start");
    }
    model.close();
    if (temporary) std::filesystem::remove_all(storeFolder);
    return status;
}

}  // namespace

int mapLayout(int argc, char** argv);
int mapBench(int argc, char** argv);
int mapShots(int argc, char** argv);
int outlineBench(int argc, char** argv);
int outlineShots(int argc, char** argv);
int windowShots(int argc, char** argv);
int searchBench(int argc, char** argv);
int findShots(int argc, char** argv);
int deleteShots(int argc, char** argv);
int deleteBench(int argc, char** argv);
int floorWindow(int argc, char** argv);
int peerLaunch(int argc, char** argv);
int memoryBench(int argc, char** argv);
int itemShots(int argc, char** argv);
int quickWins(int argc, char** argv);
int quickWinsShotsCommand(int argc, char** argv);
int idleBench(int argc, char** argv);
int roundsBench(int argc, char** argv);
namespace bench {
int menuBench(int argc, char** argv);
int previewBench(int argc, char** argv);
}  // namespace bench

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string command = argv[1];
        if (command == "launch") return launch(argc - 2, argv + 2);
        if (command == "launch-once") return launchOnce(argc, argv);
        if (command == "floor-window") return floorWindow(argc, argv);
        if (command == "memory") return memoryBench(argc - 2, argv + 2);
        if (command == "peer-launch") return peerLaunch(argc - 2, argv + 2);
        if (command == "screenshots") return screenshots(argc - 2, argv + 2);
        if (command == "scan") return scan(argc - 2, argv + 2);
        if (command == "map-layout") return mapLayout(argc - 2, argv + 2);
        if (command == "map") return mapBench(argc - 2, argv + 2);
        if (command == "map-shots") return mapShots(argc - 2, argv + 2);
        if (command == "outline") return outlineBench(argc - 2, argv + 2);
        if (command == "outline-shots") return outlineShots(argc - 2, argv + 2);
        if (command == "window-shots") return windowShots(argc - 2, argv + 2);
        if (command == "search") return searchBench(argc - 2, argv + 2);
        if (command == "find-shots") return findShots(argc - 2, argv + 2);
        if (command == "delete-shots") return deleteShots(argc - 2, argv + 2);
        if (command == "delete") return deleteBench(argc - 2, argv + 2);
        if (command == "quickwins") return quickWins(argc - 2, argv + 2);
        if (command == "quickwins-shots") return quickWinsShotsCommand(argc - 2, argv + 2);
        if (command == "render") return bench::render(argc - 2, argv + 2);
        if (command == "render-shots") return bench::renderShots(argc - 2, argv + 2);
        if (command == "menu") return bench::menuBench(argc - 2, argv + 2);
        if (command == "item-shots") return itemShots(argc - 2, argv + 2);
        if (command == "preview") return bench::previewBench(argc - 2, argv + 2);
        if (command == "idle") return idleBench(argc - 2, argv + 2);
        if (command == "rounds") return roundsBench(argc - 2, argv + 2);
    }
    std::fprintf(stderr,
                 "usage: varnel-app-bench launch [--runs N] [--saved K]\n"
                 "       varnel-app-bench launch FOLDER [--runs N]\n"
                 "       varnel-app-bench peer-launch PROGRAM FOLDER [PNG]\n"
                 "       varnel-app-bench screenshots DIR\n"
                 "       varnel-app-bench scan FOLDER [--store DIR]\n"
                 "       varnel-app-bench map-layout INDEX [--size WxH] [--scale S] [--runs N]\n"
                 "       varnel-app-bench map INDEX [--size WxH] [--frames N]\n"
                 "       varnel-app-bench map-shots DIR SOURCE\n"
                 "       varnel-app-bench outline SOURCE [--size WxH] [--frames N]\n"
                 "       varnel-app-bench outline-shots DIR FOLDER\n"
                 "       varnel-app-bench window-shots DIR [FOLDER]\n"
                 "       varnel-app-bench search INDEX [--rounds N]\n"
                 "       varnel-app-bench find-shots DIR [FOLDER]\n"
                 "       varnel-app-bench delete [--entries N] [--files N] [--tree N]\n"
                 "       varnel-app-bench delete-shots DIR\n"
                 "       varnel-app-bench quickwins INDEX [--rounds N]\n"
                 "       varnel-app-bench quickwins-shots DIR [FOLDER]\n"
                 "       varnel-app-bench render [FOLDER|INDEX] [--width W] [--height H] [--frames N]\n"
                 "       varnel-app-bench render-shots DIR FOLDER\n"
                 "       varnel-app-bench menu [--runs N]\n"
                 "       varnel-app-bench item-shots DIR [FOLDER]\n"
                 "       varnel-app-bench preview [--runs N]\n"
                 "       varnel-app-bench idle [SECONDS]\n"
                 "       varnel-app-bench rounds [FOLDER] [--entries N] [--rounds N] [--trim] [--scan]\n"
                 "Run under a display, e.g. xvfb-run -a varnel-app-bench launch\n");
    return 2;
}
