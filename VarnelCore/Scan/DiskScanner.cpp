#include "VarnelCore/Scan/DiskScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "VarnelCore/Accounting/PrivateSizePass.h"
#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexBuilder.h"
#include "VarnelCore/Index/MappedFile.h"
#include "VarnelCore/Kinds/KindRules.h"
#include "VarnelCore/Paths/LastComponent.h"
#include "VarnelCore/Platform/HeapPolicy.h"
#include "VarnelCore/Platform/HugePages.h"
#include "VarnelCore/Volume/VolumeSpace.h"

namespace varnel {
std::shared_ptr<ScanIndex> ScanOutcome::get() const {
    if (!failure) return index;
    std::visit([](const auto& error) { throw error; }, *failure);
    return nullptr;
}

DiskScanner::DiskScanner(std::string root, std::string indexFile, ScanOptions options, Firmlinks firmlinks)
    : root_(std::move(root)), indexFile_(std::move(indexFile)), options_(std::move(options)),
      firmlinks_(std::move(firmlinks)) {}

void DiskScanner::ScratchFolder::remove() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    path.clear();
    lock.release();
}

std::string DiskScanner::makeScratchFolder(const std::string& indexFile, ScratchLock& lock) {
    for (int attempt = 1;; ++attempt) {
        std::string path = scratchNameBeside(indexFile, ".parts");
        if (mkdir(path.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), path);
        const int code = ScratchLock::hold(path, lock);
        if (code == 0) return path;
        // ENOENT: taken as abandoned before it was held; another name.
        if (code != ENOENT || attempt == 3) {
            if (code != ENOENT) rmdir(path.c_str());
            throw std::system_error(code, std::generic_category(), path);
        }
    }
}

DiskScanner::Prepared DiskScanner::prepare(const std::string& root, const Firmlinks& firmlinks,
                                           KindContext parentContext, const SpaceReader& space) {
    struct statx st;
    if (statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS, &st) != 0)
        throw ScanError::unreadableRoot(root, errno);
    if (!S_ISDIR(st.stx_mode)) throw ScanError::notAFolder(root);
    if (auto volume = space(root); volume && !volume->isLocal) throw ScanError::networkVolume(root);
    int fd = open(root.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ScanError::unreadableRoot(root, errno);
    close(fd);

    Prepared prepared;
    std::string display = firmlinks.displayPath(root);
    std::string name = Paths::lastComponent(root);
    KindContext context = KindRules::context(name, display, parentContext);
    // Final once a link has translated it, or when no link can translate
    // anything below it; the data volume's own "/" display path is not.
    bool named = (display != root && root != Firmlinks::dataVolume) || !firmlinks.mayTranslate(root);
    prepared.start.path = root;
    prepared.start.displayPath = display;
    prepared.start.node = rootWalkID;
    prepared.start.context = context;
    prepared.start.named = named;
    prepared.start.allocated = int64_t(st.stx_blocks) * 512;
    prepared.device = uint32_t(makedev(st.stx_dev_major, st.stx_dev_minor));
    prepared.root = RootInfo{root, display, name, uint8_t(kindOf(context)), int64_t(st.stx_blocks) * 512,
                             int64_t(st.stx_size)};
    return prepared;
}

void DiskScanner::checkStopped() const {
    if (int32_t failure = state_.failure.load(); failure != 0) throw ScanError::indexNotWritten(failure);
    if (state_.cancelled.load()) throw ScanError::cancelled();
}

