#pragma once
// A machine laid out under a folder for the volume source to read: a mount
// table, sysfs, udev links, fstab and os-release; and a space reader with
// fixed figures that records which mount points it was asked about. Names
// live in varnel::test.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Varnel/Platform/VolumeSource.h"
#include "support/TempFolder.h"

namespace varnel::test {

// Writes `text` at `path`, making the folders on the way.
inline void writeCreating(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}
// Makes a link at `path` to `target`, making the folders on the way.
inline void linkCreating(const std::string& target, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_symlink(target, path);
}

// A machine with a root disk, two btrfs subvolumes of one file system, a USB
// stick, a USB hard disk, a network share, a mount that never answers, and
// the mounts a desktop hides.
struct VolumeMachine {
    TempFolder folder;
    std::string root = folder.path();

    explicit VolumeMachine(bool rootLabel = true) {
        writeCreating(root + "/proc/self/mountinfo",
                      "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                      "21 27 0:20 / /proc rw - proc proc rw\n"
                      "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
                      "30 27 8:3 / /boot/efi rw - vfat /dev/sda3 rw\n"
                      "31 27 0:30 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                      "32 27 7:0 / /snap/core/123 ro - squashfs /dev/loop0 ro\n"
                      "40 27 0:40 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home\n"
                      "41 27 0:41 /@data /srv/data rw - btrfs /dev/sda2 rw,subvol=/@data\n"
                      "49 27 8:17 /photos /srv/photos-first rw - vfat /dev/sdb1 rw\n"
                      "50 27 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
                      "51 27 8:33 / /media/ann/Backup\\040Disk rw - ext4 /dev/sdc1 rw\n"
                      "52 27 0:52 / /mnt/nas rw - nfs4 server:/export rw\n"
                      "53 27 8:49 / /mnt/hidden rw - ext4 /dev/sdd1 rw\n"
                      "54 27 8:65 / /mnt/stalled rw - ext4 /dev/sde1 rw\n"
                      // A disc image, a stick write-protected, the stick once more, a
                      // folder of the stick bound elsewhere (listed before the stick's
                      // own mount), and a folder of the root disk bound elsewhere.
                      "60 27 11:0 / /media/ann/DVD ro,nosuid - iso9660 /dev/sr0 ro\n"
                      "61 27 8:81 / /media/ann/LOCKED rw - vfat /dev/sdf1 ro\n"
                      "62 27 8:17 / /mnt/stick\\040again rw - vfat /dev/sdb1 rw\n"
                      "63 27 8:17 /photos /srv/photos rw - vfat /dev/sdb1 rw\n"
                      "64 27 8:1 /home/ann/Music /srv/music rw - ext4 /dev/sda1 rw\n");
        for (const char* device : {"sda1", "sda2", "sda3", "sdb1", "sdc1", "sdd1", "sde1"}) {
            writeCreating(root + "/dev/" + device, "");
        }
        linkCreating("../../sda1", root + "/dev/disk/by-uuid/1111-root");
        if (rootLabel) linkCreating("../../sda1", root + "/dev/disk/by-label/System");
        linkCreating("../../sda2", root + "/dev/disk/by-uuid/2222-btrfs");
        linkCreating("../../sdb1", root + "/dev/disk/by-uuid/3333-stick");
        linkCreating("../../sdb1", root + "/dev/disk/by-label/STICK\\x20ONE");
        linkCreating("../../sdc1", root + "/dev/disk/by-uuid/4444-backup");
        // sysfs: the internal disk, a USB stick (removable) and a USB hard disk (not removable).
        writeCreating(root + "/sys/devices/pci0/ata1/block/sda/removable", "0\n");
        std::filesystem::create_directories(root + "/sys/devices/pci0/ata1/block/sda/sda1");
        std::filesystem::create_directories(root + "/sys/devices/pci0/ata1/block/sda/sda3");
        writeCreating(root + "/sys/devices/pci0/usb1/1-1/block/sdb/removable", "1\n");
        std::filesystem::create_directories(root + "/sys/devices/pci0/usb1/1-1/block/sdb/sdb1");
        writeCreating(root + "/sys/devices/pci0/usb2/2-1/block/sdc/removable", "0\n");
        std::filesystem::create_directories(root + "/sys/devices/pci0/usb2/2-1/block/sdc/sdc1");
        linkCreating("../../devices/pci0/ata1/block/sda/sda1", root + "/sys/dev/block/8:1");
        linkCreating("../../devices/pci0/usb1/1-1/block/sdb/sdb1", root + "/sys/dev/block/8:17");
        linkCreating("../../devices/pci0/usb2/2-1/block/sdc/sdc1", root + "/sys/dev/block/8:33");
        writeCreating(root + "/etc/fstab", "# <file system> <mount point> <type> <options>\n"
                                           "UUID=1111-root / ext4 defaults 0 1\n"
                                           "/dev/sdd1 /mnt/hidden ext4 defaults,x-gvfs-hide 0 2\n");
        writeCreating(root + "/etc/os-release",
                      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    }
};

// Answers every mount point with fixed figures, except "/mnt/stalled",
// which does not answer until released. Probe threads may outlive a call, so
// the reader owns what it touches (shared state, captured by value).
struct VolumeSpaces {
    struct State {
        std::mutex mutex;
        std::set<std::string> asked;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::function<std::optional<VolumeSpace>(const std::string&)> reader() {
        return [state = state, released = released](const std::string& mountPoint) -> std::optional<VolumeSpace> {
            {
                std::lock_guard lock(state->mutex);
                state->asked.insert(mountPoint);
            }
            if (mountPoint == "/mnt/stalled") released.wait();
            VolumeSpace space;
            space.mountPoint = mountPoint;
            space.capacity = 500'107'862'016;
            space.used = 123'000'000'000;
            return space;
        };
    }
    bool wasAsked(const std::string& mountPoint) {
        std::lock_guard lock(state->mutex);
        return state->asked.count(mountPoint) > 0;
    }
    ~VolumeSpaces() { release.set_value(); }
};

inline const MountedVolume* volumeAt(const std::vector<MountedVolume>& volumes, const std::string& mountPoint) {
    for (const MountedVolume& volume : volumes) {
        if (volume.mountPoint == mountPoint) return &volume;
    }
    return nullptr;
}

}  // namespace varnel::test
