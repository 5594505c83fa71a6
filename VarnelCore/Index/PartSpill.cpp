#include "VarnelCore/Index/PartSpill.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "VarnelCore/Index/IndexError.h"

namespace varnel {

namespace {

constexpr uint64_t padded(uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); }

// Collects a chunk in memory with the same calls a FileWriter takes, so the
// forwarded bytes and the file bytes come from one encoder. A chunk starts at
// a multiple of 8 in its file, so aligning the file position and aligning
// within the chunk are the same.
struct ByteSink {
    BigVector<uint8_t>& bytes;
    void emit(const void* from, size_t count) {
        auto* first = static_cast<const uint8_t*>(from);
        bytes.insert(bytes.end(), first, first + count);
    }
    void align8() { bytes.resize(padded(bytes.size()), 0); }
};

// The arena's share of each fixed-size column for `entries`, 64-byte aligned.
constexpr size_t roomFor(size_t entries, size_t width) { return (entries * width + 63) & ~size_t(63); }
constexpr size_t arenaBytes(size_t entries) {
    return roomFor(entries, 8) + roomFor(entries, 4) + roomFor(entries, 2) + roomFor(entries, 1) +
           roomFor(entries, 1) + roomFor(entries, 8) + roomFor(entries, 8) + roomFor(entries, 4) +
           roomFor(entries, 4);
}
// A full chunk's columns take huge pages; the rooms before it do not.
static_assert(arenaBytes(PartSpill::chunkEntries) >= HugePageAllocator<uint8_t>::hugePage);
static_assert(arenaBytes(PartSpill::chunkEntries / 2) < HugePageAllocator<uint8_t>::hugePage);

// The widths of a chunk's nine entry columns, in file order.
constexpr uint64_t columnWidths[9] = {8, 4, 2, 1, 1, 8, 8, 4, 4};

// Where each of the nine columns and the names of a chunk of `count` entries
// start, from the chunk's start.
struct ChunkLayout {
    uint64_t at[10];
    explicit constexpr ChunkLayout(uint64_t count) : at{} {
        uint64_t offset = 8;
        for (int k = 0; k < 9; ++k) {
            at[k] = offset;
            offset += padded(columnWidths[k] * count);
        }
        at[9] = offset;
    }
};

constexpr ChunkLayout fullChunk(PartSpill::chunkEntries);

// Reads exactly `count` bytes at `offset`; an errno when that fails.
int32_t readAt(int descriptor, int64_t offset, uint8_t* into, size_t count) {
    while (count > 0) {
        const ssize_t n = ::pread(descriptor, into, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        into += n;
        offset += n;
        count -= size_t(n);
    }
    return 0;
}

template <typename Sink>
void encodeChunk(Sink& out, const auto& parents, const auto& nameOffsets, const auto& nameLengths, const auto& flags,
                 const auto& categories, const auto& allocated, const auto& logical, const auto& modified,
                 const auto& owners, const auto& names) {
    // Both words fit: at most 65,536 entries of at most 65,535 name bytes.
    const uint32_t header[2] = {uint32_t(parents.size()), uint32_t(names.size())};
    out.emit(header, sizeof header);
    auto column = [&out](const auto& values) {
        out.emit(values.data(), values.size() * sizeof(*values.data()));
        out.align8();
    };
    column(parents);
    column(nameOffsets);
    column(nameLengths);
    column(flags);
    column(categories);
    column(allocated);
    column(logical);
    column(modified);
    column(owners);
    column(names);
}

}  // namespace

PartSpill::PartSpill(std::string path, int64_t limit) : path_(std::move(path)), limit_(limit) {}

void PartSpill::grow() {
    const size_t entries = room_ == 0 ? firstRoom : std::min(2 * room_, chunkEntries);
    Block next(arenaBytes(entries), Block::Release::pool);
    uint8_t* room = next.data();
    auto move = [&room, entries](auto& column) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(column.data())>>;
        column.moveTo(reinterpret_cast<T*>(room));
        room += roomFor(entries, sizeof(T));
    };
    move(parents_);
    move(nameOffsets_);
    move(nameLengths_);
    move(flags_);
    move(categories_);
    move(allocated_);
    move(logical_);
    move(modified_);
    move(owners_);
    arena_ = std::move(next);
    room_ = entries;
    growNames(entries * namesPerEntry);
}

void PartSpill::growNames(size_t atLeast) {
    if (atLeast <= namesBlock_.size()) return;
    Block next(std::max(atLeast, 2 * namesBlock_.size()), Block::Release::pool);
    names_.moveTo(next.data());
    namesBlock_ = std::move(next);
}

