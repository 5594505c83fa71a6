#pragma once
// How full the volume holding a path is, its file system, and whether it is
// local and removable. Read afresh on every call; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

struct VolumeSpace {
    std::string mountPoint;  // raw bytes, as the mount table has it
    std::string fileSystem;  // type name from the mount table: "ext4", "fuse.sshfs"; empty when there is no table
    bool isLocal = true;     // false for network file systems and FUSE mounts of remote stores
    bool isRemovable = false;
    // Bytes: (blocks - free blocks) * fragment size. Linux reports one
    // figure for a whole file system (btrfs subvolumes share it), so there is
    // no separate figure for a container of volumes.
    int64_t used = 0;
    // What the user can fill: used + available blocks, times the fragment
    // size. The blocks reserved for root (free but not available) count as
    // neither, as in df's Use%, so capacity - used is what df calls
    // available and what a user can still write, and "10 % free" never
    // means 5 % that the user may use.
    int64_t capacity = 0;

    bool operator==(const VolumeSpace&) const = default;

    // Sizes from statfs/statvfs counts in units of `fragment` bytes (0
    // counts as 1). Counts a buggy file system reports out of order are
    // clamped: free at most all blocks, available at most free.
    static VolumeSpace fromBlocks(uint64_t blocks, uint64_t freeBlocks, uint64_t availableBlocks, uint64_t fragment);

    // Absent only when statfs fails for the path (it does not exist, or a
    // folder on the way cannot be searched). Symbolic links are followed.
    static std::optional<VolumeSpace> read(const std::string& path);
};

}  // namespace varnel
