/*
 * Reads a folder tree with several threads and turns directory entries into spilled records. A
 * thread takes a folder from the pool, lists it, puts the subfolders it may enter on a private
 * stack, and gives the older half away when others are idle. What it records stays in its own
 * IndexPart; the threads share the pool, the walk state and, if there is one, the live recorder.
 * The parts are handed back once the threads have ended.
 */
#include "VarnelCore/Walk/Walker.h"
#include "VarnelCore/Platform/Processors.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "VarnelCore/Index/IndexRecords.h"
#include "VarnelCore/Kinds/KindRules.h"
#include "VarnelCore/Platform/BulkLister.h"
#include "VarnelCore/Walk/FolderPool.h"

namespace varnel {
namespace {

constexpr size_t walkerStack = 8 << 20;
// A thread updates the folder text shown as progress once per this many folders.
constexpr int folderTextEvery = 64;
constexpr AttributeRequest walkRequest{Attr::walkCommon, Attr::walkDirectory, Attr::walkFile, Attr::walkExtended};

// What every thread of one walk shares, read-only.
struct Walk {
    const WalkOptions& options;
    WalkState& state;
    FolderPool& pool;
    uint32_t device;
    int root;                 // descriptor of the root folder, or -1
    int rootError;            // why the root could not be opened
    std::string rootPrefix;   // the root's path with a final "/"
};

// Opens a folder below the root without following any symbolic or magic link.
int openBeneath(const Walk& walk, const std::string& path) {
    // Without a root descriptor each folder fails with the root's own error, so the unreadable
    // list gives the true cause.
    if (walk.root < 0) {
        errno = walk.rootError;
        return -1;
    }
    const char* relative = ".";
    // With rootPrefix "/data/", the path "/data/x/y" becomes "x/y", "/data" and "/data/" both stay
    // ".", and "/database" is refused with EXDEV.
    if (path.size() > walk.rootPrefix.size() && path.compare(0, walk.rootPrefix.size(), walk.rootPrefix) == 0) {
        relative = path.c_str() + walk.rootPrefix.size();
    } else if (path != walk.rootPrefix && !(path.size() + 1 == walk.rootPrefix.size() &&
                                            walk.rootPrefix.compare(0, path.size(), path) == 0)) {
        errno = EXDEV;  // not below the root: never opened
        return -1;
    }
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    // O_NOFOLLOW covers only the last component. These flags cover the whole relative path, so a
    // folder replaced by a symbolic link during the walk makes the open fail instead of leading
    // elsewhere.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, walk.root, relative, &how, sizeof how);
        if (fd >= 0) return int(fd);
        // EAGAIN: a rename raced the lookup; the kernel asks for a retry.
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// One walker thread's own things.
struct Thread {
    int number;
    IndexPart part;
    BulkLister lister;
    KindCache cache;
    // Subfolders to enter from the folder being read; filled by entry, moved to the stack by run.
    std::vector<PendingFolder> found;
    LiveReport report;
    // Path of the folder being read with a final "/"; read sets it before entry builds child paths
    // from it.
    std::string prefix;

    Thread(int number, const std::string& spillPath) : number(number), part(number, spillPath) {}

    void read(const Walk& walk, PendingFolder& folder);
    void entry(const Walk& walk, const PendingFolder& folder, const RawEntry& e, int64_t& bytes);
    void run(const Walk& walk);
};

// Lists one folder, passing its entries to entry, which fills found, the part and the report. A
// folder that cannot be opened or listed is noted as unreadable with its error; records made
// before the error stay.
void Thread::read(const Walk& walk, PendingFolder& folder) {
    prefix = folder.path;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (walk.options.live) {
        report.reset();
        report.kindBytes[uint8_t(kindOf(folder.context))] += folder.allocated;
    }

    int64_t before = part.spill.count();
    int64_t bytes = 0;
    int error = 0;
    int fd = openBeneath(walk, folder.path);
    if (fd < 0) {
        error = errno;
    } else {
        error = lister.forEach(fd, walkRequest, [&](const RawEntry& e) {
            entry(walk, folder, e, bytes);
            // A failed spill ends the listing early; run then sees the same failure and stops
            // working on its stack.
            return !part.spill.failure();
        });
        close(fd);
    }
    if (error) part.unreadable.push_back({folder.node, folder.path, error});

    // Added once per folder rather than per entry, so that the threads contend less for the shared
    // counters.
    walk.state.items.fetch_add(part.spill.count() - before, std::memory_order_relaxed);
    walk.state.bytes.fetch_add(bytes, std::memory_order_relaxed);

    if (walk.options.live) {
        // The recorder numbers the child folders consecutively in report order, so found must hold
        // the same folders in the same order as report.folders. This has to happen before run
        // moves them to the stack, where another thread may get them and needs their live ids.
        uint32_t first = walk.options.live->record(folder.live, report);
        for (size_t i = 0; i < found.size(); ++i) found[i].live = first + uint32_t(i);
    }
}

void Thread::entry(const Walk& walk, const PendingFolder& folder, const RawEntry& e, int64_t& bytes) {
    std::string_view name(reinterpret_cast<const char*>(e.name.data()), e.name.size());
    if (e.error != 0) {
        // An entry that came with an error gets no record and so no id; it is noted by its path
        // alone.
        part.unreadable.push_back({std::nullopt, prefix + std::string(name), int32_t(e.error)});
        return;
    }
    if (part.spill.failure()) return;

    if (e.type == ObjectType::folder && !walk.options.excluded.empty()) {
        // Matched by device and inode, whatever path leads there. An excluded folder leaves no
        // record at all, unlike a skipped one below.
        for (const auto& [device, inode] : walk.options.excluded)
            if (e.device == device && e.fileID == inode) return;
    }
    const uint8_t flags = Walker::nodeFlags(e, walk.device);
    Kind kind = kindOf(folder.context);
    bool enter = false;
    if (e.type == ObjectType::regular) {
        kind = KindRules::kindOfFile(e.name.data(), e.name.data() + e.name.size(), folder.context, cache);
    } else if (e.type == ObjectType::folder) {
        std::string childPath;
        childPath.reserve(prefix.size() + name.size());
        childPath = prefix;
        childPath += name;
        auto [display, named] = folder.childDisplay(childPath, name, walk.options.firmlinks);
        KindContext context = KindRules::context(name, display, folder.context);
        kind = kindOf(context);
        enter = !(flags & (NodeFlags::mountPoint | NodeFlags::cloudOnly));
        // The node and live ids are not known yet and stand at 0: node is set once the record is
        // written, live once the whole folder has been reported.
        if (enter) found.push_back({std::move(childPath), std::move(display), 0, context, named, 0, e.allocated});
    }

    // The count before the record is this entry's index in the part, 0 for the first. It must be
    // read before record is called, because the walk id and the clone and link lists refer to the
    // entry by it.
    const uint32_t local = uint32_t(part.spill.count());
    // Clipped instead of cast directly: a length of 65536 would wrap to 0.
    const uint16_t nameLength = uint16_t(std::min<size_t>(e.name.size(), 65535));
    part.spill.record(folder.node, e.name.data(), nameLength, flags, uint8_t(kind), e.allocated, e.logical,
                      e.modified, e.owner);
    if (part.spill.failure()) {
        // The folder queued above has no record its children could refer to, so it is taken back.
        if (enter) found.pop_back();
        return;
    }
    const uint64_t id = walkID(uint32_t(number), local);
    bytes += e.allocated;

    if (e.type == ObjectType::regular) {
        // A file that shares all its blocks is listed only as a full clone, whatever its link
        // count. One that may share some can be listed both as a partial clone and as a hard link.
        if (e.extendedFlags & extendedSharesAllBlocks) {
            part.fullClones.push_back({local, e.cloneID});
        } else if (e.extendedFlags & extendedMayShareBlocks) {
            part.partialClones.push_back({local, e.fileID});
            part.partialCloneFolders.insert(folder.path);
            // Its private size must be charged once however many names it has.
            if (e.linkCount >= 2) part.hardLinks.push_back({local, e.fileID});
        } else if (e.linkCount >= 2) {
            part.hardLinks.push_back({local, e.fileID});
        }
    }

    if (enter) {
        PendingFolder& child = found.back();
        child.node = id;
        // Tested after the record is written, so a skipped folder still appears as an entry, with
        // the reason noted against its id. Clearing enter makes its own bytes count in this
        // folder's live report, since it will have none itself.
        if (walk.options.skipped.count(child.path)) {
            part.unreadable.push_back({id, std::move(child.path), Unreadable::skippedCode});
            found.pop_back();
            enter = false;
        } else if (walk.options.live) {
            report.addFolder(e.name.data(), e.name.size());
        }
    }

    // For files that share no blocks: one of 3 MiB with a single name goes to files, one of 4 KiB
    // to kindBytes, and one of 4 KiB with two names to links alone.
    if (walk.options.live) {
        // The names the index builder groups as hard links.
        const bool linked = e.type == ObjectType::regular && e.linkCount >= 2 &&
                            !(e.extendedFlags & extendedSharesAllBlocks);
        const bool big = e.type == ObjectType::regular && e.allocated >= LiveReport::bigFile;
        if (big) report.addFile(e.name.data(), e.name.size(), e.allocated, uint8_t(kind));
        if (linked) report.addLink(e.fileID, id, e.allocated, e.linkCount, uint8_t(kind), big);
        // A folder that is entered reports its own bytes itself.
        else if (!big && !enter) report.kindBytes[uint8_t(kind)] += e.allocated;
    }
}

void Thread::run(const Walk& walk) {
    if (walk.options.forward) {
        // Copied into the lambda by value, because the part that holds it is returned from the
        // walk and outlives this thread.
        auto forward = walk.options.forward;
        int n = number;
        part.spill.forward = [forward, n](std::span<const uint8_t> chunk) { return forward(n, chunk); };
    }
    std::vector<PendingFolder> stack;
    int folders = 0;
    while (auto taken = walk.pool.take()) {
        stack.push_back(std::move(*taken));
        while (!stack.empty()) {
            // Taking the newest folder first goes depth first, which keeps the stack short.
            PendingFolder folder = std::move(stack.back());
            stack.pop_back();
            // A cancel leaves the inner loop but not the function: finishOne must still answer for
            // the taken folder, or threads waiting in take would never wake. Folders left in the
            // pool are then taken and dropped unread.
            if (walk.state.cancelled.load(std::memory_order_relaxed)) {
                stack.clear();
                break;
            }
            found.clear();
            read(walk, folder);
            if (part.spill.failure()) {
                walk.state.fail(part.spill.failure());
                stack.clear();
                break;
            }
            for (auto& child : found) stack.push_back(std::move(child));
            if (++folders == folderTextEvery) {
                folders = 0;
                walk.state.setFolder(folder.displayPath);
            }
            // With 5 folders on the stack, the 2 oldest are given away and 3 kept. At least 2 are
            // needed, so that one can go and one stay.
            if (stack.size() >= 2 && walk.pool.idle() >= 1) walk.pool.give(stack, stack.size() / 2);
        }
        // Called once per take, when the private stack is empty; folders given away were counted
        // separately by give.
        walk.pool.finishOne();
    }
    part.spill.finish(walk.options.syncLater ? PartSpill::Sync::later : PartSpill::Sync::now);
    // Finishing the spill can itself fail, so the failure is looked at once more; this also runs
    // after a cancel.
    if (part.spill.failure()) walk.state.fail(part.spill.failure());
}

// The single argument a thread receives; both pointers must stay valid until the thread is joined.
struct Start {
    const Walk* walk;
    Thread* thread;
};

void* threadMain(void* argument) {
    auto* start = static_cast<Start*>(argument);
    start->thread->run(*start->walk);
    return nullptr;
}

}  // namespace

// Shared blocks outrank extra names: a cloned file with two names is flagged sharesBlocks and not
// hardLinked, even where entry also lists it among the hard links.
uint8_t Walker::nodeFlags(const RawEntry& e, uint32_t device) {
    const uint8_t cloud = (e.flags & fileFlagDataless) ? NodeFlags::cloudOnly : 0;
    switch (e.type) {
    case ObjectType::regular:
        if (e.extendedFlags & (extendedMayShareBlocks | extendedSharesAllBlocks))
            return NodeFlags::file | cloud | NodeFlags::sharesBlocks;
        return NodeFlags::file | cloud | (e.linkCount >= 2 ? NodeFlags::hardLinked : 0);
    case ObjectType::folder:
        // Another file system below the root is recorded and left alone.
        if ((e.mountStatus & (mountStatusMountPoint | mountStatusTrigger)) || e.device != device)
            return NodeFlags::folder | cloud | NodeFlags::mountPoint;
        return NodeFlags::folder | cloud;
    case ObjectType::symlink: return NodeFlags::symlink | cloud;
    default: return NodeFlags::other | cloud;
    }
}

int Walker::processors() { return Processors::active(); }

// Four threads per processor, at most 256: 8 processors allow 32, and 100 allow 256 rather than
// 400.
int Walker::maxThreads() { return std::min(256, 4 * processors()); }

// A request of 0 or less gives one thread.
int Walker::clampThreads(int requested) { return std::clamp(requested, 1, maxThreads()); }

std::vector<IndexPart> Walker::walk(const PendingFolder& root, uint32_t device, const WalkOptions& options,
                                   WalkState& state) {
    const int threads = clampThreads(options.threads);
    FolderPool pool(root);
    // Kept open for the whole walk, as folders are opened relative to it. A failure does not stop
    // the walk: its errno is saved at once, and reading the root then notes it as unreadable.
    int rootFD = open(root.path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    Walk walk{options, state, pool, device, rootFD, rootFD < 0 ? errno : 0, root.path};
    if (walk.rootPrefix.empty() || walk.rootPrefix.back() != '/') walk.rootPrefix += '/';

    std::vector<std::unique_ptr<Thread>> workers;
    // Sized in advance because running threads hold pointers to its elements. The reserves below
    // keep push_back from reallocating, and so from throwing, while threads run.
    std::vector<Start> starts(size_t(threads), Start{});
    std::vector<pthread_t> running;
    workers.reserve(size_t(threads));
    running.reserve(size_t(threads));

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, walkerStack);
    // Each thread starts as soon as it is made: the first reads the root
    // while the others are still being made. Threads that run hold on to
    // what is made here, so nothing may unwind past them: a thread that
    // cannot be made is one fewer, as one that cannot start.
    for (int i = 0; i < threads; ++i) {
        try {
            workers.push_back(std::make_unique<Thread>(i, options.spillFolder + "/part-" + std::to_string(i)));
        } catch (const std::exception&) {
            if (running.empty()) {
                pthread_attr_destroy(&attributes);
                if (rootFD >= 0) close(rootFD);
                throw;
            }
            break;
        }
        starts[size_t(i)] = {&walk, workers[size_t(i)].get()};
        pthread_t handle;
        // The worker just made stays in workers without a thread; if it is the first, the calling
        // thread runs it below.
        if (pthread_create(&handle, &attributes, threadMain, &starts[size_t(i)]) != 0) break;
        running.push_back(handle);
    }
    pthread_attr_destroy(&attributes);
    // Threads are numbered without gaps: wait for the ones that started. If
    // none could start, this thread walks alone.
    if (running.empty()) workers[0]->run(walk);
    for (pthread_t handle : running) pthread_join(handle, nullptr);
    if (rootFD >= 0) close(rootFD);

    // At least 1, for the walk done by the calling thread alone. A worker whose thread did not
    // start lies beyond this count, so its part is left out.
    size_t ran = std::max<size_t>(1, running.size());
    std::vector<IndexPart> parts;
    parts.reserve(ran);
    for (size_t i = 0; i < ran; ++i) parts.push_back(std::move(workers[i]->part));
    return parts;
}

}  // namespace varnel
