// The app model over a fake volume source and a store in a temporary folder:
// initialisation order, refresh, and where every saved scan ends up.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/FakeVolumes.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Model/AppModel.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/SettledAppModel.h"

namespace varnel {
namespace {

SavedScan record(int number, std::string root, std::optional<std::string> uuid, std::string pathInVolume,
                 int64_t updated) {
    SavedScan scan;
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", number);
    scan.id = id;
    scan.rootPath = root;
    scan.displayPath = root;
    scan.volumeUUID = std::move(uuid);
    scan.pathInVolume = std::move(pathInVolume);
    scan.scanned = scan.updated = updated;
    return scan;
}

struct Fixture {
    test::TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FakeVolumes volumes;
    std::optional<SavedScanStore> store = SavedScanStore(folder.path());
    int accessChecks = 0;

    test::SettledAppModel model() {
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] {
            volumes.log.push_back("store");
            return store;
        };
        services.checkAccess = [this] {
            volumes.log.push_back("access");
            ++accessChecks;
            return FullDiskAccess::granted;
        };
        services.observe = false;
        return test::makeSettledAppModel(std::move(services));
    }
    void save(const SavedScan& scan) { store->record(scan); }
};

std::vector<std::string> ids(const std::vector<SavedScan>& scans) {
    std::vector<std::string> result;
    for (const SavedScan& scan : scans) result.push_back(scan.id.substr(24));
    return result;
}

TEST(AppModel, initialisesInOrder) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT", 5000);
    fixture.volumes.mounted[0].name = "Debian";
    auto model = fixture.model();
    const std::vector<std::string> expected{"startupName", "store", "access", "volumes"};
    EXPECT_EQ(fixture.volumes.log, expected);
    EXPECT_EQ(model->startupName(), "Debian");
    EXPECT_EQ(model->helper().refreshes(), 2);  // created, then the refresh
    EXPECT_EQ(model->lowDisk().app(), model.get());
    EXPECT_EQ(model->access(), FullDiskAccess::granted);
    ASSERT_EQ(model->volumes().size(), 1u);
    EXPECT_EQ(model->startupVolume()->scanRoot, "/");
    EXPECT_FALSE(model->message());
}

TEST(AppModel, withoutAStoreSaysSoAndListsNothing) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT");
    fixture.store.reset();
    auto model = fixture.model();
    ASSERT_TRUE(model->message());
    EXPECT_TRUE(model->message()->endsWith(QLatin1String("could not be created.")));
    EXPECT_FALSE(model->volumes()[0].saved);
    EXPECT_TRUE(model->disconnected().empty());
    EXPECT_TRUE(model->folders().empty());
}

TEST(AppModel, sortsSavedScansOntoCardsDisconnectedAndFolders) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT", 5000, "System");
    fixture.volumes.add("/home", "BTRFS", 100, std::nullopt, "/@home");
    fixture.volumes.add("/srv/data", "BTRFS", 200, std::nullopt, "/@data");
    MountedVolume& network = fixture.volumes.add("/mnt/nas", "NAS");  // mounted, but never a card
    network.isLocal = false;
    test::TempFolder present;
    fixture.volumes.existing.insert(present.path());

    fixture.save(record(1, "/", "ROOT", "", 100));                          // older scan of the startup volume
    fixture.save(record(2, "/", "ROOT", "", 200));                          // newest: on the card
    fixture.save(record(3, "/home", "BTRFS:/@home", "", 150));              // two subvolumes of one file system:
    fixture.save(record(4, "/srv/data", "BTRFS:/@data", "", 140));          // two cards, two scans
    fixture.save(record(5, "/media/old", "GONE", "", 130));                 // volume away
    fixture.save(record(6, "/media/old/Music", "GONE", "/Music", 120));     // folder of a volume away
    fixture.save(record(7, "/mnt/nas", "NAS", "", 110));                    // mounted, no card
    fixture.save(record(8, "/nowhere", std::nullopt, "/nowhere", 90));      // no UUID, root missing
    fixture.save(record(9, present.path(), std::nullopt, present.path(), 80));  // no UUID, root there
    fixture.save(record(10, "/tmpfs-scan", std::nullopt, "", 70));          // whole volume without UUID, missing

    auto model = fixture.model();
    std::vector<std::string> onCards;
    for (const VolumeCard& card : model->volumes()) onCards.push_back(card.saved ? card.saved->id.substr(24) : "-");
    // Cards: "/" first, then "data" before "home".
    EXPECT_EQ(onCards, (std::vector<std::string>{"000000000002", "000000000004", "000000000003"}));
    EXPECT_EQ(ids(model->disconnected()), (std::vector<std::string>{"000000000005", "000000000010"}));
    // Newest first, as the store lists them.
    EXPECT_EQ(ids(model->folders()),
              (std::vector<std::string>{"000000000006", "000000000007", "000000000001", "000000000008", "000000000009"}));
    // Every saved scan is in exactly one place.
    EXPECT_EQ(onCards.size() + model->disconnected().size() + model->folders().size(), fixture.store->list().size());
    EXPECT_EQ(model->mountedVolumeIDs(), (std::set<std::string>{"ROOT", "BTRFS:/@home", "BTRFS:/@data", "NAS"}));
}

