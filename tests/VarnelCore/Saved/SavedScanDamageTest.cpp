// Damaged files of a real saved scan: bit flips, byte runs and cuts over each
// region of its index (the header and every array) and over its record. A
// saved scan either opens as the tree that was saved (every node's path,
// parent, flags, sizes, totals, kinds, date and owner the same) or fails with
// IndexError; a damaged record is either not listed or reads as the record
// that was written.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

std::string damagedFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeDamaged(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes one byte of a file where it lies.
bool putByte(const std::string& path, size_t at, char byte) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool put = ::pwrite(fd, &byte, 1, off_t(at)) == 1;
    ::close(fd);
    return put;
}

// What the views show of a scan: each node of the child chains, from the
// root down, with its path, its parent's path, its flags, own, allocated and
// logical sizes, totals, kind, dominant kind and share, date and owner; then
// the kinds of the whole scan.
std::vector<std::string> treeOf(const ScanIndex& index) {
    std::vector<std::string> rows;
    std::vector<uint32_t> stack{0};
    while (!stack.empty() && int64_t(rows.size()) <= index.count()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        const uint32_t parent = index.parent()[node];
        std::string row = index.path(node) + " | " + (parent == ScanIndex::none ? "" : index.path(parent));
        for (int64_t value : {int64_t(index.isPresent(node)), int64_t(index.flags()[node]), index.size()[node],
                              index.allocated()[node], index.logical()[node], index.totalSize()[node],
                              int64_t(index.totalCount()[node]), int64_t(index.kind(node)),
                              int64_t(index.dominantKind(node)), int64_t(index.dominantShareOf(node) * 1e6),
                              int64_t(index.modified()[node]), int64_t(index.owner()[node])})
            row += " | " + std::to_string(value);
        rows.push_back(std::move(row));
        for (uint32_t child : index.children(node)) stack.push_back(child);
    }
    std::string kinds = "kinds";
    for (int64_t bytes : index.kindTotals(0)) kinds += " " + std::to_string(bytes);
    rows.push_back(std::move(kinds));
    return rows;
}

struct DamagedScan {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    SavedScan saved;
    std::vector<std::string> original;
    std::string indexFile;

    DamagedScan() {
        makeFolder(tree / "docs");
        makeFolder(tree / "docs/deep");
        makeFile(tree / "docs/a.txt", 5000);
        makeFile(tree / "docs/deep/b.txt", 3000);
        makeFile(tree / "docs/deep/\xC3\xA9t\xC3\xA9.md", 1200);
        makeFile(tree / "c.jpg", 70000);
        makeFile(tree / "empty");
        makeFolder(tree / "photos");
        makeFile(tree / "photos/one.raw", 12000);
        if (::link((tree / "photos/one.raw").c_str(), (tree / "docs/one-link.raw").c_str()) != 0) std::abort();
        saved = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
        indexFile = store.indexURL(saved.id);
        original = treeOf(*store.open(saved));
    }

    // Whether the scan opens as another tree (the damage went unnoticed).
    bool opensAsAnother() {
        try {
            return treeOf(*store.open(saved)) != original;
        } catch (const IndexError&) {
            return false;
        }
    }
};

struct Region {
    std::string name;
    size_t start = 0;
    size_t length = 0;
    int slot = 0;  // IndexFormat::Slot of an array; 0 for the header and the record
};

// The header and each array of a sound index, by the layout its counts give.
std::vector<Region> regionsOf(const std::string& bytes) {
    std::vector<Region> regions{{"header", 0, 512}};
    IndexFormat::Counts counts;
    int64_t* words[] = {&counts.nodes, &counts.namesLength, &counts.groups, &counts.groupMembers,
                        &counts.unreadable, &counts.unreadablePathBytes, &counts.stringsLength};
    for (int w = 1; w <= 7; ++w) std::memcpy(words[w - 1], bytes.data() + 8 * w, 8);
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    for (int s = IndexFormat::firstArraySlot; s < IndexFormat::slotCount; ++s) {
        const size_t start = size_t(layout.offsets[size_t(s)]);
        const size_t end = s + 1 < IndexFormat::slotCount ? size_t(layout.offsets[size_t(s + 1)]) : bytes.size();
        if (end > start)
            regions.push_back({std::string(IndexFormat::name(IndexFormat::Slot(s))), start, end - start, s});
    }
    return regions;
}

