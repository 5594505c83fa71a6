#pragma once
// The mount table of this process (/proc/self/mountinfo) and what the system
// tells about the file system behind a mount: its UUID and label from the udev
// links under /dev/disk, whether its disk is removable (sysfs), and whether it
// lives on another machine (statfs type and FUSE subtypes).
//
// Paths and names are raw bytes, exactly as the kernel reports them once its
// octal escapes are undone. Nothing here caches: every call reads the system
// again, so a volume mounted a moment ago is seen. Safe from any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// One line of mountinfo.
struct MountEntry {
    uint64_t id = 0;        // the mount id, as statx reports it in stx_mnt_id
    uint64_t parentID = 0;
    uint32_t major = 0;     // st_dev of the files on this mount; 0:N for file systems without a block device
    uint32_t minor = 0;
    std::string root;       // the folder of its file system that this mount shows: "/" unless a bind mount or subvolume
    std::string mountPoint;
    std::string fileSystem; // "ext4", "tmpfs", "fuse.sshfs"
    std::string source;     // "/dev/sda1", "server:/export", "none"
    bool readOnly = false;  // "ro" among the mount's own options or its file system's
    bool operator==(const MountEntry&) const = default;
};

namespace Mounts {

// Undoes the kernel's escapes of space, tab, newline and backslash (\040,
// \011, \012, \134, and any other three octal digits up to \377). A backslash
// not followed by such digits stays as it is.
std::string unescape(std::string_view field);

// Parses mountinfo text. Lines that do not have the kernel's shape (too few
// fields, no " - " separator, numbers that do not parse) are skipped.
std::vector<MountEntry> parse(std::string_view text);

// The mounts of this process's namespace; empty when /proc is not mounted.
std::vector<MountEntry> read();

// The mount holding `path` (symbolic links followed, as statfs does): the one
// whose id statx reports. When the kernel gives no mount id, or it is not in
// `mounts`, the mount whose mount point is the longest prefix of the real path
// (the last of equal ones, which lies on top). With no mount table at all, an
// entry with only the mount point (found by walking up while the device stays
// the same) and the device. Absent when the path cannot be reached.
std::optional<MountEntry> find(const std::string& path, const std::vector<MountEntry>& mounts);
std::optional<MountEntry> find(const std::string& path);

// Whether a file system of statfs type `magic`, named `fileSystem` in the
// mount table, keeps its data on another machine.
bool isNetwork(int64_t magic, std::string_view fileSystem);

// The block devices that may stand for the mount's file system: its own
// device, and the device its source names (btrfs reports an anonymous device
// in the mount table, so only its source leads to the disk).
std::vector<dev_t> blockDevices(const MountEntry& mount);

// The name of the first entry (in byte order) of `folder` that resolves to a
// block device among `devices`; how the udev links /dev/disk/by-uuid and
// /dev/disk/by-label are matched to a mount.
std::optional<std::string> deviceLinkName(const std::string& folder, const std::vector<dev_t>& devices);

// udev writes characters unsafe in file names as \xHH in by-label names.
std::string decodeLinkName(std::string_view name);

// The file system's UUID and label as udev lists them; absent when it lists
// none (tmpfs, network and FUSE mounts, systems without udev).
std::optional<std::string> uuid(const MountEntry& mount, const std::string& folder = "/dev/disk/by-uuid");
std::optional<std::string> label(const MountEntry& mount, const std::string& folder = "/dev/disk/by-label");

// The disk holding the file system says it is removable
// (/sys/dev/block/M:m/removable, or its whole disk's for a partition).
bool isRemovable(const MountEntry& mount);

}  // namespace Mounts
}  // namespace varnel
