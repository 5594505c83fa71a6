// cleanup INDEX [HOME] [--runs N]: the cost of the quick-wins catalogue over a
// saved scan, as the find model pays it each time a scan is shown: the
// suggestions, then whether each needs an administrator. HOME defaults to
// the index's root path, so the home paths resolve inside the scan and the
// whole-index node_modules walk runs; the root prefix is "", and the places
// of HOME come from the environment as the application finds them. Prints
// the number of suggestions and the seconds of the first call (right after
// the index is opened, as in the application) and the median of N calls
// (default 5); the index is only read.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VarnelCore/Find/Cleanup.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int cleanup(int argc, char** argv) {
    std::vector<std::string> positional;
    int runs = 5;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else positional.push_back(argv[i]);
    }
    if (positional.empty() || positional.size() > 2)
        return std::fprintf(stderr, "usage: varnel-bench cleanup INDEX [HOME] [--runs N]\n"), 2;
    try {
        auto index = ScanIndex::open(positional[0]);
        std::string home = positional.size() == 2 ? positional[1] : index->rootPath();
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        const HomePlaces places = HomePlaces::of(home);
        const uint32_t uid = uint32_t(::geteuid());

        using Clock = std::chrono::steady_clock;
        std::vector<double> seconds;
        std::vector<CleanupSuggestion> suggestions;
        size_t administrator = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            suggestions = Cleanup::suggestions(*index, places, "", std::chrono::system_clock::now());
            administrator = 0;
            for (const auto& s : suggestions) administrator += Cleanup::needsAdministrator(s, *index, uid) ? 1 : 0;
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        const double first = seconds.front();
        std::sort(seconds.begin(), seconds.end());
        std::printf("cleanup suggestions=%zu administrator=%zu first_seconds=%.4f median_seconds=%.4f runs=%d\n",
                    suggestions.size(), administrator, first, seconds[seconds.size() / 2], runs);
        for (const auto& s : suggestions)
            std::fprintf(stderr, "cleanup: %s: %zu items, %lld bytes\n", s.id.c_str(), s.nodes.size(),
                         (long long)s.bytes);
    } catch (const IndexError& error) {
        return std::fprintf(stderr, "cleanup: %s (%s)\n", error.what(), error.path().c_str()), 1;
    }
    return 0;
}

}  // namespace bench
