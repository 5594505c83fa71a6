// The volume source on fixture trees: a mount table, sysfs, udev links,
// fstab and os-release laid out under a folder, and a space reader that
// records which mount points it was asked about.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/VolumeCard.h"
#include "support/DiskFree.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}
void link(const std::string& target, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
}

// A machine with a root disk, two btrfs subvolumes of one file system, a USB
// stick, a USB hard disk, a network share, a mount that never answers, and
// the mounts a desktop hides.
struct Machine {
    test::TempFolder folder;
    std::string root = folder.path();

    explicit Machine(bool rootLabel = true) {
        write(root + "/proc/self/mountinfo",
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
        for (const char* device : {"sda1", "sda2", "sda3", "sdb1", "sdc1", "sdd1", "sde1"}) write(root + "/dev/" + device, "");
        link("../../sda1", root + "/dev/disk/by-uuid/1111-root");
        if (rootLabel) link("../../sda1", root + "/dev/disk/by-label/System");
        link("../../sda2", root + "/dev/disk/by-uuid/2222-btrfs");
        link("../../sdb1", root + "/dev/disk/by-uuid/3333-stick");
        link("../../sdb1", root + "/dev/disk/by-label/STICK\\x20ONE");
        link("../../sdc1", root + "/dev/disk/by-uuid/4444-backup");
        // sysfs: the internal disk, a USB stick (removable) and a USB hard disk (not removable).
        write(root + "/sys/devices/pci0/ata1/block/sda/removable", "0\n");
        fs::create_directories(root + "/sys/devices/pci0/ata1/block/sda/sda1");
        fs::create_directories(root + "/sys/devices/pci0/ata1/block/sda/sda3");
        write(root + "/sys/devices/pci0/usb1/1-1/block/sdb/removable", "1\n");
        fs::create_directories(root + "/sys/devices/pci0/usb1/1-1/block/sdb/sdb1");
        write(root + "/sys/devices/pci0/usb2/2-1/block/sdc/removable", "0\n");
        fs::create_directories(root + "/sys/devices/pci0/usb2/2-1/block/sdc/sdc1");
        link("../../devices/pci0/ata1/block/sda/sda1", root + "/sys/dev/block/8:1");
        link("../../devices/pci0/usb1/1-1/block/sdb/sdb1", root + "/sys/dev/block/8:17");
        link("../../devices/pci0/usb2/2-1/block/sdc/sdc1", root + "/sys/dev/block/8:33");
        write(root + "/etc/fstab", "# <file system> <mount point> <type> <options>\n"
                                   "UUID=1111-root / ext4 defaults 0 1\n"
                                   "/dev/sdd1 /mnt/hidden ext4 defaults,x-gvfs-hide 0 2\n");
        write(root + "/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    }
};

// Answers every mount point with fixed figures, except "/mnt/stalled",
// which does not answer until released. Probe threads may outlive a call, so
// the reader owns what it touches (shared state, captured by value).
struct Spaces {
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
    ~Spaces() { release.set_value(); }
};

const MountedVolume* find(const std::vector<MountedVolume>& volumes, const std::string& mountPoint) {
    for (const MountedVolume& volume : volumes) {
        if (volume.mountPoint == mountPoint) return &volume;
    }
    return nullptr;
}

TEST(VolumeSource, cardsOfAFixtureMachine) {
    Machine machine;
    Spaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    const std::vector<VolumeCard> cards = VolumeCards::make(volumes, QLocale(QLocale::English, QLocale::UnitedStates));

    std::vector<std::string> shown;
    for (const VolumeCard& card : cards) shown.push_back(card.scanRoot + " " + card.name + " " + card.detail + " " + card.symbol);
    const std::vector<std::string> expected{
        "/ System Internal \u00B7 500.11 GB internaldrive",
        "/media/ann/Backup Disk Backup Disk External \u00B7 500.11 GB externaldrive",
        "/media/ann/STICK STICK ONE Removable \u00B7 500.11 GB externaldrive",
        "/srv/data data Internal \u00B7 500.11 GB internaldrive",
        "/home home Internal \u00B7 500.11 GB internaldrive",
    };
    EXPECT_EQ(shown, expected);

    // The network share is listed, not local, and was never asked for its space.
    const MountedVolume* nas = find(volumes, "/mnt/nas");
    ASSERT_NE(nas, nullptr);
    EXPECT_FALSE(nas->isLocal);
    EXPECT_FALSE(spaces.wasAsked("/mnt/nas"));
    // Hidden mounts are not asked either.
    for (const char* hidden : {"/proc", "/sys", "/boot/efi", "/run/user/1000", "/snap/core/123", "/mnt/hidden",
                               "/media/ann/DVD", "/media/ann/LOCKED", "/mnt/stick again", "/srv/photos",
                               "/srv/photos-first", "/srv/music"}) {
        EXPECT_FALSE(spaces.wasAsked(hidden)) << hidden;
        ASSERT_NE(find(volumes, hidden), nullptr) << hidden;
        EXPECT_FALSE(find(volumes, hidden)->isBrowsable) << hidden;
    }
}

// A read-only root still is the startup volume, and a mount of the root
// disk listed before "/" does not take its card.
TEST(VolumeSource, theStartupVolumeKeepsItsCardFirst) {
    test::TempFolder folder;
    write(folder / "proc/self/mountinfo", "20 1 8:1 /srv /srv/early rw - ext4 /dev/sda1 rw\n"
                                          "27 1 8:1 / / ro,relatime - ext4 /dev/sda1 ro\n");
    Spaces spaces;
    LinuxVolumes source({folder.path(), std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_FALSE(find(volumes, "/srv/early")->isBrowsable);
    EXPECT_TRUE(find(volumes, "/")->isBrowsable);
    EXPECT_TRUE(find(volumes, "/")->space.has_value());
}

// What statvfs tells, as df tells it: free space is what the user may
// still write (df's Avail), never the root reserve on top.
TEST(VolumeSource, freeSpaceIsWhatDfCallsAvailable) {
    test::TempFolder folder;
    if (test::expectSpaceAsDf({"/", folder.path(), "/dev/shm"}, &LinuxVolumes::statSpace) == 0) {
        GTEST_SKIP() << "df is not available";
    }
}

TEST(VolumeSource, subvolumesSharingAUUIDAreTwoVolumes) {
    Machine machine;
    Spaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    const MountedVolume* home = find(volumes, "/home");
    const MountedVolume* data = find(volumes, "/srv/data");
    ASSERT_TRUE(home && data);
    EXPECT_EQ(home->identity.uuid, std::optional<std::string>("2222-btrfs"));
    EXPECT_EQ(data->identity.uuid, std::optional<std::string>("2222-btrfs"));
    const ScanTarget homeTarget = ScanTarget::identify("/home", home->identity);
    const ScanTarget dataTarget = ScanTarget::identify("/srv/data", data->identity);
    EXPECT_EQ(homeTarget.volumeUUID, std::optional<std::string>("2222-btrfs:/@home"));
    EXPECT_EQ(dataTarget.volumeUUID, std::optional<std::string>("2222-btrfs:/@data"));
    // The same identities come from identifying a path afresh.
    EXPECT_EQ(source.identify("/srv/data/projects").volumeUUID, dataTarget.volumeUUID);
    EXPECT_EQ(source.identify("/srv/data/projects").pathInVolume, "/projects");
}

TEST(VolumeSource, aStalledMountCostsOneTimeOutAndNoCard) {
    Machine machine;
    Spaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(100), spaces.reader(), {}});
    // Returns although the stalled mount never answers, without a card for it.
    for (int round = 0; round < 3; ++round) {
        const std::vector<MountedVolume> volumes = source.volumes();
        const MountedVolume* stalled = find(volumes, "/mnt/stalled");
        ASSERT_NE(stalled, nullptr);
        EXPECT_FALSE(stalled->space.has_value());
        // Later rounds do not start another probe while the first still hangs.
        EXPECT_EQ(source.probe().running(), 1u);
    }
}

TEST(VolumeSource, startupNameIsTheRootLabelElseThePrettyName) {
    {
        Machine machine(true);
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(), "System");
    }
    {
        Machine machine(false);
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(),
                  "Debian GNU/Linux 12 (bookworm)");
        std::filesystem::remove(machine.root + "/etc/os-release");
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(), "Linux");
    }
}

