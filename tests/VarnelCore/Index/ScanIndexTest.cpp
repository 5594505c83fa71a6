/*
 * Writes index files with RawIndexWriter, sound or damaged in chosen places, and opens them with
 * ScanIndex. The validation tests compare the error from opening with the one expected, which also
 * pins the order of the checks; they use a sample of eight nodes, an index of 100,001 nodes and
 * random damage. The query tests read names, paths, kinds and totals, edit through calls such as
 * rename, remove and adjust, and compare the result with worked numbers or a fresh recount.
 * Changes to nodes go in before the writer lays out the tree, damage to arrays afterwards.
 */
#include <errno.h>
#include <sched.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>

#include "support/RawIndexWriter.h"
#include "support/ScratchFolder.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {
namespace scan_index_tests {

using test::RawIndexWriter;
using test::RawNode;
constexpr uint32_t none = ScanIndex::none;
constexpr uint8_t folder = NodeFlags::folder;

// ann/ (0)
//   Documents/ (1): report.pdf (3) 400, notes.txt (4) 100
//   Library/ (2): cache.db (5) 300, Caches/ (6): big.bin (7) 250
// Chains: root 2 (550), 1 (500); 1: 3, 4; 2: 5, 6.
std::vector<RawNode> sampleNodes() {
    return {
        {none, "ann", 0, 0, folder}, {0, "Documents", 0, 3, folder}, {0, "Library", 0, 4, folder},
        {1, "report.pdf", 400, 3},   {1, "notes.txt", 100, 3},       {2, "cache.db", 300, 4},
        {2, "Caches", 0, 4, folder}, {6, "big.bin", 250, 0},
    };
}

// `change` edits the nodes before the tree is laid out, so links, name offsets and totals agree
// with the change.
RawIndexWriter sample(const std::function<void(std::vector<RawNode>&)>& change = {}) {
    std::vector<RawNode> nodes = sampleNodes();
    if (change) change(nodes);
    RawIndexWriter index = RawIndexWriter::tree(nodes, "/Users/ann");
    // The group makes M = 2 members, and the two records below make P = 32 + 18 = 50 path bytes.
    // Cases further down push their bounds just past these.
    index.addGroup(0, 100, {3, 4});
    index.addUnreadable(6, 13, "/Users/ann/Library/Caches/locked");
    index.addUnreadable(none, Unreadable::skippedCode, "/Users/ann/skipped");
    return index;
}

// `spoil` edits the arrays after the tree is laid out and nothing is brought back into line with
// it, which is how a file comes to contradict itself.
std::vector<uint8_t> sampleBytes(const std::function<void(RawIndexWriter&)>& spoil) {
    RawIndexWriter index = sample();
    spoil(index);
    return index.bytes();
}

// The sample with 5,000 bytes of `fill` before the names and, when `after`,
// 5,000 after them, in no node's name. Bytes after the last name are damage
// of their own (the names then do not end where the count says).
RawIndexWriter gapped(char fill, bool after = true) {
    RawIndexWriter index = sample();
    index.names.insert(0, 5000, fill);
    if (after) index.names.append(5000, fill);
    // The names have moved up by 5,000 bytes, so each offset moves with them and the nodes keep
    // their names.
    for (uint32_t& offset : index.nameOffset) offset += 5000;
    return index;
}

// The sample after `spoil`, as a case's bytes.
std::function<std::vector<uint8_t>()> spoiled(std::function<void(RawIndexWriter&)> spoil) {
    // The bytes are built when the case runs, not when the table is made. `spoil` is captured by
    // value because the argument is gone by then.
    return [spoil] { return sampleBytes(spoil); };
}

// The word is overwritten in the finished bytes, so the arrays stay as they were and the header
// alone is wrong.
std::vector<uint8_t> withHeaderWord(int word, uint64_t value) {
    std::vector<uint8_t> bytes = sample().bytes();
    test::setHeaderWord(bytes, word, value);
    return bytes;
}

std::vector<uint8_t> withNames(const std::function<void(std::vector<RawNode>&)>& change) {
    return sample(change).bytes();
}

// The tag fills the low 32 bits and the version the high 32, so the first eight bytes are enough
// to recognise an outdated file.
uint64_t magic(uint64_t version) { return uint64_t(IndexFormat::tag) | (version << 32); }

std::vector<uint8_t> eightBytes(uint64_t word) {
    std::vector<uint8_t> bytes(8);
    test::setHeaderWord(bytes, 0, word);
    return bytes;
}

// The outcome of opening a file. `reason` matters for a damaged file and `version` for an outdated
// one; neither is looked at when the file is accepted.
struct Expected {
    enum What { accepted, damaged, outdated } what;
    std::string reason;
    uint64_t version = 0;
};
Expected accepted() { return {Expected::accepted, {}}; }
Expected damaged(std::string reason) { return {Expected::damaged, std::move(reason)}; }
Expected outdated(uint64_t version) { return {Expected::outdated, {}, version}; }

// One file and what opening it must give. `what` is shown by SCOPED_TRACE when the case fails.
struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
    Expected expected;
};

