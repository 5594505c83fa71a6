#include "VarnelCore/Index/PartSpill.h"

#include <errno.h>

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
    if (parents_.size() == room_) [[unlikely]] grow();
    if (names_.size() + nameLength > namesBlock_.size()) [[unlikely]] growNames(names_.size() + nameLength);
    parents_.push_back(parent);
    // Below 2^32: a chunk holds at most 65,536 names of at most 65,535 bytes.
    nameOffsets_.push_back(uint32_t(names_.size()));
    nameLengths_.push_back(nameLength);
    if (nameLength > 0) names_.append(name, nameLength);
    flags_.push_back(flags);
    categories_.push_back(category);
    allocated_.push_back(allocated);
    logical_.push_back(logical);
    modified_.push_back(modified);
    owners_.push_back(owner);
    ++count_;
    if (parents_.size() == chunkEntries) writeChunk();
}

void PartSpill::writeChunk() {
    if (failure_ != 0) return;
    if (forward) {
        encodeOutgoing();
        if (int32_t status = forward(outgoing_); status != 0) fail(status);
        clearChunk();
        return;
    }
    if (!openWriter()) return;
    encodeChunk(*writer_, parents_, nameOffsets_, nameLengths_, flags_, categories_, allocated_, logical_, modified_,
                owners_, names_);
    if (writer_->failure() != 0) fail(writer_->failure());
    // Let the device take each chunk now, so the sync at the end has
    // little left to wait for.
    else writer_->startWriteback();
    clearChunk();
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
    if (!parents_.empty()) writeChunk();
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
