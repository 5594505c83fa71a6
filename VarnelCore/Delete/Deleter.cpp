#include "VarnelCore/Delete/Deleter.h"

#include <cerrno>
#include <cstring>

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
    if (path.empty() || placeAt(AT_FDCWD, path.c_str(), place) != 0) return std::nullopt;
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
