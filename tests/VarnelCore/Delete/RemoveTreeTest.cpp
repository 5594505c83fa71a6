// deleteImmediately: counting, permissions, locked files, mounts inside the
// tree, and folders swapped for links while it runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "DeleteFixture.h"
#include "support/Immutable.h"
#include "VarnelCore/Delete/Deleter.h"
#include "support/AsNobody.h"

namespace varnel {
namespace {

using test::TempFolder;

// Deletes whole trees through guardedDelete and checks three things: what is gone, what was
// counted, and that nothing outside was touched. The walk does not stop at an entry it cannot
// remove; it takes what it can and then throws, so the counter is read after failures as well.
// DeleteCounter has to agree with countEntries, which leaves out the top folder, hence the + 1
// wherever the top is expected to go too. Counts and descriptors are taken before the delete, when
// the tree is complete. Trees that need another user or mounts are deleted inside a helper that
// reports back through an int status.
TEST(RemoveTree, CountsEveryEntryOfOddTrees) {
    TempFolder temp;
    test::makeFolder(temp / "outside");
    test::makeFile(temp / "outside/sentinel", 10);
    struct Case {
        int folders, files;
    };
    for (Case shape : {Case{0, 0}, Case{0, 40}, Case{300, 5}, Case{60, 0}}) {
        const std::string root = temp / "tree";
        test::makeTree(root, shape.folders, shape.files, temp / "outside", unsigned(shape.folders + shape.files));
        const int64_t entries = test::countEntries(root) + 1;
        // Taken anew for each shape, so a leak shows at the shape that causes it.
        const int before = test::openDescriptors();
        DeleteCounter counter;
        test::guardedDelete(temp, root, &counter);
        EXPECT_EQ(counter.removed(), entries);
        EXPECT_FALSE(test::exists(root));
        EXPECT_EQ(test::openDescriptors(), before);
    }
    // Without a counter the same happens, counted by no one.
    test::makeTree(temp / "tree", 20, 3, temp / "outside");
    test::guardedDelete(temp, temp / "tree");
    EXPECT_FALSE(test::exists(temp / "tree"));
    // The folder beside the tree is all that is left, and it still holds its one sentinel.
    EXPECT_EQ(temp.names(), std::vector<std::string>{"outside"});
    EXPECT_EQ(test::countEntries(temp / "outside"), 1);
}

// Deeper than the descriptors the walk keeps open: the folders it gives up
// are opened again through "..".
TEST(RemoveTree, DeepChains) {
    TempFolder temp;
    std::string path = temp / "deep";
    test::makeFolder(path);
    // Starts at 1 for the top. Each level adds two files and the next folder, so 300 levels make 1
    // + 300 * 3 = 901 entries.
    int64_t entries = 1;
    for (int depth = 0; depth < 300; ++depth) {
        // Files at every level mean that the walk still has work, or at least names to remove, in
        // a folder after coming back up from the one below.
        test::makeFile(path + "/a" + std::to_string(depth));
        test::makeFile(path + "/z" + std::to_string(depth));
        path += "/d";
        test::makeFolder(path);
        entries += 3;
    }
    const int before = test::openDescriptors();
    DeleteCounter counter;
    test::guardedDelete(temp, temp / "deep", &counter);
    EXPECT_EQ(counter.removed(), entries);
    EXPECT_FALSE(test::exists(temp / "deep"));
    EXPECT_EQ(test::openDescriptors(), before);
}

// The trees are set up with chown, which takes root, and the deletes then run as user 65534. Each
// case meets a different barrier: a folder that cannot be written, a sticky folder, and a folder
// that cannot be entered.
TEST(RemoveTree, PermissionsAsNobody) {
    TempFolder temp;
    // Root's folder: nobody may not take names out of it.
    test::makeFolder(temp / "roots");
    test::makeFile(temp / "roots/file");
    // A sticky folder open to all, with an item of root's and one of nobody's.
    test::makeFolder(temp / "sticky", 01777);
    // In a sticky folder a name can be taken out only by the owner of the item, the owner of the
    // folder, or root. Nobody is neither here, although the folder is open for writing.
    test::makeFile(temp / "sticky/root-owned");
    test::makeFile(temp / "sticky/nobody-owned");
    ASSERT_EQ(::chown((temp / "sticky/nobody-owned").c_str(), 65534, 65534), 0);
    // Nobody's folder holding a folder of root's that nobody cannot enter.
    test::makeFolder(temp / "mine");
    test::makeTree(temp / "mine/open", 10, 2, temp / "roots");
    test::makeFolder(temp / "mine/closed", 0700);
    test::makeFile(temp / "mine/closed/secret");
    // lchown changes a link itself; chown would follow it and could hand over what it points to.
    // The iterator does not yield its starting folder, so mine/open is given away separately
    // below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp / "mine/open")) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown((temp / "mine").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((temp / "mine/open").c_str(), 65534, 65534), 0);
    const int64_t openEntries = test::countEntries(temp / "mine/open") + 1;

    int status = test::runAsNobody([&]() -> int {
        DELETE_REQUIRE(!Deleter::canDeleteAsUser(temp / "roots/file"));
        try {
            test::guardedDelete(temp, temp / "roots/file");
            return 1;
        } catch (const DeleteFailure& failure) {
            // A folder without write permission gives EACCES, while the sticky case below gives
            // EPERM; both codes share one sentence.
            DELETE_REQUIRE(failure == (DeleteFailure{temp / "roots/file", EACCES,
                                                     "You don't have permission, or it is locked.", true}));
        }
        DELETE_REQUIRE(!Deleter::canDeleteAsUser(temp / "sticky/root-owned"));
        DELETE_REQUIRE(Deleter::canDeleteAsUser(temp / "sticky/nobody-owned"));
        try {
            test::guardedDelete(temp, temp / "sticky/root-owned");
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure.code == EPERM && failure.stillThere);
        }
        test::guardedDelete(temp, temp / "sticky/nobody-owned");

        DELETE_REQUIRE(Deleter::canDeleteAsUser(temp / "mine/open"));
        DeleteCounter counter;
        try {
            // The folder closed belongs to root with mode 0700, so nobody cannot list it and its
            // secret stays. With closed still inside, mine cannot go either.
            test::guardedDelete(temp, temp / "mine", &counter);
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure.code == EACCES && failure.stillThere);
        }
        // Everything it could remove is gone and counted.
        DELETE_REQUIRE(counter.removed() == openEntries);
        return 0;
    });
    EXPECT_EQ(status, 0);
    // Looked at from outside the helper, since nobody could not see into mine/closed.
    EXPECT_TRUE(test::exists(temp / "roots/file"));
    EXPECT_TRUE(test::exists(temp / "sticky/root-owned"));
    EXPECT_FALSE(test::exists(temp / "sticky/nobody-owned"));
    EXPECT_FALSE(test::exists(temp / "mine/open"));
    EXPECT_TRUE(test::exists(temp / "mine/closed/secret"));
}

