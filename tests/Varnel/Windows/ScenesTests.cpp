// The scenes with plain widgets for views: one window per equal key, the
// single start window, the tray icon following its setting, and the
// settings each window keeps apart.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QtTest/QTest>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QWidget>

#include "Varnel/Model/Updates.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Preview/PreviewWindow.h"
#include "Varnel/Settings/Acknowledgements.h"
#include "Varnel/Settings/UpdateWindow.h"
#include "Varnel/Windows/LaunchMoments.h"
#include "Varnel/Windows/SceneStorage.h"
#include "Varnel/Windows/Scenes.h"
#include "support/TempFolder.h"
#include "tests/Varnel/Model/FakeUpdater.h"

namespace varnel {
namespace {

struct Counting {
    int starts = 0, scans = 0, trays = 0;
    Scenes::Factories factories() {
        Scenes::Factories f;
        f.start = [this] { ++starts; return new QWidget; };
        f.scan = [this](const ScanWindowKey&, const std::optional<ScanIntent>&) { ++scans; return new QWidget; };
        f.settings = [] { return new QWidget; };
        f.tray = [this] { ++trays; return new QSystemTrayIcon; };
        return f;
    }
};

TEST(Scenes, oneScanWindowPerEqualKeyBroughtForwardNotDuplicated) {
    Counting counting;
    Scenes scenes(counting.factories());
    const ScanWindowKey music{"/media/ann/Disk/Music", "U1", "/Music"};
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
    scenes.open(QStringLiteral("start"));
    EXPECT_EQ(counting.starts, 1);
    EXPECT_EQ(start->objectName(), QStringLiteral("start"));
    EXPECT_EQ(start->size(), QSize(Scenes::startWidth, Scenes::startHeight));
}

// Every window and panel closes from the keyboard as the desktop's do: the
// settings window with Escape and Ctrl+W, the About panel, the update window
// and the preview with Ctrl+W as well as Escape.
TEST(Scenes, windowsAndPanelsCloseWithTheDesktopsKeys) {
    Counting counting;
    Scenes scenes(counting.factories());
    const auto closesWith = [](QWidget* window, const QKeySequence& keys) {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return false;
        QTest::keySequence(window, keys);
        return !window->isVisible();
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        QPointer<QWidget> settings = scenes.open(QStringLiteral("settings"));
        ASSERT_TRUE(settings);
        EXPECT_TRUE(closesWith(settings, keys));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(settings) << "closed, the settings window is gone";
    }

    Acknowledgements::showAboutPanel();
    QWidget* about = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("about") && widget->isVisible()) about = widget;
    ASSERT_TRUE(about);
    EXPECT_TRUE(closesWith(about, QKeySequence(Qt::CTRL | Qt::Key_W)));

    test::FakeUpdater* fake = nullptr;
    std::unique_ptr<Updates> updates(test::fakeUpdates(nullptr, fake));
    auto* update = new UpdateWindow(*updates, {UpdatePresentation::Kind::upToDate, {}, QStringLiteral("Newest.")});
    QPointer<QWidget> guarded(update);
    EXPECT_TRUE(closesWith(update, QKeySequence(Qt::CTRL | Qt::Key_W)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guarded);

    PreviewWindow& preview = PreviewWindow::shared();
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        EXPECT_TRUE(closesWith(&preview, keys)) << keys.toString().toStdString();
}

// The launch moments are written only when the environment asks, and the
// ask is not handed down to the programs Varnel starts (an opener, Open
// With), which would write their own lines into the user's terminal.
TEST(LaunchMoments, OnlyWhenAskedAndNeverInherited) {
    qputenv("VARNEL_REPORT_MOMENTS", "1");
    EXPECT_TRUE(LaunchMoments::enabled());
    EXPECT_FALSE(qEnvironmentVariableIsSet("VARNEL_REPORT_MOMENTS"));
    QProcess child;
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$VARNEL_REPORT_MOMENTS\"")});
    ASSERT_TRUE(child.waitForFinished(10'000));
    EXPECT_EQ(child.readAllStandardOutput(), QByteArray());
    EXPECT_TRUE(LaunchMoments::enabled()) << "asked once, for the whole run";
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
    EXPECT_EQ(counting.trays, 2);
}

TEST(SceneStorage, keepsValuesPerWindow) {
    test::TempFolder folder;
    AppStorage storage(QString::fromStdString(folder / "settings.ini"));
    SceneStorage first(storage, "rootPath=%2Fa%2Fb&pathInVolume=");
    SceneStorage second(storage, "rootPath=%2Fa&pathInVolume=");
    EXPECT_EQ(first.string(QStringLiteral("varnel.folder")), QString());
    first.setString(QStringLiteral("varnel.folder"), QStringLiteral("Library\nCaches"));
    EXPECT_EQ(first.string(QStringLiteral("varnel.folder")), QStringLiteral("Library\nCaches"));
    EXPECT_EQ(second.string(QStringLiteral("varnel.folder"), QStringLiteral("none")), QStringLiteral("none"));
}

}  // namespace
}  // namespace varnel

