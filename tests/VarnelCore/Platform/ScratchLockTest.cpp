// Scratch locks: a held entry is never removed, an unheld one is, and a
// holder learns when its entry was taken before it held it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace
}  // namespace varnel::test
