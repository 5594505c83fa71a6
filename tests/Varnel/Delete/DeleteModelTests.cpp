// The delete half of the scan model, on real saved scans of trees in a home
// of the test's own (its Trash inside), with a fake helper client and the
// helper's state from fixed units; two windows over overlapping scans
// follow each other. The store's journal writes wait at gates where the
// order of the steps is the point.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTest>

#include "Varnel/Delete/DeleteSheet.h"
#include "Varnel/Delete/DeleteTexts.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/VarnelButtonStyle.h"
#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/Executor.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanStore.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Platform/ScanTime.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "tests/Varnel/Model/AppModelFixture.h"
#include "tests/Varnel/Model/FixedUnits.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace varnel {
namespace delete_model_tests {

using test::drain;
using test::GatedStore;
using test::makeFile;
using test::makeFolder;
using test::settle;

struct Fixture : test::FixedUnitsFirst, test::AppModelFixture {
    test::ScopedEnvironment environment;
    std::string trash = home / ".local/share/Trash";
    // What the fake helper client was asked (on the delete's worker), and a
    // gate it may wait at.
    std::mutex helperLock;
    std::vector<std::vector<std::string>> helperCalls;
    std::shared_ptr<test::Gate> helperGate;
    std::vector<std::vector<std::string>> askedOfHelper() {
        std::lock_guard<std::mutex> hold(helperLock);
        return helperCalls;
    }

    Fixture() : AppModelFixture(helperOnUnits()) {
        environment.set("HOME", home.path()).set("XDG_DATA_HOME", home / ".local/share");
        test::makeHomeTrash(home.path());
        volumes.existing.insert(home.path());
    }
    // The find models' work on the pool reads HOME: it ends before the
    // environment is put back.
    ~Fixture() { PoolExecutor::pool().waitForDone(); }

    // A window on `root`, its saved scan made now and shown.
    // `user`: whose folders need no administrator (the process's by default);
    // `trash`: the Trash Empty Trash empties (the one found for `root` by default).
    std::unique_ptr<ScanModel> window(const std::string& root, std::optional<uid_t> user = std::nullopt,
                                      std::optional<std::string> trash = std::nullopt) {
        auto model = std::make_unique<ScanModel>(*app, keyOf(root), ScanModel::Services{store, &clock, home.path(), {}});
        model->deletes().setServices({[this](const std::vector<std::string>& paths, std::atomic<int64_t>*) {
                                      std::shared_ptr<test::Gate> gate;
                                      {
                                          std::lock_guard<std::mutex> hold(helperLock);
                                          helperCalls.push_back(paths);
                                          gate = helperGate;
                                      }
                                      if (gate) gate->pass();
                                      std::vector<HelperDeleteResult> results;
                                      for (const std::string& path : paths) {
                                          test::removeTree(path);
                                          results.push_back({path, 0, "", false});
                                      }
                                      return PrivilegedHelper::DeleteOutcome(results);
                                  },
                                  user, std::move(trash)});
        auto [saved, index] = SavedScanStore(storeFolder / "scans")
                                  .prepare(root, FullDiskAccess::granted, home.path(), false)
                                  .run();
        volumes.existing.insert(root);
        app->refresh();
        model->show(saved, index, false);
        app->attach(model.get());
        return model;
    }
    static ScanWindowKey keyOf(const std::string& root) { return ScanWindowKey::of(ScanTarget::identify(root)); }
    // Every background task ended and the helper's state read: a plan that
    // was going to be shown is shown by now.
    void quiet() {
        drain();
        ASSERT_TRUE(settle([&] { return !app->helper().refreshing(); }));
    }
    // Lets the journal writes and reopens of every window pass.
    void passJournals() { store->holding = false; }
};

uint32_t nodeOf(const ScanModel& model, const std::string& path) {
    auto node = model.open()->index->nodeAtPath(path);
    return node ? *node : ScanIndex::none;
}

// Runs the main thread's events for a while without waiting for the pool,
// where a task waits at a closed gate.
void turns() {
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The paths of a saved scan opened afresh from its files, and of a fresh
// scan of the disk: the journal is right when they agree.
std::set<std::string> pathsOf(const ScanIndex& index) {
    std::set<std::string> paths;
    for (uint32_t node = 0; int64_t(node) < index.count(); ++node) {
        if (index.isPresent(node)) paths.insert(index.path(node));
    }
    return paths;
}

TEST(DeleteModel, RequestsThatMayNotRunNowDoNothing) {
    Fixture f;
    f.passJournals();
    const std::string root = f.home / "Documents";
    makeFolder(root);
    makeFolder(root + "/docs");
    makeFile(root + "/docs/a.txt", 5000);
    makeFile(root + "/b.jpg", 70000);
    auto model = f.window(root);
    const uint32_t docs = nodeOf(*model, root + "/docs"), b = nodeOf(*model, root + "/b.jpg");

    // Only the root and map-only tiles: no sheet, no message.
    model->deletes().ask(DeleteAction::moveToTrash, {0, MapNode::unaccounted}, std::nullopt);
    f.quiet();
    EXPECT_FALSE(model->deletes().plan());
    EXPECT_FALSE(model->message());
    // Ids of another generation of the index are refused.
    model->deletes().ask(DeleteAction::moveToTrash, {b}, std::nullopt, IndexIdentity{1, 2, 3});
    f.quiet();
    EXPECT_FALSE(model->deletes().plan());

    model->deletes().ask(DeleteAction::deleteImmediately, {docs, b}, QStringLiteral("Old things"));
    EXPECT_EQ(model->deletes().label(), std::optional<QString>("Old things"));
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    EXPECT_EQ(model->deletes().plan()->items.size(), 2u);
    EXPECT_FALSE(model->deletes().plan()->helperReady);
    EXPECT_EQ(model->deletes().plan()->helperNote, f.app->helper().explanation());
    // While a plan is up, no folder rescan renumbers its nodes.
    EXPECT_FALSE(model->canRescanFolders());
    model->rescan(docs);
    EXPECT_FALSE(model->rescanning());
    model->deletes().cancel();
    EXPECT_FALSE(model->deletes().plan());
    EXPECT_FALSE(model->deletes().label());
    EXPECT_TRUE(model->canRescanFolders());

    // During a folder rescan nothing asks, and nothing is undone.
    f.store->holding = true;
    model->rescan(docs);
    ASSERT_TRUE(model->rescanning());
    model->deletes().ask(DeleteAction::moveToTrash, {b}, std::nullopt);
    model->deletes().askEmptyTrash();
    turns();
    EXPECT_FALSE(model->deletes().plan());
    EXPECT_FALSE(model->message());
    f.store->gate(GatedStore::rescanCall, 0, model->open()->saved.id)->open();
    ASSERT_TRUE(settle([&] { return !model->rescanning(); }));
    f.passJournals();

    // Nor on a read-only scan.
    f.volumes.existing.erase(root);
    model->show(model->open()->saved, model->open()->index, false);
    ASSERT_TRUE(model->isReadOnly());
    model->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*model, root + "/b.jpg")}, std::nullopt);
    f.quiet();
    EXPECT_FALSE(model->deletes().plan());
}

