#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/WalkFixture.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace splice_tests {

namespace fs = std::filesystem;
constexpr uint32_t none = ScanIndex::none;

std::shared_ptr<ScanIndex> scanInto(const std::string& root, const std::string& indexFile,
                                    KindContext context = KindContext::none) {
    ScanOptions options;
    options.threads = 2;
    options.parentContext = context;
    return DiskScanner(root, indexFile, options, Firmlinks()).run();
}

// What a node is, apart from its id and its folder's date: the oracle's row.
using Row = std::tuple<int64_t, int64_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t>;

std::string relative(const ScanIndex& index, uint32_t node) {
    return index.path(node).substr(index.path(0).size());
}

// Every present node by its path below the root.
std::map<std::string, Row> dump(const ScanIndex& index) {
    std::map<std::string, Row> rows;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        rows[relative(index, node)] = {index.size()[node],     index.totalSize()[node], index.totalCount()[node],
                                       index.dominant()[node], index.dominantShare()[node],
                                       index.category()[node], index.flags()[node]};
        for (uint32_t child : index.children(node)) stack.push_back(child);
    }
    return rows;
}

// The paths whose rows differ, for a readable failure.
std::vector<std::string> differences(const std::map<std::string, Row>& a, const std::map<std::string, Row>& b) {
    std::vector<std::string> paths;
    for (const auto& [path, row] : a)
        if (auto other = b.find(path); other == b.end() || other->second != row) paths.push_back(path);
    for (const auto& [path, row] : b)
        if (!a.count(path)) paths.push_back(path);
    return paths;
}

// Groups by member paths, in a canonical order.
std::multiset<std::tuple<int, int64_t, std::vector<std::string>>> groupsOf(const ScanIndex& index) {
    std::multiset<std::tuple<int, int64_t, std::vector<std::string>>> groups;
    for (const SharedGroup& group : index.groups()) {
        std::vector<std::string> members;
        for (uint32_t member : group.members) members.push_back(relative(index, member));
        std::sort(members.begin(), members.end());
        groups.emplace(int(group.sharing), group.bytes, members);
    }
    return groups;
}

// An index as a written file must be: N nodes, each reached once from the
// root through chains ordered largest first (equal totals by lower id), parent
// links matching the chains, totals the sums of the subtree.
void expectWellFormed(const ScanIndex& index) {
    std::vector<int> seen(size_t(index.count()), 0);
    std::vector<uint32_t> preorder;
    std::vector<uint32_t> stack{0};
    while (!stack.empty() && preorder.size() <= size_t(index.count())) {
        const uint32_t node = stack.back();
        stack.pop_back();
        ++seen[node];
        preorder.push_back(node);
        int64_t bytes = index.size()[node];
        uint32_t items = 1;
        const auto children = index.children(node);
        for (size_t k = 0; k < children.size(); ++k) {
            const uint32_t child = children[k];
            EXPECT_EQ(index.parent()[child], node);
            bytes += index.totalSize()[child];
            items += index.totalCount()[child];
            if (k > 0) {
                const uint32_t before = children[k - 1];
                EXPECT_TRUE(index.totalSize()[before] > index.totalSize()[child] ||
                            (index.totalSize()[before] == index.totalSize()[child] && before < child))
                    << relative(index, child);
            }
        }
        EXPECT_EQ(index.totalSize()[node], bytes) << relative(index, node);
        EXPECT_EQ(index.totalCount()[node], items) << relative(index, node);
        for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
    }
    EXPECT_EQ(int64_t(preorder.size()), index.count());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), index.count());
    EXPECT_EQ(index.parent()[0], none);
}