// A share that stopped answering: its paths are identified from the mount
// table alone, and their stat runs on a probe thread that gives up.
TEST(VolumeSource, aDeadNetworkShareNeverBlocksTheCaller) {
    Machine machine;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto stats = std::make_shared<std::atomic<int>>(0);
    LinuxVolumes::Config config{machine.root, std::chrono::milliseconds(100), {}, {}};
    config.stat = [released, stats](const std::string& path, bool) {
        ++*stats;
        if (path.starts_with("/mnt/nas")) released.wait();
        return true;
    };
    LinuxVolumes source(config);
    const ScanTarget target = source.identify("/mnt/nas/photos");
    EXPECT_FALSE(target.volumeUUID.has_value());
    EXPECT_EQ(target.pathInVolume, "/mnt/nas/photos");
    EXPECT_EQ(stats->load(), 0);
    EXPECT_FALSE(source.exists("/mnt/nas/photos"));
    EXPECT_FALSE(source.isFolder("/mnt/nas/other"));  // refused at once: the first probe still hangs
    EXPECT_EQ(stats->load(), 1);
    EXPECT_TRUE(source.isFolder("/media/ann/STICK"));  // local paths are unaffected
    release.set_value();
}

// A folder is keyed by one path however it was named: links resolved,
// "." and ".." taken, "//" and a final "/" tidied, names kept byte for byte.
// What is no folder, or cannot be reached, resolves to nothing.
TEST(VolumeSource, aFolderResolvesToItsOnePath) {
    test::TempFolder folder;
    const std::string real = fs::canonical(folder.path()).string();
    const std::string odd = real + "/caf\xFF new\nline";
    fs::create_directories(odd + "/inner");
    write(odd + "/file.txt", "x");
    link(odd, real + "/to odd");
    link("to odd/inner", real + "/to inner");  // relative, through another link
    link(odd + "/file.txt", real + "/to file");
    link(real + "/gone", real + "/dangling");
    const struct {
        std::string path;
        std::optional<std::string> resolved;
    } cases[] = {
        {odd, odd},
        {odd + "/", odd},
        {real + "//caf\xFF new\nline/./inner/..", odd},
        {real + "/to odd", odd},
        {real + "/to odd/", odd},
        {real + "/to inner", odd + "/inner"},
        {real + "/to file", std::nullopt},
        {odd + "/file.txt", std::nullopt},
        {real + "/dangling", std::nullopt},
        {real + "/missing", std::nullopt},
        {"/", "/"},
    };
    LinuxVolumes source;
    for (const auto& c : cases) EXPECT_EQ(source.resolvedFolder(c.path), c.resolved) << c.path;

    // A resolve that hangs (a link onto a dead share) gives up in time.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LinuxVolumes::Config config;
    config.probeTimeout = std::chrono::milliseconds(50);
    config.resolve = [released](const std::string& path) -> std::optional<std::string> {
        released.wait();
        return path;
    };
    LinuxVolumes hanging(config);
    EXPECT_EQ(hanging.resolvedFolder(odd), std::nullopt);
    release.set_value();
}

TEST(TimedProbe, aHungCallBlocksItsKeyOnlyUntilItReturns) {
    TimedProbe probe(std::chrono::milliseconds(50));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    EXPECT_EQ(probe.run<int>("a", [released] { released.wait(); return 1; }), std::nullopt);
    EXPECT_EQ(probe.run<int>("a", [] { return 2; }), std::nullopt);  // refused while the first hangs
    EXPECT_EQ(probe.run<int>("b", [] { return 3; }), std::optional<int>(3));
    release.set_value();
    while (probe.running() > 0) std::this_thread::yield();
    EXPECT_EQ(probe.run<int>("a", [] { return 4; }), std::optional<int>(4));
}

}  // namespace
}  // namespace varnel
