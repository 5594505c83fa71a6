/*
 * Turns the kernel's mount table into entries, picks the entry holding a path, and asks the system
 * about the devices behind it. Text goes from readWhole through parse to parseLine; find tries the
 * mount id, then the longest path prefix, then a walk up the folders. uuid, label and isRemovable
 * start from blockDevices, whose numbers are matched against udev links or name sysfs folders.
 * Failures come back as an absent or empty result or as false.
 */
#include "VarnelCore/Platform/Mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace varnel::Mounts {
namespace {

// The whole text must be a number that fits T: "8x" stops from_chars before the end, and
// 4294967296 is out of range for a uint32_t, so both fail.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The fields are views into `line`, which must outlive them. Two spaces in a row give an empty
// field, so later positions don't shift.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

// Whether a comma-separated option list holds the word "ro".
bool hasReadOnly(std::string_view options) {
    while (!options.empty()) {
        const size_t comma = options.find(',');
        if (options.substr(0, comma) == "ro") return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

// Example: "25 1 8:2 / /data rw shared:7 - ext4 /dev/sda2 ro" has its separator at index 7, so the
// type is field 8, the source field 9 and the super-options field 10, whose "ro" makes the entry
// read-only.
std::optional<MountEntry> parseLine(std::string_view line) {
    const auto fields = splitFields(line);
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    size_t separator = 0;
    // The number of optional fields varies, so the "-" must be searched for; index 6 is the first
    // place it can stand.
    for (size_t i = 6; i < fields.size(); ++i) {
        if (fields[i] == "-") {
            separator = i;
            break;
        }
    }
    // The search starts at 6, so 0 can only mean that no separator was found. Type and source are
    // required; super-options may be missing.
    if (separator == 0 || fields.size() < separator + 3) return std::nullopt;

    MountEntry entry;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (!parseNumber(fields[0], entry.id) || !parseNumber(fields[1], entry.parentID) ||
        colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor))
        return std::nullopt;
    // Unescaping has to follow the split: a \040 undone earlier would become a space and cut the
    // path in two.
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.fileSystem = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    entry.readOnly = hasReadOnly(fields[5]) || (fields.size() > separator + 3 && hasReadOnly(fields[separator + 3]));
    if (entry.root.empty() || entry.mountPoint.empty() || entry.fileSystem.empty()) return std::nullopt;
    return entry;
}

bool readWhole(const char* path, std::string& text) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    ssize_t n;
    // Files under /proc report no size: read until the end.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fd);
    // n is 0 at the end of the file and negative after a failed read; then false is returned,
    // though `text` may already hold a part.
    return n == 0;
}

// `path` is `base` or lies below it, by whole components.
bool isUnder(std::string_view path, std::string_view base) {
    // The root needs its own case: the general rule would want a second "/" at index 1 and reject
    // "/home".
    if (base == "/") return !path.empty() && path[0] == '/';
    // The next character must be "/", so "/data" covers "/data/x" but not "/database".
    return path.starts_with(base) && (path.size() == base.size() || path[base.size()] == '/');
}

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Without a mount table: the highest folder above the path on the same device.
// Bind mounts of the same device are not told apart here.
std::optional<MountEntry> walkUp(const std::string& path) {
    auto current = realPath(path);
    struct stat st {};
    if (!current || ::stat(current->c_str(), &st) != 0) return std::nullopt;
    // `st` stays that of the starting path. If /mnt/usb is on another device than /mnt, a walk
    // from /mnt/usb/a stops with `current` at /mnt/usb.
    while (*current != "/") {
        // A path realpath gave has no "/" doubled or at its end, so its
        // parent ends at its last "/". (The general rule, Paths::parentFolder,
        // lies in a layer above this one.)
        const size_t slash = current->rfind('/');
        // For "/home" the slash is at 0 and the cut would be empty, so the root is named outright.
        std::string parent = slash == 0 ? std::string("/") : current->substr(0, slash);
        struct stat above {};
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != st.st_dev) break;
        *current = std::move(parent);
    }
    MountEntry entry;
    entry.major = major(st.st_dev);
    entry.minor = minor(st.st_dev);
    entry.root = "/";
    entry.mountPoint = std::move(*current);
    return entry;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the first byte counts, so a newline after the flag does no harm; an unreadable or empty
// file counts as no.
bool firstByteIsOne(const std::string& path) {
    std::string text;
    return readWhole(path.c_str(), text) && !text.empty() && text[0] == '1';
}

}  // namespace

std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. A first digit of at most 3 keeps
                // the value within one byte. The result isn't scanned again, so \134040 becomes a
                // backslash followed by "040".
                out.push_back(char((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> mounts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the text's end; `start` then passes the size and
        // the loop stops.
        if (end == std::string_view::npos) end = text.size();
        if (auto entry = parseLine(text.substr(start, end - start))) mounts.push_back(std::move(*entry));
        start = end + 1;
    }
    return mounts;
}

std::vector<MountEntry> read() {
    std::string text;
    if (!readWhole("/proc/self/mountinfo", text)) return {};
    return parse(text);
}

std::optional<MountEntry> find(const std::string& path, const std::vector<MountEntry>& mounts) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &st) != 0) return std::nullopt;
    // The kernel sets this bit only when it filled in stx_mnt_id; without it the field must not be
    // compared.
    if (st.stx_mask & STATX_MNT_ID) {
        for (const MountEntry& mount : mounts) {
            if (mount.id == st.stx_mnt_id) return mount;
        }
    }
    if (!mounts.empty()) {
        auto real = realPath(path);
        if (!real) return std::nullopt;
        const MountEntry* best = nullptr;
        for (const MountEntry& mount : mounts) {
            if (!isUnder(*real, mount.mountPoint)) continue;
            // With "/" and "/home" both covering /home/a, the longer "/home" wins; >= lets a later
            // mount on the same point replace an earlier one.
            if (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size()) best = &mount;
        }
        if (best != nullptr) return *best;
    }
    return walkUp(path);
}

