// Edits are checked against a model that knows nothing of chains or totals:
// it keeps only parents, removed bits and names by the edit rules, and the
// expected index is the model's present tree built from scratch by the tree
// order, with shared bytes split among the present members of each group.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Index/TreeOrder.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

constexpr uint32_t none = ScanIndex::none;
constexpr uint8_t folderFlag = NodeFlags::folder;

struct Tree {
    std::vector<SmallNode> nodes;
    std::vector<SharedGroup> groups;
};

// Shared bytes of each group: the lowest present member carries the
// remainder.
void splitGroups(std::vector<int64_t>& size, const std::vector<SharedGroup>& groups,
                 const std::function<bool(uint32_t)>& present) {
    for (const SharedGroup& group : groups) {
        std::vector<uint32_t> members;
        for (uint32_t m : group.members)
            if (present(m)) members.push_back(m);
        if (members.empty()) continue;
        const auto n = int64_t(members.size());
        for (size_t i = 0; i < members.size(); ++i) size[members[i]] = group.bytes / n + (i == 0 ? group.bytes % n : 0);
    }
}

// A random tree: folders and files, equal sizes and zero sizes for ties,
// and a few hard-link and clone groups among the files.
Tree randomTree(std::mt19937& random, uint32_t count) {
    Tree tree;
    tree.nodes.push_back({none, "root", folderFlag, 0, 0});
    std::vector<uint32_t> folders{0};
    std::vector<uint32_t> files;
    for (uint32_t id = 1; id < count; ++id) {
        const uint32_t parent = folders[random() % folders.size()];
        const bool folder = random() % 3 == 0;
        const int64_t sizes[] = {0, 100, 100, 250, 4096, int64_t(random() % 10000)};
        tree.nodes.push_back({parent, "n" + std::to_string(id), uint8_t(folder ? folderFlag : NodeFlags::file),
                              uint8_t(random() % 6), folder ? int64_t(random() % 2) * 4096 : sizes[random() % 6]});
        (folder ? folders : files).push_back(id);
    }
    std::shuffle(files.begin(), files.end(), random);
    for (size_t g = 0; g + 3 <= files.size() && g < 12; g += 3) {
        const bool clone = g % 2 == 1;
        SharedGroup group{clone ? SharedGroup::Sharing::clone : SharedGroup::Sharing::hardLink,
                          int64_t(100 + random() % 1000), {files[g], files[g + 1], files[g + 2]}};
        std::sort(group.members.begin(), group.members.end());
        for (uint32_t m : group.members) tree.nodes[m].flags |= clone ? NodeFlags::sharesBlocks : NodeFlags::hardLinked;
        tree.groups.push_back(group);
    }
    std::vector<int64_t> size;
    for (const auto& node : tree.nodes) size.push_back(node.size);
    splitGroups(size, tree.groups, [](uint32_t) { return true; });
    for (size_t i = 0; i < size.size(); ++i) tree.nodes[i].size = size[i];
    return tree;
}

std::shared_ptr<ScanIndex> write(const Tree& tree, const std::string& path) {
    SmallIndex columns(tree.nodes);
    IndexComposer::write(path, int64_t(tree.nodes.size()), columns, tree.groups, {}, {"/r", "/r", ""});
    return ScanIndex::open(path);
}

// The edit rules on parents, removed bits and names alone.
struct Model {
    std::vector<uint32_t> parent;
    std::vector<bool> removed;
    std::vector<bool> folder;
    std::map<uint32_t, std::string> names;

