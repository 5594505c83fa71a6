// The check of an index's names lives in the scan's record: every store
// operation that writes an index file leaves its header as the format has it
// (nothing past the offsets) and writes the record with the check of the
// file's names; the store's open fails a file whose names differ from it.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace saved_scan_names_check_tests {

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

// Where the names array of an index file lies, from its header's counts.
struct NamesPlace {
    size_t at = 0;
    size_t length = 0;
    int64_t nodes = 0;
};

NamesPlace namesPlaceIn(const std::string& bytes) {
    IndexFormat::Counts counts;
    int64_t* words[] = {&counts.nodes, &counts.namesLength, &counts.groups, &counts.groupMembers,
                        &counts.unreadable, &counts.unreadablePathBytes, &counts.stringsLength};
    for (int w = 1; w <= 7; ++w) *words[w - 1] = int64_t(headerWord(bytes, w));
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    return {size_t(layout.offset(IndexFormat::Slot::names)), size_t(counts.namesLength), counts.nodes};
}

// The check of the names an index file holds, summed here byte run by byte
// run rather than by the store's parts.
SavedScan::NamesCheck checkOfFile(const std::string& bytes) {
    const NamesPlace names = namesPlaceIn(bytes);
    IndexFormat::NamesCheck check;
    for (size_t at = 0; at < names.length; at += 3)
        check.add(bytes.data() + names.at + at, std::min<size_t>(3, names.length - at));
    return {names.nodes, int64_t(names.length), check.word()};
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
        writeBytes(f.indexFile(), bytes);
        EXPECT_NO_THROW(f.store.open(*record));
    }
}

// Records without the check (written before it) and records whose check is
// of a file of other counts (the index written anew and the process gone
// before its record) open the index unchecked, as before.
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

}  // namespace saved_scan_names_check_tests
}  // namespace varnel::test
