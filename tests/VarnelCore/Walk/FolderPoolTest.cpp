#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VarnelCore/Walk/FolderPool.h"

namespace varnel {
namespace {

// A synthetic tree of `total` folders: folder k's children are 4k+1 .. 4k+4
// (those below total). Threads work it exactly as walker threads do: a
// private stack, half of it given away when someone is idle.
void workTree(int threads, uint64_t total) {
    PendingFolder root;
    root.node = 0;
    FolderPool pool(root);
    std::vector<std::atomic<int>> visits(total);
    std::atomic<int> endings{0};

    auto work = [&] {
        std::vector<PendingFolder> stack;
        while (auto taken = pool.take()) {
            stack.push_back(std::move(*taken));
            while (!stack.empty()) {
                PendingFolder folder = std::move(stack.back());
                stack.pop_back();
                visits[folder.node].fetch_add(1);
                for (uint64_t c = 4 * folder.node + 1; c <= 4 * folder.node + 4 && c < total; ++c) {
                    PendingFolder child;
                    child.node = c;
                    stack.push_back(child);
                }
                if (stack.size() >= 2 && pool.idle() >= 1) pool.give(stack, stack.size() / 2);
            }
            if (pool.finishOne()) endings.fetch_add(1);
        }
    };
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) running.emplace_back(work);
    for (auto& thread : running) thread.join();

    for (uint64_t k = 0; k < total; ++k) ASSERT_EQ(visits[k].load(), 1) << "folder " << k;
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(pool.pending(), 0);
    // A finished pool answers at once, however often it is asked.
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(pool.take());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(FolderPoolConcurrency, EveryFolderIsTakenOnceAndTheWalkEndsOnce) {
    for (int threads : {1, 2, 3, 8, 17, 64}) {
        SCOPED_TRACE(threads);
        workTree(threads, 20000);
    }
}

TEST(FolderPoolConcurrency, RootWithoutSubfoldersReleasesEveryWaitingThread) {
    for (int run = 0; run < 20; ++run) workTree(16, 1);
}

TEST(FolderPool, GivenFoldersComeOutNewestFirst) {
    PendingFolder root;
    root.node = 100;
    FolderPool pool(root);
    auto taken = pool.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->node, 100u);
    std::vector<PendingFolder> stack(4);
    for (uint64_t i = 0; i < 4; ++i) stack[i].node = i;
    pool.give(stack, 2);  // the oldest two: 0 and 1
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].node, 2u);
    EXPECT_EQ(pool.pending(), 3);
    EXPECT_EQ(pool.take()->node, 1u);
    EXPECT_EQ(pool.take()->node, 0u);
    EXPECT_FALSE(pool.finishOne());
    EXPECT_FALSE(pool.finishOne());
    EXPECT_TRUE(pool.finishOne());
    EXPECT_FALSE(pool.take());
}

}  // namespace
}  // namespace varnel
