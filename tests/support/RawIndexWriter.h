/*
 * Turns a list of nodes into the columns of an index and the columns into file bytes. tree()
 * derives totals, sibling chains and the name block; a test may then add groups or unreadable
 * entries and change values before bytes() or write() lays everything out. Nothing checks that the
 * columns agree, which is what lets a test make a broken index. The node count is taken from
 * `parent` alone, so no other column with one entry per node may grow longer than it.
 */
#pragma once
// A small index file writer for tests of the reader: every column is a plain
// vector that a test may spoil at will, and bytes() lays them out with
// IndexFormat exactly as the file format asks. Counts come from the vector
// sizes. Independent of the real writers, so reader tests do not lean on them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Kinds/Kind.h"

namespace varnel::test {

// One node of a tree to build: parents come before their children.
struct RawNode {
    // Position of the parent in the same list, which is also its node id.
    uint32_t parent;
    std::string name;
    // Written as both the size and the allocated size, and added into the totals of the folders
    // above; `logical` is stored for this node alone.
    int64_t size = 0;
    uint8_t category = 0;
    uint8_t flags = NodeFlags::file;
    int64_t logical = 0;
};

struct RawIndexWriter {
    std::vector<uint32_t> parent, firstChild, nextSibling, nameOffset, totalCount, modified, owner;
    std::vector<int64_t> size, allocated, logical, totalSize;
    std::vector<uint16_t> nameLength;
    std::vector<uint8_t> flags, category, dominant, dominantShare;
    std::string names;
    std::vector<int64_t> groupBytes;
    // Holds one entry more than there are groups: group g has the members from entry g up to, but
    // not including, entry g + 1. The leading 0 is the first group's start. unreadablePathStart
    // works the same way over unreadablePaths.
    std::vector<uint32_t> groupMemberStart{0}, groupMembers;
    std::vector<uint8_t> groupSharing;
    std::vector<uint32_t> unreadableNode;
    std::vector<int32_t> unreadableCode;
    std::vector<uint32_t> unreadablePathStart{0};
    std::string unreadablePaths;
    std::string strings;

    // Each text is a four-byte length in the machine's byte order, then its bytes with no
    // terminator: "/big" takes 8 bytes, an empty text 4.
    static std::string encodeStrings(const std::vector<std::string>& texts) {
        std::string block;
        for (const std::string& text : texts) {
            const auto length = uint32_t(text.size());
            block.append(reinterpret_cast<const char*>(&length), 4).append(text);
        }
        return block;
    }

