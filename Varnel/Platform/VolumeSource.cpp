#include "Varnel/Platform/VolumeSource.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "VarnelCore/Paths/LastComponent.h"

namespace varnel {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool under(const std::string& path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Places the system mounts for itself; a volume mounted there gets no card.
bool isSystemPlace(const std::string& mountPoint) {
    if (under(mountPoint, "/run/media")) return false;
    static constexpr std::array<std::string_view, 10> places{"/boot", "/efi", "/proc", "/sys", "/dev",
                                                             "/run", "/var", "/snap", "/tmp", "/usr"};
    return std::any_of(places.begin(), places.end(), [&](std::string_view place) { return under(mountPoint, place); });
}

// Which of the `candidates` (indices into `mounts`) show a file system, or a
// part of it, that another candidate already shows whole or in a larger
// part: a disk mounted twice, a folder of it bound elsewhere. Such a mount
// adds nothing but a second card with the same free space. The mount at
// "/" is kept first, then the ones showing their file system from nearer
// its top, then the first in the table. Subvolumes of one btrfs show
// folders side by side (/@, /@home), so each keeps its card.
std::vector<bool> secondMounts(const std::vector<MountEntry>& mounts, std::vector<size_t> candidates) {
    const auto depth = [](const std::string& root) { return root == "/" ? 0 : std::count(root.begin(), root.end(), '/'); };
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
        const bool aStartup = mounts[a].mountPoint == "/", bStartup = mounts[b].mountPoint == "/";
        if (aStartup != bStartup) return aStartup;
        return depth(mounts[a].root) < depth(mounts[b].root);
    });
    std::vector<bool> second(mounts.size(), false);
    std::vector<const MountEntry*> kept;
    for (size_t index : candidates) {
        const MountEntry& mount = mounts[index];
        second[index] = std::any_of(kept.begin(), kept.end(), [&](const MountEntry* shown) {
            return shown->major == mount.major && shown->minor == mount.minor &&
                   (shown->root == "/" || under(mount.root, shown->root));
        });
        if (!second[index]) kept.push_back(&mount);
    }
    return second;
}

// The options field of an fstab line, or "OPTS=" of a utab line.
bool hasHideOption(std::string_view options) {
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        if (options.substr(start, end - start) == "x-gvfs-hide") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

LinuxVolumes::LinuxVolumes(Config config) : config_(std::move(config)), probe_(config_.probeTimeout) {
    if (!config_.space) config_.space = &LinuxVolumes::statSpace;
    if (!config_.stat) config_.stat = &LinuxVolumes::statPath;
    if (!config_.resolve) config_.resolve = &LinuxVolumes::resolvePath;
}

std::optional<VolumeSpace> LinuxVolumes::statSpace(const std::string& mountPoint) {
    struct statvfs st {};
    if (::statvfs(mountPoint.c_str(), &st) != 0) return std::nullopt;
    VolumeSpace space = VolumeSpace::fromBlocks(st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize ? st.f_frsize : st.f_bsize);
    space.mountPoint = mountPoint;
    return space;
}

bool LinuxVolumes::isPseudo(const std::string& fileSystem) {
    static constexpr std::array<std::string_view, 31> pseudo{
        "proc",       "sysfs",     "devtmpfs", "devpts",    "tmpfs",      "ramfs",       "securityfs", "cgroup",
        "cgroup2",    "pstore",    "efivarfs", "bpf",       "debugfs",    "tracefs",     "configfs",   "fusectl",
        "mqueue",     "hugetlbfs", "autofs",   "binfmt_misc", "rpc_pipefs", "nsfs",      "overlay",    "squashfs",
        "selinuxfs",  "nfsd",      "fuse.portal", "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.snapfuse", "erofs"};
    return std::find(pseudo.begin(), pseudo.end(), fileSystem) != pseudo.end();
}

std::vector<MountEntry> LinuxVolumes::mountTable() const {
    return Mounts::parse(readText(config_.root + "/proc/self/mountinfo"));
}

// By text alone: the mount whose mount point is the longest prefix of the
// path (the last of equal ones lies on top). Never touches the path.
std::optional<MountEntry> LinuxVolumes::mountOf(const std::string& path, const std::vector<MountEntry>& mounts) const {
    const MountEntry* best = nullptr;
    for (const MountEntry& mount : mounts) {
        if (!under(path, mount.mountPoint) && mount.mountPoint != "/") continue;
        if (!best || mount.mountPoint.size() >= best->mountPoint.size()) best = &mount;
    }
    if (!best) return std::nullopt;
    return *best;
}

// The udev link in `folder` that leads to the mount's source device: by the
// resolved paths of link and source, which also works for btrfs (whose
// mount-table device is anonymous); else, on this system, by device number.
std::optional<std::string> LinuxVolumes::linkName(const std::string& folder, const MountEntry& mount) const {
    if (!mount.source.starts_with("/dev/")) return std::nullopt;
    const auto source = canonical(config_.root + mount.source);
    if (source) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir((config_.root + folder).c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (canonical(config_.root + folder + "/" + name) == source) return Mounts::decodeLinkName(name);
        }
    }
    if (config_.root.empty()) {
        if (auto name = Mounts::deviceLinkName(folder, Mounts::blockDevices(mount))) return Mounts::decodeLinkName(*name);
    }
    return std::nullopt;
}

