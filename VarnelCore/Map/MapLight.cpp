#include "VarnelCore/Map/MapLight.h"

#include <algorithm>

namespace varnel {

MapLight::MapLight(MapSlot slot) : slot_(slot) {}

MapLight::MapLight(const std::vector<uint32_t>& items, std::shared_ptr<const ScanIndex> index)
    : index_(std::move(index)) {
    count_ = uint32_t(std::clamp<int64_t>(index_->count(), 0, ScanIndex::none));
    parents_ = index_->parent().data();
    std::vector<uint32_t> kept;
    for (uint32_t item : items)
        if (item < count_ && found_.insert(item).second) kept.push_back(item);
    lit_ = index_->lit(kept);
    foundBits_.assign(count_, false);
    litBits_.assign(count_, false);
    for (uint32_t node : found_) foundBits_[node] = true;
    for (uint32_t node : lit_) {
        litBits_[node] = true;
        if (const auto up = parent(node)) ++litChildren_[*up];
    }
    findHolder(kept);
}

void MapLight::findHolder(const std::vector<uint32_t>& items) {
    if (items.empty()) return;
    // The first item's ancestors, itself first; `from` marks the deepest of
    // them that every item seen so far lies below (or is).
    std::vector<uint32_t> chain;
    std::unordered_map<uint32_t, size_t> place;
    for (std::optional<uint32_t> at = items.front(); at && chain.size() <= count_; at = parent(*at)) {
        place.emplace(*at, chain.size());
        chain.push_back(*at);
    }
    size_t from = 0;
    for (size_t i = 1; i < items.size() && from + 1 < chain.size(); ++i) {
        size_t steps = 0;
        for (std::optional<uint32_t> at = items[i]; at && steps <= count_; at = parent(*at), ++steps) {
            const auto met = place.find(*at);
            if (met == place.end()) continue;
            from = std::max(from, met->second);
            break;
        }
    }
    uint32_t holder = chain[from];
    // A found item, or a file, is shown by the folder that holds it.
    const bool folder = (index_->flags()[holder] & NodeFlags::typeMask) == NodeFlags::folder;
    if (isFound(holder) || !folder) {
        if (const auto up = parent(holder)) holder = *up;
    }
    holder_ = holder;
}

std::vector<uint8_t> MapLight::flags(const MapLayout& layout) const {
    const size_t tiles = layout.tileNodes.size();
    std::vector<uint8_t> out(tiles, 0);
    if (slot_) {
        const auto raw = uint8_t(*slot_);
        for (size_t i = 0; i < tiles; ++i) out[i] = layout.tileSlots[i] == raw;
        return out;
    }

    // Whether the laid-out folder is found or lies inside a found folder.
    bool rootInFound = false;
    for (std::optional<uint32_t> node = layout.root; node; node = parent(*node)) {
        if (isFound(*node)) {
            rootInFound = true;
            break;
        }
        if (!hasParents()) break;
    }

    // Frames inside something found; holders come before the frames they hold.
    const size_t frames = layout.folderNodes.size();
    std::vector<uint8_t> folderIn(frames, 0);
    for (size_t i = 0; i < frames; ++i) {
        const int32_t holder = layout.folderHolders[i];
        folderIn[i] = (holder >= 0 ? folderIn[size_t(holder)] != 0 : rootInFound) || isFound(layout.folderNodes[i]);
    }
    auto inFound = [&](int32_t holder) { return holder >= 0 ? folderIn[size_t(holder)] != 0 : rootInFound; };

    // Lit children each folder shows on its own (as frame or tile); the rest
    // of its lit children, if any, are among its small items.
    std::unordered_map<uint32_t, int64_t> visible;
    auto countVisible = [&](uint32_t node) {
        if (!isLit(node)) return;
        if (const auto up = parent(node)) ++visible[*up];
    };
    for (uint32_t node : layout.folderNodes) countVisible(node);
    for (size_t i = 0; i < tiles; ++i)
        if (layout.tileSlots[i] != uint8_t(MapSlot::smallItems)) countVisible(layout.tileNodes[i]);

    for (size_t i = 0; i < tiles; ++i) {
        const uint32_t node = layout.tileNodes[i];
        bool on;
        if (inFound(layout.tileHolders[i])) {
            on = true;
        } else if (layout.tileSlots[i] != uint8_t(MapSlot::smallItems)) {
            on = isLit(node);
        } else {
            const auto total = litChildren_.find(node);
            const int64_t t = total == litChildren_.end() ? 0 : total->second;
            const auto shown = visible.find(node);
            on = shown == visible.end() ? t >= 1 : shown->second < t;
        }
        out[i] = on;
    }
    return out;
}

}  // namespace varnel