// Session restore: the windows open at quit come back at the next start.
namespace varnel::sessiontests {

struct Made {
    std::vector<ScanWindowKey> scans;
    int starts = 0;
    Scenes::Factories factories() {
        Scenes::Factories f;
        f.start = [this] { ++starts; return new QWidget; };
        f.scan = [this](const ScanWindowKey& key, const std::optional<ScanIntent>&) {
            scans.push_back(key);
            return new QWidget;
        };
        f.settings = [] { return new QWidget; };
        f.tray = [] { return new QSystemTrayIcon; };
        return f;
    }
};

TEST(SceneSession, windowsOpenAtQuitComeBackAndClosedOnesDoNot) {
    test::TempFolder folder;
    const QString file = QString::fromStdString(folder / "settings.ini");
    const ScanWindowKey music{"/media/ann/Disk/Music", "U1", "Music"};
    const ScanWindowKey photos{"/home/ann/Photos", std::nullopt, "/home/ann/Photos"};
    const ScanWindowKey films{"/home/ann/Films", std::nullopt, "/home/ann/Films"};
    {
        AppStorage storage(file);
        Made made;
        Scenes scenes(made.factories());
        scenes.bindSession(storage);
        EXPECT_EQ(scenes.restoreSession(), 0u) << "a first start restores nothing";
        EXPECT_EQ(made.starts, 1) << "and shows the start window";
        scenes.openScan(photos);
        scenes.openScan(music);
        scenes.openScan(films);
        // The user closes the start window and one scan window.
        scenes.startWindow()->close();
        scenes.scanWindow(films)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Quit: the remaining windows go, and that does not count.
        scenes.endSession();
    }
    {
        // The next start reads the file (a copy: this process keeps its own
        // cache of the first one).
        QSettings(file, QSettings::IniFormat).sync();
        const QString copy = QString::fromStdString(folder / "copy.ini");
        ASSERT_TRUE(QFile::copy(file, copy));
        AppStorage storage(copy);
        Made made;
        Scenes scenes(made.factories());
        scenes.bindSession(storage);
        EXPECT_EQ(scenes.restoreSession(), 2u);
        EXPECT_EQ(made.scans, (std::vector<ScanWindowKey>{photos, music}));
        EXPECT_EQ(made.starts, 0) << "the start window was closed at quit";
        // Only one window left at the next quit: still a list.
        scenes.scanWindow(photos)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scenes.endSession();
        storage.settings().sync();
        const QString again = QString::fromStdString(folder / "again.ini");
        ASSERT_TRUE(QFile::copy(copy, again));
        AppStorage next(again);
        Made third;
        Scenes restored(third.factories());
        restored.bindSession(next);
        EXPECT_EQ(restored.restoreSession(), 1u);
        EXPECT_EQ(third.scans, std::vector<ScanWindowKey>{music});
        // A damaged entry names no window.
        next.setValue(QLatin1String(Scenes::sessionScansKey), QVariantList{QByteArray("garbage"), 7});
        Made fourth;
        Scenes damaged(fourth.factories());
        damaged.bindSession(next);
        EXPECT_EQ(damaged.restoreSession(), 0u);
        EXPECT_EQ(fourth.starts, 1) << "nothing came back: the start window shows";
        restored.endSession();
        damaged.endSession();
    }
}

// A process that ends without quitting (killed, or the machine stops)
// leaves the session as it was saved last: a closed start window must not
// be saved as open.
TEST(SceneSession, aClosedStartWindowIsSavedAsClosedAtOnce) {
    test::TempFolder folder;
    AppStorage storage(QString::fromStdString(folder / "settings.ini"));
    Made made;
    Scenes scenes(made.factories());
    scenes.bindSession(storage);
    scenes.restoreSession();
    scenes.openScan({"/home/ann/Photos", std::nullopt, "/home/ann/Photos"});
    EXPECT_TRUE(storage.boolean(QLatin1String(Scenes::sessionStartKey), false));
    scenes.startWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(storage.boolean(QLatin1String(Scenes::sessionStartKey), true));
    scenes.endSession();
}

}  // namespace varnel::sessiontests
