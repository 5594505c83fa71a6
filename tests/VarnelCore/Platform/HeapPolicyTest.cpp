#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/Platform/HeapPolicy.h"
#include "support/HeapProbe.h"
#include "support/LeftToRelease.h"
#include "support/SanitizerHeap.h"

namespace varnel {
namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

// Through a volatile pointer, whose blocks the compiler cannot drop with
// their frees.
void* (*volatile allocate)(size_t) = std::malloc;

// The helper gives its heap back as each connection ends, and connections
// end on threads of their own, so the first trims of a process may come at
// once. Under a sanitizer's allocator that once read an arena list glibc had
// not finished linking (a crash of the helper when sixteen connections
// closed).
TEST(HeapPolicy, FirstHeapTrimsOnManyThreadsAtOnce) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 16) std::this_thread::yield();
            HeapPolicy::connectionEnded();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ready.load(), 16);  // and the process is still here
}

// Frees 20 MiB at the top of the main heap, in blocks below any size mapped
// apart, and tells whether the heap kept them.
bool keepsTheTop() {
    std::vector<void*> blocks;
    blocks.reserve(200);  // so that no block of its own lies above theirs
    for (int i = 0; i < 200; ++i) blocks.push_back(allocate(100 * KiB));
    for (auto at = blocks.rbegin(); at != blocks.rend(); ++at) std::free(*at);
    return ::mallinfo2().keepcost >= 16 * MiB;
}

// What the heap does after the moments of a case, each in a child process
// of its own (the heap's settings are the whole process's).
struct Seen {
    bool mapsApart256KiB = false;  // after a 1 MiB block was mapped apart and freed
    bool mapsApart512KiB = false;
    bool keepsTop = false;
};

std::optional<Seen> seenAfter(const std::function<void()>& moments) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        moments();
        // A freed block mapped apart raises the library's own threshold past
        // it, unless a threshold was set.
        std::free(allocate(MiB));
        const char answer[3] = {char('0' + test::mapsApart(256 * KiB)), char('0' + test::mapsApart(512 * KiB)),
                                char('0' + keepsTheTop())};
        const bool written = ::write(pipe[1], answer, sizeof answer) == ssize_t(sizeof answer);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    char answer[3] = {};
    const bool read = ::read(pipe[0], answer, sizeof answer) == ssize_t(sizeof answer);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Seen{answer[0] == '1', answer[1] == '1', answer[2] == '1'};
}

// A process that has not scanned keeps the library's own thresholds: large
// blocks freed are reused, not faulted in afresh. While a scan runs, blocks
// of 128 KiB and more are mapped apart and every free top goes back; after
// it, the thresholds rest near the library's: a scan's buffers of 512 KiB
// and more are still mapped apart. A software rasteriser's kept top holds
// whenever it is found, before, during or after a scan.
TEST(HeapPolicy, TheHeapFollowsTheScansUnderWayAndTheRenderer) {
    if (test::sanitizerHeap) VARNEL_SKIP_TO_RELEASE("the sanitizer's allocator stands in for the C library's heap");
    using HeapPolicy::ScanUnderWay;
    const auto software = [] { HeapPolicy::softwareRendererFound(); };
    // 1 and 0 for what the heap must do; -1 where the library decides from
    // what the process did before (this test program's other tests).
    const struct {
        std::string moments;
        std::function<void()> run;
        int mapsApart256KiB, mapsApart512KiB, keepsTop;
    } cases[] = {
        {"nothing", [] {}, 0, 0, -1},
        {"a window gone", [] { HeapPolicy::windowGone(); }, 0, 0, -1},
        {"a scan under way", [] { new ScanUnderWay(); }, 1, 1, 0},
        {"two scans, one ended", [] { new ScanUnderWay(); delete new ScanUnderWay(); }, 1, 1, 0},
        {"a scan ended", [] { delete new ScanUnderWay(); }, 0, 1, 0},
        {"a scan's scratch gone while it is under way", [] { new ScanUnderWay(); HeapPolicy::scanEnded(); }, 1, 1, 0},
        {"a software renderer", software, -1, -1, 1},
        {"a software renderer, then a scan", [&] { software(); new ScanUnderWay(); }, 1, 1, 1},
        {"a scan, then a software renderer", [&] { new ScanUnderWay(); software(); }, 1, 1, 1},
        {"a software renderer after a scan", [&] { delete new ScanUnderWay(); software(); }, 0, 1, 1},
    };
    const auto check = [](int expected, bool seen, const char* what) {
        if (expected >= 0) {
            EXPECT_EQ(seen, expected == 1) << what;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moments);
        const std::optional<Seen> seen = seenAfter(c.run);
        ASSERT_TRUE(seen.has_value()) << "the child did not answer";
        check(c.mapsApart256KiB, seen->mapsApart256KiB, "a block of 256 KiB mapped apart");
        check(c.mapsApart512KiB, seen->mapsApart512KiB, "a block of 512 KiB mapped apart");
        check(c.keepsTop, seen->keepsTop, "the freed top kept");
    }
}

// A thread's arena gives its freed top back while a scan runs: the top a
// scan's thread freed stays in the process otherwise, for the process's
// life, however often the heap is trimmed afterwards.
TEST(HeapPolicy, AScansThreadsGiveTheirFreedTopsBack) {
    if (test::sanitizerHeap) VARNEL_SKIP_TO_RELEASE("the sanitizer's allocator stands in for the C library's heap");
    const auto arenaGrowth = [](bool scanning) -> std::optional<long> {
        int pipe[2];
        if (::pipe(pipe) != 0) return std::nullopt;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            // A large block freed has the library keep tops of up to 32 MiB
            // from now on, as in any process that opened a scan.
            std::free(allocate(16 * MiB));
            std::optional<HeapPolicy::ScanUnderWay> scan;
            if (scanning) scan.emplace();
            const size_t before = ::mallinfo2().arena;
            // On a thread of its own, with an arena of its own: 20 MiB built
            // in blocks below any size mapped apart, then freed.
            std::thread([] {
                std::vector<void*> blocks;
                blocks.reserve(200);
                for (int i = 0; i < 200; ++i) blocks.push_back(allocate(100 * KiB));
                for (auto at = blocks.rbegin(); at != blocks.rend(); ++at) std::free(*at);
            }).join();
            scan.reset();
            HeapPolicy::windowGone();
            const long grown = long(::mallinfo2().arena) - long(before);
            ::_exit(::write(pipe[1], &grown, sizeof grown) == ssize_t(sizeof grown) ? 0 : 1);
        }
        ::close(pipe[1]);
        long grown = 0;
        const bool read = ::read(pipe[0], &grown, sizeof grown) == ssize_t(sizeof grown);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return grown;
    };
    const std::optional<long> unscanned = arenaGrowth(false), scanned = arenaGrowth(true);
    ASSERT_TRUE(unscanned && scanned);
    // The oracle: without a scan under way the thread's arena keeps what it freed.
    EXPECT_GE(*unscanned, long(16 * MiB));
    EXPECT_LT(*scanned, long(2 * MiB));
}

}  // namespace
}  // namespace varnel
