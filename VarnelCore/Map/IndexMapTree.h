#pragma once
// The map tree of a finished or saved scan: a ScanIndex read through its
// columns, with the root's extra tiles (the system volume, space the scan
// could not account for) merged into the root's children by size.
//
// Threading: immutable once made. The layout reads it on a background thread
// while the main thread keeps its own copy; both only read the mapped columns.

#include <cstdint>
#include <memory>
#include <vector>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Map/MapTree.h"

namespace varnel {

struct ScanSummary;

class IndexMapTree final : public MapTree {
public:
    // Keeps the extras with bytes > 0, largest first (a stable sort, so equal
    // extras keep their given order), and captures the index's columns. The
    // index must be open, with at least its root.
    IndexMapTree(std::shared_ptr<const ScanIndex> index, std::vector<MapExtra> extras);

    // The extras a scan's summary implies: the macOS extra (system and other
    // volumes of the container) and the unaccounted extra for the startup
    // disk, the unaccounted extra alone for a volume, none for a folder.
    // Extras of 0 bytes or fewer are listed; the constructor drops them.
    static std::vector<MapExtra> extras(const ScanSummary& summary);

    const std::shared_ptr<const ScanIndex>& index() const { return index_; }
    const std::vector<MapExtra>& extras() const { return extras_; }

    // MapTree. Each answer is a few column reads; nothing allocates. Ids at or
    // above the index's count (other than the map-only ids with an extra)
    // read as 0 bytes, no folder, slot other and no children.
    uint32_t root() const override { return 0; }
    int64_t total(uint32_t node) const override;
    bool isFolder(uint32_t node) const override;
    MapSlot slot(uint32_t node) const override;
    // At the root, an extra comes before a child only when strictly larger.
    void forEachChild(uint32_t node, MapChildVisitor body) const override;

private:
    const MapExtra* extra(uint32_t node) const;

    std::shared_ptr<const ScanIndex> index_;
    std::vector<MapExtra> extras_;
    int64_t extraBytes_ = 0;  // sum of extras_, part of the root's total
    // Raw column pointers, valid while index_ (which holds the mapping) lives.
    uint32_t count_ = 0;
    const int64_t* totalSize_ = nullptr;
    const uint8_t* flags_ = nullptr;
    const uint8_t* dominant_ = nullptr;
    const uint32_t* firstChild_ = nullptr;
    const uint32_t* nextSibling_ = nullptr;
};

}  // namespace varnel
