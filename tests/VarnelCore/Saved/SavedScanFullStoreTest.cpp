// A folder of saved scans that cannot take a scan: its disk full, read-only
// or not writable. The store tells it before a scan and from a scan's
// failure; a read-only data home still opens with its saved scans; and
// scans that cannot be saved are kept in a folder of memory of their own.

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "VarnelCore/Index/IndexEdit.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexJournal.h"
#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Saved/SavedScanStore.h"
#include "VarnelCore/Saved/UnsavedScans.h"
#include "VarnelCore/Scan/ScanError.h"
#include "support/AsNobody.h"
#include "support/ScopedEnvironment.h"
#include "support/ScratchMount.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

// A tree of a few files to scan.
std::string smallTree(const TempFolder& folder) {
    const std::string root = folder / "tree";
    makeFolder(root);
    makeFolder(root + "/docs");
    makeFile(root + "/docs/a.txt", 5000);
    makeFile(root + "/b.jpg", 70000);
    return root;
}

TEST(SavedScanFullStore, AFullOrReadOnlyFolderRefusesScansBeforeTheyStart) {
    TempFolder plain;
    EXPECT_EQ(SavedScanStore(plain.path()).refusal(), 0);

    TempFolder mountPoint;
    ScratchMount mount = ScratchMount::tmpfs(mountPoint.path(), "size=4m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const SavedScanStore store(mountPoint.path());
    EXPECT_EQ(store.refusal(), 0);
    ASSERT_TRUE(fillWithFiller(mountPoint.path()));
    EXPECT_EQ(store.refusal(), ENOSPC);
    ::unlink((mountPoint / "filler").c_str());
    EXPECT_EQ(store.refusal(), 0);
    ASSERT_TRUE(mount.remountReadOnly());
    EXPECT_EQ(store.refusal(), EROFS);
    EXPECT_EQ(SavedScanStore(mountPoint / "missing").refusal(), ENOENT);
}

// Root writes into any folder: the store is asked as nobody then.
TEST(SavedScanFullStore, AFolderThatMayNotBeWrittenRefusesScans) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string closed = folder / "closed", open = folder / "open";
    makeFolder(closed, 0555);
    makeFolder(open, 0777);
    ::chmod(open.c_str(), 0777);
    const auto refusals = [&] {
        return (SavedScanStore(closed).refusal() == EACCES ? 0 : 1) + (SavedScanStore(open).refusal() == 0 ? 0 : 2);
    };
    const int failed = ::geteuid() == 0 ? runAsNobody(refusals) : refusals();
    if (failed == 100) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(failed, 0) << "1: the closed folder was not refused; 2: the open one was";
}

TEST(SavedScanFullStore, AScanThatFailsForRoomOrRightsSaysSo) {
    const struct {
        std::exception_ptr failure;
        int refusal;
    } rows[] = {
        {std::make_exception_ptr(ScanError::indexNotWritten(ENOSPC)), ENOSPC},
        {std::make_exception_ptr(IndexError::write("/s/.x.varnel.U.partial", EDQUOT)), EDQUOT},
        {std::make_exception_ptr(std::system_error(EROFS, std::generic_category(), "/s/.x.parts")), EROFS},
        {std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "scans cannot be saved")), EACCES},
        {std::make_exception_ptr(IndexError::write("/s/x.varnel", EIO)), 0},
        {std::make_exception_ptr(ScanError::unreadableRoot("/home/ann", EACCES)), 0},
        {std::make_exception_ptr(IndexError::open("/s/x.varnel", ENOSPC)), 0},
        {std::make_exception_ptr(ScanError::cancelled()), 0},
        {nullptr, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(SavedScanStore::refusalIn(row.failure), row.refusal);
}

// A data home on a read-only disk: its saved scans are listed and open as
// they were saved; nothing is written.
TEST(SavedScanFullStore, AReadOnlyDataHomeOpensWithItsSavedScans) {
    TempFolder dataHome, trees, home;
    ScratchMount mount = ScratchMount::tmpfs(dataHome.path(), "size=8m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dataHome.path()).set("HOME", home.path());
    const SavedScan saved = [&] {
        SavedScanStore store = SavedScanStore::applicationSupport();
        return store.prepare(smallTree(trees), FullDiskAccess::granted, home.path(), false).run().saved;
    }();
    ASSERT_TRUE(mount.remountReadOnly());

    SavedScanStore store = SavedScanStore::applicationSupport();
    EXPECT_EQ(store.folder(), dataHome / "Varnel");
    const std::vector<SavedScan> listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], saved);
    const std::shared_ptr<ScanIndex> index = store.open(saved);
    EXPECT_EQ(index->count() - 1, saved.items);
}

