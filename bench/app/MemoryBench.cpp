// varnel-app-bench memory FOLDER [--runs N] [--detail] [--compare PROGRAM]:
// what the scan window
// holds beside the floor. In one run, on this display: the bare window
// (varnel-bare-window, a Qt window of the scan window's size with one OpenGL
// widget, linking Qt alone), then the real Varnel started on FOLDER in a home
// of its own, each to its first map frame and on until its resident set
// stays still (within 1 MiB for 3 s, at most 60 s). Per program: the peak
// resident set at that frame and at the end, the steady resident set split
// into anonymous, file-backed and shared memory, and the proportional set
// (/proc/PID/smaps_rollup). With --detail, the steady mappings of each,
// grouped: files by name (the scan's index among them), the C library's
// heaps (the main one, the threads' arenas), thread stacks and the rest of
// the anonymous memory. With --compare, another build of Varnel is measured
// the same way before this one ("compare"), for a change's before and after
// in one run.
// Uses the display of the environment: run it as launch is run,
// xvfb-run -a dbus-run-session varnel-app-bench memory /usr

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Varnel/Windows/Scenes.h"
#include "bench/app/BenchSources.h"
#include "bench/app/ChildProgram.h"

namespace {

constexpr double kib = 1.0 / 1024;  // MiB per KiB

// The kernel's figures of a process, in KiB.
struct Figures {
    double peak = 0, resident = 0, anonymous = 0, file = 0, shmem = 0;  // status: VmHWM, VmRSS, RssAnon, RssFile, RssShmem
    double pss = 0, pssAnonymous = 0, pssFile = 0;                      // smaps_rollup
};

// The "Key: value kB" lines of a /proc file, by key.
std::map<std::string, double> kilobytes(const std::string& path) {
    std::map<std::string, double> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
        values[line.substr(0, colon)] = std::strtod(line.c_str() + colon + 1, nullptr);
    }
    return values;
}

Figures figuresOf(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    auto status = kilobytes(folder + "/status");
    auto rollup = kilobytes(folder + "/smaps_rollup");
    return Figures{status["VmHWM"], status["VmRSS"],    status["RssAnon"],     status["RssFile"],
                   status["RssShmem"], rollup["Pss"], rollup["Pss_Anon"], rollup["Pss_File"]};
}

double residentOf(pid_t pid) { return kilobytes("/proc/" + std::to_string(pid) + "/status")["VmRSS"]; }

// Waits until the resident set of `pid` has stayed within 1 MiB for 3 s
// (a window whose work after its first frame has ended), at most 60 s;
// the seconds it waited.
double settle(pid_t pid) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::deque<std::pair<Clock::time_point, double>> recent;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        const auto now = Clock::now();
        recent.emplace_back(now, residentOf(pid));
        while (now - recent.front().first > std::chrono::seconds(3)) recent.pop_front();
        const auto [low, high] = std::minmax_element(recent.begin(), recent.end(),
                                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        if (now - start >= std::chrono::seconds(3) && now - recent.front().first >= std::chrono::milliseconds(2800) &&
            high->second - low->second < 1024)
            break;
        usleep(200000);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Mapping {
    uint64_t start = 0, end = 0;
    std::string permissions, path;
    double resident = 0, pss = 0, anonymous = 0;  // KiB
};

std::vector<Mapping> mappingsOf(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.empty()) continue;
        if (first.back() == ':') {
            if (mappings.empty()) continue;
            double value = 0;
            fields >> value;
            if (first == "Rss:") mappings.back().resident = value;
            else if (first == "Pss:") mappings.back().pss = value;
            else if (first == "Anonymous:") mappings.back().anonymous = value;
            continue;
        }
        Mapping mapping;
        if (std::sscanf(first.c_str(), "%" SCNx64 "-%" SCNx64, &mapping.start, &mapping.end) != 2) continue;
        std::string offset, device, inode;
        fields >> mapping.permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, mapping.path);
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

