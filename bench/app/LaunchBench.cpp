// varnel-app-bench launch FOLDER: the real Varnel program, started with
// FOLDER as its argument in a home of its own, from process start to its
// start window and to the finished scan window's first full map frame; then
// "reopen": Varnel started again in that home, which restores the window
// and opens the saved scan, to its first full map frame. The program reports
// its moments on stderr (VARNEL_REPORT_MOMENTS, Varnel/Windows/LaunchMoments.h);
// the peak resident set is the child's VmHWM when the frame is reported.
// Beside them, the floor (FloorWindow.cpp): a bare window with one OpenGL
// view, started the same way, to its first frame; the same with the view
// a native OpenGL window inside the window, which then stays raster-drawn
// instead of being composed through OpenGL; and with the view a widget
// painting a frame drawn off screen, as the map does.
// Uses the display of the environment (run under xvfb-run -a).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "bench/app/BenchSources.h"

namespace {

struct Run {
    std::map<std::string, double> moments;  // name -> seconds since the process started
    double peakMiB = -1;
    bool ok = false;
};

// Lets the display finish with the program that ended last. The X server
// still frees a client's windows, pixmaps and contexts for a moment after
// the process is gone, and a program started within that moment waits for
// it: back to back, a bare Qt program takes two to three times as long to
// make its QApplication on Xvfb as one started a second apart. A user
// starts nothing within milliseconds of the last program's end.
void settleDisplay() {
    static bool first = true;
    if (!first) usleep(1000000);
    first = false;
}

// Starts Varnel with `arguments` in `home`, reads its moments until `last`
// arrives (or `timeoutSeconds` pass), lets it run `lingerSeconds` more, as
// a user's session would before quitting, then ends it.
Run runOnce(const std::string& program, const std::string& home, const std::vector<std::string>& arguments,
            const char* last, double timeoutSeconds, double lingerSeconds = 0) {
    std::vector<std::string> environment = bench::environmentIn(home);
    bench::setVariable(environment, "QT_QPA_PLATFORM", "xcb");
    bench::setVariable(environment, "VARNEL_REPORT_MOMENTS", "1");
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> args = arguments;
    for (std::string& text : args) argv.push_back(text.data());
    argv.push_back(nullptr);

    Run run;
    settleDisplay();
    int fds[2];
    if (pipe(fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string pending;
    // A window whose scan is open draws its map within moments; a build
    // whose scan view has no map never does.
    std::optional<std::chrono::steady_clock::time_point> opened;
    while (std::chrono::steady_clock::now() < deadline && !run.moments.count(last)) {
        if (opened && std::chrono::steady_clock::now() - *opened > std::chrono::seconds(20)) break;
        pollfd wait{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(&wait, 1, int(std::clamp<int64_t>(left.count(), 1, 250))) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::istringstream line(pending.substr(0, end));
            std::string tag, moment;
            double seconds = 0;
            if (line >> tag >> moment >> seconds && tag == "varnel-moment") {
                run.moments[moment] = seconds;
                if (moment == "open") opened = std::chrono::steady_clock::now();
                if (moment == last) run.peakMiB = bench::peakResidentMiB(child);
            }
        }
    }
    run.ok = run.moments.count(last) > 0;
    if (!run.ok) run.peakMiB = bench::peakResidentMiB(child);
    if (run.ok && lingerSeconds > 0) usleep(useconds_t(lingerSeconds * 1e6));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    return run;
}

std::string seconds(const Run& run, const char* name) {
    const auto found = run.moments.find(name);
    if (found == run.moments.end()) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", found->second);
    return text;
}

}  // namespace

int launchFolder(const std::string& folder, int runs) {
    const char* override = std::getenv("VARNEL_PROGRAM");
    const std::string program = override && *override ? override : VARNEL_EXECUTABLE;
    for (int at = 0; at < runs; ++at) {
        QTemporaryDir home;
        const std::string path = home.path().toStdString();
        ::mkdir((path + "/runtime").c_str(), 0700);
        // The welcome panel left, as on every start after the first.
        ::mkdir((path + "/config").c_str(), 0700);
        ::mkdir((path + "/config/brennivald").c_str(), 0700);
        std::ofstream(path + "/config/brennivald/Varnel.conf") << "[General]\nVarnelWelcomed=true\n";
        // The floor first: a bare window with one OpenGL view on this display.
        const Run floor = runOnce("/proc/self/exe", path, {"floor-window"}, "map", 60);
        const Run native = runOnce("/proc/self/exe", path, {"floor-window", "--native"}, "map", 60);
        const Run offscreen = runOnce("/proc/self/exe", path, {"floor-window", "--offscreen"}, "map", 60);
        // The first run lives on a moment after its frame: a start window
        // that hands its folder over closes 0.2 s later, and the next start
        // restores the windows of that session.
        const Run first = runOnce(program, path, {folder}, "map", 600, 1.0);
        std::printf("launch start_window_seconds=%s shown_seconds=%s peak_rss_mib=%.1f open_seconds=%s "
                    "floor_window_seconds=%s floor_peak_rss_mib=%.1f floor_native_window_seconds=%s "
                    "floor_offscreen_window_seconds=%s floor_offscreen_peak_rss_mib=%.1f folder=%s\n",
                    seconds(first, "start_window").c_str(), seconds(first, "map").c_str(), first.peakMiB,
                    seconds(first, "open").c_str(), seconds(floor, "map").c_str(), floor.peakMiB,
                    seconds(native, "map").c_str(), seconds(offscreen, "map").c_str(), offscreen.peakMiB,
                    folder.c_str());
        const Run again = runOnce(program, path, {}, "map", 120);
        std::printf("reopen shown_seconds=%s peak_rss_mib=%.1f open_seconds=%s folder=%s\n",
                    seconds(again, "map").c_str(), again.peakMiB, seconds(again, "open").c_str(), folder.c_str());
        std::fflush(stdout);
        if (!first.ok || !again.ok) {
            std::fprintf(stderr, "launch: no map frame reported (the scan view shows no map in this build?)\n");
            return 1;
        }
    }
    return 0;
}
