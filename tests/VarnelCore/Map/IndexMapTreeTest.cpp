/*
 * Checks how a tree built from a stored scan index and a list of extra nodes answers for children,
 * totals, folders and slots. Each test makes a Sample, which writes a small node table into a
 * temporary folder and keeps the resulting index, then wraps that index in an IndexMapTree with
 * its own extras. Extras have ids in the same number space as index nodes, yet show up only under
 * the root and count only in its total. The last test derives the extras from a ScanSummary
 * instead of listing them by hand.
 */
#include <gtest/gtest.h>

#include "VarnelCore/Map/IndexMapTree.h"
#include "VarnelCore/Scan/ScanSummary.h"
#include "support/SmallIndex.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// An index whose dominant bytes can be forced, for bytes no builder writes.
class ForcedDominant : public SmallIndex {
public:
    ForcedDominant(std::vector<SmallNode> nodes, std::map<uint32_t, uint8_t> forced)
        : SmallIndex(std::move(nodes)), forced_(std::move(forced)) {}
    // Nodes absent from the map fall back to the base class, so in Sample only nodes 4 and 5 carry
    // a byte set by hand.
    uint8_t dominant(uint32_t n) const override {
        auto at = forced_.find(n);
        return at == forced_.end() ? SmallIndex::dominant(n) : at->second;
    }

private:
    std::map<uint32_t, uint8_t> forced_;
};

// root (0): file of 50 (1), folder of 30 (2) holding a file of 30 (3), file of 9 (4) with dominant 9, file of 6 (5)
// with dominant 6.
struct Sample {
    // Declared before index because members are destroyed in reverse order: the Sample lets go of
    // its index before the folder goes away.
    TempFolder temp;
    std::shared_ptr<ScanIndex> index;
    Sample() {
        // The first value of a row is the parent's position in this list, so reordering rows would
        // break both the parents and the ids the tests expect. Folder "thirty" has no size of its
        // own; its 30 comes from "inner".
        ForcedDominant nodes({{ScanIndex::none, "root", NodeFlags::folder},
                              {0, "fifty", NodeFlags::file, 2, 50},
                              {0, "thirty", NodeFlags::folder},
                              {2, "inner", NodeFlags::file, 3, 30},
                              {0, "nine", NodeFlags::file, 0, 9},
                              {0, "six", NodeFlags::file, 0, 6}},
                             {{4, 9}, {5, 6}});
        index = nodes.write(temp / "sample.varnel", "/sample");
    }
};

