/*
 * Checks how the extents of a file become sharing flags, a private size and a clone ID. Most tests
 * build extent lists by hand and pass them to `Extents::summarize`, so they need no file system
 * that can share blocks. The last two check which file system types count as able to share, and
 * that `Extents::read` reports nothing shared for real files without clones and for a missing one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/magic.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "VarnelCore/Platform/Extents.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

constexpr uint32_t shared = FIEMAP_EXTENT_SHARED;
constexpr uint32_t last = FIEMAP_EXTENT_LAST;

// Extents laid end to end from logical 0, at physical `base` onwards.
std::vector<fiemap_extent> extents(std::vector<std::pair<uint64_t, uint32_t>> lengthsAndFlags,
                                   uint64_t base = 1 << 20) {
    std::vector<fiemap_extent> out;
    uint64_t logical = 0;
    for (auto [length, flags] : lengthsAndFlags) {
        fiemap_extent e{};
        e.fe_logical = logical;
        // Physical follows logical, so neighbours touch on disk too: lengths 4096 and 8192 give
        // logical 0 and 4096, physical 1048576 and 1052672.
        e.fe_physical = base + logical;
        e.fe_length = length;
        e.fe_flags = flags;
        out.push_back(e);
        logical += length;
    }
    return out;
}

TEST(Extents, SummaryOfAnExtentList) {
    const struct {
        const char* what;
        std::vector<fiemap_extent> list;
        int64_t allocated;
        // 0x1 is set when some extent is shared. 0x40 joins it only when all are shared and none
        // is delayed, unknown or inline; an encoded extent does not prevent it.
        uint64_t flags;
        // The unshared lengths added up, held between 0 and `allocated`: 8192 + 4096 stays 12288
        // under 16384, 65536 is cut to 8192, and an allocated size of -1 gives 0.
        int64_t privateSize;  // checked only when some block is shared
    } cases[] = {
        {"no extents", {}, 8192, 0, 0},
        {"nothing shared", extents({{4096, 0}, {8192, last}}), 12288, 0, 0},
        {"inline data, not shared", extents({{100, FIEMAP_EXTENT_DATA_INLINE | last}}), 4096, 0, 0},
        {"some shared", extents({{4096, shared}, {8192, 0}, {4096, last}}), 16384, 0x1, 12288},
        {"unshared beyond the allocated size", extents({{4096, shared}, {65536, last}}), 8192, 0x1, 8192},
        {"negative allocated size", extents({{4096, shared}, {4096, last}}), -1, 0x1, 0},
        {"all shared", extents({{4096, shared}, {8192, shared | last}}), 12288, 0x41, 0},
        {"one shared extent", extents({{4096, shared | last}}), 4096, 0x41, 0},
        {"encoded but shared", extents({{4096, shared | FIEMAP_EXTENT_ENCODED | last}}), 4096, 0x41, 0},
        {"all shared, one delayed", extents({{4096, shared}, {4096, shared | FIEMAP_EXTENT_DELALLOC | last}}), 8192,
         0x1, 0},
        {"all shared, one unknown", extents({{4096, shared | FIEMAP_EXTENT_UNKNOWN}, {4096, shared | last}}), 8192,
         0x1, 0},
        {"all shared, one inline", extents({{4096, shared}, {64, shared | FIEMAP_EXTENT_DATA_INLINE | last}}), 8192,
         0x1, 0},
        {"shared, one unshared delayed", extents({{4096, shared}, {4096, FIEMAP_EXTENT_DELALLOC | last}}), 8192,
         0x1, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Extents::summarize(c.list, c.allocated);
        EXPECT_EQ(s.extendedFlags, c.flags);
        // A clone ID goes with 0x40 alone; a partly shared file has ID 0.
        if (c.flags & 0x40) {
            EXPECT_NE(s.cloneID, 0u);
        } else {
            EXPECT_EQ(s.cloneID, 0u);
        }
        if (c.flags) {
            EXPECT_EQ(s.privateSize, c.privateSize);
        }
    }
}

TEST(Extents, CloneIDsAreEqualExactlyForEqualExtentLists) {
    auto base = extents({{4096, shared}, {8192, shared | last}});
    auto moved = base;
    moved[1].fe_physical += 4096;
    auto shifted = base;
    // Both extents move by the same amount, so only the logical offsets tell this list from
    // `base`.
    shifted[0].fe_logical += 4096;
    shifted[1].fe_logical += 4096;
    auto longer = base;
    longer[1].fe_length += 4096;
    auto swapped = base;
    std::swap(swapped[0], swapped[1]);
    // The same 12288 bytes at the same places as `base`, cut into three extents instead of two:
    // the boundaries count as well.
    auto split = extents({{4096, shared}, {4096, shared}, {4096, shared | last}});

    // The last-extent flag (present or not) does not tell clones apart.
    auto unmarked = base;
    unmarked[1].fe_flags = shared;
    EXPECT_EQ(Extents::summarize(base, 12288).cloneID, Extents::summarize(unmarked, 12288).cloneID);
    // The allocated size has no part in the ID.
    EXPECT_EQ(Extents::summarize(base, 12288).cloneID, Extents::summarize(base, 999).cloneID);

    std::set<uint64_t> ids;
    for (const auto* list : {&base, &moved, &shifted, &longer, &swapped, &split}) {
        auto s = Extents::summarize(*list, 1 << 20);
        // Without 0x40 the ID would be 0, and the count of distinct IDs below would say nothing
        // about the lists.
        ASSERT_EQ(s.extendedFlags, 0x41u);
        ids.insert(s.cloneID);
    }
    EXPECT_EQ(ids.size(), 6u);
}

TEST(Extents, OnlyFileSystemsThatShareBlocksAreAsked) {
    EXPECT_TRUE(Extents::typeCanShare(BTRFS_SUPER_MAGIC));
    EXPECT_TRUE(Extents::typeCanShare(XFS_SUPER_MAGIC));
    EXPECT_TRUE(Extents::typeCanShare(0xca451a4e));  // bcachefs
    for (int64_t other : {int64_t(EXT4_SUPER_MAGIC), int64_t(TMPFS_MAGIC), int64_t(0), int64_t(NFS_SUPER_MAGIC)})
        EXPECT_FALSE(Extents::typeCanShare(other)) << std::hex << other;
}

TEST(Extents, FileWithoutSharedBlocksOrThatCannotBeOpenedSharesNothing) {
    TempFolder tree;
    makeFile(tree / "plain", 100000);
    makeFile(tree / "empty");
    makeLink("plain", tree / "link");
    int folder = open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stop here on failure: with a bad descriptor the reads below could report nothing shared for
    // the wrong reason.
    ASSERT_GE(folder, 0);
    for (const char* name : {"plain", "empty", "link", "missing"}) {
        auto s = Extents::read(folder, name, 1 << 20);
        EXPECT_EQ(s.extendedFlags, 0u) << name;
        EXPECT_EQ(s.cloneID, 0u) << name;
    }
    close(folder);
}

}  // namespace
}  // namespace varnel::test
