#pragma once
// What the tests and benchmarks that start the real program share: its
// environment with a home of its own, and the top-level windows on the X
// display of the environment, as xwininfo lists them.

#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QtCore/qtestsupport_core.h>

namespace varnel::test {

// Without a session bus in `environment`, the program's D-Bus library would
// start one of its own through dbus-launch, forking a process whose threads
// may be inside malloc at that moment: under the address sanitizer the
// child can then hang in its allocator, and the program with it, waiting
// for the bus. An address where no bus listens leaves the program without
// a session bus at once.
inline void withoutLaunchedBus(QProcessEnvironment& environment, const std::string& home) {
    if (environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + QString::fromStdString(home + "/no-session-bus"));
}

// The program's environment: a home of its own in the folder `home`
// (whose "runtime" folder the caller makes), on the X display of the
// environment.
inline QProcessEnvironment programEnvironment(const std::string& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home + "/runtime"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "/data"));
    withoutLaunchedBus(environment, home);
    return environment;
}

// What a window manager and a task switcher call a window of the program
// with that title: the title, then the program ("Downloads — Varnel"). The
// start window, titled as the program, is "Varnel" alone.
inline QString programWindow(const QString& title) { return title + QStringLiteral(" \u2014 Varnel"); }

// xwininfo's tree of the display's windows.
inline QString windowNames() {
    QProcess list;
    list.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    list.waitForFinished(10000);
    return QString::fromUtf8(list.readAllStandardOutput());
}

// How xwininfo lists a window of the application with that title: its
// class follows the name (Qt's own hidden helper windows have none).
inline QString listed(const QString& name) { return QLatin1Char('"') + name + QStringLiteral("\": (\""); }

// The X id of the application's window of that title, or 0.
inline unsigned long windowID(const QString& name) {
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("(0x[0-9a-f]+) ") + QRegularExpression::escape(listed(name))).match(windowNames());
    return found.hasMatch() ? found.captured(1).toULong(nullptr, 16) : 0;
}

// Polls until a window of that name is up (with `up` false: until none is);
// false after a generous deadline (a failure, not a measurement). This
// thread's events are served meanwhile: the program may be asking a
// stand-in of the test's on a bus.
inline bool waitForWindow(const QString& name, bool up = true) {
    const QString quoted = listed(name);
    return QTest::qWaitFor([&] { return windowNames().contains(quoted) == up; }, 60000);
}

}  // namespace varnel::test
