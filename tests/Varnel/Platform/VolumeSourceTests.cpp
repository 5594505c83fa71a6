// The volume source on fixture trees: a mount table, sysfs, udev links,
// fstab and os-release laid out under a folder, and a space reader that
// records which mount points it was asked about.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "Varnel/Platform/VolumeSource.h"
#include "support/DiskFree.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Platform/VolumeMachine.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::linkCreating;
using test::volumeAt;
using test::VolumeMachine;
using test::VolumeSpaces;
using test::writeCreating;

// A read-only root still is the startup volume, and a mount of the root
// disk listed before "/" does not take its card.
TEST(VolumeSource, theStartupVolumeKeepsItsCardFirst) {
    test::TempFolder folder;
    writeCreating(folder / "proc/self/mountinfo", "20 1 8:1 /srv /srv/early rw - ext4 /dev/sda1 rw\n"
                                                  "27 1 8:1 / / ro,relatime - ext4 /dev/sda1 ro\n");
    VolumeSpaces spaces;
    LinuxVolumes source({folder.path(), std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_FALSE(volumeAt(volumes, "/srv/early")->isBrowsable);
    EXPECT_TRUE(volumeAt(volumes, "/")->isBrowsable);
    EXPECT_TRUE(volumeAt(volumes, "/")->space.has_value());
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
    VolumeMachine machine;
    VolumeSpaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    const MountedVolume* home = volumeAt(volumes, "/home");
    const MountedVolume* data = volumeAt(volumes, "/srv/data");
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
    VolumeMachine machine;
    VolumeSpaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(100), spaces.reader(), {}});
    // Returns although the stalled mount never answers, without a card for it.
    for (int round = 0; round < 3; ++round) {
        const std::vector<MountedVolume> volumes = source.volumes();
        const MountedVolume* stalled = volumeAt(volumes, "/mnt/stalled");
        ASSERT_NE(stalled, nullptr);
        EXPECT_FALSE(stalled->space.has_value());
        // Later rounds do not start another probe while the first still hangs.
        EXPECT_EQ(source.probe().running(), 1u);
    }
}

TEST(VolumeSource, startupNameIsTheRootLabelElseThePrettyName) {
    {
        VolumeMachine machine(true);
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(), "System");
    }
    {
        VolumeMachine machine(false);
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(),
                  "Debian GNU/Linux 12 (bookworm)");
        std::filesystem::remove(machine.root + "/etc/os-release");
        EXPECT_EQ(LinuxVolumes({machine.root, std::chrono::milliseconds(100), {}, {}}).startupName(), "Linux");
    }
}

// A share that stopped answering: its paths are identified from the mount
// table alone, and their stat runs on a probe thread that gives up.
TEST(VolumeSource, aDeadNetworkShareNeverBlocksTheCaller) {
    VolumeMachine machine;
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
    writeCreating(odd + "/file.txt", "x");
    linkCreating(odd, real + "/to odd");
    linkCreating("to odd/inner", real + "/to inner");  // relative, through another link
    linkCreating(odd + "/file.txt", real + "/to file");
    linkCreating(real + "/gone", real + "/dangling");
    linkCreating("loop", real + "/loop");
    const struct {
        std::string path;
        std::optional<std::string> resolved;
        int error = 0;  // why it names no folder
    } cases[] = {
        {odd, odd},
        {odd + "/", odd},
        {real + "//caf\xFF new\nline/./inner/..", odd},
        {real + "/to odd", odd},
        {real + "/to odd/", odd},
        {real + "/to inner", odd + "/inner"},
        {real + "/to file", std::nullopt, ENOTDIR},
        {odd + "/file.txt", std::nullopt, ENOTDIR},
        {odd + "/file.txt/inner", std::nullopt, ENOTDIR},
        {real + "/dangling", std::nullopt, ENOENT},
        {real + "/missing", std::nullopt, ENOENT},
        {real + "/loop", std::nullopt, ELOOP},
        {"/dev/null", std::nullopt, ENOTDIR},
        {real + std::string(PATH_MAX, '/'), std::nullopt, ENAMETOOLONG},
        {"/", "/"},
    };
    LinuxVolumes source;
    for (const auto& c : cases) {
        EXPECT_EQ(source.resolvedFolder(c.path), c.resolved) << c.path;
        const FolderLookup lookUp = source.lookUpFolder(c.path);
        EXPECT_EQ(lookUp.folder, c.resolved) << c.path;
        EXPECT_EQ(lookUp.error, c.error) << c.path;
    }

    // A resolve that hangs (a link onto a dead share) gives up in time.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LinuxVolumes::Config config;
    config.probeTimeout = std::chrono::milliseconds(50);
    config.resolve = [released](const std::string& path) {
        released.wait();
        return FolderLookup{path, 0};
    };
    LinuxVolumes hanging(config);
    EXPECT_EQ(hanging.resolvedFolder(odd), std::nullopt);
    EXPECT_EQ(hanging.lookUpFolder(odd).error, ETIMEDOUT) << "its disk does not answer in time";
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
