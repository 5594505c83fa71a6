#pragma once
// Bulk listing of a folder: many entries with their attributes per call,
// packed in the format AttributeReader decodes, or handed over one by one
// as they are examined, with nothing packed. Linux has no such call, so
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

    BulkLister();

    // Begins listing the open folder `folder`; the lister never closes it.
    void start(int folder);

    // Packs the next entries into `buffer`. Returns their number, 0 when the
    // folder is done, or -1 with errno set when reading the folder failed.
    // Names that vanish before they are examined are left out; other
    // examination errors become the entry's error attribute. Entries that do
    // not fit carry over to the next call.
    int next(const AttributeRequest& request, uint8_t* buffer, size_t capacity);

    // Lists the open folder `folder` whole, handing each entry to
    // `body(const RawEntry&)` as it is examined, with what next() would have
    // packed for it (its name lies in the lister's buffer until `body`
    // returns); `body` returns false to stop early. Returns 0, or the errno
    // with which reading the folder failed (entries already handed over stay
    // handed over).
    template <typename Body>
    int forEach(int folder, const AttributeRequest& request, Body&& body) {
        start(folder);
        Examined examined;
        for (;;) {
            const char* name = nullptr;
            size_t nameLength = 0;
            const int got = peek(name, nameLength);
            if (got == 0) return 0;
            if (got < 0) return errno;
            const bool kept = examine(name, nameLength, request, examined);
            if (kept && !body(static_cast<const RawEntry&>(examined.entry))) return 0;
            consume();
        }
    }

private:
    // An examined entry, with the attribute sets it returns and its
    // modification time as the file system gives it.
    struct Examined {
        RawEntry entry;
        uint32_t common = 0;
        uint32_t directory = 0;
        uint32_t file = 0;
        uint32_t extended = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
    };

    // The name the listing stands on (not "." or ".."), reading the folder
    // on when the names read so far are used up: 1, 0 when the folder is
    // done, or -1 with errno set when reading it failed (it is done then).
    int peek(const char*& name, size_t& nameLength);
    // Moves past the name peek() gave.
    void consume();
    // Examines `name` in the folder being listed as `request` asks. False
    // when it vanished since it was listed.
    bool examine(const char* name, size_t nameLength, const AttributeRequest& request, Examined& out);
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
