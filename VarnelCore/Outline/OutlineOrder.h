#pragma once
// The outline's columns, its sort description, and the rules that order a
// folder's children: a folded name key compared naturally (file2 before
// file10), the rank of the dominant kind, item counts and modification times.
// `OutlineOrder::children` applies them to a folder of an index.
//
// Threading: everything here is a pure function or an immutable value; the
// kind ranks are built once, safely, on first use from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

// The order of the cases is the order of the outline's columns.
enum class OutlineColumn : uint8_t { name, size, kind, items, modified };

inline constexpr std::array<OutlineColumn, 5> allOutlineColumns{
    OutlineColumn::name, OutlineColumn::size, OutlineColumn::kind, OutlineColumn::items, OutlineColumn::modified};

// The column's identifier in the outline: "name", "size", "kind", "items", "modified".
std::string_view outlineColumnRaw(OutlineColumn column);
// The column whose identifier is exactly `raw` (case matters), else absent.
std::optional<OutlineColumn> outlineColumnFromRaw(std::string_view raw);

struct OutlineSort {
    OutlineColumn column = OutlineColumn::size;
    bool ascending = false;

    // The outline's default: the stored order, largest subtree first.
    static constexpr OutlineSort largestFirst() { return {OutlineColumn::size, false}; }
    bool operator==(const OutlineSort&) const = default;
};

namespace OutlineOrder {

// Rank of each kind by the alphabetical order of its name (Apps 0, Developer
// 1, Documents 2, Media 3, Other 4, System 5), indexed by the kind's raw value.
const std::array<int, kindCount>& kindRank();
// The rank of a stored dominant byte; bytes of 6 or more rank as other.
int kindRank(uint8_t dominant);

// The bytes a name sorts by: ASCII with A-Z lowered, else the UTF-8 of the
// case- and diacritic-folded text (ill-formed bytes repaired first).
std::string nameKey(std::string_view bytes);

// Byte order in which runs of ASCII digits compare by value, leading zeros
// ignored: x9 < x10, a < ab. Keys differing only in leading zeros (x0, x00)
// are equivalent: neither is less.
bool naturalLess(std::string_view a, std::string_view b);

// The children of `node` (below the index's count) in the order of `sort`.
// Equal keys keep the stored order, largest first, in both directions.
std::vector<uint32_t> children(const ScanIndex& index, uint32_t node, const OutlineSort& sort);

}  // namespace OutlineOrder
}  // namespace varnel
