#pragma once
// The checks every reader runs on a mapped index file before it reads it, and
// what they yield: the node columns bound in place, the groups checked in
// place, and the unreadable records and strings copied out. Passing them
// guarantees that every link is in range and forms one tree rooted at node 0,
// that every name lies inside the names array, and that no name but the
// root's could make a path that names another item.
//
// Reads the mapping, and on a large index also the file's descriptor; called
// on any thread, it shares the work of a large index with the thread pool.

#include <cstdint>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexRecords.h"
#include "VarnelCore/Index/MappedFile.h"

namespace varnel {

// Column pointers point into the mapping (8-aligned, writable private pages)
// and are valid as long as it is.
struct IndexContents {
    int64_t count = 0;  // N, 1 ... 0xFFFFFFFE
    uint32_t* parent = nullptr;
    uint32_t* firstChild = nullptr;
    uint32_t* nextSibling = nullptr;
    uint32_t* nameOffset = nullptr;
    uint32_t* totalCount = nullptr;
    uint32_t* modified = nullptr;
    uint32_t* owner = nullptr;
    int64_t* size = nullptr;
    int64_t* allocated = nullptr;
    int64_t* logical = nullptr;
    int64_t* totalSize = nullptr;
    uint16_t* nameLength = nullptr;
    uint8_t* flags = nullptr;
    uint8_t* category = nullptr;
    uint8_t* dominant = nullptr;
    uint8_t* dominantShare = nullptr;
    uint8_t* names = nullptr;
    int64_t namesLength = 0;  // L

    // The shared-storage groups, checked in place and copied out on demand:
    // a scan with many hard links has many of them, and few readers ask.
    MappedGroups groups;
    std::vector<Unreadable> unreadable;  // paths repaired for display
    std::string rootPath;                // raw bytes: a path that touches the disk
    std::string rootDisplayPath;         // raw bytes, like every path of the index
    std::string firmlinksText;           // repaired
};

// Throws IndexError::damaged(path, reason) or outdated(path, version), the
// first failing check deciding.
IndexContents validateIndex(const std::string& path, const MappedFile& file);

}  // namespace varnel
