/*
 * Reads a bounded piece of a regular file into a string, checking the type on the open descriptor
 * so that the checked file is the one read.
 */
#include "VarnelCore/Platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnel::SmallFile {

std::optional<std::string> read(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The size is a hint only: the file may grow or shrink meanwhile.
        std::string bytes(std::min(size_t(info.st_size) + 1, limit), '\0');
        size_t filled = 0;
        // One read may return less than asked, so it repeats until the buffer is full or the file
        // ends; a failed read keeps the bytes gathered so far.
        while (filled < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += size_t(n);
        }
        bytes.resize(filled);
        text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

}  // namespace varnel::SmallFile
