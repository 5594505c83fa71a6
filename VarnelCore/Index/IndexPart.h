#pragma once
// What one walker thread found: its entries (in the spill) and the side lists
// that the index builder needs. Entries are named by walk ids:
// (thread << 32) | local index; the scan root is rootWalkID.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VarnelCore/Index/PartSpill.h"

namespace varnel {

inline constexpr uint64_t rootWalkID = UINT64_MAX;

inline constexpr uint64_t walkID(uint32_t thread, uint32_t local) { return (uint64_t(thread) << 32) | local; }

// A local entry with the file id (hard links, partial clones) or clone id
// (full clones) that groups it.
struct PartLink {
    uint32_t local;
    uint64_t id;
    bool operator==(const PartLink&) const = default;
};

// Something the walker could not read. `node` is the walk id of the entry it
// concerns (rootWalkID for the root), absent when it has no row of its own.
struct PartUnreadable {
    std::optional<uint64_t> node;
    std::string path;
    int32_t code;
    bool operator==(const PartUnreadable&) const = default;
};

struct IndexPart {
    int64_t thread = 0;
    PartSpill spill;
    std::vector<PartLink> hardLinks;
    std::vector<PartLink> fullClones;
    std::vector<PartLink> partialClones;
    std::set<std::string> partialCloneFolders;
    std::vector<PartUnreadable> unreadable;

    explicit IndexPart(int64_t thread, std::string spillPath) : thread(thread), spill(std::move(spillPath)) {}
};

}  // namespace varnel
