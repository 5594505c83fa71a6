// Scans that the folder of saved scans cannot take: with its disk full the
// scan is made all the same, kept in memory and shown unsaved, and its
// deletes and their undo work for as long as the window lives; saved scans
// of a read-only data folder open, and what is deleted from them leaves
// the window while the saved scan stays as it was. A scan saved before its
// disk filled up still takes deletes, and opens afterwards as the disk is,
// also after a delete cut short.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/DeleteModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/Executor.h"
#include "VarnelCore/Index/IndexEdit.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/KilledDelete.h"
#include "support/ScopedEnvironment.h"
#include "support/ScratchMount.h"
#include "support/TempFolder.h"

namespace varnel {
namespace unsaved_scan_tests {

using test::drain;
using test::GatedStore;
using test::makeFile;
using test::makeFolder;
using test::settle;

const QString fullMessage =
    QStringLiteral("Your disk is full, so this scan is not saved. Free some space and rescan to keep it.");

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The names in `folder`, hidden ones too.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// The app model's store lies on a tmpfs of the test's own (the saved-scans
// folder of the fixture), the Trash in a home beside it.
struct Fixture : test::AppModelFixture {
    test::ScopedEnvironment environment;
    std::string scans = storeFolder / "scans";
    test::ScratchMount mount = test::ScratchMount::tmpfs(scans, "size=4m");

    Fixture() {
        environment.set("HOME", home.path()).set("XDG_DATA_HOME", home / ".local/share");
        test::makeHomeTrash(home.path());
        volumes.existing.insert(home.path());
    }
    ~Fixture() { PoolExecutor::pool().waitForDone(); }

