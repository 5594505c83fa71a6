#pragma once
// Writes a whole index file from per-node values. The folder rescan splice
// and compaction write through `write`; the index builder streams its own
// columns but shares the header, the group and unreadable arrays and the
// layout with it. Runs on the caller's thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexFormat.h"
#include "VarnelCore/Index/IndexRecords.h"

namespace varnel {

// The per-node values of an index, by node id 0 ..< N. Each is read several
// times per node and must give the same value every time. nameOffset is not
// provided: the writer lays names out in node order and computes it.
class NodeColumns {
public:
    virtual ~NodeColumns() = default;

    virtual uint32_t parent(uint32_t node) const = 0;
    virtual uint32_t firstChild(uint32_t node) const = 0;
    virtual uint32_t nextSibling(uint32_t node) const = 0;
    virtual uint32_t totalCount(uint32_t node) const = 0;
    virtual uint32_t modified(uint32_t node) const = 0;
    virtual uint32_t owner(uint32_t node) const = 0;
    virtual int64_t size(uint32_t node) const = 0;
    virtual int64_t allocated(uint32_t node) const = 0;
    virtual int64_t logical(uint32_t node) const = 0;
    virtual int64_t totalSize(uint32_t node) const = 0;
    virtual uint8_t flags(uint32_t node) const = 0;
    virtual uint8_t category(uint32_t node) const = 0;
    virtual uint8_t dominant(uint32_t node) const = 0;
    virtual uint8_t dominantShare(uint32_t node) const = 0;
    // At most 65,535 bytes; an empty span is an empty name.
    virtual std::span<const uint8_t> name(uint32_t node) const = 0;
};

namespace IndexComposer {

// The 512-byte header; the writer must stand at offset 0.
void writeHeader(const IndexFormat::Counts& counts, const IndexFormat::Layout& layout, FileWriter& writer);

// Writes `path` atomically (FileWriter::commit). `nodes` is N, 1 ... 0xFFFFFFFE;
// groups and records go to the file in the order given; `strings` are the
// strings block's (root path, root display path, firmlinks text). Throws
// IndexError::write; std::invalid_argument, before any file exists, for what
// the format cannot hold (N out of range, a name over 65,535 bytes, names or
// unreadable paths of 4 GiB or more, a string of 4 GiB or more).
void write(const std::string& path, int64_t nodes, const NodeColumns& columns, const std::vector<SharedGroup>& groups,
           const std::vector<Unreadable>& unreadable, const std::vector<std::string>& strings);

// Slots 25-32: group bytes, member starts, members, sharing, then the
// unreadable nodes, codes, path starts and paths, each padded to its offset
// in `layout`. Leaves the writer at the end of the unreadable paths. The
// counts behind `layout` must be those of `groups` and `unreadable`.
void emitGroupsAndUnreadable(const std::vector<SharedGroup>& groups, const std::vector<Unreadable>& unreadable,
                             const IndexFormat::Layout& layout, FileWriter& writer);

}  // namespace IndexComposer
}  // namespace varnel
