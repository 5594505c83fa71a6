#include "Varnel/Model/MapSelection.h"

#include <algorithm>
#include <utility>

namespace varnel {

bool MapSelection::contains(uint32_t node) const {
    return std::find(selected_.begin(), selected_.end(), node) != selected_.end();
}

bool MapSelection::assign(std::vector<uint32_t> nodes) {
    std::optional<uint32_t> primary;
    if (!nodes.empty()) primary = nodes.back();
    const bool listChanged = nodes != selected_;
    const bool primaryChanged = primary != primary_;
    selected_ = std::move(nodes);
    primary_ = primary;
    primaryPending_ = primaryPending_ || primaryChanged;
    listPending_ = listPending_ || listChanged;
    if (!held_) announce();
    return listChanged || primaryChanged;
}

void MapSelection::announce() {
    held_ = false;
    const bool primary = std::exchange(primaryPending_, false);
    const bool list = std::exchange(listPending_, false);
    if (primary) Q_EMIT selectionChanged();
    if (list) Q_EMIT selectedChanged();
}

}  // namespace varnel
