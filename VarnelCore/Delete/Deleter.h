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
#include <vector>

namespace varnel {

// What an item is, apart from the path that leads to it: recorded when the
// user chooses the item and compared again right before it is acted on, so
// that another item that took the path in between (a folder renamed and
// another moved in, a file replaced by `mv`, a link) is left alone. The
// birth time, where the file system keeps one, tells a reused inode number
// from the item that had it.
struct ItemIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t type = 0;   // the S_IFMT bits of its mode
    int64_t birth = 0;   // nanoseconds since 1970; 0 where the file system gives none
    bool operator==(const ItemIdentity&) const = default;
    // Device, inode and type equal, and the birth times where both are known.
    bool sameItem(const ItemIdentity& other) const {
        return device == other.device && inode == other.inode && type == other.type &&
               (birth == 0 || other.birth == 0 || birth == other.birth);
    }
};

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
// The item at the path is not the one that was chosen: nothing was done to it.
inline constexpr int32_t changedCode = -2;
// A move to the Trash of something that is in a Trash already (or is one):
// nothing was done to it. Deleting it at once, or emptying the Trash, is
// what removes it.
inline constexpr int32_t inTrashCode = -3;

// The identity of whatever is at `path` now, never following a final
// symbolic link, also for a path longer than PATH_MAX; absent when nothing
// is there or it cannot be looked at.
std::optional<ItemIdentity> identify(const std::string& path);

// "“name” changed after you chose it, so Varnel left it alone.", with the
// last component of `path`.
std::string changedSentence(const std::string& path);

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
//
// With `expected`, the name is looked at in its folder (opened without
// following links) right before the move and must be that item, or the
// move throws changedCode and touches nothing; after the move, the item
// found in the Trash must be it too, or it is moved back and the same
// failure thrown. A move that does not finish removes its .trashinfo.
// Something in a Trash folder already (trashHolding) throws inTrashCode
// and stays where it is: moved again, its record would lose its item and a
// new one would point into the Trash.
std::string moveToTrash(const std::string& path, const std::optional<ItemIdentity>& expected = std::nullopt);

// The Trash folder a move of the item at `path` (or of anything on its
// mount) would use, by the rule moveToTrash follows, without creating
// anything: the home trash when the data home is on that mount, else
// <top>/.Trash/<uid> when <top>/.Trash is a real sticky folder, else
// <top>/.Trash-<uid>. The folder need not exist. Absent when `path` is not
// a plain full path of something that exists.
std::optional<std::string> trashFolder(const std::string& path);

// The Trash folder that `path` lies in, or is, given as the leading part of
// `path`: the home Trash (the data home's, and the default
// ~/.local/share/Trash), or a <top>/.Trash-<uid> or <top>/.Trash/<uid> of
// any user at the top of a mount, files/ and info/ alike. The folders are
// looked at from "/" down without following links, and the home Trash is
// known by its identity, also where a bind mount leads to it. Absent when the path
// lies in no Trash or cannot be looked at.
std::optional<std::string> trashHolding(const std::string& path);

// Moves an item out of a Trash's files folder back to `to`, then removes
// its .trashinfo. A taken name (anything, even a dangling link) throws
// code 17 with `to` as the path; both items stay where they are.
void putBack(const std::string& from, const std::string& to);

// Removes the item and, for a folder, everything inside it, working only on
// folder descriptors and never entering another device or mount. A mount
// inside the folder is left intact and the delete fails with EBUSY. Every
// removed entry is added to `counter` when given, as it goes; entries
// removed before a failure stay removed and counted.
//
// With `expected`, the name in its folder must be that item right before
// anything is removed (else changedCode, nothing touched); a folder is then
// opened itself, must still be that item, and is emptied through that
// descriptor.
void deleteImmediately(const std::string& path, DeleteCounter* counter = nullptr,
                       const std::optional<ItemIdentity>& expected = std::nullopt);

// Removes the .trashinfo files of a Trash folder (holding files/ and
// info/) that describe no item in its files/ folder and were written more
// than `olderThanSeconds` ago (a younger one may belong to a move at
// work). What a move cut short by a crash leaves behind. Gives how many
// went; a Trash that cannot be opened safely gives 0.
int64_t removeStrayTrashInfo(const std::string& trash, int64_t olderThanSeconds = 60);

// Removes the .trashinfo files that moves of the items at `paths` wrote
// and left without their item: those in the Trash a move of each would use
// whose item is not in the Trash's files/ folder and whose former path is
// that item's, written as moveToTrash writes it; or that are empty, named
// as a move of an item of that name names its record, and older than a
// write takes (a move killed between making its record and writing it).
// What a move cut short (its process killed before the move) leaves
// behind; the records of items in the Trash, of other paths and other
// names stay. Only for moves that no process is still making. Gives how
// many went.
int64_t removeTrashInfoLeftBy(const std::vector<std::string>& paths);

// The sentence for an errno value.
std::string reason(int32_t code);

}  // namespace Deleter
}  // namespace varnel
