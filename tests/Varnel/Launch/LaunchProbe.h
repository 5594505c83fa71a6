#pragma once
// What the tests of the real program on the X display share: a pointer
// click at a screen point, a key press, the program started in a home of
// its own, and the probe lines the program writes on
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

#include "tests/Varnel/Launch/LaunchSupport.h"

namespace varnel::test {

// The X client library and its test extension, loaded at run time (the
// tests need no X headers), with the display of the environment open;
// `ready` is false when a library, a function or the display is missing.
struct XTest {
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Flush = int (*)(void*);
    using Motion = int (*)(void*, int, int, int, unsigned long);
    using Button = int (*)(void*, unsigned int, int, unsigned long);
    using Code = unsigned char (*)(void*, unsigned long);

    Close close = nullptr;
    Flush flush = nullptr;
    Motion motion = nullptr;
    Button button = nullptr, key = nullptr;
    Code code = nullptr;
    void* display = nullptr;

    XTest() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) return;
        auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        code = reinterpret_cast<Code>(dlsym(x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (open && close && flush && code && motion && button && key) display = open(nullptr);
    }
    ~XTest() {
        if (!display) return;
        flush(display);
        close(display);
    }
    bool ready() const { return display != nullptr; }
};

// A pointer click at a screen position with `button` (1 the left, 3 the
// right). False when the libraries or the display are missing.
inline bool clickAt(int x, int y, unsigned int button = 1) {
    XTest x11;
    if (!x11.ready()) return false;
    x11.motion(x11.display, -1, x, y, 0);
    x11.flush(x11.display);
    x11.button(x11.display, button, 1, 50);
    x11.button(x11.display, button, 0, 50);
    return true;
}

// A key pressed and released as the keyboard gives it: the X key symbol
// `key` (0xff0d Return, 0x20 space), with Control held when `control` and
// Shift when `shift`. False when the libraries, the display or a key code
// for it are missing.
inline bool pressKey(unsigned long key, bool control = false, bool shift = false) {
    XTest x11;
    if (!x11.ready()) return false;
    const unsigned int keyCode = x11.code(x11.display, key);
    const unsigned int controlCode = x11.code(x11.display, 0xffe3);  // Control_L
    const unsigned int shiftCode = x11.code(x11.display, 0xffe1);    // Shift_L
    if (keyCode == 0 || (control && controlCode == 0) || (shift && shiftCode == 0)) return false;
    if (control) x11.key(x11.display, controlCode, 1, 0);
    if (shift) x11.key(x11.display, shiftCode, 1, 0);
    x11.key(x11.display, keyCode, 1, 20);
    x11.key(x11.display, keyCode, 0, 20);
    if (shift) x11.key(x11.display, shiftCode, 0, 20);
    if (control) x11.key(x11.display, controlCode, 0, 20);
    return true;
}

// Lines "varnel-probe KEY VALUE" and "varnel-moment NAME S" of the program's
// stderr. Every line read is kept: a wait for one key never loses a line of
// another that a later wait asks for, and the latest line of a key (the focus
// now) stays known after it was taken.
class Reports {
public:
    explicit Reports(QProcess& process) : process_(process) {}
    // Waits until a line with `key` not yet taken has come and takes it (the
    // deadline is a failure bound, not a measurement).
    std::optional<std::string> waitFor(const std::string& key, int milliseconds = 120000) {
        return waitUntil(milliseconds, [&]() -> std::optional<std::string> {
            Kind& kind = kinds_[key];
            if (kind.taken == kind.values.size()) return std::nullopt;
            return kind.values[kind.taken++];
        });
    }
    // Waits until the latest line with `key` read so far meets `wanted`, and
    // takes every line of `key` up to it.
    template <typename Wanted>
    std::optional<std::string> waitForLatest(const std::string& key, Wanted wanted, int milliseconds = 120000) {
        return waitUntil(milliseconds, [&]() -> std::optional<std::string> {
            Kind& kind = kinds_[key];
            if (kind.values.empty() || !wanted(kind.values.back())) return std::nullopt;
            kind.taken = kind.values.size();
            return kind.values.back();
        });
    }
    // Every line with `key` read so far, taken or not, in the order written.
    const std::vector<std::string>& seen(const std::string& key) { return kinds_[key].values; }

private:
    struct Kind {
        std::vector<std::string> values;
        size_t taken = 0;
    };
    template <typename Found>
    std::optional<std::string> waitUntil(int milliseconds, Found found) {
        for (QDeadlineTimer deadline(milliseconds); !deadline.hasExpired();) {
            read();
            if (auto value = found()) return value;
            if (process_.state() != QProcess::Running && !process_.bytesAvailable()) return found();
            process_.waitForReadyRead(100);
        }
        return std::nullopt;
    }
    void read() {
        while (process_.canReadLine()) {
            const std::string line = process_.readLine().trimmed().toStdString();
            for (const char* prefix : {"varnel-probe ", "varnel-moment "}) {
                if (line.rfind(prefix, 0) != 0) continue;
                const std::string rest = line.substr(std::strlen(prefix));
                const size_t space = rest.find(' ');
                const std::string value = space == std::string::npos ? "" : rest.substr(space + 1);
                kinds_[rest.substr(0, space)].values.push_back(value);
            }
        }
    }
    QProcess& process_;
    std::map<std::string, Kind> kinds_;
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
    withoutLaunchedBus(environment, home);
    varnel.setProcessEnvironment(environment);
    varnel.setProcessChannelMode(QProcess::SeparateChannels);
    varnel.setReadChannel(QProcess::StandardError);
    varnel.start(QStringLiteral(VARNEL_EXECUTABLE), {QString::fromStdString(folder)});
}

// The real program on `folder` of `home`, reporting; stopped at the latest
// when the test ends.
struct Program {
    QProcess process;
    Reports reports{process};

    Program(const std::string& home, const std::string& folder) { startInHome(process, home, folder); }
    ~Program() { stop(); }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        process.waitForFinished(10000);
    }
    std::optional<std::string> waitFor(const std::string& key, int milliseconds = 120000) {
        return reports.waitFor(key, milliseconds);
    }
    // Waits until the window titled `window` has the keyboard: the latest
    // focus line names a widget of it (the start window may have had it
    // before, and no window after it).
    std::optional<std::string> waitForKeyboard(const std::string& window, int milliseconds) {
        const std::string tail = "|" + window;
        return reports.waitForLatest("focus", [&](const std::string& focus) {
            return focus.size() > tail.size() && focus.compare(focus.size() - tail.size(), tail.size(), tail) == 0;
        }, milliseconds);
    }
    // Waits until the focus lands on the widget `id` (a "focus ID|NAME|WINDOW"
    // line); the focus lines passed on the way are added to `passed`.
    std::optional<std::string> waitForFocus(const std::string& id, std::vector<std::string>& passed) {
        while (const auto focus = waitFor("focus", 30000)) {
            passed.push_back(*focus);
            if (focus->rfind(id + "|", 0) == 0) return focus;
        }
        return std::nullopt;
    }
};

// A probe's "X Y" value as a click; false when it does not read or cannot be made.
inline bool clickAtProbe(const std::string& value) {
    int x = 0, y = 0;
    return std::sscanf(value.c_str(), "%d %d", &x, &y) == 2 && clickAt(x, y);
}

}  // namespace varnel::test
