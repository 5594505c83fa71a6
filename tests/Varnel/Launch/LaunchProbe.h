#pragma once
// What the tests of the real program on the X display share: a pointer
// click at a screen point, and the probe lines the program writes on
// stderr when VARNEL_REPORT_MOMENTS is set (Varnel/Windows/LaunchMoments.h).

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace varnel::test {

// A pointer click at a screen position through libXtst, loaded at run time
// (the test needs no X headers), with `button` (1 the left, 3 the right).
// False when the libraries or the display are missing.
inline bool clickAt(int x, int y, unsigned int button = 1) {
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
    auto press = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open || !close || !flush || !motion || !press) return false;
    void* display = open(nullptr);
    if (!display) return false;
    motion(display, -1, x, y, 0);
    flush(display);
    press(display, button, 1, 50);
    press(display, button, 0, 50);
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

// Starts the real program on `folder` in the home `home` (its data and
// settings there, a runtime folder of its own), on the X display with
// software OpenGL, reporting its probes; stderr is the channel read.
inline void startInHome(QProcess& varnel, const std::string& home, const std::string& folder) {
    const std::string runtime = home + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "/data"));
    environment.insert(QStringLiteral("VARNEL_REPORT_MOMENTS"), QStringLiteral("1"));
    varnel.setProcessEnvironment(environment);
    varnel.setProcessChannelMode(QProcess::SeparateChannels);
    varnel.setReadChannel(QProcess::StandardError);
    varnel.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
}

// A probe's "X Y" value as a click; false when it does not read or cannot be made.
inline bool clickAtProbe(const std::string& value) {
    int x = 0, y = 0;
    return std::sscanf(value.c_str(), "%d %d", &x, &y) == 2 && clickAt(x, y);
}

}  // namespace varnel::test
