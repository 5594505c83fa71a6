#pragma once
// How many threads the work of a scan may use: the processors this process
// may run on (its affinity, so a scan confined to two cores uses two).

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace varnel::Processors {

// Processors in the affinity mask of this process, at least 1.
int active();

// Threads for one pass over `nodes` nodes: 1 below 65,536 nodes, where
// starting threads costs more than it saves; else the active processors, at
// most `most`.
size_t forNodes(uint64_t nodes, size_t most);

// Runs body(from, to) over 0 ..< count split into `threads` ranges of about
// equal length, the first on the calling thread, and returns when all are
// done. The body must not throw.
template <typename Body>
void inRanges(size_t count, size_t threads, const Body& body) {
    if (threads <= 1 || count < threads) {
        body(size_t(0), count);
        return;
    }
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (size_t r = 1; r < threads; ++r) helpers.emplace_back([&body, count, threads, r] {
        body(count * r / threads, count * (r + 1) / threads);
    });
    body(size_t(0), count / threads);
}

}  // namespace varnel::Processors
