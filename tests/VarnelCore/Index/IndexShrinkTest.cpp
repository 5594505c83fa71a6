// An open index whose file another program cuts short: everything the map,
// the outline and search read afterwards must stay inside the mapping and
// end (no crash, no loop), and the index must say that it changed on disk.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/RawIndexWriter.h"
#include "support/ScratchFolder.h"
#include "VarnelCore/Find/IndexFinder.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Outline/OutlineOrder.h"

namespace varnel {
namespace {

using test::RawIndexWriter;
using Slot = IndexFormat::Slot;

// Empties the change notifier; whether it was readable.
bool drainChangeNotifier() {
    const int fd = ScanIndex::changeNotifier();
    pollfd ready{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&ready, 1, 0) != 1) return false;
    uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == ssize_t(sizeof count);
}

// What the views read of an index, summed up.
struct ViewReads {
    int64_t mapNodes = 0;     // nodes reached through the map tree's children
    int64_t layoutTiles = 0;  // tiles of the root's layout
    int64_t outlineRows = 0;  // children of every folder reached, by name and by size
    int64_t found = 0;        // name search hits and largest files
    size_t pathBytes = 0;     // every node's path and name
    bool ended = true;        // no walk ran past the node count (a loop)

    bool operator==(const ViewReads&) const = default;
};

ViewReads readAsTheViewsDo(const std::shared_ptr<ScanIndex>& index) {
    ViewReads reads;
    const int64_t n = index->count();
    const IndexMapTree tree(index, {});
    std::vector<uint32_t> pending{tree.root()};
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        if (++reads.mapNodes > n) {
            reads.ended = false;
            break;
        }
        if (tree.isFolder(node)) {
            reads.outlineRows += int64_t(OutlineOrder::children(*index, node, {OutlineColumn::name, true}).size());
            reads.outlineRows += int64_t(OutlineOrder::children(*index, node, {OutlineColumn::size, false}).size());
        }
        tree.forEachChild(node, [&](uint32_t child) {
            pending.push_back(child);
            return int64_t(pending.size()) <= n;
        });
    }
    // The layout and the sums below walk the same chains without a stop of
    // their own: after a loop they would not end.
    if (!reads.ended) return reads;
    reads.layoutTiles = int64_t(MapLayout::make(tree, 0, 1200, 800, 2).tileNodes.size());

    const IndexFinder finder(*index);
    reads.found += int64_t(finder.search("x1", {}, 10000).nodes.size());
    reads.found += int64_t(finder.largestFiles(500).size());

    for (uint32_t node = 0; node < n; ++node) {
        reads.pathBytes += index->path(node).size() + index->name(node).size() + index->displayPath(node).size();
        reads.pathBytes += index->isPresent(node) ? 1 : 0;
    }
    reads.pathBytes += size_t(index->logicalTotal(0)) + index->kindBytes({0}).size() + index->groups().size();
    return reads;
}

struct ShrinkCase {
    const char* what;
    Slot slot;          // the file is cut inside this array...
    double fraction;    // ...this far into it
    bool edited;        // edits replayed before the cut (private copies of pages)
    bool wholeTree;     // the links survive: the map still reaches every node
    int64_t shift = 0;  // bytes added to the cut: a cut inside a page leaves the
                        // rest of that page reading as zeros, not lost
};

