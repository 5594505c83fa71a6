// Pop-up menus and tool tips on an X server without a compositing manager
// that has served many launches of the real program, each ended by SIGKILL
// at another moment (while starting, with its scan open, with a menu open,
// with a tool tip shown), as a long-running Xvfb of a kiosk or a remote
// desktop serves them. The next launch's context menu of the map and the
// tool tip of a toolbar button must be drawn whole: the kit's light surface
// with dark text on it, never a black box. The test runs its own Xvfb, so
// that every launch is on the one server it examines, and reads the pop-ups'
// pixels from the screen.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "support/TempFolder.h"
#include "tests/Varnel/Launch/CloseWindow.h"
#include "tests/Varnel/Launch/LaunchSupport.h"

namespace varnel::popuptests {

// An Xvfb of the test's own, on the display number it chose.
class PrivateServer {
public:
    PrivateServer() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return;
        server_.setProgram(program);
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted(10000)) return;
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired() && !server_.canReadLine();) server_.waitForReadyRead(100);
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (!number.isEmpty()) display_ = ":" + number.toStdString();
    }
    ~PrivateServer() {
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
    }
    const std::string& display() const { return display_; }

private:
    QProcess server_;
    std::string display_;
};

// One run of the program on the private server, its stderr read for the
// moments and probes it reports (VARNEL_REPORT_MOMENTS).
class Launched {
public:
    Launched(const std::string& display, const test::TempFolder& home, const std::string& folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home / "runtime"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home / "data"));
        environment.insert(QStringLiteral("VARNEL_REPORT_MOMENTS"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        test::withoutLaunchedBus(environment, home.path());
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::SeparateChannels);
        program_.setReadChannel(QProcess::StandardError);
        program_.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
        program_.waitForStarted();
    }
    ~Launched() { killed(); }

    // The value of the first line "varnel-moment KEY …" or "varnel-probe
    // KEY …" not yet taken; none after the deadline (a failure bound).
    std::optional<std::string> waitFor(const std::string& key, int milliseconds = 60000) {
        for (QDeadlineTimer deadline(milliseconds); !deadline.hasExpired();) {
            while (program_.canReadLine()) {
                const std::string line = program_.readLine().trimmed().toStdString();
                for (const char* prefix : {"varnel-probe ", "varnel-moment "}) {
                    if (line.rfind(prefix, 0) != 0) continue;
                    const std::string rest = line.substr(std::string(prefix).size());
                    const size_t space = rest.find(' ');
                    lines_[rest.substr(0, space)].push_back(space == std::string::npos ? "" : rest.substr(space + 1));
                }
            }
            auto& values = lines_[key];
            if (!values.empty()) {
                std::string value = values.front();
                values.erase(values.begin());
                return value;
            }
            if (program_.state() != QProcess::Running) return std::nullopt;
            program_.waitForReadyRead(50);
        }
        return std::nullopt;
    }
    // Ended as by the kernel: no chance to tidy anything up on the server.
    void killed() {
        if (program_.state() == QProcess::NotRunning) return;
        program_.kill();
        program_.waitForFinished(10000);
    }

private:
    QProcess program_;
    std::map<std::string, std::vector<std::string>> lines_;
};

// "X Y …" of a probe line.
std::optional<std::pair<int, int>> pointOf(const std::optional<std::string>& probe) {
    int x = 0, y = 0;
    if (!probe || std::sscanf(probe->c_str(), "%d %d", &x, &y) != 2) return std::nullopt;
    return std::make_pair(x, y);
}

// How a pop-up is drawn: the share of its pixels that are black, the share
// that are light (the kit's surface), and how many are dark enough to be
// text on it.
struct Drawn {
    double black = 0, light = 0;
    int dark = 0, pixels = 0;
};

Drawn drawnIn(const std::string& display, const test::PopupWindow& popup) {
    Drawn drawn;
    const auto pixels = test::screenPixels(display, popup.x, popup.y, popup.width, popup.height);
    if (!pixels || pixels->empty()) return drawn;
    int black = 0, light = 0;
    for (uint32_t pixel : *pixels) {
        const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
        const int brightest = std::max({r, g, b}), darkest = std::min({r, g, b});
        if (brightest < 24) ++black;
        if (darkest > 200) ++light;
        if (brightest < 120) ++drawn.dark;
    }
    drawn.pixels = int(pixels->size());
    drawn.black = double(black) / drawn.pixels;
    drawn.light = double(light) / drawn.pixels;
    return drawn;
}

// A pop-up drawn whole: mostly the light surface, text on it, no black box.
bool drawnWhole(const Drawn& drawn) {
    return drawn.pixels > 100 && drawn.black < 0.2 && drawn.light > 0.5 && drawn.dark >= 20;
}

// The pop-up that came up within a few seconds and is not one of `before`,
// once it is drawn whole or a few seconds have passed.
std::optional<test::PopupWindow> newPopup(const std::string& display, const std::vector<test::PopupWindow>& before) {
    for (QDeadlineTimer deadline(8000); !deadline.hasExpired(); QThread::msleep(50)) {
        for (const test::PopupWindow& popup : test::popupWindows(display)) {
            bool old = false;
            for (const test::PopupWindow& seen : before) old |= seen.id == popup.id;
            if (!old) {
                for (QDeadlineTimer drawing(3000); !drawing.hasExpired() && !drawnWhole(drawnIn(display, popup));)
                    QThread::msleep(50);
                return popup;
            }
        }
    }
    return std::nullopt;
}