// The group a mapping's memory is counted in. The C library makes each
// thread arena's heap a 64 MiB-aligned reservation whose used part is
// writable and the rest inaccessible; a thread's stack lies right above its
// inaccessible guard.
std::string groupOf(const std::vector<Mapping>& mappings, size_t at) {
    const Mapping& mapping = mappings[at];
    if (!mapping.path.empty()) {
        if (mapping.path == "[heap]") return "malloc main heap";
        if (mapping.path.front() == '[') return mapping.path;
        const size_t slash = mapping.path.rfind('/');
        return mapping.path.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    constexpr uint64_t arenaHeap = 64ull << 20;
    const bool inaccessible = mapping.permissions.rfind("---", 0) == 0;
    if (inaccessible) return "inaccessible";
    const bool nextReserved = at + 1 < mappings.size() && mappings[at + 1].start == mapping.end &&
                              mappings[at + 1].path.empty() && mappings[at + 1].permissions.rfind("---", 0) == 0;
    if (mapping.start % arenaHeap == 0 &&
        (mapping.end - mapping.start == arenaHeap || (nextReserved && mappings[at + 1].end - mapping.start == arenaHeap)))
        return "malloc thread arenas";
    if (at > 0 && mappings[at - 1].end == mapping.start && mappings[at - 1].path.empty() &&
        mappings[at - 1].permissions.rfind("---", 0) == 0 && mappings[at - 1].end - mappings[at - 1].start <= 65536)
        return "thread stacks";
    return "other anonymous";
}

void printGroups(const char* program, pid_t pid) {
    struct Sum {
        double resident = 0, pss = 0, anonymous = 0;
        int count = 0;
    };
    const std::vector<Mapping> mappings = mappingsOf(pid);
    std::map<std::string, Sum> sums;
    for (size_t at = 0; at < mappings.size(); ++at) {
        Sum& sum = sums[groupOf(mappings, at)];
        sum.resident += mappings[at].resident;
        sum.pss += mappings[at].pss;
        sum.anonymous += mappings[at].anonymous;
        ++sum.count;
    }
    std::vector<std::pair<std::string, Sum>> sorted(sums.begin(), sums.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.resident > b.second.resident; });
    for (const auto& [name, sum] : sorted) {
        if (sum.resident < 256) continue;  // under a quarter MiB
        std::printf("mapping program=%s rss_mib=%.1f pss_mib=%.1f anon_mib=%.1f mappings=%d group=%s\n", program,
                    sum.resident * kib, sum.pss * kib, sum.anonymous * kib, sum.count, name.c_str());
    }
}

struct Measured {
    bench::ChildRun run;
    Figures steady;
    double settleSeconds = 0;
};

Measured measure(const char* name, const std::string& program, const std::string& home,
                 const std::vector<std::string>& arguments, double timeoutSeconds, bool detail) {
    Measured measured;
    measured.run = bench::runChild(program, home, arguments, "map", timeoutSeconds, 0, [&](pid_t pid) {
        measured.settleSeconds = settle(pid);
        measured.steady = figuresOf(pid);
        if (detail) printGroups(name, pid);
    });
    const Figures& f = measured.steady;
    std::printf("memory program=%s peak_rss_mib=%.1f end_peak_rss_mib=%.1f steady_rss_mib=%.1f anon_mib=%.1f "
                "file_mib=%.1f shmem_mib=%.1f pss_mib=%.1f pss_anon_mib=%.1f pss_file_mib=%.1f settle_seconds=%.1f\n",
                name, measured.run.peakMiB, f.peak * kib, f.resident * kib, f.anonymous * kib, f.file * kib,
                f.shmem * kib, f.pss * kib, f.pssAnonymous * kib, f.pssFile * kib, measured.settleSeconds);
    std::fflush(stdout);
    return measured;
}

}  // namespace

int memoryBench(int argc, char** argv) {
    std::string folder;
    int runs = 1;
    bool detail = false;
    std::string compare;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) compare = argv[++i];
        else if (std::strcmp(argv[i], "--detail") == 0) detail = true;
        else if (folder.empty()) folder = argv[i];
        else return std::fprintf(stderr, "memory: unexpected argument %s\n", argv[i]), 2;
    }
    if (folder.empty()) return std::fprintf(stderr, "usage: memory FOLDER [--runs N] [--detail] [--compare PROGRAM]\n"), 2;
    const char* override = std::getenv("VARNEL_PROGRAM");
    const std::string program = override && *override ? override : VARNEL_EXECUTABLE;
    const std::vector<std::string> size = {std::to_string(varnel::Scenes::scanWidth),
                                           std::to_string(varnel::Scenes::scanHeight)};
    for (int at = 0; at < runs; ++at) {
        QTemporaryDir home;
        const std::string path = home.path().toStdString();
        bench::prepareHome(path);
        const Measured bare = measure("bare", VARNEL_BARE_WINDOW, path, size, 60, detail);
        // Each Varnel in a home of its own: the second would reopen the
        // first one's saved scan instead of scanning.
        bool compared = true;
        if (!compare.empty()) {
            QTemporaryDir other;
            bench::prepareHome(other.path().toStdString());
            compared = measure("compare", compare, other.path().toStdString(), {folder}, 600, detail).run.ok;
        }
        const Measured varnel = measure("varnel", program, path, {folder}, 600, detail);
        if (!bare.run.ok || !varnel.run.ok || !compared) {
            std::fprintf(stderr, "memory: no map frame reported\n");
            return 1;
        }
        std::printf("memory over_bare peak_rss_mib=%.1f steady_rss_mib=%.1f pss_mib=%.1f anon_mib=%.1f file_mib=%.1f "
                    "folder=%s\n",
                    varnel.run.peakMiB - bare.run.peakMiB, (varnel.steady.resident - bare.steady.resident) * kib,
                    (varnel.steady.pss - bare.steady.pss) * kib,
                    (varnel.steady.anonymous - bare.steady.anonymous) * kib,
                    (varnel.steady.file - bare.steady.file) * kib, folder.c_str());
        std::fflush(stdout);
    }
    return 0;
}