TEST(IndexShrink, ReadsAfterTheFileIsCutShortStayInsideAndEnd) {
    const RawIndexWriter sound = RawIndexWriter::threeLevels();
    const IndexFormat::Layout layout = IndexFormat::layout(sound.counts());
    const auto n = int64_t(sound.parent.size());
    // 200 files removed: enough for the replay to give the edited columns
    // memory of their own, which no cut reaches.
    std::vector<IndexEdit> edits;
    for (uint32_t i = 0; i < 200; ++i) edits.push_back(IndexEdit::remove(uint32_t(n) - 1 - i * 97));

    const ShrinkCase cases[] = {
        {"to the header", Slot::parent, 0, false, false},
        {"inside the first children", Slot::firstChild, 0.5, false, false},
        {"inside the name offsets", Slot::nameOffset, 0.3, false, true},
        {"inside the sizes", Slot::size, 0.6, false, true},
        {"inside the names", Slot::names, 0.5, false, true},
        {"to the header, edited", Slot::parent, 0, true, true},
        {"inside the next siblings, edited", Slot::nextSibling, 0.2, true, true},
        // Zero links point at the root: the root's own chain and a folder's
        // chain would run into it and round again.
        {"just before the first children", Slot::firstChild, 0, false, false, -4},
        {"just before the next siblings", Slot::nextSibling, 0, false, false, -4},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder / "scan.varnel";
        sound.write(path);
        std::shared_ptr<ScanIndex> index = ScanIndex::open(path);
        if (c.edited) {
            ASSERT_EQ(index->apply(edits), int64_t(edits.size()));
        }
        const ViewReads before = readAsTheViewsDo(index);
        ASSERT_TRUE(before.ended);
        EXPECT_FALSE(index->changedOnDisk());
        drainChangeNotifier();

        const int64_t arrayBytes = n * IndexFormat::elementWidth(c.slot);
        const int64_t cut = c.slot == Slot::parent && c.fraction == 0
                                ? 4096
                                : layout.offset(c.slot) + int64_t(double(arrayBytes) * c.fraction) + c.shift;
        if (c.shift != 0) {
            ASSERT_NE(cut % ::sysconf(_SC_PAGESIZE), 0) << "the cut must fall inside a page";
        }
        ASSERT_EQ(::truncate(path.c_str(), cut), 0);
        const ViewReads after = readAsTheViewsDo(index);
        EXPECT_TRUE(after.ended) << "a walk looped";
        EXPECT_TRUE(drainChangeNotifier()) << "a read of a lost page makes the notifier readable";
        EXPECT_TRUE(index->changedOnDisk());
        if (c.wholeTree) {
            EXPECT_EQ(after.mapNodes, before.mapNodes) << "the links were not cut, so the tree is whole";
        } else {
            EXPECT_LT(after.mapNodes, before.mapNodes);
        }
        if (c.slot == Slot::parent && !c.edited) {
            EXPECT_EQ(after.mapNodes, 1) << "only the root is left";
        }
    }
}

TEST(IndexShrink, ThreadsReadingAtOnceSeeTheSameIndex) {
    ScratchFolder folder;
    const std::string path = folder / "scan.varnel";
    const RawIndexWriter sound = RawIndexWriter::threeLevels();
    sound.write(path);
    std::shared_ptr<ScanIndex> index = ScanIndex::open(path);
    const IndexFormat::Layout layout = IndexFormat::layout(sound.counts());
    ASSERT_EQ(::truncate(path.c_str(), layout.offset(Slot::nameLength)), 0);

    std::vector<ViewReads> reads(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < reads.size(); ++t) threads.emplace_back([&, t] { reads[t] = readAsTheViewsDo(index); });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 1; t < reads.size(); ++t) EXPECT_EQ(reads[t], reads[0]) << "thread " << t;
    EXPECT_TRUE(reads[0].ended);
    EXPECT_TRUE(index->changedOnDisk());
    drainChangeNotifier();
}

TEST(IndexShrink, AFileCutShortIsNoticedBeforeAnyRead) {
    ScratchFolder folder;
    const std::string path = folder / "scan.varnel";
    RawIndexWriter::threeLevels().write(path);
    std::shared_ptr<ScanIndex> index = ScanIndex::open(path);
    drainChangeNotifier();
    // A cut inside the last page loses no page: only the size tells.
    const off_t length = off_t(index->file()->length());
    ASSERT_EQ(::truncate(path.c_str(), length - 3), 0);
    EXPECT_FALSE(drainChangeNotifier());
    EXPECT_TRUE(index->changedOnDisk());
    EXPECT_TRUE(drainChangeNotifier()) << "noticing it also makes the notifier readable";
    EXPECT_TRUE(index->changedOnDisk()) << "and it stays so";
    EXPECT_EQ(index->rootPath(), "/big");
}

}  // namespace
}  // namespace varnel