// A move to the Trash in a scan of the home: the worker, then the journal
// and the reopen, then the other windows, then the undo list with the map
// on the Trash, then the finished status; an undo puts the items back in
// reverse, leaving one whose name was taken.
TEST(DeleteModel, AMoveToTrashIsJournaledToldAndUndone) {
    Fixture f;
    const std::string documents = f.home / "Documents";
    makeFolder(documents);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) makeFile(documents + "/" + name, 9000);
    f.passJournals();
    auto home = f.window(f.home.path());
    auto other = f.window(documents);
    f.store->holding = true;
    const std::string homeID = home->open()->saved.id, otherID = other->open()->saved.id;
    std::vector<uint32_t> nodes;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) nodes.push_back(nodeOf(*home, documents + "/" + name));

    home->deletes().ask(DeleteAction::moveToTrash, nodes, std::nullopt);
    ASSERT_TRUE(settle([&] { return home->deletes().plan().has_value(); }));
    home->deletes().confirm();
    EXPECT_FALSE(home->deletes().plan());
    ASSERT_TRUE(home->deletes().working());
    EXPECT_EQ(home->deletes().status()->text, "Moving 3 items to the Trash");
    // The worker is done when the journal write arrives; nothing is told yet.
    ASSERT_TRUE(settle([&] { return f.store->calls(GatedStore::recordCall) == 1; }));
    EXPECT_FALSE(exists(documents + "/one.txt"));
    EXPECT_NE(nodeOf(*other, documents + "/one.txt"), ScanIndex::none);
    f.store->gate(GatedStore::recordCall, 0, homeID)->open();
    f.store->gate(GatedStore::openCall, 0, homeID)->open();
    // Reopened, then told: the other window journals its removals.
    ASSERT_TRUE(settle([&] { return f.store->calls(GatedStore::recordCall) == 2; }));
    EXPECT_EQ(nodeOf(*home, documents + "/one.txt"), ScanIndex::none);
    EXPECT_TRUE(home->deletes().status()->which == DeleteStatus::Case::finished);
    f.store->gate(GatedStore::recordCall, 0, otherID)->open();
    f.store->gate(GatedStore::openCall, 0, otherID)->open();
    ASSERT_TRUE(settle([&] { return nodeOf(*other, documents + "/one.txt") == ScanIndex::none; }));

    const DeleteOutcome& outcome = home->deletes().status()->outcome;
    EXPECT_EQ(outcome.done, 3);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_FALSE(outcome.trashOutsideScan);
    EXPECT_EQ(home->deletes().lastDeletedLabel(), std::optional<QString>("3 items"));
    ASSERT_EQ(home->deletes().lastTrash().size(), 3u);
    // Nothing follows the items into the Trash: there emptying it would be
    // what the window offers next.
    EXPECT_FALSE(home->map().selection().has_value());
    EXPECT_NE(nodeOf(*home, f.trash + "/files/one.txt"), ScanIndex::none);

    // Undo, with one name taken meanwhile.
    const TrashedItem first = home->deletes().lastTrash()[0];
    const TrashedItem taken = home->deletes().lastTrash()[1];
    makeFile(taken.original, 5);
    f.passJournals();
    home->deletes().undoTrash();
    EXPECT_TRUE(home->deletes().lastTrash().empty());
    ASSERT_TRUE(home->deletes().working());
    EXPECT_EQ(home->deletes().status()->text, "Putting back 3 items");
    EXPECT_EQ(home->deletes().status()->progress, nullptr);
    ASSERT_TRUE(settle([&] { return !home->deletes().working(); }));
    drain();
    const DeleteOutcome& back = home->deletes().status()->outcome;
    EXPECT_TRUE(back.putBack);
    EXPECT_EQ(back.done, 2);
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_EQ(back.failures[0].code, EEXIST);
    EXPECT_EQ(test::readBytes(taken.original).size(), 5u);
    // The selection is on what came back, no longer on the Trash.
    EXPECT_EQ(home->map().selection(), std::optional<uint32_t>(nodeOf(*home, first.original)));
    // The home window and its saved scan hold the items where they are now.
    const auto reopened = SavedScanStore(f.storeFolder / "scans").open(home->open()->saved);
    EXPECT_EQ(pathsOf(*reopened), pathsOf(*home->open()->index));
    const auto fresh = SavedScanStore(f.storeFolder / "scans")
                           .prepare(f.home.path(), FullDiskAccess::granted, f.home.path(), false)
                           .run();
    std::set<std::string> now = pathsOf(*fresh.index);
    std::set<std::string> shown = pathsOf(*home->open()->index);
    // The fresh scan also sees the new item and the Trash's info records.
    EXPECT_TRUE(std::includes(now.begin(), now.end(), shown.begin(), shown.end()));
    // The other window does not hold the Trash: the items coming back from
    // it are the ones it holds as removed, restored.
    ASSERT_TRUE(settle([&] { return nodeOf(*other, first.original) != ScanIndex::none; }));
    EXPECT_FALSE(other->message());
}

