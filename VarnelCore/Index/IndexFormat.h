#pragma once
// The index file's layout: a 512-byte header of 64 little-endian words
// ("VRNX", version 4, seven counts, array offsets), then one 8-aligned array
// per slot. Numbers here never change meaning: files depend on them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel::IndexFormat {

inline constexpr uint32_t tag = 0x584E5256;  // "VRNX" as the first four bytes
inline constexpr uint32_t version = 4;
inline constexpr int64_t headerSize = 512;
inline constexpr uint64_t maxNodes = 0xFFFFFFFE;

enum class Slot : uint8_t {
    magic, nodeCount, namesLength, groupCount, groupMemberCount, unreadableCount, unreadablePathBytes, stringsLength,
    parent, firstChild, nextSibling, nameOffset, totalCount, modified, owner, size, allocated, logical, totalSize,
    nameLength, flags, category, dominant, dominantShare, names, groupBytes, groupMemberStart, groupMembers,
    groupSharing, unreadableNode, unreadableCode, unreadablePathStart, unreadablePaths, strings,
};
inline constexpr int firstArraySlot = 8;
inline constexpr int slotCount = 34;

// The slot's case name, as validation messages print it.
std::string_view name(Slot slot);

// The seven counts of header words 1-7; never negative.
struct Counts {
    int64_t nodes = 0;                // N
    int64_t namesLength = 0;          // L
    int64_t groups = 0;               // G
    int64_t groupMembers = 0;         // M
    int64_t unreadable = 0;           // U
    int64_t unreadablePathBytes = 0;  // P
    int64_t stringsLength = 0;        // S
};

struct Layout {
    std::array<int64_t, slotCount> offsets{};  // meaningful for slots 8-33
    int64_t length = 0;                         // the file's length

    int64_t offset(Slot slot) const { return offsets[size_t(slot)]; }
};

// Counts to offsets: arrays follow the header in slot order, each starting at
// the previous one's end rounded up to 8. Counts must be at most 2^40 each
// (validation bounds them by the file length), so nothing overflows.
Layout layout(const Counts& counts);

// Bytes per element of an array slot.
int elementWidth(Slot slot);

// The check of arrays that no check of the file itself can prove: the names
// (a damaged byte of a name still makes a name) and the allocated and logical
// sizes (any value is a size); a saved scan's record keeps it. The sum over
// the array's 8-byte words (the last one filled up with zeros) of a mix of
// each word with its place, so that parts of the array can be summed apart,
// on several threads, in any order; bit 63 always set. A mix is one-to-one
// in the word, so a changed word changes the sum (but for its bit 63).
class ArrayCheck {
public:
    // The bytes that follow those added so far.
    void add(const void* bytes, size_t count);
    // The sum of `count` bytes that start at `offset` of the array, a
    // multiple of 8; ends at the array's end or at a multiple of 8.
    static uint64_t part(const uint8_t* bytes, size_t count, uint64_t offset);
    // The header word for a whole array of `length` bytes whose parts summed
    // to `sum`.
    static uint64_t word(uint64_t sum, uint64_t length);
    uint64_t word() const;

private:
    uint64_t sum_ = 0;
    uint64_t length_ = 0;
    uint8_t pending_[8] = {};
};

}  // namespace varnel::IndexFormat
