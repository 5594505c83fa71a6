// search INDEX TEXT: the cost of name search as the find field runs it, on
// every keystroke. Times the first search after opening (it builds the
// folded-name cache) and the median of warm ones, with a limit of 1,000.
//
// largest INDEX N: the cost of listing the N largest files (packages as one).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// An odd count, so the sorted times have one true middle: 9 / 2 is index 4, with four times before
// it and four after.
constexpr int warmRuns = 9;
constexpr int64_t searchLimit = 1000;

}  // namespace

int search(int argc, char** argv) {
    // The comma expression prints first and then yields the exit code: 2 for wrong arguments,
    // while failures at run time return 1.
    if (argc != 2) return std::fprintf(stderr, "usage: varnel-bench search INDEX TEXT\n"), 2;
    try {
        const auto index = ScanIndex::open(argv[0]);
        // One finder serves the first search and the warm ones, so what the first call builds is
        // there for the later calls. A new finder for each run would no longer measure the same
        // thing.
        const IndexFinder finder(*index);
        const std::string text = argv[1];

        auto start = Clock::now();
        const SearchResults first = finder.search(text, {}, searchLimit);
        const double firstSeconds = secondsSince(start);

        std::vector<double> warm;
        for (int run = 0; run < warmRuns; ++run) {
            start = Clock::now();
            const SearchResults again = finder.search(text, {}, searchLimit);
            warm.push_back(secondsSince(start));
            // The time is already taken when the results are compared, so the check costs the
            // measurement nothing. A difference ends the command before any figures reach stdout.
            if (again != first) return std::fprintf(stderr, "search: a warm search found other results\n"), 1;
        }
        std::sort(warm.begin(), warm.end());

        const auto hits = int64_t(first.nodes.size());
        // The line of key=value figures goes to stdout and the details to stderr, so stdout holds
        // one line for each successful run.
        std::printf("search hits=%lld first_seconds=%.4f warm_seconds=%.4f\n", (long long)hits, firstSeconds,
                    warm[warm.size() / 2]);
        std::fprintf(stderr, "search: %lld nodes, total %lld bytes, truncated %s\n", (long long)index->count(),
                     (long long)first.total, first.truncated ? "yes" : "no");
    } catch (const IndexError& error) {
        return std::fprintf(stderr, "search: %s (%s)\n", error.what(), error.path().c_str()), 1;
    }
    return 0;
}

int largest(int argc, char** argv) {
    // Only a negative N is refused. Zero is accepted and passed on as the limit.
    if (argc != 2 || std::atoll(argv[1]) < 0) return std::fprintf(stderr, "usage: varnel-bench largest INDEX N\n"), 2;
    try {
        const auto index = ScanIndex::open(argv[0]);
        const int64_t limit = std::atoll(argv[1]);
        std::vector<double> runs;
        std::vector<uint32_t> files;
        for (int run = 0; run < warmRuns; ++run) {
            const auto start = Clock::now();
            // Unlike search(), this makes a new finder inside the timed part of every run, so its
            // construction counts and nothing held in a finder carries over. The index stays open
            // across the runs.
            files = IndexFinder(*index).largestFiles(limit);
            runs.push_back(secondsSince(start));
        }
        // Taken before the sort, which puts the times in order of length and loses which run came
        // first.
        const double first = runs.front();
        std::sort(runs.begin(), runs.end());
        std::printf("largest files=%zu seconds=%.4f\n", files.size(), runs[runs.size() / 2]);
        std::fprintf(stderr, "largest: %lld nodes, first run %.4f s\n", (long long)index->count(), first);
    } catch (const IndexError& error) {
        return std::fprintf(stderr, "largest: %s (%s)\n", error.what(), error.path().c_str()), 1;
    }
    return 0;
}

}  // namespace bench
