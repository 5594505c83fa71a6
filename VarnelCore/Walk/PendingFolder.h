#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "VarnelCore/Index/IndexPart.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Paths/Firmlinks.h"

namespace varnel {

// A folder found but not read yet. Paths are raw bytes.
struct PendingFolder {
    std::string path;         // as the file system knows it
    std::string displayPath;  // as users see it (firmlinks translated)
    uint64_t node = rootWalkID;
    KindContext context = KindContext::none;
    // Children's display paths are this one's plus "/" and their name,
    // without asking the firmlinks again.
    bool named = false;
    uint32_t live = 0;  // id in the live tree
    // The folder's own allocated bytes: its live report counts them, so that
    // a folder's live size is its total in the index.
    int64_t allocated = 0;

    // Display path of the child folder `name` at `childPath`, and whether it is final.
    std::pair<std::string, bool> childDisplay(const std::string& childPath, std::string_view name,
                                              const Firmlinks& firmlinks) const;
};

}  // namespace varnel
