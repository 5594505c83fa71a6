#pragma once
// Scans kept in memory when the folder of saved scans cannot take them (its
// disk full or read-only): a store of their own in a private folder (0700)
// on a memory file system, the user's runtime folder ($XDG_RUNTIME_DIR) or
// /dev/shm, whichever has more room. Same files, same mapped index as a
// saved scan; they go with the object. The folder is held (ScratchLock)
// while the object lives, so one left by a process that died is removed
// by the next one made.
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

private:
    SavedScanStore store_;
    ScratchLock lock_;
};

}  // namespace varnel
