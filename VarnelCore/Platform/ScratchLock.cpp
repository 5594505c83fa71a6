#include "VarnelCore/Platform/ScratchLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace varnel {
namespace {

constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
// Scratch folders hold part files only; anything deeper is not ours to chase.
constexpr int folderDepth = 4;

// Whether `name` (in the folder open as `folder`, or a path with
// AT_FDCWD) still leads to the entry open as `fd`, checked once its lock is
// held: a remover may have taken the entry between its opening and the lock,
// and a new entry may have taken the name. 0 when it does; ENOENT when the
// name is gone or leads elsewhere; the error of a failed fstat.
int stillTheSameEntry(int fd, int folder, const char* name) {
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) != 0) return errno;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return ENOENT;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino ? 0 : ENOENT;
}

int lockRetrying(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Empties the folder open as `fd` (whose lock the caller holds, when it is
// the scratch folder itself) and reports whether everything went.
bool emptyFolder(int fd, int depth) {
    int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    bool all = true;
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR || depth == 0) {
            all = false;
            continue;
        }
        const int inner = ::openat(fd, name.c_str(), openFlags | O_DIRECTORY);
        if (inner < 0) {
            all = false;
            continue;
        }
        const bool emptied = emptyFolder(inner, depth - 1);
        ::close(inner);
        if (!emptied || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) all = false;
    }
    return all;
}

}  // namespace

ScratchLock::ScratchLock(ScratchLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ScratchLock& ScratchLock::operator=(ScratchLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void ScratchLock::release() {
    if (descriptor_ >= 0) ::close(descriptor_);  // closing drops the lock
    descriptor_ = -1;
}

int ScratchLock::hold(const std::string& path, ScratchLock& lock) {
    lock.release();
    const int fd = ::open(path.c_str(), openFlags);
    if (fd < 0) return errno;
    if (int code = lockRetrying(fd, LOCK_EX); code != 0) {
        // A file system without locks: nobody can take the entry away there
        // either (a remover's lock fails the same way), so it counts as held.
        if (code == ENOLCK || code == EOPNOTSUPP || code == ENOSYS) {
            lock.descriptor_ = fd;
            return 0;
        }
        ::close(fd);
        return code;
    }
    if (int code = stillTheSameEntry(fd, AT_FDCWD, path.c_str()); code != 0) {
        ::close(fd);
        return code;
    }
    lock.descriptor_ = fd;
    return 0;
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

void FileLock::release() {
    // Unlinked while still locked: a taker waiting on this file then finds
    // the name gone and makes a fresh one.
    if (lock_.held()) ::unlink(path_.c_str());
    lock_.release();
    path_.clear();
}

int FileLock::take(const std::string& path, bool wait, FileLock& lock) {
    lock.release();
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) return errno;
        if (int code = lockRetrying(fd, LOCK_EX | (wait ? 0 : LOCK_NB)); code != 0) {
            ::close(fd);
            if (code == ENOLCK || code == EOPNOTSUPP || code == ENOSYS) return 0;
            return code == EAGAIN ? EWOULDBLOCK : code;
        }
        if (int code = stillTheSameEntry(fd, AT_FDCWD, path.c_str()); code != 0) {
            ::close(fd);
            if (code == ENOENT) continue;  // its holder removed it meanwhile: take the next one
            return code;
        }
        lock.path_ = path;
        lock.lock_.descriptor_ = fd;
        return 0;
    }
}

bool removeUnheldScratch(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), openFlags);
    if (fd < 0) return errno == ENOENT;
    struct stat opened {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) &&
        lockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && stillTheSameEntry(fd, folder, name.c_str()) == 0) {
        if (S_ISDIR(opened.st_mode)) {
            removed = emptyFolder(fd, folderDepth) && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
        } else {
            removed = ::unlinkat(folder, name.c_str(), 0) == 0;
        }
    }
    ::close(fd);  // the lock goes with it, after the removal
    return removed;
}

}  // namespace varnel