TEST(AppModel, aRefreshThatFindsTheSameAnnouncesOnlyTheCards) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT");
    fixture.save(record(5, "/media/old", "GONE", "", 130));
    fixture.save(record(6, "/media/old/Music", "GONE", "/Music", 120));
    auto model = fixture.model();
    QSignalSpy access(model.get(), &AppModel::accessChanged), volumes(model.get(), &AppModel::volumesChanged),
        disconnected(model.get(), &AppModel::disconnectedChanged), folders(model.get(), &AppModel::foldersChanged);
    model->refresh();
    EXPECT_EQ(access.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_EQ(folders.count(), 0);
    EXPECT_EQ(volumes.count(), 1);
    // The volume comes back: its scan leaves the disconnected list.
    fixture.volumes.add("/media/old", "GONE");
    model->refresh();
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(folders.count(), 0);
    EXPECT_TRUE(model->disconnected().empty());
}

TEST(AppModel, assumingNoFullDiskAccessDoesNotProbe) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT");
    fixture.storage.setBoolean(StorageKeys::assumeNoFullDiskAccess, true);
    auto model = fixture.model();
    EXPECT_EQ(model->access(), FullDiskAccess::denied);
    EXPECT_EQ(fixture.accessChecks, 0);
}

TEST(AppModel, refreshingVolumesKeepsSavedScansOfKnownCardsOnly) {
    Fixture fixture;
    fixture.volumes.add("/", "ROOT");
    fixture.save(record(2, "/", "ROOT", "", 200));
    fixture.save(record(3, "/media/usb", "USB", "", 100));
    auto model = fixture.model();
    fixture.volumes.add("/media/usb", "USB");
    model->refreshVolumes();
    ASSERT_EQ(model->volumes().size(), 2u);
    EXPECT_TRUE(model->volumes()[0].saved);
    EXPECT_FALSE(model->volumes()[1].saved);  // until the next full refresh
    model->refresh();
    EXPECT_TRUE(model->volumes()[1].saved);
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// The low-disk check runs inside initialisation, before the model is the
// alerts' own, and on every refresh; a setting that is not a Boolean leaves
// alerts on. With alerts off the volume is still marked alerted, so it is
// not notified when they are turned on.
TEST(AppModel, lowDiskAlertsFollowTheBooleanRule) {
    const struct {
        QVariant stored;
        bool enabled;
    } cases[] = {{QVariant(), true}, {QVariant(false), false}, {QVariant(true), true}, {QVariant(QStringLiteral("off")), true},
                 {QVariant(0), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Fixture fixture;
        fixture.volumes.add("/", "ROOT", 950'000'000'000);  // 5 % of 1 TB free
        if (c.stored.isValid()) fixture.storage.setValue(StorageKeys::lowDiskAlerts, c.stored);
        auto model = fixture.model();
        EXPECT_EQ(model->lowDiskHistory().size(), c.enabled ? 1u : 0u);
        EXPECT_EQ(model->lowDisk().alerted(), std::set<std::string>{"/"});
        fixture.storage.setBoolean(StorageKeys::lowDiskAlerts, true);
        model->refreshVolumes();
        EXPECT_EQ(model->lowDiskHistory().size(), c.enabled ? 1u : 0u);
    }
}

}  // namespace
}  // namespace varnel
