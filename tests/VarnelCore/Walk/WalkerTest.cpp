/*
 * Walks real temporary trees and checks the rows, unreadable records and totals that come back.
 * Each test builds a tree, calls walkTree with a separate spill folder and a fresh WalkState, then
 * reads the rows back from the returned parts. Spilling outside the tree keeps the walk from
 * meeting its own output. The Recorder hooks into the walk after a folder is read, which lets
 * tests change the tree or cancel at a known moment. Tests that mount a tmpfs detach it themselves
 * before their folders are removed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "VarnelCore/Index/SpillFile.h"
#include "support/WalkFixture.h"
#include "support/AsNobody.h"
#include "support/WalkRows.h"

namespace varnel::test {
namespace {

// Records folders as a live tree would (ids handed out in report order) and
// lets a test act after each folder is read.
class Recorder : public LiveRecorder {
public:
    // Runs while the lock is held, so callbacks from several threads never overlap and may use
    // plain variables. A callback that called record again would deadlock.
    std::function<void(uint32_t folder, const LiveReport& report)> after;
    std::mutex lock;
    std::vector<uint32_t> recorded;
    uint32_t next = 1;

    // Returns the id of the first reported subfolder; the others follow in order. The root is 0,
    // so ids start at 1: if the root reports 3 folders it gets 1 back, and the next folder
    // reported starts at 4.
    uint32_t record(uint32_t folder, const LiveReport& report) override {
        std::lock_guard guard(lock);
        recorded.push_back(folder);
        uint32_t first = next;
        next += uint32_t(report.folders.size());
        if (after) after(folder, report);
        return first;
    }
};

int64_t rowsOf(const std::vector<IndexPart>& parts) {
    int64_t rows = 0;
    for (const auto& part : parts) rows += part.spill.count();
    return rows;
}

std::vector<PartUnreadable> unreadableOf(const std::vector<IndexPart>& parts) {
    std::vector<PartUnreadable> all;
    for (const auto& part : parts) all.insert(all.end(), part.unreadable.begin(), part.unreadable.end());
    return all;
}

// Mounts a tmpfs of `size` at `path`; false where mounting is not permitted.
bool mountTmpfs(const std::string& path, const std::string& size) {
    return mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
}

TEST(Walker, RecordsWhatAnIndependentListingSeesWithOneAndEightThreads) {
    TempFolder tree;
    generateTree(tree.path(), 7, 300);
    const auto listed = listTree(tree.path());
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        TempFolder spill;
        WalkState state;
        Recorder live;
        WalkOptions options;
        options.threads = threads;
        options.live = &live;
        auto parts = walkTree(tree.path(), spill.path(), state, options);
        // There is one part for each requested thread, whether or not that thread found any work.
        ASSERT_EQ(parts.size(), size_t(threads));
        EXPECT_EQ(state.failure, 0);
        EXPECT_TRUE(unreadableOf(parts).empty());

        auto rows = readRows(parts, tree.path());
        // Equal sizes here, plus finding every listed path below, prove that the rows hold no
        // extra entries either.
        ASSERT_EQ(rows.size(), listed.size());
        int64_t bytes = 0;
        std::set<uint64_t> hardLinked;
        size_t folders = 0;
        for (const auto& [path, want] : listed) {
            auto found = rows.find(path);
            ASSERT_NE(found, rows.end()) << path;
            const Row& row = found->second;
            Listed got{row.flags, row.allocated, row.logical, row.modified, row.owner};
            EXPECT_EQ(got, want) << path;
            bytes += row.allocated;
            if (row.flags & NodeFlags::hardLinked) hardLinked.insert(row.id);
            if ((row.flags & NodeFlags::typeMask) == NodeFlags::folder) ++folders;
            // Everything below a folder named Build is developer material.
            if (path.find("/Build/") != std::string::npos) {
                EXPECT_EQ(row.category, uint8_t(Kind::developer)) << path;
            }
        }
        EXPECT_EQ(state.items, int64_t(rows.size()));
        EXPECT_EQ(state.bytes, bytes);

        std::set<uint64_t> linkList;
        for (const auto& part : parts)
            for (const auto& link : part.hardLinks) linkList.insert(walkID(uint32_t(part.thread), link.local));
        // Row ids and the link lists must agree in both directions: each row flagged as hard
        // linked is in some part's list, and nothing else is. A local id is unique only within its
        // thread, hence walkID.
        EXPECT_EQ(linkList, hardLinked);

        // Every folder entered, and the root, is reported to the live tree
        // once, under the id its parent's report gave it.
        std::vector<uint32_t> ids = live.recorded;
        std::sort(ids.begin(), ids.end());
        // Folder rows leave out the root, which is reported but has no row, so there is one more
        // id than rows. After sorting, ids running from 0 without gaps rule out both a repeated
        // and a missing report.
        ASSERT_EQ(ids.size(), folders + 1);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], uint32_t(i));
    }
}

TEST(Walker, StartsANewChunkAtRow65536) {
    TempFolder tree;
    // One file more than a chunk holds: 65537 rows split into 65536 and 1.
    for (int i = 0; i < 65537; ++i) makeFile(tree / ("f" + std::to_string(i)));
    TempFolder spill;
    WalkState state;
    auto parts = walkTree(tree.path(), spill.path(), state);
    ASSERT_EQ(parts.size(), 1u);
    SpillFile file(parts[0].spill.path());
    ASSERT_EQ(file.chunks().size(), 2u);
    EXPECT_EQ(file.chunks()[0].count, 65536);
    EXPECT_EQ(file.chunks()[1].count, 1);
    // Name offsets count from the start of their own chunk, so the first row of the second chunk
    // is at 0 again.
    EXPECT_EQ(file.chunks()[1].nameOffset(0), 0u);
}

TEST(Walker, SkippedFolderIsRecordedButNotEntered) {
    TempFolder tree;
    makeFolder(tree / "Documents");
    makeFile(tree / "Documents/secret.txt", 10);
    TempFolder spill;
    WalkState state;
    WalkOptions options;
    options.skipped = {tree / "Documents"};
    auto parts = walkTree(tree.path(), spill.path(), state, options);
    auto rows = readRows(parts, tree.path());
    ASSERT_EQ(rows.size(), 1u);
    const Row& folder = rows.at(tree / "Documents");
    // The folder keeps its own row, and the record points to it by id. The code -1 tells a
    // deliberate skip from a failed read, which carries a positive errno.
    EXPECT_EQ(unreadableOf(parts), (std::vector<PartUnreadable>{{folder.id, tree / "Documents", -1}}));
}

TEST(Walker, ExcludedFolderLeavesNoTrace) {
    TempFolder tree;
    makeFolder(tree / "scratch");
    makeFile(tree / "scratch/part-0", 10);
    makeFile(tree / "kept", 1);
    struct stat st;
    ASSERT_EQ(stat((tree / "scratch").c_str(), &st), 0);
    TempFolder spill;
    WalkState state;
    WalkOptions options;
    // Exclusion goes by device and inode, not by path. Unlike a skipped folder, this one gets
    // neither a row nor an unreadable record.
    options.excluded = {{uint32_t(st.st_dev), uint64_t(st.st_ino)}};
    auto parts = walkTree(tree.path(), spill.path(), state, options);
    auto rows = readRows(parts, tree.path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.count(tree / "kept"));
    EXPECT_TRUE(unreadableOf(parts).empty());
}

TEST(Walker, UnreadableFolderIsRecordedWithItsErrno) {
    // CI runs as root, who reads everything: walk as nobody in a child.
    TempFolder tree;
    makeFolder(tree / "open");
    makeFile(tree / "open/a", 1);
    makeFolder(tree / "closed", 0700);
    makeFile(tree / "closed/hidden", 1);
    makeFolder(tree / "empty");
    TempFolder spill;
    // The walk creates its spill files as nobody, who could not write to a folder owned by the
    // user running the test.
    chmod(spill.path().c_str(), 0777);

    // A failed expectation in the child would not reach the parent's test result, so each check
    // returns its own exit code instead.
    int status = runAsNobody([&] {
        WalkState state;
        auto parts = walkTree(tree.path(), spill.path(), state);
        auto unreadable = unreadableOf(parts);
        if (rowsOf(parts) != 4) return 11;  // open, open/a, closed, empty
        if (unreadable.size() != 1) return 12;
        if (unreadable[0].path != tree / "closed" || unreadable[0].code != EACCES || !unreadable[0].node) return 13;
        return 0;
    });
    EXPECT_EQ(status, 0) << "11 rows, 12 records, 13 record";
}

TEST(Walker, FolderThatVanishesBeforeItIsReadIsRecordedNotFatal) {
    TempFolder tree;
    makeFolder(tree / "gone");
    makeFile(tree / "gone/a", 1);
    makeFolder(tree / "stays");
    makeFile(tree / "stays/b", 1);
    TempFolder spill;
    WalkState state;
    Recorder live;
    live.after = [&](uint32_t folder, const LiveReport&) {
        // Folder 0 is the root. Its listing has already named the folder, so the walk still tries
        // to open it and gets ENOENT.
        if (folder == 0) removeTree(tree / "gone");  // listed, not read yet
    };
    WalkOptions options;
    options.live = &live;
    auto parts = walkTree(tree.path(), spill.path(), state, options);
    auto rows = readRows(parts, tree.path());
    EXPECT_TRUE(rows.count(tree / "stays/b"));
    EXPECT_FALSE(rows.count(tree / "gone/a"));
    auto unreadable = unreadableOf(parts);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, tree / "gone");
    EXPECT_EQ(unreadable[0].code, ENOENT);
}

TEST(Walker, FolderSwappedForALinkDoesNotLeadOutsideTheRoot) {
    TempFolder tree;
    TempFolder outside;
    makeFile(outside / "private", 1);
    makeFolder(tree / "a");
    makeFolder(tree / "a/b");
    TempFolder spill;
    WalkState state;
    Recorder live;
    live.after = [&](uint32_t folder, const LiveReport&) {
        if (folder != 0) return;
        // a is queued; make a a link to the outside before it is read.
        std::filesystem::rename(tree / "a", tree / "moved");
        makeLink(outside.path(), tree / "a");
    };
    WalkOptions options;
    options.live = &live;
    auto parts = walkTree(tree.path(), spill.path(), state, options);
    // The file behind the link must not turn up under any path, which it would if opening the
    // queued folder followed the link.
    for (const auto& [path, row] : readRows(parts, tree.path()))
        EXPECT_EQ(path.find("private"), std::string::npos) << path;
    auto unreadable = unreadableOf(parts);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, tree / "a");
}

TEST(Walker, CancelEndsTheWalkWithWhatWasRead) {
    TempFolder tree;
    generateTree(tree.path(), 3, 400);
    const size_t all = listTree(tree.path()).size();
    TempFolder spill;
    WalkState state;
    Recorder live;
    size_t seen = 0;
    live.after = [&](uint32_t, const LiveReport&) {
        // The plain counter is enough with 8 threads because the callback runs under the
        // Recorder's lock.
        if (++seen == 20) state.cancelled = true;
    };
    WalkOptions options;
    options.threads = 8;
    options.live = &live;
    auto parts = walkTree(tree.path(), spill.path(), state, options);
    // Cancelling is not a failure: the code stays 0 and the rows read so far remain usable.
    EXPECT_EQ(state.failure, 0);
    auto rows = readRows(parts, tree.path());  // what was read is consistent
    EXPECT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), all);
    // The flag is set during the 20th report. Each of the 8 threads may still report the folder it
    // is working on, so 28 is the upper bound.
    EXPECT_LE(live.recorded.size(), 20u + 8u);  // each thread finishes at most its folder
}

TEST(Walker, ThreadCountIsClamped) {
    TempFolder tree;
    makeFolder(tree / "a");
    for (int asked : {0, -3, 1 << 20}) {
        TempFolder spill;
        WalkState state;
        WalkOptions options;
        options.threads = asked;
        auto parts = walkTree(tree.path(), spill.path(), state, options);
        // Requests below 1 give one thread, and 1048576 is cut to maxThreads(), which itself may
        // not exceed 256.
        EXPECT_EQ(int(parts.size()), asked < 1 ? 1 : Walker::maxThreads());
        EXPECT_LE(Walker::maxThreads(), 256);
        EXPECT_EQ(rowsOf(parts), 1);
    }
}

TEST(Walker, FullSpillVolumeFailsWithENOSPC) {
    TempFolder tree;
    // With 70000 rows, a spill volume of 1 MiB leaves about 15 bytes for each, so writing them
    // runs out of space.
    for (int i = 0; i < 70000; ++i) makeFile(tree / ("f" + std::to_string(i)));
    TempFolder spill;
    if (!mountTmpfs(spill.path(), "1m")) GTEST_SKIP() << "mounting is not permitted here";
    WalkState state;
    auto parts = walkTree(tree.path(), spill.path(), state);
    umount2(spill.path().c_str(), MNT_DETACH);
    EXPECT_EQ(state.failure, ENOSPC);
    // A failure also raises the cancelled flag, which stops the walk. Callers must look at failure
    // to tell this from a cancel, where it is 0.
    EXPECT_TRUE(state.cancelled);
}

TEST(Walker, MountPointInsideIsRecordedNotEntered) {
    TempFolder tree;
    makeFolder(tree / "mnt");
    if (!mountTmpfs(tree / "mnt", "1m")) GTEST_SKIP() << "mounting is not permitted here";
    // Written after mounting, so the file lies on the tmpfs. Created earlier it would be hidden
    // beneath the mount and prove nothing.
    makeFile(tree / "mnt/inside", 10);
    TempFolder spill;
    WalkState state;
    auto parts = walkTree(tree.path(), spill.path(), state);
    auto rows = readRows(parts, tree.path());
    // Detached before the fatal assertion, which would return from the test and leave the mount in
    // place.
    umount2((tree / "mnt").c_str(), MNT_DETACH);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(tree / "mnt").flags, NodeFlags::folder | NodeFlags::mountPoint);

    // The root itself is entered even when it is a mount point.
    makeFolder(tree / "root");
    if (!mountTmpfs(tree / "root", "1m")) GTEST_SKIP();
    makeFile(tree / "root/inside", 10);
    TempFolder spill2;
    // A fresh state is needed because the first one already carries the counts and outcome of the
    // earlier walk.
    WalkState state2;
    auto inside = walkTree(tree / "root", spill2.path(), state2);
    EXPECT_EQ(rowsOf(inside), 1);
    umount2((tree / "root").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace varnel::test
