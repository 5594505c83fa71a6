// The checks of an index's names, sizes and other columns live in the scan's
// record: every store operation that writes an index file leaves its header
// as the format has it (nothing past the offsets) and writes the record with
// the checks of the file's names, of its allocated and logical sizes and of
// its dates, owners, flags and kinds; the store's open fails a file whose
// checked arrays differ from them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace saved_scan_checks_tests {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint64_t headerWord(const std::string& bytes, int w) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + 8 * w, 8);
    return word;
}

IndexFormat::Counts countsIn(const std::string& bytes) {
    IndexFormat::Counts counts;
    int64_t* words[] = {&counts.nodes, &counts.namesLength, &counts.groups, &counts.groupMembers,
                        &counts.unreadable, &counts.unreadablePathBytes, &counts.stringsLength};
    for (int w = 1; w <= 7; ++w) *words[w - 1] = int64_t(headerWord(bytes, w));
    return counts;
}

// Where the names array of an index file lies, from its header's counts.
struct NamesPlace {
    size_t at = 0;
    size_t length = 0;
    int64_t nodes = 0;
};

NamesPlace namesPlaceIn(const std::string& bytes) {
    const IndexFormat::Counts counts = countsIn(bytes);
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    return {size_t(layout.offset(IndexFormat::Slot::names)), size_t(counts.namesLength), counts.nodes};
}

// The check of the names an index file holds, summed here byte run by byte
// run rather than by the store's parts.
SavedScan::NamesCheck checkOfFile(const std::string& bytes) {
    const NamesPlace names = namesPlaceIn(bytes);
    IndexFormat::ArrayCheck check;
    for (size_t at = 0; at < names.length; at += 3)
        check.add(bytes.data() + names.at + at, std::min<size_t>(3, names.length - at));
    return {names.nodes, int64_t(names.length), check.word()};
}

// The check of the allocated and logical columns of an index file, summed
// here word by word in one pass over both.
SavedScan::SizesCheck sizesCheckOfFile(const std::string& bytes) {
    const IndexFormat::Counts counts = countsIn(bytes);
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    IndexFormat::ArrayCheck check;
    for (IndexFormat::Slot slot : {IndexFormat::Slot::allocated, IndexFormat::Slot::logical})
        check.add(bytes.data() + layout.offset(slot), size_t(counts.nodes) * 8);
    return {counts.nodes, check.word()};
}

// The check of the other columns no check of the file proves, summed here
// from the file's bytes: times and owners, then flags and the three kind
// columns, each run up to the array after it.
SavedScan::SizesCheck columnsCheckOfFile(const std::string& bytes) {
    using IndexFormat::Slot;
    const IndexFormat::Counts counts = countsIn(bytes);
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    IndexFormat::ArrayCheck check;
    for (const auto& [from, to] : {std::pair{Slot::modified, Slot::size}, std::pair{Slot::flags, Slot::names}})
        check.add(bytes.data() + layout.offset(from), size_t(layout.offset(to) - layout.offset(from)));
    return {counts.nodes, check.word()};
}

uint32_t nodeAt(const ScanIndex& index, const std::string& path) {
    const std::optional<uint32_t> node = index.nodeAtPath(path);
    if (!node) throw std::runtime_error("no node at " + path);
    return *node;
}

struct NamesFixture {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;

    NamesFixture() {
        makeFolder(tree / "docs");
        makeFolder(tree / "docs/inner");
        makeFile(tree / "docs/alpha.txt", 5000);
        makeFile(tree / "docs/inner/beta.txt", 9000);
        for (const char* name : {"gamma", "delta", "epsilon"}) makeFile(tree / name, 3000);
        auto result = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
        saved = result.saved;
        index = result.index;
    }
    std::string indexFile() const { return store.indexURL(saved.id); }
    // Removes `name` through the journal, records the summary as the
    // application does after an edit, and compacts. Returns that record.
    SavedScan compactWithout(const std::string& name) {
        store.record({IndexEdit::remove(nodeAt(*index, tree / name))}, saved, *index);
        const std::shared_ptr<ScanIndex> edited = store.open(saved);
        saved = store.refreshSummary(saved, *edited);
        EXPECT_TRUE(store.compact(saved, *edited, 0));
        return saved;
    }
};