std::vector<Case> validationCases() {
    const std::string shorter = "the file is shorter than its header";
    const std::string notVersion4 = "it is not a Varnel index of version 4";
    const std::string counts = "its counts are out of range";
    const std::string notATree = "its links do not form one tree";
    const std::string cutShort = "its strings are cut short";
    // The nodes are 0 to 7, so n = 8 is the first id outside the index.
    const int64_t n = int64_t(sampleNodes().size());
    // The sample's names come to 59 bytes, so an offset of L lies just past the last of them.
    const auto L = [] { return uint32_t(sample().names.size()); };
    // With the right tag, versions below 4 are outdated, even in a file of just 8 bytes. Version 3
    // with bit 40 set reads as 3 + 256 = 259 and is damaged, as version 5 is. A short file with 7
    // bytes or another tag gives no such version, so it is reported as shorter than its header.
    return {
        {"the sample", [] { return sample().bytes(); }, accepted()},
        {"one node, 1-byte name, empty strings",
         [] {
             RawIndexWriter one = RawIndexWriter::tree({{none, "x", 5, 0, folder}}, "");
             // One node is the fewest an index may have, as N = 0 is refused below. Of the 680
             // bytes, 512 are the header and 168 the arrays.
             EXPECT_EQ(one.bytes().size(), 680u);
             return one.bytes();
         },
         accepted()},
        {"7 bytes", [] { return std::vector<uint8_t>(7, 0x56); }, damaged(shorter)},
        {"8 bytes of version 3", [] { return eightBytes(magic(3)); }, outdated(3)},
        {"8 bytes of version 0", [] { return eightBytes(magic(0)); }, outdated(0)},
        {"8 bytes of version 4", [] { return eightBytes(magic(4)); }, damaged(shorter)},
        {"8 bytes of another tag", [] { return eightBytes(magic(3) + 1); }, damaged(shorter)},
        {"a whole file of version 2", [] { return withHeaderWord(0, magic(2)); }, outdated(2)},
        {"511 bytes of version 4",
         [] {
             auto bytes = sample().bytes();
             // One byte less than the header's 512, with a first word that is in order.
             bytes.resize(511);
             return bytes;
         },
         damaged(shorter)},
        {"version 5", [] { return withHeaderWord(0, magic(5)); }, damaged(notVersion4)},
        {"version 3 with a high bit", [] { return withHeaderWord(0, magic(3) | (uint64_t(1) << 40)); },
         damaged(notVersion4)},
        {"another tag", [] { return withHeaderWord(0, magic(4) ^ 0x20); }, damaged(notVersion4)},
        {"N = 0", [] { return withHeaderWord(1, 0); }, damaged(counts)},
        {"N = 0xFFFFFFFF", [] { return withHeaderWord(1, 0xFFFFFFFF); }, damaged(counts)},
        {"N beyond the file length", [] { return withHeaderWord(1, 100000); }, damaged(counts)},
        {"L negative", [] { return withHeaderWord(2, uint64_t(-8)); }, damaged(counts)},
        {"S beyond the file length", [] { return withHeaderWord(7, 1 << 20); }, damaged(counts)},
        {"one byte short",
         [] {
             auto bytes = sample().bytes();
             // The arrays end exactly where the file does, so a single byte less or more is
             // noticed, each with a reason of its own.
             bytes.pop_back();
             return bytes;
         },
         damaged("its arrays run past the end of the file")},
        {"one byte long",
         [] {
             auto bytes = sample().bytes();
             bytes.push_back(0xEE);
             return bytes;
         },
         damaged("the file runs on past its arrays")},
        {"names offset off by 8",
         [] {
             auto bytes = sample().bytes();
             // Word 24 holds the offset of the names. It is compared with the offset worked out
             // from the counts, so a wrong one fails even where it stays inside the file.
             test::setHeaderWord(bytes, 24, test::headerWord(bytes, 24) + 8);
             return bytes;
         },
         damaged("the offset of names does not match its counts")},
        {"groupBytes offset off by 8",
         [] {
             auto bytes = sample().bytes();
             test::setHeaderWord(bytes, 25, test::headerWord(bytes, 25) - 8);
             return bytes;
         },
         damaged("the offset of groupBytes does not match its counts")},
        {"node 5 nextSibling = N", spoiled([=](auto& i) { i.nextSibling[5] = uint32_t(n); }),
         damaged("node 5 links outside the index")},
        {"node 3 parent far out", spoiled([](auto& i) { i.parent[3] = 0xFFFFFFFE; }),
         damaged("node 3 links outside the index")},
        {"node 7 firstChild = N", spoiled([=](auto& i) { i.firstChild[7] = uint32_t(n); }),
         damaged("node 7 links outside the index")},
        {"node 4 name starts at L", spoiled([=](auto& i) { i.nameOffset[4] = L(); }),
         damaged("node 4's name runs outside the names")},
        {"node 4 name bounds wrap in 32 bits", spoiled([](auto& i) {
             // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 and look in bounds, so the end has to be
             // worked out in a wider type.
             i.nameOffset[4] = 0xFFFFFFFF;
             i.nameLength[4] = 2;
         }),
         damaged("node 4's name runs outside the names")},
        // In bounds, so it passes the bounds check, but no file name.
        {"an empty name at L", spoiled([=](auto& i) { i.nameOffset[4] = L(), i.nameLength[4] = 0; }),
         damaged("node 4's name is not a file name")},
        {"node 1's name before node 2's links", spoiled([=](auto& i) {
             // Two faults at once: nodes are checked in order of id, so node 1's name is reported
             // before node 2's link.
             i.nameOffset[1] = L();
             i.parent[2] = uint32_t(n);
         }),
         damaged("node 1's name runs outside the names")},
        {"node 3's links before its name", spoiled([=](auto& i) {
             // Within one node the links are checked before the name.
             i.nameOffset[3] = L();
             i.firstChild[3] = uint32_t(n);
         }),
         damaged("node 3 links outside the index")},
        {"root with parent 0", spoiled([](auto& i) { i.parent[0] = 0; }), damaged("the root has a parent")},
        {"group ends before it starts", spoiled([](auto& i) {
             // A start of 2 is still within the two members; it is the end lying before the start
             // that fails.
             i.groupMemberStart = {2, 1};
         }),
         damaged("group 0 is malformed")},
        {"group ends past M", spoiled([](auto& i) {
             // M is 2, so an end of 3 is one past it.
             i.groupMemberStart = {0, 3};
         }),
         damaged("group 0 is malformed")},
        {"group sharing 2", spoiled([](auto& i) { i.groupSharing[0] = 2; }), damaged("group 0 is malformed")},
        {"group member N", spoiled([=](auto& i) {
             // The groups share one array of members. Group 0 holds the first two, so the new
             // group's member is at index 2.
             i.addGroup(1, 7, {5});
             i.groupMembers[2] = uint32_t(n);
         }),
         damaged("group 1 names a node outside the index")},
        {"group starting past 0", spoiled([](auto& i) {
             // The first start need not be 0. Member 0 then belongs to no group, and the index is
             // still accepted.
             i.groupMemberStart = {1, 2};
         }),
         accepted()},
        {"unreadable ends before it starts",
         spoiled([](auto& i) { i.unreadablePathStart[1] = 40, i.unreadablePathStart[2] = 30; }),
         damaged("unreadable record 1 is malformed")},
        {"unreadable ends past P", spoiled([](auto& i) { i.unreadablePathStart[2] += 1; }),
         damaged("unreadable record 1 is malformed")},
        {"unreadable node N", spoiled([=](auto& i) { i.unreadableNode[0] = uint32_t(n); }),
         damaged("unreadable record 0 names a node outside the index")},
        {"two strings", spoiled([](auto& i) {
             // The block has to hold three strings, so with two the third length is missing.
             i.strings = RawIndexWriter::encodeStrings({"/a", "/a"});
         }),
         damaged(cutShort)},
        {"a string longer than the block", spoiled([](auto& i) {
             // The last string still claims 3 bytes, of which the block now holds 2.
             i.strings = RawIndexWriter::encodeStrings({"/a", "/a", "xyz"});
             i.strings.pop_back();
         }),
         damaged(cutShort)},
        {"three bytes where a length belongs", spoiled([](auto& i) {
             i.strings = RawIndexWriter::encodeStrings({"/a", "/a"}) + "\0\0\0";
         }),
         damaged(cutShort)},
        {"bytes after the third string", spoiled([](auto& i) {
             // Three whole strings are read and 4 bytes are left over.
             i.strings = RawIndexWriter::encodeStrings({"/a", "/a", ""}) + "more";
         }),
         damaged("its strings do not match its counts")},
        {"a names count 1 too large", spoiled([](auto& i) { i.names += '\0'; }),
         damaged("its names do not match its counts")},
        {"a members count 1 too large", spoiled([](auto& i) { i.groupMembers.push_back(3); }),
         damaged("its groups do not match its counts")},
        {"an unreadable path count 1 too large", spoiled([](auto& i) { i.unreadablePaths += 'x'; }),
         damaged("its unreadable records do not match its counts")},
        {"a spare header word set", [] { return withHeaderWord(40, 1); },
         damaged("its header holds words past its offsets")},
        // The first word past the offsets is as spare as the others.
        {"header word 34 set", [] { return withHeaderWord(IndexFormat::slotCount, uint64_t(1) << 63 | 5); },
         damaged("its header holds words past its offsets")},
        // The tree's shape.
        {"a sibling loop", spoiled([](auto& i) { i.nextSibling[4] = 3; }), damaged(notATree)},
        {"a node that is its own child", spoiled([](auto& i) { i.firstChild[7] = 7; }), damaged(notATree)},
        {"the root as a child", spoiled([](auto& i) { i.firstChild[7] = 0; }), damaged(notATree)},
        {"a node out of every chain", spoiled([](auto& i) { i.firstChild[6] = none; }), damaged(notATree)},
        {"a stored removed node out of its chain", spoiled([](auto& i) {
             // Cutting node 3's link drops node 4 from its chain. The removed flag is no excuse:
             // in a stored file removed nodes have to be chained too.
             i.nextSibling[3] = none;
             i.flags[4] |= NodeFlags::removed;
         }),
         damaged(notATree)},
        {"a parent that disagrees with the chain", spoiled([](auto& i) { i.parent[7] = 2; }), damaged(notATree)},
        {"a later sibling naming the root as parent", spoiled([](auto& i) { i.parent[4] = 0; }), damaged(notATree)},
        {"a node in two chains", spoiled([](auto& i) { i.firstChild[7] = 4; }), damaged(notATree)},
        {"a root with a sibling", spoiled([](auto& i) { i.nextSibling[0] = 1; }), damaged(notATree)},
        // Names that would make a path naming another item.
        {"a name holding '/'", [] { return withNames([](auto& v) { v[3].name = "a/b"; }); },
         damaged("node 3's name is not a file name")},
        {"a name holding NUL", [] { return withNames([](auto& v) { v[7].name = std::string("x\0y", 3); }); },
         damaged("node 7's name is not a file name")},
        {"a name '.'", [] { return withNames([](auto& v) { v[5].name = "."; }); },
         damaged("node 5's name is not a file name")},
        {"a name '..'", [] { return withNames([](auto& v) { v[6].name = ".."; }); },
         damaged("node 6's name is not a file name")},
        {"an empty name", [] { return withNames([](auto& v) { v[6].name = ""; }); },
         damaged("node 6's name is not a file name")},
        {"the lowest bad name first", [] { return withNames([](auto& v) { v[6].name = "..", v[2].name = "/"; }); },
         damaged("node 2's name is not a file name")},
        {"a root named '/'", [] { return withNames([](auto& v) { v[0].name = "/"; }); }, accepted()},
        {"a name range that covers the root's '/'",
         [] {
             // The root may be named '/', which puts that byte at offset 0. Node 4's range of 9
             // bytes from there reads "/Document", and nodes other than the root may not hold a
             // '/'.
             RawIndexWriter index = sample([](auto& v) { v[0].name = "/"; });
             index.nameOffset[4] = 0;
             return index.bytes();
         },
         damaged("node 4's name is not a file name")},
        {"a name range ending just before a '/'",
         [] {
             // The writer lays down "Docs/" and the length is then cut to 4. "Docs" is a proper
             // name, so no name is at fault; the '/' left between two names is what breaks the
             // order.
             RawIndexWriter index = sample([](auto& v) { v[1].name = "Docs/"; });
             index.nameLength[1] = 4;
             return index.bytes();
         },
         damaged("its names are not in node order")},  // writers leave no byte between names
        // Many forbidden bytes, as only a damaged file holds them.
        {"5,000 NUL bytes outside every name", [] { return gapped('\0', false).bytes(); },
         damaged("its names are not in node order")},
        {"5,000 NUL bytes after the last name", [] { return gapped('\0').bytes(); },
         damaged("its names do not match its counts")},
        {"a name over the last of 5,000 slashes",
         [] {
             // The first name begins at offset 5000, so a range of 4 bytes from 4999 takes in the
             // last slash of the gap.
             RawIndexWriter index = gapped('/');
             index.nameOffset[1] = 4999;  // "/ann"
             index.nameLength[1] = 4;
             return index.bytes();
         },
         damaged("node 1's name is not a file name")},
        {"a name into 5,000 slashes after it",
         [] {
             // This is the last name, so one byte more than its 7 reaches the first slash of the
             // gap behind it.
             RawIndexWriter index = gapped('/');
             index.nameLength[7] += 1;  // "big.bin/"
             return index.bytes();
         },
         damaged("node 7's name is not a file name")},
        {"names that only look like dots",
         [] { return withNames([](auto& v) { v[3].name = "...", v[4].name = ".a"; }); }, accepted()},
        {"an empty root name", [] { return withNames([](auto& v) { v[0].name = ""; }); }, accepted()},
        {"the tree before the names",
         [] {
             // Node 3's name and node 7's parent are both wrong. The shape of the tree is settled
             // before the characters of a name are judged.
             RawIndexWriter index = sample([](auto& v) { v[3].name = "."; });
             index.parent[7] = 2;
             return index.bytes();
         },
         damaged(notATree)},
        {"the strings before the names",
         [] {
             // One string in place of three, besides the bad name: the strings are checked before
             // the names as well.
             RawIndexWriter index = sample([](auto& v) { v[3].name = "."; });
             index.strings = RawIndexWriter::encodeStrings({"/a"});
             return index.bytes();
         },
         damaged(cutShort)},
    };
}

