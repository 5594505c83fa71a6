// The lock of one saved scan: while another process writes a scan, this one
// can neither scan nor rescan it, the store's clean-up leaves the lock alone,
// and nothing of the lock stays once it is let go.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "VarnelCore/Saved/SavedScanStore.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

// A child process holding the lock of `id` until told to let go.
struct LockingChild {
    pid_t pid = -1;
    int toChild = -1;

    LockingChild(const SavedScanStore& store, const std::string& id) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) throw std::system_error(errno, std::generic_category());
        pid = fork();
        if (pid == 0) {
            char byte = 1;
            FileLock held;
            try {
                held = store.lock(id, false);
            } catch (...) {
                _exit(2);
            }
            if (write(ready[1], &byte, 1) != 1) _exit(3);
            if (read(release[0], &byte, 1) < 0) _exit(4);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the child did not take the lock";
        close(ready[0]);
        toChild = release[1];
    }
    int letGo() {
        char byte = 1;
        if (write(toChild, &byte, 1) != 1) return -1;
        close(toChild);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int busyCode(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

TEST(SavedScanLock, AnotherProcessWritingTheScanKeepsScansAndRescansOut) {
    TempFolder storeFolder, tree;
    makeFolder(tree / "docs");
    makeFile(tree / "docs/a.txt", 5000);
    makeFile(tree / "b.bin", 9000);
    SavedScanStore store(storeFolder.path());
    const PreparedScan::Result scanned = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent", false).run();
    const SavedScan& saved = scanned.saved;
    const std::shared_ptr<ScanIndex>& index = scanned.index;
    const std::vector<std::string> before = namesIn(storeFolder.path());
    EXPECT_EQ(before, (std::vector<std::string>{saved.id + ".journal", saved.id + ".json", saved.id + ".varnel"}))
        << "no lock file outlives its scan";
    const std::vector<uint8_t> indexBytes = readBytes(store.indexURL(saved.id));
    makeFile(tree / "docs/new.bin", 4096);

    LockingChild child(store, saved.id);
    EXPECT_EQ(busyCode([&] { store.rescan(0, saved, *index, FullDiskAccess::granted, "/nonexistent"); }), EBUSY);
    EXPECT_EQ(busyCode([&] { store.rescan(*index->nodeAtPath(tree / "docs"), saved, *index, FullDiskAccess::granted, "/nonexistent"); }), EBUSY);
    EXPECT_EQ(busyCode([&] { store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent", false).run(); }),
              EBUSY);
    store.removeAbandonedScratch();
    store.removeAbandonedScratch(saved.id);
    EXPECT_TRUE(fs::exists(storeFolder / ("." + saved.id + ".lock"))) << "clean-up leaves a held lock";
    EXPECT_EQ(readBytes(store.indexURL(saved.id)), indexBytes);
    EXPECT_EQ(store.list(), std::vector<SavedScan>{saved});
    EXPECT_EQ(child.letGo(), 0);

    auto rescanned = store.rescan(0, saved, *index, FullDiskAccess::granted, "/nonexistent");
    EXPECT_EQ(rescanned.saved.items, saved.items + 1);
    EXPECT_EQ(namesIn(storeFolder.path()), before);
}

// An open tops up its journal's room, an append writes, under the scan's
// lock, each for a moment: a scan or rescan that starts in that moment waits
// for it instead of being refused as if another scan were running.
TEST(SavedScanLock, AScanWaitsOutAMomentsHolder) {
    TempFolder storeFolder, tree;
    makeFolder(tree / "docs");
    makeFile(tree / "docs/a.txt", 5000);
    SavedScanStore store(storeFolder.path());
    const PreparedScan::Result first = store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent", false).run();
    const std::vector<std::function<PreparedScan::Result()>> scans{
        [&] { return store.prepare(tree.path(), FullDiskAccess::granted, "/nonexistent", false).run(); },
        [&] {
            return store.rescan(*first.index->nodeAtPath(tree / "docs"), first.saved, *first.index,
                                FullDiskAccess::granted, "/nonexistent");
        },
    };
    for (size_t k = 0; k < scans.size(); ++k) {
        SCOPED_TRACE(k);
        std::optional<FileLock> moment(store.lock(first.saved.id, false));
        std::future<PreparedScan::Result> scan = std::async(std::launch::async, scans[k]);
        // fixed wait: the holder keeps the lock a moment, well within the second a scan waits for it
        EXPECT_EQ(scan.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "refused at once";
        moment.reset();
        EXPECT_EQ(scan.get().saved.items, first.saved.items);
    }
}

TEST(SavedScanLock, TwoHoldersInOneProcessConflictAndALeftFileIsTakenOver) {
    TempFolder storeFolder;
    SavedScanStore store(storeFolder.path());
    const std::string id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    makeFile(storeFolder / ("." + id + ".lock"), 0);  // left by a process that died holding it
    {
        FileLock first = store.lock(id, false);
        EXPECT_TRUE(first.held());
        EXPECT_EQ(busyCode([&] { store.lock(id, false); }), EBUSY);
    }
    EXPECT_TRUE(namesIn(storeFolder.path()).empty());
    EXPECT_TRUE(store.lock(id, false).held());
    EXPECT_EQ(busyCode([&] { store.lock("../escape", false); }), EINVAL);
}

// A store folder that cannot take a scan (here its lock's name is held by a
// folder, which stops root as well as a user) says so, naming the store's
// folder: "The scan failed: " followed by the bare folder and errno's text
// read as if the scanned folder were unreadable.
TEST(SavedScanLock, AStoreThatCannotTakeAScanSaysThatScansCannotBeSavedThere) {
    TempFolder storeFolder;
    SavedScanStore store(storeFolder.path());
    const std::string id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    fs::create_directory(storeFolder / ("." + id + ".lock"));
    try {
        store.lock(id, false);
        FAIL() << "the lock was taken";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EISDIR);
        EXPECT_EQ(std::string(error.what()),
                  "scans cannot be saved in " + store.folder() + ": " + std::generic_category().message(EISDIR));
    }
}

}  // namespace
}  // namespace varnel::test
