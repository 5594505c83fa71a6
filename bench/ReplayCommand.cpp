// replay INDEX N: the cost of reopening a saved scan with N edits in its
// journal. Records N removes of random non-root nodes (fixed seed) in the
// index's journal in one append, then times mapping the index, reading the
// journal and applying it, as the store's open does. The journal is removed
// afterwards, so the index is left as it was; an index that already has a
// journal is refused rather than touched.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "bench/Commands.h"

namespace bench {

using namespace varnel;

int replay(int argc, char** argv) {
    if (argc != 2 || std::atoll(argv[1]) < 0) return std::fprintf(stderr, "usage: varnel-bench replay INDEX N\n"), 2;
    const std::string path = argv[0];
    const auto wanted = size_t(std::atoll(argv[1]));
    const std::string journal = IndexJournal::url(path);
    if (::access(journal.c_str(), F_OK) == 0)
        return std::fprintf(stderr, "replay: %s exists; it is left alone\n", journal.c_str()), 1;

    try {
        std::vector<IndexEdit> edits;
        {
            auto index = ScanIndex::open(path);
            if (index->count() < 2) return std::fprintf(stderr, "replay: the index holds only its root\n"), 1;
            std::mt19937_64 random(20261214);
            std::uniform_int_distribution<uint32_t> pick(1, uint32_t(index->count() - 1));
            edits.reserve(wanted);
            for (size_t i = 0; i < wanted; ++i) edits.push_back(IndexEdit::remove(pick(random)));
            IndexJournal::append(edits, path, index->identity());
        }

        using Clock = std::chrono::steady_clock;
        const auto seconds = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double>(to - from).count();
        };
        const auto start = Clock::now();
        auto index = ScanIndex::open(path);
        const auto opened = Clock::now();
        const std::vector<IndexEdit> recorded = IndexJournal::read(path);
        const auto read = Clock::now();
        const int64_t applied = index->apply(recorded);
        const auto end = Clock::now();
        ::unlink(journal.c_str());
        std::printf("replay edits=%zu seconds=%.4f\n", edits.size(), seconds(start, end));
        std::fprintf(stderr,
                     "replay: %lld of %zu edits took effect on %lld nodes; open %.4f s, read %.4f s, apply %.4f s\n",
                     (long long)applied, edits.size(), (long long)index->count(), seconds(start, opened),
                     seconds(opened, read), seconds(read, end));
    } catch (const IndexError& error) {
        ::unlink(journal.c_str());
        return std::fprintf(stderr, "replay: %s (%s)\n", error.what(), error.path().c_str()), 1;
    }
    return 0;
}

}  // namespace bench
