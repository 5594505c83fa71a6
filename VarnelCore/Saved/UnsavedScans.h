#pragma once
// Scans kept in memory when the folder of saved scans cannot take them (its
// disk full or read-only): a store of their own in a private folder (0700)
// on a memory file system, the user's runtime folder ($XDG_RUNTIME_DIR) or
// /dev/shm, whichever has more room. Same files, same mapped index as a
// saved scan; they go with the object. The folder is held (ScratchLock)
// while the object lives: the kernel drops the lock when its process ends,
// however it ends (kill -9 too), so a folder nobody holds was left by a
// process that is gone. Such folders of this user are removed by the next
// one made, and by `removeAbandoned`, which the application runs as it starts.
// Their journals keep no room past their ends: that room would be memory
// taken from the whole machine for every scan (1 MiB even for a few
// items), and what fills memory is not what made the data home refuse.
//
// Threading: made and ended on one thread; `store` may be used from any.

#include <string>
#include <vector>

#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Saved/SavedScanStore.h"

namespace varnel {

class UnsavedScans {
public:
    // In the first fitting folder of `places` (the runtime folder and
    // /dev/shm when empty). Throws std::system_error when none takes it.
    explicit UnsavedScans(std::vector<std::string> places = {});
    ~UnsavedScans();
    UnsavedScans(const UnsavedScans&) = delete;
    UnsavedScans& operator=(const UnsavedScans&) = delete;

    const SavedScanStore& store() const { return store_; }

    // The places looked at by default: memory file systems, most room first.
    static std::vector<std::string> memoryPlaces();

    // Removes the folders of this user in `places` (the default places when
    // empty) that no live process holds: those of processes that ended
    // without cleaning up. A folder still held (this process's or another's)
    // stays. Gives how many went. Never throws.
    static int removeAbandoned(std::vector<std::string> places = {});

private:
    SavedScanStore store_;
    ScratchLock lock_;
};

}  // namespace varnel
