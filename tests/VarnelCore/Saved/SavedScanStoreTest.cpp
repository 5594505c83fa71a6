#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/ScratchMount.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A store in a fresh folder, and a small tree to scan.
struct StoreFixture {
    TempFolder storeFolder;
    TempFolder tree;
    SavedScanStore store{storeFolder.path()};

    StoreFixture() {
        makeFolder(tree / "docs");
        makeFile(tree / "docs/a.txt", 5000);
        makeFile(tree / "b.jpg", 70000);
    }
    PreparedScan::Result scan() const {
        return store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent-home", false).run();
    }
};

TEST(SavedScanStore, ScanListOpenAndRemove) {
    StoreFixture f;
    auto [saved, index] = f.scan();
    EXPECT_EQ(saved.items, 3);
    EXPECT_EQ(saved.rootPath, f.tree.path());
    EXPECT_EQ(saved.scanned, saved.updated);
    EXPECT_EQ(saved.summary.scannedBytes, index->totalSize()[0]);
    EXPECT_EQ(f.storeFolder.names(),
              (std::vector<std::string>{saved.id + ".journal", saved.id + ".json", saved.id + ".varnel"}));
    EXPECT_TRUE(IndexJournal::read(f.store.indexURL(saved.id)).empty());
    // Saved scans are private.
    EXPECT_EQ(modeOf(f.store.fileOf(saved.id, "json")), 0600u);
    EXPECT_EQ(modeOf(f.store.fileOf(saved.id, "journal")), 0600u);
    EXPECT_EQ(modeOf(f.store.indexURL(saved.id)), 0600u);

    EXPECT_EQ(f.store.list(), std::vector<SavedScan>{saved});
    auto opened = f.store.open(saved);
    EXPECT_EQ(opened->count(), index->count());
    EXPECT_TRUE(f.store.isAvailable(saved));

    f.store.remove(saved);
    EXPECT_TRUE(f.storeFolder.names().empty());
    EXPECT_TRUE(f.store.list().empty());
    EXPECT_NO_THROW(f.store.remove(saved));  // nothing left to remove is no failure
}

TEST(SavedScanStore, ScanningThePlaceAgainReusesItsIdAndDropsItsJournal) {
    StoreFixture f;
    auto first = f.scan().saved;
    writeText(f.store.fileOf(first.id, "journal"), "edits");
    f.store.open(first);
    EXPECT_TRUE(f.store.journalWasSetAside(first));
    writeText(f.store.fileOf(first.id, "journal"), "edits");
    makeFile(f.tree / "new", 10);
    auto second = f.scan().saved;
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.items, first.items + 1);
    EXPECT_FALSE(f.store.journalWasSetAside(second));
    EXPECT_EQ(f.store.list(), std::vector<SavedScan>{second});
}

TEST(SavedScanStore, ListsOnlySoundRecordsNewestFirst) {
    StoreFixture f;
    auto base = f.scan().saved;
    f.store.remove(base);
    auto record = [&](int64_t updated) {
        SavedScan s = base;
        s.id = newUUID();
        s.updated = updated;
        f.store.record(s);
        return s;
    };
    SavedScan older = record(100), newer = record(300), tie1 = record(200);
    // Not listed: another extension, another letter case, a link, a record
    // too large, a record whose id is not its file name, and no JSON at all.
    SavedScan elsewhere = record(400);
    fs::rename(f.store.fileOf(elsewhere.id, "json"), f.store.folder() + "/" + elsewhere.id + ".JSON");
    SavedScan linked = record(500);
    fs::rename(f.store.fileOf(linked.id, "json"), f.storeFolder / "outside");
    makeLink(f.storeFolder / "outside", f.store.fileOf(linked.id, "json"));
    writeText(f.store.folder() + "/" + newUUID() + ".json", std::string(2 << 20, ' ') + toJSON(base));
    SavedScan renamed = record(600);
    fs::rename(f.store.fileOf(renamed.id, "json"), f.store.fileOf(newUUID(), "json"));
    writeText(f.store.fileOf(newUUID(), "json"), "{ not json");
    writeText(f.store.folder() + "/notes.txt", "x");

    EXPECT_EQ(f.store.list(), (std::vector<SavedScan>{newer, tie1, older}));
    EXPECT_TRUE(SavedScanStore(f.storeFolder / "missing").list().empty());
}