using test::setImmutable;

TEST(RemoveTree, ImmutableFilesStayAndTheRestGoes) {
    // Whether the immutable flag works depends on the file system. The empty base keeps the
    // default place for test folders, and /var/tmp is the second try.
    for (const char* base : {"", "/var/tmp"}) {
        if (*base) ::setenv("VARNEL_TEST_TMP", base, 1);
        // Built after the variable is set, so that the folder lands under the chosen base.
        std::unique_ptr<TempFolder> temp;
        temp = std::make_unique<TempFolder>();
        test::makeFolder(*temp / "tree");
        test::makeFile(*temp / "tree/locked");
        test::makeFile(*temp / "tree/free");
        test::makeFolder(*temp / "tree/sub");
        test::makeFile(*temp / "tree/sub/free");
        bool supported = setImmutable(*temp / "tree/locked", true);
        if (*base) ::unsetenv("VARNEL_TEST_TMP");
        if (!supported) continue;
        // Clears the flag however the block is left. It is declared after temp and therefore
        // destroyed before it; otherwise the folder's cleanup would meet a file that cannot be
        // removed.
        struct Unlock {
            std::string path;
            ~Unlock() { setImmutable(path, false); }
        } unlock{*temp / "tree/locked"};

        EXPECT_FALSE(Deleter::canDeleteAsUser(*temp / "tree/locked"));
        try {
            test::guardedDelete(*temp, *temp / "tree/locked");
            ADD_FAILURE();
        } catch (const DeleteFailure& failure) {
            EXPECT_EQ(failure, (DeleteFailure{*temp / "tree/locked", EPERM,
                                              "You don't have permission, or it is locked.", true}));
        }
        DeleteCounter counter;
        try {
            test::guardedDelete(*temp, *temp / "tree", &counter);
            ADD_FAILURE();
        } catch (const DeleteFailure& failure) {
            EXPECT_EQ(failure.code, EPERM);
            EXPECT_TRUE(failure.stillThere);
        }
        // Three: free, sub and sub/free. The locked file stays and keeps its folder from going.
        EXPECT_EQ(counter.removed(), 3);
        EXPECT_TRUE(test::exists(*temp / "tree/locked"));
        EXPECT_FALSE(test::exists(*temp / "tree/sub"));
        // One file system that takes the flag is enough; the skip below is reached only if neither
        // did.
        return;
    }
    GTEST_SKIP() << "no file system here takes the immutable flag";
}

