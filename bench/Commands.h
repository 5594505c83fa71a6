#pragma once

#include <chrono>

namespace bench {

// Seconds from `start` until now, on the steady clock.
inline double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each takes the arguments after its name and returns the exit status.
int walk(int argc, char** argv);
int scan(int argc, char** argv);
int open(int argc, char** argv);
int writes(int argc, char** argv);
int live(int argc, char** argv);
int replay(int argc, char** argv);
int stream(int argc, char** argv);
int splice(int argc, char** argv);
int layout(int argc, char** argv);
int search(int argc, char** argv);
int largest(int argc, char** argv);
int cleanup(int argc, char** argv);
int unused(int argc, char** argv);
int deleteTree(int argc, char** argv);
int helperScan(int argc, char** argv);
int helperDelete(int argc, char** argv);


}  // namespace bench
