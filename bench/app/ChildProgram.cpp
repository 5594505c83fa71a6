#include "bench/app/ChildProgram.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/app/BenchSources.h"

namespace bench {
namespace {

// Lets the display finish with the program that ended last. The X server
// still frees a client's windows, pixmaps and contexts for a moment after
// the process is gone, and a program started within that moment waits for
// it: back to back, a bare Qt program takes two to three times as long to
// make its QApplication on Xvfb as one started a second apart. A user
// starts nothing within milliseconds of the last program's end.
void settleDisplay() {
    static bool first = true;
    if (!first) usleep(1000000);
    first = false;
}

}  // namespace

void prepareHome(const std::string& home) {
    ::mkdir((home + "/runtime").c_str(), 0700);
    ::mkdir((home + "/config").c_str(), 0700);
    ::mkdir((home + "/config/brennivald").c_str(), 0700);
    std::ofstream(home + "/config/brennivald/Varnel.conf") << "[General]\nVarnelWelcomed=true\n";
}

ChildRun runChild(const std::string& program, const std::string& home, const std::vector<std::string>& arguments,
                  const char* last, double timeoutSeconds, double lingerSeconds,
                  const std::function<void(pid_t)>& beforeEnd) {
    std::vector<std::string> environment = environmentIn(home);
    setVariable(environment, "QT_QPA_PLATFORM", "xcb");
    setVariable(environment, "VARNEL_REPORT_MOMENTS", "1");
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> args = arguments;
    for (std::string& text : args) argv.push_back(text.data());
    argv.push_back(nullptr);

    ChildRun run;
    settleDisplay();
    int fds[2];
    if (pipe(fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string pending;
    // A window whose scan is open draws its map within moments; a build
    // whose scan view has no map never does.
    std::optional<std::chrono::steady_clock::time_point> opened;
    while (std::chrono::steady_clock::now() < deadline && !run.moments.count(last)) {
        if (opened && std::chrono::steady_clock::now() - *opened > std::chrono::seconds(20)) break;
        pollfd wait{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(&wait, 1, int(std::clamp<int64_t>(left.count(), 1, 250))) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::istringstream line(pending.substr(0, end));
            std::string tag, moment;
            double seconds = 0;
            if (line >> tag >> moment >> seconds && tag == "varnel-moment") {
                run.moments[moment] = seconds;
                if (moment == "open") opened = std::chrono::steady_clock::now();
                if (moment == last) run.peakMiB = peakResidentMiB(child);
            }
        }
    }
    run.ok = run.moments.count(last) > 0;
    if (!run.ok) run.peakMiB = peakResidentMiB(child);
    if (run.ok && lingerSeconds > 0) usleep(useconds_t(lingerSeconds * 1e6));
    if (run.ok && beforeEnd) beforeEnd(child);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    return run;
}

}  // namespace bench
