// Scratch locks: a held entry is never removed, an unheld one is, and a
// holder learns when its entry was taken before it held it, also when it was
// taken while the holder waited for the lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "VarnelCore/Platform/ScratchLock.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(ScratchLock, HeldEntriesStayAndUnheldOnesGo) {
    TempFolder temp;
    const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    makeFile(temp / "file", 100);
    makeFolder(temp / "parts");
    makeFile(temp / "parts/part-0", 100);
    makeFolder(temp / "parts/inner");
    makeFile(temp / "parts/inner/x", 1);
    makeLink(temp / "file", temp / "parts/link");

    {
        ScratchLock file, parts;
        ASSERT_EQ(ScratchLock::hold(temp / "file", file), 0);
        ASSERT_EQ(ScratchLock::hold(temp / "parts", parts), 0);
        // Another open of the same entry, in the same process or another, is
        // another holder: the lock keeps it.
        EXPECT_FALSE(removeUnheldScratch(folder, "file"));
        EXPECT_FALSE(removeUnheldScratch(folder, "parts"));
        EXPECT_TRUE(exists(temp / "file"));
        EXPECT_TRUE(exists(temp / "parts/part-0"));
    }
    EXPECT_TRUE(removeUnheldScratch(folder, "parts"));
    EXPECT_FALSE(exists(temp / "parts"));
    EXPECT_TRUE(exists(temp / "file"));  // the link inside went, not what it named
    EXPECT_TRUE(removeUnheldScratch(folder, "file"));
    EXPECT_FALSE(exists(temp / "file"));

    // Nothing but files and folders: a link named like scratch stays, and so
    // does what it names.
    makeFile(temp / "target", 1);
    makeLink(temp / "target", temp / "link");
    EXPECT_FALSE(removeUnheldScratch(folder, "link"));
    EXPECT_TRUE(exists(temp / "link") && exists(temp / "target"));
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(removeUnheldScratch(folder, "fifo"));
    EXPECT_TRUE(exists(temp / "fifo"));
    ::close(folder);
}

// The creator's side of a removal that came first: the name is gone when it
// comes to hold it, and it is told so.
TEST(ScratchLock, AHolderLearnsItsEntryWasTaken) {
    TempFolder temp;
    const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    makeFile(temp / "entry", 1);
    EXPECT_TRUE(removeUnheldScratch(folder, "entry"));
    ScratchLock lock;
    EXPECT_EQ(ScratchLock::hold(temp / "entry", lock), ENOENT);
    EXPECT_FALSE(lock.held());
    makeFile(temp / "entry", 1);
    EXPECT_EQ(ScratchLock::hold(temp / "entry", lock), 0);
    EXPECT_TRUE(lock.held());
    lock.release();
    EXPECT_TRUE(removeUnheldScratch(folder, "entry"));
    ::close(folder);
}

// Whether a thread of this process waits for a flock on the file numbered
// `inode`, as /proc/locks lists waiters: "N: -> FLOCK ADVISORY WRITE pid
// maj:min:inode 0 EOF".
bool waitedFor(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string pid = std::to_string(::getpid());
    const std::string file = ":" + std::to_string(inode);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, owner, device;
        fields >> number >> arrow >> kind >> advisory >> mode >> owner >> device;
        if (arrow == "->" && kind == "FLOCK" && owner == pid && device.size() > file.size() &&
            device.compare(device.size() - file.size(), file.size(), file) == 0) {
            return true;
        }
    }
    return false;
}

// The race the re-check exists for: the holder opened the entry, and before
// its lock a remover locked it and removed it (or removed it and a new entry
// took the name). The holder's lock then succeeds on a file the name no
// longer leads to, and it must be told so rather than hold nothing of use.
// The remover here locks first and removes only once the holder waits for
// the lock, so the order is the same in every run.
TEST(ScratchLock, AHolderThatWaitedLearnsItsEntryWasTakenMeanwhile) {
    if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the holder wait for its lock";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "removed and made again" : "removed");
        TempFolder temp;
        const std::string entry = temp / "entry";
        makeFile(entry, 1);
        struct stat made {};
        ASSERT_EQ(::lstat(entry.c_str(), &made), 0);
        const int remover = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(remover, 0);
        ASSERT_EQ(::flock(remover, LOCK_EX | LOCK_NB), 0);

        ScratchLock lock;
        std::future<int> held = std::async(std::launch::async, [&] { return ScratchLock::hold(entry, lock); });
        // The holder has opened the entry once it waits for its lock; the
        // wait ends only when the remover lets go, so this loop ends too.
        bool waiting = false;
        for (int look = 0; look < 10'000 && !waiting; ++look) {
            waiting = waitedFor(made.st_ino);
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!waiting) ::close(remover);  // lets the holder end before the test does
        ASSERT_TRUE(waiting) << "the holder never came to wait for the lock";
        ASSERT_EQ(::unlink(entry.c_str()), 0);
        if (replaced) makeFile(entry, 1);
        ::close(remover);  // the lock goes with it, after the removal

        EXPECT_EQ(held.get(), ENOENT);
        EXPECT_FALSE(lock.held());
        if (replaced) {
            // The new entry is another scan's to hold, and a holder of it keeps it.
            ASSERT_EQ(ScratchLock::hold(entry, lock), 0);
            const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            EXPECT_FALSE(removeUnheldScratch(folder, "entry"));
            ::close(folder);
        }
    }
}

}  // namespace
}  // namespace varnel::test
