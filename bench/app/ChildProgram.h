#pragma once
// A program with a window started by a command of varnel-app-bench in a home
// of its own, read until it reports a moment (the "varnel-moment NAME S"
// lines of Varnel/Windows/LaunchMoments.h on its stderr), then ended.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    std::map<std::string, double> moments;  // name -> seconds since the process started
    double peakMiB = -1;                    // its VmHWM when `last` came (or when it failed)
    bool ok = false;                        // `last` came
};

// Makes the folders of a home for `environmentIn` under `home`: the runtime
// folder, and the settings of a user who has left the welcome panel, as on
// every start after the first.
void prepareHome(const std::string& home);

// Starts `program` with `arguments` in `home` (environmentIn, on the xcb
// platform, moments reported), reads its moments until `last` arrives (or
// `timeoutSeconds` pass), lets it run `lingerSeconds` more, as a user's
// session would before quitting, hands its process id to `beforeEnd` when
// `last` came, then ends it. Each start waits a second after the last
// child ended, for the display to finish with it.
ChildRun runChild(const std::string& program, const std::string& home, const std::vector<std::string>& arguments,
                  const char* last, double timeoutSeconds, double lingerSeconds = 0,
                  const std::function<void(pid_t)>& beforeEnd = {});

}  // namespace bench