// Hard-link groups split their bytes exactly, and the rescanned folder keeps
// no link to a file outside it: extra links are turned into copies. (A file
// linked inside and outside a spliced folder ends up in two groups, each
// charging its bytes; that is the splice's documented limit.)
void tameHardLinks(const std::string& root, const std::string& folder) {
    std::map<ino_t, std::vector<std::string>> links;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        const std::string path = it->path();
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) links[st.st_ino].push_back(path);
    }
    const auto inside = [&](const std::string& path) { return path.compare(0, folder.size() + 1, folder + "/") == 0; };
    for (auto& [inode, paths] : links) {
        std::sort(paths.begin(), paths.end());
        const bool keepInside = inside(paths.front());
        size_t kept = 0;
        for (const std::string& path : paths) {
            if (kept < 2 && inside(path) == keepInside) {
                ++kept;
                continue;
            }
            struct stat st;
            lstat(path.c_str(), &st);
            unlink(path.c_str());
            makeFile(path, st.st_size);
        }
    }
}

// Files below `folder` removed, grown and added, and new subfolders; enough
// long names that the folder's own blocks grow too.
void changeBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    if (!files.empty()) unlink(files.front().c_str());
    if (files.size() > 1) makeFile(files.back(), 300000);
    for (int i = 0; i < 60; ++i) makeFile(folder + "/" + std::string(200, 'a') + std::to_string(i) + ".txt", 1000 * i);
    makeFolder(folder + "/new");
    makeFolder(folder + "/new/deeper");
    makeFile(folder + "/new/movie.mov", 90000);
    makeFile(folder + "/new/deeper/lib.a", 45000);
    makeFolder(folder + "/node_modules");
    makeFile(folder + "/node_modules/pkg.js", 7000);
}

struct Folders {
    std::string middle;  // below the root, with subfolders, not directly in the root
    std::string leaf;    // no subfolders, two levels down or more
};

Folders pickFolders(const std::string& root) {
    Folders picked;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory() || it->is_symlink()) continue;
        bool hasFolders = false;
        for (const auto& child : fs::directory_iterator(it->path()))
            hasFolders = hasFolders || (child.is_directory() && !child.is_symlink());
        if (it.depth() >= 1 && hasFolders && picked.middle.empty()) picked.middle = it->path();
        if (it.depth() >= 1 && !hasFolders && picked.leaf.empty()) picked.leaf = it->path();
    }
    return picked;
}

uint32_t nodeAt(const ScanIndex& index, const std::string& path) {
    for (uint32_t node = 0; node < index.count(); ++node)
        if (index.path(node) == path && index.isPresent(node)) return node;
    throw std::runtime_error("no node at " + path);
}

// A rescan of a changed folder spliced into the old scan equals a fresh scan
// of the changed tree: every path's sizes, totals, kinds and flags, the
// groups and the unreadable records, and the written file is one ordered
// tree. The splice writes over the very file the old index is mapped from.
TEST(Splice, RescannedFolderEqualsAFreshScan) {
    for (unsigned seed : {3u, 11u}) {
        for (const char* which : {"root", "middle", "leaf"}) {
            SCOPED_TRACE(std::string(which) + " seed " + std::to_string(seed));
            TempFolder scratch;
            const std::string root = scratch / "tree";
            makeFolder(root);
            generateTree(root, seed, 40);
            const Folders folders = pickFolders(root);
            const std::string folder = which == std::string("root")     ? root
                                       : which == std::string("middle") ? folders.middle
                                                                        : folders.leaf;
            ASSERT_FALSE(folder.empty());
            tameHardLinks(root, folder);

            const std::string saved = scratch / "saved.varnel";
            auto old = scanInto(root, saved);
            const uint32_t node = nodeAt(*old, folder);
            changeBelow(folder);

            const uint32_t parent = old->parent()[node];
            auto rescan = scanInto(folder, scratch / "rescan.varnel",
                                   parent == none ? KindContext::none : contextOf(old->kind(parent)));
            auto spliced = old->replacingFolder(node, *rescan, saved);
            auto fresh = scanInto(root, scratch / "fresh.varnel");

            expectWellFormed(*spliced);
            EXPECT_EQ(spliced->count(), fresh->count());
            EXPECT_EQ(differences(dump(*spliced), dump(*fresh)), std::vector<std::string>{});
            EXPECT_EQ(groupsOf(*spliced), groupsOf(*fresh));
            EXPECT_EQ(spliced->unreadable(), std::vector<Unreadable>{});
            EXPECT_EQ(spliced->rootPath(), old->rootPath());
            // The old index still reads its own pages.
            EXPECT_EQ(old->path(node), folder);
        }
    }
}

