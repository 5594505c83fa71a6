#pragma once
// What an index keeps besides its node columns: the groups of nodes whose
// storage is shared, and the paths the scan could not read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// Nodes whose storage is shared, counted once.
struct SharedGroup {
    enum class Sharing : uint8_t { hardLink = 0, clone = 1 };
    Sharing sharing;
    int64_t bytes;
    std::vector<uint32_t> members;  // node ids, ascending
    bool operator==(const SharedGroup&) const = default;
};

// The group arrays of a checked index file, read in place: every group's
// member range lies inside the members, no range runs backwards, and every
// member names a node.
struct MappedGroups {
    int64_t count = 0;
    const int64_t* bytes = nullptr;
    const uint32_t* memberStart = nullptr;  // count + 1 entries
    const uint32_t* members = nullptr;
    const uint8_t* sharing = nullptr;

    std::vector<SharedGroup> copy() const;
};

// An unreadable path as the index keeps it.
struct Unreadable {
    static constexpr int32_t skippedCode = -1;  // a folder the scan options skip
    std::string path;
    int32_t code;
    std::optional<uint32_t> node;
    bool operator==(const Unreadable&) const = default;
};

}  // namespace varnel
