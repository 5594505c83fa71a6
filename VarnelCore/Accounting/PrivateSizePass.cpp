/*
 * Splits the given folders among threads, lists each folder and gathers the private sizes of
 * partly cloned regular files by file id. Each share fills a map of its own and takes the lock
 * only once, to merge that map into the shared result after its last folder.
 */
#include "VarnelCore/Accounting/PrivateSizePass.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "VarnelCore/Platform/BulkLister.h"

namespace varnel {
namespace {

constexpr AttributeRequest privateRequest{Attr::walkCommon, Attr::walkDirectory, Attr::walkFile,
                                          Attr::privateSizeExtended};

void listShare(const std::vector<std::string>& folders, size_t first, size_t step,
               std::unordered_map<uint64_t, int64_t>& shared, std::mutex& lock) {
    std::unordered_map<uint64_t, int64_t> local;
    BulkLister lister;
    // Shares interleave without overlap: with 5 folders and a step of 2, first 0 takes folders 0,
    // 2 and 4, and first 1 takes 1 and 3.
    for (size_t i = first; i < folders.size(); i += step) {
        int fd = open(folders[i].c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        lister.forEach(fd, privateRequest, [&](const RawEntry& e) {
            // The may-share flag must be set and the shares-all flag clear, so full clones are
            // left out, as are negative sizes.
            if (e.error == 0 && e.type == ObjectType::regular &&
                (e.extendedFlags & (extendedMayShareBlocks | extendedSharesAllBlocks)) == extendedMayShareBlocks &&
                e.privateSize >= 0)
                local[e.fileID] = e.privateSize;
            return true;
        });
        close(fd);
    }
    std::lock_guard guard(lock);
    for (const auto& [id, size] : local) shared.emplace(id, size);  // an id already present keeps its value
}

}  // namespace

std::unordered_map<uint64_t, int64_t> PrivateSizePass::run(const std::vector<std::string>& folders, int threads) {
    std::unordered_map<uint64_t, int64_t> shared;
    if (folders.empty()) return shared;
    size_t count = threads < 1 ? 1 : std::min(size_t(threads), folders.size());
    std::mutex lock;
    std::vector<std::thread> running;
    running.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        try {
            running.emplace_back(listShare, std::cref(folders), i, count, std::ref(shared), std::ref(lock));
        } catch (const std::system_error&) {
            // Could not start: this share is listed here instead.
            listShare(folders, i, count, shared, lock);
        }
    }
    // The threads hold references to folders, shared and lock, so all must end before this
    // returns.
    for (auto& thread : running) thread.join();
    return shared;
}

}  // namespace varnel
