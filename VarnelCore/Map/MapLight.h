#pragma once
// What the map keeps lit: one colour slot (a kind picked in the legend), or a
// set of found items, where every tile that shows a found item, contains one
// or lies inside one stays lit. Built once per set of items from the scan
// index, then applied to any number of layouts of that index.
//
// Threading: an immutable value. Building and `flags` only read the index
// and the layout; both run off the main thread, any number at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/MapLayout.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {

class MapLight {
public:
    // Lights the tiles of one slot.
    explicit MapLight(MapSlot slot);
    // Lights the given items of `index`; ids not below its count are dropped,
    // repeated ids count once. Keeps the index alive for the parent lookups.
    MapLight(const std::vector<uint32_t>& items, std::shared_ptr<const ScanIndex> index);

    // One byte per tile of `layout`, in tile order: 1 lit, 0 dimmed.
    std::vector<uint8_t> flags(const MapLayout& layout) const;

    // Absent for a light of items.
    std::optional<MapSlot> slot() const { return slot_; }
    const std::unordered_set<uint32_t>& found() const { return found_; }
    // The found nodes and all their ancestors.
    const std::unordered_set<uint32_t>& lit() const { return lit_; }
    // For each folder, how many of its children are lit.
    const std::unordered_map<uint32_t, int64_t>& litChildren() const { return litChildren_; }
    // The level that holds every found item: the nearest folder above all
    // of them (their nearest common ancestor, or that one's folder when it
    // is itself found or no folder), the root at most. Absent for a light
    // of a slot or of no items.
    const std::optional<uint32_t>& holder() const { return holder_; }
    // Whether the light can look up parents (a light of items).
    bool hasParents() const { return index_ != nullptr; }
    // The parent in the index; absent for the root, for ids not below the
    // index's count (map-only ids included) and for a light of a slot.
    std::optional<uint32_t> parent(uint32_t node) const {
        if (node >= count_) return std::nullopt;
        const uint32_t up = parents_[node];
        return up == ScanIndex::none ? std::nullopt : std::optional<uint32_t>(up);
    }

private:
    void findHolder(const std::vector<uint32_t>& items);
    bool isFound(uint32_t node) const { return node < count_ && foundBits_[node]; }
    bool isLit(uint32_t node) const { return node < count_ && litBits_[node]; }

    std::optional<MapSlot> slot_;
    std::optional<uint32_t> holder_;
    std::unordered_set<uint32_t> found_;
    std::unordered_set<uint32_t> lit_;
    std::unordered_map<uint32_t, int64_t> litChildren_;
    std::shared_ptr<const ScanIndex> index_;  // holds the mapping parents_ points into
    const uint32_t* parents_ = nullptr;
    uint32_t count_ = 0;  // 0 for a light of a slot: every lookup misses
    // found_ and lit_ again, one flag per node, for flags()' per-tile tests.
    std::vector<bool> foundBits_, litBits_;
};

}  // namespace varnel
