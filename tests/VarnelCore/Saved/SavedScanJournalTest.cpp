#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

struct JournalStore {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;

    JournalStore() {
        makeFolder(tree / "docs");
        makeFile(tree / "docs/a.txt", 5000);
        makeFile(tree / "docs/b.txt", 3000);
        makeFile(tree / "c.jpg", 70000);
        auto result = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
        saved = result.saved;
        index = result.index;
    }
    uint32_t node(const std::string& relative) const { return index->nodeAtPath(tree / relative).value(); }
};

TEST(SavedScanJournal, OpenReplaysRecordedEdits) {
    JournalStore f;
    const uint32_t a = f.node("docs/a.txt"), docs = f.node("docs"), c = f.node("c.jpg");
    const std::vector<IndexEdit> edits = {IndexEdit::remove(a), IndexEdit::move(c, docs, "moved.jpg")};
    // Appends from several threads at once all land, each whole.
    std::vector<std::thread> threads;
    for (const IndexEdit& edit : edits) threads.emplace_back([&f, edit] { f.store.record({edit}, f.saved, *f.index); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(IndexJournal::read(f.store.indexURL(f.saved.id)).size(), 2u);

    EXPECT_EQ(f.index->apply(edits), 2);
    auto opened = f.store.open(f.saved);
    EXPECT_FALSE(opened->isPresent(a));
    EXPECT_EQ(opened->nodeAtPath(f.tree / "docs/moved.jpg"), std::optional<uint32_t>(c));
    EXPECT_EQ(opened->totalSize()[0], f.index->totalSize()[0]);
    EXPECT_EQ(opened->children(docs), f.index->children(docs));
    EXPECT_FALSE(f.store.journalWasSetAside(f.saved));
}

TEST(SavedScanJournal, DamagedJournalIsSetAsideAndTheScanOpensUnedited) {
    JournalStore f;
    const std::string journal = f.store.fileOf(f.saved.id, "journal");
    f.store.record({IndexEdit::remove(f.node("c.jpg"))}, f.saved, *f.index);
    std::string bytes;
    {
        std::ifstream in(journal, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes[40] = 9;  // the first record's operation, a remove (1), made unknown
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;

    auto opened = f.store.open(f.saved);
    EXPECT_EQ(opened->totalSize()[0], f.index->totalSize()[0]);
    EXPECT_TRUE(f.store.journalWasSetAside(f.saved));
    EXPECT_TRUE(IndexJournal::read(f.store.indexURL(f.saved.id)).empty());  // no record before the bad one

    // The next append starts afresh; the set-aside file stays until cleared.
    f.store.record({IndexEdit::remove(f.node("docs"))}, f.saved, *opened);
    EXPECT_EQ(f.store.open(f.saved)->totalCount()[0], 2u);
    EXPECT_TRUE(f.store.journalWasSetAside(f.saved));
}

// A store restored from a copy (`cp -a`: the same bytes and times, new file
// numbers): its journal no longer binds to its index, so it opens without
// the edits, and the journal is set aside whole, never thrown away.
TEST(SavedScanJournal, ARestoredStoreSetsItsJournalAside) {
    JournalStore f;
    const uint32_t c = f.node("c.jpg");
    f.store.record({IndexEdit::remove(c)}, f.saved, *f.index);
    TempFolder restored;
    ASSERT_EQ(std::system(("cp -a '" + f.storeFolder.path() + "/.' '" + restored.path() + "'").c_str()), 0);
    const SavedScanStore copy(restored.path());
    std::string journal;
    {
        std::ifstream in(copy.fileOf(f.saved.id, "journal"), std::ios::binary);
        journal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(journal.empty());
    EXPECT_FALSE(copy.journalWasSetAside(f.saved));

    auto opened = copy.open(f.saved);
    EXPECT_TRUE(opened->isPresent(c));
    EXPECT_TRUE(copy.journalWasSetAside(f.saved));
    std::ifstream in(copy.fileOf(f.saved.id, "journal-damaged"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), journal);
}

// The latest damaged journal of a scan is kept whatever follows (a rescan,
// a compaction, a new scan of the place) until the scan is removed; the scan
// tells of lost changes only until its index is written anew.
TEST(SavedScanJournal, TheLatestDamagedJournalIsKeptUntilTheScanIsRemoved) {
    JournalStore f;
    const std::string journal = f.store.fileOf(f.saved.id, "journal");
    const std::string aside = f.store.fileOf(f.saved.id, "journal-damaged");
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Records an edit, then changes the operation of the journal's last
    // record to an unknown one; gives the damaged bytes.
    const auto damageAfter = [&](const IndexEdit& edit, const ScanIndex& index) {
        f.store.record({edit}, f.saved, index);
        std::string bytes = bytesOf(journal);
        bytes[bytes.size() - 15] = 9;
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
        return bytes;
    };

    const std::string first = damageAfter(IndexEdit::remove(f.node("c.jpg")), *f.index);
    std::shared_ptr<ScanIndex> opened = f.store.open(f.saved);
    EXPECT_TRUE(f.store.journalWasSetAside(f.saved));
    EXPECT_EQ(bytesOf(aside), first);

    const std::string second = damageAfter(IndexEdit::remove(f.node("docs/a.txt")), *opened);
    ASSERT_NE(second, first);
    opened = f.store.open(f.saved);
    EXPECT_TRUE(f.store.journalWasSetAside(f.saved));
    EXPECT_EQ(bytesOf(aside), second) << "a second damage did not replace the first copy";

    const PreparedScan::Result rescanned =
        f.store.rescan(0, f.saved, *opened, FullDiskAccess::granted, "/nonexistent-home");
    f.saved = rescanned.saved;
    EXPECT_FALSE(f.store.journalWasSetAside(f.saved));
    EXPECT_EQ(bytesOf(aside), second) << "a rescan removed the copy";
    f.store.record({IndexEdit::remove(1)}, f.saved, *rescanned.index);
    ASSERT_TRUE(f.store.compact(f.saved, *f.store.open(f.saved), 0));
    EXPECT_FALSE(f.store.journalWasSetAside(f.saved));
    EXPECT_EQ(bytesOf(aside), second) << "a compaction removed the copy";
    const SavedScan again =
        f.store.prepare(f.tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run().saved;
    ASSERT_EQ(again.id, f.saved.id);
    EXPECT_FALSE(f.store.journalWasSetAside(again));
    EXPECT_EQ(bytesOf(aside), second) << "a new scan of the place removed the copy";

    f.store.remove(again);
    EXPECT_EQ(f.storeFolder.names(), std::vector<std::string>{}) << "the scan's files outlast it";
}

TEST(SavedScanJournal, EditsOfAReplacedIndexAreRefused) {
    JournalStore f;
    // A new scan of the same place replaces the index file under the index
    // still open from the first one.
    makeFile(f.tree / "new", 10);
    auto again = f.store.prepare(f.tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
    ASSERT_EQ(again.saved.id, f.saved.id);
    EXPECT_THROW(f.store.record({IndexEdit::remove(1)}, f.saved, *f.index), IndexError);
    EXPECT_TRUE(IndexJournal::read(f.store.indexURL(f.saved.id)).empty());
    EXPECT_NO_THROW(f.store.record({IndexEdit::remove(1)}, again.saved, *again.index));
}

}  // namespace
}  // namespace varnel::test

namespace varnel::test {
namespace {

// Deletes begun and never finished outlast edits, compactions and rescans,
// until they are finished; a damaged record of one sets the journal aside.
TEST(SavedScanJournal, UnfinishedDeletesOutlastCompactionAndRescan) {
    JournalStore f;
    const std::string a = f.tree / "docs/a.txt", c = f.tree / "c.jpg";
    EXPECT_TRUE(f.store.unfinishedDeletes(f.saved).empty());
    f.store.recordDeleteIntent({a, c}, f.saved, *f.index);
    EXPECT_EQ(f.store.unfinishedDeletes(f.saved), (std::vector<std::string>{a, c}));
    f.store.record({IndexEdit::remove(f.node("docs/a.txt"))}, f.saved, *f.index);

    // As the application does after edits: the record counts what is left.
    f.saved = f.store.refreshSummary(f.saved, *f.store.open(f.saved));
    ASSERT_TRUE(f.store.compact(f.saved, *f.store.open(f.saved), 0));
    EXPECT_EQ(f.store.unfinishedDeletes(f.saved), (std::vector<std::string>{a, c}));
    std::shared_ptr<ScanIndex> compacted = f.store.open(f.saved);
    EXPECT_FALSE(compacted->nodeAtPath(a).has_value());

    const auto rescanned = f.store.rescan(compacted->nodeAtPath(f.tree / "docs").value(), f.saved, *compacted,
                                          FullDiskAccess::granted, "/nonexistent-home");
    EXPECT_EQ(f.store.unfinishedDeletes(rescanned.saved), (std::vector<std::string>{a, c}));
    f.store.recordDeleteFinished(rescanned.saved, *rescanned.index);
    EXPECT_TRUE(f.store.unfinishedDeletes(rescanned.saved).empty());
    EXPECT_FALSE(f.store.journalWasSetAside(rescanned.saved));

    // A damaged byte in a delete's path: the journal is set aside, as any.
    f.store.recordDeleteIntent({c}, rescanned.saved, *rescanned.index);
    const std::string journal = f.store.fileOf(f.saved.id, "journal");
    std::string bytes;
    {
        std::ifstream in(journal, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes[bytes.size() - 6] ^= 0x01;  // the path's last byte
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_TRUE(f.store.unfinishedDeletes(rescanned.saved).empty());
    f.store.open(rescanned.saved);
    EXPECT_TRUE(f.store.journalWasSetAside(rescanned.saved));
}

}  // namespace
}  // namespace varnel::test
