#include "VarnelCore/Delete/ParentCheck.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>  // RENAME_NOREPLACE
#include <string_view>

namespace varnel::deleting {

namespace {

constexpr int searchFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Top-level folders that hold the operating system; every top-level name
// beginning with "lib" counts too (lib, lib32, lib64, libx32, libexec...).
bool isSystemName(std::string_view name) {
    static constexpr std::string_view names[] = {"bin", "boot", "dev", "etc", "proc", "run", "sbin", "sys", "usr"};
    if (name.substr(0, 3) == "lib") return true;
    for (auto system : names) {
        if (name == system) return true;
    }
    return false;
}

// Folders directly inside a system folder that are not the system's: the
// mount points of removable drives (/run/media/<user>/..., /run/mount) and
// the local administrator's /usr/local. What lies inside them is judged like
// anything else; the folders themselves stay the system's.
bool isOpenChild(std::string_view system, std::string_view child) {
    if (system == "run") return child == "media" || child == "mount";
    if (system == "usr") return child == "local";
    return false;
}

// The identities of "/" and of the system folders, found afresh for each
// check since mounts change. A folder of the same identity reached through
// another path (a bind mount) is the same folder.
struct SystemPlaces {
    struct Folder {
        Place place;
        std::string name;  // its top-level name
    };
    Place root;
    std::vector<Folder> folders;
    // Whether `place` is a system folder whose item `child` (a folder on the
    // way down, not the item itself) is still the system's. False for
    // anything that is not a system folder.
    bool protects(const Place& place, std::string_view child) const {
        bool found = false;
        for (const auto& folder : folders) {
            if (!folder.place.sameFile(place)) continue;
            // One folder may be reached under two names (/lib linked to usr/lib).
            if (isOpenChild(folder.name, child)) return false;
            found = true;
        }
        return found;
    }
};

bool readSystemPlaces(int rootFd, SystemPlaces& places) {
    if (placeAt(rootFd, "", places.root) != 0) return false;
    Descriptor listing(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return false;
    alignas(8) char buffer[8192];
    for (;;) {
        ssize_t length = ::getdents64(listing.get(), buffer, sizeof buffer);
        if (length < 0) return false;
        if (length == 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (!isSystemName(entry->d_name)) continue;
            // Followed on purpose: /lib may be a link to usr/lib, whose folder is then protected.
            struct statx info {};
            if (::statx(rootFd, entry->d_name, 0, STATX_TYPE | STATX_INO, &info) != 0) continue;
            if (!S_ISDIR(info.stx_mode)) continue;
            SystemPlaces::Folder folder;
            folder.place.device = makedev(info.stx_dev_major, info.stx_dev_minor);
            folder.place.inode = info.stx_ino;
            folder.name = entry->d_name;
            places.folders.push_back(std::move(folder));
        }
    }
    return true;
}

// Steps shared by both checks: the plain path, the system folders, and the
// walk down to the parent without following links.
std::optional<DeleteFailure> walkToParent(const std::string& path, CheckedItem& checked) {
    auto pieces = plainPieces(path);
    if (!pieces) return refusalFor(path, plainPathSentence);
    // A top-level item, or anything inside a system folder unless it lies
    // below one of the folder's open children.
    if (pieces->size() == 1) return refusalFor(path, systemSentence);
    const bool belowOpenChild = pieces->size() > 2 && isOpenChild((*pieces)[0], (*pieces)[1]);
    if (isSystemName(pieces->front()) && !belowOpenChild) return refusalFor(path, systemSentence);

    Descriptor current(::open("/", searchFlags));
    if (!current.valid()) {
        int code = errno;
        return errnoFailure(path, code, existsAtPath(path));
    }
    SystemPlaces system;
    if (!readSystemPlaces(current.get(), system)) {
        int code = errno;
        return errnoFailure(path, code, existsAtPath(path));
    }
    Place place = system.root;
    for (size_t i = 0; i + 1 < pieces->size(); ++i) {
        Descriptor next(::openat(current.get(), (*pieces)[i].c_str(), searchFlags | O_NOFOLLOW));
        int code = errno;
        current = std::move(next);
        if (!current.valid()) {
            if (code == ELOOP || code == ENOTDIR) return refusalFor(path, linkAboveSentence);
            return errnoFailure(path, code, existsAtPath(path));
        }
        if (placeAt(current.get(), "", place) != 0) {
            code = errno;
            return errnoFailure(path, code, existsAtPath(path));
        }
        // A system folder, also one reached through another path, unless the
        // way goes on into one of its open children; or "/" itself reached
        // through a bind mount, whose children are top-level items.
        const std::string_view onward = i + 2 < pieces->size() ? std::string_view((*pieces)[i + 1]) : std::string_view();
        if (system.protects(place, onward)) return refusalFor(path, systemSentence);
        if (place.sameFile(system.root) && i + 2 == pieces->size()) return refusalFor(path, systemSentence);
    }
    checked.parent = std::move(current);
    checked.parentPlace = place;
    checked.name = pieces->back();
    pieces->pop_back();
    checked.folders = std::move(*pieces);
    return std::nullopt;
}

// The volume must take writes. statvfs reports the mount's own read-only
// flag as well as the file system's.
std::optional<DeleteFailure> checkWritable(const std::string& path, CheckedItem& checked) {
    struct statvfs volume {};
    if (::fstatvfs(checked.parent.get(), &volume) != 0) {
        int code = errno;
        bool there = existsAt(checked.parent.get(), checked.name);
        checked.parent.reset();
        return errnoFailure(path, code, there);
    }
    if (volume.f_flag & ST_RDONLY) {
        checked.parent.reset();
        return refusalFor(path, readOnlySentence);
    }
    return std::nullopt;
}

}  // namespace

int placeAt(int dirfd, const char* name, Place& place) {
    struct statx info {};
    int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID | STATX_BTIME,
                &info) != 0) {
        return -1;
    }
    place.birth = (info.stx_mask & STATX_BTIME)
                      ? int64_t(info.stx_btime.tv_sec) * 1000000000 + int64_t(info.stx_btime.tv_nsec)
                      : 0;
    place.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    place.inode = info.stx_ino;
    place.mount = (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0;
    place.mountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    place.mode = info.stx_mode;
    place.owner = info.stx_uid;
    place.attributes = info.stx_attributes & info.stx_attributes_mask;
    return 0;
}

std::optional<std::vector<std::string>> plainPieces(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> pieces;
    size_t start = 1;
    for (;;) {
        size_t end = path.find('/', start);
        std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
        pieces.push_back(std::move(piece));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

std::optional<DeleteFailure> openParent(const std::string& path, CheckedItem& checked) {
    if (auto failure = walkToParent(path, checked)) return failure;
    if (placeAt(checked.parent.get(), checked.name.c_str(), checked.item) != 0) {
        int code = errno;
        bool there = existsAt(checked.parent.get(), checked.name);
        checked.parent.reset();
        return errnoFailure(path, code, there);
    }
    // A mount point, including a bind mount of a folder of the same device.
    if (checked.item.device != checked.parentPlace.device || checked.item.mountRoot ||
        !checked.item.sameMount(checked.parentPlace)) {
        checked.parent.reset();
        return refusalFor(path, volumeTopSentence);
    }
    return checkWritable(path, checked);
}

std::optional<DeleteFailure> openFolderAbove(const std::string& path, CheckedItem& checked) {
    if (auto failure = walkToParent(path, checked)) return failure;
    return checkWritable(path, checked);
}

DeleteFailure refusalFor(const std::string& path, const char* sentence) {
    return DeleteFailure{path, Deleter::refusedCode, sentence, true};
}

DeleteFailure changedFailure(const std::string& path, bool stillThere) {
    return DeleteFailure{path, Deleter::changedCode, Deleter::changedSentence(path), stillThere};
}

bool isExpected(const CheckedItem& checked, const std::optional<ItemIdentity>& expected) {
    return !expected || expected->sameItem(checked.item.identity());
}

DeleteFailure errnoFailure(const std::string& path, int code, bool stillThere) {
    return DeleteFailure{path, code, Deleter::reason(code), stillThere};
}

bool existsAt(int dirfd, const std::string& name) {
    struct stat info {};
    return ::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool existsAtPath(const std::string& path) { return Deleter::identify(path).has_value(); }

int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // Called through syscall() so that no particular C library version is needed.
    return int(::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE));
}

}  // namespace varnel::deleting