std::optional<MountEntry> find(const std::string& path) { return find(path, read()); }

bool isNetwork(int64_t magic, std::string_view fileSystem) {
    // The comparison uses the low 32 bits: a sign-extended 0xFFFFFFFFFE534D42 becomes 0xFE534D42
    // and matches the SMB2 entry.
    static constexpr std::array<uint32_t, 13> networkMagics{
        0x6969,      // NFS
        0x517B,      // SMB
        0xFE534D42,  // SMB2
        0xFF534D42,  // CIFS
        0x00C36400,  // Ceph
        0x01021997,  // 9p
        0x5346414F,  // AFS (OpenAFS)
        0x6B414653,  // AFS (kAFS)
        0x73757245,  // Coda
        0x564C,      // NCP
        0x0BD00BD0,  // Lustre
        0x47504653,  // GPFS
        0x19830326,  // FhGFS / BeeGFS
    };
    // statfs types are 32-bit values; some systems sign-extend them.
    const uint32_t type = uint32_t(uint64_t(magic));
    if (std::find(networkMagics.begin(), networkMagics.end(), type) != networkMagics.end()) return true;

    static constexpr std::string_view networkTypes[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "ceph", "9p",
        "afs", "coda", "lustre", "gpfs", "beegfs", "davfs", "glusterfs",
    };
    // FUSE file systems that reach other machines, by the subtype after "fuse.".
    static constexpr std::string_view fuseNetworkTypes[] = {
        "sshfs", "rclone", "s3fs", "gcsfuse", "goofys", "mountpoint-s3", "s3backer", "davfs", "davfs2",
        "smbnetfs", "curlftpfs", "ftpfs", "httpfs", "httpdirfs", "glusterfs", "ceph-fuse", "juicefs",
        "gvfsd-fuse", "onedriver", "blobfuse", "blobfuse2", "google-drive-ocamlfuse", "afpfs",
    };
    for (std::string_view name : networkTypes) {
        if (fileSystem == name) return true;
    }
    if (fileSystem.starts_with("fuse.")) {
        // "fuse.sshfs" leaves "sshfs", which must match a whole name; a bare "fuse" has no subtype
        // to test and ends as false.
        const std::string_view subtype = fileSystem.substr(5);
        for (std::string_view name : fuseNetworkTypes) {
            if (subtype == name) return true;
        }
    }
    return false;
}

std::vector<dev_t> blockDevices(const MountEntry& mount) {
    std::vector<dev_t> devices;
    // Major 0 marks an anonymous device, which has no block device to look up.
    if (mount.major != 0) devices.push_back(makedev(mount.major, mount.minor));
    struct stat st {};
    // st_rdev is the device the node stands for, while st_dev would be the file system holding the
    // node. The search keeps a device already listed from being added twice.
    if (!mount.source.empty() && mount.source[0] == '/' && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode) && std::find(devices.begin(), devices.end(), st.st_rdev) == devices.end())
        devices.push_back(st.st_rdev);
    return devices;
}

std::optional<std::string> deviceLinkName(const std::string& folder, const std::vector<dev_t>& devices) {
    if (devices.empty()) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // readdir promises no order; sorting makes the choice repeatable when several links lead to
    // the same device.
    std::sort(names.begin(), names.end());
    std::optional<std::string> found;
    for (const std::string& name : names) {
        struct stat st {};
        // Flags of 0 follow the link to its device node. Names are resolved against the open
        // folder, so `dir` is closed only after this loop.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) != 0 || !S_ISBLK(st.st_mode)) continue;
        if (std::find(devices.begin(), devices.end(), st.st_rdev) != devices.end()) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string decodeLinkName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int high = hexDigit(name[i + 2]), low = hexDigit(name[i + 3]);
            if (high >= 0 && low >= 0) {
                // "My\x20Disk" gives 2 * 16 + 0 = 32 and so "My Disk"; an escape without two hex
                // digits is copied unchanged.
                out.push_back(char(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

std::optional<std::string> uuid(const MountEntry& mount, const std::string& folder) {
    return deviceLinkName(folder, blockDevices(mount));
}

std::optional<std::string> label(const MountEntry& mount, const std::string& folder) {
    auto name = deviceLinkName(folder, blockDevices(mount));
    if (!name) return std::nullopt;
    return decodeLinkName(*name);
}

bool isRemovable(const MountEntry& mount) {
    for (dev_t device : blockDevices(mount)) {
        // For device 8:1 this is /sys/dev/block/8:1, a link into the device tree, so "/.." after
        // it leads to the folder of the whole disk.
        const std::string base =
            "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
        if (firstByteIsOne(base + "/removable")) return true;
        // A partition has no flag of its own; its whole disk, one folder up, has.
        if (::access((base + "/partition").c_str(), F_OK) == 0 && firstByteIsOne(base + "/../removable")) return true;
    }
    return false;
}

}  // namespace varnel::Mounts
