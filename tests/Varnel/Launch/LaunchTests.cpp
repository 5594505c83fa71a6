// The real program on the X display the tests run under (Xvfb in
// tools/test): it shows its start window, and a second start with a folder
// URL hands the folder to the first, which opens that folder's window. A
// start with a folder opens that folder's window, and the start window that
// took the folder closes, so the next start restores only the scan window.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "support/TempFolder.h"

namespace varnel {
namespace {

// The names of the top-level windows on the display.
QString windowNames() {
    QProcess list;
    list.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    list.waitForFinished(10000);
    return QString::fromUtf8(list.readAllStandardOutput());
}

// How xwininfo lists a window of the application with that title: its
// class follows the name (Qt's own hidden helper windows have none).
QString listed(const QString& name) { return QLatin1Char('"') + name + QStringLiteral("\": (\""); }

// Polls until a window of that name is up; false after a generous deadline
// (a failure, not a measurement).
bool waitForWindow(const QString& name) {
    const QString quoted = listed(name);
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(100)) {
        if (windowNames().contains(quoted)) return true;
    }
    return false;
}

// Polls until no window of that name is up.
bool waitForNoWindow(const QString& name) {
    const QString quoted = listed(name);
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(100)) {
        if (!windowNames().contains(quoted)) return true;
    }
    return false;
}

// The program's environment: a home of its own in `home`.
QProcessEnvironment programEnvironment(const test::TempFolder& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home / "runtime"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home / "data"));
    return environment;
}

TEST(Launch, showsTheStartWindowAndTakesASecondInstancesFolder) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    const std::string runtime = home / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string folder = home / "Launch Folder 41";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const QProcessEnvironment environment = programEnvironment(home);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(VARNEL_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_TRUE(waitForWindow(QStringLiteral("Varnel")));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VARNEL_EXECUTABLE),
                 {QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForWindow(QStringLiteral("Launch Folder 41")));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(10000);
}

TEST(Launch, aFolderOnTheCommandLineOpensItsWindowAndTheStartWindowCloses) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
    const std::string folder = home / "Launch Folder 42";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    QProcess first;
    first.setProcessEnvironment(programEnvironment(home));
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_TRUE(waitForWindow(QStringLiteral("Launch Folder 42")));
    EXPECT_TRUE(waitForNoWindow(QStringLiteral("Varnel")));
    first.terminate();  // quits as a user would: the session keeps its windows
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess again;
    again.setProcessEnvironment(programEnvironment(home));
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(QStringLiteral(VARNEL_EXECUTABLE), {});
    ASSERT_TRUE(again.waitForStarted());
    EXPECT_TRUE(waitForWindow(QStringLiteral("Launch Folder 42")));
    // Past the moment a start window would open with no window up.
    QThread::msleep(1500);
    EXPECT_FALSE(windowNames().contains(listed(QStringLiteral("Varnel"))));
    again.terminate();
    again.waitForFinished(10000);
}

}  // namespace
}  // namespace varnel