void PartSpill::record(uint64_t parent, const uint8_t* name, uint16_t nameLength, uint8_t flags, uint8_t category,
                       int64_t allocated, int64_t logical, uint32_t modified, uint32_t owner) {
    if (failure_ != 0 || count_ >= limit_) [[unlikely]] {
        if (count_ >= limit_) {
            fail(EOVERFLOW);
            return;
        }
        // The part has failed and will never be read: the entry keeps its
        // local index but is not stored, so the columns stop growing.
        ++count_;
        return;
    }
    if (parents_.size() == room_) [[unlikely]] {
        makeRoom();
        if (failure_ != 0) {
            ++count_;  // numbered, not kept, as after any failure
            return;
        }
    }
    if (names_.size() + nameLength > namesBlock_.size()) [[unlikely]] {
        if (!forward && !parents_.empty()) {
            writeRoom();
            if (failure_ != 0) {
                ++count_;
                return;
            }
        }
        growNames(names_.size() + nameLength);
    }
    parents_.push_back(parent);
    // Below 2^32: a chunk holds at most 65,536 names of at most 65,535 bytes.
    nameOffsets_.push_back(uint32_t(namesInFile_ + names_.size()));
    nameLengths_.push_back(nameLength);
    if (nameLength > 0) names_.append(name, nameLength);
    flags_.push_back(flags);
    categories_.push_back(category);
    allocated_.push_back(allocated);
    logical_.push_back(logical);
    modified_.push_back(modified);
    owners_.push_back(owner);
    ++count_;
    if (pending() == chunkEntries) writeChunk();
}

void PartSpill::makeRoom() {
    if (forward || room_ < firstRoom) grow();
    else writeRoom();
}

void PartSpill::writeChunk() {
    if (failure_ != 0) return;
    if (forward) {
        encodeOutgoing();
        if (int32_t status = forward(outgoing_); status != 0) fail(status);
        clearChunk();
        return;
    }
    writeRoom();
}

void PartSpill::writeRoom() {
    if (failure_ != 0 || parents_.empty() || !openWriter()) return;
    auto place = [this](int k, const auto& column) {
        const uint64_t width = columnWidths[k];
        writer_->writeAt(chunkStart_ + int64_t(fullChunk.at[k] + inFile_ * width), column.data(),
                         column.size() * width);
    };
    eachColumn(place);
    writer_->writeAt(chunkStart_ + int64_t(fullChunk.at[9] + namesInFile_), names_.data(), names_.size());
    inFile_ += parents_.size();
    namesInFile_ += names_.size();
    clearChunk();
    if (inFile_ == chunkEntries) {
        // Both words fit: at most 65,536 entries of at most 65,535 name bytes.
        const uint32_t header[2] = {uint32_t(chunkEntries), uint32_t(namesInFile_)};
        writer_->writeAt(chunkStart_, header, sizeof header);
        const uint64_t zeros = 0;
        writer_->writeAt(chunkStart_ + int64_t(fullChunk.at[9] + namesInFile_), &zeros,
                         padded(namesInFile_) - namesInFile_);
        chunkStart_ += int64_t(chunkLength(chunkEntries, namesInFile_));
        inFile_ = 0;
        namesInFile_ = 0;
        // Let the device take each chunk now, so the sync at the end has
        // little left to wait for.
        if (writer_->failure() == 0) writer_->startWriteback();
    }
    if (writer_->failure() != 0) fail(writer_->failure());
}

void PartSpill::writeLastChunk() {
    if (failure_ != 0 || pending() == 0 || !openWriter()) return;
    const uint64_t count = pending(), namesLength = namesInFile_ + names_.size();
    const ChunkLayout own(count);
    // The entries already in the file move down to their own places, each
    // column before the next: a column's own place ends before the next
    // column's place in a full chunk, so no bytes are overwritten before
    // they are read, and a block read before it is written keeps it right
    // where the two ranges overlap.
    if (inFile_ > 0) {
        const int source = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) return fail(errno);
        std::vector<uint8_t> block(size_t(64) << 10);
        auto move = [&](uint64_t from, uint64_t to, uint64_t bytes) {
            for (uint64_t done = 0; done < bytes && failure_ == 0 && writer_->failure() == 0;) {
                const size_t n = size_t(std::min<uint64_t>(block.size(), bytes - done));
                if (int32_t code = readAt(source, chunkStart_ + int64_t(from + done), block.data(), n); code != 0) {
                    fail(code);
                    break;
                }
                writer_->writeAt(chunkStart_ + int64_t(to + done), block.data(), n);
                done += n;
            }
        };
        for (int k = 0; k < 9; ++k) move(fullChunk.at[k], own.at[k], inFile_ * columnWidths[k]);
        move(fullChunk.at[9], own.at[9], namesInFile_);
        ::close(source);
        if (failure_ != 0) return;
    }
    const uint64_t zeros = 0;
    auto place = [&](int k, const auto& column) {
        const uint64_t width = columnWidths[k], end = own.at[k] + count * width;
        writer_->writeAt(chunkStart_ + int64_t(own.at[k] + inFile_ * width), column.data(), column.size() * width);
        // The padding may hold bytes of a full chunk's layout.
        writer_->writeAt(chunkStart_ + int64_t(end), &zeros, padded(end) - end);
    };
    eachColumn(place);
    writer_->writeAt(chunkStart_ + int64_t(own.at[9] + namesInFile_), names_.data(), names_.size());
    writer_->writeAt(chunkStart_ + int64_t(own.at[9] + namesLength), &zeros, padded(namesLength) - namesLength);
    const uint32_t header[2] = {uint32_t(count), uint32_t(namesLength)};
    writer_->writeAt(chunkStart_, header, sizeof header);
    chunkStart_ += int64_t(chunkLength(count, namesLength));
    // Whatever of a full chunk's layout lay beyond goes.
    writer_->truncate(chunkStart_);
    inFile_ = 0;
    namesInFile_ = 0;
    clearChunk();
    if (writer_->failure() != 0) fail(writer_->failure());
}

