/*
 * Carries a quit signal from the handler, where little may be called, to the event loop through a
 * pipe. The write end is stored before any handler is installed, so the handler finds it ready.
 */
#include "Varnel/Platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>

namespace varnel {
namespace {

// The pipe's write end, read by the handler; -1 until made.
volatile sig_atomic_t writeEnd = -1;

extern "C" void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    int ends[2];
    // If this fails, no handler is installed and the signals keep their former effect.
    // Non-blocking ends let the read loop stop once the pipe is empty and keep the handler from
    // hanging on a full one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, readEnd = ends[0]] {
        char bytes[16];
        bool came = false;
        while (::read(readEnd, bytes, sizeof bytes) > 0) came = true;
        if (came) quit_();
    });
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        // One ignored from the start (nohup) stays ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace varnel
