#include "Varnel/Platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace varnel {

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Bound to the server's name: QtDBus delivers only what its owner sends.
    bus_.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface), QStringLiteral("ActionInvoked"),
                 this, SLOT(actionInvoked(uint, QString)));
}

QList<QVariant> DesktopNotifications::notifyArguments(const DesktopNotification& notification, uint32_t replaces) {
    QStringList actions;
    if (!notification.defaultAction.isEmpty()) actions << QStringLiteral("default") << notification.defaultAction;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QLatin1String(desktopEntry));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));  // normal, as a byte
    return {QLatin1String(appName), uint(replaces), QLatin1String(desktopEntry), notification.title,
            notification.body, actions, hints, int(-1)};
}

std::optional<uint32_t> DesktopNotifications::shownID(const QString& identifier) const {
    const auto shown = shown_.find(identifier);
    if (shown == shown_.end()) return std::nullopt;
    return shown->second;
}

void DesktopNotifications::post(const DesktopNotification& notification) {
    const auto shown = shown_.find(notification.identifier);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(interface), QStringLiteral("Notify"));
    call.setArguments(notifyArguments(notification, shown == shown_.end() ? 0 : shown->second));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const QString identifier = notification.identifier;
    const QVariantMap userInfo = notification.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, userInfo](QDBusPendingCallWatcher* call) { answered(call, identifier, userInfo); });
}

void DesktopNotifications::answered(QDBusPendingCallWatcher* call, const QString& identifier,
                                    const QVariantMap& userInfo) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) return;
    const uint32_t id = reply.value();
    // A replaced notification keeps its id on most servers; one that gave
    // a new id no longer shows the old one. So one entry per identifier is
    // kept, also after the server closed it (a desktop's history may still
    // offer it to be clicked).
    const auto shown = shown_.find(identifier);
    if (shown != shown_.end() && shown->second != id) posted_.erase(shown->second);
    shown_[identifier] = id;
    posted_[id] = Posted{identifier, userInfo};
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    const auto found = posted_.find(id);
    if (found == posted_.end()) return;
    // Copied: a receiver may post again, which may drop the entry.
    const Posted posted = found->second;
    Q_EMIT activated(posted.identifier, posted.userInfo);
}

}  // namespace varnel