std::shared_ptr<ScanIndex> DiskScanner::run() {
    // The walk's columns give their pages to the build's arrays; once the
    // scan is over the pages go back to the system.
    struct ReleasePages {
        ~ReleasePages() { HugePagePool::release(); }
    } releasePages;
    Prepared prepared = prepare(root_, firmlinks_, options_.parentContext);
    const int threads = Walker::clampThreads(options_.threads);

    ScratchFolder scratch = ScratchFolder::beside(indexFile_);

    WalkOptions walk;
    walk.threads = threads;
    walk.skipped = options_.skippedFolders;
    walk.firmlinks = firmlinks_;
    walk.spillFolder = scratch.path;
    walk.live = options_.live;
    walk.syncLater = true;
    // The scratch folder may lie inside the tree (a scan of the home folder
    // or of /): its part files are no part of the scan.
    struct stat own;
    if (stat(scratch.path.c_str(), &own) == 0) walk.excluded.push_back({uint32_t(own.st_dev), uint64_t(own.st_ino)});

    // The index build's large arrays want fresh pages, which the kernel
    // must clear (slowly, on a virtual machine). A thread has them ready in
    // the pool as the walk runs, one page at a time, for as many entries as
    // the walk has found so far.
    std::jthread stocker;
    try {
        stocker = std::jthread([this](std::stop_token stop) {
            std::mutex lock;
            std::condition_variable_any woken;
            std::unique_lock held(lock);
            const auto stopped = [&stop] { return stop.stop_requested(); };
            while (!woken.wait_for(held, stop, std::chrono::milliseconds(2), stopped)) {
                const auto entries = uint64_t(state_.items.load(std::memory_order_relaxed));
                while (!stop.stop_requested() && HugePagePool::stock(IndexBuilder::hugePagesTaken(entries))) {
                }
            }
        });
    } catch (const std::system_error&) {
        // no thread to spare: the build clears its own pages
    }
    std::vector<IndexPart> parts = Walker::walk(prepared.start, prepared.device, walk, state_);
    if (stocker.joinable()) {
        stocker.request_stop();
        stocker.join();
    }
    if (options_.live) options_.live->freeze();
    checkStopped();

    // The part files go to the device while the index is built from their
    // cached pages; the index replaces nothing until every one of them has
    // got there.
    PartSyncs partSyncs(parts);

    std::set<std::string> folderSet;
    for (const auto& part : parts) folderSet.insert(part.partialCloneFolders.begin(), part.partialCloneFolders.end());
    auto privateSizes = PrivateSizePass::run({folderSet.begin(), folderSet.end()}, threads);
    checkStopped();

    // Once the builder has read the part files they are done with: their
    // names go on a thread as the index is finished, mapped and checked,
    // while the files are held open (their blocks go later, see letGo), as
    // is the index this scan replaces. Their syncs still decide whether the
    // index may replace anything. The same thread then gives back the free
    // pages that the walker threads left in the C library's arenas, which it
    // keeps after those threads end (some milliseconds more): a window that
    // shows the index would hold them beside it for as long as it is open.
    // A scan that fails closes what it holds here.
    std::shared_ptr<ScanIndex> index;
    std::jthread remover;
    struct Held {
        std::vector<int> descriptors;
        void hold(const std::string& path) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) descriptors.push_back(fd);
        }
        ~Held() {
            for (int fd : descriptors) ::close(fd);
        }
    } held;
    held.descriptors.reserve(parts.size() + 1);
    try {
        IndexBuilder::write(
            indexFile_, prepared.root, parts, privateSizes, firmlinks_,
            [this] { return state_.cancelled.load(std::memory_order_relaxed); },
            [&] {
                for (const IndexPart& part : parts) held.hold(part.spill.path());
                remover = std::jthread([&scratch] {
                    scratch.remove();
                    HeapPolicy::scanEnded();
                });
            },
            [&](const std::string& temporary) {
                // The build's arrays are gone: their pages go back before
                // the index's own pages come in.
                HugePagePool::release();
                index = ScanIndex::open(indexFile_, MappedFile::open(temporary));
                // The checks its record keeps are summed while the file
                // still goes to the device.
                index->namesCheck();
                index->sizesCheck();
                if (int32_t code = partSyncs.wait(); code != 0) throw ScanError::indexNotWritten(code);
                held.hold(indexFile_);
            });
    } catch (const IndexBuilder::Stopped&) {
        throw ScanError::cancelled();
    }
    held_ = std::move(held.descriptors);
    held.descriptors.clear();
    return index;
}

std::future<ScanOutcome> DiskScanner::scan() {
    std::promise<ScanOutcome> promise;
    std::future<ScanOutcome> future = promise.get_future();
    worker_ = std::thread([this, promise = std::move(promise)]() mutable {
        ScanOutcome outcome;
        try {
            outcome.index = run();
        } catch (const ScanError& error) {
            outcome.failure = error;
        } catch (const IndexError& error) {
            outcome.failure = error;
        } catch (const std::system_error& error) {
            outcome.failure = error;
        } catch (const std::bad_alloc&) {
            outcome.failure = std::system_error(ENOMEM, std::generic_category());
        } catch (const std::exception& error) {
            outcome.failure = std::system_error(EIO, std::generic_category(), error.what());
        }
        promise.set_value(std::move(outcome));
    });
    return future;
}

DiskScanner::~DiskScanner() {
    if (worker_.joinable()) worker_.join();
    for (int fd : held_) ::close(fd);
    // releaser_ is waited for as it goes
}

int64_t DiskScanner::heldBytes() const {
    int64_t bytes = 0;
    for (int fd : held_) {
        struct stat st;
        // A name still there (a scratch file that could not be removed) is
        // space the volume really holds.
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) bytes += int64_t(st.st_blocks) * 512;
    }
    return bytes;
}

void DiskScanner::letGo() {
    if (held_.empty() || releaser_.joinable()) return;
    try {
        // The thread owns the descriptors and touches nothing else.
        releaser_ = std::jthread([descriptors = held_] {
            for (int fd : descriptors) ::close(fd);
        });
        held_.clear();
    } catch (const std::system_error&) {
        // no thread to spare: they go with the scanner
    }
}

ScanProgress DiskScanner::progress() const {
    return {state_.items.load(std::memory_order_relaxed), state_.bytes.load(std::memory_order_relaxed),
            state_.folder()};
}

}  // namespace varnel
