// deleteImmediately: a recursive remove that works only on folder
// descriptors. Each folder is opened relative to the folder that listed it
// with O_NOFOLLOW, so a folder swapped for a symbolic link is never entered
// (the link itself is removed); each child folder is checked to lie on the
// item's own mount before anything inside it is touched, so another device,
// a bind mount or anything mounted inside is left intact.
//
// The walk is iterative with an explicit stack, so no tree is too deep for
// the thread's stack. Only the deepest `maxOpenFolders` folders keep their
// descriptors; a folder whose descriptor was given up is opened again
// through ".." of its child when the walk comes back to it, and must then be
// the same folder (device and inode) as before, or the delete stops.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Delete/ParentCheck.h"

namespace varnel::Deleter {

using namespace deleting;

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t listingBytes = 32 * 1024;
constexpr size_t maxOpenFolders = 64;
constexpr size_t maxDepth = 1 << 16;
constexpr int swappedCode = INT_MIN;  // not an errno: a folder is not the one that was opened
constexpr int maxRewinds = 2;

struct Folder {
    Descriptor fd;  // invalid while given up
    Place place;
    std::string name;  // in the folder above
    std::unique_ptr<char[]> listing;
    size_t at = 0, length = 0;
    int rewinds = 0;
    bool listFailed = false;
    std::set<std::string> kept;  // entries that could not be removed; not tried again
};

class TreeRemover {
public:
    TreeRemover(int parent, DeleteCounter* counter) : parent_(parent), counter_(counter) {}

    // 0 when everything is gone, else the first errno met, or swappedCode.
    int remove(const std::string& name, const Place& checked) {
        if (!S_ISDIR(checked.mode)) {
            if (::unlinkat(parent_, name.c_str(), 0) == 0) {
                counted();
                return 0;
            }
            // A folder that took the name after the check is not the checked item.
            return errno == EISDIR ? swappedCode : errno;
        }
        Descriptor fd(::openat(parent_, name.c_str(), folderFlags));
        if (!fd.valid()) return (errno == ELOOP || errno == ENOTDIR) ? swappedCode : errno;
        Place place;
        if (placeAt(fd.get(), "", place) != 0) return errno;
        if (!place.sameFile(checked) || !place.sameMount(checked) || place.mountRoot) return swappedCode;
        root_ = place;
        push(std::move(fd), place, name);
        while (!stack_.empty()) {
            const char* entryName = nullptr;
            unsigned char type = DT_UNKNOWN;
            int status = next(stack_.back(), entryName, type);
            if (status > 0) {
                const auto& kept = stack_.back().kept;
                if (kept.empty() || !kept.count(entryName)) removeEntry(entryName, type);
                continue;
            }
            if (status < 0) {
                note(errno);
                stack_.back().listFailed = true;
            }
            if (!finishFolder()) return swappedCode;
        }
        return firstError_;
    }

private:
    void counted() {
        if (counter_) counter_->add(1);
    }
    void note(int code) {
        if (firstError_ == 0) firstError_ = code;
    }

    void push(Descriptor fd, const Place& place, const std::string& name) {
        Folder folder;
        folder.fd = std::move(fd);
        folder.place = place;
        folder.name = name;
        stack_.push_back(std::move(folder));
        if (stack_.size() > maxOpenFolders) {
            Folder& far = stack_[stack_.size() - 1 - maxOpenFolders];
            far.fd.reset();
            far.listing.reset();
            far.at = far.length = 0;
        }
    }

    // 1 with the next entry other than "." and "..", 0 at the end, -1 on an error.
    static int next(Folder& folder, const char*& name, unsigned char& type) {
        for (;;) {
            while (folder.at < folder.length) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(folder.listing.get() + folder.at);
                folder.at += entry->d_reclen;
                const char* text = entry->d_name;
                if (text[0] == '.' && (text[1] == 0 || (text[1] == '.' && text[2] == 0))) continue;
                name = text;
                type = entry->d_type;
                return 1;
            }
            if (!folder.listing) folder.listing = std::make_unique<char[]>(listingBytes);
            ssize_t length = ::getdents64(folder.fd.get(), folder.listing.get(), listingBytes);
            if (length <= 0) return length < 0 ? -1 : 0;
            folder.at = 0;
            folder.length = size_t(length);
        }
    }

