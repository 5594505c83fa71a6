#pragma once
// Scratch files and folders of a running scan (an index being written, the
// folder of its part files) carry an exclusive flock for as long as the scan
// needs them. The kernel drops the lock when the last descriptor closes,
// also when the process dies, so a scratch entry nobody holds was left by a
// scan that ended without cleaning up (killed, crashed, power lost) and may
// be removed; one that is held belongs to a scan still running, in this
// process or another.
//
// The protocol closes the race between creating an entry and locking it:
// the creator locks, then checks that the name still leads to what it
// locked; a remover locks without waiting, checks the same, and removes the
// entry while holding the lock. So an entry is either held by its scan or
// gone before the scan uses it, and the scan then makes another.
//
// On a file system that takes no locks nothing is removed: its scratch
// stays as it did before locks were used.
//
// Threading: a ScratchLock is owned by one thread at a time; the functions
// keep no state and may run on any thread.

#include <string>

namespace varnel {

class ScratchLock {
public:
    ScratchLock() = default;
    ~ScratchLock() { release(); }
    ScratchLock(ScratchLock&& other) noexcept;
    ScratchLock& operator=(ScratchLock&& other) noexcept;
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

    // Locks the file or folder at `path`, just made by the caller, waiting
    // while a remover holds it. Returns 0, ENOENT when a remover took the
    // entry before it was locked (make another), or the errno of the open or
    // the lock. A lock already held by `lock` is released first.
    static int hold(const std::string& path, ScratchLock& lock);

    bool held() const { return descriptor_ >= 0; }
    void release();

private:
    friend class FileLock;
    int descriptor_ = -1;
};

// An exclusive lock on a file that exists only while it is held: made (0600)
// and locked at `path`, and removed by its holder before the lock goes, so
// nothing is left behind. A taker that locked a file its holder has since
// removed finds the name no longer leads there and makes another. The
// kernel drops a dead process's lock; the file it leaves is taken over by
// the next taker. Threading: owned by one thread at a time; two FileLocks
// on one path conflict within a process as across processes.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Returns 0 once held, EWOULDBLOCK when another holds it and `wait` is
    // false, or the errno of the open or the lock. A lock already held by
    // `lock` is released first. On a file system that takes no locks it
    // counts as held.
    static int take(const std::string& path, bool wait, FileLock& lock);

    bool held() const { return lock_.held(); }
    // Removes the file, then drops the lock.
    void release();

private:
    std::string path_;
    ScratchLock lock_;
    friend class ScratchLock;
};

// Removes the scratch entry `name` in the folder open as `folder` unless a
// running scan holds it: a regular file, or a folder with what is inside it
// (links are removed, never followed). Anything else at the name is left.
// Returns whether it is gone.
bool removeUnheldScratch(int folder, const std::string& name);

}  // namespace varnel
