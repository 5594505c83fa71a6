#pragma once
// Runs a test body as the unprivileged user nobody (uid and gid 65534) in a
// forked child, since the suite usually runs as root, who reads everything;
// or as another user.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace varnel::test {

// The body's exit status (0 for success) when run as `uid` and `gid` with no
// supplementary groups; 100 when the child could not drop its privileges,
// -1 when it did not exit normally. The child makes no allocation before
// the body: it may be forked from a process that runs threads.
inline int runAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(100);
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

// The same as nobody.
inline int runAsNobody(const std::function<int()>& body) { return runAs(65534, 65534, body); }

}  // namespace varnel::test
