/*
 * Runs the selected GoogleTest cases in forked children, so memory changed by one case cannot
 * reach the next. The parent repeats GoogleTest's own selection, forks a child whose filter names
 * a single case, and waits on a pipe until that case has ended before it starts another. It
 * collects the exit statuses after the last start. When a JSON report is asked for, a listener in
 * the child leaves the result in a file, which the parent merges with the exit status into one
 * report; otherwise the exit status alone decides.
 */
#include "support/ForkEachCase.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::test {
namespace {

// GoogleTest's filter patterns: `*` any run of characters, `?` any one.
bool globMatches(std::string_view pattern, std::string_view name) {
    // `star` remembers the last `*` seen and `resume` the place in the name where its run
    // currently ends, which is all the backtracking needs.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++, resume = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last `*` takes one more character and matching restarts behind it:
            // "*ab" against "aab" fails at the second "a", then succeeds from there.
            p = star + 1, n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Patterns are separated by colons. An empty list holds one empty pattern, which matches no real
// name, so a filter without a negative part excludes nothing.
bool anyMatches(std::string_view patterns, std::string_view name) {
    for (;;) {
        const size_t colon = patterns.find(':');
        if (globMatches(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

// POSITIVE[-NEGATIVE], as GoogleTest reads --gtest_filter.
bool filterMatches(std::string_view filter, std::string_view name) {
    const size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    const std::string_view negative = dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
    // A filter such as "-Slow.*" has nothing before the dash and means everything except the
    // negative patterns.
    if (positive.empty()) positive = "*";
    return anyMatches(positive, name) && !anyMatches(negative, name);
}

// The second pattern catches parameterized tests, whose names carry a prefix and a slash before
// DISABLED_.
bool disabled(std::string_view name) { return anyMatches("DISABLED_*:*/DISABLED_*", name); }

// An unset or empty variable gives the fallback; text that is no number gives 0, from atoi.
int environmentNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

struct Case {
    std::string suite;
    std::string name;
    std::string full() const { return suite + "." + name; }
};

// The cases RUN_ALL_TESTS() would run here, in its order.
std::vector<Case> casesToRun() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    const int shards = environmentNumber("GTEST_TOTAL_SHARDS", 1);
    const int shard = environmentNumber("GTEST_SHARD_INDEX", 0);
    std::vector<Case> cases;
    int selected = 0;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            Case one{suite.name(), suite.GetTestInfo(t)->name()};
            if (!alsoDisabled && (disabled(one.suite) || disabled(one.name))) continue;
            if (!filterMatches(filter, one.full())) continue;
            // The counter advances only for cases that passed the checks above, so the shards
            // divide the same sequence as GoogleTest's: of four selected cases, shard 1 of 2 takes
            // the second and fourth.
            if (shards > 1 && selected++ % shards != shard) continue;
            cases.push_back(std::move(one));
        }
    }
    return cases;
}

// Counts the entries of /proc/self/task, one per thread; 0 when the folder cannot be opened.
int threadsRunning() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) return "its process was killed by signal " + std::to_string(WTERMSIG(status));
    return "its process exited with status " + std::to_string(WEXITSTATUS(status));
}

// The case's result as its child wrote it, or a failure naming how the child
// ended when it wrote none or ended in failure without naming one (a
// sanitizer's report, a crash); `seconds` from its fork until it ended
// stands in for a time it did not write.
nlohmann::json resultOf(const Case& one, const std::string& path, int status, double seconds) {
    nlohmann::json found;
    // With exceptions off, a half-written file parses to a discarded value, which is no object and
    // so is treated like a missing file.
    if (std::ifstream in(path); in) found = nlohmann::json::parse(in, nullptr, false);
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!found.is_object()) {
        found = {{"name", one.name}, {"status", "RUN"}, {"result", "COMPLETED"}, {"classname", one.suite}};
    }
    if (!found.contains("time")) found["time"] = std::to_string(seconds) + "s";
    // Covers a case that recorded no failure but whose process then ended badly, for instance
    // while exiting.
    if (!passed && !found.contains("failures")) {
        found["failures"] = nlohmann::json::array(
            {{{"failure", one.full() + ": " + howItEnded(status) + " (its output is above)"}, {"type", ""}}});
    }
    return found;
}

// Writes the case's result where its parent reads it, as GoogleTest's own
// JSON report writes a case (its name, result, time, failures and recorded
// properties).
class CaseRecorder final : public testing::EmptyTestEventListener {
public:
    explicit CaseRecorder(std::string path) : path_(std::move(path)) {}
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult& result = *info.result();
        nlohmann::json record = {{"name", info.name()},
                                 {"status", "RUN"},
                                 {"result", result.Skipped() ? "SKIPPED" : "COMPLETED"},
                                 {"classname", info.test_suite_name()},
                                 {"time", std::to_string(result.elapsed_time() / 1000.0) + "s"}};
        for (int i = 0; i < result.test_property_count(); ++i) {
            const testing::TestProperty& property = result.GetTestProperty(i);
            record[property.key()] = property.value();
        }
        nlohmann::json failures = nlohmann::json::array();
        for (int i = 0; i < result.total_part_count(); ++i) {
            const testing::TestPartResult& part = result.GetTestPartResult(i);
            if (!part.failed()) continue;
            const std::string where =
                part.file_name() ? std::string(part.file_name()) + ":" + std::to_string(part.line_number()) + "\n" : "";
            failures.push_back({{"failure", where + part.message()}, {"type", ""}});
        }
        // The key is left out when nothing failed, because the parent takes its mere presence as
        // failure.
        if (!failures.empty()) record["failures"] = std::move(failures);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child reports the end of its case.
        std::ofstream(path_) << record.dump(1) << '\n';
    }

