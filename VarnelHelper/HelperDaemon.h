#pragma once
// The helper process from start to end, as systemd runs it.

#include <chrono>
#include <string>

namespace varnel::HelperDaemon {

// The helper's waits, fixed when it is built.
struct Waits {
    std::chrono::seconds idle;   // without a connection or work, before it exits
    std::chrono::seconds quiet;  // a client may send no call (Connection::Limits::quietLimit)
    std::chrono::seconds send;   // a client may leave what it is sent unread (sendTimeout)
    std::chrono::seconds work;   // a connection may run no scan and no delete (workLimit)
};

// Starts the helper whose clients must run `application`, and never returns:
// the process ends with _exit (1 without a socket from systemd, else 0 after
// `waits.idle` without a connection or work, or after a quit), so no static
// destructor runs under live threads.
[[noreturn]] void run(const std::string& application, const Waits& waits);

}  // namespace varnel::HelperDaemon
