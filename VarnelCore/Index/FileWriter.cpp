#include "VarnelCore/Index/FileWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/MappedFile.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/HugePages.h"
#include "VarnelCore/Platform/ScratchLock.h"

namespace varnel {

namespace {

// The buffer is below a huge page, so small pages, touched as it fills: a
// scan makes a writer per walker thread, most of which write less than a
// megabyte when the tree is small, and a huge page is resident whole.
uint8_t* allocateBuffer() {
    try {
        return HugePageAllocator<uint8_t>().allocate(FileWriter::capacity);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void freeBuffer(uint8_t* buffer) {
    if (buffer != nullptr) HugePageAllocator<uint8_t>().deallocate(buffer, FileWriter::capacity);
}

}  // namespace

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor_ < 0) throw IndexError::write(path_, errno);
    buffer_ = allocateBuffer();
    if (buffer_ == nullptr) {
        ::close(descriptor_);
        descriptor_ = -1;
        throw IndexError::write(path_, ENOMEM);
    }
}

FileWriter::FileWriter(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {
    buffer_ = allocateBuffer();
    if (buffer_ == nullptr) {
        ::close(descriptor_);
        descriptor_ = -1;
        throw IndexError::write(path_, ENOMEM);
    }
}

FileWriter FileWriter::companion() {
    int copy = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw IndexError::write(path_, errno);
    return FileWriter(path_, copy);
}

void FileWriter::seek(int64_t offset) {
    flush();
    written_ = offset;
}

FileWriter::~FileWriter() {
    if (descriptor_ >= 0) ::close(descriptor_);
    freeBuffer(buffer_);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      written_(std::exchange(other.written_, 0)),
      failure_(std::exchange(other.failure_, 0)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        freeBuffer(buffer_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        buffer_ = std::exchange(other.buffer_, nullptr);
        used_ = std::exchange(other.used_, 0);
        written_ = std::exchange(other.written_, 0);
        failure_ = std::exchange(other.failure_, 0);
    }
    return *this;
}

void FileWriter::emit(const void* bytes, size_t count) {
    if (bytes == nullptr) return;
    auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (used_ == capacity) flush();
        size_t n = std::min(count, size_t(capacity - used_));
        std::memcpy(buffer_ + used_, from, n);
        used_ += int64_t(n);
        from += n;
        count -= n;
    }
}

void FileWriter::pad(int64_t offset) {
    while (position() < offset) {
        if (used_ == capacity) flush();
        int64_t n = std::min(offset - position(), capacity - used_);
        std::memset(buffer_ + used_, 0, size_t(n));
        used_ += n;
    }
}

// After the first failure no write call is made again: the owner reports
// that first errno once.
void FileWriter::writeAt(int64_t offset, const void* bytes, size_t count) {
    auto* from = static_cast<const uint8_t*>(bytes);
    size_t sent = 0;
    while (sent < count && failure_ == 0) {
        // Positioned, so a companion on the same file never moves this one.
        ssize_t n = ::pwrite(descriptor_, from + sent, count - sent, offset + int64_t(sent));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure_ = errno;
        } else if (n == 0) {
            failure_ = EIO;  // a file that accepts nothing would loop forever
        } else {
            sent += size_t(n);
        }
    }
}

// The buffer counts as written whether or not its bytes reached the file, so
// positions stay those of a good write.
void FileWriter::flush() {
    if (used_ > 0) writeAt(written_, buffer_, size_t(used_));
    written_ += used_;
    used_ = 0;
}

void FileWriter::copy(const MappedFile& source, const void* from, size_t count) {
    flush();
    auto offset = int64_t(static_cast<const uint8_t*>(from) - source.base());
    const int64_t end = written_ + int64_t(count);
    bool direct = true;
    while (written_ < end && failure_ == 0) {
        if (direct) {
            loff_t in = offset, out = written_;
            const ssize_t n = ::copy_file_range(source.descriptor(), &in, descriptor_, &out, size_t(end - written_), 0);
            if (n > 0) {
                offset += n;
                written_ += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Files the system cannot copy between (other file systems, old
            // kernels), or a source shorter than its mapping: the buffer's way.
            if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                direct = false;
                continue;
            }
            failure_ = errno;
            break;
        }
        const size_t n = size_t(std::min<int64_t>(capacity, end - written_));
        if (!source.read(offset, buffer_, n)) {
            failure_ = EIO;
            break;
        }
        used_ = int64_t(n);
        offset += int64_t(n);
        flush();
    }
    // Positions advance as after any failure.
    written_ = end;
}

void FileWriter::truncate(int64_t length) {
    flush();
    while (failure_ == 0 && ::ftruncate(descriptor_, length) != 0) {
        if (errno != EINTR) failure_ = errno;
    }
}

void FileWriter::startWriteback() {
    flush();
    if (descriptor_ >= 0 && failure_ == 0) ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int32_t FileWriter::close(bool sync) {
    if (descriptor_ < 0) return failure_;
    flush();
    // Linux has no separate full flush to the device: fsync stands in for it.
    if (sync && failure_ == 0 && ::fsync(descriptor_) != 0) failure_ = errno;
    // A failed close can report a lost write (network file systems); EINTR
    // leaves the descriptor closed on Linux and reports nothing lost.
    if (::close(descriptor_) != 0 && errno != EINTR && failure_ == 0) failure_ = errno;
    descriptor_ = -1;
    freeBuffer(buffer_);
    buffer_ = nullptr;
    return failure_;
}

namespace {

// Makes the rename that just happened in `folder` durable.
int syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int code = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return code;
}

}  // namespace

void FileWriter::commit(const std::string& finalPath, const std::function<void(FileWriter&)>& body,
                        const WhileSyncing& whileSyncing) {
    const std::string folder = Paths::parentFolder(finalPath);

    // The temporary is held until it is renamed or removed, so that a store
    // clearing scratch that crashed writers left behind never takes it.
    std::string temporary;
    ScratchLock held;
    std::optional<FileWriter> created;
    for (int attempt = 1; !created; ++attempt) {
        temporary = scratchNameBeside(finalPath, ".partial");
        FileWriter candidate(temporary);  // throws write(temporary, errno): nothing to clean up yet
        const int code = ScratchLock::hold(temporary, held);
        if (code == 0) {
            created.emplace(std::move(candidate));
        } else if (code != ENOENT || attempt == 3) {
            candidate.close(false);
            if (code != ENOENT) ::unlink(temporary.c_str());
            throw IndexError::write(temporary, code);
        }
        // ENOENT: taken as abandoned before it was held; another name.
    }
    FileWriter& writer = *created;
    try {
        body(writer);
    } catch (...) {
        writer.close(false);
        ::unlink(temporary.c_str());
        throw;
    }
    int32_t failure = 0;
    std::exception_ptr thrown;
    writer.flush();
    if (whileSyncing && writer.failure() == 0) {
        // The file is complete: whoever reads it now sees what the rename
        // will publish, while its pages go to the device.
        std::thread syncer;
        try {
            syncer = std::thread([&writer, &failure] { failure = writer.close(true); });
        } catch (const std::system_error&) {
            failure = writer.close(true);  // no thread to spare: one after the other
        }
        try {
            whileSyncing(temporary);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (syncer.joinable()) syncer.join();
    } else {
        failure = writer.close(true);
    }
    if (failure != 0 || thrown) {
        ::unlink(temporary.c_str());
        if (failure != 0) throw IndexError::write(temporary, failure);
        std::rethrow_exception(thrown);
    }
    if (::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        throw IndexError::write(finalPath, code);
    }
    // The whole file is in place by now; a folder that cannot be synced still
    // fails the commit, since the rename may not survive a crash.
    if (int code = syncFolder(folder); code != 0) throw IndexError::write(finalPath, code);
}

std::string newUUID() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            // Only without getrandom (never on supported kernels).
            std::random_device device;
            for (; got < sizeof bytes; ++got) bytes[got] = uint8_t(device());
        }
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string scratchNameBeside(const std::string& path, std::string_view suffix) {
    const std::string folder = Paths::parentFolder(path);
    std::string name = folder == "/" ? folder : folder + "/";
    name += ".";
    name += Paths::lastComponent(path);
    name += ".";
    name += newUUID();
    name += suffix;
    return name;
}

}  // namespace varnel
