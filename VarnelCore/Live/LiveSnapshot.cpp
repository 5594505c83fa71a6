#include "VarnelCore/Live/LiveSnapshot.h"

#include <algorithm>
#include <limits>

#include "VarnelCore/Live/LiveTree.h"

namespace varnel {
namespace {

// File ids are exactly those whose top two bits are 01; "no folder"
// (0xFFFFFFFF) and the map-only ids are not files.
bool isFileID(uint32_t id) { return (id & 0xC0000000) == LiveStorage::fileBit; }

// share × bytes truncated toward zero, at least 1; a share that is not a
// finite number counts as 0, a product beyond Int64 as the largest Int64.
int64_t threshold(double share, int64_t bytes) {
    const double product = share * double(bytes);
    if (!(product >= 1)) return 1;  // also NaN
    if (product >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(1, int64_t(product));
}

int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t out;
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<int64_t>::max() : 0;
    return out;
}

}  // namespace

void LiveSnapshot::add(uint32_t id, const LiveStorage& storage) {
    if (place.count(id)) return;
    place.emplace(id, entryCount());
    uint32_t parentID = LiveStorage::noFolder;
    if (storage.isFileRow(id)) parentID = storage.fileParent[id & ~LiveStorage::fileBit];
    else if (storage.isFolderRow(id)) parentID = storage.parent[id];
    parents.push_back(parentID);
    names.push_back(storage.name(id));
    sizes.push_back(storage.size(id));
    slots.push_back(storage.slot(id));
    children.emplace_back();
}

void LiveSnapshot::setChildren(uint32_t id, std::vector<uint32_t> list) {
    if (const int64_t* at = entry(id)) children[size_t(*at)] = std::move(list);
}

const MapExtra* LiveSnapshot::extra(uint32_t node) const {
    for (const auto& e : extras)
        if (e.node == node) return &e;
    return nullptr;
}

int64_t LiveSnapshot::total(uint32_t node) const {
    if (MapNode::isSpecial(node)) {
        const MapExtra* e = extra(node);
        return e ? e->bytes : 0;
    }
    const int64_t* at = entry(node);
    if (!at) return 0;
    int64_t bytes = sizes[size_t(*at)];
    if (node == 0)
        for (const auto& e : extras) bytes += e.bytes;
    return bytes;
}

bool LiveSnapshot::isFolder(uint32_t node) const { return !isFileID(node) && !MapNode::isSpecial(node); }

MapSlot LiveSnapshot::slot(uint32_t node) const {
    if (MapNode::isSpecial(node)) {
        const MapExtra* e = extra(node);
        return e ? e->slot : MapSlot::other;
    }
    const int64_t* at = entry(node);
    return at ? slots[size_t(*at)] : MapSlot::other;
}

void LiveSnapshot::forEachChild(uint32_t node, MapChildVisitor body) const {
    const int64_t* at = entry(node);
    if (!at) return;
    const auto& list = children[size_t(*at)];
    size_t next = 0;  // extras not yet given (only the root has any)
    const size_t extraCount = node == 0 ? extras.size() : 0;
    for (uint32_t child : list) {
        const int64_t* childAt = entry(child);
        const int64_t bytes = childAt ? sizes[size_t(*childAt)] : 0;
        // A child comes before an extra of equal size.
        for (; next < extraCount && extras[next].bytes > bytes; ++next)
            if (!body(extras[next].node)) return;
        if (!body(child)) return;
    }
    for (; next < extraCount; ++next)
        if (!body(extras[next].node)) return;
}

std::optional<uint32_t> LiveSnapshot::parent(uint32_t node) const {
    if (MapNode::isSpecial(node)) return std::nullopt;
    const int64_t* at = entry(node);
    if (!at || parents[size_t(*at)] == LiveStorage::noFolder) return std::nullopt;
    return parents[size_t(*at)];
}

std::string LiveSnapshot::name(uint32_t node) const {
    if (node == 0) return rootName;
    if (MapNode::isSpecial(node)) return {};
    const int64_t* at = entry(node);
    return at ? names[size_t(*at)] : std::string();
}

std::string LiveSnapshot::displayPath(uint32_t node) const {
    std::string base = rootDisplayPath;
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The root of "/" is "/" itself, not the empty base its children build on.
    if (node == 0) return base.empty() ? rootDisplayPath : base;

    static const std::string none;
    std::vector<const std::string*> along;
    uint32_t at = node;
    // Entries form a tree, so the climb ends; the bound only guards the loop.
    for (int64_t steps = 0; steps <= entryCount(); ++steps) {
        const int64_t* index = entry(at);
        if (!index) {
            along.push_back(&none);
            break;
        }
        along.push_back(&names[size_t(*index)]);
        at = parents[size_t(*index)];
        if (at == 0 || at == LiveStorage::noFolder) break;
    }
    std::string path = std::move(base);
    for (auto name = along.rbegin(); name != along.rend(); ++name) {
        path += '/';
        path += **name;
    }
    return path;
}

LiveSnapshot LiveState::snapshot(uint32_t folder, double smallestShare, double nestingShare,
                                 const LiveTree& tree) const {
    LiveSnapshot snapshot(tree.rootName, tree.rootDisplayPath);
    if (!storage.isFolderRow(folder)) folder = 0;

    std::vector<uint32_t> chain;
    for (uint32_t at = folder; at != LiveStorage::noFolder; at = storage.parent[at]) chain.push_back(at);
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) snapshot.add(*at, storage);

    const int64_t bytes = storage.size(folder);
    const int64_t minBytes = threshold(smallestShare, bytes);
    const int64_t nestBytes = threshold(nestingShare, bytes);

    // The thresholds are the requested folder's at every depth. Child lists
    // come sorted, so each is only cut at its first child below minBytes.
    std::vector<uint32_t> stack{folder};
    std::vector<uint32_t> unfinished;
    while (!stack.empty()) {
        const uint32_t expanding = stack.back();
        stack.pop_back();
        // A finished folder's list is read in place; an unfinished one's is made.
        const bool stored = storage.finished[expanding];
        if (!stored) unfinished = storage.visibleChildren(expanding);
        const size_t start = stored ? storage.childStart[expanding] : 0;
        const size_t count = stored ? storage.childCount[expanding] : unfinished.size();
        std::vector<uint32_t> list;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t child = stored ? storage.children[start + i] : unfinished[i];
            const int64_t size = storage.size(child);
            if (size < minBytes) break;
            list.push_back(child);
            snapshot.add(child, storage);
            if (!(child & LiveStorage::fileBit) && size >= nestBytes) stack.push_back(child);
        }
        snapshot.setChildren(expanding, std::move(list));
    }

    if (folder == 0) {
        if (tree.macOSBytes > 0) snapshot.extras.push_back({MapNode::macOS, tree.macOSBytes, MapSlot::system});
        const int64_t rootSize = storage.finished[0] ? storage.total[0] : storage.shown[0];
        const int64_t notYet = saturatingSub(saturatingSub(tree.used, std::max<int64_t>(0, tree.macOSBytes)), rootSize);
        if (notYet >= 1) snapshot.extras.push_back({MapNode::notScannedYet, notYet, MapSlot::notScannedYet});
        std::stable_sort(snapshot.extras.begin(), snapshot.extras.end(),
                         [](const MapExtra& a, const MapExtra& b) { return a.bytes > b.bytes; });
    }
    return snapshot;
}

}  // namespace varnel
