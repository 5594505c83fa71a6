#pragma once
// What several commands of varnel-app-bench share: the arguments of a Qt
// application of their own, the index that a SOURCE argument names, and
// what the commands that start other programs give and read of them.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

namespace varnel {
class ScanIndex;
}

namespace bench {

// argc and argv for a QApplication or QCoreApplication: the program's name
// alone. Qt keeps references to them: they outlive the application.
struct QtArguments {
    QtArguments() = default;
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int argc = 1;
    char name[17] = "varnel-app-bench";
    char* argv[2] = {name, nullptr};
};

// A saved index, or a fresh scan of a folder on `threads` threads (every
// core when 0) into a temporary file, whose name goes at once: the mapping
// stays valid. Throws what opening or scanning throws.
std::shared_ptr<varnel::ScanIndex> indexOf(const std::string& source, int threads = 0);

// indexOf for `command`: null once it has said on stderr why there is none.
std::shared_ptr<varnel::ScanIndex> readSource(const char* command, const std::string& source);

// This process's environment ("NAME=value" entries) with `name` set to
// `value`, in place of what it had.
void setVariable(std::vector<std::string>& environment, const std::string& name, const std::string& value);

// This process's environment for a program started in a home of its own:
// HOME is `home`, and the XDG data, config, cache and runtime folders are
// its data, config, cache and runtime.
std::vector<std::string> environmentIn(const std::string& home);

// The peak resident set of process `pid` in MiB (its VmHWM), -1 when it
// cannot be read.
double peakResidentMiB(pid_t pid);

// Milliseconds since `start`.
double msSince(std::chrono::steady_clock::time_point start);
// Runs the event loop until `done` holds or `seconds` pass; false on time-out.
bool until(const std::function<bool()>& done, double seconds = 60);
// The value a fraction `p` into the sorted values; 0 for none.
double percentile(std::vector<double> values, double p);
// Points this process's HOME and its XDG data and config folders into
// `home`, so the application it runs keeps its settings and scans there.
void liveIn(const std::string& home);
// Runs the event loop for `milliseconds`, deferred deletes included.
inline void pump(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (waited.elapsed() < milliseconds);
}

// Runs the event loop until `done` holds; false when it did not within
// `milliseconds`.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 120000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace bench
