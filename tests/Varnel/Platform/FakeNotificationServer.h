#pragma once
// A session bus of a test's own (a dbus-daemon it starts and ends) and a
// notification server on it that keeps every Notify call it was sent, as
// the desktop notifications protocol 1.2 lays the call out, answers
// with its own ids (a replaced notification keeps its id, as common servers
// do), and can click a notification as a user would. Main thread, but for
// what Qt's bus thread hands it.

#include <cstdint>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

namespace varnel::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            // Asked to end, the daemon removes its socket from /tmp; killed, it cannot.
            daemon_.terminate();
            if (!daemon_.waitForFinished(10000)) daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of its own to the bus, named `name` in this process.
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class FakeNotificationServer : public QDBusVirtualObject {
public:
    struct Notify {
        QString appName;
        uint replaces = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;  // the id it answered
    };
    std::vector<Notify> received;
    // False: calls are kept unanswered until `answerHeld`.
    bool answers = true;

    // Takes the server's name on `connection` (a connection of its own).
    bool serveOn(QDBusConnection connection) {
        connection_ = connection;
        return connection.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
               connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    }

    QString introspect(const QString&) const override { return {}; }
    // Runs on Qt's bus thread: what the call asks is done on the main
    // thread, where the test reads it.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications") ||
            message.member() != QLatin1String("Notify") || message.signature() != QLatin1String("susssasa{sv}i"))
            return false;
        QMetaObject::invokeMethod(
            this, [this, message, connection] { notify(message, connection); }, Qt::QueuedConnection);
        return true;
    }
    void notify(const QDBusMessage& message, const QDBusConnection& connection) {
        const QList<QVariant> arguments = message.arguments();
        Notify notify;
        notify.appName = arguments[0].toString();
        notify.replaces = arguments[1].toUInt();
        notify.icon = arguments[2].toString();
        notify.summary = arguments[3].toString();
        notify.body = arguments[4].toString();
        notify.actions = arguments[5].toStringList();
        notify.hints = qdbus_cast<QVariantMap>(arguments[6].value<QDBusArgument>());
        notify.timeout = arguments[7].toInt();
        notify.id = notify.replaces != 0 ? notify.replaces : nextID_++;
        received.push_back(notify);
        const QDBusMessage reply = message.createReply(QVariant::fromValue(notify.id));
        if (answers) {
            connection.send(reply);
        } else {
            held_.push_back(reply);
        }
    }
    void answerHeld() {
        for (const QDBusMessage& reply : held_) connection_.send(reply);
        held_.clear();
    }
    // A click on notification `id`, as the server reports it.
    void click(uint id, const QString& action = QStringLiteral("default")) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        connection_.send(signal);
    }

private:
    QDBusConnection connection_{QString()};
    std::vector<QDBusMessage> held_;
    uint nextID_ = 1;
};

}  // namespace varnel::test
