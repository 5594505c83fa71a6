#include "VarnelCore/Index/MappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "VarnelCore/Index/IndexError.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif

namespace varnel {

std::shared_ptr<MappedFile> MappedFile::open(const std::string& path, bool populate) {
    // O_NONBLOCK keeps a FIFO at `path` from blocking the open; it changes
    // nothing for regular files, and a FIFO then reads as empty.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw IndexError::open(path, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        throw IndexError::open(path, code);
    }
    if (info.st_size < 1) {
        ::close(fd);
        throw IndexError::damaged(path, "the file is empty");
    }
    void* base = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) {
        int code = errno;
        ::close(fd);
        throw IndexError::open(path, code);
    }
    // Maps every page now, in one call, instead of one fault per few pages
    // on first touch (on virtual machines a fault costs many microseconds).
    // Pages are mapped for reading only, so nothing is copied. A hint: older
    // kernels refuse it.
    if (populate) ::madvise(base, size_t(info.st_size), MADV_POPULATE_READ);
    // The mapping and the descriptor keep the pages reachable, also when the
    // file is later replaced or removed.
    try {
        std::shared_ptr<MappedFile> file(new MappedFile(static_cast<uint8_t*>(base), info.st_size, fd));
        file->watch_ = LostPages::watch(base, size_t(info.st_size));
        file->fileNumber_ = uint64_t(info.st_ino);
        file->modifiedSeconds_ = int64_t(info.st_mtim.tv_sec);
        file->modifiedNanoseconds_ = int64_t(info.st_mtim.tv_nsec);
        return file;
    } catch (...) {
        ::munmap(base, size_t(info.st_size));
        ::close(fd);
        throw;
    }
}

MappedFile::~MappedFile() {
    LostPages::unwatch(watch_);
    ::munmap(base_, size_t(length_));
    ::close(descriptor_);
}

bool MappedFile::changedOnDisk() const {
    if (LostPages::lost(watch_)) return true;
    struct stat info;
    if (::fstat(descriptor_, &info) != 0 || info.st_size >= length_) return false;
    LostPages::markLost(watch_);
    return true;
}

void MappedFile::readLostBytesAs(const void* from, size_t count, uint8_t byte) {
    LostPages::fill(watch_, from, count, byte);
}

int MappedFile::changeNotifier() { return LostPages::notifier(); }

bool MappedFile::read(int64_t offset, void* into, size_t count) const {
    if (offset < 0 || offset > length_ || int64_t(count) > length_ - offset) return false;
    auto* to = static_cast<uint8_t*>(into);
    while (count > 0) {
        const ssize_t n = ::pread(descriptor_, to, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        offset += n;
        count -= size_t(n);
    }
    return true;
}

bool MappedFile::ownPages(const void* from, const void* to) {
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = uintptr_t(base_);
    const uintptr_t begin = std::max(uintptr_t(from) & ~(page - 1), start);
    const uintptr_t end = std::min((uintptr_t(to) + page - 1) & ~(page - 1),
                                   (start + uintptr_t(length_) + page - 1) & ~(page - 1));
    if (begin >= end) return false;
    for (const auto& [ownedBegin, ownedEnd] : owned_) {
        if (ownedBegin <= begin && end <= ownedEnd) return true;
    }
    const size_t length = end - begin;

    // The copy is made at an address with the same offset within a large
    // page as its destination, so moving it keeps its large pages whole.
    constexpr uintptr_t large = uintptr_t(2) << 20;
    void* reserved = ::mmap(nullptr, length + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return false;
    const auto low = uintptr_t(reserved);
    uintptr_t copy = (low & ~(large - 1)) + (begin & (large - 1));
    if (copy < low) copy += large;
    if (copy > low) ::munmap(reserved, copy - low);
    const uintptr_t high = low + length + large;
    if (high > copy + length) ::munmap(reinterpret_cast<void*>(copy + length), high - copy - length);
    ::madvise(reinterpret_cast<void*>(copy), length, MADV_HUGEPAGE);
    std::memcpy(reinterpret_cast<void*>(copy), reinterpret_cast<const void*>(begin), length);
    // Replaces the old pages at `begin` in one step: they are never missing.
    if (::mremap(reinterpret_cast<void*>(copy), length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
                 reinterpret_cast<void*>(begin)) == MAP_FAILED) {
        ::munmap(reinterpret_cast<void*>(copy), length);
        return false;
    }
    owned_.emplace_back(begin, end);
    return true;
}

}  // namespace varnel
