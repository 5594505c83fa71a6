// A saved scan opened in its window and closed again, round after round in
// one process, as a user does it in the real application (VarnelApp, in a
// home of its own): the window shows its finished map, drawn with OpenGL,
// and its quick wins, and closes. After each round, once the window is gone and its work has
// ended, one line of what the process holds:
//
//   rounds [FOLDER] [--entries N] [--rounds N] [--trim] [--scan]
//       FOLDER (default: a generated folder of N entries, 100000 by default)
//       scanned and saved once, then opened and closed N times (50 by
//       default). Each line: the resident set (all, anonymous, file-backed),
//       the heap in use and the heap's own memory from the system
//       (mallinfo2), the anonymous and file mappings (count, KiB) and the
//       threads. --trim hands the heap's free pages back after each round
//       (as a window's end does), to tell memory in use from memory the heap keeps.
//       --scan scans the folder anew in each round's window instead.
//       With VARNEL_SMAPS_DIR set, /proc/self/smaps after each round goes
//       into that folder as round-N; VARNEL_MALLOC_INFO prints the heap's
//       arenas (malloc_info) at the end.
//       Run under a display with OpenGL, e.g.
//       QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" varnel-app-bench rounds

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include "Varnel/Map/MapCanvas.h"
#include "Varnel/Map/MapCanvasWidget.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "VarnelCore/Platform/HeapPolicy.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Volume/FullDiskAccess.h"
#include "bench/app/BenchSources.h"

namespace {

// What the process holds, in KiB unless named otherwise.
struct Held {
    long rss = 0, rssAnon = 0, rssFile = 0, size = 0, threads = 0;
    size_t heapInUse = 0, heapFromSystem = 0;  // bytes
    long anonMappings = 0, anonKiB = 0, fileMappings = 0, fileKiB = 0;
};

Held held() {
    Held now;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto value = [&](const char* name, long& into) {
            if (line.rfind(name, 0) == 0) into = std::strtol(line.c_str() + std::strlen(name), nullptr, 10);
        };
        value("VmRSS:", now.rss);
        value("RssAnon:", now.rssAnon);
        value("RssFile:", now.rssFile);
        value("VmSize:", now.size);
        value("Threads:", now.threads);
    }
    const struct mallinfo2 info = ::mallinfo2();
    now.heapInUse = info.uordblks + info.hblkhd;
    now.heapFromSystem = info.arena + info.hblkhd;
    // "start-end perms offset dev inode path": inode 0 is anonymous (the
    // heap, stacks, [vdso] and the like count with it).
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        long inode = 0;
        fields >> range >> perms >> offset >> device >> inode;
        const size_t dash = range.find('-');
        const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        const long kib = long((end - start) / 1024);
        if (inode == 0) {
            ++now.anonMappings;
            now.anonKiB += kib;
        } else {
            ++now.fileMappings;
            now.fileKiB += kib;
        }
    }
    return now;
}

void print(const char* label, int round, const Held& now) {
    std::printf("%s round=%d rss_kib=%ld rss_anon_kib=%ld rss_file_kib=%ld vm_kib=%ld heap_in_use_kib=%zu "
                "heap_from_system_kib=%zu anon_maps=%ld anon_kib=%ld file_maps=%ld file_kib=%ld threads=%ld\n",
                label, round, now.rss, now.rssAnon, now.rssFile, now.size, now.heapInUse / 1024,
                now.heapFromSystem / 1024, now.anonMappings, now.anonKiB, now.fileMappings, now.fileKiB,
                now.threads);
    std::fflush(stdout);
}

// `entries` entries below `root`: folders of 1000 empty files each.
void generate(const std::string& root, long entries) {
    for (long made = 0, folder = 0; made < entries; ++folder) {
        const std::string path = root + "/d" + std::to_string(folder);
        std::filesystem::create_directories(path);
        ++made;
        for (int file = 0; file < 999 && made < entries; ++file, ++made) {
            std::ofstream(path + "/f" + std::to_string(file) + ".txt");
        }
    }
}

}  // namespace

int roundsBench(int argc, char** argv) {
    std::string folder;
    long entries = 100000;
    int rounds = 50;
    bool trim = false, scan = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) entries = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--trim") == 0) trim = true;
        else if (std::strcmp(argv[i], "--scan") == 0) scan = true;
        else folder = argv[i];
    }
    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    bench::liveIn(homePath);
    if (folder.empty()) {
        folder = homePath + "/tree";
        generate(folder, entries);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const varnel::SavedScanStore store(homePath + "/data/Varnel");
    std::filesystem::create_directories(store.folder());
    try {
        store.prepare(folder, varnel::FullDiskAccess::granted, homePath, false).run();
    } catch (const std::exception& error) {
        return std::fprintf(stderr, "rounds: could not save a scan of %s: %s\n", folder.c_str(), error.what()), 1;
    }

    bench::QtArguments arguments;
    QApplication application(arguments.argc, arguments.argv);
    varnel::VarnelApp app;
    varnel::Scenes& scenes = app.body();
    app.storage().setBoolean(varnel::StorageKeys::welcomed, true);
    const varnel::ScanWindowKey key = app.app().key(folder);
    bench::pump(200);
    print("rounds-start", 0, held());

    for (int round = 1; round <= rounds; ++round) {
        if (scan) app.app().scanFolder(folder);
        auto* window = qobject_cast<varnel::ScanWindow*>(scan ? scenes.scanWindow(key) : scenes.openScan(key));
        if (!window) return std::fprintf(stderr, "rounds: no scan window\n"), 1;
        const auto shown = [&] {
            if (!window->model() || window->model()->running() || !window->model()->open()) return false;
            // The quick wins are listed too: the window's background work has ended.
            if (!window->model()->find().cleanup()) return false;
            auto* map = window->findChild<varnel::MapCanvasWidget*>();
            return !map || (map->canvas().layout() && !map->canvas().laying() && map->canvas().stats().draws > 0);
        };
        if (!bench::waitFor(shown)) return std::fprintf(stderr, "rounds: round %d did not show its map\n", round), 1;
        if (round == 1 && !window->findChild<varnel::MapCanvasWidget*>()) {
            std::fprintf(stderr, "rounds: no OpenGL map on this display (the fallback shows)\n");
        }
        window->close();
        if (!bench::waitFor([&] { return scenes.scanWindow(key) == nullptr; })) {
            return std::fprintf(stderr, "rounds: round %d's window stayed\n", round), 1;
        }
        for (int pass = 0; pass < 3; ++pass) {
            varnel::scanPool().waitForDone();
            bench::pump(20);
        }
        if (trim) varnel::HeapPolicy::windowGone();
        print("rounds", round, held());
        // Each mapping's resident pages, to see which one grows.
        if (const char* folder = std::getenv("VARNEL_SMAPS_DIR")) {
            // Read as a stream: the kernel gives such files no size.
            std::ifstream smaps("/proc/self/smaps");
            std::ofstream(std::string(folder) + "/round-" + std::to_string(round)) << smaps.rdbuf();
        }
    }
    // Each arena of the heap as the C library sees it (XML), for those who
    // want to know where memory stays.
    if (std::getenv("VARNEL_MALLOC_INFO")) ::malloc_info(0, stderr);
    return 0;
}