// Damage of each kind over `region`: `apply` gets each damaged copy and its
// name.
template <typename Apply>
void damage(const std::string& sound, const Region& region, Apply apply) {
    const size_t flips = std::min<size_t>(region.length * 8, 96);
    for (size_t k = 0; k < flips; ++k) {
        const size_t bit = region.length * 8 * k / flips + k % 8;
        if (bit >= region.length * 8) continue;
        std::string bytes = sound;
        bytes[region.start + bit / 8] = char(bytes[region.start + bit / 8] ^ (1 << (bit % 8)));
        apply(bytes, region.name + ": bit " + std::to_string(bit) + " flipped");
    }
    for (size_t run : {size_t(1), size_t(8), size_t(64)}) {
        for (const size_t at : {size_t(0), region.length / 2, region.length > run ? region.length - run : 0}) {
            for (char fill : {'\x00', '\xFF', '\x5A'}) {
                std::string bytes = sound;
                const size_t from = region.start + at;
                bytes.replace(from, std::min(run, bytes.size() - from), std::min(run, bytes.size() - from), fill);
                if (bytes == sound) continue;
                apply(bytes, region.name + ": " + std::to_string(run) + " bytes of " +
                                 std::to_string(uint8_t(fill)) + " at " + std::to_string(at));
            }
        }
    }
    for (const size_t at : {size_t(0), region.length / 2}) {
        apply(sound.substr(0, region.start + at), region.name + ": cut at " + std::to_string(at));
    }
}

TEST(SavedScanDamage, AnIndexOpensAsSavedOrIsDamaged) {
    DamagedScan f;
    const std::string sound = damagedFileText(f.indexFile);
    std::vector<std::string> passed;
    int cases = 0;
    for (const Region& region : regionsOf(sound)) {
        damage(sound, region, [&](const std::string& bytes, const std::string& what) {
            ++cases;
            writeDamaged(f.indexFile, bytes);
            if (f.opensAsAnother()) passed.push_back(what);
        });
    }
    writeDamaged(f.indexFile, sound);
    EXPECT_FALSE(f.opensAsAnother());
    std::string which;
    for (const std::string& what : passed) which += "\n  " + what;
    EXPECT_TRUE(passed.empty()) << passed.size() << " of " << cases << " damaged indexes opened as another tree:" << which;
}

// Every single-bit flip of every per-node array, opened by the store as a
// window opens it: refused as damaged, or shown exactly as the sound scan.
TEST(SavedScanDamage, EveryFlippedBitOfANodeArrayIsRefusedOrChangesNothingShown) {
    DamagedScan f;
    const std::string sound = damagedFileText(f.indexFile);
    const int64_t nodes = f.store.open(f.saved)->count();
    std::string wrong;
    int refused = 0, unchanged = 0, shownWrong = 0;
    for (const Region& region : regionsOf(sound)) {
        const auto slot = IndexFormat::Slot(region.slot);
        if (slot < IndexFormat::Slot::parent || slot > IndexFormat::Slot::dominantShare) continue;
        // The array's own bytes, not the padding after it.
        const size_t bits = size_t(nodes) * size_t(IndexFormat::elementWidth(slot)) * 8;
        int wrongHere = 0;
        for (size_t bit = 0; bit < bits; ++bit) {
            // In place: a file cut and written whole costs the disk far
            // more, thousands of times.
            const size_t byte = region.start + bit / 8;
            ASSERT_TRUE(putByte(f.indexFile, byte, char(sound[byte] ^ (1 << (bit % 8)))));
            try {
                if (treeOf(*f.store.open(f.saved)) == f.original) ++unchanged;
                else ++wrongHere;
            } catch (const IndexError& error) {
                EXPECT_EQ(error.which(), IndexError::Case::damaged) << region.name << " bit " << bit;
                ++refused;
            }
            ASSERT_TRUE(putByte(f.indexFile, byte, sound[byte]));
        }
        if (wrongHere > 0) wrong += "\n  " + region.name + ": " + std::to_string(wrongHere);
        shownWrong += wrongHere;
    }
    EXPECT_EQ(shownWrong, 0) << shownWrong << " flips opened and were shown wrong:" << wrong;
    EXPECT_GT(refused, 0);
    RecordProperty("refused", refused);
    RecordProperty("unchanged", unchanged);
    EXPECT_EQ(damagedFileText(f.indexFile), sound);
    EXPECT_FALSE(f.opensAsAnother());
}

TEST(SavedScanDamage, ARecordReadsAsWrittenOrIsNotListed) {
    DamagedScan f;
    const std::string recordFile = f.store.fileOf(f.saved.id, "json");
    const std::string sound = damagedFileText(recordFile);
    std::vector<std::string> passed;
    int cases = 0;
    damage(sound, Region{"record", 0, sound.size()}, [&](const std::string& bytes, const std::string& what) {
        ++cases;
        writeDamaged(recordFile, bytes);
        const std::vector<SavedScan> listed = f.store.list();
        if (listed.empty()) return;
        if (listed.size() != 1 || listed[0] != f.saved) {
            // Read as another record: it must then not open as a tree.
            try {
                f.store.open(listed[0]);
                passed.push_back(what);
            } catch (const IndexError&) {
            }
        }
    });
    std::string which;
    for (const std::string& what : passed) which += "\n  " + what;
    EXPECT_TRUE(passed.empty()) << passed.size() << " of " << cases << " damaged records read as others:" << which;
}

}  // namespace
}  // namespace varnel::test
