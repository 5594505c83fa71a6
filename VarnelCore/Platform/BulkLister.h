#pragma once
// Bulk listing of a folder: many entries with their attributes per call,
// packed in the format AttributeReader decodes. Linux has no such call, so
// this reads names with getdents64 and examines each with one statx
// (no following links, no automounting, no syncing). Extent maps are read
// only when asked for and only where the file system can share blocks.
// One lister per thread.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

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

    BulkLister();

    // Begins listing the open folder `folder`; the lister never closes it.
    void start(int folder);

    // Packs the next entries into `buffer`. Returns their number, 0 when the
    // folder is done, or -1 with errno set when reading the folder failed.
    // Names that vanish before they are examined are left out; other
    // examination errors become the entry's error attribute. Entries that do
    // not fit carry over to the next call.
    int next(const AttributeRequest& request, uint8_t* buffer, size_t capacity);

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
