#pragma once
// The root of a walk as the index builder takes it: the root is no row of the
// walk, so its paths, name, category and own blocks come from here.

#include <cstdint>
#include <string>

namespace varnel {

struct RootInfo {
    std::string path;
    std::string displayPath;
    std::string name;      // last path component
    uint8_t category = 0;  // Kind raw value of the root's context
    // The root folder's own blocks: it is no row of the walk, so node 0
    // carries them and a scan's total equals `du` of the same tree.
    int64_t allocated = 0;
    int64_t logical = 0;
    bool operator==(const RootInfo&) const = default;
};

}  // namespace varnel