    // A window with the app model's own store (no gate).
    std::unique_ptr<ScanModel> window(const std::string& root) {
        auto model = std::make_unique<ScanModel>(*app, keyOf(root), ScanModel::Services{nullptr, &clock, home.path(), {}});
        app->attach(model.get());
        return model;
    }
};

std::string said(const ScanModel& model) { return model.message() ? model.message()->toStdString() : "(nothing)"; }

uint32_t nodeOf(const ScanModel& model, const std::string& path) {
    auto node = model.open()->index->nodeAtPath(path);
    return node ? *node : ScanIndex::none;
}

// Asks for `action` on the item at `path` and confirms it; waits for its end.
void removeItem(ScanModel& model, DeleteAction action, const std::string& path) {
    const uint32_t node = nodeOf(model, path);
    ASSERT_NE(node, ScanIndex::none) << path;
    model.deletes().ask(action, {node}, std::nullopt);
    ASSERT_TRUE(settle([&] { return model.deletes().plan().has_value(); }));
    model.deletes().confirm();
    ASSERT_TRUE(settle([&] { return !model.deletes().working(); }));
    drain();
}

TEST(UnsavedScan, AFullDataFolderGetsTheScanInMemoryWithItsDeletesAndUndo) {
    Fixture f;
    if (!f.mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    ASSERT_TRUE(test::fillWithFiller(f.scans));
    const std::string root = f.home / "Documents";
    makeFolder(root);
    makeFolder(root + "/docs");
    makeFile(root + "/docs/a.txt", 5000);
    makeFile(root + "/b.jpg", 70000);
    f.volumes.existing.insert(root);
    auto model = f.window(root);

    model->perform(ScanIntent::scan("Documents", 0));
    ASSERT_TRUE(settle([&] { return !model->running(); }));
    ASSERT_TRUE(model->open()) << said(*model);
    EXPECT_EQ(model->message(), std::optional<QString>(fullMessage));
    EXPECT_NE(nodeOf(*model, root + "/docs/a.txt"), ScanIndex::none);
    EXPECT_EQ(model->open()->index->count(), 4);
    EXPECT_FALSE(model->isReadOnly());
    // Nothing of it reached the full folder, and nothing is listed as saved.
    EXPECT_EQ(namesIn(f.scans), std::vector<std::string>{"filler"});
    f.app->refresh();
    EXPECT_FALSE(f.app->saved(Fixture::keyOf(root)));

    // A move to the Trash leaves the view; Undo brings it back.
    removeItem(*model, DeleteAction::moveToTrash, root + "/b.jpg");
    EXPECT_FALSE(exists(root + "/b.jpg"));
    EXPECT_EQ(nodeOf(*model, root + "/b.jpg"), ScanIndex::none);
    ASSERT_EQ(model->deletes().lastTrash().size(), 1u);
    EXPECT_EQ(model->message(), std::optional<QString>(fullMessage));
    model->deletes().undoTrash();
    ASSERT_TRUE(settle([&] { return !model->deletes().working(); }));
    drain();
    EXPECT_TRUE(exists(root + "/b.jpg"));
    ASSERT_TRUE(settle([&] { return nodeOf(*model, root + "/b.jpg") != ScanIndex::none; }));

    // A delete at once, and a folder rescan, in memory too.
    removeItem(*model, DeleteAction::deleteImmediately, root + "/docs/a.txt");
    EXPECT_FALSE(exists(root + "/docs/a.txt"));
    EXPECT_EQ(nodeOf(*model, root + "/docs/a.txt"), ScanIndex::none);
    makeFile(root + "/docs/c.txt", 300);
    model->rescan(nodeOf(*model, root + "/docs"));
    ASSERT_TRUE(settle([&] { return !model->rescanning(); }));
    EXPECT_NE(nodeOf(*model, root + "/docs/c.txt"), ScanIndex::none) << said(*model);
    EXPECT_EQ(namesIn(f.scans), std::vector<std::string>{"filler"});

    // With room again, a rescan is saved.
    ASSERT_EQ(::unlink((f.scans + "/filler").c_str()), 0);
    model->rescan(model->open()->saved, "Documents", 0);
    ASSERT_TRUE(settle([&] { return !model->running() && model->open(); }));
    EXPECT_FALSE(model->message());
    f.app->refresh();
    EXPECT_TRUE(f.app->saved(Fixture::keyOf(root)));
}

// The folder had room by its figures, and the scan's files still did not
// fit: the scan is made again in memory, once.
TEST(UnsavedScan, AScanWhoseFilesDidNotFitIsMadeAgainInMemory) {
    test::AppModelFixture f;
    const std::string root = f.tree("T");
    auto store = ScanStore::keepingUnsaved(f.store);
    auto model = std::make_unique<ScanModel>(*f.app, f.keyOf(root), ScanModel::Services{store, &f.clock, f.home.path(), {}});
    model->perform(ScanIntent::scan("T", 0));
    ASSERT_TRUE(model->running());
    f.store->gate(GatedStore::runCall, 0)->open(std::make_exception_ptr(ScanError::indexNotWritten(EDQUOT)));
    ASSERT_TRUE(settle([&] { return !model->running() && model->open(); }));
    EXPECT_EQ(f.store->calls(GatedStore::prepareCall), 1u);
    EXPECT_EQ(model->message(),
              std::optional<QString>("Your disk quota is used up, so this scan is not saved. Free some space and "
                                     "rescan to keep it."));
    EXPECT_NE(nodeOf(*model, root + "/docs/a.txt"), ScanIndex::none);
    EXPECT_EQ(store->unsavedBecause(model->open()->saved.id), EDQUOT);
}

// A data folder on a read-only disk: its saved scan opens and says it cannot
// change; a delete from it acts on the disk and leaves the window, while the
// saved scan keeps what it held; a new scan is shown unsaved.
TEST(UnsavedScan, AReadOnlyDataFolderOpensItsScansAndKeepsThemAsSaved) {
    Fixture f;
    if (!f.mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const std::string root = f.home / "Pictures";
    makeFolder(root);
    makeFile(root + "/a.jpg", 5000);
    makeFile(root + "/b.jpg", 70000);
    f.volumes.existing.insert(root);
    const auto [saved, index] = f.save(root);
    ASSERT_TRUE(f.mount.remountReadOnly());
    const std::vector<std::string> before = namesIn(f.scans);

    auto model = f.window(root);
    model->perform(ScanIntent::open());
    ASSERT_TRUE(settle([&] { return model->open().has_value(); }));
    EXPECT_EQ(model->message(),
              std::optional<QString>("Your data folder is on a read-only disk, so this saved scan cannot record "
                                     "changes. What you delete leaves this window until it closes; the saved scan "
                                     "keeps it."));

    removeItem(*model, DeleteAction::deleteImmediately, root + "/b.jpg");
    EXPECT_FALSE(exists(root + "/b.jpg"));
    EXPECT_EQ(nodeOf(*model, root + "/b.jpg"), ScanIndex::none)
        << said(*model);
    EXPECT_NE(nodeOf(*model, root + "/a.jpg"), ScanIndex::none);
    EXPECT_EQ(namesIn(f.scans), before);
    EXPECT_TRUE(SavedScanStore(f.scans).open(saved)->nodeAtPath(root + "/b.jpg")) << "the saved scan is as it was";

    model->perform(ScanIntent::scan("Pictures", 0));
    ASSERT_TRUE(settle([&] { return !model->running() && model->open(); }));
    EXPECT_EQ(model->message(),
              std::optional<QString>("Your data folder is on a read-only disk, so this scan is not saved."));
    EXPECT_EQ(nodeOf(*model, root + "/b.jpg"), ScanIndex::none);
}

// A saved scan of a folder of some size on a read-only data folder opens,
// with and without a delete in its journal, and shows what the saved scan
// holds: every item of it (the oracle: the saved scan opened straight from
// its store), with its bytes, items, kind and date, and nothing else.
TEST(UnsavedScan, AReadOnlyDataFolderOpensSavedScansOfAnySize) {
    for (const bool withDelete : {false, true}) {
        SCOPED_TRACE(withDelete ? "with a delete in its journal" : "without edits");
        Fixture f;
        if (!f.mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
        const std::string root = f.home / "Projects";
        makeFolder(root);
        for (int folder = 0; folder < 30; ++folder) {
            const std::string at = root + "/part" + std::to_string(folder);
            makeFolder(at);
            for (int file = 0; file < 40; ++file) {
                const std::string name = "/f" + std::to_string(file) + (file % 3 ? ".txt" : ".jpg");
                makeFile(at + name, 100 * (folder * 40 + file + 1));
            }
        }
        f.volumes.existing.insert(root);
        const auto [saved, index] = f.save(root);
        ASSERT_EQ(index->count(), 1 + 30 + 30 * 40);
        if (withDelete) {
            const auto gone = index->nodeAtPath(root + "/part7");
            ASSERT_TRUE(gone);
            SavedScanStore(f.scans).record({IndexEdit::remove(*gone)}, saved, *index);
        }
        const std::shared_ptr<ScanIndex> oracle = SavedScanStore(f.scans).open(saved);
        ASSERT_TRUE(f.mount.remountReadOnly());

        auto model = f.window(root);
        model->perform(ScanIntent::open());
        ASSERT_TRUE(settle([&] { return model->open().has_value() || model->message().has_value(); }));
        ASSERT_TRUE(model->open().has_value()) << said(*model);
        const ScanIndex& shown = *model->open()->index;
        EXPECT_EQ(shown.totalCount()[0], oracle->totalCount()[0]);
        EXPECT_EQ(shown.totalSize()[0], oracle->totalSize()[0]);
        EXPECT_EQ(nodeOf(*model, root + "/part7") == ScanIndex::none, withDelete);
        for (uint32_t node = 1; node < oracle->count(); ++node) {
            if (!oracle->isPresent(node)) continue;
            const std::string path = oracle->path(node);
            const uint32_t at = nodeOf(*model, path);
            ASSERT_NE(at, ScanIndex::none) << path;
            EXPECT_EQ(shown.totalSize()[at], oracle->totalSize()[node]) << path;
            EXPECT_EQ(shown.totalCount()[at], oracle->totalCount()[node]) << path;
            EXPECT_EQ(shown.kind(at), oracle->kind(node)) << path;
            EXPECT_EQ(shown.modified()[at], oracle->modified()[node]) << path;
        }
    }
}

// A window's model opens `root`'s saved scan and shows what the disk holds:
// the root's and each folder's items and bytes as a fresh scan finds them.
// Returns the model, open.
std::unique_ptr<ScanModel> opensAsTheDisk(Fixture& f, const std::string& root) {
    auto model = f.window(root);
    model->perform(ScanIntent::open());
    EXPECT_TRUE(settle([&] { return model->open().has_value() && !model->rescanning(); }));
    drain();
    if (!model->open()) return model;
    test::TempFolder oracleStore;
    const auto fresh =
        SavedScanStore(oracleStore.path()).prepare(root, FullDiskAccess::granted, f.home.path(), false).run();
    const ScanIndex& shown = *model->open()->index;
    EXPECT_EQ(shown.totalCount()[0], fresh.index->totalCount()[0]) << said(*model);
    EXPECT_EQ(shown.totalSize()[0], fresh.index->totalSize()[0]) << said(*model);
    for (uint32_t node = 1; node < fresh.index->count(); ++node) {
        const std::string path = fresh.index->path(node);
        const uint32_t at = nodeOf(*model, path);
        EXPECT_NE(at, ScanIndex::none) << path;
        if (at != ScanIndex::none) {
            EXPECT_EQ(shown.totalSize()[at], fresh.index->totalSize()[node]) << path;
        }
    }
    return model;
}

// Saved while the disk had room, then the disk filled: a delete from the
// scan is done, leaves the window and is kept, with nothing said but what
// was done. The tree lies on another disk, so the delete frees nothing on
// the full one.
TEST(UnsavedScan, ADeleteFromASavedScanWorksOnAFullDataFolder) {
    Fixture f;
    if (!f.mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const std::string root = f.home / "Downloads";
    makeFolder(root);
    makeFolder(root + "/old");
    for (int i = 0; i < 30; ++i) makeFile(root + "/old/f" + std::to_string(i), 2000);
    makeFile(root + "/keep.iso", 9000);
    f.volumes.existing.insert(root);
    f.save(root);
    ASSERT_TRUE(test::fillWithFiller(f.scans));

    {
        auto model = f.window(root);
        model->perform(ScanIntent::open());
        ASSERT_TRUE(settle([&] { return model->open().has_value(); }));
        EXPECT_FALSE(model->message()) << said(*model);
        for (const std::string item : {"/old", "/keep.iso"}) {
            SCOPED_TRACE(item);
            removeItem(*model, DeleteAction::deleteImmediately, root + item);
            EXPECT_FALSE(exists(root + item)) << said(*model);
            EXPECT_EQ(nodeOf(*model, root + item), ScanIndex::none) << said(*model);
            EXPECT_FALSE(model->message()) << said(*model);
            ASSERT_TRUE(model->deletes().status()) << said(*model);
            EXPECT_EQ(model->deletes().status()->outcome.done, 1);
            EXPECT_TRUE(model->deletes().status()->outcome.failures.empty());
        }
    }
    drain();
    auto again = opensAsTheDisk(f, root);
    EXPECT_FALSE(again->message()) << said(*again);
}

// A process killed while it deleted from the saved scan on the full disk,
// after it noted its intent: the next open shows what the disk holds and
// says that the delete did not finish. The tree shares the full disk.
TEST(UnsavedScan, AKillMidDeleteOnAFullDataFolderReopensAsTheDisk) {
    Fixture f;
    if (!f.mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const std::string root = f.scans + "/T";
    makeFolder(root);
    makeFolder(root + "/big");
    for (int i = 0; i < 400; ++i) makeFile(root + "/big/f" + std::to_string(i), 3000);
    makeFile(root + "/kept.txt", 500);
    f.volumes.existing.insert(root);
    const auto [saved, index] = f.save(root);
    ASSERT_TRUE(test::fillWithFiller(f.scans));
    const std::string big = root + "/big";

    const SavedScanStore store(f.scans);
    const auto noteIntent = [&store, &big, &scan = saved, &mapped = index] {
        store.recordDeleteIntent({big}, scan, *mapped);
    };
    ASSERT_TRUE(test::killMidDelete(noteIntent, big, 100));
    ASSERT_EQ(SavedScanStore(f.scans).unfinishedDeletes(saved), std::vector<std::string>{big});

    auto model = opensAsTheDisk(f, root);
    EXPECT_EQ(model->message(), std::optional<QString>(QStringLiteral(
                                    "A delete of “big” did not finish. Varnel rescanned what it touched.")));
    EXPECT_TRUE(SavedScanStore(f.scans).unfinishedDeletes(saved).empty()) << "the delete is closed";
}

}  // namespace unsaved_scan_tests
}  // namespace varnel
