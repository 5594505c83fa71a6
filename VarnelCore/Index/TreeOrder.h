#pragma once
// Everything of an index that follows from the shape of its tree: each
// folder's children in display order (largest subtree first, equal totals by
// lower id), subtree totals and counts, and each folder's dominant kind with
// that kind's share of the subtree's bytes. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "VarnelCore/Platform/HugePages.h"

namespace varnel {

struct TreeOrder {
    static constexpr uint32_t none = 0xFFFFFFFF;

    ZeroedVector<int64_t> totalSize;     // own size plus the children's totals
    ZeroedVector<uint32_t> totalCount;   // nodes in the subtree, the node included
    ZeroedVector<uint32_t> firstChild;   // none for a node without children
    ZeroedVector<uint32_t> nextSibling;  // none for the last child and for the root
    ZeroedVector<uint8_t> dominant;      // Kind raw value holding most of the subtree's bytes
    ZeroedVector<uint8_t> dominantShare; // that kind's bytes over the subtree's, scaled to 0-255

    // All three inputs have N >= 1 entries, node 0 is the root (parent[0] is
    // not read), every other parent names a node below N. A node counts as a
    // folder exactly when it has children; its kind is category mod kindCount.
    // Sizes are added with wrap-around, so nonsense sizes give nonsense totals
    // but never undefined behaviour. Throws std::invalid_argument for inputs of
    // unequal or zero length, more than 0xFFFFFFFE nodes, a parent at or above
    // N, or a node whose parent chain never reaches the root.
    static TreeOrder build(std::span<const uint32_t> parent, std::span<const int64_t> size,
                           std::span<const uint8_t> category);
};

}  // namespace varnel
