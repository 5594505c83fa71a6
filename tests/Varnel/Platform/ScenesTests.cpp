// The scenes with plain widgets for views: one window per equal key, the
// single start window, and the tray icon following its setting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Platform/Scenes.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

// Exercises Scenes through its public calls alone, with factories that build bare Qt widgets.
// Counting tallies the start, scan and tray builds, so a test can tell a window brought forward
// from one built anew. The factory lambdas hold the address of their Counting, so each test
// declares it before the Scenes that uses it and it outlives them.
struct Counting {
    int starts = 0, scans = 0, trays = 0;
    Scenes::Factories factories() {
        Scenes::Factories f;
        f.start = [this] { ++starts; return new QWidget; };
        f.scan = [this](const ScanWindowKey&) { ++scans; return new QWidget; };
        f.settings = [] { return new QWidget; };
        f.tray = [this] { ++trays; return new QSystemTrayIcon; };
        return f;
    }
};

TEST(Scenes, oneScanWindowPerEqualKeyBroughtForwardNotDuplicated) {
    Counting counting;
    Scenes scenes(counting.factories());
    const ScanWindowKey music{"/media/ann/Disk/Music", "U1", "/Music"};
    // Only the first path differs from music, as when a disk is mounted elsewhere. The same window
    // must come back, so that path cannot decide equality when "U1" and "/Music" match.
    const ScanWindowKey sameElsewhere{"/run/media/ann/Disk/Music", "U1", "/Music"};
    const ScanWindowKey photos{"/home/ann/Photos", std::nullopt, "/home/ann/Photos"};
    QWidget* first = scenes.openScan(music);
    EXPECT_EQ(scenes.openScan(music), first);
    EXPECT_EQ(scenes.openScan(sameElsewhere), first);
    EXPECT_NE(scenes.openScan(photos), first);
    EXPECT_EQ(counting.scans, 2);
    EXPECT_EQ(scenes.scanWindowCount(), 2u);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->objectName().startsWith(QLatin1String("scan")));
    EXPECT_EQ(first->size(), QSize(Scenes::scanWidth, Scenes::scanHeight));

    // A closed window is forgotten; asking again makes a new one.
    first->close();
    // No event loop runs here, so the pending deletion is delivered by hand before the count is
    // read. From here on first may dangle and is not used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scenes.scanWindowCount(), 1u);
    EXPECT_NE(scenes.openScan(music), nullptr);
    EXPECT_EQ(counting.scans, 3);
}

TEST(Scenes, theStartWindowIsSingle) {
    Counting counting;
    Scenes scenes(counting.factories());
    QWidget* start = scenes.openStart();
    EXPECT_EQ(scenes.openStart(), start);
    // The action reaches the window by name and must find the open one, so starts stays at 1.
    scenes.openWindowAction()(QStringLiteral("start"));
    EXPECT_EQ(counting.starts, 1);
    EXPECT_EQ(start->objectName(), QStringLiteral("start"));
    EXPECT_EQ(start->size(), QSize(Scenes::startWidth, Scenes::startHeight));
}

TEST(Scenes, theTrayIconFollowsItsSettingWithoutARestart) {
    test::TempFolder folder;
    AppStorage storage(QString::fromStdString(folder / "settings.ini"));
    Counting counting;
    Scenes scenes(counting.factories());
    scenes.bindTray(storage, StorageKeys::showMenuBarExtra);
    EXPECT_TRUE(scenes.trayInserted());  // absent: shown
    storage.setBoolean(StorageKeys::showMenuBarExtra, false);
    EXPECT_FALSE(scenes.trayInserted());
    storage.setBoolean(StorageKeys::showMenuBarExtra, true);
    EXPECT_TRUE(scenes.trayInserted());
    storage.setValue(StorageKeys::showMenuBarExtra, QStringLiteral("no"));  // not a Boolean: the default
    EXPECT_TRUE(scenes.trayInserted());
    // One icon is built at binding and one when the setting goes from false back to true. The
    // unreadable "no" falls back to shown while an icon is already there, so it builds no third.
    EXPECT_EQ(counting.trays, 2);
}

}  // namespace
}  // namespace varnel
