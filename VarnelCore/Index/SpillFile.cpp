#include "VarnelCore/Index/SpillFile.h"

#include <errno.h>

#include <bit>
#include <cstring>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/PartSpill.h"

namespace varnel {

static_assert(std::endian::native == std::endian::little, "spill chunks are little-endian and read in place");

namespace {

template <typename T>
T load(const uint8_t* column, int64_t i) {
    T value;
    std::memcpy(&value, column + size_t(i) * sizeof(T), sizeof(T));
    return value;
}

}  // namespace

uint64_t SpillChunk::parent(int64_t i) const { return load<uint64_t>(parents, i); }
uint32_t SpillChunk::nameOffset(int64_t i) const { return load<uint32_t>(nameOffsets, i); }
uint16_t SpillChunk::nameLength(int64_t i) const { return load<uint16_t>(nameLengths, i); }
int64_t SpillChunk::allocatedAt(int64_t i) const { return load<int64_t>(allocated, i); }
int64_t SpillChunk::logicalAt(int64_t i) const { return load<int64_t>(logical, i); }
uint32_t SpillChunk::modifiedAt(int64_t i) const { return load<uint32_t>(modified, i); }
uint32_t SpillChunk::owner(int64_t i) const { return load<uint32_t>(owners, i); }

SpillFile::SpillFile(const std::string& path) {
    try {
        // Not populated: the builder reads some columns through the mapping
        // and has the system copy the others, whose pages it never maps.
        file_ = MappedFile::open(path);
    } catch (const IndexError& error) {
        // A thread that recorded nothing never created its file.
        if (error.which() == IndexError::Case::open && error.code() == ENOENT) return;
        throw;
    }
    const uint8_t* base = file_->base();
    const uint64_t length = uint64_t(file_->length());
    uint64_t offset = 0;
    while (offset < length) {
        if (length - offset < 8) throw IndexError::damaged(path, "a chunk header runs past the end");
        uint32_t header[2];
        std::memcpy(header, base + offset, sizeof header);
        // At most about 2^38 for 32-bit header words: no overflow, and the
        // comparison against what remains keeps every pointer in the mapping.
        const uint64_t size = PartSpill::chunkLength(header[0], header[1]);
        if (size > length - offset) throw IndexError::damaged(path, "a chunk runs past the end");

        const uint64_t n = header[0];
        SpillChunk chunk;
        chunk.count = int64_t(n);
        chunk.namesLength = int64_t(header[1]);
        const uint8_t* at = base + offset + 8;
        auto take = [&at](uint64_t bytes) {
            const uint8_t* column = at;
            at += spillPadded(bytes);
            return column;
        };
        chunk.parents = take(8 * n);
        chunk.nameOffsets = take(4 * n);
        chunk.nameLengths = take(2 * n);
        chunk.flags = take(n);
        chunk.categories = take(n);
        chunk.allocated = take(8 * n);
        chunk.logical = take(8 * n);
        chunk.modified = take(4 * n);
        chunk.owners = take(4 * n);
        chunk.names = take(header[1]);
        chunks_.push_back(chunk);
        offset += size;
    }
}

}  // namespace varnel
