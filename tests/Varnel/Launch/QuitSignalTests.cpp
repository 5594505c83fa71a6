// The real program ended by a signal from outside (TERM at the end of a
// desktop session, INT from a terminal, HUP when the terminal goes) quits
// as its Quit command does: it exits normally, and the scans it kept in
// memory go with it. As it starts, before any scan of its own, it removes
// the memory folders that a Varnel which ended without cleaning up left.

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/LaunchSupport.h"

namespace varnel {
namespace {

// The memory folder of scans the process `pid` keeps (it holds the folder
// open, locked, while it lives); empty when it has none.
std::string memoryFolderOf(qint64 pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
        if (length <= 0) continue;
        const std::string path(target, size_t(length));
        const size_t at = path.find("/varnel-unsaved-");
        if (at != std::string::npos) found = path.substr(0, path.find('/', at + 1));
    }
    ::closedir(dir);
    return found;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(QuitSignals, endTheProgramCleanlyWithItsScansKeptInMemory) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    struct statfs shm {};
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable memory file system at /dev/shm";

    const struct {
        int signal;
        const char* name;
    } rows[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempFolder home;
        ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
        // A data home that is a file: no saved-scans folder can be made
        // there, so scans are kept in memory (also for root).
        test::makeFile(home / "data", 10);
        const QString title = QStringLiteral("Signal Folder %1").arg(QLatin1String(row.name));
        const std::string folder = home / title.toStdString();
        test::makeFolder(folder);
        test::makeFile(folder + "/a.txt", 5000);
        // Left by a Varnel that was killed: nobody holds it.
        const std::string left = "/dev/shm/varnel-unsaved-" + std::to_string(::getuid()) + "-left-by-a-test-" +
                                 std::to_string(::getpid()) + "-" + row.name;
        test::makeFolder(left, 0700);
        test::makeFile(left + "/x.varnel", 100);

        // Started without a folder, it scans nothing: only the start removes
        // what was left.
        QProcess program;
        // Under the address sanitizer the ending is what is tested, not the
        // allocations Mesa's driver leaves at exit, which the leak checker
        // can no longer name once the driver is unloaded.
        QProcessEnvironment environment = test::programEnvironment(home.path());
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VARNEL_EXECUTABLE), QStringList());
        ASSERT_TRUE(program.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !exists(left); }, 60000)) << "the start leaves " << left;
        ASSERT_TRUE(test::waitForWindow(QStringLiteral("Varnel")));
        // The folder handed over by a second start is scanned, in memory.
        QProcess second;
        second.setProcessEnvironment(test::programEnvironment(home.path()));
        second.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(test::waitForWindow(test::programWindow(title)));
        std::string memory;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(memory = memoryFolderOf(program.processId())).empty(); }, 60000));
        ASSERT_TRUE(exists(memory));

        ASSERT_EQ(::kill(pid_t(program.processId()), row.signal), 0);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(exists(memory)) << memory;
    }
}

}  // namespace
}  // namespace varnel