// Text lets a failed comparison print both errors in full. Cases other than damaged and outdated
// read as "other error", which is why the table test also compares the error values themselves.
std::string describe(const std::optional<IndexError>& error) {
    if (!error) return "accepted";
    switch (error->which()) {
        case IndexError::Case::damaged:
            return "damaged(" + error->path() + ", " + error->reason() + ")";
        case IndexError::Case::outdated:
            return "outdated(" + error->path() + ", " + std::to_string(error->version()) + ")";
        default:
            return "other error";
    }
}

// The error opening the file at `path` gives, if any.
std::optional<IndexError> openError(const std::string& path) {
    // The opened index is dropped at once, since what counts is whether opening throws. An
    // exception of another type is not caught here and fails the test.
    try {
        ScanIndex::open(path);
    } catch (const IndexError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(ScanIndexValidation, ReportsTheFirstFailingCheck) {
    ScratchFolder folder;
    const std::string path = folder / "scan.varnel";
    for (const Case& c : validationCases()) {
        SCOPED_TRACE(c.what);
        // Each case writes over the same file; the index of the case before has been let go by
        // then.
        RawIndexWriter::writeFile(path, c.bytes());
        const std::optional<IndexError> error = openError(path);
        std::optional<IndexError> expected;
        if (c.expected.what == Expected::damaged) expected = IndexError::damaged(path, c.expected.reason);
        if (c.expected.what == Expected::outdated) expected = IndexError::outdated(path, c.expected.version);
        EXPECT_EQ(describe(error), describe(expected));
        // When just one of the two is set, the texts above already differ, so the values are
        // compared when both are there.
        if (error && expected) {
            EXPECT_EQ(*error, *expected);
        }
    }
}

// Large indexes are checked on several threads; the fault reported must be
// the same one a check node by node would find first.
TEST(ScanIndexValidation, LargeIndexesReportTheFirstFaultToo) {
    // One root and 1,000 folders of 99 files each make 1 + 1000 * 100 = 100,001 nodes. Folder f is
    // node 1 + 100 * f and its file i is node 2 + 100 * f + i, which tells what the ids in the
    // cases below are.
    std::vector<RawNode> nodes{{none, "big", 0, 0, folder}};
    for (uint32_t f = 0; f < 1000; ++f) {
        // Taken before the push, so it is the id the folder is about to get.
        const auto folderID = uint32_t(nodes.size());
        nodes.push_back({0, "f" + std::to_string(f), 0, 0, folder});
        // Names long enough for the names to pass 1 MiB, which is looked
        // through on several threads too.
        for (int i = 0; i < 99; ++i) nodes.push_back({folderID, "x" + std::to_string(i) + ".some-longer-name", 10 + i});
    }
    const auto n = uint32_t(nodes.size());
    const RawIndexWriter sound = RawIndexWriter::tree(nodes, "/big");
    const auto L = uint32_t(sound.names.size());
    struct Spoil {
        const char* what;
        std::function<void(RawIndexWriter&)> spoil;
        std::string reason;  // empty: accepted
    };
    // In the totals cases further down, a changed total is wrong for the file and for its folder,
    // and the folder is named because its id is lower. A changed own size leaves the stored totals
    // alone, so the file is the one at fault.
    const std::vector<Spoil> spoils{
        {"sound", [](auto&) {}, ""},
        {"late link out", [=](auto& i) { i.firstChild[n - 5] = n; }, "node " + std::to_string(n - 5) + " links outside the index"},
        {"two ranges at fault", [=](auto& i) {
             // The two faults lie far apart, so different threads may find them. The lower id must
             // win whichever thread is done first.
             i.nameOffset[n - 3] = L;
             i.parent[70000] = n + 1;
         },
         "node 70000 links outside the index"},
        {"a name outside before a later link", [=](auto& i) {
             // The lower id has a fault in its name and the higher one in its link. The id decides
             // first, the kind of fault second.
             i.nameOffset[40000] = L;
             i.nextSibling[90000] = n;
         },
         "node 40000's name runs outside the names"},
        {"bad names and a link out: the link first", [=](auto& i) {
             // The characters of names are judged after the bounds of the whole index, so the link
             // of node 95000 is reported although node 30000 is lower.
             i.names[i.nameOffset[30000]] = '/';
             i.parent[95000] = n;
         },
         "node 95000 links outside the index"},
        {"the first bad name", [=](auto& i) {
             // The higher node is spoiled first, yet the lower one must be named.
             i.names[i.nameOffset[80000]] = '\0';
             i.names[i.nameOffset[60000]] = '/';
         },
         "node 60000's name is not a file name"},
        {"a chain cut short", [=](auto& i) { i.nextSibling[i.firstChild[401]] = none; }, "its links do not form one tree"},
        {"siblings that go round", [](auto& i) {
             // Walks to the last file of the folder and links it back to the first. The chain then
             // has no end, so a check that just followed it would not stop.
             uint32_t last = i.firstChild[40101];
             while (i.nextSibling[last] != none) last = i.nextSibling[last];
             i.nextSibling[last] = i.firstChild[40101];
         },
         "its links do not form one tree"},
        {"a folder hung below its own file", [](auto& i) {
             // The folder is taken out of the root's chain and made the child of its own first
             // file. Each parent then still agrees with its chain and no node is in two chains,
             // but folder and file hang from each other, out of reach of the root. Comparing links
             // pair by pair would miss this.
             const uint32_t folder = 50001;
             uint32_t before = i.firstChild[0];
             while (i.nextSibling[before] != folder) before = i.nextSibling[before];
             i.nextSibling[before] = i.nextSibling[folder];
             const uint32_t file = i.firstChild[folder];
             i.parent[folder] = file;
             i.firstChild[file] = folder;
             i.nextSibling[folder] = none;
         },
         "its links do not form one tree"},
        {"the root has a parent", [](auto& i) { i.parent[0] = 7; }, "the root has a parent"},
        {"a late empty name", [](auto& i) { i.nameLength[88888] = 0; }, "node 88888's name is not a file name"},
        {"a late \"..\"", [](auto& i) {
             // The rest of the old name is left behind in no range, but the bad name is reported
             // before that gap is.
             i.nameLength[77777] = 2;
             i.names[i.nameOffset[77777]] = '.';
             i.names[i.nameOffset[77777] + 1] = '.';
         },
         "node 77777's name is not a file name"},
        // Names need not lie in node order, and bytes that no name holds may
        // be anything.
        {"names out of order around a stray slash", [](auto& i) {
             // The slash goes into node 50050's bytes, and its range is then moved onto node
             // 50060's name, so no name holds the slash. Node 65000 shares node 1234's bytes in
             // the same way. Each name is a proper file name, so it is the order that fails.
             i.names[i.nameOffset[50050]] = '/';
             i.nameOffset[50050] = i.nameOffset[50060];
             i.nameLength[50050] = i.nameLength[50060];
             i.nameOffset[65000] = i.nameOffset[1234];
             i.nameLength[65000] = i.nameLength[1234];
         },
         "its names are not in node order"},
        // Sizes and totals that still make one tree: the sums and the order
        // every writer leaves. Folder f503 is node 50301; its files, 50302
        // to 50400, are chained largest (the last) first.
        {"a late file one byte larger", [](auto& i) { ++i.size[50400]; },
         "node 50400's totals are not the sums of its subtree"},
        {"a late file's total one byte larger", [](auto& i) { ++i.totalSize[50352]; },
         "node 50301's totals are not the sums of its subtree"},
        {"a late file counted twice", [](auto& i) { i.totalCount[50400] = 2; },
         "node 50301's totals are not the sums of its subtree"},
        {"two late files' sizes swapped", [](auto& i) {
             // Swapping sizes and totals together keeps the folder's sum right. The chain still
             // visits 50400 first, now with 107 bytes ahead of 50399's 108.
             std::swap(i.size[50399], i.size[50400]);
             std::swap(i.totalSize[50399], i.totalSize[50400]);
         },
         "node 50400's siblings are out of order"},
    };
    ScratchFolder folder;
    const std::string path = folder / "big.varnel";
    for (const Spoil& c : spoils) {
        SCOPED_TRACE(c.what);
        // A fresh copy, so that one case's damage does not reach the next.
        RawIndexWriter index = sound;
        c.spoil(index);
        RawIndexWriter::writeFile(path, index.bytes());
        const std::optional<IndexError> error = openError(path);
        std::optional<IndexError> expected;
        if (!c.reason.empty()) expected = IndexError::damaged(path, c.reason);
        EXPECT_EQ(describe(error), describe(expected));
    }
}

// The same answer on every processor as with one, for random damage to the
// links and names of a large index: the whole-file proof may accept only
// what the checks node by node accept, and when it fails they name the fault.
TEST(ScanIndexValidation, LargeIndexesAnswerAsOnOneProcessor) {
    const RawIndexWriter sound = RawIndexWriter::threeLevels();
    const auto n = uint32_t(sound.parent.size());
    ScratchFolder scratch;
    const std::string path = scratch / "big.varnel";
    std::mt19937 random(7);
    auto pick = [&](uint32_t below) { return uint32_t(random() % below); };
    // `all` keeps the processors the test was given, to be put back in each round; `one` is filled
    // in anew each time.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int round = 0; round < 30; ++round) {
        RawIndexWriter index = sound;
        // One to three patches a round, so several faults may be present at once and both runs
        // must name the same one.
        for (uint32_t k = 0, patches = 1 + pick(3); k < patches; ++k) {
            const uint32_t node = pick(n);
            const uint32_t held = index.firstChild[pick(n)] != none ? index.firstChild[pick(n)] : pick(n);
            const uint32_t value = std::array<uint32_t, 3>{pick(n), none, held}[pick(3)];
            switch (pick(6)) {
            case 0: index.parent[node] = value; break;
            case 1: index.firstChild[node] = value; break;
            case 2: index.nextSibling[node] = value; break;
            // Offsets run from 0 to 7 bytes past the end of the names, so a few lie outside.
            case 3: index.nameOffset[node] = pick(uint32_t(index.names.size()) + 8); break;
            // Lengths of 0 to 3 give empty names and make "." and ".." likelier.
            case 4: index.nameLength[node] = uint16_t(pick(4)); break;
            // Indexing the literal draws '/', NUL, '.' or 'a': bytes a name may not hold, one that
            // matters in "." and "..", and a harmless one.
            default: index.names[pick(uint32_t(index.names.size()))] = "/\0.a"[pick(4)];
            }
        }
        RawIndexWriter::writeFile(path, index.bytes());
        const std::optional<IndexError> everywhere = openError(path);
        CPU_ZERO(&one);
        // Pins the thread to the processor it is running on, or to 0 if that cannot be told. On
        // Linux, threads started from it inherit the mask.
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const std::optional<IndexError> alone = openError(path);
        // Put back before the comparison, so that the next round opens its file on all the
        // processors again.
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(describe(everywhere), describe(alone)) << "round " << round;
    }
}

TEST(ScanIndexValidation, FilesThatCannotBeMapped) {
    ScratchFolder folder;
    const std::string missing = folder / "missing.varnel";
    try {
        ScanIndex::open(missing);
        FAIL();
    } catch (const IndexError& e) {
        // A file that cannot be opened gives an open error with its errno, not a report of damage.
        EXPECT_EQ(e, IndexError::open(missing, ENOENT));
    }
    const std::string empty = folder / "empty.varnel";
    RawIndexWriter::writeFile(empty, {});
    try {
        ScanIndex::open(empty);
        FAIL();
    } catch (const IndexError& e) {
        // No bytes at all have a reason of their own, apart from the short header that 7 bytes
        // give, since an empty file cannot be mapped.
        EXPECT_EQ(e, IndexError::damaged(empty, "the file is empty"));
    }
}

TEST(ScanIndexValidation, LoadsGroupsRecordsAndStrings) {
    ScratchFolder folder;
    const std::string path = folder / "scan.varnel";
    RawIndexWriter raw = sample();
    // Sharing 1 reads back as clone and the sample's 0 as hardLink. The members keep the order
    // given, 7 before 5.
    raw.addGroup(1, 4096, {7, 5});
    // Neither 0xE9 nor 0xFF forms valid UTF-8 here. In the path of an unreadable record each of
    // them comes back as one U+FFFD.
    raw.addUnreadable(2, 1, "/Users/ann/caf\xE9\xFF!");
    // The first string comes back as the root path with its bytes kept, and the third as the text
    // of the firmlinks, where the bad byte is replaced.
    raw.strings = RawIndexWriter::encodeStrings({"/Users/ann\xE9/", "/Users/ann\xE9/", "/Users\tUsers\xFF\n"});
    raw.write(path);

    auto index = ScanIndex::open(path);
    EXPECT_EQ(index->url(), path);
    EXPECT_EQ(index->count(), 8);
    EXPECT_EQ(index->groups(), (std::vector<SharedGroup>{{SharedGroup::Sharing::hardLink, 100, {3, 4}},
                                                         {SharedGroup::Sharing::clone, 4096, {7, 5}}}));
    EXPECT_EQ(index->unreadable(),
              (std::vector<Unreadable>{{"/Users/ann/Library/Caches/locked", 13, 6},
                                       {"/Users/ann/skipped", Unreadable::skippedCode, std::nullopt},
                                       {"/Users/ann/caf\uFFFD\uFFFD!", 1, 2}}));
    // Paths keep their bytes: they reach the disk again.
    EXPECT_EQ(index->rootPath(), "/Users/ann\xE9/");
    EXPECT_EQ(index->rootDisplayPath(), "/Users/ann\xE9/");
    // The root path already ends in '/', and the join must not add a second one.
    EXPECT_EQ(index->path(3), "/Users/ann\xE9/Documents/report.pdf");
    EXPECT_EQ(index->firmlinks().text(), "/Users\tUsers\uFFFD\n");
}

// MARK: Queries

class ScanIndexTest : public testing::Test {
protected:
    // Each call writes a new file, so an index opened earlier in the same test keeps its own file
    // while another is written.
    std::shared_ptr<ScanIndex> open(const RawIndexWriter& raw) {
        const std::string path = folder_ / ("scan-" + std::to_string(++opened_) + ".varnel");
        raw.write(path);
        return ScanIndex::open(path);
    }

    // Children order, totals and presence, recomputed from the columns that
    // edits leave alone (own sizes, parents, removed flags) and compared with
    // what the index keeps. Parents have lower ids than their children.
    static void expectConsistent(const ScanIndex& index) {
        const auto n = size_t(index.count());
        std::vector<bool> present(n);
        std::vector<int64_t> total(n);
        std::vector<uint32_t> items(n);
        std::vector<std::vector<uint32_t>> kids(n);
        // Going up the ids settles a parent before its children. A node is present when its own
        // removed flag is clear and its parent is present, so one removed folder hides its whole
        // subtree.
        for (size_t i = 0; i < n; ++i) {
            const bool own = (index.flags()[int64_t(i)] & NodeFlags::removed) == 0;
            present[i] = own && (i == 0 || present[index.parent()[int64_t(i)]]);
            EXPECT_EQ(index.isPresent(uint32_t(i)), present[i]) << i;
        }
        // Going down the ids adds each finished subtree to its parent, so a total is complete by
        // the time it is passed on. Inserting at the front leaves the children in rising order of
        // id.
        for (size_t i = n; i-- > 0;) {
            if (!present[i]) continue;
            total[i] += index.size()[int64_t(i)];
            items[i] += 1;
            if (i == 0) continue;
            const uint32_t p = index.parent()[int64_t(i)];
            total[p] += total[i];
            items[p] += items[i];
            kids[p].insert(kids[p].begin(), uint32_t(i));
        }
        for (size_t i = 0; i < n; ++i) {
            if (!present[i]) continue;
            EXPECT_EQ(index.totalSize()[int64_t(i)], total[i]) << i;
            EXPECT_EQ(index.totalCount()[int64_t(i)], items[i]) << i;
            std::vector<uint32_t> expected = kids[i];
            // The stable sort keeps the rising ids among children of equal size, which gives
            // largest first and then lowest id.
            std::stable_sort(expected.begin(), expected.end(),
                             [&](uint32_t a, uint32_t b) { return total[a] > total[b]; });
            EXPECT_EQ(index.children(uint32_t(i)), expected) << i;
        }
    }

    ScratchFolder folder_;
    int opened_ = 0;
};

TEST_F(ScanIndexTest, ChildrenFollowSizeThenId) {
    auto index = open(RawIndexWriter::tree(
        {{none, "", 0, 0, folder}, {0, "a", 10}, {0, "b", 30}, {0, "c", 10}, {0, "d", 20}, {2, "e", 30}}));
    // With its child, b totals 30 + 30 = 60 and leads; d has 20, and a and c tie at 10 and go by
    // id.
    EXPECT_EQ(index->children(0), (std::vector<uint32_t>{2, 4, 1, 3}));
    EXPECT_EQ(index->children(2), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(index->children(5).empty());
    expectConsistent(*index);
}

TEST_F(ScanIndexTest, PathsJoinRawNamesUnderTheRoot) {
    auto ann = open(RawIndexWriter::tree(
        {{none, "ann", 0, 0, folder}, {0, "Documents", 0, 0, folder}, {1, "caf\xE9.txt", 3}}, "/Users/ann/"));
    // The trailing '/' of the root path is dropped, and `none` gives the root's path as well.
    EXPECT_EQ(ann->path(0), "/Users/ann");
    EXPECT_EQ(ann->path(none), "/Users/ann");
    EXPECT_EQ(ann->path(1), "/Users/ann/Documents");
    EXPECT_EQ(ann->path(2), "/Users/ann/Documents/caf\xE9.txt");
    EXPECT_EQ(ann->nameBytes(2), "caf\xE9.txt");
    EXPECT_EQ(ann->name(2), "caf\uFFFD.txt");
    // A display path keeps the raw 0xE9 as path() does, unlike name().
    EXPECT_EQ(ann->displayPath(2), ann->path(2));

    auto root = open(RawIndexWriter::tree({{none, "/", 0, 0, folder}, {0, "Applications", 0, 0, folder}}, "/"));
    // For a root at "/" the path is empty, so that "/Applications" does not come out with two
    // slashes.
    EXPECT_EQ(root->path(0), "");
    EXPECT_EQ(root->path(1), "/Applications");
    EXPECT_EQ(root->name(0), "/");

    auto data = open(RawIndexWriter::tree({{none, "ann", 0, 0, folder}, {0, "Music", 0, 0, folder}}, "/Users/ann",
                                          "/Home\tUsers\n"));
    EXPECT_EQ(data->path(1), "/Users/ann/Music");
    // The firmlink line pairs /Home with Users, so the leading /Users is shown as /Home and the
    // rest of the path stays.
    EXPECT_EQ(data->displayPath(1), "/Home/ann/Music");
}

TEST_F(ScanIndexTest, RenamedNamesReachEveryPathBelow) {
    auto index = open(sample());
    // Paths are put together from the names of the nodes above, so one rename shows in the path of
    // each node below.
    index->rename(1, "Papers");
    EXPECT_EQ(index->name(1), "Papers");
    EXPECT_EQ(index->nameBytes(1), "Papers");
    EXPECT_EQ(index->path(1), "/Users/ann/Papers");
    EXPECT_EQ(index->path(3), "/Users/ann/Papers/report.pdf");
    index->rename(1, std::string("Old\xFF", 4));
    EXPECT_EQ(index->nameBytes(1), "Old\xFF");
    EXPECT_EQ(index->name(1), "Old\uFFFD");
    EXPECT_EQ(index->path(4), "/Users/ann/Old\xFF/notes.txt");
    index->rename(4, "");
    EXPECT_EQ(index->name(4), "");
    // Node 1 was renamed twice and node 4 once, which leaves two entries: a later name replaces
    // the one before. An empty name counts as a rename too.
    EXPECT_EQ(index->renamed().size(), 2u);
    // The mapped names are untouched.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(index->names()) + index->nameOffsets()[1],
                               index->nameLengths()[1]),
              "Documents");
}

