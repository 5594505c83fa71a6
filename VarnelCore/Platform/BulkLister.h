#pragma once
// Bulk listing of a folder: many entries with their attributes per call,
// packed in the format AttributeReader decodes. Linux has no such call, so
// this reads names with getdents64 and examines each with one statx
// (no following links, no automounting, no syncing). Extent maps are read
// only when asked for and only where the file system can share blocks.
// One lister per thread.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Platform/AttributeReader.h"

namespace varnel {

struct AttributeRequest {
    uint32_t common = 0;
    uint32_t directory = 0;
    uint32_t file = 0;
    uint32_t extended = 0;
};

class BulkLister {
public:
    static constexpr size_t direntBuffer = 64 * 1024;
    // What a caller lists one folder into: room for a few thousand entries.
    static constexpr size_t listingBuffer = 256 * 1024;

    BulkLister();

    // Begins listing the open folder `folder`; the lister never closes it.
    void start(int folder);

    // Packs the next entries into `buffer`. Returns their number, 0 when the
    // folder is done, or -1 with errno set when reading the folder failed.
    // Names that vanish before they are examined are left out; other
    // examination errors become the entry's error attribute. Entries that do
    // not fit carry over to the next call.
    int next(const AttributeRequest& request, uint8_t* buffer, size_t capacity);

    // Lists the open folder `folder` whole, batch by batch through `buffer`,
    // handing each entry decoded to `body(const RawEntry&)`; `body` returns
    // false to stop early. Returns 0, or the errno with which reading the
    // folder failed (entries already handed over stay handed over).
    template <typename Body>
    int forEach(int folder, const AttributeRequest& request, std::span<uint8_t> buffer, Body&& body) {
        start(folder);
        for (;;) {
            const int n = next(request, buffer.data(), buffer.size());
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            const uint8_t* at = buffer.data();
            size_t left = buffer.size();
            for (int i = 0; i < n; ++i) {
                RawEntry entry;
                uint32_t length = 0;
                if (!AttributeReader::parse(at, left, entry, length)) break;
                if (!body(static_cast<const RawEntry&>(entry))) return 0;
                at += length;
                left -= length;
            }
        }
    }

private:
    bool canShare(uint32_t device);

    std::vector<uint8_t> dirents_;
    size_t at_ = 0;
    size_t end_ = 0;
    int folder_ = -1;
    bool done_ = true;
    int pendingError_ = 0;
    std::unordered_map<uint32_t, bool> canShare_;
    // The last answer: nearly every file of a folder lies on one device.
    uint32_t lastDevice_ = 0;
    bool lastCanShare_ = false;
    bool hasLast_ = false;
};

}  // namespace varnel
