#pragma once
// An immutable excerpt of the live tree for one folder: the folder, its
// ancestors, and as much of its subtree as a map of a given size can show.
// The map lays it out through MapTree; the application reads names, parents
// and display paths of the tiles from it.
//
// Ids are live ids: folder rows, file ids with LiveTree::fileBit set, and in
// `extras` only MapNode::macOS and MapNode::notScannedYet. Each id has at
// most one entry; every id listed in some `children` list has its own entry.
//
// Threading: built by LiveState::snapshot while the live tree's lock is held
// (LiveTree.h); once returned it is a plain value that shares nothing with
// the tree, read from any number of threads at once.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Map/MapTree.h"

namespace varnel {

struct LiveStorage;

class LiveSnapshot final : public MapTree {
public:
    std::string rootName;         // the title of node 0
    std::string rootDisplayPath;  // as the user sees it
    std::vector<MapExtra> extras;  // extra tiles of the root (only in a snapshot of folder 0), largest first
    std::unordered_map<uint32_t, int64_t> place;  // live id → entry index
    // Per entry:
    std::vector<uint32_t> parents;  // parent folder id; 0xFFFFFFFF for the root
    std::vector<std::string> names;
    std::vector<int64_t> sizes;  // LiveStorage::size at the time of the snapshot
    std::vector<MapSlot> slots;
    std::vector<std::vector<uint32_t>> children;  // shown ids, largest first; empty unless expanded

    LiveSnapshot() = default;
    LiveSnapshot(std::string rootName, std::string rootDisplayPath)
        : rootName(std::move(rootName)), rootDisplayPath(std::move(rootDisplayPath)) {}

    // Building. `add` gives `id` an entry from the storage unless it has one;
    // `setChildren` replaces the child list of an id that has an entry.
    void add(uint32_t id, const LiveStorage& storage);
    void setChildren(uint32_t id, std::vector<uint32_t> list);

    // MapTree. Ids without entry have 0 bytes, no children and slot other.
    uint32_t root() const override { return 0; }
    int64_t total(uint32_t node) const override;
    bool isFolder(uint32_t node) const override;
    MapSlot slot(uint32_t node) const override;
    void forEachChild(uint32_t node, MapChildVisitor body) const override;

    // Absent for the root, for map-only ids and for ids without entry.
    std::optional<uint32_t> parent(uint32_t node) const;
    // rootName for 0; empty for ids without entry (map-only ids included).
    std::string name(uint32_t node) const;
    // The root display path (without a final "/") followed by the names down
    // to `node`, joined with "/". The root's own path is that base, except
    // that a root display path of "/" stays "/".
    std::string displayPath(uint32_t node) const;

    int64_t entryCount() const { return int64_t(parents.size()); }

private:
    const int64_t* entry(uint32_t node) const {
        auto at = place.find(node);
        return at == place.end() ? nullptr : &at->second;
    }
    const MapExtra* extra(uint32_t node) const;
};

}  // namespace varnel