// Edits held in memory go into the written file: a removed file is left out
// (its parent on the folder's path), a renamed file is written with its new
// raw name. The oracle is a fresh scan of the tree with the same changes made
// on disk.
TEST(Splice, CarriesEditsMadeInMemory) {
    TempFolder scratch;
    const std::string root = scratch / "tree";
    makeFolder(root);
    generateTree(root, 7, 30);
    const std::string folder = pickFolders(root).middle;
    ASSERT_FALSE(folder.empty());
    tameHardLinks(root, folder);
    makeFile(root + "/gone.bin", 50000);
    makeFile(root + "/plain.txt", 3000);

    auto old = scanInto(root, scratch / "saved.varnel");
    old->remove(nodeAt(*old, root + "/gone.bin"));
    const std::string newName("renamed\xff.txt", 12);  // same kind: edits keep categories
    old->rename(nodeAt(*old, root + "/plain.txt"), newName);
    unlink((root + "/gone.bin").c_str());
    fs::rename(root + "/plain.txt", root + "/" + newName);
    changeBelow(folder);

    const uint32_t node = nodeAt(*old, folder);
    auto rescan = scanInto(folder, scratch / "rescan.varnel", contextOf(old->kind(old->parent()[node])));
    auto spliced = old->replacingFolder(node, *rescan, scratch / "spliced.varnel");
    auto fresh = scanInto(root, scratch / "fresh.varnel");
    expectWellFormed(*spliced);
    EXPECT_EQ(differences(dump(*spliced), dump(*fresh)), std::vector<std::string>{});
    EXPECT_EQ(spliced->renamed().size(), 0u);
    EXPECT_EQ(spliced->nameBytes(nodeAt(*spliced, root + "/" + newName)), newName);
}

// r/ (0): a/ (1) [x 10 (3), y/ (4) [z 5 (6)]], b 40 (2), c 7 (5)
std::vector<SmallNode> smallTree() {
    return {
        {none, "r", NodeFlags::folder}, {0, "a", NodeFlags::folder}, {0, "b", NodeFlags::file, 2, 40},
        {1, "x", NodeFlags::file, 3, 10}, {1, "y", NodeFlags::folder | NodeFlags::unreadable},
        {0, "c", NodeFlags::file, 0, 7},  {4, "z", NodeFlags::file, 3, 5},
    };
}

// Unreadable records of the old folder and below go, the rescan's come in
// mapped to their new nodes, and the list is ordered by path; the folder
// takes its unreadable bit from the rescan and keeps its other flags.
TEST(Splice, ReplacesUnreadableRecordsAndTheUnreadableBit) {
    TempFolder scratch;
    const std::vector<Unreadable> oldRecords{
        {"/r/a/y", 13, 4},           {"/r/a/y/deep", 13, std::nullopt},
        {"/r/a/yz", 1, std::nullopt}, {"/r/b", 13, 2},
    };
    auto old = SmallIndex(smallTree()).write(scratch / "old.varnel", "/r", oldRecords);
    // The rescan of y: it grew a file and a locked subfolder.
    auto rescan = SmallIndex({{none, "y", NodeFlags::folder},
                              {0, "w", NodeFlags::file, 1, 30},
                              {0, "k", NodeFlags::folder | NodeFlags::unreadable}})
                      .write(scratch / "rescan.varnel", "/r/a/y", {{"/r/a/y/k", 13, 2}});
    auto spliced = old->replacingFolder(4, *rescan, scratch / "new.varnel");
    expectWellFormed(*spliced);

    std::vector<std::tuple<std::string, int32_t, std::string>> records;
    for (const Unreadable& record : spliced->unreadable())
        records.emplace_back(record.path, record.code, record.node ? spliced->path(*record.node) : "-");
    EXPECT_EQ(records, (std::vector<std::tuple<std::string, int32_t, std::string>>{
                           {"/r/a/y/k", 13, "/r/a/y/k"}, {"/r/a/yz", 1, "-"}, {"/r/b", 13, "/r/b"}}));
    const uint32_t y = nodeAt(*spliced, "/r/a/y");
    EXPECT_EQ(spliced->flags()[y], NodeFlags::folder);
    // a grew from 15 to 40 and now ties with b: the lower old id (a) goes first.
    EXPECT_EQ(spliced->children(0),
              (std::vector<uint32_t>{nodeAt(*spliced, "/r/a"), nodeAt(*spliced, "/r/b"), nodeAt(*spliced, "/r/c")}));
    // a's bytes are now all apps (w, 30) against documents (x, 10).
    EXPECT_EQ(spliced->dominant()[nodeAt(*spliced, "/r/a")], uint8_t(Kind::apps));
    EXPECT_EQ(spliced->dominantShare()[nodeAt(*spliced, "/r/a")], uint8_t(30 * 255 / 40));
}

