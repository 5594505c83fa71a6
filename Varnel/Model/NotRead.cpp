#include "Varnel/Model/NotRead.h"

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

std::optional<int32_t> NotRead::code(const ScanIndex& index, uint32_t node) {
    if (node >= index.count() || !(index.flags()[node] & NodeFlags::unreadable)) return std::nullopt;
    for (const Unreadable& record : index.unreadable()) {
        if (record.node == node) return record.code;
    }
    return std::nullopt;
}

NotReadCodes::NotReadCodes(const ScanIndex& index) {
    for (const Unreadable& record : index.unreadable()) {
        // The first record of a node wins, as NotRead::code finds it.
        if (record.node) codes_.emplace(*record.node, record.code);
    }
}

std::optional<int32_t> NotReadCodes::of(uint32_t node) const {
    const auto found = codes_.find(node);
    if (found == codes_.end()) return std::nullopt;
    return found->second;
}

}  // namespace varnel
