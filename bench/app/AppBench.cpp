// varnel-app-bench: measurements of the application, one line per run like
// varnel-bench ("name key=value ..."). Needs a display: run it under
// `xvfb-run -a`.
//
//   launch [--runs N]   process start to the start window's first painted
//                       frame, each run a fresh process (median of N, 5 by
//                       default)
//   screenshots DIR     the start window and a scan window, light and dark,
//                       as PNG files in DIR
//   scan FOLDER [--store DIR]
//                       a scan window's model, without its window: from the
//                       request to the finished scan shown (index mapped,
//                       kind lists ready), with the process's peak resident
//                       set; saved into DIR (a fresh temporary store when not
//                       given). Needs no display.

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/Scenes.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Shell/AppModel.h"
#include "Varnel/Shell/ScanModel.h"
#include "Varnel/VarnelApp.h"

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

int launch(int argc, char** argv) {
    int runs = 5;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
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
    std::printf("launch start_window_seconds=%.3f runs=%d min=%.3f max=%.3f\n", seconds[seconds.size() / 2], runs,
                seconds.front(), seconds.back());
    return 0;
}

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

int screenshots(int argc, char** argv) {
    if (argc < 1) return 2;
    const QString folder = QString::fromLocal8Bit(argv[0]);
    int qtArgc = 1;
    char name[] = "varnel-app-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir().mkpath(folder);
    varnel::VarnelApp app;
    varnel::Scenes& scenes = app.body();
    const std::string home = QDir::homePath().toStdString();
    app.app().scanFolder(home);
    int written = 0;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        // Widgets added to a shown window appear with the next queued events.
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        if (QWidget* start = scenes.startWindow()) {
            written += start->grab().save(folder + QStringLiteral("/start-") + suffix + QStringLiteral(".png"));
        }
        if (QWidget* scan = scenes.scanWindow(app.app().key(home))) {
            written += scan->grab().save(folder + QStringLiteral("/scan-") + suffix + QStringLiteral(".png"));
        }
    }
    std::printf("screenshots written=%d folder=%s\n", written, argv[0]);
    return written >= 4 ? 0 : 1;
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
    int qtArgc = 1;
    char name[] = "varnel-app-bench";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication application(qtArgc, qtArgv);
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

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string command = argv[1];
        if (command == "launch") return launch(argc - 2, argv + 2);
        if (command == "launch-once") return launchOnce(argc, argv);
        if (command == "screenshots") return screenshots(argc - 2, argv + 2);
        if (command == "scan") return scan(argc - 2, argv + 2);
    }
    std::fprintf(stderr,
                 "usage: varnel-app-bench launch [--runs N]\n"
                 "       varnel-app-bench screenshots DIR\n"
                 "       varnel-app-bench scan FOLDER [--store DIR]\n"
                 "Run under a display, e.g. xvfb-run -a varnel-app-bench launch\n");
    return 2;
}
