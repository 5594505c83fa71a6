#pragma once
// What the treemap layout needs of a tree, and the small values that the map,
// its legend and its lighting share: colour slots, the map-only node ids and
// the extra tiles of the root.
//
// Threading: everything here is an immutable value or an interface over one.
// Implementations are read by the layout on a background thread while the
// main thread keeps its own copy; they take no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

// Colour slots of map and legend. The first six have the raw values of the
// kinds they colour.
enum class MapSlot : uint8_t {
    other = 0,
    apps = 1,
    media = 2,
    documents = 3,
    developer = 4,
    system = 5,         // also the macOS extra tile
    unaccounted = 6,    // the unaccounted extra tile
    notScannedYet = 7,  // the not-scanned-yet extra tile of a running scan
    smallItems = 8,     // the one tile standing for a folder's items too small to draw
};

inline constexpr std::array<MapSlot, 9> allMapSlots{
    MapSlot::other,     MapSlot::apps,        MapSlot::media,         MapSlot::documents,  MapSlot::developer,
    MapSlot::system,    MapSlot::unaccounted, MapSlot::notScannedYet, MapSlot::smallItems,
};

// Absent for any byte above 8; callers that need a slot then use `other`.
inline constexpr std::optional<MapSlot> mapSlotFromRaw(uint8_t raw) {
    if (raw > 8) return std::nullopt;
    return static_cast<MapSlot>(raw);
}

inline constexpr MapSlot mapSlot(Kind kind) { return static_cast<MapSlot>(static_cast<uint8_t>(kind)); }

// Node ids that only maps know. They lie just below the "no node" id
// 0xFFFFFFFF and are never ids of scanned nodes.
namespace MapNode {
inline constexpr uint32_t macOS = 0xFFFFFFFE;          // the system volume and its container siblings
inline constexpr uint32_t unaccounted = 0xFFFFFFFD;    // used space the scan could not account for
inline constexpr uint32_t notScannedYet = 0xFFFFFFFC;  // space a running scan has not reached yet

// True for exactly the three ids above; 0xFFFFFFFF is not special.
inline constexpr bool isSpecial(uint32_t node) { return uint32_t(node + 4) < 3; }
}  // namespace MapNode

// An extra tile of a map's root, for space that no scanned node holds.
struct MapExtra {
    uint32_t node = 0;  // one of the MapNode ids
    int64_t bytes = 0;
    MapSlot slot = MapSlot::other;
    bool operator==(const MapExtra&) const = default;
};

// The callback of MapTree::forEachChild: a non-owning reference to any
// callable taking a child id and returning false to stop. Taking one
// allocates nothing, so the layout's per-node walk stays allocation-free.
// It must not outlive the callable it refers to.
class MapChildVisitor {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MapChildVisitor>>>
    MapChildVisitor(F&& f)  // NOLINT: implicit by design, like a function reference
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, uint32_t child) {
              return bool((*static_cast<std::remove_reference_t<F>*>(object))(child));
          }) {}

    bool operator()(uint32_t child) const { return call_(object_, child); }

private:
    void* object_;
    bool (*call_)(void*, uint32_t);
};

// A tree the treemap layout can lay out. The layout relies on two contracts:
// children come in non-increasing order of `total`, so it may stop at the
// first child too small to draw; and a visitor returning false ends the
// enumeration at once. A folder's total minus the totals of the children
// drawn becomes its small-items tile. Every query answers in constant time
// without allocating.
class MapTree {
public:
    virtual ~MapTree() = default;

    virtual uint32_t root() const = 0;
    // Bytes of a node; for the root, including the bytes of all its extras.
    virtual int64_t total(uint32_t node) const = 0;
    // Whether the layout may open the node into a frame; never for map-only ids.
    virtual bool isFolder(uint32_t node) const = 0;
    virtual MapSlot slot(uint32_t node) const = 0;
    // Each child, largest first; at the root the extras are merged in by size.
    virtual void forEachChild(uint32_t node, MapChildVisitor body) const = 0;

protected:
    MapTree() = default;
    MapTree(const MapTree&) = default;
    MapTree& operator=(const MapTree&) = default;
    MapTree(MapTree&&) = default;
    MapTree& operator=(MapTree&&) = default;
};

}  // namespace varnel
