/*
 * Turns a short list of nodes into an index file that a test can open and read. The constructor
 * copies three columns out of the list and has TreeOrder derive the links and totals from them.
 * Writing then hands the object itself to the composer as its NodeColumns, so each value comes
 * either from the list or from that derived order. Both are indexed by the same node number, the
 * node's position in the list.
 */
#pragma once
// Small index files made in tests from a list of nodes, through the real
// composer and tree order, for code that reads a ScanIndex.

#include <string>
#include <vector>

#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Index/TreeOrder.h"

namespace varnel::test {

// A parent is given as a position in the same list: in a list of root, folder, file, the file
// inside the folder has parent 1.
struct SmallNode {
    uint32_t parent = ScanIndex::none;  // the root's is none
    std::string name;
    uint8_t flags = NodeFlags::file;
    uint8_t category = 0;
    int64_t size = 0;  // also its allocated size
    int64_t logical = 0;
    uint32_t modified = 0;  // seconds since 2001-01-01 00:00 UTC; 0: none
};

class SmallIndex : public NodeColumns {
public:
    // The list is moved into nodes_ first, so the loop has to read nodes_ and not the parameter.
    // The order is built once here and does not follow later changes.
    explicit SmallIndex(std::vector<SmallNode> nodes) : nodes_(std::move(nodes)) {
        std::vector<uint32_t> parent;
        std::vector<int64_t> size;
        std::vector<uint8_t> category;
        for (const auto& n : nodes_) {
            parent.push_back(n.parent);
            size.push_back(n.size);
            category.push_back(n.category);
        }
        order_ = TreeOrder::build(parent, size, category);
    }

    // Writes the index at `path` and opens it.
    std::shared_ptr<ScanIndex> write(const std::string& path, const std::string& rootPath,
                                     const std::vector<Unreadable>& unreadable = {}) const {
        // The node count tells the composer how many numbers to ask for, 0 to count-1; the
        // overrides below index without a bounds check.
        IndexComposer::write(path, int64_t(nodes_.size()), *this, {}, unreadable, {rootPath, rootPath, ""});
        return ScanIndex::open(path);
    }

    uint32_t parent(uint32_t n) const override { return nodes_[n].parent; }
    uint32_t firstChild(uint32_t n) const override { return order_.firstChild[n]; }
    uint32_t nextSibling(uint32_t n) const override { return order_.nextSibling[n]; }
    uint32_t totalCount(uint32_t n) const override { return order_.totalCount[n]; }
    uint32_t modified(uint32_t n) const override { return nodes_[n].modified; }
    // SmallNode has no owner field, so each node reports 0.
    uint32_t owner(uint32_t) const override { return 0; }
    int64_t size(uint32_t n) const override { return nodes_[n].size; }
    // Allocated and plain size share one field, so a test can make only the logical size differ
    // from them.
    int64_t allocated(uint32_t n) const override { return nodes_[n].size; }
    int64_t logical(uint32_t n) const override { return nodes_[n].logical; }
    int64_t totalSize(uint32_t n) const override { return order_.totalSize[n]; }
    uint8_t flags(uint32_t n) const override { return nodes_[n].flags; }
    uint8_t category(uint32_t n) const override { return nodes_[n].category; }
    uint8_t dominant(uint32_t n) const override { return order_.dominant[n]; }
    uint8_t dominantShare(uint32_t n) const override { return order_.dominantShare[n]; }
    // The span points into the node's own string and is valid only while this object lives. Its
    // length comes from the string, without a terminating null.
    std::span<const uint8_t> name(uint32_t n) const override {
        return {reinterpret_cast<const uint8_t*>(nodes_[n].name.data()), nodes_[n].name.size()};
    }

private:
    std::vector<SmallNode> nodes_;
    TreeOrder order_;
};

}  // namespace varnel::test