void PartSpill::encodeOutgoing() {
    outgoing_.clear();  // keeps the room
    // 40 bytes of columns per entry, the header and at most 80 bytes of padding.
    outgoing_.reserve(40 * parents_.size() + names_.size() + 88);
    ByteSink sink{outgoing_};
    encodeChunk(sink, parents_, nameOffsets_, nameLengths_, flags_, categories_, allocated_, logical_, modified_,
                owners_, names_);
}

void PartSpill::clearChunk() {
    // Keeps the room: the next chunk fills the same pages.
    parents_.clear();
    nameOffsets_.clear();
    nameLengths_.clear();
    flags_.clear();
    categories_.clear();
    allocated_.clear();
    logical_.clear();
    modified_.clear();
    owners_.clear();
    names_.clear();
}

void PartSpill::releaseRoom() {
    parents_.release();
    nameOffsets_.release();
    nameLengths_.release();
    flags_.release();
    categories_.release();
    allocated_.release();
    logical_.release();
    modified_.release();
    owners_.release();
    names_.release();
    arena_ = Block();
    namesBlock_ = Block();
    room_ = 0;
}

bool PartSpill::openWriter() {
    if (writer_) return true;
    try {
        writer_ = std::make_unique<FileWriter>(path_);
    } catch (const IndexError& error) {
        fail(error.which() == IndexError::Case::write && error.code() != 0 ? error.code() : EIO);
        return false;
    } catch (...) {
        fail(EIO);
        return false;
    }
    return true;
}

void PartSpill::finish(Sync when) {
    if (forward) {
        if (!parents_.empty()) writeChunk();
    } else {
        writeLastChunk();
    }
    // The room goes back now, a full chunk's to the huge-page pool: the
    // index build that follows takes the same pages for its arrays instead
    // of fresh ones. A later entry (none is expected) takes new room.
    releaseRoom();
    BigVector<uint8_t>().swap(outgoing_);
    if (!writer_) return;
    if (when == Sync::later) {
        writer_->flush();
        if (writer_->failure() != 0) fail(writer_->failure());
        return;
    }
    sync();
}

int32_t PartSpill::sync() {
    if (writer_) {
        if (int32_t code = writer_->close(true); code != 0) fail(code);
        writer_.reset();
    }
    return failure_;
}

int32_t PartSpill::appendEncoded(std::span<const uint8_t> chunk) {
    if (failure_ != 0) return failure_;
    std::optional<uint32_t> entries = chunkCount(chunk);
    if (!entries) return EINVAL;  // the part stays usable
    if (count_ + int64_t(*entries) > limit_) {
        fail(EOVERFLOW);
        return failure_;
    }
    if (!openWriter()) return failure_;
    // A chunk's length is a multiple of 8, so the next chunk starts aligned.
    writer_->emit(chunk.data(), chunk.size());
    count_ += *entries;
    // Bytes may still wait in the writer's buffer; their failure shows in a
    // later call or in finish().
    if (writer_->failure() != 0) fail(writer_->failure());
    return writer_->failure();
}

std::optional<uint32_t> PartSpill::chunkCount(std::span<const uint8_t> chunk) {
    if (chunk.size() < 8) return std::nullopt;
    uint32_t header[2];
    std::memcpy(header, chunk.data(), sizeof header);
    if (chunk.size() != chunkLength(header[0], header[1])) return std::nullopt;
    return header[0];
}

uint64_t PartSpill::chunkLength(uint64_t count, uint64_t namesLength) {
    // Header words are 32-bit, so the sum stays far below 2^64; wider
    // arguments can name no chunk and get a length no file reaches.
    if (count > UINT32_MAX || namesLength > UINT32_MAX) return UINT64_MAX;
    const uint64_t n = count;
    return 8 + 8 * n + padded(4 * n) + padded(2 * n) + 2 * padded(n) + 16 * n + 2 * padded(4 * n) +
           padded(namesLength);
}

}  // namespace varnel
