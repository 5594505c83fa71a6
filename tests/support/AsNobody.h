#pragma once
// Runs a test body as the unprivileged user nobody (uid and gid 65534) in a
// forked child, since the suite usually runs as root, who reads everything.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace varnel::test {

// The body's exit status (0 for success); 100 when the child could not drop
// its privileges, -1 when it did not exit normally.
inline int runAsNobody(const std::function<int()>& body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 101;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace varnel::test