TEST_F(ScanIndexTest, KindsReadOutOfRangeBytesAsOther) {
    // The six kinds are 0 to 5, so 8 here and 9 below are out of range. Opening accepts such
    // bytes, and what they mean is settled when they are read.
    RawIndexWriter raw = sample([](auto& v) { v[5].category = 8; });
    raw.dominant[2] = 9;
    raw.dominant[1] = 3;
    raw.dominantShare[1] = 51;
    auto index = open(raw);
    EXPECT_EQ(index->kind(3), Kind::documents);
    EXPECT_EQ(index->kind(5), Kind::other);
    EXPECT_EQ(index->dominantKind(1), Kind::documents);
    EXPECT_EQ(index->dominantKind(2), Kind::other);
    // The share is a byte in which 255 stands for the whole: 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(index->dominantShareOf(1), 0.2);
    // kindBytes files the same byte under 8 mod 6 = media.
    auto bytes = index->kindBytes({2});
    // So cache.db's 300 bytes count as media although kind(5) says other; the 250 under other are
    // big.bin's.
    EXPECT_EQ(bytes[0][size_t(Kind::media)], 300);
    EXPECT_EQ(bytes[0][size_t(Kind::developer)], 0);
    EXPECT_EQ(bytes[0][size_t(Kind::other)], 250);
}

