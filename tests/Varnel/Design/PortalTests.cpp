// The appearance watcher against a settings portal of our own on a private
// bus: answers, changes, a reply that a change overtook, no portal at all.
// The portal holds its replies in one case, so a watcher that waited on the
// bus would hang there instead of returning.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "Varnel/Design/Appearance.h"

using namespace varnel;

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");

class FakePortal : public QDBusVirtualObject {
public:
    std::map<QString, uint> values;
    bool hold = false;     // keep Read calls unanswered until `release`
    bool nested = true;    // answer Read with a variant in a variant, as it is specified
    std::vector<QDBusMessage> held;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != settings || message.member() != QStringLiteral("Read")) return false;
        if (hold) {
            message.setDelayedReply(true);
            held.push_back(message);
            return true;
        }
        answer(message, connection);
        return true;
    }

    void release(const QDBusConnection& connection) {
        for (const QDBusMessage& message : held) answer(message, connection);
        held.clear();
    }

    void answer(const QDBusMessage& message, QDBusConnection connection) {
        const QList<QVariant> arguments = message.arguments();
        const auto found = values.find(arguments.value(1).toString());
        if (arguments.value(0).toString() != group || found == values.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
            return;
        }
        QVariant value = QVariant::fromValue(found->second);
        if (nested) value = QVariant::fromValue(QDBusVariant(value));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    }
};

void changeSetting(QDBusConnection bus, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(path, settings, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus.send(signal);
}

class Portal : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon->waitForReadyRead(10000)) address = QString::fromUtf8(daemon->readLine()).trimmed();
    }
    static void TearDownTestSuite() {
        if (!daemon) return;
        // Asked to end, the daemon removes its socket from /tmp; killed, it cannot.
        daemon->terminate();
        if (!daemon->waitForFinished(10000)) daemon->kill();
        daemon->waitForFinished();
        delete daemon;
        daemon = nullptr;
    }

    void SetUp() override {
        if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // A light palette, so the portal's word is what makes a change.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(0xF0F0F0));
        palette.setColor(QPalette::WindowText, QColor(0x101010));
        QApplication::setPalette(palette);
        setCurrentAppearance({});
        ++round;
        client = QDBusConnection::connectToBus(address, QStringLiteral("watcher %1").arg(round));
        ASSERT_TRUE(client.isConnected());
    }

    void startPortal() {
        portalBus = QDBusConnection::connectToBus(address, QStringLiteral("portal %1").arg(round));
        ASSERT_TRUE(portalBus.registerService(service));
        ASSERT_TRUE(portalBus.registerVirtualObject(path, &portal));
    }

    void TearDown() override {
        if (address.isEmpty()) return;
        if (portalBus.isConnected()) {
            portalBus.unregisterObject(path);
            portalBus.unregisterService(service);
            QDBusConnection::disconnectFromBus(portalBus.name());
        }
        QDBusConnection::disconnectFromBus(client.name());
        setCurrentAppearance({});
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    static inline int round = 0;
    FakePortal portal;
    QDBusConnection portalBus{QString()};
    QDBusConnection client{QString()};
};

}  // namespace

TEST_F(Portal, AnswersDecideAndChangesFollow) {
    portal.values = {{QStringLiteral("color-scheme"), 1u}, {QStringLiteral("contrast"), 1u}};
    startPortal();
    AppearanceWatcher watcher(client);
    QSignalSpy changed(&watcher, &AppearanceWatcher::changed);
    while (currentAppearance() != Appearance{true, true}) ASSERT_TRUE(changed.wait(5000));

    changeSetting(portalBus, QStringLiteral("color-scheme"), 2);
    while (currentAppearance().dark) ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(currentAppearance().highContrast);

    changeSetting(portalBus, QStringLiteral("contrast"), 0);
    while (currentAppearance().highContrast) ASSERT_TRUE(changed.wait(5000));

    // "No preference" hands the decision back to the palette.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0x202020));
    palette.setColor(QPalette::WindowText, QColor(0xF0F0F0));
    QApplication::setPalette(palette);
    EXPECT_FALSE(currentAppearance().dark);  // the portal still prefers light
    changeSetting(portalBus, QStringLiteral("color-scheme"), 0);
    while (!currentAppearance().dark) ASSERT_TRUE(changed.wait(5000));
}

