// cleanup INDEX [HOME]: the cost of the quick-wins catalogue over a saved
// scan, as the find model pays it each time a scan is shown. HOME defaults to
// the index's root path, so the home paths resolve inside the scan and the
// whole-index node_modules walk runs; the root prefix is "". Prints the number
// of suggestions and the seconds of one call; the index is only read.

#include <chrono>
#include <cstdio>
#include <string>

#include "VarnelCore/Find/Cleanup.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int cleanup(int argc, char** argv) {
    if (argc < 1 || argc > 2) return std::fprintf(stderr, "usage: varnel-bench cleanup INDEX [HOME]\n"), 2;
    try {
        auto index = ScanIndex::open(argv[0]);
        std::string home = argc == 2 ? std::string(argv[1]) : index->rootPath();
        while (home.size() > 1 && home.back() == '/') home.pop_back();

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto suggestions = Cleanup::suggestions(*index, home, "", std::chrono::system_clock::now());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        std::printf("cleanup suggestions=%zu seconds=%.4f\n", suggestions.size(), seconds);
        for (const auto& s : suggestions)
            std::fprintf(stderr, "cleanup: %s: %zu items, %lld bytes\n", s.id.c_str(), s.nodes.size(),
                         (long long)s.bytes);
    } catch (const IndexError& error) {
        return std::fprintf(stderr, "cleanup: %s (%s)\n", error.what(), error.path().c_str()), 1;
    }
    return 0;
}

}  // namespace bench
