#pragma once
// The threads of the passes over an index's nodes (validation, tree order,
// building, summaries): one pool for the process, sized by the processors
// this process may run on.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace varnel::ThreadPool {

// Threads for one pass over `nodes` nodes: 1 below 65,536 nodes, where
// starting threads costs more than it saves; else the active processors, at
// most `most`.
size_t forNodes(uint64_t nodes, size_t most);

// Runs body(k) for every k in 0 ..< tasks on at most `threads` threads, the
// calling one among them, and returns when all are done. The threads come
// from a pool that lives as long as the process (starting threads for each
// pass costs a millisecond or more on a virtual machine); a call made while
// the pool is busy (from inside a task, or from another thread) starts
// threads of its own. The body must not throw.
void run(size_t tasks, size_t threads, const std::function<void(size_t)>& body);

// Runs body(from, to) over 0 ..< count split into `threads` ranges of about
// equal length, and returns when all are done. The body must not throw.
template <typename Body>
void inRanges(size_t count, size_t threads, const Body& body) {
    if (threads <= 1 || count < threads) {
        body(size_t(0), count);
        return;
    }
    run(threads, threads, [&](size_t r) { body(count * r / threads, count * (r + 1) / threads); });
}

}  // namespace varnel::ThreadPool