    explicit Model(const Tree& tree) {
        for (const auto& node : tree.nodes) {
            parent.push_back(node.parent);
            removed.push_back(false);
            folder.push_back(node.flags == folderFlag);
        }
    }
    uint32_t count() const { return uint32_t(parent.size()); }
    bool present(uint32_t n) const {
        for (uint32_t at = n; at != none; at = parent[at])
            if (removed[at]) return false;
        return true;
    }
    bool below(uint32_t n, uint32_t top) const {
        for (uint32_t at = n; at != none; at = parent[at])
            if (at == top) return true;
        return false;
    }
    bool apply(const IndexEdit& e) {
        const uint32_t n = e.node;
        if (n == 0 || n >= count()) return false;
        switch (e.operation) {
        case IndexEdit::Operation::remove:
            if (!present(n)) return false;
            removed[n] = true;
            return true;
        case IndexEdit::Operation::move:
            if (e.folder >= count() || !present(n) || !present(e.folder) || !folder[e.folder] || below(e.folder, n))
                return false;
            parent[n] = e.folder;
            if (e.name) names[n] = *e.name;
            return true;
        case IndexEdit::Operation::restore:
            if (!removed[n] || !present(parent[n])) return false;
            removed[n] = false;
            return true;
        case IndexEdit::Operation::modified: return present(n);
        }
        return false;
    }
};

IndexEdit randomEdit(std::mt19937& random, const Model& model) {
    const uint32_t n = random() % (model.count() + 1);  // sometimes out of range
    switch (random() % 5) {
    case 0:
    case 1: return IndexEdit::remove(n);
    case 2: {
        std::optional<std::string> name;
        if (random() % 3 == 0) name = "m" + std::to_string(random() % 1000);
        return IndexEdit::move(n, random() % model.count(), name);
    }
    default: {
        // Mostly nodes that are removed, so restores take effect.
        std::vector<uint32_t> gone;
        for (uint32_t i = 0; i < model.count(); ++i)
            if (model.removed[i]) gone.push_back(i);
        return IndexEdit::restore(gone.empty() || random() % 4 == 0 ? n : gone[random() % gone.size()]);
    }
    }
}

// Every present node of `index` equals the model's present tree rebuilt.
void expectMatches(const ScanIndex& index, const Tree& tree, const Model& model) {
    const uint32_t count = model.count();
    std::vector<uint32_t> dense(count, none), original;
    for (uint32_t n = 0; n < count; ++n) {
        ASSERT_EQ((index.flags()[n] & NodeFlags::removed) != 0, model.removed[n]) << n;
        if (!model.present(n)) continue;
        ASSERT_EQ(index.parent()[n], model.parent[n]) << n;
        dense[n] = uint32_t(original.size());
        original.push_back(n);
    }
    std::vector<int64_t> size;
    for (const auto& node : tree.nodes) size.push_back(node.size);
    splitGroups(size, tree.groups, [&](uint32_t m) { return model.present(m); });
    std::vector<uint32_t> parents;
    std::vector<int64_t> sizes;
    std::vector<uint8_t> categories;
    for (uint32_t n : original) {
        parents.push_back(n == 0 ? none : dense[model.parent[n]]);
        sizes.push_back(size[n]);
        categories.push_back(tree.nodes[n].category);
    }
    const TreeOrder order = TreeOrder::build(parents, sizes, categories);
    for (size_t d = 0; d < original.size(); ++d) {
        const uint32_t n = original[d];
        EXPECT_EQ(index.size()[n], sizes[d]) << n;
        EXPECT_EQ(index.totalSize()[n], order.totalSize[d]) << n;
        EXPECT_EQ(index.totalCount()[n], order.totalCount[d]) << n;
        EXPECT_EQ(index.dominant()[n], order.dominant[d]) << n;
        EXPECT_EQ(index.dominantShare()[n], order.dominantShare[d]) << n;
        std::vector<uint32_t> chain;
        for (uint32_t c = order.firstChild[d]; c != none; c = order.nextSibling[c]) chain.push_back(original[c]);
        EXPECT_EQ(index.children(n), chain) << n;
        auto renamed = model.names.find(n);
        EXPECT_EQ(index.name(n), renamed != model.names.end() ? renamed->second : tree.nodes[n].name) << n;
        EXPECT_EQ(index.nodeAtPath(index.path(n)), std::optional<uint32_t>(n)) << n;
    }
}

