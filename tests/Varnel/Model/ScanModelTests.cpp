// The scan model of a window, driven through a store whose calls wait at
// gates the test opens (so every interleaving is chosen, not timed) and a
// clock the test sets; and through real scans of generated trees, checked
// against du.

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <QLocale>
#include <QPointer>

#include "AppModelFixture.h"
#include "GatedStore.h"
#include "Varnel/Model/FindModel.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Model/ScanModelTasks.h"
#include "support/Command.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "support/WalkFixture.h"

namespace varnel {
namespace scan_model_tests {

using namespace std::chrono_literals;
using test::GatedStore;

using test::drain;

struct Fixture : test::AppModelFixture {
    Fixture() { treeFiles = {{"docs/a.txt", 5000}, {"b.jpg", 70000}, {"c.swift", 3000}}; }
};

uint32_t nodeAt(const ScanIndex& index, const std::string& path) {
    auto node = index.nodeAtPath(path);
    return node ? *node : ScanIndex::none;
}

template <typename Error>
std::exception_ptr thrown(Error error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(ScanModelScan, StopCancelAndFailureMessages) {
    struct Case {
        const char* locale;
        std::vector<std::chrono::milliseconds> stops;  // after the start
        bool closeInstead;
        std::exception_ptr failure;
        QString expected;
    };
    const std::vector<Case> cases{
        {"en_US", {}, true, nullptr, "The scan was stopped."},
        {"en_US", {0ms, 1000ms}, false, nullptr, "The scan stopped 2.35 s after Stop."},
        {"de_DE", {500ms, 600ms}, false, nullptr, "The scan stopped 1,85 s after Stop."},
        {"en_US", {}, false, thrown(ScanError::unreadableRoot("/gone", EACCES)),
         "The scan failed: “/gone” could not be read: your account may not read it"},
        {"en_US", {}, false, thrown(ScanError::networkVolume("/net")), "The scan failed: “/net” is on a network volume"},
        // Words for people: no names of the scan's files, of the system's
        // errors or of its temporary files.
        {"en_US", {}, false, thrown(ScanError::indexNotWritten(ENOSPC)),
         "The scan failed: its files could not be written: the disk is full"},
        {"en_US", {}, false, thrown(ScanError::unreadableRoot("/mnt/share", ESTALE)),
         "The scan failed: “/mnt/share” could not be read: it went away on its network share"},
        {"en_US", {}, false,
         thrown(IndexError::write("/s/.0A1B2C3D-0000-4000-8000-00000000ABCD.journal.0A1B2C3D-0000-4000-8000-"
                                  "00000000ABCE.partial",
                                  EIO)),
         "The scan failed: the saved scan could not be written: the disk could not write it"},
        {"en_US", {}, false,
         thrown(std::system_error(ENOSPC, std::generic_category(),
                                  "/s/.0A1B2C3D-0000-4000-8000-00000000ABCD.varnel.0A1B2C3D-0000-4000-8000-"
                                  "00000000ABCE.parts")),
         "The scan failed: the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        Fixture f;
        const auto [saved, index] = f.saved("T");
        auto model = f.model(Fixture::keyOf(saved.rootPath));
        model->perform(ScanIntent::scan("T", 0));
        ASSERT_TRUE(model->running());
        EXPECT_EQ(model->running()->title, "T");
        EXPECT_EQ(model->progress(), std::optional<ScanProgress>(ScanProgress{7, 7000, "/somewhere"}));
        EXPECT_FALSE(model->opening()) << "a started scan opens nothing behind it";
        const int64_t start = f.clock.nanoseconds;
        for (auto stop : c.stops) {
            f.clock.nanoseconds = start + std::chrono::nanoseconds(stop).count();
            model->stop();
        }
        f.clock.nanoseconds = start + std::chrono::nanoseconds(2346ms).count();
        if (c.closeInstead) model->close();
        f.store->gate(GatedStore::runCall, 0)->open(c.failure);
        ASSERT_TRUE(test::settle([&] { return !model->running(); }));
        EXPECT_EQ(model->message(), std::optional<QString>(c.expected));
        if (c.closeInstead) {
            drain();
            // The window is gone: its saved scan is not opened again for it.
            EXPECT_EQ(f.store->calls(GatedStore::openCall), 0u);
            EXPECT_FALSE(model->open());
        } else {
            // The target's saved scan comes back, under the message.
            f.store->gate(GatedStore::openCall, 0, saved.id)->open();
            ASSERT_TRUE(test::settle([&] { return model->open().has_value(); }));
            EXPECT_EQ(model->open()->saved.id, saved.id);
            EXPECT_EQ(model->message(), std::optional<QString>(c.expected));
        }
    }
    QLocale::setDefault(QLocale::c());
}

TEST(ScanModelScan, AReleasedModelLivesUntilItsScanEnds) {
    Fixture f;
    const std::string root = f.tree("T");
    QPointer<ScanModel> model = f.model(Fixture::keyOf(root)).release();
    model->perform(ScanIntent::scan("T", 0));
    model->perform(ScanIntent::scan("again", 0));  // dropped while the scan runs
    EXPECT_EQ(model->running()->title, "T");
    EXPECT_EQ(f.store->calls(GatedStore::prepareCall), 1u);
    model->close();
    model->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(model.isNull());
    f.store->gate(GatedStore::runCall, 0)->open();
    EXPECT_TRUE(test::settle([&] { return model.isNull(); }));
}

TEST(ScanModelOpen, TheLastOpenWinsWhateverOrderTheyEnd) {
    for (bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst);
        Fixture f;
        const auto a = f.saved("A").saved;
        const auto b = f.saved("B").saved;
        auto model = f.model(Fixture::keyOf(a.rootPath));
        model->open(a, false);
        model->open(b, false);
        EXPECT_EQ(model->opening()->id, b.id);
        f.store->gate(GatedStore::openCall, 0, secondFirst ? b.id : a.id)->open();
        if (!secondFirst) {
            // The first has ended (only the held second still works) and its result is in.
            ASSERT_TRUE(test::settle([&] {
                return f.store->calls(GatedStore::openCall) == 2 && scanPool().activeThreadCount() == 1;
            }));
            QCoreApplication::processEvents();
            EXPECT_FALSE(model->open());
            EXPECT_EQ(model->opening()->id, b.id);
        }
        f.store->gate(GatedStore::openCall, 0, secondFirst ? a.id : b.id)->open();
        drain();
        ASSERT_TRUE(model->open());
        EXPECT_EQ(model->open()->saved.id, b.id);
        EXPECT_FALSE(model->opening());
        EXPECT_EQ(model->map().rootTitle(), "B");
    }
}

TEST(ScanModelOpen, AnOpenIsDroppedWhenAScanStartsOrTheWindowCloses) {
    for (bool scanStarts : {true, false}) {
        SCOPED_TRACE(scanStarts);
        Fixture f;
        const auto a = f.saved("A").saved;
        auto model = f.model(Fixture::keyOf(a.rootPath));
        model->open(a, false);
        model->reopen({"docs"});
        if (scanStarts) model->scan(a.rootPath, "A", 0);
        else model->close();
        EXPECT_FALSE(model->opening());
        f.store->gate(GatedStore::openCall, 0, a.id)->open();
        if (scanStarts) {
            ASSERT_TRUE(test::settle([&] { return f.store->calls(GatedStore::openCall) == 1; }));
            f.store->gate(GatedStore::runCall, 0)->open();
            ASSERT_TRUE(test::settle([&] { return !model->running(); }));
            drain();
            // What is shown is the fresh scan, at its root: not the open.
            ASSERT_TRUE(model->open());
            EXPECT_TRUE(model->open()->measured);
            EXPECT_EQ(model->map().path(), std::vector<uint32_t>{0});
        } else {
            drain();
            EXPECT_FALSE(model->open());
            EXPECT_FALSE(model->map().tree());
        }
    }
}

TEST(ScanModelOpen, FailedOpensKeepTheShownScanAndApplyItsChanges) {
    struct Case {
        std::exception_ptr failure;
        bool keepingMessage;
        QString expected;  // the message's start
    };
    const std::vector<Case> cases{
        {thrown(IndexError::outdated("/x.varnel", 1)), false,
         "B was saved by an older version of Varnel. Rescan it to open it."},
        {thrown(IndexError::damaged("/x.varnel", "bad header")), false,
         "The saved scan could not be opened: the saved scan is damaged"},
        {thrown(IndexError::open("/x.varnel", ENOENT)), true,
         "Another window moved items into this scan. Rescan to see them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        Fixture f;
        const auto a = f.saved("A").saved;
        const auto b = f.saved("B").saved;
        auto model = f.model(Fixture::keyOf(a.rootPath));
        f.store->holding = false;
        model->open(a, false);
        drain();
        ASSERT_TRUE(model->open());
        f.store->holding = true;
        if (c.keepingMessage) {
            // Something moved in from a place this scan does not hold: only a message.
            model->applyExternal({{PathChange::Moved{"/elsewhere/x", a.rootPath + "/docs", "x"}}});
            EXPECT_EQ(f.store->calls(GatedStore::recordCall), 0u);
        }
        model->open(b, c.keepingMessage);
        // Another window removes a file of A while B opens.
        const std::string removed = a.rootPath + "/b.jpg";
        model->applyExternal({{PathChange::Removed{removed}}});
        EXPECT_EQ(f.store->calls(GatedStore::recordCall), 0u) << "queued while opening";
        f.store->gate(GatedStore::openCall, 0, b.id)->open(c.failure);
        f.store->gate(GatedStore::recordCall, 0, a.id)->open();
        f.store->gate(GatedStore::openCall, 1, a.id)->open();
        ASSERT_TRUE(test::settle([&] { return f.store->calls(GatedStore::openCall) == 3; }));
        drain();
        ASSERT_TRUE(model->open());
        EXPECT_EQ(model->open()->saved.id, a.id) << "the shown scan stays";
        EXPECT_EQ(model->message(), std::optional<QString>(c.expected));
        EXPECT_EQ(nodeAt(*model->open()->index, removed), ScanIndex::none) << "the change reached the shown scan";
        EXPECT_NE(nodeAt(*model->open()->index, a.rootPath + "/c.swift"), ScanIndex::none);
    }
}

TEST(ScanModelOpen, AScanWhoseDiskIsAwayIsReadOnly) {
    Fixture f;
    const auto [a, index] = f.saved("A");
    auto model = f.model(Fixture::keyOf(a.rootPath));
    f.volumes.existing.erase(a.rootPath);
    model->show(a, index, false);
    EXPECT_TRUE(model->isReadOnly());
    EXPECT_TRUE(model->map().readOnly());
    EXPECT_FALSE(model->canRescanFolders());
    EXPECT_FALSE(model->folderToRescan());
    EXPECT_FALSE(model->canDelete());
    EXPECT_FALSE(model->lacksAccessGranted());
    model->rescan(nodeAt(*index, a.rootPath + "/docs"));
    model->rescan(a, "A", 0);
    model->applyExternal({{PathChange::Removed{a.rootPath + "/b.jpg"}}});
    drain();
    EXPECT_FALSE(model->rescanning());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(f.store->calls(GatedStore::rescanCall), 0u);
    EXPECT_EQ(f.store->calls(GatedStore::prepareCall), 0u);
    EXPECT_EQ(f.store->calls(GatedStore::recordCall), 0u);
    EXPECT_FALSE(model->message());

    // Back again: read-only only until the scan is shown anew.
    f.volumes.existing.insert(a.rootPath);
    EXPECT_TRUE(model->isReadOnly());
    model->show(a, index, false);
    EXPECT_FALSE(model->isReadOnly());
    EXPECT_FALSE(model->map().readOnly());
    EXPECT_TRUE(model->canRescanFolders());
    EXPECT_EQ(model->folderToRescan(), std::optional<uint32_t>(0));
}

int64_t duBytes(const std::string& path) {
    auto line = test::firstLine("du -s -B1 '" + path + "'");
    return line ? int64_t(std::stoll(*line)) : -1;
}

// The root's legend and every folder's count by one rule: each node's own
// bytes under its kind, folders included. The summary's kind bytes count
// files only, so a legend taken from it showed less of a kind for the whole
// scan than for one of its folders (here the folders' own blocks, of kind
// Other, that the root's list left out).
TEST(ScanModelShow, TheRootsKindsComeFromTheIndexByTheRuleOfEveryFolder) {
    Fixture f;
    const auto [a, index] = f.saved("A");
    ASSERT_TRUE(a.summary.kindBytes);
    auto model = f.model(Fixture::keyOf(a.rootPath));

    model->show(a, index, false);
    EXPECT_TRUE(model->open()->kinds.empty()) << "the root's totals come from the index, off the main thread";
    std::optional<KindList> atRoot;
    model->kinds(0, [&](KindList kinds) { atRoot = std::move(kinds); });
    EXPECT_FALSE(atRoot) << "who asks before the totals are in waits for them";
    drain();
    ASSERT_TRUE(atRoot);
    EXPECT_EQ(*atRoot, model->open()->kinds);
    const KindList root = *atRoot;
    ASSERT_FALSE(root.empty());
    int64_t sum = 0;
    for (size_t i = 0; i < root.size(); ++i) {
        EXPECT_GT(root[i].bytes, 0);
        if (i > 0) {
            EXPECT_GE(root[i - 1].bytes, root[i].bytes);
        }
        sum += root[i].bytes;
    }
    // The parts add up to the whole, as du counts it.
    EXPECT_EQ(sum, index->totalSize()[0]);
    EXPECT_EQ(sum, duBytes(a.rootPath));
    auto bytesOf = [](const KindList& list, Kind kind) {
        for (const KindBytes& pair : list)
            if (pair.kind == kind) return pair.bytes;
        return int64_t(0);
    };

    // No part is larger than its whole: a folder shows no more of any kind
    // than the root does, and its own kinds add up to its size.
    const uint32_t docs = nodeAt(*index, a.rootPath + "/docs");
    std::optional<KindList> inDocs;
    model->kinds(docs, [&](KindList kinds) { inDocs = std::move(kinds); });
    drain();
    ASSERT_TRUE(inDocs);
    int64_t docsSum = 0;
    for (const KindBytes& pair : *inDocs) {
        EXPECT_LE(pair.bytes, bytesOf(root, pair.kind)) << "kind " << int(pair.kind);
        docsSum += pair.bytes;
    }
    EXPECT_EQ(docsSum, index->totalSize()[docs]);

    // A total that arrives after another scan was shown is dropped: the
    // last show's totals stand.
    SavedScan older = a;
    older.summary.kindBytes.reset();
    model->show(older, index, false);
    model->show(a, index, false);
    drain();
    EXPECT_EQ(model->open()->kinds, root);
}

TEST(ScanModelRescan, RescansEditsAndScansOfOneSavedScanNeverOverlap) {
    Fixture f;
    const auto a = f.saved("A").saved;
    auto model = f.model(Fixture::keyOf(a.rootPath));
    f.store->gate(GatedStore::openCall, 0, a.id)->open();
    model->open(a, false);
    drain();
    ASSERT_TRUE(model->open());
    const uint32_t docs = nodeAt(*model->open()->index, a.rootPath + "/docs");
    test::makeFile(a.rootPath + "/docs/new.bin", 8192);

    // A folder rescan: no scan, second rescan or delete meanwhile, and the
    // changes of other windows wait for its result.
    model->rescan(docs);
    EXPECT_TRUE(model->rescanning());
    EXPECT_FALSE(model->canRescanFolders());
    EXPECT_FALSE(model->canDelete());
    model->rescan(docs);
    model->perform(ScanIntent::scan("A", 0));
    model->scan(a.rootPath, "A", 0);
    const std::string removed = a.rootPath + "/b.jpg";
    model->applyExternal({{PathChange::Removed{removed}}});
    EXPECT_FALSE(model->running());
    EXPECT_EQ(f.store->calls(GatedStore::prepareCall), 0u);
    f.store->gate(GatedStore::recordCall, 0, a.id)->open();
    f.store->gate(GatedStore::openCall, 1, a.id)->open();
    f.store->gate(GatedStore::rescanCall, 0, a.id)->open();
    ASSERT_TRUE(test::settle([&] { return !model->rescanning(); }));
    EXPECT_EQ(f.store->calls(GatedStore::rescanCall), 1u);
    ASSERT_TRUE(test::settle([&] { return f.store->calls(GatedStore::openCall) == 2; }));
    drain();
    const ScanIndex& after = *model->open()->index;
    EXPECT_NE(nodeAt(after, a.rootPath + "/docs/new.bin"), ScanIndex::none) << "the rescan is shown";
    EXPECT_EQ(nodeAt(after, removed), ScanIndex::none) << "and the waiting change applied to it";
    // Both survive a fresh open: the change was journaled against the new index.
    auto reopened = SavedScanStore(f.storeFolder / "scans").open(model->open()->saved);
    EXPECT_NE(nodeAt(*reopened, a.rootPath + "/docs/new.bin"), ScanIndex::none);
    EXPECT_EQ(nodeAt(*reopened, removed), ScanIndex::none);

    // While changes are journaled, no folder rescan starts.
    model->applyExternal({{PathChange::Removed{a.rootPath + "/c.swift"}}});
    EXPECT_FALSE(model->canRescanFolders());
    EXPECT_FALSE(model->canDelete());
    model->rescan(nodeAt(*model->open()->index, a.rootPath + "/docs"));
    EXPECT_FALSE(model->rescanning());
    f.store->gate(GatedStore::recordCall, 1, a.id)->open();
    f.store->gate(GatedStore::openCall, 2, a.id)->open();
    drain();
    EXPECT_EQ(f.store->calls(GatedStore::rescanCall), 1u);
    EXPECT_TRUE(model->canRescanFolders());
    EXPECT_EQ(nodeAt(*model->open()->index, a.rootPath + "/c.swift"), ScanIndex::none);

    // A failed folder rescan keeps the scan.
    const std::string shownID = model->open()->saved.id;
    model->rescan(nodeAt(*model->open()->index, a.rootPath + "/docs"));
    f.store->gate(GatedStore::rescanCall, 1, a.id)->open(thrown(ScanError::unreadableRoot(a.rootPath + "/docs", EACCES)));
    drain();
    EXPECT_FALSE(model->rescanning());
    EXPECT_EQ(model->open()->saved.id, shownID);
    EXPECT_EQ(model->message(), std::optional<QString>("The folder could not be rescanned: “" +
                                                       QString::fromStdString(a.rootPath) +
                                                       "/docs” could not be read: your account may not read it"));
}

TEST(ScanModelRescan, ARealScanShownAndRescannedAgreesWithDu) {
    Fixture f;
    const std::string root = f.trees / "generated";
    test::makeFolder(root);
    test::generateTree(root, 17, 120);
    f.volumes.existing.insert(root);
    f.store->holding = false;
    auto model = std::make_unique<ScanModel>(*f.app, Fixture::keyOf(root));  // the app's own store and clock
    model->perform(ScanIntent::scan("generated", 0));
    ASSERT_TRUE(model->running());
    ASSERT_TRUE(test::settle([&] { return !model->running(); }));
    ASSERT_TRUE(model->open()) << (model->message() ? model->message()->toStdString() : "");
    EXPECT_FALSE(model->message());
    EXPECT_TRUE(model->open()->measured);
    EXPECT_GT(model->open()->measured->peakFootprint, 0);
    EXPECT_EQ(model->unreadableAtScan(), std::optional<int64_t>(0));
    // The scan's end asked for the quick-wins page: the request waits for the
    // quick wins, or their first list has taken it already.
    EXPECT_TRUE(model->find().opensOnQuickWins || model->find().cleanup());
    EXPECT_EQ(model->open()->index->totalSize()[0], duBytes(root));

    // The whole target again, after a change.
    test::makeFile(root + "/added.bin", 300000);
    model->rescan(model->open()->saved, "generated", 0);
    ASSERT_TRUE(test::settle([&] { return !model->running(); }));
    ASSERT_TRUE(model->open());
    EXPECT_EQ(model->open()->index->totalSize()[0], duBytes(root));

    // One folder in place.
    const ScanIndex& index = *model->open()->index;
    uint32_t folder = ScanIndex::none;
    for (uint32_t child : index.children(0))
        if (model->map().isFolder(child)) folder = child;
    ASSERT_NE(folder, ScanIndex::none);
    test::makeFile(index.path(folder) + "/more.bin", 123456);
    model->rescan(folder);
    ASSERT_TRUE(model->rescanning());
    ASSERT_TRUE(test::settle([&] { return !model->rescanning(); }));
    EXPECT_FALSE(model->message());
    EXPECT_NE(model->open()->index->nodeAtPath(root + "/added.bin"), std::nullopt);
    EXPECT_EQ(model->open()->index->totalSize()[0], duBytes(root));
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace scan_model_tests {

// Another process (here: a lock held the way it holds it) writing the saved
// scan: this window's scan and folder rescan fail, saying so, and the saved
// scan stays as it was.
TEST(ScanModelRescan, AScanWrittenElsewhereIsLeftAlone) {
    Fixture f;
    const auto [a, index] = f.saved("A");
    const SavedScanStore store(f.storeFolder / "scans");
    const std::vector<uint8_t> before = test::readBytes(store.indexURL(a.id));
    auto model = std::make_unique<ScanModel>(*f.app, Fixture::keyOf(a.rootPath));
    model->show(a, index, false);
    test::makeFile(a.rootPath + "/docs/new.bin", 4096);
    {
        FileLock elsewhere = store.lock(a.id, false);
        model->rescan(nodeAt(*index, a.rootPath + "/docs"));
        ASSERT_TRUE(test::settle([&] { return !model->rescanning(); }));
        ASSERT_TRUE(model->message());
        EXPECT_TRUE(model->message()->startsWith("The folder could not be rescanned: another scan of this place"))
            << model->message()->toStdString();
        model->perform(ScanIntent::scan("A", 0));
        ASSERT_TRUE(test::settle([&] { return !model->running(); }));
        ASSERT_TRUE(model->message());
        EXPECT_TRUE(model->message()->startsWith("The scan failed: another scan of this place"))
            << model->message()->toStdString();
        EXPECT_EQ(test::readBytes(store.indexURL(a.id)), before);
    }
    drain();
    // Let go: the same requests go through.
    model->perform(ScanIntent::scan("A", 0));
    ASSERT_TRUE(test::settle([&] { return !model->running(); }));
    drain();
    ASSERT_TRUE(model->open());
    EXPECT_NE(nodeAt(*model->open()->index, a.rootPath + "/docs/new.bin"), ScanIndex::none);
}

}  // namespace
}  // namespace varnel
