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

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QTemporaryDir>

#include "bench/app/BenchSources.h"
#include "bench/app/ChildProgram.h"

namespace {

using Run = bench::ChildRun;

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
        bench::prepareHome(path);
        // The floor first: a bare window with one OpenGL view on this display.
        const Run floor = bench::runChild("/proc/self/exe", path, {"floor-window"}, "map", 60);
        const Run native = bench::runChild("/proc/self/exe", path, {"floor-window", "--native"}, "map", 60);
        const Run offscreen = bench::runChild("/proc/self/exe", path, {"floor-window", "--offscreen"}, "map", 60);
        // The first run lives on a moment after its frame: a start window
        // that hands its folder over closes 0.2 s later, and the next start
        // restores the windows of that session.
        const Run first = bench::runChild(program, path, {folder}, "map", 600, 1.0);
        std::printf("launch start_window_seconds=%s shown_seconds=%s peak_rss_mib=%.1f open_seconds=%s "
                    "floor_window_seconds=%s floor_peak_rss_mib=%.1f floor_native_window_seconds=%s "
                    "floor_offscreen_window_seconds=%s floor_offscreen_peak_rss_mib=%.1f folder=%s\n",
                    seconds(first, "start_window").c_str(), seconds(first, "map").c_str(), first.peakMiB,
                    seconds(first, "open").c_str(), seconds(floor, "map").c_str(), floor.peakMiB,
                    seconds(native, "map").c_str(), seconds(offscreen, "map").c_str(), offscreen.peakMiB,
                    folder.c_str());
        const Run again = bench::runChild(program, path, {}, "map", 120);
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