TEST(SavedScanFullStore, ADataHomeThatCannotHoldTheFolderStillFails) {
    TempFolder dataHome;
    ScratchMount mount = ScratchMount::tmpfs(dataHome.path(), "size=1m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    ASSERT_TRUE(mount.remountReadOnly());
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dataHome.path());
    EXPECT_THROW(SavedScanStore::applicationSupport(), std::system_error);
}

// What a fresh scan of `root` finds: its items and bytes, and whether
// `shown` shows the same for the root and for each folder the scan holds.
void showsWhatTheDiskHolds(const ScanIndex& shown, const std::string& root, const std::string& home) {
    TempFolder oracleStore;
    const auto fresh = SavedScanStore(oracleStore.path()).prepare(root, FullDiskAccess::granted, home, false).run();
    EXPECT_EQ(shown.totalCount()[0], fresh.index->totalCount()[0]);
    EXPECT_EQ(shown.totalSize()[0], fresh.index->totalSize()[0]);
    for (uint32_t node = 1; node < fresh.index->count(); ++node) {
        const std::optional<uint32_t> at = shown.nodeAtPath(fresh.index->path(node));
        ASSERT_TRUE(at && shown.isPresent(*at)) << fresh.index->path(node);
        EXPECT_EQ(shown.totalCount()[*at], fresh.index->totalCount()[node]) << fresh.index->path(node);
    }
}

