// The real program on the X display the tests run under (Xvfb in
// tools/test): it shows its start window, and a second start with a folder
// URL hands the folder to the first, which opens that folder's window. A
// start with a folder opens that folder's window, and the start window that
// took the folder closes, so the next start restores only the scan window.
// Closing the last window quits the program cleanly.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUrl>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/CloseWindow.h"
#include "tests/Varnel/Launch/LaunchSupport.h"

namespace varnel {
namespace {

using test::listed;
using test::programEnvironment;
using test::waitForWindow;
using test::windowNames;

// The id of the top-level window of that name once it is up; 0 after a
// generous deadline.
unsigned long windowId(const QString& name) {
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(100)) {
        if (const unsigned long id = test::windowID(name)) return id;
    }
    return 0;
}

// Starts the program with `arguments` in a home of its own, with `extra`
// in its environment too; its errors go to the test's.
bool started(QProcess& program, const test::TempFolder& home, const QStringList& arguments,
             const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = programEnvironment(home.path());
    for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VARNEL_EXECUTABLE), arguments);
    return program.waitForStarted();
}

TEST(Launch, showsTheStartWindowAndTakesASecondInstancesFolder) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    const std::string runtime = home / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string folder = home / "Launch Folder 41";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    QProcess first;
    ASSERT_TRUE(started(first, home, {}));
    EXPECT_TRUE(waitForWindow(QStringLiteral("Varnel")));

    QProcess second;
    second.setProcessEnvironment(programEnvironment(home.path()));
    second.start(QStringLiteral(VARNEL_EXECUTABLE),
                 {QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Launch Folder 41"))));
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
    ASSERT_TRUE(started(first, home, {QString::fromStdString(folder)}));
    EXPECT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Launch Folder 42"))));
    EXPECT_TRUE(waitForWindow(QStringLiteral("Varnel"), false));
    // Ended without a quit: the next start finds the session as it was
    // saved when the windows opened and closed, once the settings file has it.
    const std::string settings = home / "config/brennivald/Varnel.conf";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<uint8_t> bytes = test::readBytes(settings);
            return std::string(bytes.begin(), bytes.end()).find("startWindow=false") != std::string::npos;
        },
        60000));
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess again;
    ASSERT_TRUE(started(again, home, {}));
    EXPECT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Launch Folder 42"))));
    // Past the moment a start window would open with no window up.
    const auto seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::pastLaunchCheck(windowId(test::programWindow(QStringLiteral("Launch Folder 42"))), seen));
    EXPECT_FALSE(windowNames().contains(listed(QStringLiteral("Varnel"))));
    again.terminate();
    again.waitForFinished(10000);
}

// "Varnel ." in a shell: the argument is the shell's working folder, taken
// before anything else could change it, and that folder's window opens.
TEST(Launch, aRelativeFolderOnTheCommandLineIsTheWorkingFolders) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
    const std::string folder = home / "Launch Folder 43";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(folder));
    ASSERT_TRUE(started(program, home, {QStringLiteral(".")}));
    EXPECT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Launch Folder 43"))));
    program.terminate();
    program.waitForFinished(10000);
}

// The start window alone, closed as a window manager's close button does:
// the last window gone, the program quits, and ends as a program that quit,
// not with a signal. The driver's probe has answered by then, with no map
// having asked for its context.
TEST(Launch, closingTheStartWindowQuitsCleanly) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);

    QProcess program;
    // Under the address sanitizer the ending is what is tested, not the
    // allocations Mesa's driver leaves at exit, which the leak checker can
    // no longer name once the driver is unloaded.
    QProcessEnvironment quiet;
    quiet.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    ASSERT_TRUE(started(program, home, {}, quiet));
    ASSERT_TRUE(waitForWindow(QStringLiteral("Varnel")));
    const auto seen = std::chrono::steady_clock::now();
    const unsigned long window = windowId(QStringLiteral("Varnel"));
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::pastLaunchCheck(window, seen));
    ASSERT_TRUE(test::askToClose(window));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// File ▸ Quit (Ctrl+Q) ends the program as a logout does: the scan windows
// open then come back at the next start.
TEST(Launch, quitKeepsTheOpenScanWindowsForTheNextStart) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "xwininfo is missing";
    test::TempFolder home;
    ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
    const std::string folder = home / "Quit Folder 7";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    QProcessEnvironment quiet;
    quiet.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));

    QProcess program;
    ASSERT_TRUE(started(program, home, {QString::fromStdString(folder)}, quiet));
    ASSERT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Quit Folder 7"))));
    ASSERT_TRUE(waitForWindow(QStringLiteral("Varnel"), false));
    const auto seen = std::chrono::steady_clock::now();
    const unsigned long window = windowId(test::programWindow(QStringLiteral("Quit Folder 7")));
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::pastLaunchCheck(window, seen));
    ASSERT_TRUE(test::pressControlKey(window, "q"));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QProcess again;
    ASSERT_TRUE(started(again, home, {}, quiet));
    EXPECT_TRUE(waitForWindow(test::programWindow(QStringLiteral("Quit Folder 7"))));
    again.terminate();
    again.waitForFinished(10000);
}

}  // namespace
}  // namespace varnel
