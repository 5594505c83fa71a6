#pragma once
// An in-memory MapTree for layout and lighting tests: nodes are added with
// their own bytes, totals and child order (largest total first, equal totals
// by lower id) are worked out by finish(), and root extras merge in the way
// the index map tree merges them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "VarnelCore/Map/MapTree.h"

namespace varnel::test {

class MapTestTree final : public MapTree {
public:
    MapTestTree() { nodes_.push_back({none, 0, true, MapSlot::other, {}}); }

    uint32_t file(uint32_t parent, int64_t bytes, MapSlot slot = MapSlot::other) {
        return add(parent, bytes, false, slot);
    }
    // A folder with `own` bytes of its own (they go into its small-items tile).
    uint32_t folder(uint32_t parent, int64_t own = 0, MapSlot slot = MapSlot::other) {
        return add(parent, own, true, slot);
    }
    void setRootBytes(int64_t own) { nodes_[0].own = own; }
    void addExtra(MapExtra extra) { extras_.push_back(extra); }

    MapTestTree& finish() {
        totals_.assign(nodes_.size(), 0);
        for (size_t i = nodes_.size(); i-- > 0;) {  // children have higher ids than parents
            totals_[i] += nodes_[i].own;
            if (nodes_[i].parent != none) totals_[nodes_[i].parent] += totals_[i];
        }
        for (auto& n : nodes_)
            std::stable_sort(n.children.begin(), n.children.end(),
                             [&](uint32_t a, uint32_t b) { return totals_[a] > totals_[b]; });
        std::stable_sort(extras_.begin(), extras_.end(),
                         [](const MapExtra& a, const MapExtra& b) { return a.bytes > b.bytes; });
        return *this;
    }

    size_t size() const { return nodes_.size(); }
    uint32_t parentOf(uint32_t node) const { return nodes_[node].parent; }

    uint32_t root() const override { return 0; }
    int64_t total(uint32_t node) const override {
        if (MapNode::isSpecial(node)) {
            for (const auto& e : extras_)
                if (e.node == node) return e.bytes;
            return 0;
        }
        int64_t t = totals_.at(node);
        if (node == 0)
            for (const auto& e : extras_) t += e.bytes;
        return t;
    }
    bool isFolder(uint32_t node) const override { return node < nodes_.size() && nodes_[node].isFolder; }
    MapSlot slot(uint32_t node) const override {
        if (MapNode::isSpecial(node)) {
            for (const auto& e : extras_)
                if (e.node == node) return e.slot;
            return MapSlot::other;
        }
        return nodes_.at(node).slot;
    }
    void forEachChild(uint32_t node, MapChildVisitor body) const override {
        size_t next = 0;
        const size_t extras = node == 0 ? extras_.size() : 0;
        for (uint32_t c : nodes_.at(node).children) {
            for (; next < extras && extras_[next].bytes > totals_[c]; ++next)
                if (!body(extras_[next].node)) return;
            if (!body(c)) return;
        }
        for (; next < extras; ++next)
            if (!body(extras_[next].node)) return;
    }

private:
    static constexpr uint32_t none = 0xFFFFFFFF;
    struct Node {
        uint32_t parent;
        int64_t own;
        bool isFolder;
        MapSlot slot;
        std::vector<uint32_t> children;
    };

    uint32_t add(uint32_t parent, int64_t own, bool isFolder, MapSlot slot) {
        const auto id = uint32_t(nodes_.size());
        nodes_.push_back({parent, own, isFolder, slot, {}});
        nodes_[parent].children.push_back(id);
        return id;
    }

    std::vector<Node> nodes_;
    std::vector<int64_t> totals_;
    std::vector<MapExtra> extras_;
};

}  // namespace varnel::test
