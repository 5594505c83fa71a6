#pragma once
// The mounted volumes as the start window's cards need them, and the few
// questions the app model asks about paths (does it exist, is it a folder,
// which volume identity does it have). `LinuxVolumes` answers them from the
// mount table, statvfs, sysfs and the udev links; tests give fakes.
//
// Hung mounts: network file systems are told apart by their type in the
// mount table before anything touches them, and are never stat'ed on the
// calling thread; every statvfs, and every stat of a path on a network
// mount, runs through a `TimedProbe`. A mount that does not answer in time
// gives no space (so no card) and its paths count as missing.

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Varnel/Platform/TimedProbe.h"
#include "VarnelCore/Platform/Mounts.h"
#include "VarnelCore/Saved/ScanTarget.h"
#include "VarnelCore/Volume/VolumeSpace.h"

namespace varnel {

struct MountedVolume {
    std::string mountPoint;
    std::string fileSystem;
    std::optional<std::string> name;  // the label; for "/" the startup name
    bool isLocal = true;              // false for network file systems (by type, never probed)
    // False for pseudo, system, snap, read-only and x-gvfs-hide mounts, and
    // for a second mount of what another card shows (the startup volume is
    // always browsable).
    bool isBrowsable = true;
    bool isInternal = false;
    bool isRemovable = false;
    std::optional<VolumeSpace> space;  // read only for local, browsable volumes; absent when unreadable
    ScanTarget::Volume identity;       // the core's volume identity, read without touching the mount
};

// What a path handed to the program names: the folder's one path, or why
// it names none (an errno: ENOENT, ELOOP, ENAMETOOLONG, EACCES..., ENOTDIR
// for anything that is not a folder, ETIMEDOUT when its disk did not
// answer in time).
struct FolderLookup {
    std::optional<std::string> folder;
    int error = 0;
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // Every mount, hidden and network ones included, in mount-table order.
    virtual std::vector<MountedVolume> volumes() = 0;
    // The scan target of a path; never stats a path on a network mount.
    virtual ScanTarget identify(const std::string& path) = 0;
    // Symbolic links followed. Bounded by the probe time-out on network mounts.
    virtual bool exists(const std::string& path) = 0;
    virtual bool isFolder(const std::string& path) = 0;
    // The one path of the folder `path` names, by which it keys a window and
    // a saved scan: symbolic links resolved, "." and ".." taken, "//" and a
    // final "/" tidied. Nothing when it names no existing folder. The path
    // itself where this source resolves nothing.
    virtual std::optional<std::string> resolvedFolder(const std::string& path) {
        return isFolder(path) ? std::optional<std::string>(path) : std::nullopt;
    }
    // `resolvedFolder` with the reason when there is none.
    virtual FolderLookup lookUpFolder(const std::string& path) {
        std::optional<std::string> folder = resolvedFolder(path);
        const int error = folder ? 0 : exists(path) ? ENOTDIR : ENOENT;
        return {std::move(folder), error};
    }
    // The startup volume's name: the label of "/", else PRETTY_NAME of
    // os-release, else "Linux".
    virtual std::string startupName() = 0;
};

class LinuxVolumes : public VolumeSource {
public:
    struct Config {
        // Prefix of /proc, /sys, /dev, /etc and /run: empty for this system,
        // a fixture folder in tests. Mount points themselves are not prefixed.
        std::string root;
        std::chrono::milliseconds probeTimeout{500};
        // statvfs of a mount point; replaced in tests. Runs on a probe thread.
        std::function<std::optional<VolumeSpace>(const std::string& mountPoint)> space;
        // stat of a path (symbolic links followed): whether it exists, and is a
        // folder when `folder` is asked; replaced in tests. Runs on a probe
        // thread for paths on network mounts.
        std::function<bool(const std::string& path, bool folder)> stat;
        // realpath of a folder, or why there is none; replaced in tests.
        // Runs on a probe thread: a link may lead onto any mount.
        std::function<FolderLookup(const std::string& path)> resolve = {};
    };

    LinuxVolumes() : LinuxVolumes(Config{}) {}
    explicit LinuxVolumes(Config config);

    std::vector<MountedVolume> volumes() override;
    ScanTarget identify(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool isFolder(const std::string& path) override;
    std::optional<std::string> resolvedFolder(const std::string& path) override { return lookUpFolder(path).folder; }
    FolderLookup lookUpFolder(const std::string& path) override;
    std::string startupName() override;

    // statvfs, sized as VolumeSpace::fromBlocks: capacity - used is what the
    // user can still write (f_bavail), as df says.
    static std::optional<VolumeSpace> statSpace(const std::string& mountPoint);
    static bool statPath(const std::string& path, bool folder);
    // Never opens what it looks at (a FIFO would block a reader).
    static FolderLookup resolvePath(const std::string& path);
    // Mount points an fstab or a libmount utab text marks x-gvfs-hide.
    static std::vector<std::string> hiddenMountPoints(const std::string& fstab, const std::string& utab);
    // Pseudo and virtual file systems that never get a card.
    static bool isPseudo(const std::string& fileSystem);

    const TimedProbe& probe() const { return probe_; }

private:
    std::vector<MountEntry> mountTable() const;
    std::optional<MountEntry> mountOf(const std::string& path, const std::vector<MountEntry>& mounts) const;
    ScanTarget::Volume identityOf(const MountEntry& mount) const;
    std::optional<std::string> linkName(const std::string& folder, const MountEntry& mount) const;
    void readDevice(const MountEntry& mount, MountedVolume& volume) const;
    std::vector<std::string> hiddenByOption() const;
    std::optional<bool> probePath(const std::string& path, bool folder);

    Config config_;
    TimedProbe probe_;
};

}  // namespace varnel