ScanTarget::Volume LinuxVolumes::identityOf(const MountEntry& mount) const {
    ScanTarget::Volume volume;
    volume.mountPoint = mount.mountPoint;
    volume.mountRoot = mount.root;
    volume.uuid = linkName("/dev/disk/by-uuid", mount);
    volume.label = linkName("/dev/disk/by-label", mount);
    return volume;
}

// Removable and internal from sysfs: the disk's "removable" attribute (a
// partition asks its whole disk), and a disk on USB counts as external.
void LinuxVolumes::readDevice(const MountEntry& mount, MountedVolume& volume) const {
    uint32_t major = mount.major, minor = mount.minor;
    if (major == 0 && mount.source.starts_with("/dev/")) {
        struct stat st {};
        if (::stat((config_.root + mount.source).c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            major = ::major(st.st_rdev);
            minor = ::minor(st.st_rdev);
        }
    }
    volume.isInternal = true;
    if (major == 0) return;
    const auto device =
        canonical(config_.root + "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (!device) return;
    std::string removable = readText(*device + "/removable");
    if (removable.empty()) removable = readText(Paths::parentFolder(*device) + "/removable");
    volume.isRemovable = removable.starts_with("1");
    volume.isInternal = !volume.isRemovable && device->find("/usb") == std::string::npos;
}

std::vector<std::string> LinuxVolumes::hiddenByOption() const {
    return hiddenMountPoints(readText(config_.root + "/etc/fstab"), readText(config_.root + "/run/mount/utab"));
}

std::vector<std::string> LinuxVolumes::hiddenMountPoints(const std::string& fstabText, const std::string& utabText) {
    std::vector<std::string> hidden;
    std::istringstream fstab(fstabText);
    for (std::string line; std::getline(fstab, line);) {
        std::istringstream fields(line);
        std::string source, target, type, options;
        if (!(fields >> source >> target >> type >> options) || source.starts_with("#")) continue;
        if (hasHideOption(options)) hidden.push_back(Mounts::unescape(target));
    }
    // Mounts made with user options (mount(8), udisks) keep them in utab.
    std::istringstream utab(utabText);
    for (std::string line; std::getline(utab, line);) {
        std::istringstream fields(line);
        std::string target;
        bool hide = false;
        for (std::string field; fields >> field;) {
            if (field.starts_with("TARGET=")) target = Mounts::unescape(field.substr(7));
            if (field.starts_with("OPTS=")) hide = hasHideOption(field.substr(5));
        }
        if (hide && !target.empty()) hidden.push_back(target);
    }
    return hidden;
}

std::vector<MountedVolume> LinuxVolumes::volumes() {
    const std::vector<MountEntry> mounts = mountTable();
    const std::vector<std::string> hidden = hiddenByOption();
    // Read-only mounts (a disc image, a write-protected stick) are always
    // full: they would show as 100 % used and alert for ever. The startup
    // volume stays, even on a system whose root is mounted read-only.
    std::vector<bool> browsable(mounts.size());
    std::vector<size_t> shown;
    for (size_t index = 0; index < mounts.size(); ++index) {
        const MountEntry& mount = mounts[index];
        browsable[index] = mount.mountPoint == "/" ||
                           (!mount.readOnly && !isPseudo(mount.fileSystem) && !isSystemPlace(mount.mountPoint) &&
                            std::find(hidden.begin(), hidden.end(), mount.mountPoint) == hidden.end());
        if (browsable[index] && !Mounts::isNetwork(0, mount.fileSystem)) shown.push_back(index);
    }
    const std::vector<bool> second = secondMounts(mounts, std::move(shown));
    std::vector<MountedVolume> result;
    result.reserve(mounts.size());
    for (size_t index = 0; index < mounts.size(); ++index) {
        const MountEntry& mount = mounts[index];
        MountedVolume volume;
        volume.mountPoint = mount.mountPoint;
        volume.fileSystem = mount.fileSystem;
        volume.isLocal = !Mounts::isNetwork(0, mount.fileSystem);
        const bool isStartup = mount.mountPoint == "/";
        volume.isBrowsable = browsable[index] && !second[index];
        if (volume.isLocal) {
            // Network sources name no local device; nothing of theirs is looked up.
            volume.identity = identityOf(mount);
            readDevice(mount, volume);
        } else {
            volume.identity.mountPoint = mount.mountPoint;
            volume.identity.mountRoot = mount.root;
        }
        volume.name = volume.identity.label;
        if (isStartup) volume.name = startupName();
        if (volume.isLocal && volume.isBrowsable) {
            auto space = config_.space;
            const std::string point = mount.mountPoint;
            volume.space = probe_.run<std::optional<VolumeSpace>>(point, [space, point] { return space(point); })
                               .value_or(std::nullopt);
        }
        result.push_back(std::move(volume));
    }
    return result;
}

ScanTarget LinuxVolumes::identify(const std::string& path) {
    const std::vector<MountEntry> mounts = mountTable();
    const auto mount = mountOf(path, mounts);
    if (mount && Mounts::isNetwork(0, mount->fileSystem)) {
        ScanTarget::Volume volume;
        volume.mountPoint = mount->mountPoint;
        volume.mountRoot = mount->root;
        return ScanTarget::identify(path, volume);
    }
    if (config_.root.empty()) return ScanTarget::identify(path);
    return ScanTarget::identify(path, mount ? identityOf(*mount) : ScanTarget::Volume{});
}

bool LinuxVolumes::statPath(const std::string& path, bool folder) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (!folder || S_ISDIR(st.st_mode));
}

std::optional<bool> LinuxVolumes::probePath(const std::string& path, bool folder) {
    const auto mount = mountOf(path, mountTable());
    if (mount && Mounts::isNetwork(0, mount->fileSystem)) {
        auto stat = config_.stat;
        return probe_.run<bool>(mount->mountPoint, [stat, path, folder] { return stat(path, folder); });
    }
    return config_.stat(path, folder);
}

bool LinuxVolumes::exists(const std::string& path) { return probePath(path, false).value_or(false); }
bool LinuxVolumes::isFolder(const std::string& path) { return probePath(path, true).value_or(false); }

FolderLookup LinuxVolumes::resolvePath(const std::string& path) {
    // What every call on such a path says; realpath would tidy some of them
    // into a short one that no other call could reach by this name.
    if (path.size() >= PATH_MAX) return {std::nullopt, ENAMETOOLONG};
    errno = 0;
    const auto resolved = canonical(path);
    if (!resolved) return {std::nullopt, errno != 0 ? errno : ENOENT};
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0) return {std::nullopt, errno};
    if (!S_ISDIR(st.st_mode)) return {std::nullopt, ENOTDIR};
    return {resolved, 0};
}

FolderLookup LinuxVolumes::lookUpFolder(const std::string& path) {
    // Always on a probe: wherever the path lies, one of its links may lead
    // onto a mount that hangs. Keyed by the path, so one that hangs holds up
    // no other; asked again while it still hangs, it answers at once.
    auto resolve = config_.resolve;
    return probe_.run<FolderLookup>("resolve " + path, [resolve, path] { return resolve(path); })
        .value_or(FolderLookup{std::nullopt, ETIMEDOUT});
}

std::string LinuxVolumes::startupName() {
    for (const MountEntry& mount : mountTable()) {
        if (mount.mountPoint != "/") continue;
        if (auto label = linkName("/dev/disk/by-label", mount); label && !label->empty()) return *label;
    }
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::istringstream lines(readText(config_.root + file));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    return "Linux";
}

}  // namespace varnel
