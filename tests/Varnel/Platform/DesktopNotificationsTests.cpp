// Desktop notifications against a notification server on a private session
// bus: the fields of the Notify call, a later notification of the same
// subject replacing the earlier one, clicks handed back, and the caller
// never waiting for the server.

#include <gtest/gtest.h>

#include <chrono>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include "Varnel/Platform/DesktopNotifications.h"
#include "tests/Varnel/Platform/FakeNotificationServer.h"

namespace varnel {
namespace {

DesktopNotification lowOn(const QString& root) {
    DesktopNotification notification;
    notification.identifier = QStringLiteral("low-disk ") + root;
    notification.title = QStringLiteral("Backup is almost full");
    notification.body = QStringLiteral("40 GB free (4 %).");
    notification.defaultAction = QStringLiteral("Open Varnel");
    notification.userInfo.insert(QStringLiteral("root"), root);
    return notification;
}

struct NotificationBus : testing::Test {
    test::PrivateSessionBus bus;
    test::FakeNotificationServer server;
    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(server.serveOn(bus.connect(QStringLiteral("notification server"))));
    }
    bool receive(size_t count) {
        return QTest::qWaitFor([&] { return server.received.size() >= count; }, 10000);
    }
    static bool answered(const DesktopNotifications& notifications, const QString& identifier) {
        return QTest::qWaitFor([&] { return notifications.shownID(identifier).has_value(); }, 10000);
    }
};

// Asks the bus daemon something and waits for its answer: the daemon answers
// one caller in order, so every answer it owed `connection` before has been
// handed out too.
bool daemonAnsweredAll(const QDBusConnection& connection) {
    QDBusPendingCallWatcher marker(connection.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
    QSignalSpy finished(&marker, &QDBusPendingCallWatcher::finished);
    return !finished.isEmpty() || finished.wait(10000);
}

// Sends a signal from `from` and waits until `to` has handed it out: one
// sender's messages reach a receiver in order, so whatever `from` sent `to`
// before has been handed out too.
bool heardAfter(QDBusConnection from, QDBusConnection to) {
    const QString path = QStringLiteral("/marker"), interface = QStringLiteral("org.varnel.Marker");
    QTimer heard;  // the marker starts it; it never runs out
    heard.setInterval(std::chrono::hours(1));
    // The daemon has the match once it has answered `to` after it.
    if (!to.connect(QString(), path, interface, QStringLiteral("Mark"), &heard, SLOT(start())) ||
        !daemonAnsweredAll(to))
        return false;
    from.send(QDBusMessage::createSignal(path, interface, QStringLiteral("Mark")));
    const bool done = QTest::qWaitFor([&] { return heard.isActive(); }, 10000);
    to.disconnect(QString(), path, interface, QStringLiteral("Mark"), &heard, SLOT(start()));
    return done;
}

TEST_F(NotificationBus, theNotifyCallAndReplacesPerSubject) {
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    ASSERT_TRUE(receive(1));
    const test::FakeNotificationServer::Notify first = server.received[0];  // a copy: more arrive
    EXPECT_EQ(first.appName, QStringLiteral("Varnel"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.icon, QStringLiteral("com.brennivald.Varnel"));
    EXPECT_EQ(first.summary, QStringLiteral("Backup is almost full"));
    EXPECT_EQ(first.body, QStringLiteral("40 GB free (4 %)."));
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Varnel")}));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.brennivald.Varnel"));
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(first.timeout, -1);

    // The id is known once the server answered: the same subject replaces
    // its notification, another subject gets one of its own.
    ASSERT_TRUE(answered(notifications, QStringLiteral("low-disk /media/ann/Backup")));
    EXPECT_EQ(notifications.shownID(QStringLiteral("low-disk /media/ann/Backup")), first.id);
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    notifications.post(lowOn(QStringLiteral("/")));
    ASSERT_TRUE(receive(3));
    EXPECT_EQ(server.received[1].replaces, first.id);
    EXPECT_EQ(server.received[2].replaces, 0u);
    EXPECT_NE(server.received[2].id, first.id);
}

TEST_F(NotificationBus, aClickHandsBackTheSubjectAndItsInfo) {
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    DesktopNotifications notifications(client);
    QSignalSpy clicks(&notifications, &DesktopNotifications::activated);
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    ASSERT_TRUE(receive(1));
    ASSERT_TRUE(answered(notifications, QStringLiteral("low-disk /media/ann/Backup")));
    const uint id = server.received[0].id;
    server.click(id + 100);                     // not ours
    server.click(id, QStringLiteral("other"));  // not the default action
    server.click(id);
    // One sender's signals arrive in order: the two before were seen first.
    ASSERT_TRUE(clicks.wait(10000));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toString(), QStringLiteral("low-disk /media/ann/Backup"));
    EXPECT_EQ(clicks[0][1].toMap().value(QStringLiteral("root")).toString(), QStringLiteral("/media/ann/Backup"));

    // Another process on the bus cannot click for the server.
    QDBusConnection other = bus.connect(QStringLiteral("other process"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << id << QStringLiteral("default");
    other.send(forged);
    ASSERT_TRUE(heardAfter(other, client));
    EXPECT_EQ(clicks.size(), 1);
}

// The call returns before the server has answered: the GUI thread never
// waits on the bus, and a server that never answers costs nothing.
TEST_F(NotificationBus, postingNeverWaitsForTheServer) {
    server.answers = false;
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    ASSERT_TRUE(receive(1));  // the server has it and still holds its answer
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    ASSERT_TRUE(receive(2));
    EXPECT_EQ(server.received[1].replaces, 0u);  // no answer, no id yet
    server.answerHeld();
    ASSERT_TRUE(answered(notifications, QStringLiteral("low-disk /media/ann/Backup")));
    notifications.post(lowOn(QStringLiteral("/media/ann/Backup")));
    ASSERT_TRUE(receive(3));
    EXPECT_NE(server.received[2].replaces, 0u);
}

TEST(DesktopNotifications, withoutAServerNothingHappens) {
    test::PrivateSessionBus bus;
    if (!bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection alone = bus.connect(QStringLiteral("alone"));
    DesktopNotifications notifications(alone);
    QSignalSpy clicks(&notifications, &DesktopNotifications::activated);
    notifications.post(lowOn(QStringLiteral("/")));
    ASSERT_TRUE(daemonAnsweredAll(alone));  // the error answer arrived and was dropped
    EXPECT_TRUE(clicks.isEmpty());
}

}  // namespace
}  // namespace varnel