TEST(SavedScanStore, ARecordNeverPointsOutsideTheStore) {
    StoreFixture f;
    auto saved = f.scan().saved;
    makeFile(f.storeFolder / "victim.json", 10);
    SavedScan hostile = saved;
    hostile.id = "../victim";
    EXPECT_ANY_THROW(f.store.remove(hostile));
    EXPECT_ANY_THROW(f.store.record(hostile));
    EXPECT_THROW(f.store.open(hostile), IndexError);
    EXPECT_TRUE(fs::exists(f.storeFolder / "victim.json"));
}

// A scan of the volume that holds the store: the index the scan writes there
// is no unaccounted space. On a tmpfs every byte used is a file's block, so
// the oracle is the volume's own count: what it uses now, less the scan's two
// files, is what the scan found.
TEST(SavedScanStore, TheScansOwnIndexIsNotUnaccounted) {
    TempFolder temp;
    const std::string volume = temp / "volume";
    makeFolder(volume);
    ScratchMount mount = ScratchMount::tmpfs(volume, "size=64m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    makeFolder(volume + "/store");
    makeFolder(volume + "/docs");
    for (int i = 0; i < 400; ++i) makeFile(volume + "/docs/f" + std::to_string(i), 100 + i);
    makeFile(volume + "/big", 3 << 20);
    SavedScanStore store(volume + "/store");
    auto blocks = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return int64_t(st.st_blocks) * 512;
    };

    // The first scan leaves its part files behind it; the second also
    // replaces an index, and finds the first one's files in the store. The
    // volume is read once the scan is over.
    SavedScan saved;
    std::shared_ptr<ScanIndex> index;
    int64_t foundOwn = 0, lastOwn = 0;
    for (int round = 0; round < 2; ++round) {
        foundOwn = lastOwn;
        SCOPED_TRACE(round);
        index.reset();  // a window lets the old index go as the new one comes
        PreparedScan::Result result =
            store.prepare(volume, FullDiskAccess::granted, "/nonexistent-home", false).run();
        saved = result.saved;
        index = result.index;
        ASSERT_EQ(saved.summary.target, ScanSummary::Target::volume);
        const int64_t indexBytes = blocks(store.indexURL(saved.id));
        ASSERT_GT(indexBytes, 0);
        const int64_t used = VolumeSpace::read(volume)->used;
        // The journal's blocks are the room it keeps past its end: the store's too.
        const int64_t journalBytes = blocks(store.fileOf(saved.id, "journal"));
        const int64_t own = indexBytes + blocks(store.fileOf(saved.id, "json")) + journalBytes;
        EXPECT_EQ(used - own + foundOwn, saved.summary.scannedBytes);
        EXPECT_EQ(saved.summary.unaccountedBytes, 0);
        EXPECT_EQ(saved.summary.wholeBytes, saved.summary.scannedBytes);
        lastOwn = own;
    }
    const int64_t indexBytes = blocks(store.indexURL(saved.id));

    // After the item is deleted and removed from the index, the same.
    ASSERT_EQ(::unlink((volume + "/big").c_str()), 0);
    index->remove(index->nodeAtPath(volume + "/big").value());
    const SavedScan refreshed = store.refreshSummary(saved, *index);
    EXPECT_EQ(VolumeSpace::read(volume)->used - indexBytes - blocks(store.fileOf(saved.id, "json")) -
                  blocks(store.fileOf(saved.id, "journal")) + foundOwn,
              refreshed.summary.scannedBytes);
    EXPECT_EQ(refreshed.summary.unaccountedBytes, 0);
}

TEST(SavedScanStore, UserStoreIsPrivate) {
    TempFolder data;
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (data / "share").c_str(), 1);
    SavedScanStore store = SavedScanStore::applicationSupport();
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(store.folder(), data / "share/Varnel");
    EXPECT_EQ(modeOf(store.folder()), 0700u);
}

TEST(SavedScanStore, AvailabilityFollowsTheRoot) {
    StoreFixture f;
    auto saved = f.scan().saved;
    EXPECT_TRUE(f.store.isAvailable(saved));
    SavedScan gone = saved;
    gone.rootPath = f.tree / "missing";
    EXPECT_FALSE(f.store.isAvailable(gone));
}

}  // namespace
}  // namespace varnel::test
