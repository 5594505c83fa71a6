/*
 * Loads a whole index file into memory and picks values out of it by header word and array slot.
 * The header is 64 words of 8 bytes: word 0 holds the tag and version, words 1 to 7 the counts,
 * and later words the offsets of the arrays. groups(), unreadable() and strings() put their
 * results together from array(), while name() loads its values directly. The unnamed namespace
 * gives each test source that includes the header its own copy.
 */
#pragma once
// Reads an index file the plain way, straight from its bytes and the layout
// rule, so tests of the writers do not depend on the index reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/IndexRecords.h"

namespace varnel {
namespace {

class RawIndex {
public:
    using Slot = IndexFormat::Slot;

    // A short file is reported and then padded with zeros to 512 bytes, so that reading a header
    // word stays in bounds and the test can go on.
    explicit RawIndex(const std::string& path) : bytes_(readBytes(path)) {
        if (bytes_.size() < 512) {
            ADD_FAILURE() << path << " is shorter than its header";
            bytes_.resize(512);
        }
    }

    uint64_t word(int i) const { return load<uint64_t>(size_t(i) * 8); }
    uint64_t word(Slot slot) const { return word(int(slot)); }
    // Words 1 to 7 go into Counts by position, so their order here must match the order of its
    // fields.
    IndexFormat::Counts counts() const {
        return {int64_t(word(1)), int64_t(word(2)), int64_t(word(3)), int64_t(word(4)),
                int64_t(word(5)), int64_t(word(6)), int64_t(word(7))};
    }
    uint32_t nodes() const { return uint32_t(word(1)); }
    size_t length() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // `count` elements of the array at the offset the header gives `slot`.
    template <typename T>
    std::vector<T> array(Slot slot, uint64_t count) const {
        // Starts out as zeros, so a caller still gets `count` values after a failure has been
        // added.
        std::vector<T> values(count);
        const uint64_t at = word(slot);
        if (at + count * sizeof(T) > bytes_.size()) {
            ADD_FAILURE() << IndexFormat::name(slot) << " runs past the end";
            return values;
        }
        if (count > 0) std::memcpy(values.data(), bytes_.data() + at, count * sizeof(T));
        return values;
    }
    template <typename T>
    std::vector<T> column(Slot slot) const { return array<T>(slot, nodes()); }

    std::string name(uint32_t node) const {
        const auto offset = load<uint32_t>(word(Slot::nameOffset) + size_t(node) * 4);
        const auto length = load<uint16_t>(word(Slot::nameLength) + size_t(node) * 2);
        const uint64_t at = word(Slot::names) + offset;
        // The offset is widened to 64 bits before the length is added, so a large offset cannot
        // wrap back into range.
        if (uint64_t(offset) + length > word(Slot::namesLength) || at + length > bytes_.size()) return "<outside>";
        return std::string(reinterpret_cast<const char*>(bytes_.data() + at), length);
    }

    std::vector<SharedGroup> groups() const {
        const uint64_t g = word(3);
        auto bytes = array<int64_t>(Slot::groupBytes, g);
        // One start more than there are groups: group i has the members from starts[i] up to, not
        // including, starts[i + 1]. Starts of 0, 2 and 3 give the first group two members and the
        // second one.
        auto starts = array<uint32_t>(Slot::groupMemberStart, g + 1);
        auto members = array<uint32_t>(Slot::groupMembers, word(4));
        auto sharing = array<uint8_t>(Slot::groupSharing, g);
        std::vector<SharedGroup> result;
        for (uint64_t i = 0; i < g; ++i) {
            result.push_back({SharedGroup::Sharing(sharing[i]), bytes[i],
                              {members.begin() + starts[i], members.begin() + starts[i + 1]}});
        }
        return result;
    }

    std::vector<Unreadable> unreadable() const {
        const uint64_t u = word(5);
        auto nodes = array<uint32_t>(Slot::unreadableNode, u);
        auto codes = array<int32_t>(Slot::unreadableCode, u);
        auto starts = array<uint32_t>(Slot::unreadablePathStart, u + 1);
        auto paths = array<char>(Slot::unreadablePaths, word(6));
        std::vector<Unreadable> result;
        for (uint64_t i = 0; i < u; ++i) {
            std::optional<uint32_t> node;
            // 0xFFFFFFFF marks a record that belongs to no node.
            if (nodes[i] != 0xFFFFFFFF) node = nodes[i];
            result.push_back({std::string(paths.begin() + starts[i], paths.begin() + starts[i + 1]), codes[i], node});
        }
        return result;
    }

    // The three strings of the strings block.
    std::vector<std::string> strings() const {
        auto block = array<char>(Slot::strings, word(7));
        std::vector<std::string> result;
        size_t at = 0;
        // Each string is a 4-byte length and then its bytes, so "/a" takes 6. A length or string
        // that runs past the block ends the loop, and the caller gets fewer strings.
        while (at + 4 <= block.size()) {
            uint32_t length;
            std::memcpy(&length, block.data() + at, 4);
            at += 4;
            if (at + length > block.size()) break;
            result.emplace_back(block.data() + at, length);
            at += length;
        }
        return result;
    }

    // The header agrees with the layout rule and the file has its length.
    void expectWellFormed() const {
        // Version 4 sits in the upper 32 bits, above the tag.
        EXPECT_EQ(word(0), uint64_t(IndexFormat::tag) | (uint64_t(4) << 32));
        const IndexFormat::Layout layout = IndexFormat::layout(counts());
        for (int s = IndexFormat::firstArraySlot; s < IndexFormat::slotCount; ++s) {
            EXPECT_EQ(int64_t(word(s)), layout.offsets[size_t(s)]) << IndexFormat::name(Slot(s));
        }
        // Words past the last offset are spare and must be 0.
        for (int s = IndexFormat::slotCount; s < 64; ++s) EXPECT_EQ(word(s), 0u) << "word " << s;
        EXPECT_EQ(int64_t(length()), layout.length);
    }

private:
    template <typename T>
    T load(size_t at) const {
        // memcpy lets the value lie at any alignment. Past the end of the file the zero stays.
        T value{};
        if (at + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }

    std::vector<uint8_t> bytes_;
};

}  // namespace
}  // namespace varnel
