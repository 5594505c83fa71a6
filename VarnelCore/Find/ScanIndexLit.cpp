#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {

std::unordered_set<uint32_t> ScanIndex::lit(const std::vector<uint32_t>& nodes) const {
    std::unordered_set<uint32_t> result;
    for (uint32_t node : nodes) {
        if (node >= count_) continue;  // also ScanIndex::none
        // Stop at the first node already lit: its ancestors are lit too.
        while (node != none && result.insert(node).second) node = parent_[node];
    }
    return result;
}

}  // namespace varnel