// Whether the pop-ups on screen are gone (with `id`, that one alone) within
// a few seconds.
bool popupsGone(const std::string& display, std::optional<unsigned long> id = std::nullopt) {
    const auto shown = [&] {
        for (const test::PopupWindow& popup : test::popupWindows(display))
            if (!id || popup.id == *id) return true;
        return false;
    };
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20))
        if (!shown()) return true;
    return !shown();
}

// The same as expectations, each saying what is wrong.
void expectDrawnWhole(const Drawn& drawn, const char* what) {
    SCOPED_TRACE(what);
    testing::Test::RecordProperty(what, std::to_string(int(drawn.black * 100)) + "% black, " +
                                            std::to_string(int(drawn.light * 100)) + "% light, " +
                                            std::to_string(drawn.dark) + " dark of " + std::to_string(drawn.pixels));
    ASSERT_GT(drawn.pixels, 100) << "no pixels read";
    EXPECT_LT(drawn.black, 0.2) << "a black box: " << drawn.black * 100 << "% of its pixels black";
    EXPECT_GT(drawn.light, 0.5) << "not the light surface: " << drawn.light * 100 << "% light";
    EXPECT_GE(drawn.dark, 20) << "no text";
}

TEST(Popups, MenusAndToolTipsDrawWholeAfterManyLaunchesKilledOnOneServer) {
    PrivateServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run a server of the test's own";
    if (!test::movePointer(server.display(), 1, 1)) GTEST_SKIP() << "no X test extension to point and click with";
    test::TempFolder home;
    ASSERT_EQ(::mkdir((home / "runtime").c_str(), 0700), 0);
    const std::string folder = home / "Popup Tree";
    test::makeFolder(folder);
    test::makeFile(folder + "/Large Movie.mkv", 6'000'000);
    for (const char* name : {"notes", "photos", "code"}) {
        test::makeFolder(folder + "/" + name);
        for (int file = 0; file < 4; ++file) {
            test::makeFile(folder + "/" + name + "/item" + std::to_string(file) + ".dat", 30'000 * (file + 1));
        }
    }

    // Many launches, each killed at another moment: while starting, with
    // its scan open, with the map's menu open, with a tool tip shown.
    constexpr int launches = 12;
    for (int run = 0; run < launches; ++run) {
        SCOPED_TRACE(run);
        Launched varnel(server.display(), home, folder);
        switch (run % 4) {
        case 0:
            // fixed wait: killed a moment into its start, before there is anything to wait for
            QThread::msleep(150);
            break;
        case 1: ASSERT_TRUE(varnel.waitFor("open")); break;
        case 2:
            if (const auto tile = pointOf(varnel.waitFor("tile"))) {
                const std::vector<test::PopupWindow> before = test::popupWindows(server.display());
                test::clickButton(server.display(), tile->first, tile->second, 3);
                newPopup(server.display(), before);  // the menu is up
            }
            break;
        case 3:
            if (const auto button = pointOf(varnel.waitFor("button"))) {
                const std::vector<test::PopupWindow> before = test::popupWindows(server.display());
                test::movePointer(server.display(), button->first - 2, button->second);
                test::movePointer(server.display(), button->first, button->second);
                newPopup(server.display(), before);  // the tool tip is up
            }
            break;
        }
        varnel.killed();
        test::movePointer(server.display(), 1, 1);
        EXPECT_TRUE(popupsGone(server.display())) << "the server lets the client go";
    }

    // Once more, to look at: the map's context menu, then a tool tip.
    Launched varnel(server.display(), home, folder);
    const auto tile = pointOf(varnel.waitFor("tile"));
    const auto button = pointOf(varnel.waitFor("button"));
    ASSERT_TRUE(tile) << "the map presents no tile";
    ASSERT_TRUE(button) << "no toolbar button";
    std::vector<test::PopupWindow> before = test::popupWindows(server.display());
    ASSERT_TRUE(test::clickButton(server.display(), tile->first, tile->second, 3));
    const auto menu = newPopup(server.display(), before);
    ASSERT_TRUE(menu) << "no context menu came up";
    expectDrawnWhole(drawnIn(server.display(), *menu), "the map's context menu");

    test::typeKey(server.display(), "Escape");
    ASSERT_TRUE(popupsGone(server.display(), menu->id)) << "the context menu did not close";
    before = test::popupWindows(server.display());
    test::movePointer(server.display(), button->first - 2, button->second);
    test::movePointer(server.display(), button->first, button->second);
    const auto tip = newPopup(server.display(), before);
    ASSERT_TRUE(tip) << "no tool tip came up";
    expectDrawnWhole(drawnIn(server.display(), *tip), "the toolbar button's tool tip");
}

// The server answers a call on a window that has gone, or on an area off
// its screen, with an error; the helpers above report it as a failed call.
// Xlib's own handler ended the whole test process on it, as it did once when
// a killed launch's window went between listing the windows and reading one.
TEST(Popups, AnErrorFromTheServerFailsTheCallNotTheTest) {
    PrivateServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run a server of the test's own";
    // A busy machine's server may take a while to answer after naming its
    // display; the call that fails must fail for its area, not for that.
    const auto reads = [&] {
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(50))
            if (test::screenPixels(server.display(), 0, 0, 40, 40)) return true;
        return false;
    };
    ASSERT_TRUE(reads()) << "the server reads no area at all";
    EXPECT_FALSE(test::screenPixels(server.display(), 1590, 990, 40, 40)) << "an area reaching off the screen";
    EXPECT_TRUE(test::popupWindows(server.display()).empty());
    EXPECT_TRUE(reads()) << "the next calls on the server";
}

}  // namespace varnel::popuptests
