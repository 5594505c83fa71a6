#pragma once
// Showing an item in the desktop's file manager: the file manager selects
// it in a window of its folder (`org.freedesktop.FileManager1.ShowItems` on
// the session bus). The call is asynchronous: the GUI thread never waits on
// the bus. When no file manager answers (no session bus, no service, an
// error reply) the item's parent folder is opened with the desktop's
// default handler instead, and when that fails too (no program opens
// folders) `failed` is called, so the caller can say so. Main thread.

#include <functional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QUrl>

class QObject;

namespace varnel::FileManager {

// The file URL of a path of raw bytes, for the bus and for the fallback.
QUrl fileURL(const std::string& path);

// Asks the file manager to show `path` whether or not it still exists. The
// reply is handled by a watcher parented to `context`, so a context that
// goes away first never hears back. `openFolder` opens a folder URL and
// says whether something took it (`openFolderWithDesktop` unless a test
// gives another).
void reveal(const std::string& path, QObject* context, QDBusConnection bus = QDBusConnection::sessionBus(),
            std::function<bool(const QUrl&)> openFolder = {}, std::function<void()> failed = {});
// Several items at once, selected together where they share a folder.
void reveal(const std::vector<std::string>& paths, QObject* context,
            QDBusConnection bus = QDBusConnection::sessionBus(), std::function<bool(const QUrl&)> openFolder = {},
            std::function<void()> failed = {});

// Opens a folder with the desktop's handler: false when no desktop entry
// opens folders (the desktop's opener would fail on its own, after the
// call returned) or the opener cannot be started.
bool openFolderWithDesktop(const QUrl& folder);

}  // namespace varnel::FileManager
