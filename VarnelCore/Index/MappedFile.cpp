#include "VarnelCore/Index/MappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VarnelCore/Index/IndexError.h"

namespace varnel {

std::shared_ptr<MappedFile> MappedFile::open(const std::string& path) {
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
    // The mapping keeps the pages reachable, also when the file is later
    // replaced or removed.
    ::close(fd);
    try {
        return std::shared_ptr<MappedFile>(new MappedFile(static_cast<uint8_t*>(base), info.st_size));
    } catch (...) {
        ::munmap(base, size_t(info.st_size));
        throw;
    }
}

MappedFile::~MappedFile() { ::munmap(base_, size_t(length_)); }

}  // namespace varnel
