#pragma once
// The parent check shared by every action of the deleter, and the small
// descriptor tools the actions use. Internal to VarnelCore/Delete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"

namespace varnel::deleting {

inline constexpr const char* plainPathSentence = "Only a plain full path can be deleted.";
inline constexpr const char* systemSentence = "It belongs to the operating system.";
inline constexpr const char* linkAboveSentence = "A folder above it is a symbolic link or not a folder.";
inline constexpr const char* volumeTopSentence = "It is the top of a volume.";
inline constexpr const char* readOnlySentence = "It is on a read-only volume.";
inline constexpr const char* swappedSentence = "It changed while it was being deleted.";
inline constexpr const char* takenSentence = "Another item now has its name.";
inline constexpr const char* noTrashSentence = "There is no Trash on its volume that is safe to use.";
inline constexpr const char* notInTrashSentence = "It is not in the Trash.";
inline constexpr const char* inTrashSentence = "It is already in the Trash.";

// An owned file descriptor, closed when it goes away.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Where a file lives: its device and inode, and the mount it was reached
// through (0 when the kernel does not say). Bind mounts share device and
// inode with their source, so the mount id tells them apart.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount = 0;
    bool mountRoot = false;
    mode_t mode = 0;
    uid_t owner = 0;
    uint64_t attributes = 0;  // STATX_ATTR_* that the file system reported
    int64_t birth = 0;        // nanoseconds since 1970; 0 where the file system gives none
    ItemIdentity identity() const {
        return {uint64_t(device), uint64_t(inode), uint32_t(mode & S_IFMT), birth};
    }
    bool sameFile(const Place& other) const { return device == other.device && inode == other.inode; }
    bool sameMount(const Place& other) const {
        return device == other.device && (mount == 0 || other.mount == 0 || mount == other.mount);
    }
};

// statx relative to `dirfd` (name "" for the descriptor itself), never
// following a final symbolic link. -1 with errno on failure.
int placeAt(int dirfd, const char* name, Place& place);

// The pieces of a plain full path: "/a/b" gives {"a", "b"}. Absent for a
// relative path, "/", empty pieces, "." or "..", or a NUL byte.
std::optional<std::vector<std::string>> plainPieces(const std::string& path);

// What the parent check opened.
struct CheckedItem {
    Descriptor parent;                 // O_PATH descriptor of the folder holding the item
    std::vector<std::string> folders;  // the folders from "/" down to the parent
    std::string name;                  // the item's name in `parent`
    Place parentPlace;
    Place item;                        // filled by openParent, not by openFolderAbove
};

// The whole check. On failure gives the failure for `path` (its errno, or
// code -1 with stillThere true for a refusal).
std::optional<DeleteFailure> openParent(const std::string& path, CheckedItem& checked);
// The same without looking at the item itself, for a name that is to be
// taken (the destination of a put back): plain path, system folders, the
// folders above opened without following links, a read-only volume.
std::optional<DeleteFailure> openFolderAbove(const std::string& path, CheckedItem& checked);

DeleteFailure refusalFor(const std::string& path, const char* sentence);
// The failure of an item that is not the one chosen (changedCode).
DeleteFailure changedFailure(const std::string& path, bool stillThere);
// Whether the checked item is the expected one (always, without one).
bool isExpected(const CheckedItem& checked, const std::optional<ItemIdentity>& expected);
DeleteFailure errnoFailure(const std::string& path, int code, bool stillThere);
// Whether anything is at `name` in `dirfd`, without following a link.
bool existsAt(int dirfd, const std::string& name);
// The same for a full path (of any length), for failures that happen before
// any folder is open.
bool existsAtPath(const std::string& path);

// renameat2 with RENAME_NOREPLACE: never overwrites, never copies.
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);

}  // namespace varnel::deleting