// A mount inside the tree, of another device or a bind mount of the same
// one, is left intact; all else is removed; the delete fails as in use.
TEST(RemoveTree, LeavesMountsInside) {
    TempFolder temp;
    int status = test::inMountNamespace([&]() -> int {
        const std::string tree = temp / "tree";
        test::makeTree(tree, 30, 3, temp / "elsewhere");
        test::makeFolder(tree + "/holder");
        test::makeFolder(tree + "/holder/disk");
        test::makeFolder(tree + "/holder/bound");
        test::makeFolder(temp / "elsewhere");
        test::makeFile(temp / "elsewhere/kept");
        // Mounted before its kept file is made, so that file is on the tmpfs and not in the folder
        // under it.
        if (!test::mountTmpfs(tree + "/holder/disk")) return test::skipStatus;
        test::makeFile(tree + "/holder/disk/kept");
        DELETE_REQUIRE(::mount((temp / "elsewhere").c_str(), (tree + "/holder/bound").c_str(), nullptr, MS_BIND,
                               nullptr) == 0);
        // Counted with the mounts in place, so the two kept files seen through them are included.
        const int64_t entries = test::countEntries(tree) + 1;
        DeleteCounter counter;
        try {
            test::guardedDelete(temp, tree, &counter);
            return 1;
        } catch (const DeleteFailure& failure) {
            // The failure names the tree that was asked for, not the mount point that was in the
            // way.
            DELETE_REQUIRE(failure == (DeleteFailure{tree, EBUSY, "It is in use.", true}));
        }
        DELETE_REQUIRE(test::exists(tree + "/holder/disk/kept"));
        DELETE_REQUIRE(test::exists(tree + "/holder/bound/kept"));
        DELETE_REQUIRE(test::exists(temp / "elsewhere/kept"));
        // Left: the tree, the holder, the two mount points and what is on them.
        DELETE_REQUIRE(test::countEntries(tree) == 5);
        // The five left above plus the tree itself, which countEntries leaves out, make the 6 that
        // must not be counted as removed.
        DELETE_REQUIRE(counter.removed() == entries - 6);
        return 0;
    });
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// While a tree is deleted, another thread keeps moving its folders aside and
// putting links to an outside folder in their place (the tree's own top
// among them). Nothing outside the tree may ever be touched.
TEST(RemoveTree, FoldersSwappedForLinksWhileDeleting) {
    TempFolder temp;
    const std::string outside = temp / "outside";
    test::makeFolder(outside);
    test::makeFolder(outside + "/inner");
    for (int i = 0; i < 20; ++i) test::makeFile(outside + "/inner/keep" + std::to_string(i));
    test::makeFile(outside + "/sentinel", 5);
    // 22 entries: inner, its 20 files and the sentinel.
    const int64_t outsideEntries = test::countEntries(outside);

    for (int round = 0; round < 16; ++round) {
        const std::string tree = temp / "tree";
        test::makeFolder(tree);
        std::vector<std::string> folders;
        for (int i = 0; i < 12; ++i) {
            std::string folder = tree + "/d" + std::to_string(i);
            test::makeFolder(folder);
            folders.push_back(folder);
            for (int j = 0; j < 8; ++j) {
                std::string sub = folder + "/s" + std::to_string(j);
                test::makeFolder(sub);
                folders.push_back(sub);
                for (int k = 0; k < 10; ++k) test::makeFile(sub + "/f" + std::to_string(k));
            }
        }
        // Rounds 0, 4, 8 and 12 may also swap the top of the tree; in the others it keeps its name
        // and only folders inside move.
        if (round % 4 == 0) folders.push_back(tree);
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            // Seeding with the round repeats the same choice of folders on each run, though the
            // timing against the delete still varies.
            std::mt19937 random{unsigned(round)};
            int serial = 0;
            while (!done.load()) {
                // A name picked twice may already be a link; rename then moves the link itself and
                // a new one takes its place.
                const std::string& victim = folders[random() % folders.size()];
                std::string aside = tree + "-aside" + std::to_string(serial++);
                // Inner folders move aside within their own parent and so stay inside the tree,
                // where the delete may still meet them. The top moves to a name beside it.
                if (victim != tree) aside = victim.substr(0, victim.rfind('/')) + "/aside" + std::to_string(serial);
                // The link is made only after the rename worked, when the name has just become
                // free.
                if (::rename(victim.c_str(), aside.c_str()) == 0) ::symlink(outside.c_str(), victim.c_str());
            }
        });
        try {
            test::guardedDelete(temp, tree);
        } catch (const DeleteFailure&) {
            // Failing is allowed; touching the outside is not.
        }
        // The swapper uses locals of this round by reference and would go on creating names, so it
        // has to end before the checks and the clearing up.
        done = true;
        swapper.join();
        ASSERT_TRUE(test::exists(outside + "/sentinel")) << "round " << round;
        // Compared after every round, so a loss is pinned to the round that caused it.
        ASSERT_EQ(test::countEntries(outside), outsideEntries) << "round " << round;
        // Clears what the round left, be it the tree, links or folders moved aside, so the next
        // one can make its tree under the same name.
        for (const auto& name : temp.names()) {
            if (name != "outside") test::removeTree(temp / name);
        }
    }
}

}  // namespace
}  // namespace varnel
