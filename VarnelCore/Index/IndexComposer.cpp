/*
 * Works out the counts of an index file from its inputs, derives the array offsets from those
 * counts, and then writes the file front to back in one pass. The counts have to be complete
 * before the first byte goes out, because the header stores both them and the offsets of arrays
 * that follow it. After that each array is padded to its offset and emitted in slot order, so the
 * emit order here and the offsets of the layout must change together. Columns are pulled value by
 * value from the caller, which avoids building a second copy of them in memory.
 */
#include "VarnelCore/Index/IndexComposer.h"

#include <stdexcept>

#include "VarnelCore/Index/IndexBuilder.h"

namespace varnel::IndexComposer {

using IndexFormat::Slot;

void writeHeader(const IndexFormat::Counts& counts, const IndexFormat::Layout& layout, FileWriter& writer) {
    // The first word holds the tag in its low 32 bits and the version in its high 32 bits.
    writer.put<uint64_t>(uint64_t(IndexFormat::tag) | (uint64_t(IndexFormat::version) << 32));
    // The order is that of the header slots following the first word, nodeCount to stringsLength;
    // swapping two would still produce a header of the right size, with the wrong meaning.
    for (int64_t count : {counts.nodes, counts.namesLength, counts.groups, counts.groupMembers, counts.unreadable,
                          counts.unreadablePathBytes, counts.stringsLength}) {
        writer.put<uint64_t>(uint64_t(count));
    }
    for (int s = IndexFormat::firstArraySlot; s < IndexFormat::slotCount; ++s) {
        writer.put<uint64_t>(uint64_t(layout.offsets[size_t(s)]));
    }
    writer.pad(IndexFormat::headerSize);
}

void emitGroupsAndUnreadable(const std::vector<SharedGroup>& groups, const std::vector<Unreadable>& unreadable,
                             const IndexFormat::Layout& layout, FileWriter& writer) {
    writer.pad(layout.offset(Slot::groupBytes));
    for (const SharedGroup& group : groups) writer.put<int64_t>(group.bytes);

    // Starts are a running total with one entry more than there are groups, so the members of
    // group i lie between entries i and i + 1. Groups of 2 and 3 members give 0, 2, 5; no groups
    // give a single 0. The total is 32 bits wide, so the caller has to bound the member count
    // first, as write does.
    writer.pad(layout.offset(Slot::groupMemberStart));
    uint32_t members = 0;
    writer.put<uint32_t>(0);
    for (const SharedGroup& group : groups) writer.put<uint32_t>(members += uint32_t(group.members.size()));

    writer.pad(layout.offset(Slot::groupMembers));
    for (const SharedGroup& group : groups) writer.emit(group.members.data(), group.members.size() * sizeof(uint32_t));

    writer.pad(layout.offset(Slot::groupSharing));
    for (const SharedGroup& group : groups) writer.put<uint8_t>(uint8_t(group.sharing));

    writer.pad(layout.offset(Slot::unreadableNode));
    // A record without a node gets 0xFFFFFFFF, which no node can have as its id because an index
    // holds at most 0xFFFFFFFE nodes.
    for (const Unreadable& record : unreadable) writer.put<uint32_t>(record.node.value_or(0xFFFFFFFF));

    writer.pad(layout.offset(Slot::unreadableCode));
    for (const Unreadable& record : unreadable) writer.put<int32_t>(record.code);

    // Built like the member starts, in bytes: the last entry is the end of the last path, so no
    // separate lengths are stored.
    writer.pad(layout.offset(Slot::unreadablePathStart));
    uint32_t bytes = 0;
    writer.put<uint32_t>(0);
    for (const Unreadable& record : unreadable) writer.put<uint32_t>(bytes += uint32_t(record.path.size()));

    writer.pad(layout.offset(Slot::unreadablePaths));
    for (const Unreadable& record : unreadable) writer.emit(record.path.data(), record.path.size());
}

namespace {

// Calls value once per node in ascending order. The nameOffset column depends on this, since its
// lambda keeps a running total between calls.
template <typename T, typename Value>
void emitColumn(FileWriter& writer, int64_t offset, uint32_t nodes, Value value) {
    writer.pad(offset);
    for (uint32_t i = 0; i < nodes; ++i) writer.put<T>(value(i));
}

}  // namespace

void write(const std::string& path, int64_t nodes, const NodeColumns& columns, const std::vector<SharedGroup>& groups,
           const std::vector<Unreadable>& unreadable, const std::vector<std::string>& strings) {
    // The lower bound is tested on the signed value, so zero and negative counts stop here. Past
    // this check the count fits uint32_t and the node loops can end.
    if (nodes < 1 || uint64_t(nodes) > IndexFormat::maxNodes) {
        throw std::invalid_argument("an index holds 1 to 0xFFFFFFFE nodes");
    }
    const auto n = uint32_t(nodes);
    // Encoded ahead of the commit because its size is one of the counts, and so that a string it
    // refuses leaves no file behind.
    const std::vector<uint8_t> block = IndexBuilder::encodeStrings(strings);

    // Everything the format cannot hold is refused before a file exists.
    IndexFormat::Counts counts;
    counts.nodes = nodes;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t length = columns.name(i).size();
        // nameLength is a 16-bit column; a longer name would be cut to its low 16 bits there and
        // no longer match its bytes.
        if (length > UINT16_MAX) throw std::invalid_argument("a name is longer than 65,535 bytes");
        counts.namesLength += int64_t(length);
    }
    // nameOffset is 32 bits wide. A total of 4,294,967,295 bytes still passes, one more is
    // refused; the sum itself is kept in 64 bits so that it cannot wrap before the test.
    if (counts.namesLength > int64_t(UINT32_MAX)) throw std::invalid_argument("the names reach 4 GiB");
    counts.groups = int64_t(groups.size());
    for (const SharedGroup& group : groups) counts.groupMembers += int64_t(group.members.size());
    if (counts.groupMembers > int64_t(UINT32_MAX)) throw std::invalid_argument("the groups hold 2^32 members or more");
    counts.unreadable = int64_t(unreadable.size());
    for (const Unreadable& record : unreadable) counts.unreadablePathBytes += int64_t(record.path.size());
    // Both limits protect 32-bit values: the path starts count bytes, and their array has one
    // entry more than there are records.
    if (counts.unreadablePathBytes > int64_t(UINT32_MAX) || counts.unreadable >= int64_t(UINT32_MAX)) {
        throw std::invalid_argument("the unreadable paths reach 4 GiB");
    }
    counts.stringsLength = int64_t(block.size());
    const IndexFormat::Layout layout = IndexFormat::layout(counts);

