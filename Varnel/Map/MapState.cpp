/*
 * Switches a window between a finished index tree, a live tree and nothing, and keeps the path and
 * selection that belong to it. Node ids mean something only within the tree on show, so `show`
 * carries the path and selection across as names. Each switch raises the generation and signals
 * content, path and selection, even where their values stay equal.
 */
#include "Varnel/Map/MapState.h"

#include "Varnel/Platform/Observable.h"

namespace varnel {

// Leaves the path empty rather than at the root, which makes `zoom` return at once. The read-only
// flag stays as it was.
void MapState::clear() {
    tree_.reset();
    live_.reset();
    title_.clear();
    path_.clear();
    selection_.reset();
    caption_.reset();
    ++generation_;
    Q_EMIT contentChanged();
    Q_EMIT pathChanged();
    Q_EMIT selectionChanged();
}

// Climbs the parents and reverses the result; the root's own name is left out, so the root gives
// an empty list, as does an id out of range.
std::vector<std::string> MapState::namesOf(uint32_t node) const {
    std::vector<std::string> names;
    const ScanIndex* shown = index();
    if (!shown || node >= shown->count()) return names;
    const auto parent = shown->parent();
    for (uint32_t at = node; at != 0 && at != ScanIndex::none; at = parent[at]) names.emplace_back(shown->nameBytes(at));
    return {names.rbegin(), names.rend()};
}

void MapState::show(std::shared_ptr<const IndexMapTree> tree, std::string title) {
    // The folder on show and the selection, by names, before the tree goes.
    std::optional<std::vector<std::string>> zoomed, selected;
    if (!path_.empty() && index()) zoomed = namesOf(path_.back());
    if (selection_ && index()) selected = namesOf(*selection_);
    tree_ = std::move(tree);
    live_.reset();
    title_ = std::move(title);
    // `zoom` climbs until it meets the path's last node, so the path must start at the new root
    // first.
    path_ = {0};
    selection_.reset();
    if (zoomed) {
        // The deepest folder along the old names that still exists.
        std::vector<std::string> names = *zoomed;
        while (!names.empty() && !node(names)) names.pop_back();
        // An empty list leads to the root, so when no old folder is left the path simply stays
        // {0}.
        if (auto found = node(names)) zoom(*found);
    }
    // Unlike the path, the selection has no fallback to a parent: one missing name clears it.
    if (selected) selection_ = node(*selected);
    ++generation_;
    Q_EMIT contentChanged();
    Q_EMIT pathChanged();
    Q_EMIT selectionChanged();
}

void MapState::showLive(std::shared_ptr<LiveTree> live) {
    tree_.reset();
    // Must come before the move, which leaves `live` null and would make the title blank.
    title_ = live ? live->rootName : std::string();
    live_ = std::move(live);
    path_ = {0};
    selection_.reset();
    caption_.reset();
    ++generation_;
    Q_EMIT contentChanged();
    Q_EMIT pathChanged();
    Q_EMIT selectionChanged();
}

bool MapState::isFolder(uint32_t node) const {
    if (const ScanIndex* shown = index()) {
        return node < shown->count() && (shown->flags()[node] & NodeFlags::typeMask) == NodeFlags::folder;
    }
    // Live folder rows lie below the file bit; big files and map-only ids above.
    return live_ && node < LiveTree::fileBit;
}

std::optional<uint32_t> MapState::node(const std::vector<std::string>& names) const {
    const ScanIndex* shown = index();
    if (!shown) return std::nullopt;
    uint32_t at = 0;
    for (const std::string& name : names) {
        std::optional<uint32_t> next;
        for (uint32_t child : shown->children(at)) {
            // Names are compared byte for byte, and the first present child that matches wins.
            if (shown->isPresent(child) && shown->nameBytes(child) == name) {
                next = child;
                break;
            }
        }
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

// With path {0, 3} and node 9 below 7 below 3, the climb collects 9 and 7, and the path becomes
// {0, 3, 7, 9}. The folder already on show adds nothing and sends no signal. A live tree has no
// index, so nothing happens there.
void MapState::zoom(uint32_t node) {
    const ScanIndex* shown = index();
    if (!shown || path_.empty() || !isFolder(node)) return;
    std::vector<uint32_t> climb;
    const auto parent = shown->parent();
    for (uint32_t at = node; at != path_.back(); at = parent[at]) {
        // Must precede the step to parent[at], which `none` cannot index; the path is still
        // unchanged here.
        if (at == ScanIndex::none || at == 0) return;  // not below the folder on show
        climb.push_back(at);
    }
    path_.insert(path_.end(), climb.rbegin(), climb.rend());
    if (!climb.empty()) Q_EMIT pathChanged();
}

void MapState::select(std::optional<uint32_t> node) {
    if (assignChanged(selection_, node)) Q_EMIT selectionChanged();
}

void MapState::setReadOnly(bool readOnly) {
    if (assignChanged(readOnly_, readOnly)) Q_EMIT readOnlyChanged();
}

}  // namespace varnel
