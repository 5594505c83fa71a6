#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QSignalSpy>
#include <thread>

#include "Varnel/Platform/SingleInstance.h"
#include "support/TempFolder.h"

namespace varnel {
namespace {

// A Unix socket bound at `path` by hand, as another process's would be; -1
// when it cannot be.
int boundSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST(SingleInstance, theSocketFolderIsPrivate) {
    test::TempFolder runtime;
    const auto path = SingleInstance::socketPath(QString::fromStdString(runtime.path()));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QString::fromStdString(runtime / "Varnel/instance"));
    struct stat st {};
    ASSERT_EQ(::stat((runtime / "Varnel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter, or a link in its place, is refused.
    test::TempFolder open;
    ASSERT_EQ(::mkdir((open / "Varnel").c_str(), 0755), 0);
    ::chmod((open / "Varnel").c_str(), 0755);
    EXPECT_FALSE(SingleInstance::socketPath(QString::fromStdString(open.path())).has_value());
    test::TempFolder linked;
    ASSERT_EQ(::symlink((runtime / "Varnel").c_str(), (linked / "Varnel").c_str()), 0);
    EXPECT_FALSE(SingleInstance::socketPath(QString::fromStdString(linked.path())).has_value());
}

// A later instance's folders arrive at the first in order, raw bytes intact.
// What arrives is outside input, checked as it comes in: only absolute paths
// and file:// URLs of this machine are handed on, as absolute paths.
TEST(SingleInstance, aSecondInstanceHandsItsFoldersToTheFirst) {
    const std::vector<std::string> folders{"/home/ann/Music", "/srv/odd\xFFname", "/tmp"};
    const struct {
        std::vector<std::string> sent, received;
    } cases[] = {
        {folders, folders},
        {{"relative", "-x", "/srv/a/", "file:///srv/b%20c", "http://host/d", "/e"}, {"/srv/a", "/srv/b c", "/e"}},
    };
    for (const auto& c : cases) {
        test::TempFolder runtime;
        const QString path = *SingleInstance::socketPath(QString::fromStdString(runtime.path()));
        SingleInstance first;
        ASSERT_TRUE(first.listen(path));
        QSignalSpy spy(&first, &SingleInstance::received);
        auto handed = SingleInstance::HandOver::nobodyListening;
        std::thread second([&] { handed = SingleInstance::handOver(path, c.sent); });
        ASSERT_TRUE(spy.wait(5000));
        second.join();
        EXPECT_EQ(handed, SingleInstance::HandOver::handed);
        EXPECT_EQ(spy.at(0).at(0).value<std::vector<std::string>>(), c.received);
    }
}

TEST(SingleInstance, nobodyListeningMeansFirstAndAStaleSocketIsReplaced) {
    test::TempFolder runtime;
    const QString path = *SingleInstance::socketPath(QString::fromStdString(runtime.path()));
    EXPECT_EQ(SingleInstance::handOver(path, {"/tmp"}), SingleInstance::HandOver::nobodyListening);
    // A socket file left behind by an instance that ended without closing it.
    const int fd = boundSocket(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SingleInstance first;
    EXPECT_TRUE(first.listen(path));
}

// A first instance that is stopped (or hung on a dead mount) still has its
// connections accepted by the kernel, but never reads them: the later one
// says it got no answer instead of handing its folders into the void.
TEST(SingleInstance, aFirstThatDoesNotAnswerIsNoHandOver) {
    test::TempFolder runtime;
    const QString path = *SingleInstance::socketPath(QString::fromStdString(runtime.path()));
    const int fd = boundSocket(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 8), 0);  // listens, never accepts nor answers
    EXPECT_EQ(SingleInstance::handOver(path, {"/tmp"}, 200), SingleInstance::HandOver::noAnswer);
    // Nothing was left for it to read once it wakes.
    const int peer = ::accept(fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char byte = 0;
    EXPECT_EQ(::read(peer, &byte, 1), 0);
    ::close(peer);
    ::close(fd);
}

}  // namespace
}  // namespace varnel