// A scan's journal keeps room past its end where its file system allocates
// ahead, its size that of what it holds; where it cannot (ramfs), edits
// are appended and read as before.
TEST(SavedScanFullStore, AJournalKeepsRoomWhereItsFileSystemCan) {
    const struct {
        const char* name;
        ScratchMount (*mount)(const std::string&);
        int code;
    } rows[] = {
        {"tmpfs", [](const std::string& at) { return ScratchMount::tmpfs(at, "size=8m"); }, 0},
        {"ramfs", [](const std::string& at) { return ScratchMount::ramfs(at); }, EOPNOTSUPP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dataHome, trees, home;
        const ScratchMount mount = row.mount(dataHome.path());
        if (!mount.mounted()) GTEST_SKIP() << "mounting a file system needs privileges";
        const SavedScanStore store(dataHome.path());
        const std::string root = smallTree(trees);
        const SavedScan saved = store.prepare(root, FullDiskAccess::granted, home.path(), false).run().saved;
        const std::string indexFile = store.indexURL(saved.id), journal = IndexJournal::url(indexFile);
        const auto held = [&] {
            struct stat st {};
            EXPECT_EQ(::stat(journal.c_str(), &st), 0);
            return std::make_pair(uint64_t(st.st_size), uint64_t(st.st_blocks) * 512);
        };
        EXPECT_EQ(IndexJournal::keepRoom(indexFile), row.code);
        EXPECT_EQ(held().first, 40u) << "a header alone";
        EXPECT_EQ(held().second >= IndexJournal::roomKept, row.code == 0) << held().second;

        const std::shared_ptr<ScanIndex> index = store.open(saved);
        const std::vector<IndexEdit> edits{IndexEdit::remove(*index->nodeAtPath(root + "/b.jpg"))};
        store.record(edits, saved, *index);
        const IndexJournal::Contents contents = IndexJournal::readContents(indexFile);
        EXPECT_EQ(contents.edits, edits);
        EXPECT_EQ(held().first, contents.length);
        EXPECT_EQ(held().second >= held().first + IndexJournal::roomKept / 2, row.code == 0) << held().second;
        const std::shared_ptr<ScanIndex> reopened = store.open(saved);
        const std::optional<uint32_t> gone = reopened->nodeAtPath(root + "/b.jpg");
        EXPECT_FALSE(gone && reopened->isPresent(*gone));
    }
}

// A saved scan whose disk filled up after it was saved: a delete's intent,
// its edits and its end are all recorded (in room its journal kept while
// the disk had some), and the scan reopens as the disk is, with no edit
// lost. The journal's size stays that of its records.
TEST(SavedScanFullStore, ASavedScanRecordsADeleteOnItsFullDisk) {
    TempFolder dataHome, trees, home;
    ScratchMount mount = ScratchMount::tmpfs(dataHome.path(), "size=8m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const SavedScanStore store(dataHome.path());
    const std::string root = smallTree(trees);
    for (int i = 0; i < 40; ++i) makeFile(root + "/docs/old" + std::to_string(i), 3000);
    const SavedScan saved = store.prepare(root, FullDiskAccess::granted, home.path(), false).run().saved;
    const std::shared_ptr<ScanIndex> index = store.open(saved);
    ASSERT_TRUE(fillWithFiller(dataHome.path()));
    ASSERT_EQ(store.refusal(), ENOSPC);

    const std::vector<std::string> paths{root + "/docs", root + "/b.jpg"};
    std::vector<IndexEdit> edits;
    for (const std::string& path : paths) edits.push_back(IndexEdit::remove(*index->nodeAtPath(path)));
    {
        const FileLock held = store.holdDeletes(saved.id, true);
        ASSERT_NO_THROW(store.recordDeleteIntent(paths, saved, *index));
        EXPECT_EQ(store.unfinishedDeletes(saved), paths);
        for (const std::string& path : paths) fs::remove_all(path);
        ASSERT_NO_THROW(store.record(edits, saved, *index));
        ASSERT_NO_THROW(store.recordDeleteFinished(saved, *index));
    }
    EXPECT_TRUE(store.unfinishedDeletes(saved).empty());
    EXPECT_FALSE(store.journalWasSetAside(saved));
    const std::string indexFile = store.indexURL(saved.id);
    const IndexJournal::Contents contents = IndexJournal::readContents(indexFile);
    EXPECT_EQ(contents.edits, edits);
    EXPECT_TRUE(contents.lost.empty()) << contents.lost;
    EXPECT_EQ(fs::file_size(IndexJournal::url(indexFile)), contents.length);

    const std::shared_ptr<ScanIndex> reopened = store.open(saved);
    for (const std::string& path : paths) {
        const std::optional<uint32_t> node = reopened->nodeAtPath(path);
        EXPECT_FALSE(node && reopened->isPresent(*node)) << path;
    }
    showsWhatTheDiskHolds(*reopened, root, home.path());
}

// More than the journal's room on a full disk: the append fails with the
// disk's error and leaves the journal as it was, so that what is appended
// once there is room again reads back whole.
TEST(SavedScanFullStore, AnAppendPastTheJournalsRoomLeavesTheJournalAsItWas) {
    TempFolder dataHome, trees, home;
    ScratchMount mount = ScratchMount::tmpfs(dataHome.path(), "size=8m");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs privileges";
    const SavedScanStore store(dataHome.path());
    const std::string root = smallTree(trees);
    const SavedScan saved = store.prepare(root, FullDiskAccess::granted, home.path(), false).run().saved;
    const std::shared_ptr<ScanIndex> index = store.open(saved);
    const IndexEdit first = IndexEdit::modified(*index->nodeAtPath(root + "/docs"), 5);
    store.record({first}, saved, *index);
    const std::string journal = IndexJournal::url(store.indexURL(saved.id));
    const auto bytes = [&] {
        std::string read;
        const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) read.append(buffer, size_t(got));
        if (fd >= 0) ::close(fd);
        return read;
    };
    const std::string before = bytes();
    ASSERT_TRUE(fillWithFiller(dataHome.path()));

    // Paths of 4,000 bytes, more of them than the room holds.
    std::vector<std::string> paths;
    const uint64_t wanted = IndexJournal::roomKept + (IndexJournal::roomKept >> 2);
    for (uint64_t size = 0; size < wanted; size += 4000)
        paths.push_back(root + "/" + std::string(3990, char('a' + paths.size() % 26)));
    try {
        store.recordDeleteIntent(paths, saved, *index);
        ADD_FAILURE() << "an intent larger than the room was recorded on a full disk";
    } catch (const IndexError& error) {
        EXPECT_EQ(error.code(), ENOSPC);
    }
    EXPECT_EQ(bytes(), before);

    ASSERT_EQ(::unlink((dataHome / "filler").c_str()), 0);
    const IndexEdit second = IndexEdit::remove(*index->nodeAtPath(root + "/b.jpg"));
    store.record({second}, saved, *index);
    const IndexJournal::Contents contents = IndexJournal::readContents(store.indexURL(saved.id));
    EXPECT_EQ(contents.edits, (std::vector<IndexEdit>{first, second}));
    EXPECT_TRUE(contents.lost.empty()) << contents.lost;
    EXPECT_TRUE(contents.unfinishedDeletes.empty());
    EXPECT_FALSE(store.journalWasSetAside(saved));
}

// Unsaved scans live in a private folder that goes with them; one left by
// a process that died goes with the next one made, one still held stays.
TEST(UnsavedScans, KeepScansInAFolderOfTheirOwnThatGoesWithThem) {
    TempFolder place, trees, home;
    // Left by a process that died: nobody holds it.
    const std::string abandoned = place / ("varnel-unsaved-" + std::to_string(::getuid()) + "-dead");
    makeFolder(abandoned, 0700);
    makeFile(abandoned + "/x.varnel", 100);
    const std::string others = place / "varnel-unsaved-4242-theirs";
    makeFolder(others, 0700);

    std::string folder;
    {
        UnsavedScans held({place.path()});
        const std::string heldFolder = held.store().folder();
        {
            UnsavedScans scans({place.path()});
            folder = scans.store().folder();
            EXPECT_FALSE(fs::exists(abandoned));
            EXPECT_TRUE(fs::exists(others)) << "another user's folder is not ours to remove";
            EXPECT_TRUE(fs::exists(heldFolder)) << "a folder still held stays";
            EXPECT_EQ(folder.rfind(place.path() + "/", 0), 0u);
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            const PreparedScan::Result result =
                scans.store().prepare(smallTree(trees), FullDiskAccess::granted, home.path(), false).run();
            EXPECT_EQ(scans.store().list().size(), 1u);
            EXPECT_EQ(scans.store().open(result.saved)->count(), result.index->count());
        }
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_TRUE(fs::exists(others));
}

// A process with an unsaved scan that is killed (kill -9, or a TERM it has
// no handler for, as at the end of a desktop session) leaves its folder;
// the next sweep removes it, and never the folder of a process still alive.
TEST(UnsavedScans, AFolderOfAKilledProcessGoesAtTheNextSweep) {
    TempFolder place, trees, home;
    const std::string root = smallTree(trees);
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                UnsavedScans scans({place.path()});
                scans.store().prepare(root, FullDiskAccess::granted, home.path(), false).run();
                const std::string& folder = scans.store().folder();
                if (::write(ready[1], folder.data(), folder.size()) != ssize_t(folder.size())) ::_exit(3);
                ::close(ready[1]);
                for (;;) ::pause();
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(ready[1]);
        std::string folder;
        char buffer[4096];
        for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, size_t(got));
        ::close(ready[0]);
        ASSERT_FALSE(folder.empty()) << "the child made no unsaved scan";
        EXPECT_EQ(UnsavedScans::removeAbandoned({place.path()}), 0);
        EXPECT_TRUE(fs::exists(folder + "/" + SavedScanStore(folder).list().at(0).id + ".varnel"))
            << "the folder of a live process stays whole";
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(fs::exists(folder)) << "nothing cleans up after a kill";
        EXPECT_EQ(UnsavedScans::removeAbandoned({place.path()}), 1);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(place.names().empty());
    }
}

