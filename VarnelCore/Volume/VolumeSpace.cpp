#include "VarnelCore/Volume/VolumeSpace.h"

#include <sys/vfs.h>

#include "VarnelCore/Platform/Mounts.h"

namespace varnel {

std::optional<VolumeSpace> VolumeSpace::read(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
    // The block counts are in fragment-size units; old kernels leave f_frsize 0.
    const int64_t unit = st.f_frsize != 0 ? int64_t(st.f_frsize) : int64_t(st.f_bsize);

    VolumeSpace space;
    space.capacity = int64_t(st.f_blocks) * unit;
    space.containerUsed = int64_t(st.f_blocks - st.f_bfree) * unit;
    space.used = space.containerUsed;
    space.mountPoint = "/";
    if (auto mount = Mounts::find(path)) {
        space.mountPoint = mount->mountPoint;
        space.fileSystem = mount->fileSystem;
        space.isRemovable = Mounts::isRemovable(*mount);
    }
    space.isLocal = !Mounts::isNetwork(int64_t(st.f_type), space.fileSystem);
    return space;
}

}  // namespace varnel
