#pragma once
// What one walker thread found: its entries (in the spill) and the side lists
// that the index builder needs. Entries are named by walk ids:
// (thread << 32) | local index; the scan root is rootWalkID.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// The syncs of a walk's part files (PartSpill::sync), all started at once,
// one thread a part touching only that part's open file: the file system
// commits syncs that wait together at once, where one after the other each
// waits for a commit of its own. Without a thread to spare, a part syncs on
// the calling thread.
class PartSyncs {
public:
    explicit PartSyncs(std::vector<IndexPart>& parts);
    PartSyncs(const PartSyncs&) = delete;  // its threads write into it
    PartSyncs& operator=(const PartSyncs&) = delete;
    // Waits for every sync: the first failure in part order, 0 when none.
    int32_t wait();

private:
    std::vector<int32_t> codes_;
    std::vector<std::jthread> threads_;
};

}  // namespace varnel
