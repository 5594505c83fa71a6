// Showing an item in the file manager: the folder the fallback opens, and
// the fallback itself when no bus answers.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>

#include "Varnel/Platform/FileManager.h"

namespace varnel {
namespace {

TEST(FileManager, aURLKeepsEveryByteOfItsPath) {
    // Bytes that are not UTF-8 survive into the URL as percent escapes.
    EXPECT_EQ(FileManager::fileURL("/tmp/a b\xff").toString(QUrl::FullyEncoded), QStringLiteral("file:///tmp/a%20b%FF"));
    EXPECT_EQ(FileManager::fileURL("/home/ada"), QUrl::fromLocalFile(QStringLiteral("/home/ada")));
}

TEST(FileManager, withoutABusTheParentFolderOpensAtOnce) {
    const QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("varnel-test-no-bus"));
    ASSERT_FALSE(bus.isConnected());
    QObject context;
    std::vector<QUrl> opened;
    int failed = 0;
    const auto open = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // The parent folder by Paths::parentFolder, trailing "/" or not.
    for (const char* path : {"/home/ada/Music", "/media/"})
        FileManager::reveal(path, &context, bus, open, [&] { ++failed; });
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/ada")),
                                         QUrl::fromLocalFile(QStringLiteral("/"))}));
    EXPECT_EQ(failed, 0);
    // Nothing opens folders either: the caller hears of it, once.
    FileManager::reveal(
        "/home/ada/Music", &context, bus, [](const QUrl&) { return false; }, [&] { ++failed; });
    EXPECT_EQ(failed, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("varnel-test-no-bus"));
}

}  // namespace
}  // namespace varnel