    FileWriter::commit(path, [&](FileWriter& writer) {
        writeHeader(counts, layout, writer);
        const NodeColumns& c = columns;
        emitColumn<uint32_t>(writer, layout.offset(Slot::parent), n, [&c](uint32_t i) { return c.parent(i); });
        emitColumn<uint32_t>(writer, layout.offset(Slot::firstChild), n, [&c](uint32_t i) { return c.firstChild(i); });
        emitColumn<uint32_t>(writer, layout.offset(Slot::nextSibling), n,
                             [&c](uint32_t i) { return c.nextSibling(i); });
        // Each call returns the total before its own name is added: names of 3, 0 and 5 bytes get
        // offsets 0, 3 and 3. An empty name shares its offset with the next one, and its zero
        // length tells them apart.
        uint32_t offset = 0;  // names follow node order
        emitColumn<uint32_t>(writer, layout.offset(Slot::nameOffset), n, [&c, &offset](uint32_t i) {
            uint32_t at = offset;
            offset += uint32_t(c.name(i).size());
            return at;
        });
        emitColumn<uint32_t>(writer, layout.offset(Slot::totalCount), n, [&c](uint32_t i) { return c.totalCount(i); });
        emitColumn<uint32_t>(writer, layout.offset(Slot::modified), n, [&c](uint32_t i) { return c.modified(i); });
        emitColumn<uint32_t>(writer, layout.offset(Slot::owner), n, [&c](uint32_t i) { return c.owner(i); });
        emitColumn<int64_t>(writer, layout.offset(Slot::size), n, [&c](uint32_t i) { return c.size(i); });
        emitColumn<int64_t>(writer, layout.offset(Slot::allocated), n, [&c](uint32_t i) { return c.allocated(i); });
        emitColumn<int64_t>(writer, layout.offset(Slot::logical), n, [&c](uint32_t i) { return c.logical(i); });
        emitColumn<int64_t>(writer, layout.offset(Slot::totalSize), n, [&c](uint32_t i) { return c.totalSize(i); });
        emitColumn<uint16_t>(writer, layout.offset(Slot::nameLength), n,
                             [&c](uint32_t i) { return uint16_t(c.name(i).size()); });
        emitColumn<uint8_t>(writer, layout.offset(Slot::flags), n, [&c](uint32_t i) { return c.flags(i); });
        emitColumn<uint8_t>(writer, layout.offset(Slot::category), n, [&c](uint32_t i) { return c.category(i); });
        emitColumn<uint8_t>(writer, layout.offset(Slot::dominant), n, [&c](uint32_t i) { return c.dominant(i); });
        emitColumn<uint8_t>(writer, layout.offset(Slot::dominantShare), n,
                            [&c](uint32_t i) { return c.dominantShare(i); });

        // Name bytes stand back to back without terminators, in the same node order that the
        // offsets were computed in.
        writer.pad(layout.offset(Slot::names));
        for (uint32_t i = 0; i < n; ++i) {
            const std::span<const uint8_t> name = c.name(i);
            writer.emit(name.data(), name.size());
        }
        emitGroupsAndUnreadable(groups, unreadable, layout, writer);
        writer.pad(layout.offset(Slot::strings));
        writer.emit(block.data(), block.size());
        // The layout length is rounded up to 8 bytes, so the file may end in padding after the
        // strings.
        writer.pad(layout.length);
    });
}

}  // namespace varnel::IndexComposer
