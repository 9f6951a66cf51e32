#pragma once

// Memory blocks of one size that a thread keeps when objects of that size are freed, and hands
// out again for the next ones. Meant for a class whose objects are made and freed by the hundred
// thousand and are larger than the C library's per-thread cache of freed blocks holds (about
// 1 KB): its allocator serves those through its shared free lists, which it sorts and merges on
// such requests, and that was the largest single cost of rebuilding prepared pages.
//
// Each thread keeps its own blocks, so nothing is locked while it works; a block freed on another
// thread than the one that made it joins the freeing thread's blocks. Blocks of another size, and
// those past Capacity, go back to the C library. A thread that ends leaves its blocks to the next
// thread that runs out of its own (the workers of one page walk to those of the next), up to
// Capacity; the rest go back to the C library. Builds with the address or the thread sanitizer
// keep nothing, so that it sees every object's memory freed and made again (a block handed from
// one object to the next out of its sight hides a use after the end of the first).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KILNAR_RECYCLE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KILNAR_RECYCLE_BLOCKS 0
#endif
#endif
#ifndef KILNAR_RECYCLE_BLOCKS
#define KILNAR_RECYCLE_BLOCKS 1
#endif

template <std::size_t BlockSize, std::size_t Capacity>
class TRecycledBlocks
{
public:
    static void *Allocate(std::size_t size)
    {
        if (KILNAR_RECYCLE_BLOCKS && size == BlockSize && !tEnded) {
            std::vector<void *> &kept = tKept.Blocks;
            if (kept.empty() && sLeft.Count.load(std::memory_order_relaxed) > 0)
                TakeLeft(kept);
            if (!kept.empty()) {
                void *block = kept.back();
                kept.pop_back();
                return block;
            }
        }
        return ::operator new(size);
    }

    static void Release(void *block, std::size_t size) noexcept
    {
        if (KILNAR_RECYCLE_BLOCKS && block && size == BlockSize && !tEnded) {
            std::vector<void *> &kept = tKept.Blocks;
            if (kept.capacity() < Capacity) {
                // Reserved once, so that keeping a block never allocates.
                try {
                    kept.reserve(Capacity);
                } catch (const std::bad_alloc &) {
                }
            }
            if (kept.size() < kept.capacity()) {
                kept.push_back(block);
                return;
            }
        }
        ::operator delete(block, size);
    }

private:
    struct Kept
    {
        ~Kept()
        {
            // Objects freed later in the thread's end go straight to the C library.
            tEnded = true;
            sLeft.Leave(Blocks);
        }
        std::vector<void *> Blocks;
    };

    // What ended threads left for the next ones.
    struct Left
    {
        Left() { Blocks.reserve(Capacity); }
        ~Left()
        {
            for (void *block : Blocks)
                ::operator delete(block, BlockSize);
        }
        void Leave(const std::vector<void *> &blocks)
        {
            std::lock_guard lock(Lock);
            for (void *block : blocks) {
                if (Blocks.size() < Blocks.capacity())
                    Blocks.push_back(block);
                else
                    ::operator delete(block, BlockSize);
            }
            Count.store(Blocks.size(), std::memory_order_relaxed);
        }
        // Into kept, which has room for Capacity, when the lock is free at once (else next time).
        void Take(std::vector<void *> &kept)
        {
            std::unique_lock lock(Lock, std::try_to_lock);
            if (!lock.owns_lock())
                return;
            while (!Blocks.empty() && kept.size() < kept.capacity()) {
                kept.push_back(Blocks.back());
                Blocks.pop_back();
            }
            Count.store(Blocks.size(), std::memory_order_relaxed);
        }
        std::mutex Lock;
        std::vector<void *> Blocks;
        std::atomic<std::size_t> Count{0};
    };

    static void TakeLeft(std::vector<void *> &kept)
    {
        if (kept.capacity() < Capacity) {
            try {
                kept.reserve(Capacity);
            } catch (const std::bad_alloc &) {
                return;
            }
        }
        sLeft.Take(kept);
    }

    static inline Left sLeft;
    // Trivially destructible: still readable while the thread's other objects are destroyed.
    static inline thread_local bool tEnded = false;
    static inline thread_local Kept tKept;
};
