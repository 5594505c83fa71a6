#include "VarnelCore/Saved/ScanTarget.h"

#include <sys/vfs.h>

#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/Mounts.h"

namespace varnel {
namespace {

// The root's path relative to `mountPoint`: "" for the mount point itself,
// the rest with its leading "/" for a root below it by text, and the whole
// root for one that reaches the volume another way (through a symbolic link).
std::string relativePath(const std::string& root, const std::string& mountPoint) {
    if (root == mountPoint) return "";
    if (mountPoint == "/") return root;
    if (root.starts_with(mountPoint + "/")) return root.substr(mountPoint.size());
    return root;
}

}  // namespace

ScanTarget ScanTarget::identify(const std::string& rootPath, const Volume& volume) {
    ScanTarget target;
    target.rootPath = rootPath;
    if (volume.uuid) {
        target.volumeUUID = volume.mountRoot == "/" ? *volume.uuid : *volume.uuid + ":" + volume.mountRoot;
        target.pathInVolume = relativePath(rootPath, volume.mountPoint);
    } else {
        // Without a UUID only the root path tells volumes apart.
        target.pathInVolume = relativePath(rootPath, "/");
    }
    if (volume.label && !volume.label->empty()) {
        target.volumeName = volume.label;
    } else if (volume.mountPoint != "/") {
        std::string last = Paths::lastComponent(volume.mountPoint);
        if (!last.empty()) target.volumeName = std::move(last);
    }
    return target;
}

ScanTarget ScanTarget::identify(const std::string& rootPath) {
    Volume volume;
    // statfs decides whether the volume can be read at all, as VolumeSpace::read does.
    struct statfs st {};
    if (::statfs(rootPath.c_str(), &st) == 0) {
        if (auto mount = Mounts::find(rootPath)) {
            volume.mountPoint = mount->mountPoint;
            volume.mountRoot = mount->root;
            volume.uuid = Mounts::uuid(*mount);
            volume.label = Mounts::label(*mount);
        }
    }
    return identify(rootPath, volume);
}

}  // namespace varnel
