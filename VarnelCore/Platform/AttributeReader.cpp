/*
 * Decodes one packed entry in a single forward pass: the returned attribute sets come first and
 * say which fields follow, so each set bit tested in parse() takes its bytes from the cursor. The
 * order of those tests is the layout itself; moving one shifts the fields after it. The cursor
 * keeps the bounds, and its failure mark is checked before the name is used and again at the end.
 */
#include "VarnelCore/Platform/AttributeReader.h"

#include <cstring>

namespace varnel {
namespace {

// Reads fields front to back; any read past the end marks the cursor bad.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    // Once set it stays set, and a failed read gives zero without moving, so parse() can read on
    // and check later.
    bool bad = false;

    template <typename T>
    T read() {
        T value{};
        if (size_t(end - at) < sizeof(T)) {
            bad = true;
            return value;
        }
        std::memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

}  // namespace

bool AttributeReader::parse(const uint8_t* entry, size_t available, RawEntry& out, uint32_t& length) {
    out = RawEntry{};
    if (available < 24) return false;
    std::memcpy(&length, entry, 4);
    if (length < 24 || length > available) return false;
    // The end is the entry's own length, not `available`, so a set bit without its field cannot
    // take bytes from the next entry.
    Cursor c{entry + 4, entry + length};
    uint32_t common = c.read<uint32_t>();
    c.read<uint32_t>();  // volume: never asked for
    uint32_t directory = c.read<uint32_t>();
    uint32_t file = c.read<uint32_t>();
    uint32_t extended = c.read<uint32_t>();

    if (common & Attr::error) out.error = c.read<uint32_t>();
    if (common & Attr::name) {
        const uint8_t* reference = c.at;
        auto offset = c.read<int32_t>();
        auto size = c.read<uint32_t>();
        if (c.bad) return false;
        // The name must lie inside this entry; its length counts the NUL.
        int64_t start = int64_t(reference - entry) + offset;
        // With length 64 and size 10, the last start let through is 54; a negative offset may
        // point back, but not before the entry.
        if (start < 0 || size > length || start > int64_t(length) - int64_t(size)) return false;
        size_t bytes = size > 0 ? size - 1 : 0;
        out.name = {entry + start, bytes};
    }
    if (common & Attr::device) out.device = c.read<uint32_t>();
    if (common & Attr::objectType) out.type = c.read<uint32_t>();
    if (common & Attr::modified) {
        auto seconds = c.read<int64_t>();
        c.read<int64_t>();  // nanoseconds are dropped
        out.modified = scanTime(seconds);
    }
    if (common & Attr::owner) out.owner = c.read<uint32_t>();
    if (common & Attr::fileFlags) out.flags = c.read<uint32_t>();
    if (common & Attr::fileID) out.fileID = c.read<uint64_t>();
    if (directory & Attr::mountStatus) out.mountStatus = c.read<uint32_t>();
    if (file & Attr::linkCount) out.linkCount = c.read<uint32_t>();
    if (file & Attr::logical) out.logical = c.read<int64_t>();
    if (file & Attr::allocated) out.allocated = c.read<int64_t>();
    if (extended & Attr::privateSize) out.privateSize = c.read<int64_t>();
    if (extended & Attr::cloneID) out.cloneID = c.read<uint64_t>();
    if (extended & Attr::extendedFlags) out.extendedFlags = c.read<uint64_t>();
    return !c.bad;
}

}  // namespace varnel
