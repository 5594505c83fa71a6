#pragma once
// The helper process from start to end, as systemd runs it.

#include <chrono>
#include <string>

namespace varnel::HelperDaemon {

// Starts the helper whose clients must run `application`, and never returns:
// the process ends with _exit (1 without a socket from systemd, else 0 after
// `idle` without a connection or work, or after a quit), so no static
// destructor runs under live threads.
[[noreturn]] void run(const std::string& application, std::chrono::seconds idle);

}  // namespace varnel::HelperDaemon
