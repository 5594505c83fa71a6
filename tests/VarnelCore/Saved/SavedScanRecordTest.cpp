// A saved scan's record against what it describes: folders with odd names
// are recorded byte for byte and found again, an index that is not the
// record's is refused, and records no scan could have written are skipped.

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Platform/Text.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

PreparedScan::Result scanInto(const SavedScanStore& store, const std::string& root) {
    return store.prepare(root, FullDiskAccess::granted, "/nonexistent-home", false).run();
}

// The records of `store` whose root is `root`, byte for byte.
std::vector<SavedScan> recordsOf(const SavedScanStore& store, const std::string& root) {
    std::vector<SavedScan> found;
    for (SavedScan& record : store.list())
        if (record.rootPath == root) found.push_back(std::move(record));
    return found;
}

void writeRecordText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The IndexError that opening `saved` throws, as "case: reason", or "opened".
std::string openOutcome(const SavedScanStore& store, const SavedScan& saved) {
    try {
        store.open(saved);
        return "opened";
    } catch (const IndexError& error) {
        return error.which() == IndexError::Case::damaged ? "damaged: " + error.reason() : "another error";
    }
}

TEST(SavedScanRecord, OddFolderNamesAreSavedOnceAndFoundAgain) {
    TempFolder storeFolder, trees;
    const SavedScanStore store(storeFolder.path());
    // Nested folders of 250 bytes make a root path of about 3,800 bytes,
    // near the longest the system takes; its last folder is not UTF-8.
    std::string deep;
    for (int i = 0; i < 15; ++i) {
        if (i > 0) deep += "/";
        deep.append(249, char('a' + i));
        deep.push_back(i == 14 ? '\xff' : 'x');
    }
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"Latin-1, not UTF-8", "caf\xe9"},
        {"bytes no UTF-8 text holds", "\xff\xfe\x80"},
        {"a newline", "two\nlines"},
        {"a right-to-left override", "\xe2\x80\xae" "txt.exe"},
        {"a percent sign", "100%25"},
        {"a long path ending in Latin-1", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = trees / c.name;
        fs::create_directories(root);
        makeFile(root + "/file", 4000);
        ASSERT_LT(root.size(), size_t(PATH_MAX));

        const SavedScan first = scanInto(store, root).saved;
        EXPECT_EQ(first.rootPath, root);
        ASSERT_EQ(recordsOf(store, root).size(), 1u) << "the record reads back with the root's own bytes";
        const SavedScan listed = recordsOf(store, root).front();
        EXPECT_EQ(listed, first);
        EXPECT_TRUE(store.isAvailable(listed));
        EXPECT_EQ(store.open(listed)->rootPath(), root);
        const std::optional<SavedScan> same = store.saved(ScanTarget::identify(root));
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(same->id, first.id);

        // A new scan of the same folder replaces the saved one.
        makeFile(root + "/second", 10);
        const SavedScan again = scanInto(store, root).saved;
        EXPECT_EQ(again.id, first.id);
        EXPECT_EQ(recordsOf(store, root).size(), 1u);
        EXPECT_EQ(again.items, first.items + 1);
    }
    EXPECT_EQ(store.list().size(), std::size(cases)) << "one saved scan for each folder";
}

TEST(SavedScanRecord, RecordsWrittenBeforeRootsWereKeptByteForByteReadAsBefore) {
    TempFolder storeFolder, trees;
    const SavedScanStore store(storeFolder.path());
    const std::string root = trees / "caf\xe9";
    fs::create_directories(root);
    makeFile(root + "/file", 100);
    const SavedScan saved = scanInto(store, root).saved;
    // As such a record was written: the texts repaired, nothing else.
    nlohmann::json object = nlohmann::json::parse(toJSON(saved));
    ASSERT_TRUE(object.contains("rootPathBytes"));
    for (const char* key : {"rootPathBytes", "displayPathBytes", "pathInVolumeBytes", "volumeUUIDBytes", "check"})
        object.erase(key);
    writeRecordText(store.fileOf(saved.id, "json"), object.dump(2));

    const std::vector<SavedScan> listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rootPath, Text::repairedUTF8(root));
    EXPECT_EQ(openOutcome(store, listed[0]), "opened");
}

