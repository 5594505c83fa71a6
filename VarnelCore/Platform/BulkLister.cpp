#include "VarnelCore/Platform/BulkLister.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VarnelCore/Platform/Extents.h"
#include "VarnelCore/Platform/AttributeReader.h"

namespace varnel {
namespace {

struct Dirent64 {
    uint64_t ino;
    int64_t off;
    uint16_t reclen;
    uint8_t type;
    char name[];
};

constexpr unsigned statxMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_MTIME | STATX_INO | STATX_SIZE | STATX_BLOCKS;
constexpr int statxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

uint32_t objectType(uint16_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return ObjectType::regular;
    case S_IFDIR: return ObjectType::folder;
    case S_IFBLK: return ObjectType::blockDevice;
    case S_IFCHR: return ObjectType::characterDevice;
    case S_IFLNK: return ObjectType::symlink;
    case S_IFSOCK: return ObjectType::socket;
    case S_IFIFO: return ObjectType::fifo;
    default: return 0;
    }
}

// Appends fixed-width values to an entry under construction.
struct Packer {
    uint8_t* at;
    template <typename T>
    void put(T value) {
        std::memcpy(at, &value, sizeof(T));
        at += sizeof(T);
    }
};

// Upper bound of an entry's size before its name: length, returned set and
// every attribute.
constexpr size_t maxFixed = 4 + 20 + 4 + 8 + 4 + 4 + 16 + 4 + 4 + 8 + 4 + 4 + 8 + 8 + 8 + 8 + 8;

}  // namespace

BulkLister::BulkLister() : dirents_(direntBuffer) {}

void BulkLister::start(int folder) {
    folder_ = folder;
    at_ = end_ = 0;
    done_ = false;
    pendingError_ = 0;
}

bool BulkLister::canShare(uint32_t device) {
    if (hasLast_ && device == lastDevice_) return lastCanShare_;
    auto found = canShare_.find(device);
    bool can;
    if (found != canShare_.end()) {
        can = found->second;
    } else {
        struct statfs info;
        can = fstatfs(folder_, &info) == 0 && Extents::typeCanShare(int64_t(info.f_type));
        canShare_.emplace(device, can);
    }
    lastDevice_ = device;
    lastCanShare_ = can;
    hasLast_ = true;
    return can;
}

int BulkLister::next(const AttributeRequest& request, uint8_t* buffer, size_t capacity) {
    int count = 0;
    size_t used = 0;
    const bool wantsExtents = request.extended & (Attr::cloneID | Attr::extendedFlags | Attr::privateSize);
    for (;;) {
        if (at_ >= end_) {
            if (done_) break;
            if (pendingError_) {
                // Report what was listed first; the error comes with the next call.
                if (count > 0) return count;
                errno = pendingError_;
                done_ = true;
                return -1;
            }
            long n = syscall(SYS_getdents64, folder_, dirents_.data(), dirents_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                pendingError_ = errno;
                continue;
            }
            if (n == 0) {
                done_ = true;
                break;
            }
            at_ = 0;
            end_ = size_t(n);
        }
        auto* d = reinterpret_cast<const Dirent64*>(dirents_.data() + at_);
        const char* name = d->name;
        size_t nameLength = strnlen(name, d->reclen - offsetof(Dirent64, name));
        if ((nameLength == 1 && name[0] == '.') || (nameLength == 2 && name[0] == '.' && name[1] == '.')) {
            at_ += d->reclen;
            continue;
        }
        size_t need = (maxFixed + nameLength + 1 + 7) & ~size_t(7);
        if (capacity - used < need) {
            if (count == 0) {
                errno = ERANGE;
                return -1;
            }
            break;  // carries over
        }

        struct statx st;
        int error = 0;
        if (statx(folder_, name, statxFlags, statxMask, &st) != 0) {
            error = errno;
            if (error == ENOENT) {  // vanished since it was listed
                at_ += d->reclen;
                continue;
            }
        }

        uint8_t* entry = buffer + used;
        Packer p{entry + 4};
        uint32_t common = Attr::returned | Attr::name;
        uint32_t directory = 0, file = 0, extended = 0;
        uint32_t type = 0;
        Extents::Sharing sharing;
        if (error) {
            common |= Attr::error;
        } else {
            type = objectType(st.stx_mode);
            common |= request.common & (Attr::device | Attr::objectType | Attr::modified | Attr::owner |
                                        Attr::fileFlags | Attr::fileID);
            if (type == ObjectType::folder) directory = request.directory & Attr::mountStatus;
            file = request.file & (Attr::linkCount | Attr::logical | Attr::allocated);
            if (wantsExtents && type == ObjectType::regular &&
                canShare(uint32_t(makedev(st.stx_dev_major, st.stx_dev_minor)))) {
                extended = request.extended & (Attr::cloneID | Attr::extendedFlags | Attr::privateSize);
                sharing = Extents::read(folder_, name, int64_t(st.stx_blocks) * 512);
            }
        }
        p.put<uint32_t>(common);
        p.put<uint32_t>(0);
        p.put<uint32_t>(directory);
        p.put<uint32_t>(file);
        p.put<uint32_t>(extended);
        if (common & Attr::error) p.put<uint32_t>(uint32_t(error));
        uint8_t* reference = p.at;
        p.put<int32_t>(0);  // patched once the name's place is known
        p.put<uint32_t>(uint32_t(nameLength + 1));
        if (common & Attr::device) p.put<uint32_t>(uint32_t(makedev(st.stx_dev_major, st.stx_dev_minor)));
        if (common & Attr::objectType) p.put<uint32_t>(type);
        if (common & Attr::modified) {
            p.put<int64_t>(st.stx_mtime.tv_sec);
            p.put<int64_t>(st.stx_mtime.tv_nsec);
        }
        if (common & Attr::owner) p.put<uint32_t>(st.stx_uid);
        if (common & Attr::fileFlags) p.put<uint32_t>(0);
        if (common & Attr::fileID) p.put<uint64_t>(st.stx_ino);
        if (directory & Attr::mountStatus) {
            uint32_t status = 0;
            if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) status |= mountStatusMountPoint;
            if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_AUTOMOUNT) status |= mountStatusTrigger;
            p.put<uint32_t>(status);
        }
        // A folder's own blocks are real used space; its link count reads 1.
        if (file & Attr::linkCount) p.put<uint32_t>(type == ObjectType::folder ? 1 : st.stx_nlink);
        if (file & Attr::logical) p.put<int64_t>(int64_t(st.stx_size));
        if (file & Attr::allocated) p.put<int64_t>(int64_t(st.stx_blocks) * 512);
        if (extended & Attr::privateSize) p.put<int64_t>(sharing.privateSize);
        if (extended & Attr::cloneID) p.put<uint64_t>(sharing.cloneID);
        if (extended & Attr::extendedFlags) p.put<uint64_t>(sharing.extendedFlags);

        int32_t offset = int32_t(p.at - reference);
        std::memcpy(reference, &offset, 4);
        std::memcpy(p.at, name, nameLength);
        p.at[nameLength] = 0;
        p.at += nameLength + 1;
        size_t length = (size_t(p.at - entry) + 7) & ~size_t(7);
        std::memset(p.at, 0, length - size_t(p.at - entry));
        uint32_t length32 = uint32_t(length);
        std::memcpy(entry, &length32, 4);
        used += length;
        ++count;
        at_ += d->reclen;
    }
    return count;
}

}  // namespace varnel
