/*
 * Turns raw paths into file URLs and asks the desktop's file manager over D-Bus to select them.
 * The single-path reveal() wraps its path in a list and goes through the other one. When the bus
 * is not connected or the call ends in an error, only the first path's parent folder is opened.
 */
#include "Varnel/Platform/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QObject>

#include "Varnel/Platform/DesktopEntries.h"
#include "VarnelCore/Paths/LastComponent.h"

namespace varnel::FileManager {

QUrl fileURL(const std::string& path) {
    // Percent-encoded byte for byte, so a name that is not UTF-8 still
    // names its file.
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"), QUrl::StrictMode);
}

bool openFolderWithDesktop(const QUrl& folder) {
    if (DesktopEntries::forType(QStringLiteral("inode/directory"), {}, 1).empty()) return false;
    return QDesktopServices::openUrl(folder);
}

void reveal(const std::string& path, QObject* context, QDBusConnection bus, std::function<bool(const QUrl&)> openFolder,
            std::function<void()> failed) {
    reveal(std::vector<std::string>{path}, context, std::move(bus), std::move(openFolder), std::move(failed));
}

void reveal(const std::vector<std::string>& paths, QObject* context, QDBusConnection bus,
            std::function<bool(const QUrl&)> openFolder, std::function<void()> failed) {
    if (paths.empty()) return;
    if (!openFolder) openFolder = openFolderWithDesktop;
    // Without a file manager, the first item's folder is opened; without
    // that either, the caller hears of it.
    const QUrl folder = fileURL(Paths::parentFolder(paths.front()));
    // Everything is captured by value, because the reply arrives after reveal() has returned and
    // its arguments are gone.
    const auto fallBack = [folder, openFolder, failed] {
        if (!openFolder(folder) && failed) failed();
    };
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    // Fully encoded, so the bus string stays plain ASCII even for a name that is not UTF-8.
    for (const std::string& path : paths) uris.push_back(fileURL(path).toString(QUrl::FullyEncoded));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, fallBack] {
        if (watcher->isError()) fallBack();
        // Without this each finished watcher would stay until its context is destroyed.
        watcher->deleteLater();
    });
}

}  // namespace varnel::FileManager
