// The parent check: which items every action refuses, and with what words.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "VarnelCore/Delete/Deleter.h"
#include "DeleteFixture.h"

namespace varnel {
namespace {

using test::TempFolder;

// Pins down which paths Deleter refuses and the exact sentence each refusal carries. One helper
// puts the same path to refusal, canDeleteAsUser and moveToTrash, so the three cannot drift apart;
// deleteImmediately is tried apart from it, on items made for the test or names that do not exist.
// Sentences are compared whole, so a changed word in Deleter fails here too. Tests that need
// mounts run their body in a private mount namespace and hand back one int: 0 for success,
// skipStatus where mounting is not permitted, anything else for a failure.
constexpr const char* plainPath = "Only a plain full path can be deleted.";
constexpr const char* system = "It belongs to the operating system.";
constexpr const char* linkAbove = "A folder above it is a symbolic link or not a folder.";
constexpr const char* volumeTop = "It is the top of a volume.";
// The same words as Deleter::reason(EROFS), which ReasonSentences checks below; the two must
// change together.
constexpr const char* readOnly = "It is on a read-only volume.";

// Every action refuses with the same sentence and code -1, and touches nothing.
void expectRefusedEverywhere(const std::string& path, const std::string& sentence) {
    // The helper is called in loops, so a failure has to name the path it was about.
    SCOPED_TRACE(path);
    EXPECT_EQ(Deleter::refusal(path), sentence);
    EXPECT_FALSE(Deleter::canDeleteAsUser(path));
    try {
        // Returning without a throw counts as a failure, but the test goes on to the next path.
        Deleter::moveToTrash(path);
        ADD_FAILURE() << "moveToTrash went through";
    } catch (const DeleteFailure& failure) {
        // The whole failure is compared: the path exactly as it was passed in, without any
        // tidying, and stillThere true because a refusal removes nothing.
        EXPECT_EQ(failure, (DeleteFailure{path, Deleter::refusedCode, sentence, true}));
    }
}

TEST(ParentCheck, RefusesPathsThatAreNotPlain) {
    TempFolder temp;
    test::makeFile(temp / "file");
    const std::string file = temp / "file";
    // Each entry breaks the plain form in one way: no leading slash, empty, only slashes, a
    // trailing or doubled slash, a "." or ".." part, or a NUL byte. Several would still reach the
    // existing file if the kernel resolved them; with a folder /tmp/abc the ".." entry is
    // /tmp/abc/../abc/file. The length 2 keeps the NUL in the last string, which a C call would
    // cut back to the name of the real file.
    for (std::string path : {std::string("relative/file"), std::string("file"), std::string(""), std::string("/"),
                             std::string("//"), file + "/", "/" + file, temp.path() + "//file", temp / "./file",
                             temp / "../" + temp.path().substr(temp.path().rfind('/') + 1) + "/file", temp / ".",
                             temp / "..", file + std::string("\0x", 2)}) {
        expectRefusedEverywhere(path, plainPath);
        // deleteImmediately throws the check's own failure: a refusal here.
        if (path.compare(0, temp.path().size(), temp.path()) == 0 && path.find("/..") == std::string::npos) {
            // Entries that begin with the test's folder and hold no "/.." get here: the trailing
            // slash, the double slash before the name, "./file", "." and the NUL one. The rest
            // point elsewhere or climb out, so no delete is tried on them.
            try {
                test::guardedDelete(temp, path);
                ADD_FAILURE() << path;
            } catch (const DeleteFailure& failure) {
                EXPECT_EQ(failure, (DeleteFailure{path, Deleter::refusedCode, plainPath, true}));
            }
        }
    }
    // The file outlived every spelling above, and its plain path is accepted, so it was the
    // spelling that was refused and not the file.
    EXPECT_TRUE(test::exists(file));
    EXPECT_EQ(Deleter::refusal(file), std::nullopt);
}

// Names that may not exist, such as /x and /usr/nothing/x, get the same sentence as real ones: the
// system check answers before the question whether the item is there.
TEST(ParentCheck, RefusesTheOperatingSystemsFolders) {
    // Only questions here, and deletes of names that do not exist.
    for (const char* path : {"/usr", "/usr/bin/sh", "/etc/passwd", "/etc", "/bin/sh", "/sbin/x", "/boot/x",
                             "/dev/null", "/proc/1", "/proc/self/fd", "/sys/kernel", "/run/x", "/lib/x", "/lib64/x",
                             "/libexec/x", "/lib32", "/home", "/tmp", "/var", "/root", "/opt", "/x", "/usr/nothing/x"}) {
        expectRefusedEverywhere(path, system);
    }
    // A real delete, so the names are ones nothing should have. The refusal code with stillThere
    // true, instead of ENOENT with false, shows that the check answered before the item was looked
    // up.
    for (const char* path : {"/usr/varnel-no-such-item", "/etc/varnel-no-such-item", "/lib/varnel-no-such-item"}) {
        try {
            Deleter::deleteImmediately(path);
            ADD_FAILURE() << path;
        } catch (const DeleteFailure& failure) {
            EXPECT_EQ(failure, (DeleteFailure{path, Deleter::refusedCode, system, true}));
        }
    }
    // /tmp itself is refused above, but what lies below it is not the system's, so this path gets
    // as far as the lookup and fails there.
    EXPECT_EQ(Deleter::refusal("/tmp/varnel-no-such-folder/x"), "It is no longer there.");
}

// Removable drives under /run/media and /run/mount, and the administrator's
// /usr/local, lie inside system folders without being the system's. Only
// questions: whatever else the check finds about these paths here (most do
// not exist), the operating system is not the reason for the first ones.
TEST(ParentCheck, OpenFoldersInsideSystemFolders) {
    // A false in the flag rules out one reason and no more: the answer may be no refusal at all,
    // or another sentence such as that of a missing item.
    const struct {
        const char* path;
        bool system;
    } cases[] = {
        {"/run/media/u/USB/file", false},
        {"/run/media/u/USB", false},
        {"/run/media/u", false},
        {"/run/mount/x/y", false},
        {"/usr/local/share/x", false},
        {"/usr/local/bin", false},
        {"/run/user/1000/x", true},
        {"/run/x", true},
        {"/usr/share/x", true},
        {"/usr/bin/sh", true},
        // The open folders themselves, and names that only begin like them.
        {"/run/media", true},
        {"/run/mount", true},
        {"/usr/local", true},
        {"/usr/localx/y", true},
        {"/run/mediax/u/file", true},
        {"/etc/local/x", true},
        {"/lib/media/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto refusal = Deleter::refusal(c.path);
        // c.system is the row's flag, while the bare name is the sentence declared at the top.
        if (c.system) {
            expectRefusedEverywhere(c.path, system);
        } else {
            // Wrapped in an optional so that both sides have one type; an empty refusal differs
            // from it and passes.
            EXPECT_NE(refusal, std::optional<std::string>(system));
        }
    }
}

// The same with real items, in a private mount namespace: a tmpfs over /run
// holding a drive mounted at /run/media/u/USB and a user's runtime folder, a
// tmpfs over /usr/local, and /run bound elsewhere, so the system folders are
// also met by device and inode under another name.
TEST(ParentCheck, RemovableDrivesAndLocalFoldersCanBeDeleted) {
    TempFolder temp;
    // Checks inside the body report through the returned status, which is why they use
    // DELETE_REQUIRE and plain returns where the other tests use EXPECT.
    int status = test::inMountNamespace([&]() -> int {
        ::setenv("HOME", (temp / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        // The first mount doubles as the probe: if it fails the test is skipped. Later mounts are
        // required, since by then mounting is known to work.
        if (!test::mountTmpfs("/run")) return test::skipStatus;
        for (const char* folder : {"/run/media", "/run/media/u", "/run/media/u/USB", "/run/user", "/run/user/1000"})
            test::makeFolder(folder);
        test::makeFile("/run/user/1000/x", 10);
        // Lies on the tmpfs of /run itself and not on the drive, so it shows that being below
        // /run/media is enough, without a mount of its own.
        test::makeFile("/run/media/u/loose", 10);
        // Mounted before the photos and the file are made, so that they land on the drive and not
        // in the folder beneath it.
        DELETE_REQUIRE(test::mountTmpfs("/run/media/u/USB"));
        test::makeFolder("/run/media/u/USB/photos");
        test::makeFile("/run/media/u/USB/photos/a.jpg", 100);
        test::makeFile("/run/media/u/USB/file", 100);
        // Covers whatever the machine keeps in /usr/local, so the delete further down meets only
        // the file made here.
        DELETE_REQUIRE(test::mountTmpfs("/usr/local"));
        test::makeFolder("/usr/local/share");
        test::makeFile("/usr/local/share/x", 10);
        const std::string run = temp / "run";
        test::makeFolder(run);
        // A plain bind does not carry along the mounts below /run, so the drive's files cannot be
        // seen through this alias. That is why the checks through it use loose, which lives on
        // /run's own tmpfs.
        DELETE_REQUIRE(::mount("/run", run.c_str(), nullptr, MS_BIND, nullptr) == 0);

        DELETE_REQUIRE(Deleter::refusal("/run/media/u/USB/file") == std::nullopt);
        DELETE_REQUIRE(Deleter::refusal("/run/media/u/loose") == std::nullopt);
        DELETE_REQUIRE(Deleter::refusal("/usr/local/share/x") == std::nullopt);
        DELETE_REQUIRE(Deleter::refusal(run + "/media/u/loose") == std::nullopt);
        // The drive's top is refused too, but as a volume and not as the system's, in line with
        // its false in the table of the test before.
        DELETE_REQUIRE(Deleter::refusal("/run/media/u/USB") == volumeTop);
        DELETE_REQUIRE(Deleter::refusal("/run/user/1000/x") == system);
        DELETE_REQUIRE(Deleter::refusal(run + "/user/1000/x") == system);
        // The alias of /run/media itself: open folders are refused while their contents are not,
        // under this name as well.
        DELETE_REQUIRE(Deleter::refusal(run + "/media") == system);

        // The drive's own Trash takes the item; the rest goes at once.
        const std::string trashed = Deleter::moveToTrash("/run/media/u/USB/file");
        // The item stays on its own volume, in a Trash named after the user's number; for root the
        // path ends in .Trash-0/files/file.
        DELETE_REQUIRE(trashed == "/run/media/u/USB/.Trash-" + std::to_string(::geteuid()) + "/files/file");
        DELETE_REQUIRE(!test::exists("/run/media/u/USB/file") && test::exists(trashed));
        DeleteCounter counter;
        Deleter::deleteImmediately("/run/media/u/USB/photos", &counter);
        // Two entries: a.jpg and the folder photos.
        DELETE_REQUIRE(!test::exists("/run/media/u/USB/photos") && counter.removed() == 2);
        Deleter::deleteImmediately("/usr/local/share/x");
        DELETE_REQUIRE(!test::exists("/usr/local/share/x"));
        DELETE_REQUIRE(test::exists("/run/user/1000/x"));
        return 0;
    });
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

TEST(ParentCheck, RefusesItemsBelowALinkButNotALinkItself) {
    TempFolder temp;
    test::makeFolder(temp / "real");
    test::makeFile(temp / "real/file");
    test::makeLink(temp / "real", temp / "link");
    // A relative target beside the absolute one, since both kinds of link have to be noticed above
    // an item.
    test::makeLink("real", temp / "relative-link");
    test::makeFile(temp / "plain");

    expectRefusedEverywhere(temp / "link/file", linkAbove);
    expectRefusedEverywhere(temp / "relative-link/file", linkAbove);
    // A regular file in the place of a folder gets the same sentence as a link.
    expectRefusedEverywhere(temp / "plain/file", linkAbove);  // not a folder

    // The link itself may go, and only the link goes.
    DeleteCounter counter;
    test::guardedDelete(temp, temp / "link", &counter);
    EXPECT_FALSE(test::exists(temp / "link"));
    EXPECT_TRUE(test::exists(temp / "real/file"));
    // One, for the link's own entry; following it would have counted the folder real and its file,
    // two.
    EXPECT_EQ(counter.removed(), 1);
}

TEST(ParentCheck, MissingItemsAndOpenDescriptors) {
    TempFolder temp;
    const std::string missing = temp / "missing";
    // Taken before the failing calls, so that the comparison at the end catches a descriptor left
    // open on a path that throws.
    const int before = test::openDescriptors();
    try {
        test::guardedDelete(temp, missing);
        ADD_FAILURE();
    } catch (const DeleteFailure& failure) {
        // The two actions report a missing item differently. A delete gives ENOENT with stillThere
        // false; the move below gives the refusal code with stillThere true. The sentence is the
        // same.
        EXPECT_EQ(failure, (DeleteFailure{missing, ENOENT, "It is no longer there.", false}));
    }
    try {
        Deleter::moveToTrash(missing);
        ADD_FAILURE();
    } catch (const DeleteFailure& failure) {
        EXPECT_EQ(failure, (DeleteFailure{missing, Deleter::refusedCode, "It is no longer there.", true}));
    }
    try {
        test::guardedDelete(temp, temp / "no-folder/item");
        ADD_FAILURE();
    } catch (const DeleteFailure& failure) {
        // A missing folder above the item counts as the item being gone, not as a link or a
        // non-folder in the way.
        EXPECT_EQ(failure.code, ENOENT);
        EXPECT_FALSE(failure.stillThere);
    }
    test::makeFile(temp / "file");
    EXPECT_EQ(Deleter::refusal(temp / "file"), std::nullopt);
    EXPECT_TRUE(Deleter::canDeleteAsUser(temp / "file"));
    EXPECT_EQ(test::openDescriptors(), before);
}

TEST(ParentCheck, ReasonSentences) {
    EXPECT_EQ(Deleter::reason(EPERM), "You don't have permission, or it is locked.");
    EXPECT_EQ(Deleter::reason(EACCES), "You don't have permission, or it is locked.");
    EXPECT_EQ(Deleter::reason(ENOENT), "It is no longer there.");
    EXPECT_EQ(Deleter::reason(EBUSY), "It is in use.");
    EXPECT_EQ(Deleter::reason(EEXIST), "Another item now has its name.");
    EXPECT_EQ(Deleter::reason(EROFS), "It is on a read-only volume.");
    // Errors without a sentence of their own fall back to the C library's text. For a number it
    // does not know the wording is the library's choice, so the next check asks only that there is
    // some.
    EXPECT_EQ(Deleter::reason(EXDEV), std::strerror(EXDEV));
    EXPECT_FALSE(Deleter::reason(123456).empty());
}

// Mount points (another device, or a bind mount of the same device), read-only
// volumes and aliases of the system's folders, in a private mount namespace.
TEST(ParentCheck, VolumesAndBindMounts) {
    TempFolder temp;
    int status = test::inMountNamespace([&]() -> int {
        const std::string disk = temp / "disk", bound = temp / "bound", sealed = temp / "sealed";
        const std::string frozen = temp / "frozen", usr = temp / "usr", root = temp / "root";
        for (const auto& folder : {disk, bound, sealed, frozen, usr, root}) test::makeFolder(folder);
        test::makeFolder(temp / "source");
        test::makeFile(temp / "source/file");
        if (!test::mountTmpfs(disk)) return test::skipStatus;
        // The bind has the same device number as the folder around it, so its top cannot be told
        // by comparing devices, unlike that of the tmpfs above.
        DELETE_REQUIRE(::mount((temp / "source").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0);
        DELETE_REQUIRE(test::mountTmpfs(sealed));
        test::makeFile(sealed + "/file");
        // Remounting comes after the file is made, since nothing can be created there any more.
        // Without MS_BIND it makes the whole file system read-only, not just this mount.
        DELETE_REQUIRE(::mount(nullptr, sealed.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        // Read-only for this mount only: the file system below stays writable.
        DELETE_REQUIRE(::mount((temp / "source").c_str(), frozen.c_str(), nullptr, MS_BIND, nullptr) == 0);
        // A second call is needed because the kernel ignores MS_RDONLY when a bind is first made.
        DELETE_REQUIRE(::mount(nullptr, frozen.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
        DELETE_REQUIRE(::mount("/usr", usr.c_str(), nullptr, MS_BIND, nullptr) == 0);
        DELETE_REQUIRE(::mount("/", root.c_str(), nullptr, MS_BIND, nullptr) == 0);

        DELETE_REQUIRE(Deleter::refusal(disk) == volumeTop);
        DELETE_REQUIRE(Deleter::refusal(bound) == volumeTop);
        // Only the top of a mount is refused; an item inside a writable one is ordinary.
        DELETE_REQUIRE(Deleter::refusal(bound + "/file") == std::nullopt);
        DELETE_REQUIRE(Deleter::refusal(sealed + "/file") == readOnly);
        DELETE_REQUIRE(Deleter::refusal(frozen + "/file") == readOnly);
        DELETE_REQUIRE(Deleter::refusal(usr + "/bin") == system);
        // The item does not exist, yet the answer is the system's sentence: /usr is recognised
        // under its other name before the missing item matters.
        DELETE_REQUIRE(Deleter::refusal(usr + "/share/varnel-no-such-item") == system);
        DELETE_REQUIRE(Deleter::refusal(root + "/home") == system);
        DELETE_REQUIRE(Deleter::refusal(root + "/etc/passwd") == system);
        DELETE_REQUIRE(Deleter::refusal(root + "/tmp") == system);
        try {
            test::guardedDelete(temp, disk);
            // Reached only if the delete went through; 1 is neither 0 nor a pass.
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure == (DeleteFailure{disk, Deleter::refusedCode, volumeTop, true}));
        }
        try {
            test::guardedDelete(temp, sealed + "/file");
            return 1;
        } catch (const DeleteFailure& failure) {
            DELETE_REQUIRE(failure == (DeleteFailure{sealed + "/file", Deleter::refusedCode, readOnly, true}));
        }
        // source/file is also what bound and frozen show, so this covers the items behind those
        // two mounts.
        DELETE_REQUIRE(test::exists(sealed + "/file") && test::exists(temp / "source/file"));
        return 0;
    });
    if (status == test::skipStatus) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace varnel
