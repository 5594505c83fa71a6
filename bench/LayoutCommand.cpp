// layout INDEX WIDTH HEIGHT [MIN]: the cost of the treemap of a saved scan.
// Opens the index, lays out its root on a WIDTH × HEIGHT canvas with
// minimumSide MIN (default 2) several times, and prints the best time
// (first= the first, cold run), the tiles and frames, then the mean time of
// one tile hit test over a million pseudo-random points (fixed seed).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLayout.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int layout(int argc, char** argv) {
    if (argc < 3 || argc > 4) return std::fprintf(stderr, "usage: varnel-bench layout INDEX WIDTH HEIGHT [MIN]\n"), 2;
    const float width = std::strtof(argv[1], nullptr), height = std::strtof(argv[2], nullptr);
    const float minimumSide = argc == 4 ? std::strtof(argv[3], nullptr) : 2;
    if (!(width > 0 && height > 0 && minimumSide >= 0))
        return std::fprintf(stderr, "usage: varnel-bench layout INDEX WIDTH HEIGHT [MIN]\n"), 2;
    try {
        const auto index = ScanIndex::open(argv[0]);
        const IndexMapTree tree(index, {});
        using Clock = std::chrono::steady_clock;

        constexpr int runs = 9;
        std::vector<double> seconds;
        MapLayout map;
        for (int run = 0; run < runs; ++run) {
            const auto began = Clock::now();
            map = MapLayout::make(tree, tree.root(), width, height, minimumSide);
            seconds.push_back(std::chrono::duration<double>(Clock::now() - began).count());
        }
        const double first = seconds.front();
        const double best = *std::min_element(seconds.begin(), seconds.end());

        constexpr int hits = 1'000'000;
        std::mt19937_64 random(20261214);
        std::uniform_real_distribution<float> xs(0, width), ys(0, height);
        std::vector<std::pair<float, float>> points(hits);
        for (auto& p : points) p = {xs(random), ys(random)};
        int64_t found = 0;
        const auto began = Clock::now();
        for (const auto& [x, y] : points) found += map.tileAt(x, y).has_value();
        const double hitSeconds = std::chrono::duration<double>(Clock::now() - began).count();

        std::printf("layout tiles=%zu frames=%zu seconds=%.4f first=%.4f hit_ns=%.1f hit_found=%lld nodes=%lld\n",
                    map.tileNodes.size(), map.folderNodes.size(), best, first, hitSeconds * 1e9 / hits,
                    (long long)found, (long long)index->count());
        return 0;
    } catch (const IndexError&) {
        return std::fprintf(stderr, "layout: cannot open %s as an index\n", argv[0]), 1;
    }
}

}  // namespace bench
