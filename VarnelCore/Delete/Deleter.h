#pragma once
// Removing the user's items from disk: to the Trash and back, or at once.
//
// Used by the application as the logged-in user and by the helper as root,
// so every action starts with the same parent check and refuses the same
// items with the same words:
//   - only plain absolute paths (no empty, "." or ".." pieces);
//   - never the operating system's own folders (every top-level folder, and
//     everything inside /bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin,
//     /sys and /usr, also when reached through a bind mount of them), but
//     not what lies inside /run/media, /run/mount (removable drives) and
//     /usr/local (the local administrator's);
//   - every folder above the item opened one by one from "/" without
//     following symbolic links;
//   - never the top of a volume (another device, or the root of a mount);
//   - never an item on a read-only volume.
// The check leaves the parent folder open, and every later step works
// relative to that descriptor, never through the full path again: a folder
// above swapped for a symbolic link after the check changes nothing.
//
// Threads: Deleter keeps no state; its functions may run on any thread, at
// the same time for different paths. A DeleteCounter is written by the
// deleting thread and read by any other.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

// The error of every action, with one whole sentence for the user.
struct DeleteFailure {
    std::string path;
    int32_t code = 0;    // an errno value, or Deleter::refusedCode
    std::string reason;  // a sentence ending in a full stop, or the system's strerror text
    bool stillThere = false;  // something is at `path` after the failure (lstat); always true for refusals
    bool operator==(const DeleteFailure&) const = default;
};

// Entries removed so far, shared between the deleting thread and a thread
// that shows progress. Relaxed ordering: the count orders nothing else.
class DeleteCounter {
public:
    int64_t removed() const { return count_.load(std::memory_order_relaxed); }
    void add(int64_t entries) { count_.fetch_add(entries, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> count_{0};
};

namespace Deleter {

inline constexpr int32_t refusedCode = -1;

// The refusal sentence of the parent check (or the sentence of the system
// call that failed during it); absent when the item may be deleted.
std::optional<std::string> refusal(const std::string& path);

// Whether the effective user may remove the item from its folder: the check
// passes, the folder grants write and search, the sticky-bit rule allows it,
// and neither the item nor its folder is immutable or append-only. Says
// nothing about the contents of a folder.
bool canDeleteAsUser(const std::string& path);

// Moves the item into the freedesktop.org Trash of its volume and gives its
// new path there: the home trash when it is on the same mount, else
// <top of the mount>/.Trash/<uid> or <top of the mount>/.Trash-<uid>. Never
// copies across volumes. A refusal of the check throws code -1 with
// stillThere true.
std::string moveToTrash(const std::string& path);

// The Trash folder a move of the item at `path` (or of anything on its
// mount) would use, by the rule moveToTrash follows, without creating
// anything: the home trash when the data home is on that mount, else
// <top>/.Trash/<uid> when <top>/.Trash is a real sticky folder, else
// <top>/.Trash-<uid>. The folder need not exist. Absent when `path` is not
// a plain full path of something that exists.
std::optional<std::string> trashFolder(const std::string& path);

// Moves an item out of a Trash's files folder back to `to`, then removes
// its .trashinfo. A taken name (anything, even a dangling link) throws
// code 17 with `to` as the path; both items stay where they are.
void putBack(const std::string& from, const std::string& to);

// Removes the item and, for a folder, everything inside it, working only on
// folder descriptors and never entering another device or mount. A mount
// inside the folder is left intact and the delete fails with EBUSY. Every
// removed entry is added to `counter` when given, as it goes; entries
// removed before a failure stay removed and counted.
void deleteImmediately(const std::string& path, DeleteCounter* counter = nullptr);

// The sentence for an errno value.
std::string reason(int32_t code);

}  // namespace Deleter
}  // namespace varnel
