// A folder of saved scans that cannot take a scan: its disk full, read-only
// or not writable. The store tells it before a scan and from a scan's
// failure; a read-only data home still opens with its saved scans; and
// scans that cannot be saved are kept in a folder of memory of their own.

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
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
