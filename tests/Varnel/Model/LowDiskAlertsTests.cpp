// The low-disk alerts: the check as a table of volumes moving across the
// lines, the alerted ids kept sorted across restarts, the history, what a
// notification says, and, against a notification server on a private
// session bus, what the server receives and where a click leads.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/LowDiskAlerts.h"
#include "Varnel/Platform/AppStorage.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/SettledAppModel.h"
#include "tests/Varnel/Model/WindowRequests.h"
#include "tests/Varnel/Platform/FakeNotificationServer.h"

namespace varnel {
namespace {

const QLocale lowDiskEnglish(QLocale::English, QLocale::UnitedStates);

VolumeCard volumeCard(const std::string& root, int64_t used, int64_t capacity = 1000) {
    VolumeCard card;
    card.id = card.scanRoot = root;
    card.name = root == "/" ? "Debian" : root.substr(root.rfind('/') + 1);
    card.used = used;
    card.capacity = capacity;
    return card;
}

// One volume through a series of checks: the used bytes of a 1000-byte
// volume (or the capacity given) at each check, whether alerts are on, and
// which checks notify.
TEST(LowDiskAlerts, theCheckAlertsOnceAndReArmsAboveTwelvePercent) {
    struct Check {
        int64_t used;
        bool enabled = true;
        int64_t capacity = 1000;
    };
    const struct {
        const char* name;
        std::vector<Check> checks;
        std::vector<bool> notified;
    } cases[] = {
        {"9 % alerts once; 11 % holds; 13 % re-arms", {{910}, {910}, {890}, {910}, {870}, {910}},
         {true, false, false, false, false, true}},
        {"exactly 10 % free is not low", {{900}, {901}}, {false, true}},
        {"exactly 12 % free does not re-arm", {{910}, {880}, {910}, {879}, {910}}, {true, false, false, false, true}},
        {"off: marked alerted, not notified; on again, not before re-arming", {{910, false}, {910}, {870}, {910}},
         {false, false, false, true}},
        {"capacity 0 is never low and re-arms", {{910}, {0, true, 0}, {910}, {5, true, 0}},
         {true, false, true, false}},
        {"used above the capacity is 0 % free", {{1200}}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LowDiskAlerts alerts(nullptr, nullptr);
        for (size_t index = 0; index < c.checks.size(); ++index) {
            const Check& check = c.checks[index];
            const auto names = alerts.check({volumeCard("/media/x", check.used, check.capacity)}, check.enabled);
            EXPECT_EQ(names.size(), c.notified[index] ? 1u : 0u) << "check " << index;
        }
    }
    // A capacity of 0 takes the id out of the alerted set.
    LowDiskAlerts alerts(nullptr, nullptr);
    alerts.check({volumeCard("/media/x", 950)}, true);
    EXPECT_EQ(alerts.alerted(), std::set<std::string>{"/media/x"});
    alerts.check({volumeCard("/media/x", 0, 0)}, true);
    EXPECT_TRUE(alerts.alerted().empty());
}

// The alerted ids are kept sorted after every check and read back at the
// next start, so a volume low at quit is not alerted again; ids of volumes
// no longer mounted stay until a check sees them again.
TEST(LowDiskAlerts, theAlertedIdsOutliveTheProgramSorted) {
    test::TempFolder folder;
    const QString file = QString::fromStdString(folder / "settings.ini");
    {
        AppStorage storage(file);
        LowDiskAlerts alerts(&storage, nullptr);
        alerts.check({volumeCard("/media/b", 950), volumeCard("/", 950), volumeCard("/media/a", 950)}, true);
        EXPECT_EQ(storage.strings(StorageKeys::lowDiskAlerted), (QStringList{"/", "/media/a", "/media/b"}));
        alerts.check({volumeCard("/", 950), volumeCard("/media/a", 500)}, true);  // b unplugged, a re-armed
        EXPECT_EQ(storage.strings(StorageKeys::lowDiskAlerted), (QStringList{"/", "/media/b"}));
    }
    AppStorage storage(file);
    LowDiskAlerts again(&storage, nullptr);
    EXPECT_TRUE(again.check({volumeCard("/", 950), volumeCard("/media/b", 960)}, true).empty());
    EXPECT_EQ(again.check({volumeCard("/media/a", 950)}, true), std::vector<std::string>{"a"});
    EXPECT_EQ(storage.strings(StorageKeys::lowDiskAlerted), (QStringList{"/", "/media/a", "/media/b"}));
}

TEST(LowDiskAlerts, theHistoryKeepsTheFiveNewestLines) {
    LowDiskAlerts alerts(nullptr, nullptr);
    QLocale::setDefault(lowDiskEnglish);
    alerts.now = [] { return QTime(9, 5); };
    // Two volumes in one check: two lines of the same time, in card order.
    alerts.check({volumeCard("/media/b", 950), volumeCard("/media/a", 950)}, true);
    EXPECT_EQ(alerts.history(), (std::vector<std::string>{"b at 9:05 AM", "a at 9:05 AM"}));
    alerts.now = [] { return QTime(14, 30); };
    for (const char* root : {"/media/c", "/media/d", "/media/e", "/media/f"}) alerts.check({volumeCard(root, 950)}, true);
    EXPECT_EQ(alerts.history(), (std::vector<std::string>{"f at 2:30 PM", "e at 2:30 PM", "d at 2:30 PM",
                                                          "c at 2:30 PM", "b at 9:05 AM"}));
    QLocale::setDefault(QLocale::system());
}

// Percentages are whole numbers rounded half to even (9.6 reads 10, 2.5
// reads 2); used above the capacity gives 0 free bytes as a number.
TEST(LowDiskAlerts, whatTheNotificationSays) {
    const struct {
        int64_t used, capacity;
        const char* body;
    } cases[] = {
        {904, 1000, "96 bytes free (10 %). Open Varnel to see what's using the space."},
        {975, 1000, "25 bytes free (2 %). Open Varnel to see what's using the space."},
        {965, 1000, "35 bytes free (4 %). Open Varnel to see what's using the space."},
        {1200, 1000, "0 bytes free (0 %). Open Varnel to see what's using the space."},
        {950'000'000'000, 1'000'000'000'000, "50 GB free (5 %). Open Varnel to see what's using the space."},
    };
    for (const auto& c : cases) {
        const DesktopNotification notification =
            LowDiskAlerts::notification(volumeCard("/media/ann/Backup", c.used, c.capacity), lowDiskEnglish);
        EXPECT_EQ(notification.body.toStdString(), c.body);
        EXPECT_EQ(notification.title, QStringLiteral("Backup is almost full"));
        EXPECT_EQ(notification.identifier, QStringLiteral("low-disk /media/ann/Backup"));
        EXPECT_EQ(notification.defaultAction, QStringLiteral("Open Varnel"));
        EXPECT_EQ(notification.userInfo, (QVariantMap{{QStringLiteral("root"), QStringLiteral("/media/ann/Backup")}}));
    }
    EXPECT_EQ(LowDiskAlerts::percentFree(volumeCard("/", 0, 0), lowDiskEnglish), QStringLiteral("100"));
}

// The whole road on a private bus: the app model's check posts the
// notification, and a click opens the volume's saved scan, or the start
// window when the volume has none or is gone.
struct AlertsOnABus : testing::Test {
    test::PrivateSessionBus bus;
    test::FakeNotificationServer server;
    test::TempFolder folder;
    AppStorage storage{QString::fromStdString(folder / "settings.ini")};
    test::FakeVolumes volumes;
    std::optional<DesktopNotifications> notifications;
    test::SettledAppModel model;
    test::WindowRequests windows;

    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(server.serveOn(bus.connect(QStringLiteral("notification server"))));
        notifications.emplace(bus.connect(QStringLiteral("varnel")));
        volumes.add("/", "ROOT", 500'000'000'000);
        volumes.add("/media/ann/Backup", "BACKUP", 960'000'000'000, "Backup");
        SavedScan scan;
        scan.id = "00000000-0000-0000-0000-000000000001";
        scan.rootPath = scan.displayPath = "/media/ann/Backup";
        scan.volumeUUID = "BACKUP";
        scan.scanned = scan.updated = 100;
        test::makeFolder(folder / "scans");
        SavedScanStore(folder / "scans").record(scan);
        AppModel::Services services;
        services.storage = &storage;
        services.volumes = &volumes;
        services.openStore = [this] { return std::optional<SavedScanStore>(SavedScanStore(folder / "scans")); };
        services.checkAccess = [] { return FullDiskAccess::granted; };
        services.notifications = &*notifications;
        services.observe = false;
        model = test::makeSettledAppModel(std::move(services));
        windows.follow(*model);
    }
    void TearDown() override {
        model.reset();
        notifications.reset();
    }
};

TEST_F(AlertsOnABus, theServerReceivesTheAlertAndAClickOpensTheSavedScan) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received.empty(); }, 10000));
    ASSERT_EQ(server.received.size(), 1u);
    const test::FakeNotificationServer::Notify got = server.received[0];
    EXPECT_EQ(got.appName, QStringLiteral("Varnel"));
    EXPECT_EQ(got.summary, QStringLiteral("Backup is almost full"));
    EXPECT_EQ(got.body, QStringLiteral("40 GB free (4 %). Open Varnel to see what's using the space."));
    EXPECT_EQ(got.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Varnel")}));
    EXPECT_EQ(model->lowDiskHistory().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->shownID(QStringLiteral("low-disk /media/ann/Backup")).has_value(); }, 10000));

    server.click(got.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows.opened.empty(); }, 10000));
    EXPECT_EQ(windows.opened, std::vector<std::string>{"/media/ann/Backup"});
    ASSERT_TRUE(windows.intents[0].has_value());
    EXPECT_EQ(*windows.intents[0], ScanIntent::open());

    // Unplugged: the click falls back to the start window.
    volumes.mounted.pop_back();
    model->refresh();
    server.click(got.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.opened.size() == 2; }, 10000));
    EXPECT_EQ(windows.opened[1], "start");
    EXPECT_EQ(server.received.size(), 1u);  // checks since then alerted nothing new
}

}  // namespace
}  // namespace varnel