    // Totals, child chains (larger totals first, equal totals by lower id)
    // and names laid out in node order, as a writer would make them. Node 0
    // is the root; its `parent` is ignored. The root path is also the display
    // path.
    static RawIndexWriter tree(const std::vector<RawNode>& nodes, const std::string& rootPath = "/Users/ann",
                               const std::string& firmlinks = "") {
        RawIndexWriter index;
        const size_t n = nodes.size();
        const uint32_t none = 0xFFFFFFFF;
        index.parent.resize(n);
        index.firstChild.assign(n, none);
        index.nextSibling.assign(n, none);
        // A node counts itself, so a file ends with 1 and a folder with two files with 3.
        index.totalCount.assign(n, 1);
        index.modified.assign(n, 0);
        index.owner.assign(n, 501);
        index.allocated.resize(n);
        index.totalSize.resize(n);
        index.dominant.assign(n, 0);
        index.dominantShare.assign(n, 255);
        for (size_t i = 0; i < n; ++i) {
            const RawNode& node = nodes[i];
            index.parent[i] = i == 0 ? none : node.parent;
            // Taken before the name is appended: after the root "big", a child "f0" gets offset 3
            // and length 2. Lengths are kept in 16 bits, so a name must stay below 65,536 bytes.
            index.nameOffset.push_back(uint32_t(index.names.size()));
            index.nameLength.push_back(uint16_t(node.name.size()));
            index.names += node.name;
            index.size.push_back(node.size);
            index.allocated[i] = node.size;
            index.logical.push_back(node.logical);
            index.totalSize[i] = node.size;
            index.flags.push_back(node.flags);
            index.category.push_back(node.category);
        }
        // Going backwards finishes a node's totals before they are added to its parent, which is
        // why parents must come first in the list. With root 0, folder 1 and a file 2 of 10 bytes
        // inside it, 2 adds 10 to 1, then 1 adds 10 to 0, and the counts become 3, 2, 1. The loop
        // ends at node 1, since the root has no parent to add to.
        for (size_t i = n; i-- > 1;) {
            index.totalSize[index.parent[i]] += index.totalSize[i];
            index.totalCount[index.parent[i]] += index.totalCount[i];
        }
        std::vector<std::vector<uint32_t>> children(n);
        for (uint32_t i = 1; i < n; ++i) children[index.parent[i]].push_back(i);
        for (size_t p = 0; p < n; ++p) {
            auto& list = children[p];
            // std::sort does not keep the order of equals, so the id decides between equal totals
            // and the chains come out the same each time.
            std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
                return index.totalSize[a] != index.totalSize[b] ? index.totalSize[a] > index.totalSize[b] : a < b;
            });
            // The first child is stored with the parent, each later one with the sibling before
            // it: children 5, 3, 8 give firstChild[p] = 5, nextSibling[5] = 3, nextSibling[3] = 8.
            // The last one keeps `none`, as does a node without children.
            for (size_t k = 0; k < list.size(); ++k) {
                (k == 0 ? index.firstChild[p] : index.nextSibling[list[k - 1]]) = list[k];
            }
        }
        // Empty firmlinks still write their length, so the block holds three strings either way.
        index.strings = encodeStrings({rootPath, rootPath, firmlinks});
        return index;
    }

    // A sound index large enough to be checked on several threads: the root
    // "big", 70 folders of 10 folders of 99 files each, 70,071 nodes.
    static RawIndexWriter threeLevels() {
        std::vector<RawNode> nodes{{0xFFFFFFFF, "big", 0, 0, NodeFlags::folder}};
        for (int f = 0; f < 70; ++f) {
            // The list's size before the push is the id the new folder gets.
            const auto top = uint32_t(nodes.size());
            nodes.push_back({0, "f" + std::to_string(f), 0, 0, NodeFlags::folder});
            for (int s = 0; s < 10; ++s) {
                const auto middle = uint32_t(nodes.size());
                nodes.push_back({top, "s" + std::to_string(s), 0, 0, NodeFlags::folder});
                // Sizes run from 10 to 108, so a folder of files totals 5,841 bytes and its chain
                // starts at x98.name, the reverse of id order. The folders at one level have equal
                // totals and stay in id order.
                for (int i = 0; i < 99; ++i) nodes.push_back({middle, "x" + std::to_string(i) + ".name", 10 + i});
            }
        }
        return tree(nodes, "/big");
    }

    // Members are not checked against the nodes. Groups of 2 and then 3 members leave
    // groupMemberStart at 0, 2, 5.
    void addGroup(uint8_t sharing, int64_t bytes, const std::vector<uint32_t>& members) {
        groupBytes.push_back(bytes);
        groupSharing.push_back(sharing);
        groupMembers.insert(groupMembers.end(), members.begin(), members.end());
        groupMemberStart.push_back(uint32_t(groupMembers.size()));
    }

    // Paths are joined without separators; the starts alone part them, so "/a" and then "/bc" give
    // 0, 2, 5.
    void addUnreadable(uint32_t node, int32_t code, const std::string& path) {
        unreadableNode.push_back(node);
        unreadableCode.push_back(code);
        unreadablePaths += path;
        unreadablePathStart.push_back(uint32_t(unreadablePaths.size()));
    }

    // The values fill the fields of Counts by position, so their order must follow its
    // declaration. Names, paths and strings count in bytes.
    IndexFormat::Counts counts() const {
        return {int64_t(parent.size()),       int64_t(names.size()),          int64_t(groupBytes.size()),
                int64_t(groupMembers.size()), int64_t(unreadableNode.size()), int64_t(unreadablePaths.size()),
                int64_t(strings.size())};
    }

    std::vector<uint8_t> bytes() const {
        using IndexFormat::Slot;
        const IndexFormat::Counts c = counts();
        const IndexFormat::Layout layout = IndexFormat::layout(c);
        // Filled with zeros, so bytes no column covers are the same on every call.
        std::vector<uint8_t> out(size_t(layout.length), 0);
        const auto put = [&](size_t at, const void* data, size_t length) {
            // An empty vector may give a null pointer, which memcpy must not be given even for no
            // bytes.
            if (length != 0) std::memcpy(out.data() + at, data, length);
        };
        const auto putWord = [&](int index, uint64_t word) { put(size_t(index) * 8, &word, 8); };
        // Word 0 holds the tag in its lower half and the version in its upper half. Words 1 to 7
        // are the counts, in the order of the list below.
        putWord(0, uint64_t(IndexFormat::tag) | (uint64_t(IndexFormat::version) << 32));
        const int64_t words[7] = {c.nodes,      c.namesLength,         c.groups,       c.groupMembers,
                                  c.unreadable, c.unreadablePathBytes, c.stringsLength};
        for (int w = 0; w < 7; ++w) putWord(w + 1, uint64_t(words[w]));
        // A slot's number is both its word in the header and its place in layout.offsets.
        for (int s = IndexFormat::firstArraySlot; s < IndexFormat::slotCount; ++s)
            putWord(s, uint64_t(layout.offsets[size_t(s)]));
        // Copies as many elements as the vector has, not as many as the counts say: a column cut
        // short leaves zeros at its end, a longer one would run into what follows.
        const auto column = [&](Slot slot, const auto& values) {
            put(size_t(layout.offset(slot)), values.data(), values.size() * sizeof(values[0]));
        };
        // Each column goes to its own offset, so the order of these calls does not matter, but a
        // column left out would read as zeros.
        column(Slot::parent, parent);
        column(Slot::firstChild, firstChild);
        column(Slot::nextSibling, nextSibling);
        column(Slot::nameOffset, nameOffset);
        column(Slot::totalCount, totalCount);
        column(Slot::modified, modified);
        column(Slot::owner, owner);
        column(Slot::size, size);
        column(Slot::allocated, allocated);
        column(Slot::logical, logical);
        column(Slot::totalSize, totalSize);
        column(Slot::nameLength, nameLength);
        column(Slot::flags, flags);
        column(Slot::category, category);
        column(Slot::dominant, dominant);
        column(Slot::dominantShare, dominantShare);
        column(Slot::names, names);
        column(Slot::groupBytes, groupBytes);
        column(Slot::groupMemberStart, groupMemberStart);
        column(Slot::groupMembers, groupMembers);
        column(Slot::groupSharing, groupSharing);
        column(Slot::unreadableNode, unreadableNode);
        column(Slot::unreadableCode, unreadableCode);
        column(Slot::unreadablePathStart, unreadablePathStart);
        column(Slot::unreadablePaths, unreadablePaths);
        column(Slot::strings, strings);
        return out;
    }

    void write(const std::string& path) const { writeFile(path, bytes()); }

    // Static, so a test can also write bytes it changed after bytes() made them. An existing file
    // is truncated in place, not replaced, so whoever has it mapped sees the change.
    static void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// Header word `index` of file bytes, read or replaced in place.
inline uint64_t headerWord(const std::vector<uint8_t>& bytes, int index) {
    // Copied rather than read through a cast pointer, as the bytes need not be aligned for a
    // 64-bit word. The index is not checked: the vector must hold at least 8 * (index + 1) bytes.
    uint64_t word;
    std::memcpy(&word, bytes.data() + 8 * index, 8);
    return word;
}

// Changes the header alone: a new word 1 claims another node count while columns and offsets stay
// as they were.
inline void setHeaderWord(std::vector<uint8_t>& bytes, int index, uint64_t word) {
    std::memcpy(bytes.data() + 8 * index, &word, 8);
}

}  // namespace varnel::test