private:
    std::string path_;
};

int forkEachCase() {
    const std::vector<Case> cases = casesToRun();
    std::string output = GTEST_FLAG_GET(output);
    std::string folder;
    // "json:out.json" gives the report out.json and the folder out.json.cases; any other output
    // setting yields no report and no case files.
    if (output.rfind("json:", 0) == 0) {
        output.erase(0, 5);
        folder = output + ".cases";
        std::error_code ignored;
        // Results of an earlier run must go, or a child that crashes before writing would be given
        // an old one.
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder, ignored);
    } else {
        output.clear();
    }
    // fork() copies only the calling thread, so a lock held by another one at that moment stays
    // locked in the child.
    if (const int threads = threadsRunning(); threads > 1) {
        std::fprintf(stderr, "fork-each-case: this process runs %d threads before its first case\n", threads);
    }
    // A child says when its case has ended (its results written) and the
    // next case starts then: a process's end can take a while longer (the
    // thread sanitizer waits a second there for threads still running).
    // How each ended is read once all have.
    struct Started {
        // Points into `cases`, which must not change until the results are read.
        const Case* one;
        pid_t child;
        std::string path;
        double seconds;
    };
    std::vector<Started> started;
    int index = 0;
    for (const Case& one : cases) {
        const std::string path = folder.empty() ? std::string() : folder + "/" + std::to_string(index++) + ".json";
        int ended[2];
        // O_CLOEXEC keeps the write end out of programs the case executes; one that outlived a
        // crashed case would otherwise keep the parent waiting.
        if (::pipe2(ended, O_CLOEXEC) != 0) {
            std::perror("fork-each-case: pipe");
            return 1;
        }
        // Text still buffered here would be copied into the child and printed twice.
        std::fflush(nullptr);
        const auto forked = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("fork-each-case: fork");
            return 1;
        }
        if (child == 0) {
            // Ends with this process if ctest stops it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ended[0]);
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            // The shard variables are cleared first, since GoogleTest would otherwise shard this
            // single case again and might skip it.
            GTEST_FLAG_SET(filter, one.full());
            // This process's report is the parent's to write.
            testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
            // Release() hands the listener to the caller, hence the delete; Append() below gives
            // the recorder to GoogleTest.
            delete listeners.Release(listeners.default_xml_generator());
            if (!path.empty()) listeners.Append(new CaseRecorder(path));
            const int status = RUN_ALL_TESTS();
            // Flushed before the byte is sent, so this case's buffered output comes before that of
            // the next.
            std::fflush(nullptr);
            (void)!::write(ended[1], "", 1);
            std::exit(status);
        }
        ::close(ended[1]);
        char byte;
        // Returns on the child's byte, or on end of file if it died without sending one. The
        // latter works because the parent has closed its own write end.
        while (::read(ended[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ended[0]);
        started.push_back({&one, child, path,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count()});
    }
    std::map<std::string, nlohmann::json> suites;  // suite -> its cases' results
    std::vector<std::string> suiteOrder;
    std::vector<std::string> failed;
    for (const Started& each : started) {
        int status = 0;
        while (::waitpid(each.child, &status, 0) < 0 && errno == EINTR) {
        }
        nlohmann::json result = resultOf(*each.one, each.path, status, each.seconds);
        // The key decides, not the status: resultOf() has already added a failure for a bad
        // ending.
        if (result.contains("failures")) failed.push_back(each.one->full());
        // The map sorts by name, so the order of first appearance is kept apart; this test must
        // precede the next line, which creates the entry.
        if (!suites.count(each.one->suite)) suiteOrder.push_back(each.one->suite);
        suites[each.one->suite].push_back(std::move(result));
    }
    if (!output.empty()) {
        nlohmann::json report = {{"tests", cases.size()}, {"failures", failed.size()}, {"testsuites", nlohmann::json::array()}};
        for (const std::string& suite : suiteOrder) {
            report["testsuites"].push_back({{"name", suite}, {"tests", suites[suite].size()}, {"testsuite", suites[suite]}});
        }
        std::ofstream(output) << report.dump(1) << '\n';
    }
    std::printf("[ fork-each-case ] %zu cases, each in a process of its own; %zu failed\n", cases.size(), failed.size());
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace

// GoogleTest must have parsed its flags before this call. Listing tests goes the normal way even
// when the fork option is given, as no case runs then.
int runAllTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fork-each-case") == 0 && !GTEST_FLAG_GET(list_tests)) return forkEachCase();
    }
    return RUN_ALL_TESTS();
}

}  // namespace varnel::test