TEST(IndexEdits, RandomEditsMatchThePresentTreeRebuilt) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        TempFolder folder;
        const Tree tree = randomTree(random, 40 + seed * 10);
        auto index = write(tree, folder / "i.varnel");
        Model model(tree);
        // Batches of random length, so edits also meet inside one apply.
        for (int round = 0; round < 15; ++round) {
            std::vector<IndexEdit> edits;
            int64_t expected = 0;
            for (uint32_t k = random() % 25; k > 0; --k) {
                edits.push_back(randomEdit(random, model));
                expected += model.apply(edits.back());
            }
            ASSERT_EQ(index->apply(edits), expected);
            expectMatches(*index, tree, model);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(IndexEdits, OneBatchEqualsOneEditAtATime) {
    for (uint32_t seed = 20; seed < 26; ++seed) {
        std::mt19937 random(seed);
        TempFolder folder;
        const Tree tree = randomTree(random, 120);
        auto batch = write(tree, folder / "a.varnel");
        auto single = ScanIndex::open(folder / "a.varnel");
        Model model(tree);
        std::vector<IndexEdit> edits;
        for (int k = 0; k < 150; ++k) {
            edits.push_back(randomEdit(random, model));
            model.apply(edits.back());
        }
        int64_t one = 0;
        for (const IndexEdit& edit : edits) one += single->apply({edit});
        EXPECT_EQ(batch->apply(edits), one);
        for (uint32_t n = 0; n < model.count(); ++n) {
            EXPECT_EQ(batch->flags()[n], single->flags()[n]) << n;
            if (!batch->isPresent(n)) continue;
            EXPECT_EQ(batch->children(n), single->children(n)) << n;
            EXPECT_EQ(batch->totalSize()[n], single->totalSize()[n]) << n;
            EXPECT_EQ(batch->totalCount()[n], single->totalCount()[n]) << n;
            EXPECT_EQ(batch->size()[n], single->size()[n]) << n;
            EXPECT_EQ(batch->dominant()[n], single->dominant()[n]) << n;
            EXPECT_EQ(batch->dominantShare()[n], single->dominantShare()[n]) << n;
        }
    }
}

// root /r (0)
//   a/ (1): x (3) 100 hard link, y (4) 30 clone
//   b/ (2): x2 (5) 100 hard link, z (6) 35 clone, w (7) 35 clone, c/ (8): q (9) 7
Tree sharedTree() {
    const uint8_t file = NodeFlags::file, link = file | NodeFlags::hardLinked, clone = file | NodeFlags::sharesBlocks;
    Tree tree;
    tree.nodes = {{none, "r", folderFlag, 0, 0}, {0, "a", folderFlag, 0, 0},    {0, "b", folderFlag, 0, 0},
                  {1, "x", link, 2, 100},        {1, "y", clone, 3, 34},        {2, "x2", link, 2, 100},
                  {2, "z", clone, 3, 33},        {2, "w", clone, 3, 33},        {2, "c", folderFlag, 0, 0},
                  {8, "q", file, 1, 7}};
    tree.groups = {{SharedGroup::Sharing::hardLink, 200, {3, 5}}, {SharedGroup::Sharing::clone, 100, {4, 6, 7}}};
    tree.nodes[3].size = tree.nodes[5].size = 100;
    return tree;
}

TEST(IndexEdits, FreedBytesCountSharedBytesOnceAllMembersGo) {
    TempFolder folder;
    auto index = write(sharedTree(), folder / "s.varnel");
    const struct {
        std::vector<uint32_t> deleting;
        int64_t freed;
    } cases[] = {
        {{3}, 0},                   // one of two hard links
        {{3, 5}, 200},              // both: the group's bytes once
        {{1}, 0},                   // a folder with one link and one clone
        {{1, 2}, 307},              // everything: both groups and q
        {{2, 9}, 7},                // q counted once with its folder
        {{9, 9, 8}, 7},             // duplicates and a nested pick collapse
        {{0}, 307},                 // the root
        {{10, none}, 0},            // ids out of range are ignored
    };
    for (const auto& c : cases) EXPECT_EQ(index->freedBytes(c.deleting), c.freed) << c.deleting.size();

    // After one link is gone the other holds all bytes and frees them alone.
    EXPECT_EQ(index->apply({IndexEdit::remove(3), IndexEdit::remove(4)}), 2);
    EXPECT_EQ(index->size()[5], 200);
    EXPECT_EQ(index->size()[6], 50);
    EXPECT_EQ(index->size()[7], 50);
    EXPECT_EQ(index->freedBytes({5}), 200);
    EXPECT_EQ(index->freedBytes({3}), 0);  // no longer present
    EXPECT_EQ(index->apply({IndexEdit::restore(4)}), 1);
    EXPECT_EQ(index->size()[4], 34);
    EXPECT_EQ(index->size()[6], 33);
}

TEST(IndexEdits, PathsResolveToPresentNodesOnly) {
    TempFolder folder;
    Tree tree = sharedTree();
    auto index = write(tree, folder / "p.varnel");
    const struct {
        const char* path;
        std::optional<uint32_t> node;
    } before[] = {
        {"/r", 0}, {"/r/", 0}, {"/r//b///c/q", 9}, {"/rx", std::nullopt}, {"/r/b/nothing", std::nullopt},
        {"/r/a/x", 3}, {"", std::nullopt}, {"/r/B", std::nullopt},  // exact case
    };
    for (const auto& c : before) EXPECT_EQ(index->nodeAtPath(c.path), c.node) << c.path;

    // A move keeps its name under the new folder unless given one; a removed
    // subtree is not found.
    EXPECT_EQ(index->apply({IndexEdit::move(9, 1), IndexEdit::move(3, 1, "renamed"), IndexEdit::remove(2)}), 3);
    EXPECT_EQ(index->nodeAtPath("/r/a/q"), std::optional<uint32_t>(9));
    EXPECT_EQ(index->nodeAtPath("/r/a/renamed"), std::optional<uint32_t>(3));
    EXPECT_EQ(index->nodeAtPath("/r/a/x"), std::nullopt);
    EXPECT_EQ(index->nodeAtPath("/r/b/x2"), std::nullopt);
    EXPECT_EQ(index->nodeAtEitherPath("/r/a/q"), std::optional<uint32_t>(9));
}

TEST(IndexEdits, EditsThatDoNotFitAreSkipped) {
    TempFolder folder;
    auto index = write(sharedTree(), folder / "k.varnel");
    const std::vector<IndexEdit> skipped = {
        IndexEdit::remove(0),          IndexEdit::remove(10),         IndexEdit::move(2, 8),  // into its own subtree
        IndexEdit::move(2, 2),         IndexEdit::move(9, 3),         // into a file
        IndexEdit::restore(9),         IndexEdit::move(9, 1, "a/b"),  IndexEdit::move(9, 1, ".."),
    };
    const auto totals = index->totalSize()[0];
    for (const IndexEdit& edit : skipped) EXPECT_EQ(index->apply({edit}), 0);
    EXPECT_EQ(index->totalSize()[0], totals);
    // Inside a removed folder nothing applies, and a child keeps its own bit.
    EXPECT_EQ(index->apply({IndexEdit::remove(8), IndexEdit::remove(9), IndexEdit::restore(9),
                            IndexEdit::move(6, 8), IndexEdit::move(9, 1)}),
              1);
    // A rename in place leaves the parent's totals as they were.
    const auto b = index->totalSize()[2];
    EXPECT_EQ(index->apply({IndexEdit::move(6, 2, "zz")}), 1);
    EXPECT_EQ(index->totalSize()[2], b);
    EXPECT_EQ(index->name(6), "zz");
}

}  // namespace
}  // namespace varnel::test
