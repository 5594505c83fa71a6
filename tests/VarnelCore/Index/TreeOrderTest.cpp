/*
 * Checks how TreeOrder::build turns flat arrays of parents, own sizes and categories into subtree
 * totals, counts, sibling chains, dominant kinds and their shares. Node ids are the array
 * positions, and node 0 is the root, whose parent is none. Hand-worked trees pin down ties,
 * rounding and rejected input, a long chain pins down depth, and random trees are compared field
 * by field with a slow recursive model. That model checks nothing itself, so it must be given
 * valid trees only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

#include "VarnelCore/Index/TreeOrder.h"

namespace varnel {
namespace tree_order_tests {

constexpr uint32_t none = TreeOrder::none;

// The arrays run in parallel: entry i of each describes node i, so build refuses lengths that
// differ.
struct Tree {
    std::vector<uint32_t> parent;
    std::vector<int64_t> size;
    // Raw values may exceed 5; they count modulo 6, so 8 is kind 2.
    std::vector<uint8_t> category;
};

TreeOrder build(const Tree& tree) { return TreeOrder::build(tree.parent, tree.size, tree.category); }

// The children of `node` by following firstChild and nextSibling.
std::vector<uint32_t> chain(const TreeOrder& order, uint32_t node) {
    std::vector<uint32_t> result;
    // The length bound ends the walk if a faulty chain loops: it stops at one entry more than
    // there are nodes, and the comparison then fails instead of hanging.
    for (uint32_t c = order.firstChild[node]; c != none && result.size() <= order.firstChild.size();
         c = order.nextSibling[c]) {
        result.push_back(c);
    }
    return result;
}

TEST(TreeOrder, WorkedCases) {
    struct Case {
        const char* what;
        Tree tree;
        uint8_t dominant;   // of the root
        uint8_t share;      // of the root
        std::vector<uint32_t> children;  // of the root, in display order
    };
    // Each tree lists parents, own sizes, then categories. In the second row the root holds 300
    // bytes of kind 2 and 100 of kind 3, so the share is 300 * 255 / 400 = 191, rounded down. In
    // the last row node 1 has no bytes itself but gets 40 from node 2, which puts it before node 3
    // with 30.
    const std::vector<Case> cases{
        {"a root alone keeps its own kind", {{none}, {7}, {3}}, 3, 255, {}},
        {"media 300, documents 100", {{none, 0, 0}, {0, 300, 100}, {0, 2, 3}}, 2, 191, {1, 2}},
        {"other 50, apps 50: the lower kind wins", {{none, 0, 0}, {0, 50, 50}, {1, 0, 1}}, 0, 127, {1, 2}},
        {"nothing but zero bytes: the folder's own kind", {{none, 0}, {0, 0}, {4, 2}}, 4, 255, {1}},
        {"apps 10, system 10, own kind other with no bytes", {{none, 0, 0}, {0, 10, 10}, {0, 1, 5}}, 1, 127, {1, 2}},
        {"equal totals list the lower id first", {{none, 0, 0, 0}, {0, 5, 5, 5}, {0, 0, 0, 0}}, 0, 255, {1, 2, 3}},
        {"a larger total comes first whatever its id", {{none, 0, 0}, {0, 1, 9}, {0, 0, 0}}, 0, 255, {2, 1}},
        {"a folder's own bytes count under its own kind", {{none, 0}, {100, 50}, {2, 3}}, 2, 170, {1}},
        {"categories are taken modulo 6", {{none, 0, 0}, {0, 10, 5}, {0, 8, 3}}, 2, 170, {1, 2}},
        // Node 2 is an empty folder: a leaf of its own kind whose bytes go
        // to its parent under that kind.
        {"an empty folder is a leaf", {{none, 0, 0}, {0, 10, 30}, {0, 2, 5}}, 5, 191, {2, 1}},
        {"subtree bytes decide, not the child's own", {{none, 0, 1, 0}, {0, 0, 40, 30}, {0, 3, 2, 3}}, 2, 145,
         {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TreeOrder order = build(c.tree);
        EXPECT_EQ(order.dominant[0], c.dominant);
        EXPECT_EQ(order.dominantShare[0], c.share);
        EXPECT_EQ(chain(order, 0), c.children);
        // The root has no siblings, so its link must stay none even when it has children.
        EXPECT_EQ(order.nextSibling[0], none);
        EXPECT_EQ(order.totalCount[0], c.tree.parent.size());
        int64_t sum = 0;
        for (int64_t s : c.tree.size) sum += s;
        EXPECT_EQ(order.totalSize[0], sum);
    }
}

TEST(TreeOrder, LeavesTakeTheirOwnKindAtFullShare) {
    // Category 9 is kind 3 modulo 6. Node 2 holds no bytes, yet as a leaf it still gets the full
    // share of 255.
    const TreeOrder order = build({{none, 0, 0}, {0, 10, 0}, {0, 2, 9}});
    EXPECT_EQ(order.dominant[1], 2);
    EXPECT_EQ(order.dominant[2], 3);
    EXPECT_EQ(order.dominantShare[1], 255);
    EXPECT_EQ(order.dominantShare[2], 255);
    EXPECT_EQ(order.firstChild[1], none);
}

TEST(TreeOrder, RejectsWhatIsNoTree) {
    // With two nodes the valid ids are 0 and 1, so parent 2 is just out of range. In the last row
    // nodes 2 and 3 have valid parent ids but cannot be reached from the root, so a range check
    // alone would let them pass.
    const std::vector<std::pair<const char*, Tree>> cases{
        {"no nodes", {{}, {}, {}}},
        {"lengths differ", {{none, 0}, {1}, {0, 0}}},
        {"a parent at N", {{none, 2}, {0, 0}, {0, 0}}},
        {"a node its own parent", {{none, 1}, {0, 0}, {0, 0}}},
        {"two nodes each other's parent", {{none, 0, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const auto& [what, tree] : cases) {
        EXPECT_THROW(build(tree), std::invalid_argument) << what;
    }
}

TEST(TreeOrder, DeepChainNeedsNoRecursion) {
    const uint32_t n = 300000;
    Tree tree{std::vector<uint32_t>(n), std::vector<int64_t>(n, 2), std::vector<uint8_t>(n, 4)};
    tree.parent[0] = none;
    // Every node hangs from the one before it, giving a depth of 300000. Naive is not run here,
    // since its visit would need that many nested calls.
    for (uint32_t i = 1; i < n; ++i) tree.parent[i] = i - 1;
    const TreeOrder order = build(tree);
    EXPECT_EQ(order.totalCount[0], n);
    EXPECT_EQ(order.totalSize[0], 2 * int64_t(n));
    EXPECT_EQ(order.totalSize[n - 1], 2);
    EXPECT_EQ(order.dominant[0], 4);
}

// The plain recursive reading of the rules, for small trees.
struct Naive {
    // Held by reference, so the tree must outlive this object.
    const Tree& tree;
    std::vector<std::vector<uint32_t>> children;
    TreeOrder out;
    std::vector<std::array<int64_t, 6>> buckets;

    explicit Naive(const Tree& t) : tree(t), children(t.parent.size()), buckets(t.parent.size()) {
        const size_t n = t.parent.size();
        // Children are gathered in rising id order; visit sorts them later. Starting at 1 skips
        // the root, whose parent none is no valid index.
        for (size_t i = 1; i < n; ++i) children[t.parent[i]].push_back(uint32_t(i));
        out.totalSize.assign(n, 0);
        out.totalCount.assign(n, 0);
        out.firstChild.assign(n, none);
        out.nextSibling.assign(n, none);
        out.dominant.assign(n, 0);
        out.dominantShare.assign(n, 0);
        visit(0);
    }

    void visit(uint32_t node) {
        const int kind = tree.category[node] % 6;
        buckets[node] = {};
        // A node's own bytes go under its own kind first; the children's buckets are added on top.
        buckets[node][size_t(kind)] = tree.size[node];
        out.totalSize[node] = tree.size[node];
        out.totalCount[node] = 1;
        for (uint32_t c : children[node]) {
            // The child must be finished first, because its totals and buckets are read right
            // after.
            visit(c);
            out.totalSize[node] += out.totalSize[c];
            out.totalCount[node] += out.totalCount[c];
            for (int j = 0; j < 6; ++j) buckets[node][size_t(j)] += buckets[c][size_t(j)];
        }
        const auto& b = buckets[node];
        const int64_t top = *std::max_element(b.begin(), b.end());
        int64_t sum = 0;
        for (int64_t x : b) sum += x;
        // A top of 0 means the sum is 0 too, so this branch also keeps the division below from
        // dividing by zero.
        if (children[node].empty() || top == 0) {
            out.dominant[node] = uint8_t(kind);
            out.dominantShare[node] = 255;
        } else {
            // find stops at the first bucket equal to the top, which is why the lower kind wins a
            // tie.
            out.dominant[node] = uint8_t(std::find(b.begin(), b.end(), top) - b.begin());
            out.dominantShare[node] = uint8_t(std::min<int64_t>(255, top * 255 / sum));
        }
        std::vector<uint32_t> sorted = children[node];
        // Negating the total sorts larger ones first while the id still sorts upwards: totals 5,
        // 9, 5 for ids 1, 2, 3 give 2, 1, 3.
        std::sort(sorted.begin(), sorted.end(), [this](uint32_t a, uint32_t b) {
            return std::make_pair(-out.totalSize[a], a) < std::make_pair(-out.totalSize[b], b);
        });
        if (!sorted.empty()) out.firstChild[node] = sorted[0];
        for (size_t i = 0; i + 1 < sorted.size(); ++i) out.nextSibling[sorted[i]] = sorted[i + 1];
    }
};

TEST(TreeOrder, AgreesWithNaiveRecursionOnRandomTrees) {
    std::mt19937_64 random(20240611);
    // Small trees, then a few large enough to be ordered on several threads.
    for (int round = 0; round < 303; ++round) {
        const size_t n = round < 300 ? 1 + random() % 200 : 70'000 + random() % 130'000;
        // Parents may have higher ids than their children: the shape comes
        // from a random order of creation, the ids from a shuffle. Every
        // other tree keeps the ids of its creation, with siblings mostly
        // side by side, as a walk numbers them.
        const bool walkOrder = round % 2 == 1;
        std::vector<uint32_t> id(n);
        for (size_t i = 0; i < n; ++i) id[i] = uint32_t(i);
        // The shuffle leaves out position 0, so the root keeps id 0.
        if (!walkOrder) std::shuffle(id.begin() + 1, id.end(), random);
        Tree tree{std::vector<uint32_t>(n, none), std::vector<int64_t>(n), std::vector<uint8_t>(n)};
        for (size_t i = 1; i < n; ++i) {
            // Node 1 cannot copy the parent of the node before it, as that is the root and has
            // none.
            const bool sibling = walkOrder && i > 1 && random() % 8 != 0;
            // The parent is drawn from the i nodes already created, so no cycle can arise and
            // every node reaches the root.
            tree.parent[id[i]] = sibling ? tree.parent[id[i - 1]] : id[random() % i];
        }
        for (size_t i = 0; i < n; ++i) {
            // Few distinct sizes, so equal totals and kind ties are common.
            tree.size[i] = random() % 3 == 0 ? 0 : int64_t(random() % 4) * 1000;
            // Values 6 and 7 occur too, so the modulo is tested along with the rest.
            tree.category[i] = uint8_t(random() % 8);
        }
        const TreeOrder got = build(tree);
        const Naive naive(tree);
        SCOPED_TRACE(round);
        EXPECT_EQ(got.totalSize, naive.out.totalSize);
        EXPECT_EQ(got.totalCount, naive.out.totalCount);
        EXPECT_EQ(got.firstChild, naive.out.firstChild);
        EXPECT_EQ(got.nextSibling, naive.out.nextSibling);
        EXPECT_EQ(got.dominant, naive.out.dominant);
        EXPECT_EQ(got.dominantShare, naive.out.dominantShare);
        // Stops at the first bad round, since a mismatch can print vectors of many thousand
        // entries. Rounds share one generator, so repeating a round means drawing all the earlier
        // ones as well.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace varnel
