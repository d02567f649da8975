// The real-time pool: which pool an address belongs to, blocks other threads free while its user
// keeps working, and a pool given up while blocks are still out.

#include "core/memory/RealTimePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using Corvel::Core::CRealTimePool;

namespace {

constexpr std::size_t kCapacity = std::size_t{4} << 20;

} // namespace

TEST(RealTimePool, KnowsItsOwnAddressesOnly)
{
    CRealTimePool::Ptr first = CRealTimePool::Create(kCapacity, 64 << 10);
    CRealTimePool::Ptr second = CRealTimePool::Create(kCapacity, 0);
    ASSERT_TRUE(first && second);
    void* a = first->Allocate(100);
    void* b = second->Allocate(100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CRealTimePool::Owning(a), first.get());
    EXPECT_EQ(CRealTimePool::Owning(b), second.get());
    std::unique_ptr<int> system = std::make_unique<int>(1);
    int onStack = 0;
    EXPECT_EQ(CRealTimePool::Owning(system.get()), nullptr);
    EXPECT_EQ(CRealTimePool::Owning(&onStack), nullptr);
    EXPECT_EQ(CRealTimePool::Owning(nullptr), nullptr);
    first->Free(a);
    second->Free(b);
    EXPECT_EQ(CRealTimePool::Create(CRealTimePool::kMaxCapacity + 1, 0), nullptr);
}

TEST(RealTimePool, APoolGivenUpWithBlocksOutIgnoresTheirFrees)
{
    CRealTimePool::Ptr pool = CRealTimePool::Create(kCapacity, 0);
    ASSERT_TRUE(pool);
    void* late = pool->Allocate(64);
    CRealTimePool* kept = pool.get();
    pool.reset();
    // Still known as the pool's, so that its free never reaches the system's allocator.
    EXPECT_EQ(CRealTimePool::Owning(late), kept);
    kept->FreeFromElsewhere(late);

    CRealTimePool::Ptr empty = CRealTimePool::Create(kCapacity, 0);
    ASSERT_TRUE(empty);
    void* freed = empty->Allocate(64);
    empty->FreeFromElsewhere(freed);
    empty.reset();
    EXPECT_EQ(CRealTimePool::Owning(freed), nullptr);
}

TEST(RealTimePoolThreads, BlocksFreedElsewhereComeBackToTheUser)
{
    CRealTimePool::Ptr pool = CRealTimePool::Create(kCapacity, 0);
    ASSERT_TRUE(pool);
    constexpr int kFreers = 3;
    constexpr int kRounds = 2000;
    // Blocks handed over through slots: the user fills empty ones, the freers empty full ones.
    std::vector<std::atomic<void*>> slots(64);
    std::atomic<bool> done{false};
    std::vector<std::thread> freers;
    for (int t = 0; t < kFreers; ++t) {
        freers.emplace_back([&, t] {
            while (!done.load(std::memory_order_acquire)) {
                for (std::size_t k = static_cast<std::size_t>(t); k < slots.size(); k += kFreers) {
                    if (void* block = slots[k].exchange(nullptr, std::memory_order_acq_rel)) {
                        EXPECT_EQ(CRealTimePool::Owning(block), pool.get());
                        pool->FreeFromElsewhere(block);
                    }
                }
                std::this_thread::yield();
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        pool->TakeFreesFromElsewhere();
        // Some blocks the user frees itself.
        void* own = pool->Allocate(static_cast<std::size_t>(round % 500));
        ASSERT_NE(own, nullptr);
        for (std::atomic<void*>& slot : slots) {
            if (slot.load(std::memory_order_acquire))
                continue;
            void* block = pool->Allocate(static_cast<std::size_t>(16 + round % 200));
            ASSERT_NE(block, nullptr);
            static_cast<unsigned char*>(block)[0] = 1;
            slot.store(block, std::memory_order_release);
        }
        pool->Free(own);
    }
    done.store(true, std::memory_order_release);
    for (std::thread& freer : freers)
        freer.join();
    for (std::atomic<void*>& slot : slots) {
        if (void* block = slot.exchange(nullptr))
            pool->Free(block);
    }
    pool->TakeFreesFromElsewhere();
    EXPECT_EQ(pool->GetUsedBytes(), 0u);
}