// Delete and Return on an item that lies in the Trash: the sheet says it is
// there already and Return (on Cancel, where the focus starts) changes
// nothing; Tab to the delete at once it offers and Return asks for that,
// in a sheet of its own. Never does the item go to the Trash again.
TEST(DeleteModel, AnItemInTheTrashIsNeverMovedThereAgain) {
    Fixture f;
    makeFile(f.home / "old-report.pdf", 20000);
    const std::string item = Deleter::moveToTrash(f.home / "old-report.pdf");
    ASSERT_EQ(item, f.trash + "/files/old-report.pdf");
    const std::string record = f.trash + "/info/old-report.pdf.trashinfo";
    f.passJournals();
    auto model = f.window(f.home.path());
    // The sheet on the model's plan, its answers wired as the window wires them.
    const auto sheetOnPlan = [&] {
        model->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*model, item)});
        EXPECT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
        auto sheet = std::make_unique<DeleteSheet>(
            *model->deletes().plan(), [&] { model->deletes().confirm(); }, [&] { model->deletes().cancel(); });
        sheet->show();
        QApplication::setActiveWindow(sheet.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return sheet;
    };
    auto sheet = sheetOnPlan();
    EXPECT_EQ(sheet->findChild<KitText*>(QStringLiteral("delete title"))->text(),
              "\u201Cold-report.pdf\u201D is already in the Trash");
    EXPECT_EQ(sheet->actionButton()->text(), "Delete Immediately\u2026");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(model->deletes().plan());

    sheet = sheetOnPlan();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->actionButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(settle([&] {
        return model->deletes().plan() && model->deletes().plan()->action == DeleteAction::deleteImmediately;
    }));
    ASSERT_EQ(model->deletes().plan()->items.size(), 1u);
    EXPECT_EQ(model->deletes().plan()->items[0].id, item);
    model->deletes().cancel();
    f.quiet();
    EXPECT_FALSE(model->deletes().working());
    EXPECT_FALSE(model->deletes().status());
    EXPECT_TRUE(exists(item) && exists(record));
    EXPECT_FALSE(exists(f.trash + "/files/old-report 2.pdf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.trash + "/info"), {}), 1);
}

// The edits of one window reach another over an overlapping scan, its
// journal included, also when the window that deleted closes meanwhile.
TEST(DeleteModel, OtherWindowsFollowAndAClosedWindowStillFinishes) {
    Fixture f;
    f.passJournals();
    const std::string documents = f.home / "Documents";
    makeFolder(documents);
    makeFolder(documents + "/theirs");
    makeFile(documents + "/theirs/data", 1000);
    makeFile(documents + "/old.zip", 50000);
    // Seen by uid 65534 the folder is another's: it goes to the helper,
    // which is ready and waits.
    auto docs = f.window(documents, 65534);
    auto home = f.window(f.home.path());
    QPointer<ScanModel> deleting = docs.release();
    f.units->ready = true;
    f.helperGate = std::make_shared<test::Gate>();

    deleting->deletes().ask(DeleteAction::deleteImmediately,
                  {nodeOf(*deleting, documents + "/old.zip"), nodeOf(*deleting, documents + "/theirs")}, std::nullopt);
    ASSERT_TRUE(settle([&] { return deleting->deletes().plan().has_value(); }));
    ASSERT_TRUE(deleting->deletes().plan()->helperReady);
    deleting->deletes().confirm();
    ASSERT_TRUE(settle([&] { return f.askedOfHelper().size() == 1; }));
    EXPECT_EQ(f.askedOfHelper()[0], std::vector<std::string>{documents + "/theirs"});
    // Closed while it works: it lives on to finish.
    f.app->detach(deleting);
    deleting->close();
    deleting->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(deleting.isNull());
    f.helperGate->open();
    ASSERT_TRUE(settle([&] { return deleting.isNull(); }));
    drain();
    EXPECT_FALSE(exists(documents + "/old.zip"));
    EXPECT_EQ(nodeOf(*home, documents + "/old.zip"), ScanIndex::none);
    EXPECT_EQ(nodeOf(*home, documents + "/theirs"), ScanIndex::none);
    const auto reopened = SavedScanStore(f.storeFolder / "scans").open(home->open()->saved);
    EXPECT_EQ(reopened->nodeAtPath(documents + "/old.zip"), std::nullopt);
    auto docsSaved = f.app->saved(Fixture::keyOf(documents));
    ASSERT_TRUE(docsSaved);
    EXPECT_EQ(SavedScanStore(f.storeFolder / "scans").open(*docsSaved)->nodeAtPath(documents + "/old.zip"),
              std::nullopt);
}

// While a delete works or a folder rescan runs, changes from other windows
// wait and undo is refused; they apply to the scan that comes out.
TEST(DeleteModel, NothingIsLostWhileAFolderRescanOrADeleteRuns) {
    Fixture f;
    f.passJournals();
    const std::string root = f.home / "Projects";
    makeFolder(root);
    makeFolder(root + "/src");
    for (const char* name : {"a", "b", "c"}) makeFile(root + "/src/" + name, 3000);
    auto model = f.window(root);
    const std::string id = model->open()->saved.id;

    model->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*model, root + "/src/a")}, std::nullopt);
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return !model->deletes().working(); }));
    drain();
    ASSERT_EQ(model->deletes().lastTrash().size(), 1u);

    // A folder rescan: the undo waits for it to end, the changes too.
    f.store->holding = true;
    makeFile(root + "/src/new", 100);
    model->rescan(nodeOf(*model, root + "/src"));
    ASSERT_TRUE(model->rescanning());
    model->deletes().undoTrash();
    EXPECT_FALSE(model->deletes().status()->isWorking());
    EXPECT_EQ(model->deletes().lastTrash().size(), 1u);
    ::unlink((root + "/src/b").c_str());
    model->applyExternal({{PathChange::Removed{root + "/src/b"}}});
    f.store->gate(GatedStore::rescanCall, 0, id)->open();
    f.passJournals();
    ASSERT_TRUE(settle([&] { return !model->rescanning(); }));
    drain();
    EXPECT_NE(nodeOf(*model, root + "/src/new"), ScanIndex::none);
    EXPECT_EQ(nodeOf(*model, root + "/src/b"), ScanIndex::none);
    const auto reopened = SavedScanStore(f.storeFolder / "scans").open(model->open()->saved);
    EXPECT_EQ(reopened->nodeAtPath(root + "/src/b"), std::nullopt);
    EXPECT_NE(reopened->nodeAtPath(root + "/src/new"), std::nullopt);
    // The rescan renumbered the nodes: its show dropped the undo list.
    EXPECT_TRUE(model->deletes().lastTrash().empty());
}

// A plan made before the scan was rescanned names nodes of the old index:
// confirmed afterwards, its items are found again by path, and the saved
// scan agrees with the disk.
TEST(DeleteModel, APlanConfirmedAfterARescanNamesTheNewNodes) {
    Fixture f;
    f.passJournals();
    const std::string root = f.home / "Music";
    makeFolder(root);
    makeFolder(root + "/album");
    for (const char* name : {"01.flac", "02.flac", "03.flac"}) makeFile(root + "/album/" + name, 20000);
    auto model = f.window(root);
    model->deletes().ask(DeleteAction::deleteImmediately, {nodeOf(*model, root + "/album/02.flac")}, std::nullopt);
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));

    // The scan is rescanned under the plan (here from the store directly):
    // new files renumber the nodes.
    for (const char* name : {"00.flac", "000.flac", "0000.flac"}) makeFile(root + "/album/" + name, 90000);
    const SavedScanStore store(f.storeFolder / "scans");
    auto rescanned = store.rescan(0, model->open()->saved, *model->open()->index, FullDiskAccess::granted, f.home.path());
    model->show(rescanned.saved, rescanned.index, false);
    ASSERT_NE(model->deletes().plan()->generation, model->open()->index->identity());

    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return model->deletes().status() && !model->deletes().working(); }));
    drain();
    EXPECT_FALSE(exists(root + "/album/02.flac"));
    const auto disk = store.prepare(root, FullDiskAccess::granted, f.home.path(), false).run();
    const auto saved = f.app->saved(Fixture::keyOf(root));
    ASSERT_TRUE(saved);
    EXPECT_EQ(pathsOf(*store.open(*saved)), pathsOf(*disk.index));
    EXPECT_EQ(pathsOf(*model->open()->index), pathsOf(*disk.index));
}