TEST_F(ScanIndexTest, RemovingIgnoresTheRootStrangersAndTheGone) {
    auto index = open(sample());
    index->remove(2);
    const auto& file = *index->file();
    // Copied after the first remove, so it holds that edit. The calls below must not change a
    // single mapped byte.
    const std::vector<uint8_t> before(file.base(), file.base() + file.length());
    // In turn: the root, the first id past the last, `none`, the node already removed, and the
    // three that went with it.
    for (uint32_t node : {0u, 8u, none, 2u, 5u, 6u, 7u}) index->remove(node);
    EXPECT_EQ(std::vector<uint8_t>(file.base(), file.base() + file.length()), before);

    EXPECT_TRUE(index->isPresent(0));
    EXPECT_TRUE(index->isPresent(none));
    EXPECT_TRUE(index->isPresent(1));
    // Nodes 5, 6 and 7 are gone although just node 2 was removed with effect, because presence
    // depends on the nodes above as well.
    for (uint32_t node : {2u, 5u, 6u, 7u}) EXPECT_FALSE(index->isPresent(node)) << node;
}

TEST_F(ScanIndexTest, RemovingTakesTotalsOffAncestorsAndReordersThem) {
    auto index = open(sample());
    EXPECT_EQ(index->children(0), (std::vector<uint32_t>{2, 1}));
    index->remove(5);  // Library drops from 550 to 250, below Documents
    EXPECT_EQ(index->children(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(index->children(2), (std::vector<uint32_t>{6}));
    // The root loses cache.db's bytes and its one item: 1050 - 300 = 750 and 8 - 1 = 7.
    EXPECT_EQ(index->totalSize()[0], 750);
    EXPECT_EQ(index->totalCount()[0], 7u);
    EXPECT_EQ(index->totalSize()[2], 250);
    EXPECT_EQ(index->flags()[5], NodeFlags::file | NodeFlags::removed);
    // The removed node keeps its own total and its parent; it is the ancestors that change.
    EXPECT_EQ(index->totalSize()[5], 300);
    EXPECT_EQ(index->parent()[5], 2u);
    expectConsistent(*index);
}

// A random tree with many equal sizes, edited by random removes: totals,
// presence and children order always equal a recount of the present tree.
TEST_F(ScanIndexTest, RandomRemovesMatchARecount) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<RawNode> nodes{{none, "r", 0, 0, folder}};
        const int n = 2 + int(random() % 150);
        for (int i = 1; i < n; ++i) {
            // Drawing the parent from the ids before it keeps parents below their children in
            // number, as expectConsistent needs.
            const auto parent = uint32_t(random() % uint32_t(i));
            nodes[parent].flags = folder;
            // Just four sizes, 0 to 300, for up to 150 nodes give many ties, which puts the order
            // by id to the test.
            nodes.push_back({parent, "n" + std::to_string(i), int64_t(random() % 4) * 100, uint8_t(random() % 9),
                             NodeFlags::file, int64_t(random() % 1000)});
        }
        auto index = open(RawIndexWriter::tree(nodes));
        expectConsistent(*index);
        std::map<uint32_t, std::array<int64_t, 4>> removedColumns;
        for (int k = 0; k < n / 3; ++k) {
            // The draw can reach two ids past the last, which remove() has to ignore, as it does
            // the root.
            const auto node = uint32_t(random() % uint32_t(n + 2));
            // Asked before the call, since afterwards a node just removed and one that was gone
            // already look alike.
            const bool takes = node != 0 && node < uint32_t(n) && index->isPresent(node);
            index->remove(node);
            if (takes) {
                // Taken right after the removal, to show below that later removals leave the
                // columns of a removed node alone.
                removedColumns[node] = {index->parent()[node], index->firstChild()[node], index->totalSize()[node],
                                        index->totalCount()[node]};
            }
        }
        expectConsistent(*index);
        for (const auto& [node, columns] : removedColumns) {
            EXPECT_EQ(columns, (std::array<int64_t, 4>{index->parent()[node], index->firstChild()[node],
                                                       index->totalSize()[node], index->totalCount()[node]}));
            // A removed node is out of its parent's chain, so its link to the next sibling is
            // cleared and must stay so.
            EXPECT_EQ(index->nextSibling()[node], none);
        }
        // Logical totals, recounted over the present subtree (and, for a
        // removed node, over its own kept subtree).
        for (uint32_t node = 0; node < uint32_t(n); ++node) {
            int64_t expected = 0;
            for (uint32_t other = 0; other < uint32_t(n); ++other) {
                bool below = false;
                // Climbs from `other` towards the root. The match with `node` is tested before the
                // removed flag, so a removed node counts its own subtree, while a removed node met
                // on the way to `node` cuts off what hangs below it.
                for (uint32_t at = other; at != none; at = index->parent()[at]) {
                    if (at == node) {
                        below = true;
                        break;
                    }
                    if (index->flags()[at] & NodeFlags::removed) break;
                }
                if (below) expected += index->logical()[other];
            }
            EXPECT_EQ(index->logicalTotal(node), expected) << node;
        }
    }
}

