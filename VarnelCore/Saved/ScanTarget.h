#pragma once
// Which place on which volume a scan covers. Two scans of one place have equal
// `volumeUUID` and `pathInVolume`, even when the volume is mounted elsewhere
// the second time; the saved-scan store matches new scans with old ones by
// these two. A plain value.
//
// The volume identity is the file system's UUID plus the folder of the file
// system the mount shows: "<uuid>" for a mount of the whole file system,
// "<uuid>:<root within it>" for a bind mount or a btrfs subvolume, which share
// the UUID. A volume without a UUID (tmpfs, network and FUSE mounts, systems
// without udev) cannot be recognised under another mount point, so its scans
// are told apart by their whole root path: `volumeUUID` is absent and
// `pathInVolume` is the root path itself ("" for "/").

#include <optional>
#include <string>

namespace varnel {

struct ScanTarget {
    std::string rootPath;                   // as the caller passed it, not normalised
    std::optional<std::string> volumeUUID;  // see above
    std::optional<std::string> volumeName;  // the file-system label, else the mount point's last component
    std::string pathInVolume;               // "" for the top of the volume, else beginning with "/"

    bool operator==(const ScanTarget&) const = default;

    // What identify learns of the volume holding a root.
    struct Volume {
        std::string mountPoint = "/";
        std::string mountRoot = "/";  // the folder of the file system the mount shows
        std::optional<std::string> uuid;
        std::optional<std::string> label;
    };

    // Reads the mount table and the udev links afresh on every call. Never
    // fails: a root whose volume cannot be read is taken to lie on "/" with no
    // UUID or name.
    static ScanTarget identify(const std::string& rootPath);
    static ScanTarget identify(const std::string& rootPath, const Volume& volume);
};

}  // namespace varnel
