#include "VarnelCore/Outline/OutlineOrder.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace varnel {

namespace {

// Sorts the positions of `stored` by `keys` (one per position) and returns
// the children in that order. Equal or equivalent keys keep the stored order
// in both directions, so the tie rule is p < q, never reversed.
template <typename Key, typename Less>
std::vector<uint32_t> ordered(const std::vector<uint32_t>& stored, const std::vector<Key>& keys, bool ascending,
                              Less less) {
    std::vector<uint32_t> positions(stored.size());
    std::iota(positions.begin(), positions.end(), 0u);
    std::stable_sort(positions.begin(), positions.end(), [&](uint32_t p, uint32_t q) {
        return ascending ? less(keys[p], keys[q]) : less(keys[q], keys[p]);
    });
    std::vector<uint32_t> result;
    result.reserve(stored.size());
    for (uint32_t p : positions) result.push_back(stored[p]);
    return result;
}

template <typename Key>
std::vector<uint32_t> orderedByValue(const std::vector<uint32_t>& stored, const std::vector<Key>& keys,
                                     bool ascending) {
    return ordered(stored, keys, ascending, [](Key a, Key b) { return a < b; });
}

}  // namespace

std::vector<uint32_t> OutlineOrder::children(const ScanIndex& index, uint32_t node, const OutlineSort& sort) {
    std::vector<uint32_t> stored = index.children(node);
    // One key per child, then a stable sort of the stored order by the keys.
    auto byValue = [&stored, &sort](const auto& keyOf) {
        std::vector<decltype(keyOf(uint32_t(0)))> keys;
        keys.reserve(stored.size());
        for (uint32_t child : stored) keys.push_back(keyOf(child));
        return orderedByValue(stored, keys, sort.ascending);
    };
    switch (sort.column) {
    case OutlineColumn::size:
        // The stored chain is already largest first; nothing is compared.
        if (sort.ascending) std::reverse(stored.begin(), stored.end());
        return stored;
    case OutlineColumn::name: {
        std::vector<std::string> keys;
        keys.reserve(stored.size());
        for (uint32_t child : stored) keys.push_back(OutlineOrder::nameKey(index.nameBytes(child)));
        // Keys equal byte for byte are not naturally less either way, so one
        // comparison covers equal and equivalent keys alike.
        return ordered(stored, keys, sort.ascending, [](const std::string& a, const std::string& b) {
            return OutlineOrder::naturalLess(a, b);
        });
    }
    case OutlineColumn::kind: {
        const auto column = index.dominant();
        return byValue([&column](uint32_t child) { return OutlineOrder::kindRank(column[child]); });
    }
    case OutlineColumn::items: {
        const auto column = index.totalCount();
        return byValue([&column](uint32_t child) { return column[child]; });
    }
    case OutlineColumn::modified: {
        // 0 (no date) is the smallest value, so it sorts as the oldest.
        const auto column = index.modified();
        return byValue([&column](uint32_t child) { return column[child]; });
    }
    }
    return stored;
}

}  // namespace varnel
