/*
 * Checks IndexBuilder and IndexComposer end to end by writing real index files into scratch
 * folders and reading their raw columns back. A test records entries into per-thread parts through
 * Walk, adds link, clone or unreadable records by local index, and then builds. Building finishes
 * the parts, writes the index, and reopens it for a well-formedness check before the test compares
 * columns. Failure tests expect an exact error and an empty output folder. The largest test
 * compares a random walk with a model computed separately, then feeds the resulting columns
 * through IndexComposer and expects identical bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>

#include "RawIndex.h"
#include "support/ScratchFolder.h"
#include "VarnelCore/Index/IndexBuilder.h"
#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/TreeOrder.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {
namespace {

using Slot = IndexFormat::Slot;
using Sharing = SharedGroup::Sharing;
// Stands in the parent, first-child and next-sibling columns where there is no such node; the
// root's parent is one case.
constexpr uint32_t none = 0xFFFFFFFF;
constexpr uint8_t file = NodeFlags::file;
constexpr uint8_t folder = NodeFlags::folder;

// The parts of one walk, recorded in a scratch folder; the index goes to a
// folder of its own so that a failed build can be seen to leave nothing.
class Walk {
public:
    // Declared first so that it exists before the constructor makes the output folder in it, and
    // is destroyed after the parts whose files lie inside it.
    ScratchFolder scratch;
    // Kept in the order the threads were first used, not by thread number. Tests that need a
    // duplicate or out-of-range thread append here directly, because part() would return the
    // existing one.
    std::vector<IndexPart> parts;
    // The first two strings return as the first two entries of the index's strings; the third
    // becomes the name of node 0.
    RootInfo root{"/data/scan", "/scan", "scan", 0};
    Firmlinks firmlinks{"/Users\tUsers"};

    // The output folder has to exist before a build, and it starts empty so that outNames() shows
    // exactly what a build left behind.
    Walk() { std::filesystem::create_directory(out()); }

    std::string out() const { return scratch / "out"; }
    std::string indexPath() const { return out() + "/scan.varnel"; }
    std::string partPath(int64_t thread) const { return scratch / ("part-" + std::to_string(thread)); }

    // Finds the part of a thread or creates it on first use. Creating one can move the vector's
    // elements, so a reference from an earlier call must not be used after a call with a new
    // thread number.
    IndexPart& part(int64_t thread) {
        for (IndexPart& p : parts) {
            if (p.thread == thread) return p;
        }
        return parts.emplace_back(thread, partPath(thread));
    }

    // Records an entry; returns its local index.
    uint32_t add(int64_t thread, uint64_t parent, const std::string& name, uint8_t flags, int64_t allocated = 0,
                 uint8_t category = 0, int64_t logical = 0, uint32_t modified = 0, uint32_t owner = 0) {
        // Creates the thread's part if this is its first entry, so the order of add() calls also
        // sets the order of the parts.
        PartSpill& spill = part(thread).spill;
        // Taken before recording, since the count then equals the index the new entry will get:
        // the first entry of a part is 0.
        const auto local = uint32_t(spill.count());
        // The length is narrowed to 16 bits, so a name passed here must stay within 65535 bytes or
        // it would be recorded with a wrapped length.
        spill.record(parent, reinterpret_cast<const uint8_t*>(name.data()), uint16_t(name.size()), flags, category,
                     allocated, logical, modified, owner);
        return local;
    }

    // Must run before the parts are handed to the builder. A failed spill is reported as a test
    // failure here, but the remaining parts are still finished.
    void finish() {
        for (IndexPart& p : parts) {
            p.spill.finish();
            EXPECT_EQ(p.spill.failure(), 0);
        }
    }

    // Finishes the parts, writes the index, then reads it back from disk, so callers compare what
    // was stored and not what was held in memory. The private sizes are keyed by file id, the same
    // ids that the link and clone lists use. Exceptions from the builder pass through to the
    // caller.
    RawIndex build(const std::unordered_map<uint64_t, int64_t>& privateSizes = {}) {
        finish();
        IndexBuilder::write(indexPath(), root, parts, privateSizes, firmlinks);
        RawIndex raw(indexPath());
        raw.expectWellFormed();
        return raw;
    }

    // Directory iteration has no fixed order, so the result suits checks for an empty folder or a
    // single file.
    std::vector<std::string> outNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out())) names.push_back(entry.path().filename());
        return names;
    }
};

// The tree columns of an index agree with a fresh tree order of its parents,
// sizes and categories.
void expectTreeOrderOf(const RawIndex& raw) {
    const auto parent = raw.column<uint32_t>(Slot::parent);
    const auto size = raw.column<int64_t>(Slot::size);
    const auto category = raw.column<uint8_t>(Slot::category);
    // Built from the size column, which is the size after sharing, so totals count shared bytes
    // once and not once per link.
    const TreeOrder order = TreeOrder::build(parent, size, category);
    // Copies a column of the tree order into a vector, so that it has the same type as the column
    // read from the file.
    auto plain = [](const auto& values) { return std::vector(values.begin(), values.end()); };
    EXPECT_EQ(raw.column<uint32_t>(Slot::firstChild), plain(order.firstChild));
    EXPECT_EQ(raw.column<uint32_t>(Slot::nextSibling), plain(order.nextSibling));
    EXPECT_EQ(raw.column<uint32_t>(Slot::totalCount), plain(order.totalCount));
    EXPECT_EQ(raw.column<int64_t>(Slot::totalSize), plain(order.totalSize));
    EXPECT_EQ(raw.column<uint8_t>(Slot::dominant), plain(order.dominant));
    EXPECT_EQ(raw.column<uint8_t>(Slot::dominantShare), plain(order.dominantShare));
}

// Names lie back to back in node order.
void expectNamesInNodeOrder(const RawIndex& raw) {
    const auto offsets = raw.column<uint32_t>(Slot::nameOffset);
    const auto lengths = raw.column<uint16_t>(Slot::nameLength);
    // Wider than the 32-bit offsets it is compared with, so the running sum cannot wrap and hide a
    // wrong offset.
    uint64_t next = 0;
    for (uint32_t i = 0; i < raw.nodes(); ++i) {
        EXPECT_EQ(offsets[i], next) << "node " << i;
        next += lengths[i];
    }
    // The last name must also end exactly where the names array ends, which rules out unused bytes
    // after it.
    EXPECT_EQ(next, raw.word(Slot::namesLength));
}

TEST(IndexBuilder, NumbersPartsByThreadAndTranslatesParents) {
    Walk walk;
    // Set apart from the entries' categories so that node 0 shows it comes from the root info; it
    // is the leading 4 in the expected category column.
    walk.root.category = uint8_t(Kind::developer);
    // Thread 3 is recorded first; thread 1 still gets the lower ids.
    walk.add(3, rootWalkID, "c", folder, 4096, 0, 30, 300, 501);
    // The parent belongs to another part, so it can be resolved only once every part has its first
    // node id. Thread 1 starts at node 1 and thread 3 at node 3, which makes walkID(1, 0) node 1.
    walk.add(3, walkID(1, 0), "d", file, 10, 2, 9, 301, 502);
    walk.add(3, walkID(3, 0), "e", file, 20, 3, 19, 302, 503);
    // An empty name is valid: it takes no bytes, so the next name starts at the same offset.
    walk.add(3, walkID(3, 0), "", file, 30, 2, 29, 303, 504);
    walk.add(3, rootWalkID, "g", folder | NodeFlags::mountPoint, 40, 5, 39, 304, 505);
    walk.add(1, rootWalkID, "a", folder, 50, 4, 49, 100, 0);
    // Entry 4 of thread 3 is "g", node 3 + 4 = 7, while this entry is node 2. A parent may
    // therefore have a higher id than its child.
    walk.add(1, walkID(3, 4), "bee", file | NodeFlags::hardLinked, 60, 1, 59, 101, 1);

    const RawIndex raw = walk.build();
    ASSERT_EQ(raw.nodes(), 8u);
    EXPECT_EQ(raw.column<uint32_t>(Slot::parent), (std::vector<uint32_t>{none, 0, 7, 0, 1, 3, 3, 0}));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 8; ++i) names.push_back(raw.name(i));
    EXPECT_EQ(names, (std::vector<std::string>{"scan", "a", "bee", "c", "d", "e", "", "g"}));
    expectNamesInNodeOrder(raw);
    EXPECT_EQ(raw.column<int64_t>(Slot::allocated), (std::vector<int64_t>{0, 50, 60, 4096, 10, 20, 30, 40}));
    // Nothing is shared in this walk, so each size equals the allocated bytes.
    EXPECT_EQ(raw.column<int64_t>(Slot::size), (std::vector<int64_t>{0, 50, 60, 4096, 10, 20, 30, 40}));
    EXPECT_EQ(raw.column<int64_t>(Slot::logical), (std::vector<int64_t>{0, 49, 59, 30, 9, 19, 29, 39}));
    EXPECT_EQ(raw.column<uint32_t>(Slot::modified), (std::vector<uint32_t>{0, 100, 101, 300, 301, 302, 303, 304}));
    EXPECT_EQ(raw.column<uint32_t>(Slot::owner), (std::vector<uint32_t>{0, 0, 1, 501, 502, 503, 504, 505}));
    EXPECT_EQ(raw.column<uint8_t>(Slot::flags), (std::vector<uint8_t>{2, 2, 1 | 0x10, 2, 1, 1, 1, 2 | 0x08}));
    EXPECT_EQ(raw.column<uint8_t>(Slot::category), (std::vector<uint8_t>{4, 4, 1, 0, 2, 3, 2, 5}));
    expectTreeOrderOf(raw);
    // The root's total covers the whole tree, including "bee", which hangs below a node with a
    // higher id.
    EXPECT_EQ(raw.column<int64_t>(Slot::totalSize)[0], 50 + 60 + 4096 + 10 + 20 + 30 + 40);
    EXPECT_EQ(raw.strings(), (std::vector<std::string>{"/data/scan", "/scan", "/Users\tUsers"}));
    EXPECT_TRUE(raw.groups().empty());
    EXPECT_TRUE(raw.unreadable().empty());
}

// Each member of a group gets the quotient, and the lowest member also gets the whole remainder,
// so the shares add up to the group's bytes. The bytes are those of the member with the lowest
// node id, whatever the other members recorded.
TEST(IndexBuilder, HardLinkGroupsSplitTheLowestMembersBytes) {
    struct Case {
        std::vector<int64_t> allocated;  // of the members, by node id
        std::vector<int64_t> sizes;      // after sharing
    };
    // Worked through: 10 over 3 is 3 with 1 left, giving 4, 3, 3; 2 over 3 is 0 with 2 left,
    // giving 2, 0, 0; 10000 over 3 leaves 1, giving 3334, 3333, 3333.
    const std::vector<Case> cases{
        {{10, 99, 99}, {4, 3, 3}},  // the group holds the lowest member's bytes
        {{2, 2, 2}, {2, 0, 0}},
        {{5}, {5}},  // a file id seen once is a group of one
        {{10000, 10000, 10000}, {3334, 3333, 3333}},
    };
    for (const Case& c : cases) {
        Walk walk;
        // Members alternate between threads 0 and 1, and the link lists run
        // backwards, so neither list order nor part order gives the ids.
        std::vector<std::pair<int64_t, uint32_t>> locals;
        const size_t n = c.allocated.size();
        // Thread 0 takes the first half, rounded up, and thread 1 the rest. Three members split
        // into two and one, so member k becomes node k + 1 and the expected lists can be written
        // in the order of k.
        const size_t onZero = (n + 1) / 2;
        for (size_t k = 0; k < n; ++k) {
            const int64_t thread = k < onZero ? 0 : 1;
            locals.emplace_back(thread, walk.add(thread, rootWalkID, "f" + std::to_string(k), file | 0x10,
                                                 c.allocated[k]));
        }
        // Pushed from the last member to the first, so the builder has to order the members by
        // node id itself. The shared file id 77 is what joins them across the two parts.
        for (size_t k = n; k-- > 0;) walk.part(locals[k].first).hardLinks.push_back({locals[k].second, 77});
        const RawIndex raw = walk.build();
        std::vector<uint32_t> members;
        for (uint32_t i = 1; i <= n; ++i) members.push_back(i);
        EXPECT_EQ(raw.groups(), (std::vector<SharedGroup>{{Sharing::hardLink, c.allocated[0], members}}));
        auto size = raw.column<int64_t>(Slot::size);
        EXPECT_EQ(std::vector<int64_t>(size.begin() + 1, size.end()), c.sizes);
        // The root holds no bytes here, so its total is the group's bytes counted once.
        EXPECT_EQ(raw.column<int64_t>(Slot::totalSize)[0], c.allocated[0]);
    }
}

// Covers a node that is in a hard-link group and a clone group at once. Hard-link shares are taken
// first, and the clone group then divides what is left on its lowest member.
TEST(IndexBuilder, CloneGroupsFollowHardLinkSharesAndGroupsSortByFirstMember) {
    Walk walk;
    const std::vector<int64_t> allocated{100, 60, 100, 30, 60, 7};
    for (size_t k = 0; k < allocated.size(); ++k) {
        walk.add(0, rootWalkID, "f" + std::to_string(k), file, allocated[k]);
    }
    IndexPart& part = walk.part(0);
    // Pairs of local index and clone id, out of order on purpose of the check: locals 0 and 3
    // share id 5 and become nodes 1 and 4, while local 5 alone has id 6 and forms a group of one.
    part.fullClones = {{5, 6}, {3, 5}, {0, 5}};
    part.hardLinks = {{4, 77}, {1, 77}, {2, 88}, {0, 88}};
    const RawIndex raw = walk.build();
    // Node 1 is in hard-link group [1, 3] (100 → 50 each) and clone group
    // [1, 4], whose bytes are node 1's size after the hard-link share.
    EXPECT_EQ(raw.groups(), (std::vector<SharedGroup>{{Sharing::hardLink, 100, {1, 3}},
                                                     {Sharing::clone, 50, {1, 4}},
                                                     {Sharing::hardLink, 60, {2, 5}},
                                                     {Sharing::clone, 7, {6}}}));
    // Node 1 goes from 100 to 50 through its hard link and to 25 through its clone. Node 4 also
    // gets 25, replacing its own 30, because the clone group divides node 1's bytes.
    EXPECT_EQ(raw.column<int64_t>(Slot::size), (std::vector<int64_t>{0, 25, 30, 50, 25, 30, 7}));
    // Sharing changes only the size column; the allocated column keeps the recorded values.
    EXPECT_EQ(raw.column<int64_t>(Slot::allocated), (std::vector<int64_t>{0, 100, 60, 100, 30, 60, 7}));
}

// A private size replaces the size of a partly cloned file before its hard links divide it.
// Dividing first would give each link 500 and then overwrite both with 300, counting the file
// twice.
TEST(IndexBuilder, PrivateSizesComeBeforeHardLinkShares) {
    Walk walk;
    walk.add(0, rootWalkID, "linked", file | 0x30, 1000);   // node 1
    walk.add(0, rootWalkID, "other link", file | 0x30, 1000);  // node 2
    walk.add(0, rootWalkID, "no private size", file | 0x20, 500);
    walk.add(0, rootWalkID, "alone", file | 0x20, 800);
    IndexPart& part = walk.part(0);
    // A partly cloned file with two links stands in both lists, under the
    // same file id, once per link.
    part.partialClones = {{0, 42}, {1, 42}, {2, 43}, {3, 44}};
    part.hardLinks = {{0, 42}, {1, 42}};
    // Id 43 has no private size, so its entry keeps the recorded 500. Id 42 gives 300, split into
    // 150 per link, and id 44 lowers 800 to 80.
    const RawIndex raw = walk.build({{42, 300}, {44, 80}});
    EXPECT_EQ(raw.groups(), (std::vector<SharedGroup>{{Sharing::hardLink, 300, {1, 2}}}));
    EXPECT_EQ(raw.column<int64_t>(Slot::size), (std::vector<int64_t>{0, 150, 150, 500, 80}));
    EXPECT_EQ(raw.column<int64_t>(Slot::totalSize)[0], 300 + 500 + 80);
}

// Records from the parts are merged into one list sorted by path, and a record with an entry also
// sets 0x40 in that node's flags. A record without an entry keeps its path and code but marks no
// node.
TEST(IndexBuilder, UnreadableRecordsSortByPathBytesAndMarkTheirNodes) {
    Walk walk;
    walk.add(0, rootWalkID, "a", folder);  // node 1
    walk.add(0, walkID(0, 0), "b", file);  // node 2
    walk.add(2, rootWalkID, "c", folder);  // node 3
    walk.part(0).unreadable = {{walkID(0, 0), "/scan/a", 13}, {std::nullopt, "/scan/zz", 5}, {rootWalkID, "/scan", 1}};
    // The same path as a record in part 0 but with a different entry: this one marks node 3. The
    // node comes from the walk id, not from looking up the path.
    walk.part(2).unreadable = {{walkID(2, 0), "/scan/a", 2},
                               {std::nullopt, "/scan/B", Unreadable::skippedCode},
                               {std::nullopt, "/scan/\xC3\xA9", 20}};
    const RawIndex raw = walk.build();
    // Byte order: 'B' before 'a', a high byte after 'z'; equal paths keep
    // the order of the parts.
    EXPECT_EQ(raw.unreadable(), (std::vector<Unreadable>{{"/scan", 1, 0},
                                                        {"/scan/B", -1, std::nullopt},
                                                        {"/scan/a", 13, 1},
                                                        {"/scan/a", 2, 3},
                                                        {"/scan/zz", 5, std::nullopt},
                                                        {"/scan/\xC3\xA9", 20, std::nullopt}}));
    EXPECT_EQ(raw.column<uint8_t>(Slot::flags), (std::vector<uint8_t>{2 | 0x40, 2 | 0x40, 1, 2 | 0x40}));
}

// Name lengths are stored in 16 bits, so 65535 is the longest that fits. The root's name is cut to
// that length instead of failing the build, and the child's name follows directly after the cut
// one.
TEST(IndexBuilder, RootNameIsCutAfter65535Bytes) {
    Walk walk;
    walk.root.name = std::string(70000, 'x');
    walk.add(0, rootWalkID, "child", file, 1);
    const RawIndex raw = walk.build();
    EXPECT_EQ(raw.name(0), std::string(65535, 'x'));
    EXPECT_EQ(raw.name(1), "child");
    EXPECT_EQ(raw.word(Slot::namesLength), 65535u + 5);
    expectNamesInNodeOrder(raw);
}

// With no entries the root is the whole tree. It counts itself, has no child, and its own category
// is dominant with a share of 255 even though its total size is 0.
TEST(IndexBuilder, EmptyWalkGivesOneNode) {
    const std::vector<std::pair<const char*, std::function<void(Walk&)>>> cases{
        {"no parts", [](Walk&) {}},
        {"parts that recorded nothing", [](Walk& w) {
             w.part(0);
             w.part(1);
         }},
    };
    for (const auto& [what, setup] : cases) {
        SCOPED_TRACE(what);
        Walk walk;
        walk.root.category = uint8_t(Kind::system);
        setup(walk);
        const RawIndex raw = walk.build();
        ASSERT_EQ(raw.nodes(), 1u);
        EXPECT_EQ(raw.name(0), "scan");
        EXPECT_EQ(raw.column<uint32_t>(Slot::parent)[0], none);
        EXPECT_EQ(raw.column<uint32_t>(Slot::firstChild)[0], none);
        EXPECT_EQ(raw.column<uint32_t>(Slot::totalCount)[0], 1u);
        EXPECT_EQ(raw.column<uint8_t>(Slot::flags)[0], folder);
        EXPECT_EQ(raw.column<uint8_t>(Slot::category)[0], 5);
        EXPECT_EQ(raw.column<uint8_t>(Slot::dominant)[0], 5);
        EXPECT_EQ(raw.column<uint8_t>(Slot::dominantShare)[0], 255);
        for (Slot slot : {Slot::size, Slot::allocated, Slot::logical, Slot::totalSize}) {
            EXPECT_EQ(raw.column<int64_t>(slot)[0], 0) << IndexFormat::name(slot);
        }
        EXPECT_EQ(walk.outNames(), std::vector<std::string>{"scan.varnel"});
    }
}

// The root's bytes come from the root info, not from a recorded entry, and they count in its own
// size and in the total.
TEST(IndexBuilder, RootCarriesItsOwnBlocks) {
    Walk walk;
    walk.root.allocated = 4096;
    walk.root.logical = 3000;
    walk.add(0, rootWalkID, "a", file, 512);
    const RawIndex raw = walk.build();
    EXPECT_EQ(raw.column<int64_t>(Slot::size)[0], 4096);
    EXPECT_EQ(raw.column<int64_t>(Slot::allocated)[0], 4096);
    EXPECT_EQ(raw.column<int64_t>(Slot::logical)[0], 3000);
    EXPECT_EQ(raw.column<int64_t>(Slot::totalSize)[0], 4096 + 512);
}

// A first run that never stops counts the polls; the build is then repeated once for each poll and
// stopped there. The links and the unreadable record give those steps something to do.
TEST(IndexBuilder, StopAtAnyPollLeavesNoFile) {
    Walk walk;
    walk.add(1, rootWalkID, "a", folder, 10);
    walk.add(1, walkID(1, 0), "b", file, 20);
    walk.add(0, walkID(1, 0), "c", file, 20);
    walk.part(1).hardLinks = {{1, 9}};
    walk.part(0).hardLinks = {{0, 9}};
    walk.part(0).unreadable = {{rootWalkID, "/scan", 13}};
    // The writes below do not go through Walk::build(), so the parts have to be finished here. The
    // same finished parts are then read by each run.
    walk.finish();

    int polls = 0;
    IndexBuilder::write(walk.indexPath(), walk.root, walk.parts, {}, walk.firmlinks, [&polls] {
        ++polls;
        return false;
    });
    EXPECT_GE(polls, 17);  // between every step of the build and every column it writes
    // Removed so that the runs below start with an empty folder; otherwise this file would look
    // like one left by a stopped build.
    std::filesystem::remove(walk.indexPath());

    for (int stopAt = 1; stopAt <= polls; ++stopAt) {
        int calls = 0;
        try {
            IndexBuilder::write(walk.indexPath(), walk.root, walk.parts, {}, walk.firmlinks,
                                [&calls, stopAt] { return ++calls == stopAt; });
            ADD_FAILURE() << "no stop at poll " << stopAt;
        } catch (const IndexBuilder::Stopped&) {
        }
        // The builder must stop at the first true answer and not poll again while it cleans up.
        EXPECT_EQ(calls, stopAt);
        EXPECT_TRUE(walk.outNames().empty()) << "poll " << stopAt;
    }
}

// One encoded chunk of `rows` as a forwarding spill produces it.
struct Row {
    uint64_t parent;
    std::string name;
    uint8_t flags;
};
// Returns the bytes the spill hands to its forward callback. Each call replaces the earlier bytes,
// so the rows must fit into one chunk. The damage tests patch the result before appending it to a
// part.
std::vector<uint8_t> encode(const std::vector<Row>& rows) {
    std::vector<uint8_t> bytes;
    PartSpill spill("/nonexistent/part");
    spill.forward = [&bytes](std::span<const uint8_t> chunk) {
        bytes.assign(chunk.begin(), chunk.end());
        return 0;
    };
    for (const Row& r : rows) {
        spill.record(r.parent, reinterpret_cast<const uint8_t*>(r.name.data()), uint16_t(r.name.size()), r.flags, 0,
                     1, 1, 0, 0);
    }
    spill.finish();
    return bytes;
}

// Overwrites four bytes in the machine's own byte order. Copying avoids an alignment requirement
// on the offset; the caller must keep at + 4 within the chunk.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Each case damages a walk in one way and expects an error that names both the part file and the
// reason, with nothing left in the output folder.
TEST(IndexBuilder, DamagedPartsFailWithoutAFile) {
    struct Case {
        const char* reason;
        int64_t blamed;  // thread of the part named in the error; -1: see path
        std::function<void(Walk&)> setup;
        std::string path = {};  // the part file named, when not part-<blamed>
    };
    const std::vector<Case> cases{
        {"two parts have the same thread number", -1,
         [](Walk& w) {
             // The second part is appended directly because part(1) would find the first one
             // again. The error names the later of the two.
             w.part(1);
             w.parts.emplace_back(1, w.scratch / "second");
         },
         "second"},
        {"its thread number is out of range", -1, [](Walk& w) { w.parts.emplace_back(-1, w.scratch / "minus"); },
         "minus"},
        {"its thread number is out of range", -1,
         [](Walk& w) { w.parts.emplace_back(int64_t(1) << 32, w.scratch / "wide"); }, "wide"},
        {"its chunks do not hold its count of entries", 1,
         [](Walk& w) {
             // The part is finished first so that its chunk is on disk before the file is removed;
             // the spill still counts one entry. Walk::build() then finishes it a second time,
             // which must not report a failure.
             w.add(1, rootWalkID, "a", file);
             w.finish();
             std::filesystem::remove(w.partPath(1));
         }},
        {"a chunk's names run outside its names array", 1,
         [](Walk& w) {
             auto chunk = encode({{rootWalkID, "abc", file}});
             putU32(chunk, 8 + 8, 1);  // nameOffsets[0] = 1: bytes 1 ..< 4 of 3
             EXPECT_EQ(w.part(1).spill.appendEncoded(chunk), 0);
         }},
        {"a chunk's names are not back to back", 1,
         [](Walk& w) {
             // Two rows make the column before the name offsets 16 bytes long instead of 8, so the
             // second offset lies at 8 + 16 + 4 = 28. Both names stay inside the array; only the
             // gapless order is broken.
             auto chunk = encode({{rootWalkID, "ab", file}, {rootWalkID, "cd", file}});
             putU32(chunk, 8 + 16 + 4, 0);  // nameOffsets[1] = 0: both names "ab"
             EXPECT_EQ(w.part(1).spill.appendEncoded(chunk), 0);
         }},
        {"an entry's parent names no part of the walk", 1,
         [](Walk& w) { w.add(1, walkID(9, 0), "a", file); }},
        {"an entry's parent names no entry of its part", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", folder);
             // Only locals 0 and 1 exist, so 2 is the first index past the end.
             w.add(1, walkID(1, 2), "b", file);
         }},
        {"an entry's parent is not a folder of the walk", 2,
         [](Walk& w) {
             w.add(1, rootWalkID, "a file", file);
             // The part blamed is the one with the child, thread 2, although the file wrongly used
             // as a parent was recorded by thread 1.
             w.add(2, walkID(1, 0), "b", file);
         }},
        {"the parts form a cycle", 1, [](Walk& w) { w.add(1, walkID(1, 0), "its own parent", folder); }},
        {"the parts form a cycle", 1,
         [](Walk& w) {
             // The cycle lies between "b" and "c", each the parent of the other across two parts.
             // Both parents exist and are folders, so checking entries one at a time would not
             // find it.
             w.add(1, rootWalkID, "a", folder);
             w.add(1, walkID(2, 0), "b", folder);
             w.add(2, walkID(1, 1), "c", folder);
         }},
        {"a hard link names no entry of its part", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", file);
             // The first record is valid and the second names local 1 in a part with one entry, so
             // one good record does not hide a bad one.
             w.part(1).hardLinks = {{0, 5}, {1, 5}};
         }},
        {"an entry has two hard-link records", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", file);
             w.part(1).hardLinks = {{0, 5}, {0, 6}};
         }},
        {"a clone names no entry of its part", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", file);
             w.part(1).fullClones = {{7, 5}};
         }},
        {"an entry has two clone records", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", file);
             // The same clone id twice is refused too; otherwise the entry would be counted as two
             // members of one group.
             w.part(1).fullClones = {{0, 5}, {0, 5}};
         }},
        {"a partly cloned file names no entry of its part", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", file);
             w.part(1).partialClones = {{1, 5}};
         }},
        {"an unreadable record names no entry of the walk", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", folder);
             w.part(1).unreadable = {{walkID(1, 1), "/scan/a/b", 13}};
         }},
        {"an unreadable record names no entry of the walk", 1,
         [](Walk& w) {
             w.add(1, rootWalkID, "a", folder);
             // Here the part itself does not exist, while the case above names a missing entry of
             // an existing part. Both give the same reason.
             w.part(1).unreadable = {{walkID(4, 0), "/scan/x", 13}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Walk walk;
        c.setup(walk);
        // The part file normally follows from the blamed thread; cases with a thread number of -1
        // give the file name themselves.
        const std::string path = c.path.empty() ? walk.partPath(c.blamed) : walk.scratch / c.path;
        try {
            walk.build();
            ADD_FAILURE() << "built";
        } catch (const IndexError& error) {
            EXPECT_EQ(error, IndexError::damaged(path, c.reason));
        }
        EXPECT_TRUE(walk.outNames().empty());
    }
}

// Per-node values of a written index, for writing it again.
class RawColumns : public NodeColumns {
public:
    // Copies each column into a vector, so the object does not depend on the index it was read
    // from.
    explicit RawColumns(const RawIndex& raw)
        : parent_(raw.column<uint32_t>(Slot::parent)),
          firstChild_(raw.column<uint32_t>(Slot::firstChild)),
          nextSibling_(raw.column<uint32_t>(Slot::nextSibling)),
          totalCount_(raw.column<uint32_t>(Slot::totalCount)),
          modified_(raw.column<uint32_t>(Slot::modified)),
          owner_(raw.column<uint32_t>(Slot::owner)),
          size_(raw.column<int64_t>(Slot::size)),
          allocated_(raw.column<int64_t>(Slot::allocated)),
          logical_(raw.column<int64_t>(Slot::logical)),
          totalSize_(raw.column<int64_t>(Slot::totalSize)),
          flags_(raw.column<uint8_t>(Slot::flags)),
          category_(raw.column<uint8_t>(Slot::category)),
          dominant_(raw.column<uint8_t>(Slot::dominant)),
          dominantShare_(raw.column<uint8_t>(Slot::dominantShare)),
          nameOffset_(raw.column<uint32_t>(Slot::nameOffset)),
          nameLength_(raw.column<uint16_t>(Slot::nameLength)),
          names_(raw.array<uint8_t>(Slot::names, raw.word(Slot::namesLength))) {}

    uint32_t parent(uint32_t i) const override { return parent_[i]; }
    uint32_t firstChild(uint32_t i) const override { return firstChild_[i]; }
    uint32_t nextSibling(uint32_t i) const override { return nextSibling_[i]; }
    uint32_t totalCount(uint32_t i) const override { return totalCount_[i]; }
    uint32_t modified(uint32_t i) const override { return modified_[i]; }
    uint32_t owner(uint32_t i) const override { return owner_[i]; }
    int64_t size(uint32_t i) const override { return size_[i]; }
    int64_t allocated(uint32_t i) const override { return allocated_[i]; }
    int64_t logical(uint32_t i) const override { return logical_[i]; }
    int64_t totalSize(uint32_t i) const override { return totalSize_[i]; }
    uint8_t flags(uint32_t i) const override { return flags_[i]; }
    uint8_t category(uint32_t i) const override { return category_[i]; }
    uint8_t dominant(uint32_t i) const override { return dominant_[i]; }
    uint8_t dominantShare(uint32_t i) const override { return dominantShare_[i]; }
    // The span points into this object's own copy of the names and is valid only as long as the
    // object lives.
    std::span<const uint8_t> name(uint32_t i) const override {
        return {names_.data() + nameOffset_[i], nameLength_[i]};
    }

private:
    std::vector<uint32_t> parent_, firstChild_, nextSibling_, totalCount_, modified_, owner_;
    std::vector<int64_t> size_, allocated_, logical_, totalSize_;
    std::vector<uint8_t> flags_, category_, dominant_, dominantShare_;
    std::vector<uint32_t> nameOffset_;
    std::vector<uint16_t> nameLength_;
    std::vector<uint8_t> names_;
};

// A walk of three parts, one of them over two chunks, with links across
// parts, checked against a model computed here from what was recorded; the
// file is then written again from its own columns through IndexComposer and
// must come out byte for byte the same.
TEST(IndexBuilder, RandomWalkMatchesAModelAndTheComposer) {
    Walk walk;
    // The fixed seed gives the same walk on each run. Adding, removing or reordering a draw
    // changes all later entries.
    std::mt19937_64 random(99);
    struct Made {
        int64_t thread;
        uint32_t local;
        uint64_t parent;  // walk id
        std::string name;
        uint8_t flags, category;
        int64_t allocated, logical;
        uint32_t modified, owner;
    };
    std::vector<Made> made;
    std::vector<uint64_t> folders{rootWalkID};
    std::map<uint64_t, std::vector<uint64_t>> hardLinks, clones;  // id → walk ids
    // Ten equally likely slots set the mix: about 70000 of the 100000 entries go to thread 0,
    // enough to pass one chunk, while threads 2 and 5 stay small.
    const int64_t threads[] = {5, 0, 0, 0, 0, 0, 0, 0, 2, 2};
    for (int k = 0; k < 100000; ++k) {
        Made m;
        m.thread = threads[random() % 10];
        // Parents are drawn from folders already recorded, so no cycle can arise, yet the parent
        // may be in another part and have a higher node id.
        m.parent = folders[random() % folders.size()];
        m.name.resize(random() % 12);
        // Names are arbitrary bytes, including zero bytes, and may be empty or repeated, so they
        // must be handled by length.
        for (char& ch : m.name) ch = char(random());
        m.flags = random() % 5 == 0 ? folder : file;
        m.category = uint8_t(random() % 6);
        m.allocated = int64_t(random() % 100000);
        m.logical = int64_t(random() % 100000);
        m.modified = uint32_t(random());
        m.owner = uint32_t(random() % 1000);
        m.local = walk.add(m.thread, m.parent, m.name, m.flags, m.allocated, m.category, m.logical, m.modified,
                           m.owner);
        const uint64_t self = walkID(uint32_t(m.thread), m.local);
        if (m.flags == folder) folders.push_back(self);
        if (m.flags == file && random() % 50 == 0) {
            const uint64_t id = random() % 300;
            walk.part(m.thread).hardLinks.push_back({m.local, id});
            hardLinks[id].push_back(self);
        }
        if (m.flags == file && random() % 80 == 0) {
            const uint64_t id = random() % 200;
            walk.part(m.thread).fullClones.push_back({m.local, id});
            clones[id].push_back(self);
        }
        made.push_back(std::move(m));
    }
    ASSERT_GT(walk.part(0).spill.count(), 65536);  // two chunks

    // The model: thread 0, then 2, then 5.
    std::map<int64_t, uint32_t> base{{0, 1}};
    base[2] = base[0] + uint32_t(walk.part(0).spill.count());
    base[5] = base[2] + uint32_t(walk.part(2).spill.count());
    // The upper 32 bits of a walk id are the thread and the lower 32 the local index, so thread 2,
    // local 3 becomes base[2] + 3. The root's id is tested first because it belongs to no part.
    auto idOf = [&base](uint64_t w) { return w == rootWalkID ? 0u : base[int64_t(w >> 32)] + uint32_t(w); };
    const size_t n = made.size() + 1;
    std::vector<uint32_t> parent(n, none);
    std::vector<int64_t> size(n, 0), allocated(n, 0);
    std::vector<uint8_t> category(n, 0);
    std::vector<std::string> names(n);
    names[0] = "scan";
    for (const Made& m : made) {
        const uint32_t id = idOf(walkID(uint32_t(m.thread), m.local));
        parent[id] = idOf(m.parent);
        size[id] = allocated[id] = m.allocated;
        category[id] = m.category;
        names[id] = m.name;
    }
    std::vector<SharedGroup> groups;
    // Hard links must come before clones, because a clone group reads its bytes from sizes that
    // the hard links have already divided.
    for (auto [lists, sharing] : {std::pair{&hardLinks, Sharing::hardLink}, std::pair{&clones, Sharing::clone}}) {
        for (const auto& [id, members] : *lists) {
            std::vector<uint32_t> ids;
            for (uint64_t w : members) ids.push_back(idOf(w));
            std::sort(ids.begin(), ids.end());
            // Read before the loop below overwrites the size of the lowest member.
            const int64_t bytes = size[ids[0]], count = int64_t(ids.size());
            for (uint32_t member : ids) size[member] = bytes / count;
            // The lowest member takes the remainder: 11 bytes over 4 members give 5, 2, 2, 2.
            size[ids[0]] += bytes % count;
            groups.push_back({sharing, bytes, ids});
        }
    }
    // One node can be first in a hard-link and in a clone group, so the kind breaks the tie. An
    // entry has at most one record of each kind, so no two groups compare equal.
    std::sort(groups.begin(), groups.end(), [](const SharedGroup& a, const SharedGroup& b) {
        return std::make_pair(a.members[0], a.sharing) < std::make_pair(b.members[0], b.sharing);
    });

    const RawIndex raw = walk.build();
    ASSERT_EQ(raw.nodes(), n);
    EXPECT_EQ(raw.column<uint32_t>(Slot::parent), parent);
    EXPECT_EQ(raw.column<int64_t>(Slot::size), size);
    EXPECT_EQ(raw.column<int64_t>(Slot::allocated), allocated);
    EXPECT_EQ(raw.column<uint8_t>(Slot::category), category);
    EXPECT_EQ(raw.groups(), groups);
    expectNamesInNodeOrder(raw);
    // Counts mismatches in one number, so a systematic error gives one failure instead of one per
    // node.
    size_t wrongNames = 0;
    for (uint32_t i = 0; i < n; ++i) wrongNames += raw.name(i) != names[i];
    EXPECT_EQ(wrongNames, 0u);
    expectTreeOrderOf(raw);

    const std::string again = walk.out() + "/again.varnel";
    // Groups, unreadable records and strings are passed on as read, so a difference in the bytes
    // must come from how the two writers lay out the file.
    IndexComposer::write(again, raw.nodes(), RawColumns(raw), raw.groups(), raw.unreadable(), raw.strings());
    EXPECT_TRUE(readBytes(again) == raw.bytes());
}

// Minimal providers: `count` nodes under the root, each named `name`.
class FlatColumns : public NodeColumns {
public:
    // The count given to the composer includes the root, which has the same name as the others.
    // The links do not form a full tree: node 1 has parent 0 but the root lists no child, and the
    // composer is expected to write the values as given.
    explicit FlatColumns(std::string name) : name_(std::move(name)) {}
    uint32_t parent(uint32_t i) const override { return i == 0 ? none : 0; }
    uint32_t firstChild(uint32_t) const override { return none; }
    uint32_t nextSibling(uint32_t) const override { return none; }
    uint32_t totalCount(uint32_t) const override { return 1; }
    uint32_t modified(uint32_t) const override { return 0; }
    uint32_t owner(uint32_t) const override { return 0; }
    int64_t size(uint32_t) const override { return 0; }
    int64_t allocated(uint32_t) const override { return 0; }
    int64_t logical(uint32_t) const override { return 0; }
    int64_t totalSize(uint32_t) const override { return 0; }
    uint8_t flags(uint32_t) const override { return folder; }
    uint8_t category(uint32_t) const override { return 0; }
    uint8_t dominant(uint32_t) const override { return 0; }
    uint8_t dominantShare(uint32_t) const override { return 255; }
    // Refers to the member string, so a temporary object is enough for one write call but the span
    // must not be kept beyond it.
    std::span<const uint8_t> name(uint32_t) const override {
        return {reinterpret_cast<const uint8_t*>(name_.data()), name_.size()};
    }

private:
    std::string name_;
};

TEST(IndexComposer, RefusesWhatTheFormatCannotHoldBeforeWriting) {
    // Hides the folder flag constant of the same name within this test.
    ScratchFolder folder;
    const std::string path = folder / "x.varnel";
    EXPECT_THROW(IndexComposer::write(path, 0, FlatColumns("a"), {}, {}, {"", "", ""}), std::invalid_argument);
    // Passed as a 64-bit count so that it arrives unchanged. It equals the value that marks a
    // missing node.
    EXPECT_THROW(IndexComposer::write(path, int64_t(0xFFFFFFFF), FlatColumns("a"), {}, {}, {"", "", ""}),
                 std::invalid_argument);
    // One byte more than the 16-bit length column can hold. Unlike the builder with a long root
    // name, the composer refuses it and does not cut it.
    EXPECT_THROW(IndexComposer::write(path, 2, FlatColumns(std::string(65536, 'n')), {}, {}, {"", "", ""}),
                 std::invalid_argument);
    // The refusals must come before the file is created, so not even an empty or partial file may
    // remain.
    EXPECT_TRUE(folder.names().empty());

    // The longest name that fits is accepted. Node 1's name then starts at 65535, directly after
    // the root's.
    IndexComposer::write(path, 2, FlatColumns(std::string(65535, 'n')), {}, {}, {"", "", ""});
    RawIndex raw(path);
    raw.expectWellFormed();
    EXPECT_EQ(raw.name(1), std::string(65535, 'n'));
    EXPECT_EQ(raw.column<uint32_t>(Slot::nameOffset), (std::vector<uint32_t>{0, 65535}));
    // Only the owner may read or write the finished index.
    EXPECT_EQ(modeOf(path), 0600u);
}

}  // namespace
}  // namespace varnel