TEST(Splice, RefusesNodesThatAreNoPresentFolder) {
    TempFolder scratch;
    auto index = SmallIndex(smallTree()).write(scratch / "old.varnel", "/r");
    auto other = SmallIndex({{none, "y", NodeFlags::folder}}).write(scratch / "other.varnel", "/r/a/y");
    index->remove(1);
    for (uint32_t node : {uint32_t(index->count()), none, uint32_t(2), uint32_t(1), uint32_t(4)}) {
        EXPECT_THROW(index->replacingFolder(node, *other, scratch / "new.varnel"), std::invalid_argument) << node;
        EXPECT_FALSE(fs::exists(scratch / "new.varnel"));
    }
}

// Compaction writes the present tree in pre-order: the same rows by path as
// the edited index, ids 0, 1, 2 ... in walk order, removed nodes and their
// group memberships and records gone, renamed names written as names.
TEST(Compaction, WritesThePresentTreeInPreOrder) {
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "unedited");
        TempFolder scratch;
        const std::string root = scratch / "tree";
        makeFolder(root);
        generateTree(root, 5, 40);
        auto index = scanInto(root, scratch / "scan.varnel");
        if (edited) {
            // A folder with all it holds, a hard link, and a rename.
            index->remove(nodeAt(*index, pickFolders(root).middle));
            for (const SharedGroup& group : index->groups())
                if (index->isPresent(group.members.back())) index->remove(group.members.back());
            index->rename(index->firstChild()[0], "new name");
        }
        index->save(scratch / "compact.varnel");
        auto compact = ScanIndex::open(scratch / "compact.varnel");

        EXPECT_EQ(compact->count(), int64_t(index->totalCount()[0]));
        EXPECT_EQ(differences(dump(*compact), dump(*index)), std::vector<std::string>{});
        std::vector<uint32_t> walk;
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            walk.push_back(stack.back());
            stack.pop_back();
            const auto children = compact->children(walk.back());
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        std::vector<uint32_t> ids(size_t(compact->count()));
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = uint32_t(i);
        EXPECT_EQ(walk, ids);

        std::multiset<std::tuple<int, int64_t, std::vector<std::string>>> groups;
        for (const SharedGroup& group : index->groups()) {
            std::vector<std::string> members;
            for (uint32_t member : group.members)
                if (index->isPresent(member)) members.push_back(relative(*index, member));
            std::sort(members.begin(), members.end());
            if (!members.empty()) groups.emplace(int(group.sharing), group.bytes, members);
        }
        EXPECT_EQ(groupsOf(*compact), groups);
        if (edited) {
            size_t before = 0, after = 0;
            for (const SharedGroup& group : index->groups()) before += group.members.size();
            for (const SharedGroup& group : compact->groups()) after += group.members.size();
            EXPECT_LT(after, before);
            EXPECT_EQ(compact->name(compact->firstChild()[0]), "new name");
        }
        EXPECT_EQ(compact->rootPath(), index->rootPath());
    }
}

}  // namespace
}  // namespace varnel::test
