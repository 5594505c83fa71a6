#pragma once
// One scan of one folder or volume in this process: the root check, a
// scratch folder for the part files, the walk, private sizes, the index
// written and mapped.
//
// Threading: `run` blocks the calling thread; `scan` runs it on a thread of
// its own and hands the outcome back as a value. `progress` and `cancel` may
// be called from any thread at any time. A scanner runs once.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/RootInfo.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Paths/Firmlinks.h"
#include "VarnelCore/Platform/ScratchLock.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/ScanOptions.h"
#include "VarnelCore/Volume/VolumeSpace.h"
#include "VarnelCore/Walk/Walker.h"

namespace varnel {

// What a scan ends with: the index, or the error that stopped it. The
// scratch folder's creation fails with the file system's own error.
using ScanFailure = std::variant<ScanError, IndexError, std::system_error>;

struct ScanOutcome {
    std::shared_ptr<ScanIndex> index;
    std::optional<ScanFailure> failure;

    // The index, or the failure thrown again on the caller's thread.
    std::shared_ptr<ScanIndex> get() const;
};

class DiskScanner {
public:
    struct Prepared {
        PendingFolder start;
        uint32_t device = 0;
        RootInfo root;
    };

    DiskScanner(std::string root, std::string indexFile, ScanOptions options, Firmlinks firmlinks);
    // Waits for a scan started by scan(), and gives back the blocks of the
    // files a finished scan still holds (see letGo).
    ~DiskScanner();
    DiskScanner(const DiskScanner&) = delete;
    DiskScanner& operator=(const DiskScanner&) = delete;

    using SpaceReader = std::function<std::optional<VolumeSpace>(const std::string& path)>;

    // Checks the root: throws ScanError (unreadableRoot, notAFolder,
    // networkVolume). `space` tells whether the root's volume is local.
    static Prepared prepare(const std::string& root, const Firmlinks& firmlinks, KindContext parentContext,
                            const SpaceReader& space = VolumeSpace::read);

    // Makes the private scratch folder for the part files of a scan writing
    // `indexFile`: ".<index name>.<UUID>.parts" beside it, held in `lock`
    // (keep it until the folder is removed). Throws std::system_error when it
    // cannot be made.
    static std::string makeScratchFolder(const std::string& indexFile, ScratchLock& lock);

    // A scratch folder made by makeScratchFolder, held from its making until
    // it is removed with what it holds (by remove() or the destructor).
    struct ScratchFolder {
        std::string path;
        ScratchLock lock;

        static ScratchFolder beside(const std::string& indexFile) {
            ScratchFolder folder;
            folder.path = makeScratchFolder(indexFile, folder.lock);
            return folder;
        }
        void remove();
        ScratchFolder() = default;
        ScratchFolder(ScratchFolder&&) = default;
        ScratchFolder& operator=(ScratchFolder&&) = default;
        ~ScratchFolder() { remove(); }
    };

    // The whole scan on the calling thread. Throws ScanError, IndexError, or
    // std::system_error when the scratch folder cannot be made.
    std::shared_ptr<ScanIndex> run();
    // The same on a thread of its own. Call once.
    std::future<ScanOutcome> scan();

    // A finished scan holds its part files and the index it replaced open
    // after their names are gone, so that their blocks are not given back
    // on its path (on some disks that takes tens of milliseconds a hundred
    // megabytes). Until then they are in the volume's used space:
    // `heldBytes` says how much. `letGo` gives them back on a thread of its
    // own, which the scanner waits for when it goes; without it they go
    // with the scanner. Both on the thread that took the scan's result.
    int64_t heldBytes() const;
    void letGo();

    ScanProgress progress() const;
    void cancel() { state_.cancelled.store(true); }

    const std::string& root() const { return root_; }
    const std::string& indexFile() const { return indexFile_; }

private:
    void checkStopped() const;

    std::string root_;
    std::string indexFile_;
    ScanOptions options_;
    Firmlinks firmlinks_;
    WalkState state_;
    std::thread worker_;
    std::vector<int> held_;  // what the finished scan holds open (letGo)
    std::jthread releaser_;
};

}  // namespace varnel
