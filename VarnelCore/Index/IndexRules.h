#pragma once
// Small rules that several parts of the index share: the order of a
// folder's children, sums that wrap instead of overflowing, and what a name
// may be. Pure functions; any thread.

#include <cstdint>
#include <string_view>

namespace varnel::IndexRules {

// Children order: larger totals first, equal totals by lower id.
inline bool goesBefore(const int64_t* totalSize, uint32_t a, uint32_t b) {
    return totalSize[a] > totalSize[b] || (totalSize[a] == totalSize[b] && a < b);
}

// Sums of sizes wrap instead of overflowing: sizes come from files, and a
// damaged one must not make the arithmetic undefined.
inline int64_t plus(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// A name that, joined to its folder's path, names exactly one item there.
inline bool isFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace varnel::IndexRules