TEST(DeleteModel, EmptyTrashListsTheScansTrashAndDropsAListingForAnotherScan) {
    Fixture f;
    f.passJournals();
    auto model = f.window(f.home.path());
    EXPECT_EQ(model->deletes().trashFolder(), f.trash);
    model->deletes().askEmptyTrash();
    ASSERT_TRUE(settle([&] { return model->message().has_value(); }));
    EXPECT_EQ(model->message(), std::optional<QString>("The Trash is empty."));

    makeFile(f.trash + "/files/old", 1000);
    makeFile(f.trash + "/info/old.trashinfo", 60);
    // Listed for this scan, then another scan is shown: the listing is dropped.
    const std::string music = f.home / "Music";
    makeFolder(music);
    const auto other = SavedScanStore(f.storeFolder / "scans")
                           .prepare(music, FullDiskAccess::granted, f.home.path(), false)
                           .run();
    const SavedScan homeSaved = model->open()->saved;
    const auto homeIndex = model->open()->index;
    model->deletes().askEmptyTrash();
    model->show(other.saved, other.index, false);
    f.quiet();
    EXPECT_FALSE(model->deletes().plan());

    model->show(homeSaved, homeIndex, false);
    model->deletes().askEmptyTrash();
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    EXPECT_EQ(model->deletes().plan()->action, DeleteAction::emptyTrash);
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return model->deletes().status() && !model->deletes().working(); }));
    drain();
    EXPECT_EQ(model->deletes().status()->outcome.done, 1);
    EXPECT_FALSE(exists(f.trash + "/files/old") || exists(f.trash + "/info/old.trashinfo"));
    EXPECT_TRUE(model->deletes().status()->outcome.measured.has_value());
}

// A Trash handed in with the delete services is the one Empty Trash empties;
// the Trash the scan's volume would use is left alone.
TEST(DeleteModel, EmptyTrashEmptiesTheTrashHandedIn) {
    Fixture f;
    f.passJournals();
    const std::string given = f.home / "Given Trash";
    for (const std::string& folder : {given, given + "/files", given + "/info"}) makeFolder(folder, 0700);
    makeFile(given + "/files/old", 1000);
    makeFile(given + "/info/old.trashinfo", 60);
    makeFile(f.trash + "/files/kept", 1000);
    makeFile(f.trash + "/info/kept.trashinfo", 60);
    auto model = f.window(f.home.path(), std::nullopt, given);
    EXPECT_EQ(model->deletes().trashFolder(), given);
    model->deletes().askEmptyTrash();
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return model->deletes().status() && !model->deletes().working(); }));
    drain();
    EXPECT_FALSE(exists(given + "/files/old") || exists(given + "/info/old.trashinfo"));
    EXPECT_TRUE(exists(f.trash + "/files/kept") && exists(f.trash + "/info/kept.trashinfo"));
}

}  // namespace delete_model_tests
}  // namespace varnel

namespace varnel::delete_model_tests {

// Every entry below `root` with its inode, links not followed: what must
// stay as it is when a delete leaves everything alone.
std::map<std::string, ino_t> entriesBelow(const std::string& root) {
    std::map<std::string, ino_t> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0) entries[entry.path().string()] = info.st_ino;
    }
    return entries;
}

bool mountable(const std::string& from, const std::string& onto) {
    return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Another item takes the chosen item's path between the sheet and the
// confirmation: nothing goes, neither the item chosen (now elsewhere or
// hidden) nor the one that took its path, and the toast names the item as
// changed instead of telling a success.
TEST(DeleteModel, AnItemSwappedAfterThePlanIsLeftAlone) {
    struct Swap {
        const char* name;
        const char* chosen;                                    // below the root
        std::function<bool(const std::string& root)> apply;  // false: not possible here
    };
    const auto rename = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " " << std::strerror(errno);
    };
    const std::vector<Swap> swaps{
        {"parent renamed and another folder moved in", "p/x",
         [&](const std::string& root) {
             rename(root + "/p", root + "/p-old");
             makeFolder(root + "/q");
             makeFolder(root + "/q/x");
             makeFile(root + "/q/x/theirs", 3000);
             rename(root + "/q", root + "/p");
             return true;
         }},
        {"item replaced by mv", "a.bin",
         [&](const std::string& root) {
             makeFile(root + "/b.bin", 7000);
             rename(root + "/b.bin", root + "/a.bin");
             return true;
         }},
        {"symbolic link", "d",
         [&](const std::string& root) {
             rename(root + "/d", root + "/d-real");
             return ::symlink("d-real", (root + "/d").c_str()) == 0;
         }},
        {"hard link", "f.bin",
         [&](const std::string& root) {
             return ::unlink((root + "/f.bin").c_str()) == 0 &&
                    ::link((root + "/g.bin").c_str(), (root + "/f.bin").c_str()) == 0;
         }},
        {"bind mount", "m", [&](const std::string& root) { return mountable(root + "/other", root + "/m"); }},
    };
    for (const DeleteAction action : {DeleteAction::moveToTrash, DeleteAction::deleteImmediately}) {
        for (const Swap& swap : swaps) {
            SCOPED_TRACE(std::string(swap.name) + (action == DeleteAction::moveToTrash ? " (Trash)" : " (at once)"));
            Fixture f;
            f.passJournals();
            const std::string root = f.home / "Work";
            for (const char* folder : {"", "/p", "/p/x", "/d", "/m", "/other"}) makeFolder(root + folder);
            for (const char* file : {"/p/x/mine", "/a.bin", "/d/inside", "/f.bin", "/g.bin", "/m/mine", "/other/theirs"}) {
                makeFile(root + file, 5000);
            }
            auto model = f.window(root);
            const std::string chosen = root + "/" + swap.chosen;
            model->deletes().ask(action, {nodeOf(*model, chosen)});
            ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
            ASSERT_EQ(model->deletes().plan()->actionable().size(), 1u);

            if (!swap.apply(root)) {
                ASSERT_EQ(std::string(swap.name), "bind mount") << std::strerror(errno);
                GTEST_SKIP() << "mounting is not permitted here: " << std::strerror(errno);
            }
            const auto before = entriesBelow(root);
            model->deletes().confirm();
            ASSERT_TRUE(settle([&] { return model->deletes().status() && !model->deletes().working(); }));
            const bool mounted = std::string(swap.name) == "bind mount";
            if (mounted) ::umount2(chosen.c_str(), MNT_DETACH);
            if (!mounted) {
                EXPECT_EQ(entriesBelow(root), before);
            } else {
                EXPECT_TRUE(exists(root + "/m/mine") && exists(root + "/other/theirs"));
            }
            EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/files"));

            const DeleteOutcome& outcome = model->deletes().status()->outcome;
            EXPECT_EQ(outcome.done, 0);
            ASSERT_EQ(outcome.failures.size(), 1u);
            EXPECT_EQ(outcome.failures.front().path, chosen);
            if (!mounted) {
                EXPECT_EQ(outcome.failures.front().reason, Deleter::changedSentence(chosen));
            }
            EXPECT_EQ(DeleteToastText::message(*model->deletes().status()),
                      QString::fromStdString(outcome.failures.front().reason));
            // The scan still holds the path: something is there.
            EXPECT_NE(nodeOf(*model, chosen), ScanIndex::none);
        }
    }
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A whole rescan asked for while a delete works (File > Rescan, the
// toolbar, the start window) is refused with the reason, so the delete's
// journal write and undo list stay those of the scan shown. An undo asked
// for while the scan is being updated says why it waits and keeps its
// list.
TEST(DeleteModel, ARescanWaitsForTheDeleteAndUndoNeverFailsInSilence) {
    Fixture f;
    const std::string root = f.home / "Music";
    makeFolder(root);
    makeFolder(root + "/sub");
    makeFile(root + "/sub/c.mp3", 4000);
    for (const char* name : {"a.mp3", "b.mp3"}) makeFile(root + "/" + name, 8000);
    f.passJournals();
    auto model = f.window(root);
    const std::string id = model->open()->saved.id;
    f.store->holding = true;
    model->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*model, root + "/a.mp3")});
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return f.store->calls(GatedStore::recordCall) == 1; }));
    ASSERT_TRUE(model->deletes().working());

    const SavedScan saved = model->open()->saved;
    model->rescan(saved, "Music", 0);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->message(), std::optional<QString>(ScanModel::deleteAtWorkMessage));
    model->perform(ScanIntent::scan("Music", 0));
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->rescanRefusal(), std::optional<QString>(ScanModel::deleteAtWorkMessage));

    f.passJournals();
    f.store->gate(GatedStore::recordCall, 0, id)->open();
    f.store->gate(GatedStore::openCall, 1, id)->open();
    ASSERT_TRUE(settle([&] { return !model->deletes().working(); }));
    drain();
    EXPECT_EQ(model->deletes().status()->outcome.done, 1);
    EXPECT_EQ(nodeOf(*model, root + "/a.mp3"), ScanIndex::none);
    EXPECT_FALSE(model->rescanRefusal());
    ASSERT_EQ(model->deletes().lastTrash().size(), 1u);

    // During a folder rescan the undo waits, and says so.
    f.store->holding = true;
    model->rescan(nodeOf(*model, root + "/sub"));
    ASSERT_TRUE(model->rescanning());
    model->deletes().undoTrash();
    EXPECT_EQ(model->message(), std::optional<QString>(DeleteModel::undoWaitsMessage));
    EXPECT_EQ(model->deletes().lastTrash().size(), 1u);
    EXPECT_FALSE(exists(root + "/a.mp3"));
    f.store->gate(GatedStore::rescanCall, 0, id)->open();
    ASSERT_TRUE(settle([&] { return !model->rescanning(); }));
    f.passJournals();
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// The bytes of a scan as a fresh scan would count them, but for the
// Trash's info records (which no window's edits add).
int64_t bytesBesidesTrashInfo(const ScanIndex& index, const std::string& trash) {
    int64_t bytes = index.totalSize()[0];
    if (auto info = index.nodeAtPath(trash + "/info")) bytes -= index.totalSize()[*info];
    return bytes;
}