std::vector<uint32_t> childrenOf(const MapTree& tree, uint32_t node) {
    std::vector<uint32_t> out;
    // Returning true keeps the walk going; false would end it after the current child.
    tree.forEachChild(node, [&](uint32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

TEST(IndexMapTree, MergesExtrasIntoTheRootsChildrenBySize) {
    Sample s;
    struct Case {
        int64_t extraBytes;
        std::vector<uint32_t> want;
    };
    const uint32_t extra = MapNode::macOS;
    // The sizes to merge with are 50, 30, 9 and 6. An extra of 40 lands between 50 and 30, one of
    // 60 leads, and one of 1 comes last.
    for (const auto& c : std::vector<Case>{{30, {1, 2, extra, 4, 5}},  // equal: the child first
                                           {40, {1, extra, 2, 4, 5}},
                                           {60, {extra, 1, 2, 4, 5}},
                                           {1, {1, 2, 4, 5, extra}}}) {
        const IndexMapTree tree(s.index, {{extra, c.extraBytes, MapSlot::system}});
        EXPECT_EQ(childrenOf(tree, 0), c.want) << "extra of " << c.extraBytes;
        // The files add up to 50 + 30 + 9 + 6 = 95, so an extra of 40 makes the root 135.
        EXPECT_EQ(tree.total(0), 95 + c.extraBytes);
        EXPECT_EQ(tree.total(extra), c.extraBytes);
        // A folder other than the root never gives an extra, nor counts it.
        EXPECT_EQ(childrenOf(tree, 2), std::vector<uint32_t>{3});
        EXPECT_EQ(tree.total(2), 30);
        // A body that stops at once is called once.
        int calls = 0;
        // The comma operator counts the call first and then yields false.
        tree.forEachChild(0, [&](uint32_t) { return ++calls, false; });
        EXPECT_EQ(calls, 1);
    }
    // Two extras, both stopping points honoured.
    const IndexMapTree two(s.index, {{MapNode::unaccounted, 7, MapSlot::unaccounted}, {extra, 60, MapSlot::system}});
    // The extras are given smallest first, but 60 still leads and 7 falls between 9 and 6.
    EXPECT_EQ(childrenOf(two, 0), (std::vector<uint32_t>{extra, 1, 2, 4, MapNode::unaccounted, 5}));
    std::vector<uint32_t> seen;
    // Node 4 is recorded before its false ends the walk, so it is the last one seen and the extra
    // of 7 is never reached.
    two.forEachChild(0, [&](uint32_t c) { return seen.push_back(c), c != 4; });
    EXPECT_EQ(seen, (std::vector<uint32_t>{extra, 1, 2, 4}));
}

TEST(IndexMapTree, KeepsPositiveExtrasLargestFirstInTheirGivenOrder) {
    Sample s;
    // The zero and negative entries must be dropped, while the two of 30 keep their given order,
    // which an unstable sort could swap.
    const IndexMapTree tree(s.index, {{MapNode::unaccounted, 30, MapSlot::unaccounted},
                                      {MapNode::notScannedYet, 0, MapSlot::notScannedYet},
                                      {MapNode::macOS, 30, MapSlot::system},
                                      {MapNode::notScannedYet, -5, MapSlot::notScannedYet}});
    EXPECT_EQ(tree.extras(), (std::vector<MapExtra>{{MapNode::unaccounted, 30, MapSlot::unaccounted},
                                                     {MapNode::macOS, 30, MapSlot::system}}));
    // A dropped extra answers like an id the tree was never given: its total is 0 and its slot is
    // other, not the slot it came with.
    EXPECT_EQ(tree.total(MapNode::notScannedYet), 0);
    EXPECT_EQ(tree.slot(MapNode::notScannedYet), MapSlot::other);
    // Three entries tie at 30: the index child goes first, then the extras in their given order.
    EXPECT_EQ(childrenOf(tree, 0), (std::vector<uint32_t>{1, 2, MapNode::unaccounted, MapNode::macOS, 4, 5}));
}

TEST(IndexMapTree, AnswersFolderAndSlotFromTheColumns) {
    Sample s;
    const IndexMapTree tree(s.index, {{MapNode::macOS, 3, MapSlot::system}});
    EXPECT_EQ(tree.root(), 0u);
    EXPECT_TRUE(tree.isFolder(0));
    EXPECT_TRUE(tree.isFolder(2));
    EXPECT_FALSE(tree.isFolder(1));
    EXPECT_FALSE(tree.isFolder(MapNode::macOS));
    EXPECT_EQ(tree.slot(1), MapSlot::media);
    // Its only file, node 3, has kind 3, which is the documents slot.
    EXPECT_EQ(tree.slot(2), MapSlot::documents);  // the folder's dominant kind
    EXPECT_EQ(tree.slot(4), MapSlot::other);        // dominant byte 9
    EXPECT_EQ(tree.slot(5), MapSlot::unaccounted);  // dominant byte 6
    EXPECT_EQ(tree.slot(MapNode::macOS), MapSlot::system);
    // This tree was given only the macOS extra, so the unaccounted id has no slot or bytes here,
    // although node 5 maps to the unaccounted slot.
    EXPECT_EQ(tree.slot(MapNode::unaccounted), MapSlot::other);
    EXPECT_EQ(tree.total(MapNode::unaccounted), 0);
    EXPECT_EQ(tree.total(ScanIndex::none), 0);
    // A file and an id outside the index both give an empty walk rather than a failure.
    EXPECT_TRUE(childrenOf(tree, 1).empty());
    EXPECT_TRUE(childrenOf(tree, ScanIndex::none).empty());
    // Compares shared pointers, so the tree must hold the very index it was given.
    EXPECT_EQ(tree.index(), s.index);
}

TEST(IndexMapTree, ExtrasOfASummaryFollowItsTarget) {
    ScanSummary startup;
    startup.target = ScanSummary::Target::startupDisk;
    startup.systemVolumeBytes = 10;
    startup.otherVolumesBytes = 5;
    startup.unaccountedBytes = 0;
    // Each summary is copied from the one before and keeps its byte counts, so the folder still
    // holds 10, 5 and 7. Its empty result can therefore only come from its target.
    ScanSummary volume = startup;
    volume.target = ScanSummary::Target::volume;
    volume.unaccountedBytes = 7;
    ScanSummary folder = volume;
    folder.target = ScanSummary::Target::folder;

    // The system and other volumes merge into one extra, 10 + 5 = 15. The zero entry is kept at
    // this stage; the tree's constructor drops it, as the check on tree.extras() below shows.
    EXPECT_EQ(IndexMapTree::extras(startup), (std::vector<MapExtra>{{MapNode::macOS, 15, MapSlot::system},
                                                                     {MapNode::unaccounted, 0, MapSlot::unaccounted}}));
    EXPECT_EQ(IndexMapTree::extras(volume), (std::vector<MapExtra>{{MapNode::unaccounted, 7, MapSlot::unaccounted}}));
    EXPECT_TRUE(IndexMapTree::extras(folder).empty());

    Sample s;
    const IndexMapTree tree(s.index, IndexMapTree::extras(startup));
    EXPECT_EQ(tree.extras(), (std::vector<MapExtra>{{MapNode::macOS, 15, MapSlot::system}}));
    EXPECT_EQ(tree.total(0), 95 + 15);
}

}  // namespace
}  // namespace varnel::test
