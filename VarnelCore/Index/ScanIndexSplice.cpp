// Writing an index anew from an open one: a rescanned folder spliced in, or
// the present tree compacted. Neither changes the index it is called on; both
// number the written nodes in one pre-order walk of the child chains and hand
// the composer providers that read the mapped columns on demand.

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <tuple>
#include <stdexcept>
#include <unordered_map>

#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel {
namespace {

// A new-id map holds this for a node that waits on the walk's stack. New ids
// stay below IndexFormat::maxNodes, so it is never a real id.
constexpr uint32_t pushed = uint32_t(IndexFormat::maxNodes);
static_assert(pushed != ScanIndex::none);

// Entries of the splice's numbering: a node of the open index as it is, a
// node of the rescan with the top bit set.
constexpr int64_t otherTag = INT64_MIN;
inline bool isOther(int64_t entry) { return entry < 0; }
inline uint32_t nodeOf(int64_t entry) { return uint32_t(uint64_t(entry) & 0xFFFFFFFF); }

inline std::span<const uint8_t> bytesOf(std::string_view name) {
    return {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
}

inline uint32_t mapped(const std::vector<uint32_t>& map, uint32_t node) {
    return node < map.size() ? map[node] : ScanIndex::none;
}

inline int64_t wrappingSum(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

IndexError brokenChains(const std::string& path) {
    return IndexError::damaged(path, "its child chains do not form a tree");
}

// The children of `node` through its chain, at most `limit` of them (a longer
// chain can only be a loop, and the caller's visit check reports it).
void chainOf(const ScanIndex& index, uint32_t node, std::vector<uint32_t>& into) {
    into.clear();
    const auto firstChild = index.firstChild();
    const auto nextSibling = index.nextSibling();
    const int64_t count = index.count();
    for (uint32_t child = firstChild[node]; child < count && int64_t(into.size()) <= count;
         child = nextSibling[child])
        into.push_back(child);
}

// Groups with their members renumbered; members that were not written are
// dropped, and so is a group left without members. Bytes, sharing and the
// order of the remaining members stay.
void appendGroups(const std::vector<SharedGroup>& groups, const std::vector<uint32_t>& map,
                  std::vector<SharedGroup>& into) {
    for (const SharedGroup& group : groups) {
        SharedGroup copy{group.sharing, group.bytes, {}};
        copy.members.reserve(group.members.size());
        for (uint32_t member : group.members) {
            const uint32_t to = mapped(map, member);
            if (to != ScanIndex::none) copy.members.push_back(to);
        }
        if (!copy.members.empty()) into.push_back(std::move(copy));
    }
}

// The dominant kind and its share (0-255) of six per-kind sums: the first
// largest positive sum wins; without one the node keeps its own category.
std::pair<uint8_t, uint8_t> dominantOf(const std::array<int64_t, kindCount>& sums, uint8_t ownCategory) {
    uint8_t dominant = ownCategory;
    int64_t best = 0;
    uint64_t total = 0;
    for (size_t kind = 0; kind < kindCount; ++kind) {
        total += uint64_t(sums[kind]);
        if (sums[kind] > best) {
            best = sums[kind];
            dominant = uint8_t(kind);
        }
    }
    uint8_t share = 255;
    if (int64_t(total) > 0) {
        const double scaled = double(best) * 255.0 / double(int64_t(total));
        share = scaled >= 255.0 ? 255 : scaled <= 0.0 ? 0 : uint8_t(scaled);
    }
    return {dominant, share};
}

// What a node on the folder's path (an ancestor) is written with.
struct Ancestor {
    int64_t totalSize = 0;
    uint32_t totalCount = 0;
    uint8_t dominant = 0;
    uint8_t dominantShare = 0;
    uint32_t firstChild = ScanIndex::none;  // old id, first in the new order
};

// Roles of nodes of the open index in a splice.
constexpr uint8_t ancestorRole = 1;
constexpr uint8_t folderRole = 2;
constexpr uint8_t reorderedRole = 4;  // a child of an ancestor: its next sibling is recomputed

// Raw column pointers of one index, taken once: the providers run for every
// node and column, and the index outlives the write.
struct Columns {
    explicit Columns(const ScanIndex& index)
        : index(index), parent(index.parent().data()), firstChild(index.firstChild().data()),
          nextSibling(index.nextSibling().data()), totalCount(index.totalCount().data()),
          modified(index.modified().data()), owner(index.owner().data()), size(index.size().data()),
          allocated(index.allocated().data()), logical(index.logical().data()), totalSize(index.totalSize().data()),
          flags(index.flags().data()), category(index.category().data()), dominant(index.dominant().data()),
          dominantShare(index.dominantShare().data()) {}

    const ScanIndex& index;
    const uint32_t *parent, *firstChild, *nextSibling, *totalCount, *modified, *owner;
    const int64_t *size, *allocated, *logical, *totalSize;
    const uint8_t *flags, *category, *dominant, *dominantShare;
};

class SpliceColumns final : public NodeColumns {
public:
    SpliceColumns(const ScanIndex& index, const ScanIndex& other) : this_(index), other_(other) {}

    std::vector<int64_t> order;  // new id -> entry
    std::vector<uint32_t> indexMap, otherMap;
    std::vector<uint8_t> roles;
    std::unordered_map<uint32_t, Ancestor> ancestors;
    std::unordered_map<uint32_t, uint32_t> nextInOrder;  // old child of an ancestor -> old next sibling

    uint32_t parent(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return mapped(otherMap, other_.parent[n]);
        return mapped(indexMap, this_.parent[n]);
    }
    uint32_t firstChild(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return mapped(otherMap, other_.firstChild[n]);
        if (roles[n] & folderRole) return mapped(otherMap, other_.firstChild[0]);
        if (roles[n] & ancestorRole) return mapped(indexMap, ancestors.at(n).firstChild);
        return mapped(indexMap, this_.firstChild[n]);
    }
    uint32_t nextSibling(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return mapped(otherMap, other_.nextSibling[n]);
        if (n == 0) return ScanIndex::none;
        if (roles[n] & reorderedRole) return mapped(indexMap, nextInOrder.at(n));
        return mapped(indexMap, this_.nextSibling[n]);
    }
    uint32_t totalCount(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return other_.totalCount[n];
        if (roles[n] & folderRole) return other_.totalCount[0];
        if (roles[n] & ancestorRole) return ancestors.at(n).totalCount;
        return this_.totalCount[n];
    }
    uint32_t modified(uint32_t node) const override { return at(node).modified[nodeOf(order[node])]; }
    uint32_t owner(uint32_t node) const override { return at(node).owner[nodeOf(order[node])]; }
    // The folder's own blocks as the rescan read them: its new totals count
    // them, and the sizes of its subtree must still add up to its totalSize.
    int64_t size(uint32_t node) const override { return ownBlocks(node, &Columns::size); }
    int64_t allocated(uint32_t node) const override { return ownBlocks(node, &Columns::allocated); }
    int64_t logical(uint32_t node) const override { return ownBlocks(node, &Columns::logical); }
    int64_t totalSize(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return other_.totalSize[n];
        if (roles[n] & folderRole) return other_.totalSize[0];
        if (roles[n] & ancestorRole) return ancestors.at(n).totalSize;
        return this_.totalSize[n];
    }
    uint8_t flags(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return other_.flags[n];
        const uint8_t own = this_.flags[n];
        if (roles[n] & folderRole)
            return uint8_t((own & ~NodeFlags::unreadable) | (other_.flags[0] & NodeFlags::unreadable));
        return own;
    }
    uint8_t category(uint32_t node) const override { return at(node).category[nodeOf(order[node])]; }
    uint8_t dominant(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return other_.dominant[n];
        if (roles[n] & folderRole) return other_.dominant[0];
        if (roles[n] & ancestorRole) return ancestors.at(n).dominant;
        return this_.dominant[n];
    }
    uint8_t dominantShare(uint32_t node) const override {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return other_.dominantShare[n];
        if (roles[n] & folderRole) return other_.dominantShare[0];
        if (roles[n] & ancestorRole) return ancestors.at(n).dominantShare;
        return this_.dominantShare[n];
    }
    std::span<const uint8_t> name(uint32_t node) const override {
        return bytesOf(at(node).index.nameBytes(nodeOf(order[node])));
    }

private:
    const Columns& at(uint32_t node) const { return isOther(order[node]) ? other_ : this_; }
    int64_t ownBlocks(uint32_t node, const int64_t* Columns::*column) const {
        const int64_t entry = order[node];
        const uint32_t n = nodeOf(entry);
        if (isOther(entry)) return (other_.*column)[n];
        if (roles[n] & folderRole) return (other_.*column)[0];
        return (this_.*column)[n];
    }

    Columns this_, other_;
};

class CompactColumns final : public NodeColumns {
public:
    explicit CompactColumns(const ScanIndex& index) : c_(index) {}

    std::vector<uint32_t> order;  // new id -> old id
    std::vector<uint32_t> map;    // old id -> new id

    uint32_t parent(uint32_t node) const override { return mapped(map, c_.parent[order[node]]); }
    uint32_t firstChild(uint32_t node) const override { return mapped(map, c_.firstChild[order[node]]); }
    uint32_t nextSibling(uint32_t node) const override {
        return node == 0 ? ScanIndex::none : mapped(map, c_.nextSibling[order[node]]);
    }
    uint32_t totalCount(uint32_t node) const override { return c_.totalCount[order[node]]; }
    uint32_t modified(uint32_t node) const override { return c_.modified[order[node]]; }
    uint32_t owner(uint32_t node) const override { return c_.owner[order[node]]; }
    int64_t size(uint32_t node) const override { return c_.size[order[node]]; }
    int64_t allocated(uint32_t node) const override { return c_.allocated[order[node]]; }
    int64_t logical(uint32_t node) const override { return c_.logical[order[node]]; }
    int64_t totalSize(uint32_t node) const override { return c_.totalSize[order[node]]; }
    uint8_t flags(uint32_t node) const override { return c_.flags[order[node]]; }
    uint8_t category(uint32_t node) const override { return c_.category[order[node]]; }
    uint8_t dominant(uint32_t node) const override { return c_.dominant[order[node]]; }
    uint8_t dominantShare(uint32_t node) const override { return c_.dominantShare[order[node]]; }
    std::span<const uint8_t> name(uint32_t node) const override { return bytesOf(c_.index.nameBytes(order[node])); }

private:
    Columns c_;
};

std::vector<std::string> stringsOf(const ScanIndex& index) {
    return {index.rootPath(), index.rootDisplayPath(), index.firmlinks().text()};
}

}  // namespace

std::shared_ptr<ScanIndex> ScanIndex::replacingFolder(uint32_t folder, const ScanIndex& scanned,
                                                      const std::string& writingTo) const {
    if (folder >= count_ || !isPresent(folder) || (flags_[folder] & NodeFlags::typeMask) != NodeFlags::folder)
        throw std::invalid_argument("the node to replace is not a present folder of the index");

    SpliceColumns columns(*this, scanned);
    columns.roles.assign(size_t(count_), 0);
    columns.roles[folder] |= folderRole;

    // The folder's path, root first. Its length is bounded by the node count:
    // a present node's parent chain reaches the root without a loop.
    std::vector<uint32_t> route{folder};
    for (uint32_t at = parent_[folder]; at != ScanIndex::none; at = parent_[at]) {
        if (at >= count_ || int64_t(route.size()) > count_) throw brokenChains(url_);
        route.push_back(at);
        columns.roles[at] |= ancestorRole;
    }
    std::reverse(route.begin(), route.end());

    const int64_t byteDelta = int64_t(uint64_t(scanned.totalSize_[0]) - uint64_t(totalSize_[folder]));
    const int64_t itemDelta = int64_t(scanned.totalCount_[0]) - int64_t(totalCount_[folder]);
    const auto newTotalSize = [&](uint32_t node) {
        if (node == folder) return scanned.totalSize_[0];
        if (columns.roles[node] & ancestorRole) return wrappingSum(totalSize_[node], byteDelta);
        return totalSize_[node];
    };

    // Ancestors: new totals, dominant kinds from the per-kind sums of two
    // walks, and their children in the order of the new totals.
    if (route.size() > 1) {
        const auto old = kindBytes(route);
        const auto fresh = scanned.kindBytes({0}).front();
        const auto& folderSums = old.back();
        std::vector<uint32_t> children;
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            const uint32_t node = route[i];
            Ancestor ancestor;
            ancestor.totalSize = newTotalSize(node);
            const int64_t items = int64_t(totalCount_[node]) + itemDelta;
            ancestor.totalCount = uint32_t(std::clamp<int64_t>(items, 0, UINT32_MAX));
            std::array<int64_t, kindCount> sums{};
            for (size_t k = 0; k < kindCount; ++k)
                sums[k] = int64_t(uint64_t(old[i][k]) - uint64_t(folderSums[k]) + uint64_t(fresh[k]));
            std::tie(ancestor.dominant, ancestor.dominantShare) = dominantOf(sums, category_[node]);

            chainOf(*this, node, children);
            if (int64_t(children.size()) > count_) throw brokenChains(url_);
            std::vector<std::pair<int64_t, uint32_t>> sorted;
            sorted.reserve(children.size());
            for (uint32_t child : children) sorted.emplace_back(newTotalSize(child), child);
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            });
            for (size_t k = 0; k < sorted.size(); ++k) {
                const uint32_t child = sorted[k].second;
                columns.roles[child] |= reorderedRole;
                columns.nextInOrder[child] = k + 1 < sorted.size() ? sorted[k + 1].second : ScanIndex::none;
            }
            ancestor.firstChild = sorted.empty() ? ScanIndex::none : sorted.front().second;
            columns.ancestors.emplace(node, ancestor);
        }
    }

    // New numbering: pre-order through the new child orders. A node is marked
    // when pushed, so a node reached twice (links that are no tree) is found
    // before the stack can grow past the node count.
    columns.indexMap.assign(size_t(count_), ScanIndex::none);
    columns.otherMap.assign(size_t(scanned.count_), ScanIndex::none);
    auto& indexMap = columns.indexMap;
    auto& otherMap = columns.otherMap;
    auto& order = columns.order;
    order.reserve(size_t(std::clamp<int64_t>(count_ + itemDelta, 1, count_ + scanned.count_)));
    indexMap[0] = pushed;
    otherMap[0] = pushed;  // the rescan's root stands for the folder and is no entry of its own
    std::vector<int64_t> stack{0};
    std::vector<uint32_t> chain;
    while (!stack.empty()) {
        const int64_t entry = stack.back();
        stack.pop_back();
        if (order.size() >= IndexFormat::maxNodes)
            throw IndexError::write(writingTo, EOVERFLOW);
        const auto id = uint32_t(order.size());
        order.push_back(entry);
        const uint32_t node = nodeOf(entry);
        const bool inOther = isOther(entry);
        const bool intoOther = inOther || node == folder;
        if (inOther) {
            otherMap[node] = id;
            chainOf(scanned, node, chain);
        } else {
            indexMap[node] = id;
            if (node == folder) {
                chainOf(scanned, 0, chain);
            } else if (columns.roles[node] & ancestorRole) {
                chain.clear();
                for (uint32_t at = columns.ancestors.at(node).firstChild; at != ScanIndex::none; at = columns.nextInOrder.at(at)) {
                    if (int64_t(chain.size()) >= count_) throw brokenChains(url_);
                    chain.push_back(at);
                }
            } else {
                chainOf(*this, node, chain);
            }
        }
        auto& map = intoOther ? otherMap : indexMap;
        for (auto child = chain.rbegin(); child != chain.rend(); ++child) {
            if (map[*child] != ScanIndex::none) throw brokenChains(intoOther ? scanned.url_ : url_);
            map[*child] = pushed;
            stack.push_back(intoOther ? (otherTag | int64_t(*child)) : int64_t(*child));
        }
    }
    otherMap[0] = indexMap[folder];

    std::vector<SharedGroup> groups;
    appendGroups(this->groups(), indexMap, groups);
    appendGroups(scanned.groups(), otherMap, groups);

    // Records of the old folder and below it go; the rescan's come in.
    const std::string folderPath = path(folder);
    const std::string below = folderPath + "/";
    std::vector<Unreadable> unreadable;
    for (const Unreadable& record : unreadable_) {
        if (record.node == folder || record.path == folderPath || record.path.compare(0, below.size(), below) == 0)
            continue;
        Unreadable copy = record;
        if (record.node) {
            copy.node = mapped(indexMap, *record.node);
            if (copy.node == ScanIndex::none) continue;
        }
        unreadable.push_back(std::move(copy));
    }
    for (const Unreadable& record : scanned.unreadable_) {
        Unreadable copy = record;
        if (record.node) {
            copy.node = mapped(otherMap, *record.node);
            if (copy.node == ScanIndex::none) continue;
        }
        unreadable.push_back(std::move(copy));
    }
    // Paths are raw file-system bytes, ordered by bytes as the builder orders them.
    std::stable_sort(unreadable.begin(), unreadable.end(),
                     [](const Unreadable& a, const Unreadable& b) { return a.path < b.path; });

    IndexComposer::write(writingTo, int64_t(order.size()), columns, groups, unreadable, stringsOf(*this));
    return ScanIndex::open(writingTo);
}

void ScanIndex::save(const std::string& to) const {
    CompactColumns columns(*this);
    auto& map = columns.map;
    auto& order = columns.order;
    map.assign(size_t(count_), ScanIndex::none);
    order.reserve(size_t(std::min<int64_t>(totalCount_[0], count_)));
    map[0] = pushed;
    std::vector<uint32_t> stack{0};
    std::vector<uint32_t> chain;
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        map[node] = uint32_t(order.size());
        order.push_back(node);
        chainOf(*this, node, chain);
        for (auto child = chain.rbegin(); child != chain.rend(); ++child) {
            if (map[*child] != ScanIndex::none) throw brokenChains(url_);
            map[*child] = pushed;
            stack.push_back(*child);
        }
    }

    std::vector<SharedGroup> groups;
    appendGroups(this->groups(), map, groups);
    std::vector<Unreadable> unreadable;
    for (const Unreadable& record : unreadable_) {
        Unreadable copy = record;
        if (record.node) {
            copy.node = mapped(map, *record.node);
            if (copy.node == ScanIndex::none) continue;
        }
        unreadable.push_back(std::move(copy));
    }
    IndexComposer::write(to, int64_t(order.size()), columns, groups, unreadable, stringsOf(*this));
}

}  // namespace varnel
