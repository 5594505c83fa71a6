// varnel-app-bench idle [SECONDS]: what Varnel costs while it only watches
// the disks: the real program, its tray icon shown and no window open, for
// SECONDS (600 by default), after its start has settled.
//
// The program runs in a home of its own on a session bus of the bench's,
// where the bench stands in for a desktop's panel (the StatusNotifierWatcher
// the tray icon registers with, so that Qt shows it and Varnel lives on
// without a window) and for its notification server. Once the icon is
// registered the start window is closed as a window manager would; the
// program must still run. Then, after SETTLE seconds (40: the threads of
// the start's background work end 30 s after their last task), the
// measurement: CPU time from /proc/<pid>/stat (all threads, ended ones too)
// and wakeups, counted as the context switches of every thread with a
// kernel counter on each (perf_event_open, software events, inherited by
// the threads they start: a thread that is switched out sleeps until
// something wakes it). Prints one line:
//   idle cpu_percent=<of one core> wakeups_per_minute=<n> seconds=<s> ...
// Uses the X display of the environment (run under xvfb-run -a).

#include <linux/perf_event.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/Varnel/Launch/CloseWindow.h"
#include "tests/Varnel/Launch/LaunchSupport.h"
#include "tests/Varnel/Platform/FakeNotificationServer.h"
#include "tests/Varnel/Platform/FakeTrayHost.h"

namespace {

// User and system CPU seconds of the whole process, its ended threads
// included (fields 14 and 15 of /proc/<pid>/stat).
double cpuSeconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::stoull(field);
        if (number == 15) system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Counters of context switches on every thread of `pid` now, each also
// counting the threads that thread starts from now on.
class SwitchCounters {
public:
    explicit SwitchCounters(qint64 pid) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            perf_event_attr attributes{};
            attributes.type = PERF_TYPE_SOFTWARE;
            attributes.size = sizeof attributes;
            attributes.config = PERF_COUNT_SW_CONTEXT_SWITCHES;
            attributes.inherit = 1;
            const int tid = std::stoi(task.path().filename().string());
            const long fd = syscall(SYS_perf_event_open, &attributes, tid, -1, -1, 0);
            if (fd < 0) {
                failed_ = true;
                continue;
            }
            fds_.push_back(int(fd));
        }
    }
    ~SwitchCounters() {
        for (int fd : fds_) ::close(fd);
    }
    SwitchCounters(const SwitchCounters&) = delete;
    SwitchCounters& operator=(const SwitchCounters&) = delete;

    bool counting() const { return !failed_ && !fds_.empty(); }
    size_t threads() const { return fds_.size(); }
    // All switches counted since the counters were made; -1 without them.
    long long total() const {
        if (!counting()) return -1;
        long long sum = 0;
        for (int fd : fds_) {
            unsigned long long value = 0;
            if (::read(fd, &value, sizeof value) == sizeof value) sum += (long long)value;
        }
        return sum;
    }

private:
    std::vector<int> fds_;
    bool failed_ = false;
};

// Serves the bus (the panel and the notification server live in this
// thread) for `seconds`, or until `done`.
template <typename Done>
bool serveUntil(Done done, int milliseconds) {
    return QTest::qWaitFor(done, milliseconds);
}

}  // namespace

int idleBench(int argc, char** argv) {
    const int seconds = argc >= 1 ? std::atoi(argv[0]) : 600;
    const int settleSeconds = 40;
    if (seconds < 10) {
        std::fprintf(stderr, "idle: measure for at least 10 seconds\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "idle: no X display (run under xvfb-run -a)\n");
        return 2;
    }
    static char name[] = "varnel-app-bench";
    static char* arguments[] = {name, nullptr};
    int count = 1;
    QCoreApplication application(count, arguments);
    varnel::test::PrivateSessionBus bus;
    if (!bus.running()) {
        std::fprintf(stderr, "idle: no dbus-daemon to run a session bus\n");
        return 1;
    }
    varnel::test::FakeTrayHost panel;
    varnel::test::FakeNotificationServer notifications;
    if (!panel.serveOn(bus.connect(QStringLiteral("panel"))) ||
        !notifications.serveOn(bus.connect(QStringLiteral("notifications")))) {
        std::fprintf(stderr, "idle: the bus refused the panel's names\n");
        return 1;
    }

    QTemporaryDir home;
    const std::string path = home.path().toStdString();
    ::mkdir((path + "/runtime").c_str(), 0700);
    QProcessEnvironment environment = varnel::test::programEnvironment(path);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const char* override = std::getenv("VARNEL_PROGRAM");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromLocal8Bit(override && *override ? override : VARNEL_EXECUTABLE), {});
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "idle: Varnel did not start\n");
        return 1;
    }
    const auto stop = [&program] {
        program.terminate();
        if (!program.waitForFinished(10000)) program.kill();
    };
    if (!serveUntil([&] { return !panel.items.empty(); }, 60000) ||
        !serveUntil([] { return varnel::test::windowID(QStringLiteral("Varnel")) != 0; }, 60000)) {
        std::fprintf(stderr, "idle: no tray icon or no start window\n");
        stop();
        return 1;
    }
    serveUntil([] { return false; }, 1500);  // past the start window's check a second after launch
    varnel::test::askToClose(varnel::test::windowID(QStringLiteral("Varnel")));
    if (!serveUntil([] { return varnel::test::windowID(QStringLiteral("Varnel")) == 0; }, 30000)) {
        std::fprintf(stderr, "idle: the start window did not close\n");
        stop();
        return 1;
    }
    serveUntil([&] { return program.state() != QProcess::Running; }, settleSeconds * 1000);
    if (program.state() != QProcess::Running) {
        std::fprintf(stderr, "idle: Varnel quit with its last window although its tray icon was shown\n");
        return 1;
    }

    const qint64 pid = program.processId();
    const SwitchCounters switches(pid);
    const double cpuBefore = cpuSeconds(pid);
    serveUntil([&] { return program.state() != QProcess::Running; }, seconds * 1000);
    const double cpuAfter = cpuSeconds(pid);
    const long long switched = switches.total();
    const bool ran = program.state() == QProcess::Running;
    stop();
    if (!ran) {
        std::fprintf(stderr, "idle: Varnel ended during the measurement\n");
        return 1;
    }
    std::printf("idle cpu_percent=%.4f wakeups_per_minute=%.1f seconds=%d settle_seconds=%d threads=%zu "
                "notifications=%zu\n",
                (cpuAfter - cpuBefore) / seconds * 100, switched < 0 ? -1.0 : double(switched) * 60 / seconds,
                seconds, settleSeconds, switches.threads(), notifications.received.size());
    return 0;
}
