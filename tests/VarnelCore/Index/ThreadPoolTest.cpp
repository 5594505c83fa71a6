#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VarnelCore/Index/ThreadPool.h"

namespace varnel {
namespace {

// Every task exactly once: counts per task, summed afterwards.
std::vector<int> runCounted(size_t tasks, size_t threads) {
    std::vector<std::atomic<int>> counts(tasks);
    ThreadPool::run(tasks, threads, [&](size_t k) { counts[k].fetch_add(1); });
    std::vector<int> result;
    for (const auto& count : counts) result.push_back(count.load());
    return result;
}

TEST(ThreadPool, RunDoesEveryTaskOnceHoweverItIsCalled) {
    for (size_t tasks : {0, 1, 2, 7, 100, 1000}) {
        for (size_t threads : {1, 2, 3, 8, 64}) {
            EXPECT_EQ(runCounted(tasks, threads), std::vector<int>(tasks, 1)) << tasks << " " << threads;
        }
    }

    // From inside a task (the pool is busy then) and from several threads at once.
    std::vector<std::atomic<int>> nested(16 * 16);
    ThreadPool::run(16, 4, [&](size_t outer) {
        ThreadPool::run(16, 4, [&](size_t inner) { nested[outer * 16 + inner].fetch_add(1); });
    });
    std::vector<std::vector<int>> results(4);
    {
        std::vector<std::jthread> callers;
        for (size_t c = 0; c < results.size(); ++c) callers.emplace_back([&, c] { results[c] = runCounted(500, 6); });
    }
    for (const auto& count : nested) EXPECT_EQ(count.load(), 1);
    for (const auto& result : results) EXPECT_EQ(result, std::vector<int>(500, 1));

    // Ranges cover 0 ..< count without gaps or overlaps.
    for (size_t count : {0, 5, 1000, 1001}) {
        std::vector<std::atomic<int>> covered(count);
        ThreadPool::inRanges(count, 7, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) covered[i].fetch_add(1);
        });
        for (const auto& c : covered) EXPECT_EQ(c.load(), 1) << count;
    }
}

// ThreadSanitizer refuses to start threads in a child forked from a process
// that has threads, which is just what the child here must do.
#if defined(__SANITIZE_THREAD__)
constexpr bool threadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool threadSanitizer = true;
#else
constexpr bool threadSanitizer = false;
#endif
#else
constexpr bool threadSanitizer = false;
#endif

TEST(ThreadPool, AForkedChildRunsWithoutThePoolsThreads) {
    if (threadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot start threads after a multi-threaded fork";
    runCounted(64, 4);  // the pool exists and has threads
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pool's threads are not in this process: waiting for them would hang.
        const bool all = runCounted(64, 4) == std::vector<int>(64, 1);
        ::_exit(all ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace varnel