TEST_F(ScanIndexTest, AdjustMovesEveryAncestorToItsPlace) {
    auto index = open(sample());
    index->adjust(4, 1000, 2);  // notes.txt 1100, Documents 1500: both to the head
    // 1100 passes report.pdf's 400 and 1500 passes Library's 550, so both chains are reordered.
    // The root goes from 1050 to 2050 bytes and from 8 to 10 items.
    EXPECT_EQ(index->children(1), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(index->children(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(index->totalSize()[0], 2050);
    EXPECT_EQ(index->totalCount()[0], 10u);
    index->adjust(4, 0, -100);  // counts stop at 0
    // Node 4 had 1 + 2 = 3 items and the root 10. Taking 100 off an unsigned count would wrap to a
    // huge number, so both stop at 0.
    EXPECT_EQ(index->totalCount()[4], 0u);
    EXPECT_EQ(index->totalCount()[0], 0u);
    index->adjust(1, 0, int64_t(1) << 40);  // and at 2^32 - 1
    EXPECT_EQ(index->totalCount()[1], 0xFFFFFFFFu);
    // With `none` there is no node to start from, and nothing changes.
    index->adjust(none, 5, 5);
    EXPECT_EQ(index->totalSize()[0], 2050);
}

TEST_F(ScanIndexTest, ChainEditsNeverLoop) {
    auto index = open(sample());
    // Linking a node a second time could make the chain point back into itself.
    index->insertInOrder(3, 1);  // already linked: left alone
    index->insertInOrder(4, 1);
    EXPECT_EQ(index->children(1), (std::vector<uint32_t>{3, 4}));
    index->detach(7, 1);  // not in that chain: only its own link is cleared
    EXPECT_EQ(index->children(1), (std::vector<uint32_t>{3, 4}));
    index->detach(4, 1);
    index->detach(3, 1);
    EXPECT_TRUE(index->children(1).empty());
    // The smaller file goes in first, yet 400 bytes must come before 100: the place depends on the
    // size and not on the order of calls.
    index->insertInOrder(4, 1);
    index->insertInOrder(3, 1);
    EXPECT_EQ(index->children(1), (std::vector<uint32_t>{3, 4}));
}

TEST_F(ScanIndexTest, KindBytesAlongAPath) {
    auto index = open(sample());
    EXPECT_TRUE(index->kindBytes({}).empty());
    const auto along = index->kindBytes({0, 2, 6});
    ASSERT_EQ(along.size(), 3u);
    // The places are the kinds by number: 0 holds big.bin's 250, 3 the documents' 400 + 100 and 4
    // cache.db's 300. Each step down the path drops what lies beside it, so Library has no
    // documents and Caches just the 250.
    EXPECT_EQ(along[0], (std::array<int64_t, 6>{250, 0, 0, 500, 300, 0}));
    EXPECT_EQ(along[1], (std::array<int64_t, 6>{250, 0, 0, 0, 300, 0}));
    EXPECT_EQ(along[2], (std::array<int64_t, 6>{250, 0, 0, 0, 0, 0}));
    // A node listed twice keeps its last place; removed nodes count nowhere
    // but the first listed node counts even when removed.
    const auto twice = index->kindBytes({0, 6, 1, 6});
    // A result is what belongs to its own place plus the results after it. Node 6 belongs to place
    // 3, so place 1 shows Documents' 500 from place 2 and the 250 from place 3.
    EXPECT_EQ(twice[1], (std::array<int64_t, 6>{250, 0, 0, 500, 0, 0}));  // nothing of its own
    EXPECT_EQ(twice[3], (std::array<int64_t, 6>{250, 0, 0, 0, 0, 0}));
    EXPECT_EQ(twice[0], along[0]);
    index->remove(6);
    EXPECT_EQ(index->kindBytes({0})[0], (std::array<int64_t, 6>{0, 0, 0, 500, 300, 0}));
    EXPECT_EQ(index->kindBytes({6, 7})[0], (std::array<int64_t, 6>{250, 0, 0, 0, 0, 0}));
}

// One rule for every node, the root included: a folder's bytes of a kind are
// its own (under its own kind) plus its children's; the six add up to its
// total; no node holds more of a kind than the root. Random trees, before and
// after removes, one large enough that the root's are counted in ranges side
// by side.
TEST_F(ScanIndexTest, KindTotalsAreAFoldersOwnPlusItsChildren) {
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        std::vector<RawNode> nodes{{none, "r", 0, uint8_t(random() % 6), folder}};
        const int n = round == 0 ? 70'000 : 2 + int(random() % 200);
        for (int i = 1; i < n; ++i) {
            // Three draws in four take one of the last 8 nodes, which makes deep trees; the rest
            // take any earlier node. The min keeps the parent from going below 0: for i = 3 it is
            // 2, 1 or 0.
            const auto parent = uint32_t(random() % 4 ? i - 1 - random() % std::min(i, 8) : random() % uint32_t(i));
            nodes[parent].flags = folder;
            nodes.push_back({parent, "n" + std::to_string(i), int64_t(random() % 5) * 4096, uint8_t(random() % 9)});
        }
        auto index = open(RawIndexWriter::tree(nodes));
        // The first pass sees the tree as opened, the second the tree after three removals.
        for (int edit = 0; edit < 2; ++edit) {
            const auto root = index->kindTotals(0);
            EXPECT_EQ(root, index->kindBytes({0}).front()) << "the columns in ranges count what the chains hold";
            for (uint32_t node = 0; node < uint32_t(n); ++node) {
                if (!index->isPresent(node)) continue;
                const auto kinds = index->kindTotals(node);
                std::array<int64_t, kindCount> parts{};
                // Categories run up to 8 here, and those past the six kinds count under their
                // remainder: 7 goes to kind 1.
                parts[index->category()[node] % kindCount] += index->size()[node];
                for (uint32_t child : index->children(node)) {
                    const auto below = index->kindTotals(child);
                    for (size_t k = 0; k < kindCount; ++k) parts[k] += below[k];
                }
                ASSERT_EQ(kinds, parts) << "round " << round << ", node " << node;
                ASSERT_EQ(std::accumulate(kinds.begin(), kinds.end(), int64_t(0)), index->totalSize()[node]) << node;
                for (size_t k = 0; k < kindCount; ++k) ASSERT_LE(kinds[k], root[k]) << node;
                // The break comes after the checks, so the large tree stops at its first present
                // node past 50, while the small trees are checked in full.
                if (n > 1000 && node > 50) break;  // the large tree: its root and first nodes
            }
            // Draws from 1 to n - 1, so the root stays. An id drawn again is ignored by remove().
            for (int k = 0; k < 3; ++k) index->remove(1 + uint32_t(random() % uint32_t(n - 1)));
        }
        // An id past the last gives zeros for the six kinds.
        EXPECT_EQ(index->kindTotals(uint32_t(n)), (std::array<int64_t, kindCount>{}));
    }
}

TEST_F(ScanIndexTest, ColumnsOutliveTheIndex) {
    auto index = open(sample());
    // The column keeps alive the memory it reads from, so it can be used after the index is let
    // go. The root's total is 400 + 100 + 300 + 250 = 1050.
    IndexColumn<int64_t> sizes = index->totalSize();
    index.reset();
    EXPECT_EQ(sizes.count(), 8);
    EXPECT_EQ(sizes[0], 1050);
}

}  // namespace
}  // namespace varnel