// With the home in one window and a folder of it in another, each window
// follows what the other did, at both ends of a move: a move to the Trash,
// its undo, and emptying the Trash. Oracle: each scan's bytes and paths
// equal those of a fresh scan of its root.
TEST(DeleteModel, OverlappingWindowsFollowMovesUndoAndEmptyTrash) {
    Fixture f;
    const std::string projects = f.home / "Projects";
    makeFolder(projects);
    makeFolder(projects + "/old");
    makeFile(projects + "/old/build.bin", 400000);
    makeFile(projects + "/notes.txt", 2000);
    f.passJournals();
    auto home = f.window(f.home.path());
    auto folder = f.window(projects);
    const auto agree = [&](const char* when) {
        SCOPED_TRACE(when);
        drain();
        for (ScanModel* model : {home.get(), folder.get()}) {
            const std::string root = model->open()->saved.rootPath;
            const auto fresh =
                SavedScanStore(f.storeFolder / "fresh").prepare(root, FullDiskAccess::granted, f.home.path(), false).run();
            EXPECT_EQ(bytesBesidesTrashInfo(*model->open()->index, f.trash), bytesBesidesTrashInfo(*fresh.index, f.trash))
                << root;
            std::set<std::string> shown = pathsOf(*model->open()->index), now = pathsOf(*fresh.index);
            std::erase_if(now, [&](const std::string& path) { return path.rfind(f.trash + "/info/", 0) == 0; });
            std::erase_if(shown, [&](const std::string& path) { return path.rfind(f.trash + "/info/", 0) == 0; });
            EXPECT_EQ(shown, now) << root;
        }
    };
    makeFolder(f.storeFolder / "fresh");

    folder->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*folder, projects + "/old")});
    ASSERT_TRUE(settle([&] { return folder->deletes().plan().has_value(); }));
    folder->deletes().confirm();
    ASSERT_TRUE(settle([&] { return folder->deletes().status() && !folder->deletes().working(); }));
    ASSERT_EQ(folder->deletes().status()->outcome.done, 1);
    agree("after the move to the Trash");
    EXPECT_NE(nodeOf(*home, f.trash + "/files/old/build.bin"), ScanIndex::none);

    folder->deletes().undoTrash();
    ASSERT_TRUE(settle([&] { return folder->deletes().status() && !folder->deletes().working(); }));
    ASSERT_EQ(folder->deletes().status()->outcome.done, 1);
    agree("after the undo");
    EXPECT_NE(nodeOf(*home, projects + "/old/build.bin"), ScanIndex::none);

    folder->deletes().ask(DeleteAction::moveToTrash, {nodeOf(*folder, projects + "/notes.txt")});
    ASSERT_TRUE(settle([&] { return folder->deletes().plan().has_value(); }));
    folder->deletes().confirm();
    ASSERT_TRUE(settle([&] { return folder->deletes().status() && !folder->deletes().working(); }));
    folder->deletes().askEmptyTrash();
    ASSERT_TRUE(settle([&] { return folder->deletes().plan().has_value(); }));
    folder->deletes().confirm();
    ASSERT_TRUE(settle([&] { return folder->deletes().status() && !folder->deletes().working(); }));
    ASSERT_TRUE(folder->deletes().status()->outcome.failures.empty());
    agree("after emptying the Trash");
    EXPECT_EQ(nodeOf(*home, f.trash + "/files/notes.txt"), ScanIndex::none);
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A folder of another user with no helper: the plan can delete nothing,
// counts nothing as freed, and its confirmation touches nothing.
TEST(DeleteModel, APlanOfOthersItemsWithoutTheHelperDeletesNothing) {
    Fixture f;
    f.passJournals();
    const std::string root = f.home / "Shared";
    makeFolder(root);
    makeFolder(root + "/system");
    makeFile(root + "/system/blob", 90000);
    auto model = f.window(root, uid_t(65534));
    model->deletes().ask(DeleteAction::deleteImmediately, {nodeOf(*model, root + "/system")});
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    const DeletePlan plan = *model->deletes().plan();
    ASSERT_FALSE(plan.helperReady);
    EXPECT_TRUE(plan.deletable().empty());
    EXPECT_EQ(plan.freedNow(), 0);
    EXPECT_EQ(DeleteSheetText::title(plan), "Nothing here can be deleted");
    model->deletes().confirm();
    f.quiet();
    EXPECT_FALSE(model->deletes().status());
    EXPECT_TRUE(exists(root + "/system/blob"));
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A window on `root` holding "a.iso" and "b.iso", whose journal writes
// and reopens pass.
std::unique_ptr<ScanModel> twoImages(Fixture& f, const std::string& root) {
    f.passJournals();
    makeFolder(root);
    for (const char* name : {"a.iso", "b.iso"}) makeFile(root + "/" + name, 20000);
    return f.window(root);
}

// A delete notes what it is about to remove in the journal before it
// touches anything, and closes the note once its edits are recorded; one
// whose note cannot be written touches nothing and says so. Emptying the
// Trash also takes info records that describe no item.
TEST(DeleteModel, TheIntentIsRecordedFirstAndClosedLast) {
    Fixture f;
    const std::string root = f.home / "Downloads";
    auto model = twoImages(f, root);
    const auto confirmed = [&](DeleteAction action, const std::string& name) {
        model->deletes().ask(action, {nodeOf(*model, root + "/" + name)});
        ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
        model->deletes().confirm();
        ASSERT_TRUE(settle([&] { return !model->deletes().working(); }));
        drain();
    };

    f.store->failIntents = true;
    confirmed(DeleteAction::deleteImmediately, "a.iso");
    EXPECT_TRUE(exists(root + "/a.iso"));
    EXPECT_FALSE(model->deletes().status());
    ASSERT_TRUE(model->message());
    EXPECT_TRUE(model->message()->endsWith(QStringLiteral("Nothing was changed."))) << model->message()->toStdString();
    // Said in words of the disk, not of the journal.
    EXPECT_TRUE(model->message()->startsWith(QStringLiteral("Your disk is full, so Varnel didn't start the delete")))
        << model->message()->toStdString();
    EXPECT_TRUE(f.store->deleteSteps().empty());

    f.store->failIntents = false;
    confirmed(DeleteAction::deleteImmediately, "a.iso");
    EXPECT_FALSE(exists(root + "/a.iso"));
    EXPECT_TRUE(f.store->allThereAtIntent());
    EXPECT_EQ(f.store->deleteSteps(), (std::vector<std::string>{"intent", "record", "finished"}));

    // Emptying the Trash: a stray info record older than a minute goes too.
    confirmed(DeleteAction::moveToTrash, "b.iso");
    const std::string stray = f.trash + "/info/gone.trashinfo";
    makeFile(stray, 80);
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stray.c_str(), old, 0), 0);
    model->deletes().askEmptyTrash();
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return !model->deletes().working(); }));
    EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/files"));
    EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/info"));
    // Each intent says what was asked, for the note of one cut short.
    using Asked = IndexJournal::DeleteAsked;
    EXPECT_EQ(f.store->askedAtIntent(),
              (std::vector<Asked>{{Asked::Action::deleteImmediately, 1}, {Asked::Action::moveToTrash, 1},
                                  {Asked::Action::emptyTrash, 1}}));
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A folder's date follows the delete inside it, kept in the journal: the
// date of the folder on disk after the delete, in the window and in the
// saved scan opened afresh.
TEST(DeleteModel, AFoldersDateFollowsADeleteInsideIt) {
    Fixture f;
    f.passJournals();
    const std::string root = f.home / "Old";
    makeFolder(root);
    makeFolder(root + "/inner");
    makeFile(root + "/inner/x.log", 3000);
    makeFile(root + "/inner/y.log", 3000);
    const timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/inner").c_str(), dayAgo, AT_SYMLINK_NOFOLLOW), 0);
    auto model = f.window(root);
    const uint32_t inner = nodeOf(*model, root + "/inner");
    const uint32_t before = model->open()->index->modified()[inner];

    model->deletes().ask(DeleteAction::deleteImmediately, {nodeOf(*model, root + "/inner/x.log")});
    ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
    model->deletes().confirm();
    ASSERT_TRUE(settle([&] { return model->deletes().status() && !model->deletes().working(); }));
    drain();
    struct stat info {};
    ASSERT_EQ(::lstat((root + "/inner").c_str(), &info), 0);
    const uint32_t now = scanTime(info.st_mtime);
    ASSERT_NE(now, before);
    EXPECT_EQ(model->open()->index->modified()[nodeOf(*model, root + "/inner")], now);
    const auto reopened = SavedScanStore(f.storeFolder / "scans").open(model->open()->saved);
    EXPECT_EQ(reopened->modified()[*reopened->nodeAtPath(root + "/inner")], now);
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A home with an AppImage in ~/Applications, its launcher in the person's
// applications folder (Exec naming it) and a launcher of another program.
struct AppImageHome {
    explicit AppImageHome(Fixture& f)
        : app(f.home / "Applications/OldGame.AppImage"),
          launcher(f.home / ".local/share/applications/oldgame.desktop"),
          unrelated(f.home / ".local/share/applications/editor.desktop") {
        makeFolder(f.home / "Applications");
        makeFolder(f.home / ".local/share/applications");
        std::vector<uint8_t> program(70000);
        for (size_t at = 0; at < program.size(); ++at) program[at] = uint8_t(at * 7 + 3);
        test::writeBytes(app, program);
        ::chmod(app.c_str(), 0755);
        test::writeBytes(launcher, bytesOf("[Desktop Entry]\nType=Application\nName=Old Game\nExec=\"" + app +
                                           "\" %U\nIcon=oldgame\n"));
        test::writeBytes(unrelated, bytesOf("[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/editor\n"));
        appBytes = test::readBytes(app);
        launcherBytes = test::readBytes(launcher);
        unrelatedBytes = test::readBytes(unrelated);
    }
    static std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

    std::string app, launcher, unrelated;
    std::vector<uint8_t> appBytes, launcherBytes, unrelatedBytes;
};

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The window's plan for the AppImage, as the sheet would show it.
DeletePlan planFor(Fixture& f, ScanModel& model, DeleteAction action, const std::string& app) {
    model.deletes().ask(action, {nodeOf(model, app)});
    EXPECT_TRUE(settle([&] { return model.deletes().plan().has_value(); }));
    f.quiet();
    return model.deletes().plan().value_or(DeletePlan{});
}

void confirmed(ScanModel& model) {
    model.deletes().confirm();
    ASSERT_TRUE(settle([&] { return model.deletes().status() && !model.deletes().working(); }));
    drain();
}

// Trashing an AppImage takes its launcher along, and only that one: the app
// menu keeps no entry that runs nothing. The sheet says so without a row of
// its own; Undo brings both back as they were. In a scan of the home both
// are nodes of the scan; in a scan of ~/Applications the launcher is not.
TEST(DeleteModel, AnAppImagesLauncherGoesToTheTrashWithItAndComesBack) {
    for (const std::string scanned : {"", "Applications"}) {
        SCOPED_TRACE("scan of ~/" + scanned);
        Fixture f;
        f.passJournals();
        const AppImageHome disk(f);
        const std::string root = scanned.empty() ? f.home.path() : f.home / scanned;
        const bool holdsLauncher = scanned.empty();
        auto home = f.window(root);
        const QLocale english(QLocale::English, QLocale::UnitedStates);

        const DeletePlan plan = planFor(f, *home, DeleteAction::moveToTrash, disk.app);
        ASSERT_EQ(plan.items.size(), 1u);
        // Only the app counts: the launcher is no row and no bytes.
        EXPECT_EQ(plan.total, home->open()->index->totalSize()[nodeOf(*home, disk.app)]);
        EXPECT_EQ(DeleteSheetText::title(plan, english), "Move \u201COldGame.AppImage\u201D to the Trash?");
        EXPECT_TRUE(DeleteSheetText::detail(plan, english)
                        .endsWith(QStringLiteral(" Its launcher in the app menu goes to the Trash with it.")))
            << DeleteSheetText::detail(plan, english).toStdString();

        confirmed(*home);
        const DeleteOutcome moved = home->deletes().status()->outcome;
        EXPECT_EQ(moved.done, 1);
        EXPECT_TRUE(moved.failures.empty());
        EXPECT_FALSE(exists(disk.app));
        EXPECT_FALSE(exists(disk.launcher));
        EXPECT_EQ(test::readBytes(disk.unrelated), disk.unrelatedBytes);
        EXPECT_EQ(namesIn(f.trash + "/files"), (std::set<std::string>{"OldGame.AppImage", "oldgame.desktop"}));
        EXPECT_EQ(namesIn(f.trash + "/info"),
                  (std::set<std::string>{"OldGame.AppImage.trashinfo", "oldgame.desktop.trashinfo"}));
        EXPECT_EQ(test::readBytes(f.trash + "/files/oldgame.desktop"), disk.launcherBytes);
        // The window and its saved scan hold both where they are now, as a
        // fresh scan of the disk does.
        EXPECT_EQ(nodeOf(*home, disk.launcher), ScanIndex::none);
        EXPECT_EQ(nodeOf(*home, f.trash + "/files/oldgame.desktop") != ScanIndex::none, holdsLauncher);
        const auto reopened = SavedScanStore(f.storeFolder / "scans").open(home->open()->saved);
        EXPECT_EQ(pathsOf(*reopened), pathsOf(*home->open()->index));
        {
            // In a store of its own, so that the window's saved scan stays.
            const test::TempFolder elsewhere;
            const auto fresh = SavedScanStore(elsewhere.path())
                                   .prepare(root, FullDiskAccess::granted, f.home.path(), false)
                                   .run();
            const std::set<std::string> now = pathsOf(*fresh.index), shown = pathsOf(*home->open()->index);
            EXPECT_TRUE(std::includes(now.begin(), now.end(), shown.begin(), shown.end()));
        }

        home->deletes().undoTrash();
        ASSERT_TRUE(settle([&] { return !home->deletes().working(); }));
        drain();
        const DeleteOutcome back = home->deletes().status()->outcome;
        EXPECT_TRUE(back.putBack);
        EXPECT_EQ(back.done, 1);
        EXPECT_TRUE(back.failures.empty());
        EXPECT_EQ(test::readBytes(disk.app), disk.appBytes);
        EXPECT_EQ(test::readBytes(disk.launcher), disk.launcherBytes);
        EXPECT_EQ(test::modeOf(disk.app) & 0777, 0755u);
        EXPECT_EQ(test::readBytes(disk.unrelated), disk.unrelatedBytes);
        EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/files"));
        EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/info"));
        EXPECT_EQ(nodeOf(*home, disk.launcher) != ScanIndex::none, holdsLauncher);
        const auto again = SavedScanStore(f.storeFolder / "scans").open(home->open()->saved);
        EXPECT_EQ(pathsOf(*again), pathsOf(*home->open()->index));
    }
}

// Deleting an AppImage at once removes its launcher too, and says so; the
// other launcher stays.
TEST(DeleteModel, AnAppImageDeletedAtOnceTakesItsLauncher) {
    Fixture f;
    f.passJournals();
    const AppImageHome disk(f);
    auto model = f.window(f.home / "Applications");
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    const DeletePlan plan = planFor(f, *model, DeleteAction::deleteImmediately, disk.app);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_TRUE(DeleteSheetText::detail(plan, english)
                    .endsWith(QStringLiteral(" Its launcher in the app menu is deleted with it.")))
        << DeleteSheetText::detail(plan, english).toStdString();
    confirmed(*model);
    EXPECT_EQ(model->deletes().status()->outcome.done, 1);
    EXPECT_TRUE(model->deletes().status()->outcome.failures.empty());
    EXPECT_FALSE(exists(disk.app));
    EXPECT_FALSE(exists(disk.launcher));
    EXPECT_EQ(test::readBytes(disk.unrelated), disk.unrelatedBytes);
    EXPECT_TRUE(std::filesystem::is_empty(f.trash + "/files"));
}

// A launcher that is another file by the time the plan is confirmed is not
// the one the sheet spoke of: it stays where it is, and the outcome says so.
TEST(DeleteModel, ALauncherSwappedAfterThePlanIsLeftAlone) {
    Fixture f;
    f.passJournals();
    const AppImageHome disk(f);
    auto model = f.window(f.home / "Applications");

    planFor(f, *model, DeleteAction::moveToTrash, disk.app);
    const std::vector<uint8_t> swapped = AppImageHome::bytesOf("[Desktop Entry]\nName=Someone else's\n");
    test::writeBytes(disk.launcher + ".new", swapped);
    ASSERT_EQ(::rename((disk.launcher + ".new").c_str(), disk.launcher.c_str()), 0);
    confirmed(*model);

    const DeleteOutcome& outcome = model->deletes().status()->outcome;
    EXPECT_EQ(outcome.done, 1);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, disk.launcher);
    EXPECT_EQ(outcome.failures[0].code, Deleter::changedCode);
    EXPECT_FALSE(exists(disk.app));
    EXPECT_EQ(test::readBytes(disk.launcher), swapped);
    EXPECT_EQ(namesIn(f.trash + "/files"), (std::set<std::string>{"OldGame.AppImage"}));
    EXPECT_EQ(namesIn(f.trash + "/info"), (std::set<std::string>{"OldGame.AppImage.trashinfo"}));
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// Another process on the same saved scan: a store and a window model of its
// own (file locks hold between two of them as between two processes).
std::unique_ptr<ScanModel> otherProcess(Fixture& f, const std::string& root) {
    return std::make_unique<ScanModel>(
        *f.app, Fixture::keyOf(root),
        ScanModel::Services{ScanStore::on(SavedScanStore(f.storeFolder / "scans")), &f.clock, f.home.path(), {}});
}

// A window on `root`, a folder "big" of 200 files and a file "kept", where
// the folder is another's (uid 65534 is the user).
std::unique_ptr<ScanModel> archive(Fixture& f, const std::string& root) {
    makeFolder(root);
    makeFolder(root + "/big");
    for (int i = 0; i < 200; ++i) makeFile(root + "/big/f" + std::to_string(i), 100);
    makeFile(root + "/kept", 1000);
    return f.window(root, uid_t(65534));
}

// A delete of a folder of `count` files, another's (so it goes to the fake
// helper, which waits at its gate), confirmed in `deleting` and held half
// way: the intent is in the journal and half the files are gone.
void deleteHalfWay(Fixture& f, ScanModel& deleting, const std::string& folder, int count) {
    f.units->ready = true;
    f.helperGate = std::make_shared<test::Gate>();
    deleting.deletes().ask(DeleteAction::deleteImmediately, {nodeOf(deleting, folder)});
    ASSERT_TRUE(settle([&] { return deleting.deletes().plan().has_value(); }));
    ASSERT_TRUE(deleting.deletes().plan()->helperReady);
    deleting.deletes().confirm();
    ASSERT_TRUE(settle([&] { return f.askedOfHelper().size() == 1; }));
    for (int i = 0; i < count / 2; ++i) std::filesystem::remove(folder + "/f" + std::to_string(i));
}

// Every later open of the scan shows what the disk holds (oracle: a fresh
// scan), and no delete of it is left unfinished.
void laterOpensShowTheDisk(Fixture& f, const std::string& id, const std::string& root) {
    const SavedScanStore disk(f.storeFolder / "scans");
    const std::optional<SavedScan> saved = disk.recordOnDisk(id);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(disk.unfinishedDeletes(*saved).empty());
    test::TempFolder oracle;
    const auto fresh = SavedScanStore(oracle.path()).prepare(root, FullDiskAccess::granted, f.home.path(), false).run();
    EXPECT_EQ(pathsOf(*disk.open(*saved)), pathsOf(*fresh.index));
}

// Another process at work on the scan while a delete of it is half way here.
// One that opens it shows it as saved: a delete at work is no delete cut
// short, and only the process at work records how it ended. One that
// rescans it writes its index anew, so the delete's edits cannot be
// appended: the window reads the scan again and rescans what the delete
// touched, instead of showing what the disk no longer holds. Either way
// the delete ends as done, and every later open shows the disk.
TEST(DeleteModel, AnotherProcessDuringADeleteLeavesTheScanTrue) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, const SavedScan&, const std::string& root)> meanwhile;
    };
    const std::vector<Case> cases{
        {"an open",
         [](Fixture& f, const SavedScan& saved, const std::string& root) {
             const SavedScanStore disk(f.storeFolder / "scans");
             const IndexIdentity before = IndexJournal::identity(disk.indexURL(saved.id));
             auto other = otherProcess(f, root);
             other->open(saved, false);
             ASSERT_TRUE(settle([&] { return other->open().has_value(); }));
             EXPECT_FALSE(other->message());
             EXPECT_EQ(IndexJournal::identity(disk.indexURL(saved.id)), before) << "rescanned during the delete";
             EXPECT_EQ(disk.unfinishedDeletes(saved), std::vector<std::string>{root + "/big"});
             other->close();
         }},
        {"a rescan",
         [](Fixture& f, const SavedScan& saved, const std::string&) {
             const SavedScanStore disk(f.storeFolder / "scans");
             disk.rescan(0, saved, *disk.open(saved), FullDiskAccess::granted, f.home.path());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.passJournals();
        const std::string root = f.home / "Archive";
        auto deleting = archive(f, root);
        const SavedScan saved = deleting->open()->saved;
        deleteHalfWay(f, *deleting, root + "/big", 200);
        c.meanwhile(f, saved, root);

        f.helperGate->open();
        ASSERT_TRUE(settle([&] { return !deleting->deletes().working(); }));
        drain();
        ASSERT_TRUE(deleting->deletes().status());
        EXPECT_EQ(deleting->deletes().status()->outcome.done, 1);
        EXPECT_TRUE(deleting->deletes().status()->outcome.failures.empty());
        EXPECT_EQ(deleting->message(), std::nullopt);
        ASSERT_TRUE(deleting->open());
        EXPECT_EQ(nodeOf(*deleting, root + "/big"), ScanIndex::none);
        EXPECT_NE(nodeOf(*deleting, root + "/kept"), ScanIndex::none);
        laterOpensShowTheDisk(f, saved.id, root);
    }
}

}  // namespace varnel::delete_model_tests