// Each way the store writes an index: the header holds nothing past its
// offsets, and the record on disk carries the check of the file's names.
TEST(SavedScanNamesCheck, EveryIndexTheStoreWritesKeepsItsHeaderAndIsCheckedByItsRecord) {
    struct Case {
        const char* name;
        std::function<void(NamesFixture&)> write;
    };
    const std::vector<Case> cases{
        {"a full scan", [](NamesFixture&) {}},
        {"a folder rescan",
         [](NamesFixture& f) {
             makeFile(f.tree / "docs/zeta.txt", 100);
             f.store.rescan(nodeAt(*f.index, f.tree / "docs"), f.saved, *f.index, FullDiskAccess::granted,
                            "/nonexistent-home");
         }},
        {"a rescan of the root",
         [](NamesFixture& f) {
             makeFile(f.tree / "eta", 100);
             f.store.rescan(0, f.saved, *f.index, FullDiskAccess::granted, "/nonexistent-home");
         }},
        {"a compaction",
         [](NamesFixture& f) {
             f.compactWithout("gamma");
         }},
        {"a compaction before the record's count came down",
         [](NamesFixture& f) {
             f.store.record({IndexEdit::remove(nodeAt(*f.index, f.tree / "gamma"))}, f.saved, *f.index);
             ASSERT_TRUE(f.store.compact(f.saved, *f.store.open(f.saved), 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamesFixture f;
        c.write(f);
        const std::string bytes = bytesOf(f.indexFile());
        for (int w = IndexFormat::slotCount; w < IndexFormat::headerSize / 8; ++w)
            EXPECT_EQ(headerWord(bytes, w), 0u) << "word " << w;
        const std::optional<SavedScan> record = f.store.recordOnDisk(f.saved.id);
        ASSERT_TRUE(record.has_value());
        ASSERT_TRUE(record->namesCheck.has_value());
        EXPECT_EQ(*record->namesCheck, checkOfFile(bytes));
        ASSERT_TRUE(record->sizesCheck.has_value());
        EXPECT_EQ(*record->sizesCheck, sizesCheckOfFile(bytes));
        ASSERT_TRUE(record->columnsCheck.has_value());
        EXPECT_EQ(*record->columnsCheck, columnsCheckOfFile(bytes));

        // A name's byte changed, its length kept: the file alone is sound,
        // the record's check is not met.
        const NamesPlace names = namesPlaceIn(bytes);
        const std::string changedName = "epsilon";
        const size_t at = bytes.find(changedName, names.at);
        ASSERT_NE(at, std::string::npos);
        std::string damaged = bytes;
        damaged[at] = 'E';
        writeBytes(f.indexFile(), damaged);
        EXPECT_NO_THROW(ScanIndex::open(f.indexFile()));
        try {
            f.store.open(*record);
            ADD_FAILURE() << "the damaged names opened";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.reason(), "its names are damaged");
        }
        // A logical size's bit flipped: the file alone is sound, the
        // record's check is not met.
        writeBytes(f.indexFile(), bytes);
        const uint32_t epsilon = nodeAt(*ScanIndex::open(f.indexFile()), f.tree / "epsilon");
        const size_t logicalAt = size_t(headerWord(bytes, int(IndexFormat::Slot::logical))) + 8 * epsilon;
        damaged = bytes;
        damaged[logicalAt + 7] = char(damaged[logicalAt + 7] ^ 0x40);
        writeBytes(f.indexFile(), damaged);
        EXPECT_NO_THROW(ScanIndex::open(f.indexFile()));
        try {
            f.store.open(*record);
            ADD_FAILURE() << "the damaged sizes opened";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.reason(), "its sizes are damaged");
        }
        writeBytes(f.indexFile(), bytes);
        EXPECT_NO_THROW(f.store.open(*record));
    }
}

// Records without the check (written before it) and records whose check is
// of a file of other counts (the index written anew and the process gone
// before its record) open the index unchecked, as before.
// Names of more than two megabytes are summed in shares of a megabyte, each
// read in blocks: the record's check is still the one of the file's bytes,
// and a byte changed in any share, at its first or last byte or within, is
// told apart.
TEST(SavedScanNamesCheck, NamesOfSeveralMegabytesAreCheckedWholeByTheirRecord) {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    // 9,000 names of 250 bytes: 2.25 MB of names, the last share and its
    // last block not full.
    for (int i = 0; i < 9000; ++i) {
        std::string name = std::to_string(i);
        name += std::string(250 - name.size(), 'n');
        makeFile(tree / name, 0);
    }
    const SavedScan saved = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    const std::string indexFile = store.indexURL(saved.id);
    const std::string bytes = bytesOf(indexFile);
    const NamesPlace names = namesPlaceIn(bytes);
    ASSERT_GT(names.length, size_t(2) << 20);
    ASSERT_TRUE(saved.namesCheck.has_value());
    EXPECT_EQ(*saved.namesCheck, checkOfFile(bytes));
    ASSERT_EQ(store.recordOnDisk(saved.id), saved);

    const size_t share = size_t(1) << 20, block = size_t(128) << 10;
    for (size_t offset : {size_t(0), block - 1, block, share - 1, share, share + 3 * block + 17, 2 * share,
                          names.length - 1}) {
        SCOPED_TRACE(offset);
        std::string damaged = bytes;
        damaged[names.at + offset] = char(damaged[names.at + offset] ^ 0x01);
        writeBytes(indexFile, damaged);
        try {
            store.open(saved);
            ADD_FAILURE() << "the damaged names opened";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.reason(), "its names are damaged");
        }
    }
    writeBytes(indexFile, bytes);
    EXPECT_NO_THROW(store.open(saved));
}

TEST(SavedScanNamesCheck, RecordsWithoutAFittingCheckReadUnchecked) {
    struct Case {
        const char* name;
        std::function<SavedScan(NamesFixture&)> record;
    };
    const std::vector<Case> cases{
        {"a record written before the check",
         [](NamesFixture& f) {
             nlohmann::json object = nlohmann::json::parse(bytesOf(f.store.fileOf(f.saved.id, "json")));
             EXPECT_TRUE(object.contains("namesCheck"));
             object.erase("namesCheck");
             object.erase("check");
             writeBytes(f.store.fileOf(f.saved.id, "json"), object.dump(2));
             const std::optional<SavedScan> read = f.store.recordOnDisk(f.saved.id);
             EXPECT_TRUE(read && !read->namesCheck);
             return read.value_or(f.saved);
         }},
        {"a record of the index before a compaction",
         [](NamesFixture& f) {
             const SavedScan before = f.compactWithout("gamma");
             f.store.record(before);
             return before;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamesFixture f;
        const SavedScan record = c.record(f);
        const std::string bytes = bytesOf(f.indexFile());
        const size_t at = bytes.find("epsilon", namesPlaceIn(bytes).at);
        ASSERT_NE(at, std::string::npos);
        std::string changed = bytes;
        changed[at] = 'E';
        writeBytes(f.indexFile(), changed);
        try {
            f.store.open(record);
        } catch (const IndexError& error) {
            ADD_FAILURE() << error.reason();
        }
    }
}

// The allocated and logical sizes hold any value a file system gives, so no
// check of the file alone can tell a damaged one. Every single-bit flip of
// either column opens as saved or is refused as damaged, never as another
// size.
struct SizesFixture {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    SavedScan saved;

    SizesFixture() {
        makeFolder(tree / "docs");
        makeFile(tree / "docs/note.txt", 110);
        makeFile(tree / "big.bin", 70000);
        makeFile(tree / "holes.img", 1 << 20, true);
        makeFile(tree / "empty");
        saved = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    }
    std::string indexFile() const { return store.indexURL(saved.id); }
};

// Each column's values, node by node.
std::vector<int64_t> columnOf(const ScanIndex& index, IndexFormat::Slot slot) {
    std::vector<int64_t> values;
    for (int64_t i = 0; i < index.count(); ++i)
        values.push_back(slot == IndexFormat::Slot::logical ? index.logical()[i] : index.allocated()[i]);
    return values;
}

TEST(SavedScanSizesCheck, EveryFlippedBitOfASizeColumnOpensAsSavedOrIsDamaged) {
    for (IndexFormat::Slot slot : {IndexFormat::Slot::logical, IndexFormat::Slot::allocated}) {
        SCOPED_TRACE(std::string(IndexFormat::name(slot)));
        SizesFixture f;
        const std::vector<int64_t> saved = columnOf(*f.store.open(f.saved), slot);
        const std::string sound = bytesOf(f.indexFile());
        const size_t at = size_t(headerWord(sound, int(slot)));
        int refused = 0;
        std::vector<std::string> wrong;
        for (size_t bit = 0; bit < saved.size() * 64; ++bit) {
            std::string bytes = sound;
            bytes[at + bit / 8] = char(bytes[at + bit / 8] ^ (1 << (bit % 8)));
            writeBytes(f.indexFile(), bytes);
            try {
                const std::vector<int64_t> opened = columnOf(*f.store.open(f.saved), slot);
                if (opened != saved)
                    wrong.push_back("bit " + std::to_string(bit) + ": node " + std::to_string(bit / 64) + " reads " +
                                    std::to_string(opened[bit / 64]));
            } catch (const IndexError& error) {
                EXPECT_EQ(error.reason(), "its sizes are damaged") << "bit " << bit;
                ++refused;
            }
        }
        std::string which;
        for (const std::string& what : wrong) which += "\n  " + what;
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " flips opened with a wrong size:" << which;
        EXPECT_EQ(refused, int(saved.size() * 64));
        writeBytes(f.indexFile(), sound);
        EXPECT_EQ(columnOf(*f.store.open(f.saved), slot), saved);
    }
}

// An index saved before records kept a check opens as it did; the record
// gets the check with the next file the store writes.
TEST(SavedScanSizesCheck, ARecordWithoutTheCheckOpensAsBeforeUntilTheScanIsWrittenAgain) {
    struct Case {
        const char* member;
        std::optional<SavedScan::SizesCheck> SavedScan::*check;
        uint64_t (ScanIndex::*sum)() const;
    };
    for (const Case& c : {Case{"sizesCheck", &SavedScan::sizesCheck, &ScanIndex::sizesCheck},
                          Case{"columnsCheck", &SavedScan::columnsCheck, &ScanIndex::columnsCheck}}) {
        SCOPED_TRACE(c.member);
        SizesFixture f;
        const std::string recordFile = f.store.fileOf(f.saved.id, "json");
        nlohmann::json object = nlohmann::json::parse(bytesOf(recordFile));
        ASSERT_TRUE(object.contains(c.member));
        object.erase(c.member);
        object.erase("check");
        writeBytes(recordFile, object.dump(2));
        const std::optional<SavedScan> old = f.store.recordOnDisk(f.saved.id);
        ASSERT_TRUE(old.has_value());
        EXPECT_FALSE(((*old).*c.check).has_value());
        EXPECT_TRUE(old->namesCheck.has_value());
        const std::shared_ptr<ScanIndex> index = f.store.open(*old);

        const PreparedScan::Result rescanned =
            f.store.rescan(0, *old, *index, FullDiskAccess::granted, "/nonexistent-home");
        ASSERT_TRUE((rescanned.saved.*c.check).has_value());
        EXPECT_EQ((rescanned.saved.*c.check)->sum, ((*rescanned.index).*c.sum)());
        EXPECT_EQ(f.store.recordOnDisk(f.saved.id), rescanned.saved);
    }
}

// A record read before another process wrote the scan anew (a file grew,
// the tree kept its shape) holds the sizes of the earlier file: the index is
// checked against the record on disk before it is called damaged.
TEST(SavedScanSizesCheck, ARecordOlderThanTheFileIsCheckedAgainstTheOneOnDisk) {
    SizesFixture f;
    const SavedScan before = f.saved;
    makeFile(f.tree / "docs/note.txt", 90000);
    const SavedScan after =
        f.store.prepare(f.tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    ASSERT_EQ(after.id, before.id);
    ASSERT_EQ(after.sizesCheck->nodes, before.sizesCheck->nodes);
    ASSERT_NE(after.sizesCheck->sum, before.sizesCheck->sum);
    EXPECT_NO_THROW(f.store.open(before));

    // Damage is still told, whichever record the open is given.
    const std::string sound = bytesOf(f.indexFile());
    std::string bytes = sound;
    const size_t at = size_t(headerWord(sound, int(IndexFormat::Slot::logical))) + 8;
    bytes[at] = char(bytes[at] ^ 1);
    writeBytes(f.indexFile(), bytes);
    for (const SavedScan& record : {before, after}) {
        try {
            f.store.open(record);
            ADD_FAILURE() << "a damaged size opened";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.reason(), "its sizes are damaged");
        }
    }
}

}  // namespace saved_scan_checks_tests
}  // namespace varnel::test
