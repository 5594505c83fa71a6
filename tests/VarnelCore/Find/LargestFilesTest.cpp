/*
 * Checks the search for the largest files in an index, where a package folder counts as one file
 * and hides what lies in it. Two tests build small indexes by hand and compare the answer with
 * node ids worked out in advance, one of them writing raw arrays to control the dominant byte. The
 * third makes random trees, removes and renames nodes, and compares the finder with bruteForce,
 * which judges each node by climbing its parents. bruteForce fixes no order among equal sizes, so
 * the two are compared only on trees whose candidates all differ in size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "VarnelCore/Find/IndexFinder.h"
#include "support/RawIndexWriter.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Platform/Text.h"
#include "VarnelCore/Kinds/TypeTable.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

using test::SmallIndex;
using test::SmallNode;

constexpr uint8_t file = NodeFlags::file;
constexpr uint8_t folder = NodeFlags::folder;

// Only the text after the last dot counts, lowered before the lookup, so Tool.APP is looked up as
// app. A name without a dot, or with its last dot in first place (.config) or at the end
// (archive.), has no extension and is no package. The mask test lets an extension carry other
// classes besides package.
bool packageName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    return (TypeTable::classes(Text::lowercased(name.substr(dot + 1))) & TypeTable::package) != 0;
}

// Every node, its ancestors climbed one by one: a file or package whose
// ancestors are all present folders that are no packages. Sizes must be
// distinct, so that the order is the sizes' alone.
std::vector<uint32_t> bruteForce(const ScanIndex& index, int64_t limit, std::optional<Kind> kind) {
    std::vector<uint32_t> found;
    for (uint32_t i = 1; i < index.count(); ++i) {
        const uint8_t type = index.flags()[i] & NodeFlags::typeMask;
        const bool package = type == folder && packageName(index.nameBytes(i));
        if (type != file && !package) continue;
        // The flag is tested here for the node itself; a node below a removed folder may be
        // unflagged and is ruled out by the climb.
        if ((index.flags()[i] & NodeFlags::removed) != 0) continue;
        bool reached = true;
        // One masked comparison checks that an ancestor is both a folder and not removed. Node 0
        // ends the climb untested, so the root's own name cannot hide the whole tree.
        for (uint32_t at = index.parent()[i]; reached && at != 0; at = index.parent()[at])
            reached = (index.flags()[at] & (NodeFlags::removed | NodeFlags::typeMask)) == folder &&
                      !packageName(index.nameBytes(at));
        if (!reached) continue;
        if (kind && index.dominant()[i] != uint8_t(*kind)) continue;
        found.push_back(i);
    }
    std::sort(found.begin(), found.end(),
              [&](uint32_t a, uint32_t b) { return index.totalSize()[a] > index.totalSize()[b]; });
    // A negative limit also comes here, as every size is above it, and is raised to 0 before the
    // cast, which would turn -1 into a huge count.
    if (int64_t(found.size()) > limit) found.resize(size_t(std::max<int64_t>(limit, 0)));
    return found;
}

class LargestFilesTest : public ::testing::Test {
protected:
    // The counter gives each index its own file name, so a second call in one test does not write
    // over an index still in use.
    std::shared_ptr<ScanIndex> make(const std::vector<SmallNode>& nodes) {
        return SmallIndex(nodes).write(folder_ / ("index" + std::to_string(files_++)), "/root");
    }

    test::TempFolder scratch_;

private:
    test::TempFolder folder_;
    int files_ = 0;
};

TEST_F(LargestFilesTest, PackagesCountAsOneFile) {
    // A node's id is its position in this list. App.app has no size of its own and gets its 5000
    // from huge.bin, two levels down.
    const auto index = make({{ScanIndex::none, "", folder},
                             {0, "App.app", folder},              // 1: a package
                             {1, "Contents", folder},             // 2
                             {2, "huge.bin", file, 0, 5000},      // 3: inside the package
                             {0, ".config", folder},              // 4: a dot first: descended
                             {4, "settings.db", file, 0, 3000},   // 5
                             {0, "archive.", folder},             // 6: a dot last: descended
                             {6, "part.zip", file, 0, 2000},      // 7
                             {0, "Tool.APP", folder},             // 8: the extension is lowered
                             {8, "tool", file, 0, 100},           // 9
                             {0, "link", NodeFlags::symlink, 0, 9000},
                             {0, "small.txt", file, 0, 10}});
    // The link's 9000 would be the largest size, but a symbolic link is no candidate. Tool.APP
    // stands for its tool with 100 and so comes before small.txt with 10.
    const std::vector<uint32_t> expected = {1, 5, 7, 8, 11};
    EXPECT_EQ(IndexFinder(*index).largestFiles(100), expected);
    EXPECT_EQ(IndexFinder(*index).largestFiles(2), (std::vector<uint32_t>{1, 5}));
    EXPECT_TRUE(IndexFinder(*index).largestFiles(0).empty());
    EXPECT_TRUE(IndexFinder(*index).largestFiles(-1).empty());
    EXPECT_EQ(IndexFinder(*index).largestFiles(100), bruteForce(*index, 100, std::nullopt));

    // A renamed folder is judged by its new name.
    index->rename(1, "App");
    // Data.bundle now stands for settings.db with 3000, while App is a plain folder and lets
    // huge.bin through with 5000.
    index->rename(4, "Data.bundle");
    EXPECT_EQ(IndexFinder(*index).largestFiles(3), (std::vector<uint32_t>{3, 4, 7}));
}

TEST_F(LargestFilesTest, KindFilterAndEqualSizes) {
    const uint8_t media = uint8_t(Kind::media), documents = uint8_t(Kind::documents);
    // Three files tie at 100 on purpose, so the expected ids are written out: bruteForce has no
    // rule for ties.
    test::RawIndexWriter writer = test::RawIndexWriter::tree({{0, "", 0, 0, folder},
                                                              {0, "a.mov", 100, media},
                                                              {0, "b.mov", 100, media},
                                                              {0, "c.txt", 300, documents},
                                                              {0, "odd", 500, 0},
                                                              {0, "d.mov", 100, media}});
    // The filter reads the dominant byte; 6 and above name no kind.
    writer.dominant = {media, media, media, documents, 6, media};
    const std::string path = scratch_ / "raw";
    writer.write(path);
    const auto index = ScanIndex::open(path);
    EXPECT_EQ(IndexFinder(*index).largestFiles(10, Kind::media), (std::vector<uint32_t>{1, 2, 5})) << "equal sizes in visiting order";
    // The cut falls inside the tie and drops node 5, the last one visited.
    EXPECT_EQ(IndexFinder(*index).largestFiles(2, Kind::media), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(IndexFinder(*index).largestFiles(10, Kind::documents), (std::vector<uint32_t>{3}));
    for (Kind kind : allKinds)
        for (uint32_t node : IndexFinder(*index).largestFiles(10, kind)) EXPECT_NE(node, 4u);
    // Without a filter the byte 6 does not matter, and node 4 leads with 500.
    EXPECT_EQ(IndexFinder(*index).largestFiles(1), (std::vector<uint32_t>{4}));
    EXPECT_TRUE(IndexFinder(*index).largestFiles(0, Kind::media).empty());
}

TEST_F(LargestFilesTest, AgreesWithBruteForceOnRandomTrees) {
    const std::vector<std::string> folderNames = {"dir", "Thing.app", ".config", "archive.", "Kit.Framework",
                                                  "x.y",  "Data.bundle", "notes.txt", "\xC3\xA9.app"};
    // A fixed seed gives the same trees on each run, so a failing round can be repeated.
    std::mt19937 random(77);
    test::TempFolder scratch;
    for (int round = 0; round < 40; ++round) {
        const size_t count = 2 + random() % 200;
        std::vector<SmallNode> nodes = {{ScanIndex::none, "", folder}};
        std::vector<uint32_t> folders = {0};
        for (size_t i = 1; i < count; ++i) {
            const uint32_t parent = folders[random() % folders.size()];
            // Sizes distinct across all nodes, so that every order is fixed by size.
            const int64_t size = int64_t(random() % 1000) * 1000 + int64_t(i);
            // i stays below 1000 and fills the last three digits of the size: 7 and i = 12 give
            // 7012. About one node in six is a folder and one in six a link.
            const unsigned pick = random() % 6;
            if (pick == 0) {
                nodes.push_back({parent, folderNames[random() % folderNames.size()], folder, uint8_t(random() % 7)});
                folders.push_back(uint32_t(i));
            } else {
                const uint8_t flags = pick == 1 ? NodeFlags::symlink : file;
                nodes.push_back({parent, "f" + std::to_string(i), flags, uint8_t(random() % 7), size});
            }
        }
        const auto index = SmallIndex(nodes).write(scratch / ("index" + std::to_string(round)), "/root");
        for (int edit = 0, edits = int(random() % 4); edit < edits; ++edit) {
            // Counting from 1 spares the root, and a count of at least 2 keeps the divisor above
            // 0.
            const uint32_t node = uint32_t(1 + random() % (count - 1));
            if (random() % 2 == 0) index->remove(node);
            else index->rename(node, folderNames[random() % folderNames.size()]);
        }
        // A package's size is a sum, so it may tie with a file; keep only
        // trees where every candidate's size is unique.
        std::vector<int64_t> sizes;
        // A limit of count cuts nothing, so every candidate's size is looked at.
        for (uint32_t node : bruteForce(*index, int64_t(count), std::nullopt)) sizes.push_back(index->totalSize()[node]);
        std::sort(sizes.begin(), sizes.end());
        if (std::adjacent_find(sizes.begin(), sizes.end()) != sizes.end()) continue;

        // The limits ask for nothing, for one, for a few and for more than a tree can hold, which
        // is 200 nodes below the root.
        for (int64_t limit : {int64_t(0), int64_t(1), int64_t(5), int64_t(1000)}) {
            EXPECT_EQ(IndexFinder(*index).largestFiles(limit), bruteForce(*index, limit, std::nullopt)) << round << " " << limit;
            // A kind only narrows the candidates, so their sizes stay distinct.
            const Kind kind = Kind(random() % 6);
            EXPECT_EQ(IndexFinder(*index).largestFiles(limit, kind), bruteForce(*index, limit, kind)) << round << " " << limit;
        }
    }
}

}  // namespace
}  // namespace varnel
