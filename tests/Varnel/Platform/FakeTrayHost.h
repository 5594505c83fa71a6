#pragma once
// A tray host on a session bus, for displays without a panel (Xvfb): the
// StatusNotifierWatcher that panels run, saying a host is there, so that a
// Qt program's QSystemTrayIcon registers a StatusNotifierItem with it; and
// the calls a panel makes of such an item and of its menu (com.canonical.
// dbusmenu): its properties, a click on the icon, the menu's layout and a
// click on one of its entries.
//
// The watcher answers as Qt delivers the calls; what it records is handed
// to the main thread, where the test reads it. The panel's calls keep this
// thread serving meanwhile, since the program asks the watcher again while
// it answers them.

#include <optional>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <QtCore/qtestsupport_core.h>

namespace varnel::test {

class FakeTrayHost : public QDBusVirtualObject {
public:
    static constexpr const char* watcher = "org.kde.StatusNotifierWatcher";
    // The bus names of the items registered, in order.
    std::vector<QString> items;

    bool serveOn(QDBusConnection connection) {
        connection_ = connection;
        return connection.registerService(QLatin1String(watcher)) &&
               connection.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this);
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QString name = message.arguments().value(1).toString();
            if (member == QLatin1String("Get")) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value(name)))));
                return true;
            }
            if (member == QLatin1String("GetAll")) {
                QVariantMap all;
                for (const char* each : {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                    all.insert(QLatin1String(each), value(QLatin1String(each)));
                connection.send(message.createReply(all));
                return true;
            }
            return false;
        }
        if (message.interface() != QLatin1String(watcher)) return false;
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            // A path names an item on the caller's own connection.
            QString service = message.arguments().value(0).toString();
            if (service.startsWith(QLatin1Char('/'))) service = message.service();
            QMetaObject::invokeMethod(this, [this, service] { items.push_back(service); }, Qt::QueuedConnection);
        }
        connection.send(message.createReply());
        return true;
    }

    // Asked of an item the way a panel asks: a property of the item.
    static QVariant itemProperty(QDBusConnection bus, const QString& item, const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = call(bus, get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments()[0].value<QDBusVariant>().variant();
    }
    // A left click on the icon at a point of the screen.
    static bool activate(QDBusConnection bus, const QString& item, int x, int y) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << x << y;
        return FakeTrayHost::call(bus, call).type() == QDBusMessage::ReplyMessage;
    }

    // One entry of an item's menu, with those below it.
    struct MenuEntry {
        int id = 0;
        QVariantMap properties;
        std::vector<MenuEntry> children;
        // What a panel shows: "-" for a separator, else the label (its
        // mnemonic mark taken out), with " (disabled)" when it is.
        QString shown() const {
            if (properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) return QStringLiteral("-");
            QString label = properties.value(QStringLiteral("label")).toString();
            label.replace(QStringLiteral("__"), QStringLiteral("\x01")).remove(QLatin1Char('_')).replace(QLatin1Char('\x01'), QLatin1Char('_'));
            if (properties.contains(QStringLiteral("enabled")) && !properties.value(QStringLiteral("enabled")).toBool())
                label += QStringLiteral(" (disabled)");
            return label;
        }
    };
    // The whole menu of an item, as a panel reads it before showing it.
    static std::optional<MenuEntry> menu(QDBusConnection bus, const QString& item) {
        const QVariant path = itemProperty(bus, item, QStringLiteral("Menu"));
        if (!path.isValid()) return std::nullopt;
        const QString menuPath = path.value<QDBusObjectPath>().path();
        QDBusMessage about = QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("AboutToShow"));
        about << 0;
        call(bus, about);
        QDBusMessage layout = QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                             QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = call(bus, layout);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return std::nullopt;
        return entry(reply.arguments()[1].value<QDBusArgument>());
    }
    // A click on the menu entry `id`.
    static bool click(QDBusConnection bus, const QString& item, int id) {
        const QString menuPath = itemProperty(bus, item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QDBusMessage event = QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
              << uint(QDateTime::currentSecsSinceEpoch());
        return call(bus, event).type() == QDBusMessage::ReplyMessage;
    }

    // A call made while this thread goes on serving its events: the
    // program asks the watcher (served here) while it answers.
    static QDBusMessage call(QDBusConnection bus, const QDBusMessage& message) {
        QDBusPendingCall pending = bus.asyncCall(message, 10000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 15000)) return {};
        return pending.reply();
    }

private:
    QVariant value(const QString& name) const {
        if (name == QLatin1String("IsStatusNotifierHostRegistered")) return true;
        if (name == QLatin1String("ProtocolVersion")) return 0;
        return QStringList();
    }
    static MenuEntry entry(const QDBusArgument& argument) {
        MenuEntry node;
        argument.beginStructure();
        argument >> node.id >> node.properties;
        argument.beginArray();
        while (!argument.atEnd()) {
            QDBusVariant child;
            argument >> child;
            node.children.push_back(entry(child.variant().value<QDBusArgument>()));
        }
        argument.endArray();
        argument.endStructure();
        return node;
    }

    QDBusConnection connection_{QString()};
};

}  // namespace varnel::test