namespace varnel::delete_model_tests {

// A delete done whose edits find no room in the scan's folder, nor room to
// rescan what it touched: the window says that the scan's changes are not
// saved. Its intent stays open, so the next open rescans what it touched
// and shows the disk.
TEST(DeleteModel, EditsThatFindNoRoomAreToldAndFollowedAtTheNextOpen) {
    const struct {
        int code;
        const char* said;
    } cases[] = {
        {ENOSPC, "Your disk is full, so this scan's changes are not saved, and it may still show what you deleted. "
                 "Free some space and rescan it to bring it up to date."},
        {EDQUOT, "Your disk quota is used up, so this scan's changes are not saved, and it may still show what you "
                 "deleted. Free some space and rescan it to bring it up to date."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture f;
        const std::string root = f.home / "Downloads";
        auto model = twoImages(f, root);
        const SavedScan saved = model->open()->saved;
        const auto noRoom = std::make_exception_ptr(IndexError::write(f.storeFolder / "scans/x.journal", c.code));
        f.store->gate(GatedStore::recordCall, 0, saved.id)->open(noRoom);
        f.store->gate(GatedStore::rescanCall, 0, saved.id)->open(noRoom);

        model->deletes().ask(DeleteAction::deleteImmediately, {nodeOf(*model, root + "/a.iso")});
        ASSERT_TRUE(settle([&] { return model->deletes().plan().has_value(); }));
        confirmed(*model);
        EXPECT_FALSE(exists(root + "/a.iso"));
        ASSERT_TRUE(model->deletes().status());
        EXPECT_EQ(model->deletes().status()->outcome.done, 1);
        EXPECT_EQ(model->message(), std::optional<QString>(QString::fromUtf8(c.said)));
        model->close();
        model.reset();
        drain();

        auto other = otherProcess(f, root);
        other->open(saved, false);
        ASSERT_TRUE(settle([&] { return other->open().has_value(); }));
        drain();
        EXPECT_EQ(other->message(), std::optional<QString>(QStringLiteral(
                                        "A delete of “a.iso” did not finish. Varnel rescanned what it touched.")));
        EXPECT_EQ(nodeOf(*other, root + "/a.iso"), ScanIndex::none);
        other->close();
        laterOpensShowTheDisk(f, saved.id, root);
    }
}

}  // namespace varnel::delete_model_tests
