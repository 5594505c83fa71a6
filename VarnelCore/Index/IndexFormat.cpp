#include "VarnelCore/Index/IndexFormat.h"

namespace varnel::IndexFormat {

std::string_view name(Slot slot) {
    static constexpr std::array<std::string_view, slotCount> names{
        "magic", "nodeCount", "namesLength", "groupCount", "groupMemberCount", "unreadableCount",
        "unreadablePathBytes", "stringsLength", "parent", "firstChild", "nextSibling", "nameOffset", "totalCount",
        "modified", "owner", "size", "allocated", "logical", "totalSize", "nameLength", "flags", "category",
        "dominant", "dominantShare", "names", "groupBytes", "groupMemberStart", "groupMembers", "groupSharing",
        "unreadableNode", "unreadableCode", "unreadablePathStart", "unreadablePaths", "strings"};
    return names[size_t(slot)];
}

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
        case Slot::groupMemberStart: count = c.groups + 1; break;
        case Slot::groupMembers: count = c.groupMembers; break;
        case Slot::unreadableNode: case Slot::unreadableCode: count = c.unreadable; break;
        case Slot::unreadablePathStart: count = c.unreadable + 1; break;
        case Slot::unreadablePaths: count = c.unreadablePathBytes; break;
        case Slot::strings: count = c.stringsLength; break;
        default: count = c.nodes; break;
        }
        result.offsets[size_t(s)] = offset;
        offset = (offset + count * elementWidth(slot) + 7) & ~int64_t(7);
    }
    result.length = offset;
    return result;
}

}  // namespace varnel::IndexFormat
