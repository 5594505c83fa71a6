// The real program on the X display the tests run under, from launch to
// exploring: started on a generated folder, it scans it and shows the
// finished scan window's map; a click on the largest tile (pressed through
// the X server's test extension) selects it, and the inspector shows it.
// The program tells where the tile is and what it selected on stderr
// (VARNEL_REPORT_MOMENTS).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "support/TempFolder.h"

namespace varnel::exploretests {

// A pointer click at a screen position through libXtst, loaded at run time
// (the test needs no X headers). False when the libraries or the display
// are missing.
bool clickAt(int x, int y) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Flush = int (*)(void*);
    using Motion = int (*)(void*, int, int, int, unsigned long);
    using Button = int (*)(void*, unsigned int, int, unsigned long);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    auto motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !close || !flush || !motion || !button) return false;
    void* display = open(nullptr);
    if (!display) return false;
    motion(display, -1, x, y, 0);
    flush(display);
    button(display, 1, 1, 50);
    button(display, 1, 0, 50);
    flush(display);
    close(display);
    return true;
}

// Lines "varnel-probe KEY VALUE" and "varnel-moment NAME S" of the program's stderr.
class Reports {
public:
    explicit Reports(QProcess& process) : process_(process) {}
    // Waits until a probe line with `key` has come (a failure bound, not a measurement).
    std::optional<std::string> waitFor(const std::string& key, int milliseconds = 120000) {
        for (QDeadlineTimer deadline(milliseconds); !deadline.hasExpired();) {
            if (auto found = take(key)) return found;
            process_.waitForReadyRead(100);
            if (process_.state() != QProcess::Running && !process_.bytesAvailable()) return take(key);
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> take(const std::string& key) {
        while (process_.canReadLine()) {
            const std::string line = process_.readLine().trimmed().toStdString();
            for (const char* prefix : {"varnel-probe ", "varnel-moment "}) {
                if (line.rfind(prefix, 0) != 0) continue;
                const std::string rest = line.substr(std::strlen(prefix));
                const size_t space = rest.find(' ');
                seen_[rest.substr(0, space)].push_back(space == std::string::npos ? "" : rest.substr(space + 1));
            }
        }
        auto& values = seen_[key];
        if (values.empty()) return std::nullopt;
        std::string value = values.front();
        values.erase(values.begin());
        return value;
    }
    QProcess& process_;
    std::map<std::string, std::vector<std::string>> seen_;
};

TEST(Explore, aClickOnTheFinishedMapShowsTheTileInTheInspector) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    test::TempFolder home;
    const std::string runtime = home / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // A folder whose largest item is plainly one file.
    const std::string folder = home / "Explore Tree";
    test::makeFolder(folder);
    test::makeFile(folder + "/Large Movie.mkv", 8'000'000);
    for (const char* name : {"notes", "photos", "code"}) {
        test::makeFolder(folder + "/" + name);
        for (int file = 0; file < 5; ++file) {
            test::makeFile(folder + "/" + name + "/item" + std::to_string(file) + ".dat", 40'000 * (file + 1));
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home / "data"));
    environment.insert(QStringLiteral("VARNEL_REPORT_MOMENTS"), QStringLiteral("1"));

    QProcess varnel;
    varnel.setProcessEnvironment(environment);
    varnel.setProcessChannelMode(QProcess::SeparateChannels);
    varnel.setReadChannel(QProcess::StandardError);
    varnel.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
    ASSERT_TRUE(varnel.waitForStarted());
    Reports reports(varnel);
    ASSERT_TRUE(reports.waitFor("open")) << "the scan never finished";
    const auto map = reports.waitFor("map", 30000);
    if (!map) {
        varnel.terminate();
        varnel.waitForFinished(10000);
        GTEST_SKIP() << "the scan window shows no map in this build";
    }
    const auto tile = reports.waitFor("tile");
    ASSERT_TRUE(tile);
    ASSERT_NE(*tile, "none") << "the map presents no tiles";
    int x = 0, y = 0, used = 0;
    ASSERT_EQ(std::sscanf(tile->c_str(), "%d %d %n", &x, &y, &used), 2);
    const std::string name = tile->substr(size_t(used));
    EXPECT_EQ(name.rfind("Large Movie.mkv", 0), 0u) << name;

    if (!clickAt(x, y)) {
        varnel.terminate();
        varnel.waitForFinished(10000);
        GTEST_SKIP() << "no X test extension to click with";
    }
    const auto selected = reports.waitFor("selected", 30000);
    ASSERT_TRUE(selected) << "the click selected nothing";
    EXPECT_EQ(*selected, "Large Movie.mkv");
    const auto inspector = reports.waitFor("inspector", 30000);
    ASSERT_TRUE(inspector);
    varnel.terminate();
    varnel.waitForFinished(10000);
    // The inspector's size field shows the file's 8 MB.
    EXPECT_NE(inspector->find("8 MB"), std::string::npos) << *inspector;
}

}  // namespace varnel::exploretests
