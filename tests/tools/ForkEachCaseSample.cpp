// Cases for the test of --fork-each-case (fork_each_case_test.py): one of
// each way a case can end, and two that show whether a case starts in a
// process of its own with no thread running.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/ForkEachCase.h"

namespace {

// The kernel's count of this process's threads.
std::string threadsRunning() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return line.substr(8);
    }
    return "?";
}

// Each records its process and the threads running as it starts (a
// sanitizer's runtime may run one of its own).
void recordProcess() {
    testing::Test::RecordProperty("pid", std::to_string(::getpid()));
    testing::Test::RecordProperty("threads", threadsRunning());
}

TEST(Ends, Passes) { recordProcess(); }
TEST(Ends, Fails) { EXPECT_EQ(1, 2); }
TEST(Ends, Crashes) { std::raise(SIGSEGV); }
// As a sanitizer's report at exit ends a process whose cases passed.
TEST(Ends, PassesThenItsProcessFails) {
    std::atexit([] { std::_Exit(66); });
}
TEST(Ends, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Ends, LeavesACheckOut) { testing::Test::RecordProperty("left_to_release", "a check"); }
TEST(Ends, DISABLED_NeverRuns) {}

// The first leaves a thread running; the second starts as the first did.
TEST(Threads, LeavesOneRunning) {
    recordProcess();
    std::thread([] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
}
TEST(Threads, StartsWithNone) { recordProcess(); }

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return varnel::test::runAllTests(argc, argv);
}
