// live [--folders N] [--files F] [--fanout K] [--runs R]: records N folders,
// each with F big files, into a fresh live tree on one thread, the way one
// walker thread would (last found, first read), and prints the time the
// recording took, report filling included, and the page faults it caused;
// then the time and page faults of the first read, which stores everything
// recorded into the tree's columns (the work a walker leaves to the reader;
// first touches of the columns' memory cost more than the storing itself on
// some virtual machines). With R > 1 the run is repeated, each in a
// new tree, one line per run. The folders form a complete K-ary tree (folder
// i of breadth-first order holds K·i + 1 ... K·i + K), so the depth is that of
// a real tree of that size, not a chain.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Live/LiveTree.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

namespace {

int recordOnce(long long folders, long long files, long long fanout) {
    LiveTree tree("bench", "/bench", 0, 0);
    LiveReport report;
    // (live id, breadth-first index) of the folders waiting to be recorded
    std::vector<std::pair<uint32_t, long long>> stack{{0, 0}};
    long long recorded = 0;
    // Every folder reports the same names: the bench measures the tree, not the formatting.
    std::vector<std::string> folderNames, fileNames;
    for (long long c = 0; c < fanout; ++c) folderNames.push_back("folder " + std::to_string(c));
    for (long long f = 0; f < files; ++f) fileNames.push_back("file " + std::to_string(f) + ".mov");
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto began = std::chrono::steady_clock::now();
    while (!stack.empty()) {
        const auto [folder, index] = stack.back();
        stack.pop_back();
        report.reset();
        const long long firstChild = fanout * index + 1;
        const long long children = std::max(0LL, std::min(fanout, folders - firstChild));
        for (long long c = 0; c < children; ++c) {
            const auto& name = folderNames[size_t(c)];
            report.addFolder(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        }
        for (long long f = 0; f < files; ++f) {
            const auto& name = fileNames[size_t(f)];
            report.addFile(reinterpret_cast<const uint8_t*>(name.data()), name.size(), (f + 1) << 20, uint8_t(f % 6));
        }
        report.kindBytes[0] = 4096;
        const uint32_t first = tree.record(folder, report);
        for (long long c = 0; c < children; ++c) stack.emplace_back(first + uint32_t(c), firstChild + c);
        ++recorded;
    }
    const auto recordedAt = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(recordedAt - began).count();
    getrusage(RUSAGE_SELF, &after);
    struct rusage stored;
    const bool finished = tree.isFinished();
    const double storeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordedAt).count();
    getrusage(RUSAGE_SELF, &stored);
    if (!finished) return std::fprintf(stderr, "live: the tree did not finish\n"), 1;
    std::printf("live folders=%lld files=%lld seconds=%.4f faults=%ld store_seconds=%.4f store_faults=%ld bytes=%lld\n",
                recorded, recorded * files, seconds, after.ru_minflt - before.ru_minflt, storeSeconds,
                stored.ru_minflt - after.ru_minflt, (long long)tree.rootBytes());
    return 0;
}

}  // namespace

int live(int argc, char** argv) {
    const char* usage = "[--folders N] [--files F] [--fanout K] [--runs R]";
    long long folders = 1'000'000, files = 10, fanout = 10, runs = 1;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--fanout") && i + 1 < argc) fanout = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoll(argv[++i]);
        else return std::fprintf(stderr, "usage: varnel-bench live %s\n", usage), 2;
    }
    if (folders < 1 || folders >= 0x40000000 || files < 0 || fanout < 1 || runs < 1)
        return std::fprintf(stderr, "live: counts out of range\n"), 2;

    for (long long run = 0; run < runs; ++run)
        if (int status = recordOnce(folders, files, fanout)) return status;
    return 0;
}

}  // namespace bench