    void keep(const char* name, int code) {
        note(code);
        stack_.back().kept.insert(name);
    }

    void removeEntry(const char* name, unsigned char type) {
        Folder& folder = stack_.back();
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folder.fd.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) keep(name, errno);
                return;
            }
            isFolder = S_ISDIR(info.st_mode);
        }
        if (!isFolder) {
            if (::unlinkat(folder.fd.get(), name, 0) == 0) return counted();
            if (errno == ENOENT) return;
            if (errno != EISDIR) return keep(name, errno);
            // It became a folder since it was listed: taken as one below.
        }
        Descriptor child(::openat(folder.fd.get(), name, folderFlags));
        if (!child.valid()) {
            int code = errno;
            if (code == ELOOP || code == ENOTDIR) {
                // No longer a folder (a link or file took its name): the name
                // itself is removed, which never follows a link.
                if (::unlinkat(folder.fd.get(), name, 0) == 0) return counted();
                code = errno;
            }
            if (code != ENOENT) keep(name, code);
            return;
        }
        Place place;
        if (placeAt(child.get(), "", place) != 0) return keep(name, errno);
        // A mount inside the tree stays, and so does the folder holding it.
        if (!place.sameMount(root_) || place.mountRoot) return keep(name, EBUSY);
        if (stack_.size() >= maxDepth) return keep(name, ELOOP);
        push(std::move(child), place, name);
    }

    // Removes the listed-out folder on top of the stack from the folder
    // above, or rewinds it when entries appeared meanwhile. False when the
    // folder above, opened again, is not the one left.
    bool finishFolder() {
        const size_t index = stack_.size() - 1;
        Folder& folder = stack_[index];
        int above = parent_;
        if (index > 0) {
            Folder& up = stack_[index - 1];
            if (!up.fd.valid()) {
                Descriptor reopened(::openat(folder.fd.get(), "..", folderFlags));
                Place place;
                if (!reopened.valid() || placeAt(reopened.get(), "", place) != 0 || !place.sameFile(up.place) ||
                    !place.sameMount(up.place)) {
                    return false;
                }
                up.fd = std::move(reopened);
                up.at = up.length = 0;
            }
            above = up.fd.get();
        }
        if (::unlinkat(above, folder.name.c_str(), AT_REMOVEDIR) == 0) {
            counted();
            stack_.pop_back();
            return true;
        }
        int code = errno;
        if ((code == ENOTEMPTY || code == EEXIST) && folder.kept.empty() && !folder.listFailed &&
            folder.rewinds < maxRewinds && ::lseek(folder.fd.get(), 0, SEEK_SET) == 0) {
            // Entries created while it was listed, or missed by a listing
            // that changed under it: list it once more.
            ++folder.rewinds;
            folder.at = folder.length = 0;
            return true;
        }
        if (code != ENOENT) {
            note(code);
            if (index > 0) stack_[index - 1].kept.insert(folder.name);
        }
        stack_.pop_back();
        return true;
    }

    int parent_;
    DeleteCounter* counter_;
    Place root_;
    std::vector<Folder> stack_;
    int firstError_ = 0;
};

}  // namespace

void deleteImmediately(const std::string& path, DeleteCounter* counter, const std::optional<ItemIdentity>& expected) {
    CheckedItem checked;
    if (auto failure = openParent(path, checked)) throw *failure;
    // The name is looked at in its folder, opened without following links,
    // right before the remove; a folder is then opened itself and must be
    // the same item (TreeRemover), and is emptied through that descriptor.
    // What remains open is the moment between this look and the unlink of
    // a file, or the rmdir of the emptied folder's name: Linux removes names,
    // not open files, so no program (rm included) can close it.
    if (!isExpected(checked, expected)) throw changedFailure(path, true);
    int code = TreeRemover(checked.parent.get(), counter).remove(checked.name, checked.item);
    if (code == 0) return;
    bool there = existsAt(checked.parent.get(), checked.name);
    if (code == swappedCode) throw DeleteFailure{path, refusedCode, swappedSentence, there};
    throw errnoFailure(path, code, there);
}

}  // namespace varnel::Deleter
