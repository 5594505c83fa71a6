#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <thread>
#include <vector>

#include "VarnelCore/Platform/HugePages.h"

namespace varnel {
namespace {

constexpr size_t hugePage = HugePageAllocator<uint8_t>::hugePage;
constexpr size_t threshold = HugePageAllocator<uint8_t>::threshold;

bool allAre(const uint8_t* bytes, size_t count, uint8_t value) {
    return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

TEST(HugePages, PagesGivenBackComeBackCleared) {
    HugePagePool::release();
    // Sizes around the huge page and the small-block threshold, each block
    // dirtied and given back before a zeroed one of the same size is taken.
    for (size_t bytes : {size_t(100), threshold - 1, threshold, hugePage - 1, hugePage, 3 * hugePage + 5, 9 * hugePage}) {
        SCOPED_TRACE(bytes);
        {
            BigVector<uint8_t> dirty(bytes, 0xA5);
            ASSERT_TRUE(allAre(dirty.data(), bytes, 0xA5));
        }
        ZeroedVector<uint8_t> zeroed(bytes);
        EXPECT_TRUE(allAre(zeroed.data(), bytes, 0));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed.data()) % (bytes >= threshold ? hugePage : 1), 0u);
    }
    HugePagePool::release();
}

TEST(HugePages, StockedPagesComeZeroAndUsedOnesAreClearedAgain) {
    HugePagePool::release();
    auto stockUpTo = [](size_t pages) {
        size_t added = 0;
        while (HugePagePool::stock(pages * hugePage)) ++added;
        return added;
    };
    EXPECT_EQ(stockUpTo(4), 4u);
    EXPECT_EQ(stockUpTo(4), 0u);
    {
        ZeroedVector<uint8_t> fromStock(4 * hugePage);
        EXPECT_TRUE(allAre(fromStock.data(), fromStock.size(), 0));
        std::fill(fromStock.begin(), fromStock.end(), uint8_t(0x5A));
    }
    // Four pages written and given back, two stocked beside them: a block
    // of the six is zero throughout.
    EXPECT_EQ(stockUpTo(6), 2u);
    ZeroedVector<uint8_t> mixed(6 * hugePage);
    EXPECT_TRUE(allAre(mixed.data(), mixed.size(), 0));
    HugePagePool::release();
}

TEST(HugePages, BlocksMadeOfKeptPagesHoldWhatIsWritten) {
    // Several blocks alive at once, built partly from kept pages: each keeps
    // its own contents, and nothing overlaps.
    std::vector<BigVector<uint32_t>> blocks;
    for (int round = 0; round < 3; ++round) {
        blocks.clear();
        for (uint32_t k = 0; k < 6; ++k) {
            blocks.emplace_back((k + 1) * hugePage / 4 + 7);
            std::fill(blocks.back().begin(), blocks.back().end(), k * 1000 + uint32_t(round));
        }
        for (uint32_t k = 0; k < blocks.size(); ++k) {
            EXPECT_TRUE(std::all_of(blocks[k].begin(), blocks[k].end(),
                                    [&](uint32_t v) { return v == k * 1000 + uint32_t(round); }))
                << round << " " << k;
        }
    }
    blocks.clear();
    HugePagePool::release();
    ZeroedVector<uint64_t> after(hugePage);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint64_t v) { return v == 0; }));
}

TEST(HugePages, ThreadsTakeAndGiveAtOnce) {
    std::vector<std::jthread> threads;
    std::vector<int> failures(6, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                ZeroedVector<uint8_t> block((t % 3 + 1) * hugePage);
                if (!allAre(block.data(), block.size(), 0)) ++failures[t];
                std::fill(block.begin(), block.end(), uint8_t(t + 1));
                if (!allAre(block.data(), block.size(), uint8_t(t + 1))) ++failures[t];
            }
        });
    }
    threads.clear();
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
    HugePagePool::release();
}

// Small blocks are small pages of their own; a block of a huge page or more
// is whole huge pages, which go back to the pool (and into the next block
// from it, contents and all) or straight to the system, as asked.
TEST(HugePages, PageBlocksTakeWhatTheirSizeCallsFor) {
    HugePagePool::release();
    for (size_t bytes : {size_t(1), size_t(4096), size_t(160 << 10), hugePage - 1}) {
        PageBlock block(bytes, PageBlock::Release::pool);
        EXPECT_EQ(block.size(), (bytes + 4095) / 4096 * 4096) << bytes;
        EXPECT_TRUE(allAre(block.data(), block.size(), 0)) << bytes;
    }
    for (auto release : {PageBlock::Release::pool, PageBlock::Release::system}) {
        const bool pooled = release == PageBlock::Release::pool;
        {
            PageBlock block(hugePage + 1, release);
            ASSERT_EQ(block.size(), 2 * hugePage);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % hugePage, 0u);
            std::fill(block.data(), block.data() + block.size(), uint8_t(0x5A));
        }
        PageBlock next(2 * hugePage, PageBlock::Release::system);
        EXPECT_EQ(allAre(next.data(), next.size(), 0x5A), pooled) << (pooled ? "pool" : "system");
        EXPECT_EQ(allAre(next.data(), next.size(), 0), !pooled) << (pooled ? "pool" : "system");
    }
    PageBlock moved(PageBlock(10, PageBlock::Release::system));
    PageBlock empty;
    empty = std::move(moved);
    EXPECT_EQ(moved.data(), nullptr);
    EXPECT_EQ(empty.size(), 4096u);
    HugePagePool::release();
}

}  // namespace
}  // namespace varnel
