#pragma once
// Shared-block information of a file from its extent map (FIEMAP), for file
// systems that can share blocks between files (btrfs, XFS with reflink,
// bcachefs). Stands in for the clone id, shares-blocks flags and private size
// that other systems report with a file's attributes.

#include <cstdint>
#include <span>

struct fiemap_extent;

namespace varnel::Extents {

struct Sharing {
    uint64_t extendedFlags = 0;  // 0x1 may share blocks, + 0x40 when it shares all of them
    uint64_t cloneID = 0;        // only for a file that shares all its blocks; never 0 then
    int64_t privateSize = 0;     // bytes of its unshared extents, at most `allocated`
};

// Whether files on a file system of this statfs type can share blocks.
bool typeCanShare(int64_t fileSystemType);

// Summarizes a whole extent list. A file with no extents shares nothing.
Sharing summarize(std::span<const fiemap_extent> extents, int64_t allocated);

// Reads the extent map of `name` in the folder `folder` (never syncing the
// file first). A file that cannot be opened or mapped counts as not sharing.
Sharing read(int folder, const char* name, int64_t allocated);

}  // namespace varnel::Extents
