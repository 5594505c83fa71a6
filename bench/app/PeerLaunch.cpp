// varnel-app-bench peer-launch PROGRAM FOLDER [PNG]: another disk-usage program
// with a window (Filelight, QDirStat, Baobab), started on FOLDER in a home
// of its own, from process start to its finished scan on the screen. Such a
// program reports no moments, so the screen tells: it is grabbed over and
// over, and the program is done at the last grab that still changed, once
// nothing has changed for two seconds. A change is more than 200 pixels, so
// a blinking text cursor is none. The peak resident set is the program's
// VmHWM at that point; PNG, when given, receives that last screen, to see
// what was timed. Uses the display of the environment (run under
// xvfb-run -a, on a display of its own: anything else drawing there counts).
//
// Prints: peer-launch program=NAME shown_seconds=S peak_rss_mib=M folder=F
// (shown_seconds=none when the screen never settled within a minute).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include "bench/app/BenchSources.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether more than `threshold` pixels differ; images of one size and format.
bool changed(const QImage& a, const QImage& b, int threshold) {
    if (a.size() != b.size()) return true;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        if (std::memcmp(left, right, size_t(a.width()) * 4) == 0) continue;
        for (int x = 0; x < a.width(); ++x) {
            if (left[x] != right[x] && ++differing > threshold) return true;
        }
    }
    return false;
}

QImage screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int peerLaunch(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "usage: varnel-app-bench peer-launch PROGRAM FOLDER [PNG]\n"), 2;
    const std::string program = argv[0], folder = argv[1];
    bench::QtArguments arguments;
    QGuiApplication application(arguments.argc, arguments.argv);

    QTemporaryDir home;
    const std::string path = home.path().toStdString();
    ::mkdir((path + "/runtime").c_str(), 0700);
    std::vector<std::string> environment = bench::environmentIn(path);
    std::vector<char*> envp, args;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string name = program, target = folder;
    args = {name.data(), target.data(), nullptr};

    // The screen before the program: what it draws is what changes.
    QImage last = screen();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::fprintf(stderr, "peer-launch: cannot start %s\n", program.c_str()), 1;

    std::optional<Clock::time_point> lastChange;
    double peak = -1;
    const auto quiet = std::chrono::seconds(2);
    while (Clock::now() - start < std::chrono::seconds(60)) {
        const QImage now = screen();
        const Clock::time_point at = Clock::now();
        if (changed(now, last, 200)) {
            lastChange = at;
            last = now;
        } else if (lastChange && at - *lastChange >= quiet) {
            break;
        }
        if (const double seen = bench::peakResidentMiB(child); seen > peak) peak = seen;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool settled = lastChange && Clock::now() - *lastChange >= quiet;
    if (argc >= 3) last.save(QString::fromLocal8Bit(argv[2]));
    if (child != 0) {
        kill(child, SIGTERM);
        for (int waited = 0; waited < 200 && waitpid(child, nullptr, WNOHANG) == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    const auto base = std::string(program).substr(program.rfind('/') + 1);
    if (!settled) {
        std::printf("peer-launch program=%s shown_seconds=none peak_rss_mib=%.1f folder=%s\n", base.c_str(), peak,
                    folder.c_str());
        return 1;
    }
    std::printf("peer-launch program=%s shown_seconds=%.3f peak_rss_mib=%.1f folder=%s\n", base.c_str(),
                std::chrono::duration<double>(*lastChange - start).count(), peak, folder.c_str());
    return 0;
}
