#pragma once
// The columnar entries of one walk part, written to the part's spill file in
// chunks of 65,536 entries, or handed to `forward` chunk by chunk when a
// helper streams its walk. Owned by one thread at a time; takes no lock.
//
// A spill file's entries go to the file in windows of a few thousand, each
// column's share straight to its place in the chunk being filled (a full
// chunk's places are fixed, the names coming last), so that a walker thread
// holds a few hundred kilobytes whatever it records; the chunk's header is
// written with its last entry. A last chunk that is not full is moved
// together into its own, shorter layout when the spill finishes. A
// forwarded chunk is handed on whole, so a forwarding spill holds its chunk
// in memory.
//
// Chunk format (little-endian, every array 8-aligned relative to the chunk):
//   u32 count, u32 namesLength, u64 parents[n], u32 nameOffsets[n], u16
//   nameLengths[n], u8 flags[n], u8 categories[n], i64 allocated[n],
//   i64 logical[n], u32 modified[n], u32 owners[n], u8 names[m]
// each array zero-padded to a multiple of 8.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Platform/HugePages.h"

namespace varnel {

class PartSpill {
public:
    static constexpr size_t chunkEntries = 65536;
    // The chunk being filled starts with room for this many entries; a
    // forwarding spill doubles it as it fills, up to chunkEntries (a walker
    // thread that records little costs little memory), a spill file keeps it
    // and writes the room out whenever it is full.
    static constexpr size_t firstRoom = 4096;
    // Name bytes the room holds per entry; longer names grow it.
    static constexpr size_t namesPerEntry = 32;
    // Local indexes are 32-bit: a part refuses its 2^32-th entry.
    static constexpr int64_t maxEntries = int64_t(1) << 32;

    // Returns 0, or an errno-style code that fails the part.
    using Forward = std::function<int32_t(std::span<const uint8_t> chunk)>;

    // `limit` lowers the entry cap, for tests of what happens at the cap.
    explicit PartSpill(std::string path, int64_t limit = maxEntries);

    // Records one entry; its local index is count() before the call. Writes
    // the chunk when it holds 65,536 entries. A part that would pass
    // maxEntries records nothing more and fails with EOVERFLOW.
    void record(uint64_t parent, const uint8_t* name, uint16_t nameLength, uint8_t flags, uint8_t category,
                int64_t allocated, int64_t logical, uint32_t modified, uint32_t owner);

    // Writes (or forwards) the last partial chunk, flushes, syncs and closes
    // the spill file. Read failure() afterwards. With Sync::later the file is
    // left open after the flush, and sync() ends it: a scan lets its part
    // files reach the device while it builds the index from them.
    enum class Sync { now, later };
    void finish(Sync when = Sync::now);
    // Forces a finished spill file to the device and closes it; returns
    // failure(). Nothing to do for a part that has no file or is closed.
    int32_t sync();

    // Receiver side of a streamed walk: appends one encoded chunk unchanged.
    // 22 for a malformed chunk (the part stays usable), else the write status.
    int32_t appendEncoded(std::span<const uint8_t> chunk);

    // Entry count of an encoded chunk whose length matches its own header.
    static std::optional<uint32_t> chunkCount(std::span<const uint8_t> chunk);
    // The length of a chunk of `count` entries and `namesLength` name bytes.
    static uint64_t chunkLength(uint64_t count, uint64_t namesLength);

    const std::string& path() const { return path_; }
    int64_t count() const { return count_; }
    int32_t failure() const { return failure_; }
    // Entries recorded and kept that no written chunk holds yet.
    size_t pending() const { return inFile_ + parents_.size(); }
    // Entries the columns in memory have room for (0 before the first entry).
    size_t room() const { return room_; }

    Forward forward;

private:
    // The chunk being filled lies on plain pages, touched only as they fill,
    // while it is smaller than a huge page; on whole huge pages once it is
    // as large (a full chunk's columns are), which a thread fills in a few
    // faults and which go back to the pool for the index build's arrays.
    using Block = PageBlock;

    // Room for twice the entries (or the first room), the recorded ones moved over.
    void grow();
    void growNames(size_t atLeast);
    // Gives back both blocks; the columns are empty.
    void releaseRoom();
    void writeChunk();
    // Spill file: the room's entries to their places in the chunk being
    // filled (a full chunk's layout); the chunk's header once it is full.
    void writeRoom();
    // Spill file: the last chunk, not full, moved into its own layout.
    void writeLastChunk();
    // Room for the columns: twice as many entries, or the room written out.
    void makeRoom();
    // The chunk being filled, encoded into outgoing_.
    void encodeOutgoing();
    void clearChunk();
    bool openWriter();
    void fail(int32_t code) {
        if (failure_ == 0) failure_ = code;
    }

    std::string path_;
    std::unique_ptr<FileWriter> writer_;
    int64_t limit_;
    int64_t count_ = 0;
    int32_t failure_ = 0;
    // Spill file: where the chunk being filled starts, its entries and name
    // bytes already at their places in the file.
    int64_t chunkStart_ = 0;
    size_t inFile_ = 0;
    uint64_t namesInFile_ = 0;

    // One column of the chunk being filled, in a block the spill owns; the
    // spill makes room before every append.
    template <typename T>
    class Column {
    public:
        // Moves the values to `room`, which holds at least as many.
        void moveTo(T* room) {
            if (size_ > 0) std::memcpy(room, data_, size_ * sizeof(T));
            data_ = room;
        }
        void push_back(T value) { data_[size_++] = value; }
        void append(const T* values, size_t count) {
            std::memcpy(data_ + size_, values, count * sizeof(T));
            size_ += count;
        }
        const T* data() const { return data_; }
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        void clear() { size_ = 0; }
        void release() {
            data_ = nullptr;
            size_ = 0;
        }

    private:
        T* data_ = nullptr;
        size_t size_ = 0;
    };

    // Calls body(k, column) for each of the nine entry columns, k in file order.
    template <typename Body>
    void eachColumn(const Body& body) const {
        body(0, parents_);
        body(1, nameOffsets_);
        body(2, nameLengths_);
        body(3, flags_);
        body(4, categories_);
        body(5, allocated_);
        body(6, logical_);
        body(7, modified_);
        body(8, owners_);
    }

    // The fixed-size columns share one block with room for room_ entries;
    // the names have a block of their own.
    Block arena_;
    size_t room_ = 0;
    Column<uint64_t> parents_;
    Column<uint32_t> nameOffsets_;
    Column<uint16_t> nameLengths_;
    Column<uint8_t> flags_;
    Column<uint8_t> categories_;
    Column<int64_t> allocated_;
    Column<int64_t> logical_;
    Column<uint32_t> modified_;
    Column<uint32_t> owners_;
    Block namesBlock_;
    Column<uint8_t> names_;
    // A forwarded chunk is encoded here, on pages kept from one chunk to the
    // next: fresh ones for every chunk would cost a thousand page faults.
    BigVector<uint8_t> outgoing_;
};

}  // namespace varnel