TEST(SavedScanRecord, AnIndexThatIsNotTheRecordsIsDamaged) {
    TempFolder storeFolder, trees;
    const SavedScanStore store(storeFolder.path());
    for (const char* name : {"one", "two", "two/inner"}) makeFolder(trees / name);
    makeFile(trees / "one/a", 100);
    makeFile(trees / "two/inner/b", 100);
    const SavedScan one = scanInto(store, trees / "one").saved;
    const SavedScan two = scanInto(store, trees / "two").saved;
    EXPECT_EQ(openOutcome(store, one), "opened");

    // Another folder's index in its place.
    fs::copy_file(store.indexURL(two.id), store.indexURL(one.id), fs::copy_options::overwrite_existing);
    EXPECT_EQ(openOutcome(store, one), "damaged: it is the index of another folder");
    // An index that holds fewer items than its record counts.
    SavedScan counted = two;
    counted.items = two.items + 1;
    EXPECT_EQ(openOutcome(store, counted), "damaged: it holds fewer items than its record");

    // Edits lower the count, and a root given with a final "/" is the
    // folder that a rescan of it scans ("/" dropped): all still open.
    const auto [slashed, index] = scanInto(store, trees / "two/");
    const uint32_t b = index->nodeAtPath(trees / "two/inner/b").value();
    store.record({IndexEdit::remove(b)}, slashed, *index);
    const SavedScan refreshed = store.refreshSummary(slashed, *store.open(slashed));
    EXPECT_EQ(refreshed.items, slashed.items - 1);
    EXPECT_EQ(openOutcome(store, refreshed), "opened");
    EXPECT_EQ(openOutcome(store, slashed), "opened") << "a record not yet refreshed after an edit";
    const auto rescanned = store.rescan(0, refreshed, *store.open(refreshed), FullDiskAccess::granted, "/nonexistent");
    EXPECT_EQ(rescanned.index->rootPath(), slashed.rootPath) << "a rescan of the root scans the root as given";
    EXPECT_EQ(openOutcome(store, rescanned.saved), "opened");
}

TEST(SavedScanRecord, RecordsNoScanCouldHaveWrittenAreSkipped) {
    TempFolder storeFolder, trees;
    const SavedScanStore store(storeFolder.path());
    makeFile(trees / "a", 100);
    const SavedScan base = scanInto(store, trees.path()).saved;
    const auto recordWith = [&](const std::string& rootPath, const std::string& extra = {}) {
        SavedScan record = base;
        record.id = newUUID();
        record.rootPath = rootPath;
        nlohmann::json object = nlohmann::json::parse(toJSON(record));
        if (!extra.empty()) object["padding"] = extra;
        writeRecordText(store.fileOf(record.id, "json"), object.dump(2));
        return record;
    };
    const std::string longest(PATH_MAX - 1, 'p');
    const SavedScan kept = recordWith("/" + longest.substr(1));
    recordWith("/" + std::string(900 * 1024, 'p'));                     // a 900 KB path
    recordWith("/" + longest);                                          // a path of PATH_MAX bytes
    recordWith(trees.path(), std::string(SavedScan::longestRecord, 'x'));  // a record past the limit
    // A FIFO named as a record is passed over, not waited on.
    ASSERT_EQ(::mkfifo(store.fileOf(newUUID(), "json").c_str(), 0600), 0);

    const std::vector<SavedScan> listed = store.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0] == kept || listed[1] == kept);
    EXPECT_TRUE(listed[0] == base || listed[1] == base);
}

}  // namespace
}  // namespace varnel::test
