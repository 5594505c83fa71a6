/*
 * Checks how mount table text becomes entries, and how a path is traced to its mount and a mount
 * to its device's UUID and label. The parsing, unescaping and network checks are pure tables of
 * input and expected result. The path tests work on real folders and scratch mounts, then on a
 * table made by hand, so both the lookup in the live system and the fallbacks are exercised. The
 * device test builds its own nodes and link folders. Steps that need mounts or device nodes are
 * skipped where the system refuses them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/ScratchMount.h"
#include "VarnelCore/Platform/Mounts.h"
#include "support/Command.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {


// The last member of an expected entry is the read-only flag, and rows that omit it compare
// against its default. A lone "ro" in either the mount's options or the file system's options
// after the source sets it, while "rofs" and "errors=remount-ro" don't, so options have to be
// compared whole between commas.
TEST(Mounts, ParsesMountinfoLines) {
    const struct {
        const char* what;
        std::string line;
        // Without a value, the line must yield no entry at all, not one with some fields left at
        // their defaults.
        std::optional<MountEntry> expected;
    } cases[] = {
        {"plain", "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard",
         MountEntry{27, 1, 254, 0, "/", "/", "ext4", "/dev/vda"}},
        {"optional fields before the separator",
         "36 35 98:0 /mnt1 /mnt/parent rw,noatime shared:1 master:2 propagate_from:3 - ext3 /dev/root rw",
         MountEntry{36, 35, 98, 0, "/mnt1", "/mnt/parent", "ext3", "/dev/root"}},
        {"escaped space, tab, newline and backslash",
         "40 27 0:40 /a\\134b /media/My\\040Disk\\011x\\012y rw - tmpfs my\\040source rw",
         MountEntry{40, 27, 0, 40, "/a\\b", "/media/My Disk\tx\ny", "tmpfs", "my source"}},
        {"FUSE subtype and a network source", "50 27 0:51 / /home/me/remote rw - fuse.sshfs me@host:/srv rw",
         MountEntry{50, 27, 0, 51, "/", "/home/me/remote", "fuse.sshfs", "me@host:/srv"}},
        {"btrfs subvolume", "60 1 0:33 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home",
         MountEntry{60, 1, 0, 33, "/@home", "/home", "btrfs", "/dev/sda2"}},
        {"empty source", "61 1 0:34 / /x rw - tmpfs  rw", MountEntry{61, 1, 0, 34, "/", "/x", "tmpfs", ""}},
        {"read-only mount", "70 27 11:0 / /media/me/DVD ro,nosuid - iso9660 /dev/sr0 ro,norock",
         MountEntry{70, 27, 11, 0, "/", "/media/me/DVD", "iso9660", "/dev/sr0", true}},
        {"read-only file system under a writable mount", "71 27 7:1 / /snap/x/1 rw,nodev - squashfs /dev/loop1 ro",
         MountEntry{71, 27, 7, 1, "/", "/snap/x/1", "squashfs", "/dev/loop1", true}},
        {"\"ro\" only as a whole option", "72 27 8:5 / /data rw,errors=remount-ro - ext4 /dev/sda5 rw,rofs",
         MountEntry{72, 27, 8, 5, "/", "/data", "ext4", "/dev/sda5", false}},
        {"no super options", "73 27 0:73 / /y ro - tmpfs none", MountEntry{73, 27, 0, 73, "/", "/y", "tmpfs", "none", true}},
        {"no separator", "27 1 254:0 / / rw,relatime ext4 /dev/vda rw", std::nullopt},
        {"separator too early", "27 1 254:0 / - ext4 /dev/vda rw", std::nullopt},
        {"nothing after the type", "27 1 254:0 / / rw - ext4", std::nullopt},
        {"device without colon", "27 1 2540 / / rw - ext4 /dev/vda rw", std::nullopt},
        {"id not a number", "x7 1 254:0 / / rw - ext4 /dev/vda rw", std::nullopt},
        {"negative id", "-1 1 254:0 / / rw - ext4 /dev/vda rw", std::nullopt},
        {"empty line", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = Mounts::parse(c.line);
        if (c.expected) {
            // Fatal, since the next line would index an empty vector.
            ASSERT_EQ(parsed.size(), 1u);
            EXPECT_EQ(parsed[0], *c.expected);
        } else {
            EXPECT_TRUE(parsed.empty());
        }
    }
    // Good lines around bad ones survive, in order, with or without a final newline.
    auto several = Mounts::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\nbroken\n2 1 0:5 / /tmp rw - tmpfs none rw");
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0].id, 1u);
    EXPECT_EQ(several[1].mountPoint, "/tmp");
}

TEST(Mounts, UndoesEscapes) {
    // An escape is a backslash and exactly three octal digits that fit a byte: \040 is 4 * 8 = 32,
    // a space, while \400 would be 256 and stays as text, as do \08 and \04. In the row with two
    // backslashes before 040, the first starts no valid escape and is kept, then the second
    // decodes to a space.
    const std::pair<std::string, std::string> cases[] = {
        {"\\040", " "},        {"a\\011b", "a\tb"},  {"\\012", "\n"},     {"x\\134", "x\\"},
        {"\\377", "\xff"},     {"\\400", "\\400"},   {"\\08", "\\08"},    {"\\04", "\\04"},
        {"end\\", "end\\"},    {"\\\\040", "\\ "},   {"plain", "plain"},  {"", ""},
    };
    for (const auto& [escaped, plain] : cases) EXPECT_EQ(Mounts::unescape(escaped), plain) << escaped;

    // Link names use \x and two hex digits instead. Decoding goes byte by byte: \xc3 and \xa9 are
    // separate escapes that together make one UTF-8 letter.
    const std::pair<std::string, std::string> labels[] = {
        {"My\\x20Disk", "My Disk"}, {"a\\x2fb", "a/b"}, {"\\xZZ", "\\xZZ"}, {"tail\\x2", "tail\\x2"},
        {"\\xc3\\xa9t\\xc3\\xa9", "\xc3\xa9t\xc3\xa9"}, {"NOLABEL", "NOLABEL"},
    };
    for (const auto& [name, label] : labels) EXPECT_EQ(Mounts::decodeLinkName(name), label) << name;
}

TEST(Mounts, TellsNetworkFileSystems) {
    // Either value can settle the answer. The 0x65735546 rows share one magic, so only the type
    // tells fuse.sshfs from fuse.bindfs. The last two rows give a type with magic 0, and a magic
    // with an empty type. That last magic is widened from a negative 32-bit number to
    // 0xFFFFFFFFFF534D42, so comparing all 64 bits with 0xFF534D42 would miss it.
    const struct {
        int64_t magic;
        const char* type;
        bool network;
    } cases[] = {
        {0xEF53, "ext4", false},         {0x01021994, "tmpfs", false},    {0x9123683E, "btrfs", false},
        {0x6969, "nfs4", true},          {0xFE534D42, "smb3", true},      {0xFF534D42, "cifs", true},
        {0x00C36400, "ceph", true},      {0x01021997, "9p", true},        {0x6B414653, "afs", true},
        {0x65735546, "fuse.sshfs", true}, {0x65735546, "fuse.rclone", true}, {0x65735546, "fuse.gvfsd-fuse", true},
        {0x65735546, "fuse.bindfs", false}, {0x65735546, "fuse", false},   {0x65735546, "fuseblk", false},
        {0, "nfs", true},                {int64_t(int32_t(0xFF534D42)), "", true},  // sign-extended type
    };
    for (const auto& c : cases) EXPECT_EQ(Mounts::isNetwork(c.magic, c.type), c.network) << c.type;
}

TEST(Mounts, FindsTheMountOfAPath) {
    TempFolder folder;
    // Every character the kernel escapes.
    const std::string odd = folder / "odd mount\twith\\marks\nand lines";
    makeFolder(odd);
    auto tmpfs = ScratchMount::tmpfs(odd);
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    // Made after the mount, so it lives in the tmpfs and not in the folder the mount covers.
    makeFolder(odd + "/inner");

    auto found = Mounts::find(odd + "/inner");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mountPoint, odd);
    EXPECT_EQ(found->fileSystem, "tmpfs");
    EXPECT_EQ(found->root, "/");
    EXPECT_EQ(Mounts::find(odd), found) << "a mount point belongs to its own mount";

    // A bind mount shows a folder of its file system: the root field says which.
    makeFolder(folder / "source");
    makeFolder(folder / "source/sub");
    makeFolder(folder / "bound");
    auto bound = ScratchMount::bind(folder / "source/sub", folder / "bound");
    // Fatal rather than a skip, because the tmpfs above has shown that mounting is permitted.
    ASSERT_TRUE(bound.mounted());
    found = Mounts::find(folder / "bound");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mountPoint, folder / "bound");
    // The root is relative to whichever file system holds the temporary folder, so its exact value
    // differs between machines and findmnt supplies it. Without an answer from findmnt, only the
    // check against "/" below remains.
    if (auto root = firstLine("findmnt -n -o FSROOT -T '" + folder / "bound" + "'")) {
        EXPECT_EQ(found->root, *root);
    }
    EXPECT_NE(found->root, "/");

    // Through a symbolic link, as statfs sees it.
    makeLink(odd + "/inner", folder / "link");
    found = Mounts::find(folder / "link");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mountPoint, odd);

    // A path that doesn't exist has no mount; the lookup must not settle for that of its parent.
    EXPECT_FALSE(Mounts::find(folder / "missing"));
}

TEST(Mounts, FallsBackToTheLongestMountPointPrefix) {
    TempFolder folder;
    for (const char* name : {"sub", "sub/deeper", "subway"}) makeFolder(folder / name);
    makeLink(folder / "sub/deeper", folder / "link");
    // Ids no kernel hands out, so the statx match fails and the prefix decides.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    auto entry = [](uint64_t id, std::string mountPoint, std::string type) {
        return MountEntry{id, 0, 0, 0, "/", std::move(mountPoint), std::move(type), "none"};
    };
    // Two entries share the folder's own path, and the later one must win, as a later mount covers
    // an earlier one.
    const std::vector<MountEntry> mounts{entry(big - 1, "/", "rootfs"), entry(big - 2, folder.path(), "under"),
                                         entry(big - 3, folder / "sub", "sub"),
                                         entry(big - 4, folder.path(), "on top")};
    // "subway" begins with the text "sub" but isn't inside it, so a prefix counts only up to a
    // whole path component. The link lies directly in the folder yet expects "sub", because its
    // target is sub/deeper.
    const std::pair<std::string, std::string> cases[] = {
        {folder / "sub/deeper", "sub"},   {folder / "sub", "sub"},     {folder / "subway", "on top"},
        {folder.path(), "on top"},        {folder / "link", "sub"},    {"/", "rootfs"},
    };
    for (const auto& [path, type] : cases) {
        auto found = Mounts::find(path, mounts);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->fileSystem, type) << path;
    }

    // With no table at all, the highest folder on the same device.
    auto tmpfs = ScratchMount::tmpfs(folder / "sub");
    // The climb from sub/a must stop at sub, whose parent is on another device. Where mounting is
    // refused only this part is left out, and the checks above still count.
    if (tmpfs.mounted()) {
        makeFolder(folder / "sub/a");
        auto found = Mounts::find(folder / "sub/a", {});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->mountPoint, folder / "sub");
    }
}

TEST(Mounts, MatchesUdevLinksByDevice) {
    TempFolder folder;
    makeFolder(folder / "dev");
    makeFolder(folder / "by-uuid");
    makeFolder(folder / "by-label");
    const dev_t disk = makedev(259, 4001), other = makedev(259, 4002);
    // Making a block node needs privilege, but no driver has to exist for its numbers. Once this
    // one succeeds, the later nodes are asserted.
    if (::mknod((folder / "dev/disk").c_str(), S_IFBLK | 0600, disk) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    ASSERT_EQ(::mknod((folder / "dev/other").c_str(), S_IFBLK | 0600, other), 0);
    ASSERT_EQ(::mknod((folder / "dev/character").c_str(), S_IFCHR | 0600, disk), 0);
    makeLink("../dev/other", folder / "by-uuid/1111-AAAA");
    makeLink("../dev/character", folder / "by-uuid/2222-BBBB");  // same numbers, not a block device
    makeLink("../dev/gone", folder / "by-uuid/3333-CCCC");
    makeLink("../dev/disk", folder / "by-uuid/4444-DDDD");
    makeLink("../dev/disk", folder / "by-label/My\\x20Disk");

    // In name order the character node and the dangling link come before the match, so neither may
    // be taken or end the search.
    EXPECT_EQ(Mounts::deviceLinkName(folder / "by-uuid", {disk}), "4444-DDDD");
    EXPECT_EQ(Mounts::deviceLinkName(folder / "by-uuid", {other, disk}), "1111-AAAA") << "first name in byte order";
    EXPECT_FALSE(Mounts::deviceLinkName(folder / "by-uuid", {makedev(259, 4003)}));
    EXPECT_FALSE(Mounts::deviceLinkName(folder / "missing", {disk}));

    // A mount on the device itself, and one (like btrfs) on an anonymous
    // device whose source names the disk.
    const MountEntry direct{1, 0, 259, 4001, "/", "/mnt", "ext4", "/dev/unrelated"};
    // Device 0:77 matches no link, so the lookup has to follow the source path to the node and use
    // its numbers, 259:4001. The direct entry is the reverse: its source is of no help and its own
    // numbers must match.
    const MountEntry anonymous{2, 0, 0, 77, "/@home", "/home", "btrfs", folder / "dev/disk"};
    const MountEntry memory{3, 0, 0, 78, "/", "/run", "tmpfs", "tmpfs"};
    for (const MountEntry& mount : {direct, anonymous}) {
        EXPECT_EQ(Mounts::uuid(mount, folder / "by-uuid"), "4444-DDDD") << mount.fileSystem;
        // The link is named My\x20Disk, so the label must come back decoded.
        EXPECT_EQ(Mounts::label(mount, folder / "by-label"), "My Disk") << mount.fileSystem;
    }
    // Neither its numbers nor its source, which is no path to a node, leads to a disk.
    EXPECT_FALSE(Mounts::uuid(memory, folder / "by-uuid"));
    EXPECT_FALSE(Mounts::label(memory, folder / "by-label"));
}

}  // namespace
}  // namespace varnel::test
