/*
 * Turns a SOURCE path into an index and gives the bench commands their environments, memory
 * readings, timing and event-loop waits. readSource wraps indexOf and reduces both of its
 * failures, an exception or a null, to one line on stderr and a null result. environmentIn builds
 * a separate list for a child program through setVariable, while liveIn changes the environment of
 * this process itself.
 */
#include "bench/app/BenchSources.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Scan/DiskScanner.h"

extern char** environ;

namespace bench {

void setVariable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    // The "=" in the prefix keeps HOME from also matching an entry such as HOMEPAGE=x. Duplicates
    // go too, so exactly one entry is left after the append.
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    environment.push_back(prefix + value);
}

std::vector<std::string> environmentIn(const std::string& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    setVariable(environment, "HOME", home);
    for (const auto& [name, folder] : {std::pair{"XDG_DATA_HOME", "/data"}, std::pair{"XDG_CONFIG_HOME", "/config"},
                                       std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_RUNTIME_DIR", "/runtime"}})
        setVariable(environment, name, home + folder);
    return environment;
}

double peakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives this value in kB: strtod skips the blanks after the six-character label
        // and stops at the unit, so 204800 kB returns 200.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

std::shared_ptr<varnel::ScanIndex> indexOf(const std::string& source, int threads) {
    if (std::filesystem::is_regular_file(source)) return varnel::ScanIndex::open(source);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-app-bench-XXXXXX";
    // mkdtemp writes the real name over the X's in this same string, so the paths below must be
    // built after it.
    if (!mkdtemp(folder.data())) return nullptr;
    varnel::ScanOptions options;
    // sysconf returns -1 when it cannot tell, hence the floor of one thread.
    options.threads = threads > 0 ? threads : int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    varnel::DiskScanner scanner(source, folder + "/scan.varnel", options, varnel::Firmlinks());
    auto index = scanner.run();
    std::filesystem::remove_all(folder);
    return index;
}

std::shared_ptr<varnel::ScanIndex> readSource(const char* command, const std::string& source) {
    std::shared_ptr<varnel::ScanIndex> index;
    try {
        index = indexOf(source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s: %s\n", command, source.c_str(), error.what());
        return nullptr;
    }
    if (!index) std::fprintf(stderr, "%s: cannot read %s\n", command, source.c_str());
    return index;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool until(const std::function<bool()>& done, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (msSince(start) > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is cut down to a whole number: four values at 0.5 give index 2, the third. At p =
    // 1 it would be 4, so it is held to 3.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

void liveIn(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
}

}  // namespace bench
