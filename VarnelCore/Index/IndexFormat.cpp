/*
 * Decides where each array of an index file lies and computes a checksum over array bytes. The
 * layout is a pure function of the counts, so equal counts give equal offsets. The checksum is a
 * sum of mixed 8-byte words, each tied to its place, which lets an array be summed in pieces, in
 * one go or as a stream with the same result.
 */
#include "VarnelCore/Index/IndexFormat.h"

#include <algorithm>
#include <cstring>

namespace varnel::IndexFormat {

// The texts stand in the order of the Slot values, which index the table directly; a slot added in
// the middle needs its text at the same position.
std::string_view name(Slot slot) {
    static constexpr std::array<std::string_view, slotCount> names{
        "magic", "nodeCount", "namesLength", "groupCount", "groupMemberCount", "unreadableCount",
        "unreadablePathBytes", "stringsLength", "parent", "firstChild", "nextSibling", "nameOffset", "totalCount",
        "modified", "owner", "size", "allocated", "logical", "totalSize", "nameLength", "flags", "category",
        "dominant", "dominantShare", "names", "groupBytes", "groupMemberStart", "groupMembers", "groupSharing",
        "unreadableNode", "unreadableCode", "unreadablePathStart", "unreadablePaths", "strings"};
    return names[size_t(slot)];
}

// The width must equal the type the writer emits for the slot. A new slot wider than one byte
// needs a case here, or the default reserves too little room for it.
int elementWidth(Slot slot) {
    switch (slot) {
    case Slot::parent: case Slot::firstChild: case Slot::nextSibling: case Slot::nameOffset:
    case Slot::totalCount: case Slot::modified: case Slot::owner: case Slot::groupMemberStart:
    case Slot::groupMembers: case Slot::unreadableNode: case Slot::unreadableCode: case Slot::unreadablePathStart:
        return 4;
    case Slot::size: case Slot::allocated: case Slot::logical: case Slot::totalSize: case Slot::groupBytes:
        return 8;
    case Slot::nameLength:
        return 2;
    default:
        return 1;
    }
}

Layout layout(const Counts& c) {
    Layout result;
    int64_t offset = headerSize;
    for (int s = firstArraySlot; s < slotCount; ++s) {
        auto slot = Slot(s);
        int64_t count = 0;
        switch (slot) {
        case Slot::names: count = c.namesLength; break;
        case Slot::groupBytes: case Slot::groupSharing: count = c.groups; break;
        // One entry more than there are groups, for the closing end; an index without groups still
        // stores one.
        case Slot::groupMemberStart: count = c.groups + 1; break;
        case Slot::groupMembers: count = c.groupMembers; break;
        case Slot::unreadableNode: case Slot::unreadableCode: count = c.unreadable; break;
        case Slot::unreadablePathStart: count = c.unreadable + 1; break;
        case Slot::unreadablePaths: count = c.unreadablePathBytes; break;
        case Slot::strings: count = c.stringsLength; break;
        default: count = c.nodes; break;
        }
        result.offsets[size_t(s)] = offset;
        // Rounds the end up to a multiple of 8, so each array starts 8-byte aligned. Three 4-byte
        // values at 512 end at 524, and the next array starts at 528.
        offset = (offset + count * elementWidth(slot) + 7) & ~int64_t(7);
    }
    result.length = offset;
    return result;
}

namespace {

// The place goes into the mix so that equal words at different places add different amounts, and
// swapping two words changes the sum.
uint64_t mixed(uint64_t word, uint64_t place) {
    uint64_t x = word ^ (place * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The offset is where these bytes start within their array and must be a multiple of 8. Only the
// last piece may have a length that is not, because its tail is filled up with zeros. The sums of
// the pieces can be added in any order.
uint64_t ArrayCheck::part(const uint8_t* bytes, size_t count, uint64_t offset) {
    uint64_t sum = 0;
    uint64_t place = offset / 8;
    size_t at = 0;
    for (; at + 8 <= count; at += 8, ++place) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        sum += mixed(word, place);
    }
    if (at < count) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, count - at);
        sum += mixed(word, place);
    }
    return sum;
}

// Mixing in the length separates a zero-filled tail from real zero bytes. Its place, all ones, is
// beyond that of any data word, and the top bit keeps the result from being 0.
uint64_t ArrayCheck::word(uint64_t sum, uint64_t length) { return (sum + mixed(length, ~uint64_t(0))) | (uint64_t(1) << 63); }

// Accepts pieces of any length. Whole words are summed straight from the input while no partial
// word is waiting; the rest collects in pending_. Adding 5 and then 14 bytes completes the first
// word with 3, sums 8 directly and leaves 3 pending.
void ArrayCheck::add(const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const size_t filled = size_t(length_ % 8);
        if (filled == 0 && count >= 8) {
            const size_t whole = count & ~size_t(7);
            sum_ += part(from, whole, length_);
            length_ += whole;
            from += whole;
            count -= whole;
            continue;
        }
        const size_t take = std::min(count, 8 - filled);
        std::memcpy(pending_ + filled, from, take);
        length_ += take;
        from += take;
        count -= take;
        if (length_ % 8 == 0) sum_ += part(pending_, 8, length_ - 8);
    }
}

// Leaves the state untouched, so more bytes can be added after asking.
uint64_t ArrayCheck::word() const {
    const size_t filled = size_t(length_ % 8);
    const uint64_t tail = filled == 0 ? 0 : part(pending_, filled, length_ - filled);
    return word(sum_ + tail, length_);
}

}  // namespace varnel::IndexFormat