// Scans kept in memory keep no journal room: it would be memory taken for
// every scan, however small. Edits and deletes are noted all the same.
TEST(UnsavedScans, KeepNoJournalRoomInMemory) {
    const std::vector<std::string> places = UnsavedScans::memoryPlaces();
    if (places.empty()) GTEST_SKIP() << "no memory file system is writable here";
    TempFolder trees, home;
    const std::string root = trees / "tree";
    makeFolder(root);
    for (int folder = 0; folder < 7; ++folder) {
        const std::string inner = root + "/f" + std::to_string(folder);
        makeFolder(inner);
        for (int file = 0; file < 8; ++file) makeFile(inner + "/" + std::to_string(file), 100);
    }
    UnsavedScans scans;
    const SavedScanStore& store = scans.store();
    const PreparedScan::Result result = store.prepare(root, FullDiskAccess::granted, home.path(), false).run();
    ASSERT_EQ(result.index->count(), 64u);
    const std::string journal = IndexJournal::url(store.indexURL(result.saved.id));
    const auto allocated = [&] {
        struct stat st {};
        return ::stat(journal.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
    };
    constexpr uint64_t page = 4096;
    EXPECT_LE(allocated(), page);

    const std::shared_ptr<ScanIndex> index = store.open(result.saved);
    EXPECT_LE(allocated(), page);
    const std::vector<IndexEdit> edits{IndexEdit::remove(*index->nodeAtPath(root + "/f0/1"))};
    store.recordDeleteIntent({root + "/f0/1"}, result.saved, *index);
    store.record(edits, result.saved, *index);
    store.recordDeleteFinished(result.saved, *index);
    EXPECT_LE(allocated(), page);
    const IndexJournal::Contents contents = IndexJournal::readContents(store.indexURL(result.saved.id));
    EXPECT_EQ(contents.edits, edits);
    EXPECT_TRUE(contents.unfinishedDeletes.empty());
}

TEST(UnsavedScans, AreMadeInMemory) {
    const std::vector<std::string> places = UnsavedScans::memoryPlaces();
    if (places.empty()) GTEST_SKIP() << "no memory file system is writable here";
    UnsavedScans scans;
    struct statfs st {};
    ASSERT_EQ(::statfs(scans.store().folder().c_str(), &st), 0);
    EXPECT_TRUE(st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC);
}

}  // namespace
}  // namespace varnel::test
