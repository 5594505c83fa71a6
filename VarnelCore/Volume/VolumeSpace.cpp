#include "VarnelCore/Volume/VolumeSpace.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>

#include "VarnelCore/Platform/Mounts.h"

namespace varnel {

std::optional<VolumeSpace> VolumeSpace::read(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
    // The block counts are in fragment-size units; old kernels leave f_frsize 0.
    VolumeSpace space = fromBlocks(st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
    if (auto mount = Mounts::find(path)) {
        space.mountPoint = mount->mountPoint;
        space.fileSystem = mount->fileSystem;
        space.isRemovable = Mounts::isRemovable(*mount);
    } else {
        space.mountPoint.assign(1, '/');
    }
    space.isLocal = !Mounts::isNetwork(int64_t(st.f_type), space.fileSystem);
    return space;
}

VolumeSpace VolumeSpace::fromBlocks(uint64_t blocks, uint64_t freeBlocks, uint64_t availableBlocks, uint64_t fragment) {
    const uint64_t free = std::min(freeBlocks, blocks);
    const uint64_t available = std::min(availableBlocks, free);
    const uint64_t unit = std::max<uint64_t>(fragment, 1);
    // A FUSE file system may report any counts: sizes past the largest
    // byte count stop there instead of wrapping.
    const auto bytes = [unit](uint64_t count) {
        uint64_t product = 0;
        if (__builtin_mul_overflow(count, unit, &product) || product > uint64_t(INT64_MAX)) return INT64_MAX;
        return int64_t(product);
    };
    VolumeSpace space;
    space.used = bytes(blocks - free);
    space.capacity = bytes(blocks - free + available);
    return space;
}

}  // namespace varnel
