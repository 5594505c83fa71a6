#include "VarnelCore/Delete/Deleter.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "VarnelCore/Delete/ParentCheck.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::Deleter {

using namespace deleting;

std::optional<std::string> refusal(const std::string& path) {
    CheckedItem checked;
    if (auto failure = openParent(path, checked)) return failure->reason;
    return std::nullopt;
}

std::optional<ItemIdentity> identify(const std::string& path) {
    Place place;
    if (path.empty()) return std::nullopt;
    if (placeAt(AT_FDCWD, path.c_str(), place) == 0) return place.identity();
    if (errno != ENAMETOOLONG) return std::nullopt;
    // A path longer than a system call takes (the deleter itself opens every
    // folder on its own): the folders above the item are opened a run of
    // them at a time, following links as the whole path would, and the item
    // is looked at in the last one.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;  // one name longer than any name
    const std::string_view folders(path.data(), slash);
    Descriptor held;
    int at = AT_FDCWD;
    size_t from = 0;
    if (path.front() == '/') {
        held.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!held.valid()) return std::nullopt;
        at = held.get();
        from = 1;
    }
    while (from < folders.size()) {
        size_t to = folders.size();
        if (to - from >= PATH_MAX) {
            to = folders.rfind('/', from + PATH_MAX - 1);
            if (to == std::string_view::npos || to <= from) return std::nullopt;
        }
        const std::string run(folders.substr(from, to - from));
        Descriptor next(::openat(at, run.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.valid()) return std::nullopt;
        held = std::move(next);
        at = held.get();
        from = to + 1;
    }
    if (placeAt(at, path.c_str() + slash + 1, place) != 0) return std::nullopt;
    return place.identity();
}

std::string changedSentence(const std::string& path) {
    return "\u201c" + Paths::lastComponent(path) + "\u201d changed after you chose it, so Varnel left it alone.";
}

bool canDeleteAsUser(const std::string& path) {
    CheckedItem checked;
    if (openParent(path, checked)) return false;
    // Removing a name takes write and search permission on its folder, for
    // the effective user (the helper runs with an effective uid of 0).
    if (::faccessat(checked.parent.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    const uid_t user = ::geteuid();
    // In a sticky folder (/tmp) only the owner of the item or of the folder
    // may remove it; root may always.
    if ((checked.parentPlace.mode & S_ISVTX) && user != 0 && checked.item.owner != user &&
        checked.parentPlace.owner != user) {
        return false;
    }
    // Not even root may remove an immutable or append-only item, nor take a
    // name out of an immutable or append-only folder.
    constexpr uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return !(checked.item.attributes & locked) && !(checked.parentPlace.attributes & locked);
}

std::string reason(int32_t code) {
    switch (code) {
    case EPERM:
    case EACCES: return "You don't have permission, or it is locked.";
    case ENOENT: return "It is no longer there.";
    case EBUSY: return "It is in use.";
    case EEXIST: return takenSentence;
    case EROFS: return readOnlySentence;
    default: {
        char buffer[256];
        // The GNU strerror_r, which may return a static text instead of filling the buffer.
        return ::strerror_r(code, buffer, sizeof buffer);
    }
    }
}

}  // namespace varnel::Deleter
