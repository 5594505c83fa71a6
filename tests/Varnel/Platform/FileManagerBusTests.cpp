// Showing items in the file manager over a private session bus: the
// file manager is asked for every item at once, byte for byte, and when no
// file manager answers, the first item's folder is opened instead.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest/QTest>

#include "Varnel/Platform/FileManager.h"

namespace varnel {
namespace file_manager_bus_tests {

// Answers ShowItems as a file manager does, and keeps what it was asked.
class FakeFileManager : public QDBusVirtualObject {
public:
    std::vector<QStringList> shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Mark: answered after every call before it, for a test to wait on.
        if (message.member() == QStringLiteral("Mark")) return connection.send(message.createReply());
        if (message.member() != QStringLiteral("ShowItems")) return false;
        shown.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
};

class FileManagerBus : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        }
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        client = QDBusConnection::connectToBus(address, QStringLiteral("file manager client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        if (address.isEmpty()) return;
        QDBusConnection::disconnectFromBus(QStringLiteral("file manager client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file manager"));
        // Asked to end, the daemon removes its socket from /tmp; killed, it cannot.
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) daemon.kill();
        daemon.waitForFinished();
    }

    QProcess daemon;
    QString address;
    QDBusConnection client{QString()};
};

TEST_F(FileManagerBus, EveryItemIsShownAtOnceAndNoFolderIsOpened) {
    FakeFileManager manager;
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("file manager"));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    QObject context;
    std::vector<QUrl> opened;
    FileManager::reveal(std::vector<std::string>{"/srv/a b", "/srv/caf\xe9"}, &context, client, [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.empty(); }, 5000));
    EXPECT_EQ(manager.shown.front(), (QStringList{"file:///srv/a%20b", "file:///srv/caf%E9"}));
    // The reply arrives, before the answer to a later call: it opens nothing.
    QDBusPendingCallWatcher marker(client.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("Mark"))));
    QSignalSpy marked(&marker, &QDBusPendingCallWatcher::finished);
    ASSERT_TRUE(marked.wait(5000));
    EXPECT_TRUE(opened.empty());
}

TEST_F(FileManagerBus, WithoutAFileManagerTheFirstItemsFolderOpens) {
    QObject context;
    std::vector<QUrl> opened;
    FileManager::reveal(std::vector<std::string>{"/srv/music/a.flac", "/srv/b"}, &context, client,
                        [&](const QUrl& url) {
                            opened.push_back(url);
                            return true;
                        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/music"))});
}

}  // namespace file_manager_bus_tests
}  // namespace varnel
