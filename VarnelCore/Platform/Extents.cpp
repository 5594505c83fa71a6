/*
 * Finds out how much of a file shares its blocks. read() collects the file's extent map in batches
 * of up to 128, and summarize() folds it into flags, an id for files shared from end to end, and
 * the number of bytes not shared. A file that cannot be opened or mapped gives the same default
 * Sharing as one with nothing shared.
 */
#include "VarnelCore/Platform/Extents.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace varnel::Extents {
namespace {

constexpr int64_t bcachefsMagic = 0xca451a4e;

uint64_t mix(uint64_t hash, uint64_t value) {
    // FNV-1a over the value's bytes.
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

bool typeCanShare(int64_t type) {
    return type == int64_t(BTRFS_SUPER_MAGIC) || type == int64_t(XFS_SUPER_MAGIC) || type == bcachefsMagic;
}

Sharing summarize(std::span<const fiemap_extent> extents, int64_t allocated) {
    Sharing result;
    if (extents.empty()) return result;
    // Extents whose place on disk is pending, unknown or inside metadata; one of them rules out an
    // id, which rests on physical addresses.
    constexpr uint32_t notReally = FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE;
    bool any = false, all = true;
    int64_t unshared = 0;
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto& e : extents) {
        bool shared = e.fe_flags & FIEMAP_EXTENT_SHARED;
        any |= shared;
        if (!shared || (e.fe_flags & notReally)) all = false;
        if (!shared) unshared += int64_t(e.fe_length);
        // Files get the same id when their extents agree in logical offset, physical address and
        // length, in the same order.
        hash = mix(mix(mix(hash, e.fe_logical), e.fe_physical), e.fe_length);
    }
    if (!any) return result;
    // With 8192 bytes allocated, one shared and one unshared extent of 4096 each give flags 0x1
    // and a private size of 4096; were both shared, flags 0x41, an id and a private size of 0.
    result.extendedFlags = 0x1;
    if (all) {
        result.extendedFlags |= 0x40;
        result.cloneID = hash == 0 ? 1 : hash;
    }
    // Extent lengths can add up to more than the blocks in use: 12288 unshared with 8192 allocated
    // gives 8192.
    result.privateSize = std::clamp<int64_t>(unshared, 0, std::max<int64_t>(allocated, 0));
    return result;
}

Sharing read(int folder, const char* name, int64_t allocated) {
    // O_NONBLOCK: should the name have become a FIFO since it was examined,
    // opening it must not wait for a writer.
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    constexpr uint32_t batch = 128;
    std::vector<uint8_t> storage(sizeof(fiemap) + batch * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(storage.data());
    std::vector<fiemap_extent> extents;
    uint64_t start = 0;
    bool ok = true;
    for (;;) {
        *map = fiemap{};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = batch;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ok = false;
            break;
        }
        uint32_t n = map->fm_mapped_extents;
        if (n == 0) break;
        extents.insert(extents.end(), map->fm_extents, map->fm_extents + n);
        const auto& last = map->fm_extents[n - 1];
        if (last.fe_flags & FIEMAP_EXTENT_LAST) break;
        uint64_t next = last.fe_logical + last.fe_length;
        if (next <= start) break;  // no progress: stop rather than loop
        start = next;
    }
    close(fd);
    // A map cut short by an error could pass for fully shared, so what was gathered is dropped.
    if (!ok) return {};
    return summarize(extents, allocated);
}

}  // namespace varnel::Extents