TEST_F(Portal, AValueInOneVariantIsReadToo) {
    portal.values = {{QStringLiteral("color-scheme"), 1u}};
    portal.nested = false;
    startPortal();
    AppearanceWatcher watcher(client);
    QSignalSpy changed(&watcher, &AppearanceWatcher::changed);
    while (!currentAppearance().dark) ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(currentAppearance().highContrast);  // the portal does not know "contrast"
}

TEST_F(Portal, AReplyThatAChangeOvertookIsDropped) {
    portal.values = {{QStringLiteral("color-scheme"), 2u}};
    portal.hold = true;
    startPortal();
    // Returns although the portal has not answered.
    AppearanceWatcher watcher(client);
    QSignalSpy changed(&watcher, &AppearanceWatcher::changed);
    while (portal.held.size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    changeSetting(portalBus, QStringLiteral("color-scheme"), 1);
    while (!currentAppearance().dark) ASSERT_TRUE(changed.wait(5000));

    // The older answer (prefer light) arrives now and must not win.
    portal.release(portalBus);
    // A change of another key after the release proves the replies were
    // delivered before it, in order.
    changeSetting(portalBus, QStringLiteral("contrast"), 1);
    while (!currentAppearance().highContrast) ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(currentAppearance().dark);
}

TEST_F(Portal, WithoutAPortalThePaletteDecides) {
    AppearanceWatcher watcher(client);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0x202020));
    palette.setColor(QPalette::WindowText, QColor(0xF0F0F0));
    QApplication::setPalette(palette);
    EXPECT_TRUE(currentAppearance().dark);
    // Let the failed calls come back; they change nothing. The bus daemon
    // answers one caller in order: once it has answered a later call, the
    // failures it sent before have been handed out.
    QSignalSpy changed(&watcher, &AppearanceWatcher::changed);
    QDBusPendingCallWatcher later(client.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
    QSignalSpy answered(&later, &QDBusPendingCallWatcher::finished);
    ASSERT_TRUE(answered.wait(10000));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(currentAppearance().dark);
}

// A desktop where the portal could be started but is not running: the
// watcher asks without starting it (no portal, no back ends woken while
// Varnel starts), and hears at once that nobody answers, so the palette
// decides. The bus's only service file names a program that marks that it
// was started.
TEST(PortalStart, AnActivatablePortalIsNotStarted) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString services = folder.filePath(QStringLiteral("services"));
    const QString marker = folder.filePath(QStringLiteral("started"));
    const QString program = folder.filePath(QStringLiteral("portal.sh"));
    ASSERT_TRUE(QDir().mkpath(services));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    ASSERT_TRUE(write(program, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 1\n"));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(write(services + QStringLiteral("/org.freedesktop.portal.Desktop.service"),
                      "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" + program.toUtf8() + "\n"));
    const QString config = folder.filePath(QStringLiteral("bus.conf"));
    ASSERT_TRUE(write(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                              "<auth>EXTERNAL</auth><servicedir>" +
                                  services.toUtf8() +
                                  "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"));
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("activation watcher"));
    {
        ASSERT_TRUE(bus.isConnected());
        setCurrentAppearance({});
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(0x202020));
        palette.setColor(QPalette::WindowText, QColor(0xF0F0F0));
        QApplication::setPalette(palette);
        {
            AppearanceWatcher watcher(bus);
            EXPECT_TRUE(currentAppearance().dark) << "the palette decides from the start";
            // Both questions are answered (an error: nobody owns the name)
            // without the bus starting anything.
            const auto pending = [&] { return watcher.findChildren<QDBusPendingCallWatcher*>().size(); };
            EXPECT_TRUE(QTest::qWaitFor([&] { return pending() == 0; }, 20'000));
            EXPECT_FALSE(QFile::exists(marker)) << "the portal was started";
            EXPECT_TRUE(currentAppearance().dark);
        }
    }
    QDBusConnection::disconnectFromBus(bus.name());
    setCurrentAppearance({});
    daemon.terminate();
    if (!daemon.waitForFinished(10000)) daemon.kill();
    daemon.waitForFinished();
}
