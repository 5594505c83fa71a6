#pragma once
// Buffered writer for index and part files. Keeps the first write error
// (sticky `failure`) instead of throwing, so a writer streams a whole file and
// the owner reports once. Positions keep advancing after a failure, so padding
// to absolute offsets stays right. One owner, one thread at a time; a
// companion writer lets a second thread fill other ranges of the same file.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace varnel {

class MappedFile;

class FileWriter {
public:
    static constexpr int64_t capacity = 1 << 20;

    // Creates or truncates `path` (mode 0600). Throws IndexError::write(path, errno).
    explicit FileWriter(std::string path);
    ~FileWriter();  // closes the descriptor if the owner has not ended the writer
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void emit(const void* bytes, size_t count);
    // Appends zero bytes until position() reaches `offset`.
    void pad(int64_t offset);
    // Appends zero bytes up to the next multiple of 8 of the position.
    void align8() { pad((position() + 7) & ~int64_t(7)); }
    void flush();
    // Flushes, then goes on writing at `offset` (later bytes of the file may
    // already be written; they stay).
    void seek(int64_t offset);
    // A second writer into the same file, for another thread to fill ranges
    // that this writer does not touch. It writes at its own positions (start
    // it with seek) and keeps its own failure; end it with close(false) and
    // report what that returns.
    FileWriter companion();
    // Flushes, then starts writing what reached the file out to the device
    // without waiting, so that a final sync has little left to do.
    void startWriteback();

    // Writes `count` bytes at `offset` of the file at once, past the buffer
    // (which neither moves nor changes); a failure is kept as any other.
    void writeAt(int64_t offset, const void* bytes, size_t count);
    // Flushes, then sets the file's length (cutting it or adding zeros).
    void truncate(int64_t length);
    // Appends the bytes [from, from + count) of `source`'s mapping, copied
    // file to file by the system without touching the mapping's pages (so
    // they never count in this process's memory), or through the buffer
    // where the two files cannot be copied so. A source that cannot be read
    // fails the writer with EIO.
    void copy(const MappedFile& source, const void* from, size_t count);

    // A fixed-width little-endian value, never split between two writes.
    template <typename T>
    void put(T value) {
        static_assert(std::is_integral_v<T>);
        if (used_ + int64_t(sizeof(T)) > capacity) flush();
        std::memcpy(buffer_ + used_, &value, sizeof(T));
        used_ += sizeof(T);
    }

    int64_t position() const { return written_ + used_; }
    int32_t failure() const { return failure_; }
    const std::string& path() const { return path_; }

    // Ends the writer: flush, then (with `sync`, unless already failed) fsync;
    // close and free in every case. Returns the first failure, 0 when none.
    int32_t close(bool sync);

    // Writes `finalPath` atomically: the body writes into ".<name>.<UUID>.partial"
    // beside it, which is flushed, synced, renamed into place and its folder
    // synced; the temporary is held with a ScratchLock until it is renamed or
    // removed. Any failure (or an exception from the body) removes the
    // temporary and throws; a write failure names the temporary, a rename the
    // final path.
    // `whileSyncing`, when given, runs on the caller's thread with the whole
    // temporary file's path while another thread syncs it, and before the
    // rename: what it throws removes the temporary too (a failed sync is
    // reported in its place).
    using WhileSyncing = std::function<void(const std::string& temporary)>;
    static void commit(const std::string& finalPath, const std::function<void(FileWriter&)>& body,
                       const WhileSyncing& whileSyncing = {});

private:
    FileWriter(std::string path, int descriptor);

    std::string path_;
    int descriptor_ = -1;
    uint8_t* buffer_ = nullptr;
    int64_t used_ = 0;
    int64_t written_ = 0;
    int32_t failure_ = 0;
};

// A new random UUID in canonical upper-case form (36 characters).
std::string newUUID();

// A fresh name beside `path`, in the folder that holds it:
// ".<last component>.<UUID><suffix>", a dot file, for scratch that becomes
// `path` or belongs to it. Each call gives another name.
std::string scratchNameBeside(const std::string& path, std::string_view suffix);

}  // namespace varnel
