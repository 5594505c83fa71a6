/*
 * Turns a folder's directory records into attribute entries. peek() refills a buffer of records
 * and gives the current name without moving on, examine() fills an entry from one statx and, where
 * wanted, an extent map, and consume() steps to the next record. next() runs these three and packs
 * the result in the layout AttributeReader::parse() reads. Position, end of folder and a held-back
 * error live in the lister from start() on, so a listing can spread over several calls; names
 * point into the record buffer, which the next refill overwrites.
 */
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
#include "VarnelCore/Platform/ScanTime.h"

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
    // No bounds are checked here; next() makes sure there is room for the whole entry before it
    // packs.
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
        // A failing fstatfs counts as no, and the answer is kept, so a device costs a lister at
        // most one such call.
        can = fstatfs(folder_, &info) == 0 && Extents::typeCanShare(int64_t(info.f_type));
        canShare_.emplace(device, can);
    }
    lastDevice_ = device;
    lastCanShare_ = can;
    hasLast_ = true;
    return can;
}

int BulkLister::peek(const char*& name, size_t& nameLength) {
    for (;;) {
        if (at_ >= end_) {
            if (done_) return 0;
            long n = syscall(SYS_getdents64, folder_, dirents_.data(), dirents_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                done_ = true;
                return -1;
            }
            if (n == 0) {
                done_ = true;
                return 0;
            }
            at_ = 0;
            end_ = size_t(n);
        }
        auto* d = reinterpret_cast<const Dirent64*>(dirents_.data() + at_);
        name = d->name;
        // The name starts at byte 19 and the record may be padded, so its length comes from the
        // NUL: a 24-byte record leaves at most 5 bytes to search.
        nameLength = strnlen(name, d->reclen - offsetof(Dirent64, name));
        if ((nameLength == 1 && name[0] == '.') || (nameLength == 2 && name[0] == '.' && name[1] == '.')) {
            at_ += d->reclen;
            continue;
        }
        return 1;
    }
}

// Only the position moves: the name from peek() stays readable until peek() refills the buffer.
void BulkLister::consume() { at_ += reinterpret_cast<const Dirent64*>(dirents_.data() + at_)->reclen; }

bool BulkLister::examine(const char* name, size_t nameLength, const AttributeRequest& request, Examined& out) {
    out = Examined{};
    RawEntry& e = out.entry;
    e.name = {reinterpret_cast<const uint8_t*>(name), nameLength};
    out.common = Attr::returned | Attr::name;
    struct statx st;
    if (statx(folder_, name, statxFlags, statxMask, &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return false;  // vanished since it was listed
        // The entry is still reported, with only its name and the error; the other sets stay
        // empty.
        out.common |= Attr::error;
        e.error = uint32_t(error);
        return true;
    }
    const uint32_t type = objectType(st.stx_mode);
    const auto device = uint32_t(makedev(st.stx_dev_major, st.stx_dev_minor));
    out.common |= request.common & (Attr::device | Attr::objectType | Attr::modified | Attr::owner |
                                    Attr::fileFlags | Attr::fileID);
    if (out.common & Attr::device) e.device = device;
    if (out.common & Attr::objectType) e.type = type;
    if (out.common & Attr::modified) {
        // The unconverted time is kept because next() packs it and parse() does its own
        // conversion.
        out.seconds = st.stx_mtime.tv_sec;
        out.nanoseconds = st.stx_mtime.tv_nsec;
        e.modified = scanTime(out.seconds);
    }
    if (out.common & Attr::owner) e.owner = st.stx_uid;
    if (out.common & Attr::fileID) e.fileID = st.stx_ino;
    // Other types leave the bit out, so their packed entries have no mount status field.
    if (type == ObjectType::folder) out.directory = request.directory & Attr::mountStatus;
    if (out.directory & Attr::mountStatus) {
        // stx_attributes_mask names the attributes the file system can report; a bit counts only
        // when set in both.
        if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) e.mountStatus |= mountStatusMountPoint;
        if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_AUTOMOUNT) e.mountStatus |= mountStatusTrigger;
    }
    out.file = request.file & (Attr::linkCount | Attr::logical | Attr::allocated);
    // A folder's own blocks are real used space; its link count reads 1.
    if (out.file & Attr::linkCount) e.linkCount = type == ObjectType::folder ? 1 : st.stx_nlink;
    if (out.file & Attr::logical) e.logical = int64_t(st.stx_size);
    // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 of them are
    // 4096 bytes.
    if (out.file & Attr::allocated) e.allocated = int64_t(st.stx_blocks) * 512;
    const bool wantsExtents = request.extended & (Attr::cloneID | Attr::extendedFlags | Attr::privateSize);
    // The cheap tests run first, since an extent map means opening the file. When one fails, the
    // extended set stays empty and privateSize keeps its -1.
    if (wantsExtents && type == ObjectType::regular && canShare(device)) {
        out.extended = request.extended & (Attr::cloneID | Attr::extendedFlags | Attr::privateSize);
        const Extents::Sharing sharing = Extents::read(folder_, name, int64_t(st.stx_blocks) * 512);
        if (out.extended & Attr::privateSize) e.privateSize = sharing.privateSize;
        if (out.extended & Attr::cloneID) e.cloneID = sharing.cloneID;
        if (out.extended & Attr::extendedFlags) e.extendedFlags = sharing.extendedFlags;
    }
    return true;
}

