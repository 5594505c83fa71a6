// The real program's tray on a session bus of the test's own, whose tray
// host is a stand-in for a panel's: the program registers its icon there
// with the free space as its tool tip, runs on with no window while the
// icon is there (and quits with its last window when the setting hides
// it), opens its window of volumes on a click, and its menu, read and
// clicked as a panel does, lists the volumes and quits the program.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/CloseWindow.h"
#include "tests/Varnel/Launch/LaunchSupport.h"
#include "tests/Varnel/Platform/FakeNotificationServer.h"
#include "tests/Varnel/Platform/FakeTrayHost.h"

namespace varnel {
namespace {

struct TrayLaunch : testing::Test {
    test::TempFolder home;
    test::PrivateSessionBus bus;
    test::FakeTrayHost host;
    test::FakeNotificationServer notifications;
    QDBusConnection panel{QString()};
    QProcess program;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
        if (!bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(host.serveOn(bus.connect(QStringLiteral("tray host"))));
        ASSERT_TRUE(notifications.serveOn(bus.connect(QStringLiteral("notifications"))));
        panel = bus.connect(QStringLiteral("panel"));
        ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            program.waitForFinished(10000);
        }
    }
    // Starts Varnel in its own home on the test's bus, its settings file
    // holding `settings` (INI lines) first.
    bool start(const QByteArray& settings = {}) {
        if (!settings.isEmpty()) {
            QDir().mkpath(QString::fromStdString(home / "config/brennivald"));
            QFile file(QString::fromStdString(home / "config/brennivald/Varnel.conf"));
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write("[General]\n" + settings);
        }
        QProcessEnvironment environment = test::programEnvironment(home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Mesa's allocations left at exit are not what is tested here.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VARNEL_EXECUTABLE), {});
        return program.waitForStarted();
    }
    // Closes the start window, once it is up, as a window manager would.
    void closeStartWindow() {
        ASSERT_TRUE(test::waitForWindow(QStringLiteral("Varnel")));
        const auto seen = std::chrono::steady_clock::now();
        const unsigned long window = test::windowID(QStringLiteral("Varnel"));
        ASSERT_TRUE(test::pastLaunchCheck(window, seen));
        ASSERT_TRUE(test::askToClose(window));
        ASSERT_TRUE(test::waitForWindow(QStringLiteral("Varnel"), false));
    }
};

TEST_F(TrayLaunch, theTrayKeepsVarnelRunningAndItsMenuWorks) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.items.empty(); }, 60000)) << "no item registered with the tray host";
    const QString item = host.items.front();
    // The icon carries the startup volume's compact free space, and an image.
    const QDBusArgument toolTip = test::FakeTrayHost::itemProperty(panel, item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString icon, title, text;
    toolTip.beginStructure();
    toolTip >> icon;
    toolTip.beginArray();
    while (!toolTip.atEnd()) {
        toolTip.beginStructure();
        int width = 0, height = 0;
        QByteArray pixels;
        toolTip >> width >> height >> pixels;
        toolTip.endStructure();
    }
    toolTip.endArray();
    toolTip >> title >> text;
    toolTip.endStructure();
    const QString shown = title + text;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9.,]+ (bytes|KB|MB|GB|TB|PB) free$")).match(shown).hasMatch())
        << shown.toStdString();
    EXPECT_TRUE(test::FakeTrayHost::itemProperty(panel, item, QStringLiteral("IconPixmap")).isValid());

    // No window: the tray keeps the program running. It answers the panel
    // twice after the window went, the second time a turn of its event loop
    // after any quit that the close asked for.
    closeStartWindow();
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_TRUE(test::FakeTrayHost::itemProperty(panel, item, QStringLiteral("ToolTip")).isValid());
    EXPECT_EQ(program.state(), QProcess::Running);

    // A click on the icon opens the window of volumes, with the startup disk.
    ASSERT_TRUE(test::FakeTrayHost::activate(panel, item, 600, 20));
    EXPECT_TRUE(test::waitForWindow(test::programWindow(QStringLiteral("Volumes"))));

    // The menu as the panel reads it: the volumes, then the actions.
    const auto menu = test::FakeTrayHost::menu(panel, item);
    ASSERT_TRUE(menu.has_value());
    QStringList entries;
    int quit = -1;
    for (const test::FakeTrayHost::MenuEntry& entry : menu->children) {
        entries << entry.shown();
        if (entry.shown() == QLatin1String("Quit Varnel")) quit = entry.id;
    }
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(entries[0].contains(QStringLiteral(" free"))) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Open Varnel"))) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Settings…")));
    ASSERT_NE(quit, -1);
    ASSERT_TRUE(test::FakeTrayHost::click(panel, item, quit));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// With the tray turned off in the settings, the last window closing ends
// the program although a tray host is there.
TEST_F(TrayLaunch, withoutTheTrayTheLastWindowQuits) {
    ASSERT_TRUE(start("VarnelShowMenuBarExtra=false\n"));
    closeStartWindow();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(host.items.empty());
}

}  // namespace
}  // namespace varnel
