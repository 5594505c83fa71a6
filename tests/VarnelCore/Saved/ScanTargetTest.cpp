#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/ScratchMount.h"
#include "VarnelCore/Platform/Mounts.h"
#include "VarnelCore/Saved/ScanTarget.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using Volume = ScanTarget::Volume;

// What the saved-scan store matches scans by.
std::pair<std::optional<std::string>, std::string> identity(const ScanTarget& target) {
    return {target.volumeUUID, target.pathInVolume};
}

Volume volume(std::string mountPoint, std::optional<std::string> uuid, std::string mountRoot = "/",
              std::optional<std::string> label = std::nullopt) {
    return Volume{std::move(mountPoint), std::move(mountRoot), std::move(uuid), std::move(label)};
}

TEST(ScanTarget, PathInVolume) {
    const std::string id = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0";
    const struct {
        std::string root;
        Volume volume;
        std::string pathInVolume;
    } cases[] = {
        {"/", volume("/", id), ""},
        {"/home/me", volume("/", id), "/home/me"},
        {"/media/me/Disk", volume("/media/me/Disk", id), ""},
        {"/media/me/Disk/Photos", volume("/media/me/Disk", id), "/Photos"},
        {"/media/me/Disk/", volume("/media/me/Disk", id), "/"},
        {"/media/me/Disk2/Photos", volume("/media/me/Disk", id), "/media/me/Disk2/Photos"},  // not below by text
        {"/home/me/usb-link/Photos", volume("/media/usb", id), "/home/me/usb-link/Photos"},  // through a link
        // Without a UUID the root path decides, wherever the mount point is.
        {"/", volume("/", std::nullopt), ""},
        {"/home/me", volume("/", std::nullopt), "/home/me"},
        {"/run/media/x", volume("/run/media/x", std::nullopt), "/run/media/x"},
        {"/run/media/x/a", volume("/run/media/x", std::nullopt), "/run/media/x/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root + " on " + c.volume.mountPoint);
        const ScanTarget target = ScanTarget::identify(c.root, c.volume);
        EXPECT_EQ(target.rootPath, c.root);
        EXPECT_EQ(target.pathInVolume, c.pathInVolume);
        EXPECT_EQ(target.volumeUUID.has_value(), c.volume.uuid.has_value());
    }
}

TEST(ScanTarget, VolumeIdentity) {
    const std::string id = "5a3f-77c2";
    // The same file system mounted elsewhere the second time is the same place.
    EXPECT_EQ(identity(ScanTarget::identify("/media/me/Disk/a", volume("/media/me/Disk", id))),
              identity(ScanTarget::identify("/media/me/Disk 1/a", volume("/media/me/Disk 1", id))));
    EXPECT_EQ(ScanTarget::identify("/media/me/Disk", volume("/media/me/Disk", id)).volumeUUID, id);

    // Subvolumes and bind mounts share the UUID but show different folders of it.
    const auto home = ScanTarget::identify("/home", volume("/home", id, "/@home"));
    const auto snapshots = ScanTarget::identify("/.snapshots", volume("/.snapshots", id, "/@snapshots"));
    const auto top = ScanTarget::identify("/", volume("/", id, "/@"));
    EXPECT_EQ(home.volumeUUID, id + ":/@home");
    EXPECT_EQ(home.pathInVolume, "");
    EXPECT_NE(identity(home), identity(snapshots));
    EXPECT_NE(identity(home), identity(top));
    EXPECT_EQ(identity(home), identity(ScanTarget::identify("/mnt/h", volume("/mnt/h", id, "/@home"))));

    // Two volumes without a UUID never meet, not even at their tops.
    EXPECT_NE(identity(ScanTarget::identify("/mnt/a", volume("/mnt/a", std::nullopt))),
              identity(ScanTarget::identify("/mnt/b", volume("/mnt/b", std::nullopt))));
}

TEST(ScanTarget, VolumeName) {
    const struct {
        Volume volume;
        std::optional<std::string> name;
    } cases[] = {
        {volume("/media/me/USB STICK", "1234-ABCD", "/", "Holiday"), "Holiday"},
        {volume("/media/me/USB STICK", "1234-ABCD"), "USB STICK"},
        {volume("/media/me/USB STICK", "1234-ABCD", "/", ""), "USB STICK"},
        {volume("/", "1234-ABCD", "/", "system"), "system"},
        {volume("/", "1234-ABCD"), std::nullopt},
        {volume("/", std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanTarget::identify(c.volume.mountPoint, c.volume).volumeName, c.name);
}

TEST(ScanTarget, IdentifiesRealPaths) {
    const ScanTarget top = ScanTarget::identify("/");
    EXPECT_EQ(top.rootPath, "/");
    EXPECT_EQ(top.pathInVolume, "");

    TempFolder folder;
    // A path that does not exist is taken to lie on "/" with nothing known.
    const ScanTarget missing = ScanTarget::identify(folder / "missing");
    EXPECT_EQ(missing, (ScanTarget{folder / "missing", std::nullopt, std::nullopt, folder / "missing"}));

    // Bind mounts of two folders of one file system are two places.
    for (const char* name : {"one", "two", "a", "b", "c"}) makeFolder(folder / name);
    auto a = ScratchMount::bind(folder / "one", folder / "a");
    if (!a.mounted()) GTEST_SKIP() << "mounting is not permitted here";
    auto b = ScratchMount::bind(folder / "two", folder / "b");
    auto c = ScratchMount::bind(folder / "one", folder / "c");
    ASSERT_TRUE(b.mounted() && c.mounted());
    const ScanTarget ta = ScanTarget::identify(folder / "a");
    const ScanTarget tb = ScanTarget::identify(folder / "b");
    const ScanTarget tc = ScanTarget::identify(folder / "c");
    EXPECT_NE(identity(ta), identity(tb));
    EXPECT_EQ(ta.volumeName, "a");
    auto mount = Mounts::find(folder / "a");
    ASSERT_TRUE(mount);
    if (Mounts::uuid(*mount)) {
        // One folder bound twice is one place; the identity names that folder.
        EXPECT_EQ(identity(ta), identity(tc));
        EXPECT_TRUE(ta.volumeUUID->ends_with(":" + mount->root));
        EXPECT_EQ(ta.pathInVolume, "");
    } else {
        EXPECT_NE(identity(ta), identity(tc));
        EXPECT_EQ(ta.pathInVolume, folder / "a");
    }
}

}  // namespace
}  // namespace varnel::test
