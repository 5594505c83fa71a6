#pragma once
// The signals that end a program from outside (SIGTERM when a desktop
// session ends or a service manager stops it, SIGINT from a terminal's
// Ctrl+C, SIGHUP when its terminal goes) quit the application as its Quit
// command does, so windows close, destructors run and what lives only for
// the process (scans kept in memory) goes with it.
//
// The handler only writes one byte to a pipe (write is async-signal-safe,
// and errno is kept); a QSocketNotifier on the other end calls `quit` on
// the GUI thread. Each handler is installed with SA_RESETHAND: a second
// signal of the same kind, while the first quit is still under way (a
// window that hangs), ends the program the default way. A signal ignored
// when the program started (nohup) stays ignored.
//
// One per process, made on the GUI thread after the QApplication; the
// handlers stay until the process ends (the pipe outlives the object, so a
// late signal writes into nothing that was freed).

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace varnel {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // `quit` runs on the GUI thread after signals came (once for those
    // that came together).
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varnel
