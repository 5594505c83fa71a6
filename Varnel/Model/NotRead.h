#pragma once
// The folders a scan could not read, and why: the index flags such a node
// (NodeFlags::unreadable) and keeps the code of its read error in its list
// of unreadable records. Views mark these folders so that one the scan
// could not list does not pass for an empty one.
//
// Pure reads of a published index: any thread, like the index's own reads.

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace varnel {

class ScanIndex;

namespace NotRead {
// The read error of `node` when the scan could not read it (an errno, or
// -1 for a folder left unopened); none for a node it read, or one out of
// range. Reads the flag first; only a flagged node looks through the
// records, so it suits views of one node at a time.
std::optional<int32_t> code(const ScanIndex& index, uint32_t node);
}  // namespace NotRead

// The same answer for many nodes of one index (the rows of a table): the
// records read once into a map by node.
class NotReadCodes {
public:
    explicit NotReadCodes(const ScanIndex& index);
    std::optional<int32_t> of(uint32_t node) const;

private:
    std::unordered_map<uint32_t, int32_t> codes_;
};

}  // namespace varnel
