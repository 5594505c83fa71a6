#include "VarnelCore/Index/TreeOrder.h"
#include "VarnelCore/Index/IndexRules.h"
#include "VarnelCore/Index/ThreadPool.h"
#include "VarnelCore/Kinds/Kind.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnel {

namespace {

constexpr int kinds = int(kindCount);

using IndexRules::plus;

}  // namespace

TreeOrder TreeOrder::build(std::span<const uint32_t> parent, std::span<const int64_t> size,
                           std::span<const uint8_t> category) {
    const size_t n = parent.size();
    if (n == 0 || size.size() != n || category.size() != n) {
        throw std::invalid_argument("tree order needs the same number (at least 1) of parents, sizes and categories");
    }
    if (n > size_t(none) - 1) throw std::invalid_argument("tree order takes at most 0xFFFFFFFE nodes");

    const size_t threads = ThreadPool::forNodes(n, 8);

    // Child lists: counts per parent, then an inclusive prefix sum gives each
    // list's end, and placing every node moves its list's end back by one
    // until it is the list's start. start[p] ..< start[p + 1] are the
    // children of p, in no particular order (they are sorted below). Nodes
    // are counted and placed on several threads, by atomic steps, one for
    // each run of neighbours with the same parent (a folder's entries
    // mostly lie side by side).
    ZeroedVector<uint32_t> start(n + 1);
    std::atomic<bool> outside{false};
    // The end of the run of nodes with parent[i]'s parent that starts at i,
    // at most to + 1.
    auto runEnd = [&parent](size_t i, size_t to) {
        size_t j = i + 1;
        while (j <= to && parent[j] == parent[i]) ++j;
        return j;
    };
    ThreadPool::inRanges(n - 1, threads, [&](size_t from, size_t to) {
        for (size_t i = from + 1; i <= to;) {
            if (parent[i] >= n) {
                outside.store(true, std::memory_order_relaxed);
                return;
            }
            const size_t j = runEnd(i, to);
            std::atomic_ref<uint32_t>(start[parent[i]]).fetch_add(uint32_t(j - i), std::memory_order_relaxed);
            i = j;
        }
    });
    if (outside.load()) throw std::invalid_argument("a parent lies outside the tree");
    // Six kind buckets for every node with children, none for leaves: a
    // node's count, before the sum passes it, tells whether it has any.
    ZeroedVector<uint32_t> slot(n);
    size_t folders = 0;
    for (size_t p = 0; p < n; ++p) {
        if (start[p] != 0) slot[p] = uint32_t(folders++);
        if (p > 0) start[p] += start[p - 1];
    }
    start[n] = uint32_t(n - 1);
    ZeroedVector<uint32_t> children(n - 1);
    ThreadPool::inRanges(n - 1, threads, [&](size_t from, size_t to) {
        for (size_t i = from + 1; i <= to;) {
            const size_t j = runEnd(i, to);
            const uint32_t end =
                std::atomic_ref<uint32_t>(start[parent[i]]).fetch_sub(uint32_t(j - i), std::memory_order_relaxed);
            for (size_t k = i; k < j; ++k) children[end - (j - k)] = uint32_t(k);
            i = j;
        }
    });
    auto isFolder = [&start](size_t node) { return start[node + 1] > start[node]; };

    ZeroedVector<std::array<int64_t, kinds>> buckets(folders);

    // Folders in visit order, parents before children: the list itself
    // serves as the queue, so deep trees need neither recursion nor a stack.
    // The root stands in no child list and every other node in exactly one,
    // so each node is reached at most once; a node that is never reached has
    // a parent chain that never reaches the root.
    BigVector<uint32_t> visit;
    visit.reserve(folders);
    if (isFolder(0)) visit.push_back(0);
    size_t reached = 1;
    for (size_t k = 0; k < visit.size(); ++k) {
        const uint32_t node = visit[k];
        reached += start[node + 1] - start[node];
        for (uint32_t c = start[node]; c < start[node + 1]; ++c) {
            if (isFolder(children[c])) visit.push_back(children[c]);
        }
    }
    if (reached != n) throw std::invalid_argument("the parent links form a cycle");

    // Every value of the result is written once below (the vectors start
    // zeroed and untouched), most of them by the thread that owns the node's
    // parent.
    TreeOrder order;
    order.totalSize.resize(n);
    order.totalCount.resize(n);
    order.firstChild.resize(n);
    order.nextSibling.resize(n);
    order.dominant.resize(n);
    order.dominantShare.resize(n);
    auto leaf = [&](uint32_t node) {
        order.totalSize[node] = size[node];
        order.totalCount[node] = 1;
        order.firstChild[node] = none;
        order.dominant[node] = uint8_t(category[node] % kinds);
        order.dominantShare[node] = 255;
    };
    order.nextSibling[0] = none;
    if (!isFolder(0)) leaf(0);

    // Parents split between threads in ranges of about equal numbers of
    // children: each range's parents, and their children, are its own.
    std::vector<size_t> bounds{0};
    for (size_t r = 1; r < threads; ++r) {
        // The first parent whose children start at or after r/threads of all.
        const auto share = uint32_t((n - 1) * r / threads);
        bounds.push_back(size_t(std::lower_bound(start.begin(), start.begin() + n, share) - start.begin()));
    }
    bounds.push_back(n);
    auto byParents = [&](const auto& body) {
        ThreadPool::run(threads, threads, [&](size_t r) { body(bounds[r], bounds[r + 1]); });
    };

    // Each folder starts from its own bytes and its leaves: a leaf takes its
    // own kind and adds itself in.
    byParents([&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            if (!isFolder(p)) continue;
            int64_t total = size[p];
            uint32_t count = 1;
            auto& own = buckets[slot[p]];
            for (uint32_t c = start[p]; c < start[p + 1]; ++c) {
                const uint32_t child = children[c];
                if (isFolder(child)) continue;
                leaf(child);
                total = plus(total, size[child]);
                ++count;
                const int kind = category[child] % kinds;
                own[size_t(kind)] = plus(own[size_t(kind)], size[child]);
            }
            order.totalSize[p] = total;
            order.totalCount[p] = count;
        }
    });

    // Then the folders, children before parents: each is complete when it is
    // added in. Sums wrap, so the order of the additions changes nothing.
    for (size_t k = visit.size(); k-- > 0;) {
        const uint32_t node = visit[k];
        const int kind = category[node] % kinds;
        auto& own = buckets[slot[node]];
        own[size_t(kind)] = plus(own[size_t(kind)], size[node]);
        int64_t sum = 0;
        for (int64_t bytes : own) sum = plus(sum, bytes);
        // Ties go to the lower kind; an empty subtree keeps its own kind.
        int choice = own[0] > 0 ? 0 : kind;
        int64_t top = std::max<int64_t>(own[0], 0);
        for (int j = 1; j < kinds; ++j) {
            if (own[size_t(j)] > top) choice = j;
            top = std::max(top, own[size_t(j)]);
        }
        order.dominant[node] = uint8_t(choice);
        order.dominantShare[node] =
            sum >= 1 ? uint8_t(std::min(double(top) * 255.0 / double(sum), 255.0)) : uint8_t(255);
        if (node == 0) continue;
        const uint32_t up = parent[node];
        order.totalSize[up] = plus(order.totalSize[up], order.totalSize[node]);
        order.totalCount[up] += order.totalCount[node];
        auto& above = buckets[slot[up]];
        for (int j = 0; j < kinds; ++j) above[size_t(j)] = plus(above[size_t(j)], own[size_t(j)]);
    }

    // Display order: largest total first, equal totals by lower id, each
    // parent's list sorted on its own.
    const auto& totals = order.totalSize;
    byParents([&](size_t from, size_t to) {
        auto before = [&totals](uint32_t a, uint32_t b) {
            return totals[a] != totals[b] ? totals[a] > totals[b] : a < b;
        };
        for (size_t p = from; p < to; ++p) {
            const uint32_t first = start[p], end = start[p + 1];
            if (first == end) continue;
            std::sort(children.begin() + first, children.begin() + end, before);
            order.firstChild[p] = children[first];
            for (uint32_t c = first; c + 1 < end; ++c) order.nextSibling[children[c]] = children[c + 1];
            order.nextSibling[children[end - 1]] = none;
        }
    });
    return order;
}

}  // namespace varnel
