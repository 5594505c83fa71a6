/*
 * Keeps unsaved scans in a private folder on a memory file system for as long as the object lives.
 * The constructor goes through the places in order, clears each of abandoned folders, then makes
 * and locks a folder of its own and points the store at it. The destructor undoes this, and the
 * sweep can also be run by itself. Folder name, owner and lock together decide what a sweep may
 * remove.
 */
#include "VarnelCore/Saved/UnsavedScans.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "VarnelCore/Index/FileWriter.h"

namespace varnel {
namespace {

// "varnel-unsaved-<uid>-": only this user's folders are ever removed.
std::string prefix() { return "varnel-unsaved-" + std::to_string(::getuid()) + "-"; }

// Folders of processes that died with unsaved scans, nobody holding them.
int removeAbandonedIn(const std::string& place) {
    const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and `fd`
    // stays open for the fstatat and removal calls below.
    const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        ::close(fd);
        return 0;
    }
    const std::string mine = prefix();
    // Names are gathered first, so that no folder is removed while readdir is still going through
    // the place.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).substr(0, mine.size()) == mine) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        struct stat st;
        // Anyone can make an entry with our prefix in a shared place such as /dev/shm, so a
        // symbolic link, a plain file or another user's folder is passed over.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() && removeUnheldScratch(fd, name))
            ++removed;
    }
    ::close(fd);
    return removed;
}

}  // namespace

std::vector<std::string> UnsavedScans::memoryPlaces() {
    std::vector<std::pair<uint64_t, std::string>> found;
    std::vector<std::string> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') candidates.emplace_back(runtime);
    candidates.emplace_back("/dev/shm");
    for (const std::string& place : candidates) {
        struct statfs st {};
        if (::statfs(place.c_str(), &st) != 0) continue;
        if (st.f_type != TMPFS_MAGIC && st.f_type != RAMFS_MAGIC) continue;
        if (::access(place.c_str(), W_OK | X_OK) != 0) continue;
        found.emplace_back(uint64_t(st.f_bavail) * uint64_t(st.f_bsize), place);
    }
    // Stable, so with equal room the runtime folder stays ahead of /dev/shm.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> places;
    for (auto& [room, place] : found) places.push_back(std::move(place));
    return places;
}

int UnsavedScans::removeAbandoned(std::vector<std::string> places) {
    if (places.empty()) places = memoryPlaces();
    int removed = 0;
    for (const std::string& place : places) removed += removeAbandonedIn(place);
    return removed;
}

UnsavedScans::UnsavedScans(std::vector<std::string> places) : store_(std::string()) {
    if (places.empty()) places = memoryPlaces();
    // Reported when there is no place to try; otherwise the last failure replaces it.
    int code = ENOENT;
    for (const std::string& place : places) {
        removeAbandonedIn(place);
        // Another process's sweep may take the folder between mkdir and the lock. `hold` then
        // gives ENOENT and a new name is tried, three in all; other errors move on to the next
        // place.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string path = place + "/" + prefix() + newUUID();
            if (::mkdir(path.c_str(), 0700) != 0) {
                code = errno;
                break;
            }
            code = ScratchLock::hold(path, lock_);
            if (code == 0) {
                store_ = SavedScanStore(std::move(path), SavedScanStore::JournalRoom::none);
                return;
            }
            if (code != ENOENT) {
                ::rmdir(path.c_str());
                break;
            }
        }
    }
    throw std::system_error(code, std::generic_category(), "no memory folder for unsaved scans");
}

UnsavedScans::~UnsavedScans() {
    std::error_code ignored;
    // Removed while still locked, so that no sweep takes the folder for an abandoned one halfway
    // through.
    std::filesystem::remove_all(store_.folder(), ignored);
    lock_.release();
}

}  // namespace varnel
