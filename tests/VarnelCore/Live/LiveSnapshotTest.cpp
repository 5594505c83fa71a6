/*
 * Records small handmade trees and checks what their snapshots show: which items two size shares
 * keep and open, the extra nodes at the root, display paths, names and parents, and the slot
 * chosen from the bytes per kind. Parents are recorded before their children, because a folder's
 * record hands out the ids of its child folders. These count up from 1, with the root as 0, while
 * files are numbered apart with fileBit set. Expected ids rest on that order, so moving a record
 * call can change them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "LiveFixture.h"
#include "VarnelCore/Live/LiveSnapshot.h"
#include "VarnelCore/Live/LiveTree.h"

namespace varnel::test {
namespace {

// Divisible by 16, so the sizes u / 2 and u / 16 are exact in integer division.
constexpr int64_t u = 1'048'576;
// Marks the id of a file row; the lower bits count files in recording order, so fileBit alone is
// the first file and fileBit | 1 the second.
constexpr uint32_t fileBit = 0x40000000;

// Name → names of the shown children, for every entry of a snapshot.
std::map<std::string, std::vector<std::string>> shape(const LiveSnapshot& snapshot) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [id, index] : snapshot.place) {
        // Indexing creates the list even for an item without children, so it still appears with an
        // empty one. Items are keyed by name, so names in a sample must be unique or their lists
        // would merge.
        auto& list = out[snapshot.name(id)];
        snapshot.forEachChild(id, [&](uint32_t child) {
            list.push_back(snapshot.name(child));
            // True asks for the next child; false would end the visit.
            return true;
        });
    }
    return out;
}

// root: F (file, 8u), A (4u: A1 3u, A2 1u), B (2u: B1 2u), C (u/2), D (u/16), E (empty). 14.5625u in all.
void recordSample(LiveTree& tree) {
    // A to E get ids 1 to 5. ASSERT_EQ needs a void function and on failure leaves only this
    // helper, not the calling test.
    ASSERT_EQ(tree.record(0, makeReport({"A", "B", "C", "D", "E"}, {{"F", 8 * u, 2}})), 1u);
    // The next free ids follow the root's five children: A1 is 6 and A2 is 7, which leaves 8 for
    // B1.
    ASSERT_EQ(tree.record(1, makeReport({"A1", "A2"})), 6u);
    ASSERT_EQ(tree.record(2, makeReport({"B1"})), 8u);
    tree.record(3, makeReport({}, {}, {u / 2}));
    tree.record(4, makeReport({}, {}, {u / 16}));
    // E has no bytes but must be recorded all the same: without it the root would stay unfinished
    // and would not list its file F.
    tree.record(5, makeReport({}));
    tree.record(6, makeReport({}, {{"a1.mov", 3 * u, 2}}));
    tree.record(7, makeReport({}, {}, {0, u}));
    tree.record(8, makeReport({}, {}, {0, 0, 0, 2 * u}));
}

TEST(LiveSnapshot, ThresholdsCutAndOpenRelativeToTheRequestedFolder) {
    // F, A and B make 14u, C and D the rest. Dividing a size by this turns it into a share of the
    // root.
    const double all = double(14 * u + u / 2 + u / 16);
    using Shape = std::map<std::string, std::vector<std::string>>;
    struct Case {
        const char* name;
        uint32_t folder;
        // As a share of the requested folder's bytes, smallest is what an item needs to be shown
        // and nesting what a shown folder needs to be opened. With 1.5u and 3.5u, A (4u) is
        // opened, while A1 (3u) and B (2u) are shown closed and A2 (1u) is cut. For folder A, 0.5
        // means 2u, so A1 stays and A2 goes.
        double smallest;
        double nesting;
        Shape want;
    };
    const Case cases[] = {
        {"both shares 0: everything of a byte, all opened", 0, 0, 0,
         {{"Scan", {"F", "A", "B", "C", "D"}}, {"F", {}}, {"A", {"A1", "A2"}}, {"B", {"B1"}}, {"C", {}}, {"D", {}},
          {"A1", {"a1.mov"}}, {"A2", {}}, {"B1", {}}, {"a1.mov", {}}}},
        {"1.5u shown, 3.5u opened; the same cut deeper down", 0, 1.5 * u / all, 3.5 * u / all,
         {{"Scan", {"F", "A", "B"}}, {"F", {}}, {"A", {"A1"}}, {"B", {}}, {"A1", {}}}},
        {"1.5u shown, every shown folder opened", 0, 1.5 * u / all, 0,
         {{"Scan", {"F", "A", "B"}}, {"F", {}}, {"A", {"A1"}}, {"B", {"B1"}}, {"A1", {"a1.mov"}}, {"B1", {}},
          {"a1.mov", {}}}},
        {"nothing reaches the whole", 0, 1, 1, {{"Scan", {}}}},
        {"a folder's own shares, with its ancestors", 1, 0.5, 0.5, {{"Scan", {}}, {"A", {"A1"}}, {"A1", {"a1.mov"}},
                                                                    {"a1.mov", {}}}},
        {"shares that are not numbers count as 0", 2, std::nan(""), -1, {{"Scan", {}}, {"B", {"B1"}}, {"B1", {}}}},
        {"an id that is no folder row: the root", 99, 1, 1, {{"Scan", {}}}},
    };
    for (const auto& c : cases) {
        LiveTree tree("Scan", "/s", 0, 0);
        recordSample(tree);
        const auto snapshot = tree.snapshot(c.folder, c.smallest, c.nesting);
        EXPECT_EQ(shape(snapshot), c.want) << c.name;
        // Id 4 is D, the smallest item with bytes, so it is the first to be cut.
        EXPECT_EQ(snapshot.total(4), snapshot.place.count(4) ? u / 16 : 0) << c.name << ": cut items have no bytes";
    }

    // Nothing finished yet: the folder and its ancestors, nothing inside.
    LiveTree early("Scan", "/s", 0, 0);
    early.record(0, makeReport({"A"}, {{"F", 8 * u, 2}}));
    // A1 and A2 are never recorded, so neither A nor the root finishes, and F stays hidden despite
    // its 8u.
    early.record(1, makeReport({"A1", "A2"}, {}, {u}));
    EXPECT_EQ(shape(early.snapshot(1, 0, 0)), (Shape{{"Scan", {}}, {"A", {}}}));
    EXPECT_EQ(shape(early.snapshot(0, 0, 0)), (Shape{{"Scan", {}}}));
}

TEST(LiveSnapshot, RootExtrasForWhatTheScanHasNotFound) {
    struct Case {
        int64_t used;
        int64_t macOS;
        bool rootFinished;
        std::vector<MapExtra> want;
    };
    // An extra holds a node id, its bytes and its slot. What is not scanned yet is the used space
    // less macOS and the root's bytes: 1000 - 300 - 150 = 550. At zero or below there is no such
    // extra, as with 40 used. Larger extras come first.
    const MapSlot system = MapSlot::system, later = MapSlot::notScannedYet;
    const uint32_t macOS = MapNode::macOS, notYet = MapNode::notScannedYet;
    // The root holds X (100 bytes, finished), its own 50 bytes and, unless finished, Y not yet read.
    const Case cases[] = {
        {1000, 0, true, {{notYet, 850, later}}},
        {1000, 300, true, {{notYet, 550, later}, {macOS, 300, system}}},
        {1000, 600, true, {{macOS, 600, system}, {notYet, 250, later}}},
        {1150, 500, true, {{macOS, 500, system}, {notYet, 500, later}}},  // equal: macOS first
        {150, 0, true, {}},
        {151, 0, true, {{notYet, 1, later}}},
        {40, 0, true, {}},
        {1000, 850, true, {{macOS, 850, system}}},
        {1000, 0, false, {{notYet, 900, later}}},  // an unfinished root counts its finished parts only
    };
    for (const auto& c : cases) {
        LiveTree tree("Scan", "/", c.used, c.macOS);
        tree.record(0, makeReport({"X", "Y"}, {}, {50}));
        tree.record(1, makeReport({}, {}, {100}));
        // Y is left unrecorded in the last case, so the root counts X's 100 bytes without its own
        // 50, which leaves 1000 - 100 = 900.
        if (c.rootFinished) tree.record(2, makeReport({}));
        const auto snapshot = tree.snapshot(0, 0, 0);
        EXPECT_EQ(snapshot.extras, c.want) << c.used << " used, " << c.macOS << " macOS";
        int64_t extras = 0;
        for (const auto& e : c.want) {
            extras += e.bytes;
            EXPECT_EQ(snapshot.total(e.node), e.bytes);
            EXPECT_EQ(snapshot.slot(e.node), e.slot);
        }
        // The root's total includes its extras, so that it covers all the children shown in it.
        EXPECT_EQ(snapshot.total(0), (c.rootFinished ? 150 : 100) + extras);
        EXPECT_EQ(snapshot.total(MapNode::unaccounted), 0);
        EXPECT_EQ(snapshot.slot(MapNode::unaccounted), MapSlot::other);

        // Extras belong to a snapshot of the root only; one of X still holds the root as an
        // ancestor, without them.
        const auto inner = tree.snapshot(1, 0, 0);
        EXPECT_TRUE(inner.extras.empty());
        EXPECT_EQ(inner.total(0), c.rootFinished ? 150 : 100) << "the root's size alone";
    }
}

TEST(LiveSnapshot, ExtrasMergeIntoTheRootsChildrenBySize) {
    struct Case {
        int64_t used;
        int64_t macOS;
        std::vector<std::string> want;
    };
    // The root (800 bytes, finished) holds X (500) and Y (300).
    const Case cases[] = {
        {1400, 600, {"macOS", "X", "Y"}},
        {1300, 500, {"X", "macOS", "Y"}},  // a child comes before an extra of equal size
        {900, 100, {"X", "Y", "macOS"}},
        {1500, 400, {"X", "macOS", "Y", "later"}},
        {800, 0, {"X", "Y"}},
    };
    // With 1500 used, 1500 - 400 - 800 = 300 bytes are not scanned yet, the same as Y, so Y goes
    // first. With 1400 used nothing is left over and only macOS is added.
    for (const auto& c : cases) {
        LiveTree tree("Scan", "/", c.used, c.macOS);
        tree.record(0, makeReport({"X", "Y"}));
        tree.record(1, makeReport({}, {}, {500}));
        tree.record(2, makeReport({}, {}, {300}));
        const auto snapshot = tree.snapshot(0, 0, 0);
        // Extras have no name in the snapshot, so the test supplies titles for them.
        auto title = [&](uint32_t id) -> std::string {
            if (id == MapNode::macOS) return "macOS";
            if (id == MapNode::notScannedYet) return "later";
            return snapshot.name(id);
        };
        std::vector<std::string> order;
        snapshot.forEachChild(0, [&](uint32_t id) {
            order.push_back(title(id));
            return true;
        });
        EXPECT_EQ(order, c.want) << c.used << " used";
        std::vector<std::string> firstTwo;
        snapshot.forEachChild(0, [&](uint32_t id) {
            firstTwo.push_back(title(id));
            // Turns false at the second child, extras included. Each case must expect at least two
            // children, or the range taken from want below would run past its end.
            return firstTwo.size() < 2;
        });
        EXPECT_EQ(firstTwo, std::vector<std::string>(c.want.begin(), c.want.begin() + 2)) << "stops at false";
    }
}

TEST(LiveSnapshot, DisplayPathsNamesAndParents) {
    struct Case {
        std::string rootDisplayPath;
        // The expected paths of the root, folder 1, the first file and an id without an entry. The
        // last ends in a slash, since its name is empty.
        std::string root, folder, file, missing;
    };
    const Case cases[] = {
        {"/Users/Shared", "/Users/Shared", "/Users/Shared/Applications", "/Users/Shared/Applications/b.mov",
         "/Users/Shared/"},
        {"/Users/Shared/", "/Users/Shared", "/Users/Shared/Applications", "/Users/Shared/Applications/b.mov",
         "/Users/Shared/"},
        {"/", "/", "/Applications", "/Applications/b.mov", "/"},
    };
    for (const auto& c : cases) {
        LiveTree tree("Macintosh HD", c.rootDisplayPath, 0, 0);
        // The byte E9 alone is not valid UTF-8, so the shown name has the replacement character
        // U+FFFD in its place, written EF BF BD.
        tree.record(0, makeReport({"Applications", std::string("caf\xe9", 4)}));
        tree.record(1, makeReport({}, {{"b.mov", 2 * u, 2}}));
        // Ten bytes are enough to show this folder; with none it would be left out of the
        // snapshot, like E in the sample.
        tree.record(2, makeReport({}, {}, {10}));
        const auto snapshot = tree.snapshot(0, 0, 0);
        EXPECT_EQ(snapshot.displayPath(0), c.root);
        EXPECT_EQ(snapshot.displayPath(1), c.folder);
        EXPECT_EQ(snapshot.displayPath(fileBit), c.file);
        EXPECT_EQ(snapshot.displayPath(99), c.missing);
        // Drops the slash when the root is "/", so that the path does not start with two.
        EXPECT_EQ(snapshot.displayPath(2), c.root.substr(0, c.root.size() - (c.root == "/")) + "/caf\xEF\xBF\xBD");
    }

    LiveTree tree("Macintosh HD", "/", 10 * u, u);
    tree.record(0, makeReport({"Applications"}));
    tree.record(1, makeReport({}, {{"b.mov", 2 * u, 2}}));
    const auto snapshot = tree.snapshot(0, 0, 0);
    EXPECT_EQ(snapshot.name(0), "Macintosh HD");
    EXPECT_EQ(snapshot.name(fileBit), "b.mov");
    EXPECT_EQ(snapshot.name(MapNode::macOS), "");
    EXPECT_EQ(snapshot.name(77), "");
    EXPECT_EQ(snapshot.parent(0), std::nullopt);
    EXPECT_EQ(snapshot.parent(1), 0u);
    EXPECT_EQ(snapshot.parent(fileBit), 1u);
    EXPECT_EQ(snapshot.parent(MapNode::macOS), std::nullopt);
    EXPECT_EQ(snapshot.parent(77), std::nullopt);
    EXPECT_EQ(snapshot.root(), 0u);
    // 0xFFFFFFFF counts as a folder though the snapshot has no such row, so a true answer does not
    // mean that the id can be looked up.
    const std::pair<uint32_t, bool> folders[] = {{0, true},           {1, true},           {fileBit, false},
                                                 {0x7FFFFFFF, false}, {0xFFFFFFFC, false}, {0xFFFFFFFD, false},
                                                 {0xFFFFFFFE, false}, {0xFFFFFFFF, true}};
    for (const auto& [id, folder] : folders) EXPECT_EQ(snapshot.isFolder(id), folder) << std::hex << id;
}

TEST(LiveSnapshot, SlotsAndMapValues) {
    struct Case {
        std::array<int64_t, 6> kindBytes;
        MapSlot want;
    };
    // The kind with the most 4 KiB units gives the slot. In the fourth case 4097 bytes take 2
    // units, as do 8192, and the tie goes to kind 0 although it has fewer bytes.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, MapSlot::other},
        {{0, 4096, 4096, 0, 0, 0}, MapSlot::apps},  // ties go to the lower kind
        {{1, 0, 0, 0, 0, 8192}, MapSlot::system},
        {{4097, 8192, 0, 0, 0, 0}, MapSlot::other},  // 4 KiB units, rounded up
        {{0, 0, 0, 1, 0, 0}, MapSlot::documents},
    };
    for (const auto& c : cases) {
        LiveStorage storage;
        storage.record(0, makeReport({}, {}, c.kindBytes));
        EXPECT_EQ(storage.slot(0), c.want);
    }
    LiveStorage storage;
    // Kind 9 lies beyond the six kinds, and such a file falls back to the slot other.
    storage.record(0, makeReport({}, {{"a", u, 4}, {"b", u, 9}}));
    EXPECT_EQ(storage.slot(fileBit), MapSlot::developer);
    EXPECT_EQ(storage.slot(fileBit | 1), MapSlot::other);

    for (uint32_t id : {0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu}) EXPECT_TRUE(MapNode::isSpecial(id));
    // The neighbours on both sides of the three special ids, to catch a range that is one too
    // wide.
    for (uint32_t id : {0xFFFFFFFFu, 0xFFFFFFFBu, 0u}) EXPECT_FALSE(MapNode::isSpecial(id));
    for (unsigned raw = 0; raw < 12; ++raw) {
        auto slot = mapSlotFromRaw(uint8_t(raw));
        if (raw <= 8) {
            // Must be fatal, since the next line dereferences the optional.
            ASSERT_TRUE(slot);
            EXPECT_EQ(*slot, allMapSlots[raw]);
        } else {
            EXPECT_FALSE(slot);
        }
    }
    // Kinds and slots share their raw values, so a kind's number can be cast to its slot.
    for (Kind kind : allKinds) EXPECT_EQ(uint8_t(mapSlot(kind)), uint8_t(kind));
}

}  // namespace
}  // namespace varnel::test