int BulkLister::next(const AttributeRequest& request, uint8_t* buffer, size_t capacity) {
    // peek() marked the folder done when it failed, so the call after this one returns 0.
    if (pendingError_) {
        // The entries listed before the failure went with the last call.
        errno = pendingError_;
        pendingError_ = 0;
        return -1;
    }
    int count = 0;
    size_t used = 0;
    Examined examined;
    for (;;) {
        const char* name = nullptr;
        size_t nameLength = 0;
        const int got = peek(name, nameLength);
        if (got == 0) break;
        if (got < 0) {
            // Report what was listed first; the error comes with the next call.
            if (count > 0) pendingError_ = errno;
            return count > 0 ? count : -1;
        }
        // The worst case, with every attribute returned, rounded up to 8: maxFixed is 124, so a
        // 5-byte name needs (124 + 5 + 1 + 7) & ~7 = 136 bytes. Testing this before examine()
        // spares a statx for an entry that would be put off.
        size_t need = (maxFixed + nameLength + 1 + 7) & ~size_t(7);
        if (capacity - used < need) {
            // Not even one entry fits. The name has not been consumed, so a call with a larger
            // buffer gets it.
            if (count == 0) {
                errno = ERANGE;
                return -1;
            }
            break;  // carries over
        }
        const bool kept = examine(name, nameLength, request, examined);
        // Consumed whether kept or not, or a vanished name would come up again and again. The name
        // copied below is still intact, as only peek() overwrites the buffer.
        consume();
        if (!kept) continue;

        const RawEntry& e = examined.entry;
        uint8_t* entry = buffer + used;
        Packer p{entry + 4};
        p.put<uint32_t>(examined.common);
        p.put<uint32_t>(0);
        p.put<uint32_t>(examined.directory);
        p.put<uint32_t>(examined.file);
        p.put<uint32_t>(examined.extended);
        if (examined.common & Attr::error) p.put<uint32_t>(e.error);
        // parse() counts the offset from the start of this pair: with no fields after it, the name
        // lies at offset 8.
        uint8_t* reference = p.at;
        p.put<int32_t>(0);  // patched once the name's place is known
        p.put<uint32_t>(uint32_t(nameLength + 1));
        if (examined.common & Attr::device) p.put<uint32_t>(e.device);
        if (examined.common & Attr::objectType) p.put<uint32_t>(e.type);
        if (examined.common & Attr::modified) {
            p.put<int64_t>(examined.seconds);
            p.put<int64_t>(examined.nanoseconds);
        }
        if (examined.common & Attr::owner) p.put<uint32_t>(e.owner);
        // examine() fills in no file flags, yet the returned set names them when asked, so four
        // zero bytes must hold their place for parse().
        if (examined.common & Attr::fileFlags) p.put<uint32_t>(0);
        if (examined.common & Attr::fileID) p.put<uint64_t>(e.fileID);
        if (examined.directory & Attr::mountStatus) p.put<uint32_t>(e.mountStatus);
        if (examined.file & Attr::linkCount) p.put<uint32_t>(e.linkCount);
        if (examined.file & Attr::logical) p.put<int64_t>(e.logical);
        if (examined.file & Attr::allocated) p.put<int64_t>(e.allocated);
        if (examined.extended & Attr::privateSize) p.put<int64_t>(e.privateSize);
        if (examined.extended & Attr::cloneID) p.put<uint64_t>(e.cloneID);
        if (examined.extended & Attr::extendedFlags) p.put<uint64_t>(e.extendedFlags);

        int32_t offset = int32_t(p.at - reference);
        std::memcpy(reference, &offset, 4);
        std::memcpy(p.at, name, nameLength);
        p.at[nameLength] = 0;
        p.at += nameLength + 1;
        // Padding keeps the next entry at a multiple of 8 from the buffer's start: 38 bytes used
        // become a length of 40, and the two left over are zeroed.
        size_t length = (size_t(p.at - entry) + 7) & ~size_t(7);
        std::memset(p.at, 0, length - size_t(p.at - entry));
        uint32_t length32 = uint32_t(length);
        std::memcpy(entry, &length32, 4);
        used += length;
        ++count;
    }
    return count;
}

}  // namespace varnel
