// unused [--apps N] | unused INDEX HOME: the cost of the unused-apps list as
// the find model pays it once per index: the installed apps found in the
// scan, then their names and dates read from the file system, then the list
// of the unused ones for a span of six months. Without an index it makes a
// temporary system root and home holding N apps (default 200) in every form
// (Flatpak apps with their deployment links and desktop entries, AppImages,
// folders below /opt, .app bundles), scans it and measures over that scan;
// with one it measures over a saved scan of the running system with HOME's
// places. Prints the apps found and the seconds of each step.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "VarnelCore/Find/AppDates.h"
#include "VarnelCore/Find/UnusedApps.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Paths/HomePlaces.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "VarnelCore/Scan/ScanError.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

namespace {

using Clock = std::chrono::steady_clock;

void folder(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

// Every other app was last used a year ago, so the list has apps to show.
int64_t lastUse = 0;

void file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) std::perror(path.c_str());
    if (lastUse != 0) {
        const struct timespec times[2] = {{lastUse, 0}, {0, UTIME_OMIT}};
        ::futimens(fd, times);
    }
    ::close(fd);
}

// An app of each form in turn, each with a few executables to read.
void makeApps(const std::string& root, const std::string& home, int count) {
    for (const std::string& place : {root + "/var/lib/flatpak/app", root + "/opt", root + "/Applications",
                                     home + "/Applications", home + "/.local/bin", home + "/.local/share/flatpak/app"})
        folder(place);
    const int64_t yearAgo = int64_t(::time(nullptr)) - 365 * 86'400;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        lastUse = i % 2 == 0 ? yearAgo : 0;
        switch (i % 5) {
        case 0:
        case 1: {
            const std::string id = "org.bench.App" + n;
            const std::string app = (i % 5 == 0 ? root + "/var/lib/flatpak/app/" : home + "/.local/share/flatpak/app/") + id;
            const std::string deployment = app + "/x86_64/stable/0123456789abcdef";
            folder(deployment + "/files/bin");
            folder(deployment + "/export/share/applications");
            for (const char* bin : {"/files/bin/app", "/files/bin/helper", "/files/bin/launcher"})
                file(deployment + bin, "#!/bin/sh\n", 0755);
            file(deployment + "/export/share/applications/" + id + ".desktop",
                 "[Desktop Entry]\nType=Application\nName=Bench App " + n + "\nExec=app\n");
            ::symlink("x86_64/stable", (app + "/current").c_str());
            ::symlink("0123456789abcdef", (app + "/x86_64/stable/active").c_str());
            break;
        }
        case 2: file((i % 2 ? home + "/Applications/" : home + "/.local/bin/") + "Tool" + n + ".AppImage", "ELF", 0755); break;
        case 3: {
            const std::string app = root + "/opt/vendor" + n;
            folder(app + "/bin");
            folder(app + "/lib");
            file(app + "/bin/run", "#!/bin/sh\n", 0755);
            file(app + "/launcher", "#!/bin/sh\n", 0755);
            file(app + "/lib/libvendor.so", "so");
            break;
        }
        default: {
            const std::string app = root + "/Applications/Bench" + n + ".app/Contents/MacOS";
            folder(app);
            file(app + "/Bench" + n, "bin", 0755);
            break;
        }
        }
    }
}

int measure(const ScanIndex& index, const HomePlaces& places, const std::string& root) {
    const auto start = Clock::now();
    const auto apps = UnusedApps::installed(index, places, root);
    const double found = since(start);
    const auto read = Clock::now();
    const auto uses = UnusedApps::uses(index, apps, SystemAppDates());
    const double dated = since(read);
    const auto filter = Clock::now();
    const auto unused = UnusedApps::unused(uses, std::chrono::system_clock::now() - std::chrono::hours(24 * 182));
    const double filtered = since(filter);
    size_t opened = 0;
    for (const auto& use : uses) opened += use.opened ? 1 : 0;
    std::printf("unused apps=%zu with_last_use=%zu unused=%zu installed_seconds=%.4f dates_seconds=%.4f "
                "filter_seconds=%.4f seconds=%.4f\n",
                apps.size(), opened, unused.size(), found, dated, filtered, since(start));
    return 0;
}

}  // namespace

int unused(int argc, char** argv) {
    int count = 200;
    if (argc == 2 && !std::strcmp(argv[0], "--apps")) {
        count = std::max(1, std::atoi(argv[1]));
    } else if (argc == 2) {
        try {
            const auto index = ScanIndex::open(argv[0]);
            return measure(*index, HomePlaces::of(argv[1]), "");
        } catch (const IndexError& error) {
            return std::fprintf(stderr, "unused: %s (%s)\n", error.what(), error.path().c_str()), 1;
        }
    } else if (argc != 0) {
        return std::fprintf(stderr, "usage: varnel-bench unused [--apps N] | unused INDEX HOME\n"), 2;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-unused-XXXXXX";
    if (!mkdtemp(scratch.data())) return std::perror("unused: mkdtemp"), 1;
    const std::string root = scratch + "/root";
    const std::string home = root + "/home/bench";
    makeApps(root, home, count);
    int status = 0;
    try {
        const auto index = DiskScanner(root, scratch + "/scan.varnel", ScanOptions(1, {}, KindContext::none),
                                       Firmlinks())
                               .run();
        status = measure(*index, HomePlaces::defaults(home), root);
    } catch (const ScanError& error) {
        status = (std::fprintf(stderr, "unused: %s (%s)\n", error.what(), error.path().c_str()), 1);
    } catch (const IndexError& error) {
        status = (std::fprintf(stderr, "unused: %s (%s)\n", error.what(), error.path().c_str()), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}

}  // namespace bench
