#pragma once
// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications, the desktop notifications protocol 1.2).
// Linux asks no permission for them: a desktop without a server simply
// shows nothing.
//
// The GUI thread never waits on the bus: `post` sends the call and returns;
// the server's id arrives later, and a later notification with the same
// identifier replaces the earlier one on screen (replaces_id) from then on,
// for as long as this object lives. Clicks come back as the server's
// ActionInvoked signal, which only the owner of the server's name can send;
// those on notifications this object did not post are ignored.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace varnel {

struct DesktopNotification {
    QString identifier;     // one per subject: "low-disk /media/ann/Backup"
    QString title;          // plain text (the protocol allows no markup there)
    // Plain text without "<" or "&": a server that reads markup in bodies
    // would take them for markup.
    QString body;
    QString defaultAction;  // the label of what a click does; empty: a click does nothing
    QVariantMap userInfo;   // handed back with a click
};

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    // What every notification carries: the program's name, its icon and
    // its desktop entry (so the desktop can group and configure them).
    static constexpr const char* appName = "Varnel";
    static constexpr const char* desktopEntry = "com.brennivald.Varnel";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Sends the notification without waiting. No server, a refusal or a
    // server that never answers are not reported: the notification is lost.
    void post(const DesktopNotification& notification);

    // The server's id of the latest notification with this identifier, once
    // the server has answered.
    std::optional<uint32_t> shownID(const QString& identifier) const;

    // The Notify arguments of a notification replacing `replaces` (0: none).
    static QList<QVariant> notifyArguments(const DesktopNotification& notification, uint32_t replaces);

Q_SIGNALS:
    // The user clicked one of this object's notifications (its default action).
    void activated(const QString& identifier, const QVariantMap& userInfo);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

private:
    void answered(QDBusPendingCallWatcher* call, const QString& identifier, const QVariantMap& userInfo);

    QDBusConnection bus_;
    // Per identifier, the server's id of its latest notification.
    std::unordered_map<QString, uint32_t> shown_;
    struct Posted {
        QString identifier;
        QVariantMap userInfo;
    };
    // Per server id of the latest notification of each identifier, what a
    // click on it hands back.
    std::unordered_map<uint32_t, Posted> posted_;
};

}  // namespace varnel
