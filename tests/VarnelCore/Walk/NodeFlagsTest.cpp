/*
 * Runs one table of raw directory entries through Walker::nodeFlags and compares the resulting
 * byte, so each row pins one decision about how attributes combine. Type, flags, extended flags,
 * link count, mount status and device go in, together with the device of the walk's root. The
 * table sets attributes against each other to show which one wins and which are ignored for a
 * given kind.
 */
#include <gtest/gtest.h>

#include "VarnelCore/Platform/AttributeReader.h"
#include "VarnelCore/Walk/Walker.h"

namespace varnel::test {
namespace {

TEST(Walker, NodeFlagsFollowThePrecedenceOfEntryKinds) {
    // An entry's device is compared with that of the root. A folder on 0x802 counts as a mount
    // point even with no mount bits set, while a file there stays a plain file.
    constexpr uint32_t root = 0x801, elsewhere = 0x802;
    constexpr uint32_t cloud = fileFlagDataless;
    constexpr uint64_t may = extendedMayShareBlocks, all = extendedSharesAllBlocks;
    // The expected byte adds up the kind (1 file, 2 folder, 3 link, 0 other), 0x04 for cloud-only,
    // 0x08 for a mount point, 0x10 for a hard link and 0x20 for shared blocks. A cloud-only shared
    // file is 0x20 + 0x04 + 0x01 = 0x25. Sharing beats hard links, so 3 links still give 0x21.
    // Link counts and sharing matter for regular files only, mount bits for folders only, and the
    // cloud bit for every kind.
    const struct {
        const char* what;
        uint32_t type;
        uint32_t flags;
        uint64_t extended;
        uint32_t links;
        uint32_t mount;
        uint32_t device;
        uint8_t expected;
    } cases[] = {
        {"cloud-only file sharing some blocks", ObjectType::regular, cloud, may, 1, 0, root, 0x25},
        {"cloud-only file sharing all blocks", ObjectType::regular, cloud, all, 1, 0, root, 0x25},
        {"cloud-only shared file with links", ObjectType::regular, cloud, may | all, 3, 0, root, 0x25},
        {"cloud-only hard link", ObjectType::regular, cloud, 0, 2, 0, root, 0x15},
        {"cloud-only file", ObjectType::regular, cloud, 0, 1, 0, root, 0x05},
        {"file sharing some blocks", ObjectType::regular, 0, may, 1, 0, root, 0x21},
        {"file sharing all blocks", ObjectType::regular, 0, all, 1, 0, root, 0x21},
        {"shared file with 3 links", ObjectType::regular, 0, may, 3, 0, root, 0x21},
        {"fully shared file with 3 links", ObjectType::regular, 0, may | all, 3, 0, root, 0x21},
        {"hard link", ObjectType::regular, 0, 0, 2, 0, root, 0x11},
        {"other extended flags", ObjectType::regular, 0, 0x2 | 0x80, 1, 0, root, 0x01},
        {"file", ObjectType::regular, 0, 0, 1, 0, root, 0x01},
        {"file with no links left", ObjectType::regular, 0, 0, 0, 0, root, 0x01},
        {"file on another device", ObjectType::regular, 0, 0, 1, 0, elsewhere, 0x01},
        {"file with mount bits", ObjectType::regular, 0, 0, 1, mountStatusMountPoint, root, 0x01},
        {"mount point", ObjectType::folder, 0, 0, 1, mountStatusMountPoint, root, 0x0A},
        {"trigger", ObjectType::folder, 0, 0, 1, mountStatusTrigger, root, 0x0A},
        {"cloud-only mount point", ObjectType::folder, cloud, 0, 1, mountStatusMountPoint, root, 0x0E},
        {"folder on another device", ObjectType::folder, 0, 0, 1, 0, elsewhere, 0x0A},
        {"cloud-only folder on another device", ObjectType::folder, cloud, 0, 1, 0, elsewhere, 0x0E},
        {"folder", ObjectType::folder, 0, 0, 1, 0, root, 0x02},
        {"folder with file-like attributes", ObjectType::folder, 0, may | all, 5, 0, root, 0x02},
        {"cloud-only folder", ObjectType::folder, cloud, 0, 1, 0, root, 0x06},
        {"symbolic link", ObjectType::symlink, 0, 0, 1, 0, root, 0x03},
        {"symbolic link with links, shares, elsewhere", ObjectType::symlink, 0, may, 2, 0, elsewhere, 0x03},
        {"cloud-only symbolic link", ObjectType::symlink, cloud, 0, 1, 0, root, 0x07},
        {"block device", ObjectType::blockDevice, 0, 0, 1, 0, root, 0x00},
        {"character device", ObjectType::characterDevice, 0, 0, 1, 0, root, 0x00},
        {"socket", ObjectType::socket, 0, 0, 1, 0, root, 0x00},
        {"fifo with links", ObjectType::fifo, 0, may, 2, mountStatusMountPoint, elsewhere, 0x00},
        {"no type", 0, 0, 0, 1, 0, root, 0x00},
        {"unknown type", 99, 0, 0, 1, 0, root, 0x00},
        {"cloud-only fifo", ObjectType::fifo, cloud, 0, 1, 0, root, 0x04},
    };
    for (const auto& c : cases) {
        RawEntry e;
        e.type = c.type;
        e.flags = c.flags;
        e.extendedFlags = c.extended;
        e.linkCount = c.links;
        e.mountStatus = c.mount;
        e.device = c.device;
        // The casts make a failure print numbers, because a uint8_t would be printed as a
        // character.
        EXPECT_EQ(int(Walker::nodeFlags(e, root)), int(c.expected)) << c.what;
    }
}

}  // namespace
}  // namespace varnel::test
