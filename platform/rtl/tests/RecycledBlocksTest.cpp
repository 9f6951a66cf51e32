#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/RecycledBlocks.h"

namespace {

using Blocks = TRecycledBlocks<1600, 4>;

// Each block handed out is in use once: two live blocks never share memory, whatever was freed
// before, and a thread keeps no more than its capacity.
TEST(RecycledBlocks, LiveBlocksAreDistinctAndFreedOnesComeBackUpToTheCapacity)
{
    std::vector<void *> first;
    for (int i = 0; i < 6; ++i)
        first.push_back(Blocks::Allocate(1600));
    EXPECT_EQ(std::set<void *>(first.begin(), first.end()).size(), first.size());
    const std::set<void *> freed(first.begin(), first.end());
    for (void *block : first)
        Blocks::Release(block, 1600);

    std::vector<void *> second;
    for (int i = 0; i < 6; ++i)
        second.push_back(Blocks::Allocate(1600));
    EXPECT_EQ(std::set<void *>(second.begin(), second.end()).size(), second.size());
    if (KILNAR_RECYCLE_BLOCKS) {
        // The last four freed come back first, then the C library's.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(freed.count(second[size_t(i)])) << i;
    }
    // Another size is the C library's: it never takes a kept block.
    void *other = Blocks::Allocate(800);
    EXPECT_FALSE(std::set<void *>(second.begin(), second.end()).count(other));
    Blocks::Release(other, 800);
    for (void *block : second)
        Blocks::Release(block, 1600);
}

// A block made on one thread and freed on another serves the freeing thread; a thread that ends
// leaves its blocks to the next thread that runs out of its own.
TEST(RecycledBlocks, BlocksFreedOnAnotherThreadServeThatThreadAndOutliveIt)
{
    void *made = Blocks::Allocate(1600);
    void *again = nullptr;
    std::thread([&] {
        Blocks::Release(made, 1600);
        again = Blocks::Allocate(1600);
        Blocks::Release(again, 1600);
    }).join();
    void *next = nullptr;
    std::thread([&] { next = Blocks::Allocate(1600); }).join();
    if (KILNAR_RECYCLE_BLOCKS) {
        EXPECT_EQ(again, made);
        EXPECT_EQ(next, made);
    }
    Blocks::Release(next, 1600);
}

} // namespace
