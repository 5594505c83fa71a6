#include "VarnelCore/Map/IndexMapTree.h"

#include <algorithm>
#include <limits>

#include "VarnelCore/Scan/ScanSummary.h"

namespace varnel {

IndexMapTree::IndexMapTree(std::shared_ptr<const ScanIndex> index, std::vector<MapExtra> extras)
    : index_(std::move(index)) {
    for (const MapExtra& e : extras)
        if (e.bytes > 0) extras_.push_back(e);
    std::stable_sort(extras_.begin(), extras_.end(),
                     [](const MapExtra& a, const MapExtra& b) { return a.bytes > b.bytes; });
    for (const MapExtra& e : extras_) {
        // Saturate rather than overflow: a sum past 2^63 bytes is nonsense input anyway.
        extraBytes_ = e.bytes > std::numeric_limits<int64_t>::max() - extraBytes_ ? std::numeric_limits<int64_t>::max()
                                                                                  : extraBytes_ + e.bytes;
    }
    // Ids are 32-bit and ScanIndex::none is never a node, so the count fits.
    count_ = uint32_t(std::clamp<int64_t>(index_->count(), 0, ScanIndex::none));
    totalSize_ = index_->totalSize().data();
    flags_ = index_->flags().data();
    dominant_ = index_->dominant().data();
    firstChild_ = index_->firstChild().data();
    nextSibling_ = index_->nextSibling().data();
}

std::vector<MapExtra> IndexMapTree::extras(const ScanSummary& summary) {
    const MapExtra unaccounted{MapNode::unaccounted, summary.unaccountedBytes, MapSlot::unaccounted};
    switch (summary.target) {
    case ScanSummary::Target::startupDisk: {
        // Wrapping is defined for unsigned; a negative or wrapped sum is dropped later as < 1 byte.
        const auto system = int64_t(uint64_t(summary.systemVolumeBytes) + uint64_t(summary.otherVolumesBytes));
        return {MapExtra{MapNode::macOS, system, MapSlot::system}, unaccounted};
    }
    case ScanSummary::Target::volume:
        return {unaccounted};
    case ScanSummary::Target::folder:
        break;
    }
    return {};
}

const MapExtra* IndexMapTree::extra(uint32_t node) const {
    // At most two extras: a linear search is the fastest lookup.
    for (const MapExtra& e : extras_)
        if (e.node == node) return &e;
    return nullptr;
}

int64_t IndexMapTree::total(uint32_t node) const {
    if (node < count_) {
        const int64_t own = totalSize_[node];
        if (node != 0) return own;
        return own > std::numeric_limits<int64_t>::max() - extraBytes_ ? std::numeric_limits<int64_t>::max()
                                                                       : own + extraBytes_;
    }
    const MapExtra* e = MapNode::isSpecial(node) ? extra(node) : nullptr;
    return e ? e->bytes : 0;
}

bool IndexMapTree::isFolder(uint32_t node) const {
    return node < count_ && (flags_[node] & NodeFlags::typeMask) == NodeFlags::folder;
}

MapSlot IndexMapTree::slot(uint32_t node) const {
    if (node < count_) return mapSlotFromRaw(dominant_[node]).value_or(MapSlot::other);
    const MapExtra* e = MapNode::isSpecial(node) ? extra(node) : nullptr;
    return e ? e->slot : MapSlot::other;
}

void IndexMapTree::forEachChild(uint32_t node, MapChildVisitor body) const {
    if (node >= count_) return;
    const MapExtra* pending = node == 0 ? extras_.data() : nullptr;
    const MapExtra* const end = pending ? pending + extras_.size() : nullptr;
    // A chain ends within the node count, and at the root, which is nobody's
    // child: after the file is cut short under the mapping, the rest of the
    // page the cut falls in reads as zeros, and a zero link leads there, in a
    // loop. (Links of whole lost pages read as "none" and end the chain.)
    int64_t steps = 0;
    for (uint32_t c = firstChild_[node]; c < count_ && c != root() && steps < count_; c = nextSibling_[c], ++steps) {
        // A child comes before an extra of equal size.
        for (; pending != end && pending->bytes > totalSize_[c]; ++pending)
            if (!body(pending->node)) return;
        if (!body(c)) return;
    }
    for (; pending != end; ++pending)
        if (!body(pending->node)) return;
}

}  // namespace varnel
