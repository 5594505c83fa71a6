#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace saved_scan_rescan_tests {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t nodeAt(const ScanIndex& index, const std::string& path) {
    for (uint32_t node = 0; node < index.count(); ++node)
        if (index.path(node) == path && index.isPresent(node)) return node;
    throw std::runtime_error("no node at " + path);
}

// A saved scan of a small tree, its record dated back so that a rescan's
// new date shows, and an edit in its journal.
struct RescanFixture {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;

    RescanFixture() {
        makeFolder(tree / "docs");
        makeFolder(tree / "docs/old");
        makeFile(tree / "docs/a.txt", 5000);
        makeFile(tree / "docs/old/b.txt", 9000);
        for (const char* name : {"c1", "c2", "c3", "c4"}) makeFile(tree / name, 3000);
        auto result = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
        saved = result.saved;
        saved.scanned = saved.updated = 1000;
        store.record(saved);
        index = result.index;
    }
    void journal(const std::vector<std::string>& removed) {
        std::vector<IndexEdit> edits;
        for (const std::string& name : removed) edits.push_back(IndexEdit::remove(nodeAt(*index, tree / name)));
        store.record(edits, saved, *index);
    }
    std::string file(const char* extension) const { return store.fileOf(saved.id, extension); }
};

// Rescanning the root or a folder writes the scan's index anew with what the
// disk holds now, clears the journal, moves `updated` and keeps `scanned`,
// and leaves no scratch behind.
TEST(SavedScanRescan, RescanWritesTheIndexAndTheRecord) {
    for (const char* folder : {"", "/docs"}) {
        SCOPED_TRACE(folder);
        RescanFixture f;
        f.journal({"c1"});
        makeFile(f.tree / "docs/new.txt", 7000);
        makeFolder(f.tree / "docs/more");
        makeFile(f.tree / "docs/more/d.txt", 100);
        fs::remove(f.tree / "docs/old/b.txt");

        auto [saved, index] = f.store.rescan(nodeAt(*f.index, f.tree.path() + folder), f.saved, *f.index,
                                             FullDiskAccess::granted, "/nonexistent-home");
        EXPECT_EQ(namesIn(f.store.folder()),
                  (std::vector<std::string>{saved.id + ".journal", saved.id + ".json", saved.id + ".varnel"}));
        EXPECT_TRUE(IndexJournal::read(f.file("varnel")).empty());
        EXPECT_EQ(saved.scanned, 1000);
        EXPECT_GT(saved.updated, 1000);
        EXPECT_EQ(saved.items, index->count() - 1);
        EXPECT_EQ(saved.items, f.saved.items + 2);  // two entries more, one less
        EXPECT_EQ(saved.summary.scannedBytes, index->totalSize()[0]);
        EXPECT_EQ(f.store.list(), std::vector<SavedScan>{saved});

        nodeAt(*index, f.tree / "docs/more/d.txt");
        EXPECT_ANY_THROW(nodeAt(*index, f.tree / "docs/old/b.txt"));
        // What the store opens now is the rescanned index, with no edits to replay.
        auto opened = f.store.open(saved);
        EXPECT_EQ(opened->count(), index->count());
        EXPECT_EQ(opened->totalSize()[0], index->totalSize()[0]);
        nodeAt(*opened, f.tree / "c1");
    }
}

// A rescan that fails (the folder is gone, or the node is no folder) leaves
// index, journal and record as they were and no scratch behind.
TEST(SavedScanRescan, AFailedRescanChangesNothing) {
    struct Case {
        std::string folder;     // below the tree
        bool deleteFirst;       // the folder is deleted from disk before the rescan
        bool invalidArgument;   // the node is refused before anything is scanned
    };
    for (const Case& c : std::vector<Case>{{"/docs", true, false}, {"", true, false}, {"/c2", false, true}}) {
        SCOPED_TRACE(c.folder);
        RescanFixture f;
        f.journal({"c1", "docs/a.txt"});
        const std::string index = contents(f.file("varnel")), journal = contents(f.file("journal")),
                          record = contents(f.file("json"));
        const std::vector<std::string> names = namesIn(f.store.folder());
        const uint32_t node = nodeAt(*f.index, f.tree.path() + c.folder);
        if (c.deleteFirst) removeTree(f.tree.path() + c.folder);
        const auto rescan = [&] {
            f.store.rescan(node, f.saved, *f.index, FullDiskAccess::granted, "/nonexistent-home");
        };
        if (c.invalidArgument) EXPECT_THROW(rescan(), std::invalid_argument);
        else EXPECT_THROW(rescan(), ScanError);
        EXPECT_EQ(namesIn(f.store.folder()), names);
        EXPECT_EQ(contents(f.file("varnel")), index);
        EXPECT_EQ(contents(f.file("journal")), journal);
        EXPECT_EQ(contents(f.file("json")), record);
    }
}

// A folder rescan takes the rest of the scan from the open index: when its
// file was cut under it, the rescan stops before the saved scan is touched.
TEST(SavedScanRescan, AnIndexCutShortUnderItIsNeverSpliced) {
    RescanFixture f;
    const uint32_t docs = nodeAt(*f.index, f.tree.path() + "/docs");
    ASSERT_EQ(::truncate(f.file("varnel").c_str(), off_t(contents(f.file("varnel")).size() / 2)), 0);
    const std::string index = contents(f.file("varnel")), record = contents(f.file("json"));
    EXPECT_THROW(f.store.rescan(docs, f.saved, *f.index, FullDiskAccess::granted, "/nonexistent-home"), IndexError);
    EXPECT_EQ(contents(f.file("varnel")), index);
    EXPECT_EQ(contents(f.file("json")), record);
}

// compact rewrites the index without its removed nodes once the journal holds
// `threshold` edits; an unreadable journal counts only for a threshold of 0.
TEST(SavedScanRescan, CompactFollowsItsThreshold) {
    struct Case {
        int64_t threshold;
        bool damagedJournal;
        bool rewrites;
    };
    for (const Case& c : std::vector<Case>{{5, false, false}, {4, false, true}, {0, true, true}, {1, true, false}}) {
        SCOPED_TRACE(std::to_string(c.threshold) + (c.damagedJournal ? " damaged" : ""));
        RescanFixture f;
        if (!c.damagedJournal) f.journal({"c1", "c2", "c3", "docs/old"});
        auto edited = f.store.open(f.saved);
        if (c.damagedJournal) std::ofstream(f.file("journal")) << "not a journal";
        const std::string before = contents(f.file("varnel")), journal = contents(f.file("journal"));

        EXPECT_EQ(f.store.compact(f.saved, *edited, c.threshold), c.rewrites);
        if (!c.rewrites) {
            EXPECT_EQ(contents(f.file("varnel")), before);
            EXPECT_EQ(contents(f.file("journal")), journal);
            continue;
        }
        EXPECT_TRUE(IndexJournal::read(f.file("varnel")).empty());
        auto compact = ScanIndex::open(f.file("varnel"));
        EXPECT_EQ(compact->count(), int64_t(edited->totalCount()[0]));
        EXPECT_EQ(compact->totalSize()[0], edited->totalSize()[0]);
        EXPECT_EQ(compact->count(), f.index->count() - (c.damagedJournal ? 0 : 5));
        EXPECT_EQ(namesIn(f.store.folder()),
                  (std::vector<std::string>{f.saved.id + ".journal", f.saved.id + ".json", f.saved.id + ".varnel"}));
    }
}

}  // namespace
}  // namespace varnel::test
