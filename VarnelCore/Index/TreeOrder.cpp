#include "VarnelCore/Index/TreeOrder.h"
#include "VarnelCore/Platform/Processors.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnel {

namespace {

constexpr int kinds = 6;

// Sums of sizes wrap instead of overflowing: sizes come from part files, and
// a damaged one must not make the arithmetic undefined.
inline int64_t plus(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

}  // namespace

TreeOrder TreeOrder::build(std::span<const uint32_t> parent, std::span<const int64_t> size,
                           std::span<const uint8_t> category) {
    const size_t n = parent.size();
    if (n == 0 || size.size() != n || category.size() != n) {
        throw std::invalid_argument("tree order needs the same number (at least 1) of parents, sizes and categories");
    }
    if (n > size_t(none) - 1) throw std::invalid_argument("tree order takes at most 0xFFFFFFFE nodes");

    // Child lists: counts per parent, then an inclusive prefix sum gives each
    // list's end; placing the nodes from the highest id down moves every
    // entry back to its list's start and leaves each list in ascending order.
    // start[p] ..< start[p + 1] are the children of p.
    BigVector<uint32_t> start(n + 1, 0);
    for (size_t i = 1; i < n; ++i) {
        if (parent[i] >= n) throw std::invalid_argument("a parent lies outside the tree");
        ++start[parent[i]];
    }
    for (size_t p = 1; p < n; ++p) start[p] += start[p - 1];
    start[n] = uint32_t(n - 1);
    BigVector<uint32_t> children(n - 1);
    for (size_t i = n - 1; i >= 1; --i) children[--start[parent[i]]] = uint32_t(i);

    // Visit order, parents before children: the list itself serves as the
    // queue, so deep trees need neither recursion nor a separate stack. The
    // root stands in no child list and every other node in exactly one, so
    // each node enters at most once; a node that never enters has a parent
    // chain that never reaches the root.
    BigVector<uint32_t> visit;
    visit.reserve(n);
    visit.push_back(0);
    for (size_t k = 0; k < visit.size(); ++k) {
        const uint32_t node = visit[k];
        visit.insert(visit.end(), children.begin() + start[node], children.begin() + start[node + 1]);
    }
    if (visit.size() != n) throw std::invalid_argument("the parent links form a cycle");

    // Six kind buckets for every node with children, none for leaves.
    BigVector<uint32_t> slot(n, none);
    size_t folders = 0;
    for (size_t i = 0; i < n; ++i) {
        if (start[i + 1] > start[i]) slot[i] = uint32_t(folders++);
    }
    BigVector<std::array<int64_t, kinds>> buckets(folders, std::array<int64_t, kinds>{});

    TreeOrder order;
    order.totalSize.assign(size.begin(), size.end());
    order.totalCount.assign(n, 1);
    order.firstChild.assign(n, none);
    order.nextSibling.assign(n, none);
    order.dominant.assign(n, 0);
    order.dominantShare.assign(n, 255);

    // Children before parents: each node is complete when it is added in.
    for (size_t k = n; k-- > 0;) {
        const uint32_t node = visit[k];
        const int kind = category[node] % kinds;
        const bool folder = slot[node] != none;
        if (!folder) {
            order.dominant[node] = uint8_t(kind);
        } else {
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
            if (sum >= 1) {
                double share = double(top) * 255.0 / double(sum);
                order.dominantShare[node] = uint8_t(std::min(share, 255.0));
            }
        }
        if (node == 0) continue;
        const uint32_t up = parent[node];
        order.totalSize[up] = plus(order.totalSize[up], order.totalSize[node]);
        order.totalCount[up] += order.totalCount[node];
        auto& above = buckets[slot[up]];  // up has a child, so it has buckets
        if (!folder) {
            above[size_t(kind)] = plus(above[size_t(kind)], size[node]);
        } else {
            const auto& own = buckets[slot[node]];
            for (int j = 0; j < kinds; ++j) above[size_t(j)] = plus(above[size_t(j)], own[size_t(j)]);
        }
    }

    // Display order: largest total first, equal totals by lower id. Each
    // parent's list is sorted on its own, so large trees split the parents
    // between threads in ranges of about equal numbers of children.
    const auto& totals = order.totalSize;
    auto sortRange = [&](size_t from, size_t to) {
        auto before = [&totals](uint32_t a, uint32_t b) {
            return totals[a] != totals[b] ? totals[a] > totals[b] : a < b;
        };
        for (size_t p = from; p < to; ++p) {
            const uint32_t first = start[p], end = start[p + 1];
            if (first == end) continue;
            std::sort(children.begin() + first, children.begin() + end, before);
            order.firstChild[p] = children[first];
            for (uint32_t c = first; c + 1 < end; ++c) order.nextSibling[children[c]] = children[c + 1];
        }
    };
    const size_t ranges = Processors::forNodes(n, 8);
    std::vector<size_t> bounds{0};
    for (size_t r = 1; r < ranges; ++r) {
        // The first parent whose children start at or after r/ranges of all.
        const auto share = uint32_t((n - 1) * r / ranges);
        bounds.push_back(size_t(std::lower_bound(start.begin(), start.begin() + n, share) - start.begin()));
    }
    bounds.push_back(n);
    std::vector<std::thread> threads;
    for (size_t r = 1; r < ranges; ++r) threads.emplace_back(sortRange, bounds[r], bounds[r + 1]);
    sortRange(bounds[0], bounds[1]);
    for (std::thread& thread : threads) thread.join();
    return order;
}

}  // namespace varnel
