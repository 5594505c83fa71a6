#pragma once
// A spill file mapped and split into its chunks, read in place. The chunk
// frames are checked against the file's length; the fields inside a chunk are
// the builder's to check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VarnelCore/Index/MappedFile.h"

namespace varnel {

// The columns of a spill chunk each start on an 8-byte boundary.
inline constexpr uint64_t spillPadded(uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); }

// A view of one chunk; valid while its SpillFile lives. Pointers may be
// unaligned in a damaged file: read them with memcpy-safe accessors.
struct SpillChunk {
    int64_t count = 0;
    int64_t namesLength = 0;
    const uint8_t* parents = nullptr;      // u64[count]
    const uint8_t* nameOffsets = nullptr;  // u32[count]
    const uint8_t* nameLengths = nullptr;  // u16[count]
    const uint8_t* flags = nullptr;        // u8[count]
    const uint8_t* categories = nullptr;   // u8[count]
    const uint8_t* allocated = nullptr;    // i64[count]
    const uint8_t* logical = nullptr;      // i64[count]
    const uint8_t* modified = nullptr;     // u32[count]
    const uint8_t* owners = nullptr;       // u32[count]
    const uint8_t* names = nullptr;        // u8[namesLength]

    uint64_t parent(int64_t i) const;
    uint32_t nameOffset(int64_t i) const;
    uint16_t nameLength(int64_t i) const;
    uint8_t flag(int64_t i) const { return flags[i]; }
    uint8_t category(int64_t i) const { return categories[i]; }
    int64_t allocatedAt(int64_t i) const;
    int64_t logicalAt(int64_t i) const;
    uint32_t modifiedAt(int64_t i) const;
    uint32_t owner(int64_t i) const;
};

class SpillFile {
public:
    // A missing file is a part that recorded nothing: no chunks. Throws
    // IndexError::open, or damaged with "the file is empty", "a chunk header
    // runs past the end" or "a chunk runs past the end".
    explicit SpillFile(const std::string& path);

    const std::vector<SpillChunk>& chunks() const { return chunks_; }
    // The mapping the chunks point into; null for a part without a file.
    const MappedFile* file() const { return file_.get(); }

private:
    std::vector<SpillChunk> chunks_;
    std::shared_ptr<MappedFile> file_;
};

}  // namespace varnel
