// The real-time pool: which pool an address belongs to, what its reservation costs, blocks other
// threads free while its user keeps working, and a pool given up while blocks are still out.

#include "core/memory/RealTimePool.h"

#include "support/PageMappings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using Corvel::Core::CRealTimePool;

namespace {

constexpr std::size_t kCapacity = std::size_t{4} << 20;

std::size_t AddressSpaceBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The exit code of body run in a child process allowed headroom bytes of address space more than
// this one holds now (128 + the signal when it was killed).
int RunUnderAddressLimit(std::size_t headroom, const std::function<int()>& body)
{
    const std::size_t limit = AddressSpaceBytes() + headroom;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit bound{limit, limit};
        _exit(setrlimit(RLIMIT_AS, &bound) == 0 ? body() : 99);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Pages of [memory, memory + bytes) that have memory now.
std::size_t ResidentPages(void* memory, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> residency((bytes + page - 1) / page);
    if (mincore(memory, bytes, residency.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (unsigned char flags : residency)
        resident += flags & 1u;
    return resident;
}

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

TEST(RealTimePool, AReservationCostsWhatItHoldsAndAlignsPoolsApart)
{
    constexpr std::size_t kLarge = std::size_t{280} << 20;
    // Under an address-space limit a pool fits where its own size does (not a gigabyte more for
    // its alignment), and is refused cleanly where it does not.
    const auto reserve = [] { return CRealTimePool::Create(kLarge, 64 << 10) ? 0 : 1; };
    EXPECT_EQ(RunUnderAddressLimit(kLarge + (std::size_t{64} << 20), reserve), 0);
    EXPECT_EQ(RunUnderAddressLimit(kLarge - (std::size_t{64} << 20), reserve), 1);

    CRealTimePool::Ptr pool = CRealTimePool::Create(kLarge, 64 << 10);
    ASSERT_TRUE(pool);
    // A pool's neighbours in memory are other pools or nothing of theirs.
    CRealTimePool::Ptr next = CRealTimePool::Create(kCapacity, 0);
    ASSERT_TRUE(next);
    void* last = nullptr;
    while (void* block = pool->Allocate(std::size_t{1} << 20))
        last = block;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(CRealTimePool::Owning(last), pool.get());
    EXPECT_EQ(CRealTimePool::Owning(next->Allocate(16)), next.get());
}

TEST(RealTimePool, APoolGivenUpWithBlocksOutKeepsOnlyTheirPages)
{
    constexpr std::size_t kTouched = std::size_t{8} << 20;
    CRealTimePool::Ptr pool = CRealTimePool::Create(std::size_t{16} << 20, 0);
    ASSERT_TRUE(pool);
    void* kept = pool->Allocate(48);
    void* large = pool->Allocate(kTouched);
    ASSERT_TRUE(kept && large);
    std::memset(large, 1, kTouched);
    static_cast<unsigned char*>(kept)[0] = 7;
    pool->Free(large);
    CRealTimePool* retired = pool.get();
    // The region starts at the pool's first block (its header below it).
    auto* region = static_cast<unsigned char*>(kept) - 16;
    EXPECT_GE(ResidentPages(region, std::size_t{16} << 20), kTouched / 4096);
    pool.reset();
    EXPECT_LE(ResidentPages(region, std::size_t{16} << 20), 4u);
    EXPECT_EQ(static_cast<unsigned char*>(kept)[0], 7);
    EXPECT_EQ(CRealTimePool::Owning(kept), retired);
}

// A growable pool holds no address space until asked, grows as its blocks need (past what one
// region of its first size holds), keeps every block where it was, knows its blocks in every
// region, and gives back what lies above its blocks in use: about what it uses, never past its
// capacity.
TEST(RealTimePool, AGrowablePoolHoldsAboutWhatItUses)
{
    constexpr std::size_t kMB = std::size_t{1} << 20;
    CRealTimePool::Ptr pool = CRealTimePool::CreateGrowable(64 * kMB);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->GetReservedBytes(), 0u);
    EXPECT_EQ(pool->GetCapacity(), 64 * kMB);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 40; ++i) {
        auto* block = static_cast<unsigned char*>(pool->Allocate(kMB / 2 + 100));
        ASSERT_NE(block, nullptr) << i;
        std::memset(block, i, 64);
        blocks.push_back(block);
    }
    EXPECT_GE(pool->GetReservedBytes(), 20 * kMB);
    EXPECT_LE(pool->GetReservedBytes(), 64 * kMB);
    for (unsigned char* block : blocks)
        EXPECT_EQ(CRealTimePool::Owning(block), pool.get());
    // Past the capacity: refused, the rest unchanged; room for as much as the capacity allows.
    EXPECT_EQ(pool->Allocate(64 * kMB), nullptr);
    EXPECT_TRUE(pool->ReserveRoom(64 * kMB));
    EXPECT_LE(pool->GetReservedBytes(), 64 * kMB);

    // Only the first block kept: the pool holds its chunk, no more.
    for (std::size_t i = 1; i < blocks.size(); ++i)
        pool->Free(blocks[i]);
    pool->GiveBackUnused();
    EXPECT_LE(pool->GetReservedBytes(), 2 * kMB);
    EXPECT_EQ(blocks[0][0], 0);
    EXPECT_EQ(CRealTimePool::Owning(blocks[0]), pool.get());
    EXPECT_EQ(CRealTimePool::Owning(blocks.back()), nullptr);

    // Room for a large block reserved ahead, used, and given back again.
    ASSERT_TRUE(pool->ReserveRoom(40 * kMB));
    const std::size_t reserved = pool->GetReservedBytes();
    EXPECT_GE(reserved, 40 * kMB);
    void* large = pool->Allocate(40 * kMB - 4096);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(pool->GetReservedBytes(), reserved);
    std::memset(large, 1, 4096);
    pool->Free(large);
    pool->GiveBackUnused();
    EXPECT_LE(pool->GetReservedBytes(), 2 * kMB);
    pool->Free(blocks[0]);
    pool->GiveBackUnused();
    EXPECT_EQ(pool->GetReservedBytes(), 0u);
    EXPECT_EQ(pool->GetUsedBytes(), 0u);

    // A fixed pool never grows.
    CRealTimePool::Ptr fixed = CRealTimePool::Create(2 * kMB, 0);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->Allocate(4 * kMB), nullptr);
    EXPECT_FALSE(fixed->ReserveRoom(4 * kMB));
    EXPECT_EQ(fixed->GetReservedBytes(), 2 * kMB);
}

// What a pool's user (a real-time thread) touches never asks the system for large pages, which it
// would fault in whole or collapse and compact later, under the running thread: every region a
// pool reserves or grows by, growable or fixed, is advised against them before its first write, on
// every setting of the system's, and holds none once written.
TEST(RealTimePool, NoPoolMemoryAsksForLargePages)
{
    constexpr std::size_t kMB = std::size_t{1} << 20;
    CRealTimePool::Ptr growable = CRealTimePool::CreateGrowable(64 * kMB);
    CRealTimePool::Ptr fixed = CRealTimePool::Create(4 * kMB, 0);
    ASSERT_TRUE(growable && fixed);
    std::vector<std::pair<void*, std::size_t>> blocks;
    // Grown in steps: in place after the first region, or as regions of their own.
    for (int i = 0; i < 6; ++i) {
        blocks.emplace_back(growable->Allocate(3 * kMB), 3 * kMB);
        ASSERT_NE(blocks.back().first, nullptr) << i;
    }
    ASSERT_TRUE(growable->ReserveRoom(24 * kMB));
    blocks.emplace_back(fixed->Allocate(kMB), kMB);
    ASSERT_NE(blocks.back().first, nullptr);
    for (const auto& [block, bytes] : blocks)
        std::memset(block, 1, bytes);
    // Advised against them where the system makes them unasked; where it makes them only when
    // asked, never asked.
    const bool unasked = Corvel::Platform::LargePagesComeUnasked();
    for (const auto& [block, bytes] : blocks) {
        const TestSupport::SPageMapping mapping = TestSupport::PageMappingOf(block);
        ASSERT_TRUE(mapping.Found());
        EXPECT_EQ(mapping.Has("nh"), unasked) << mapping.flags;
        EXPECT_FALSE(mapping.Has("hg")) << mapping.flags;
        EXPECT_EQ(mapping.largePageBytes, 0u) << mapping.flags;
    }
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        growable->Free(blocks[i].first);
    fixed->Free(blocks.back().first);
}

// A growable pool made for memory filled in bulk asks for large pages until its user keeps it to
// small ones: then each region is advised against them and holds none, what it held kept in place,
// and what it grows by afterwards is advised so before it is written. The large pages themselves
// are the system's to give (none on a system that never makes them): only the advice is certain.
TEST(RealTimePool, APoolThatTookLargePagesKeepsToSmallOnesOnceAsked)
{
    constexpr std::size_t kMB = std::size_t{1} << 20;
    CRealTimePool::Ptr pool = CRealTimePool::CreateGrowable(64 * kMB, Corvel::Platform::EPageAdvice::kLarge);
    ASSERT_TRUE(pool);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 4; ++i) {
        auto* block = static_cast<unsigned char*>(pool->Allocate(3 * kMB));
        ASSERT_NE(block, nullptr) << i;
        std::memset(block, i + 1, 3 * kMB);
        blocks.push_back(block);
        EXPECT_TRUE(TestSupport::PageMappingOf(block).Has("hg")) << i;
    }
    pool->KeepSmallPages();
    // The pool grows after, in place or by a region of its own.
    for (int i = 4; i < 8; ++i) {
        auto* block = static_cast<unsigned char*>(pool->Allocate(3 * kMB));
        ASSERT_NE(block, nullptr) << i;
        std::memset(block, i + 1, 3 * kMB);
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TestSupport::SPageMapping mapping = TestSupport::PageMappingOf(blocks[i]);
        EXPECT_TRUE(mapping.Has("nh")) << i << mapping.flags;
        EXPECT_FALSE(mapping.Has("hg")) << i << mapping.flags;
        EXPECT_EQ(mapping.largePageBytes, 0u) << i;
        const auto filled = static_cast<unsigned char>(i + 1);
        EXPECT_TRUE(blocks[i][0] == filled && blocks[i][kMB] == filled && blocks[i][3 * kMB - 1] == filled) << i;
    }
    for (unsigned char* block : blocks)
        pool->Free(block);
}

// A growable pool asks for large pages only once its user asks (a compile large enough to gain
// from them), for what it holds and grows by from then on; once handed on (KeepSmallPages) every
// part of it keeps to small ones, and a later ask changes nothing.
TEST(RealTimePool, AGrowablePoolTakesLargePagesOnlyWhenAskedBeforeItIsHandedOn)
{
    constexpr std::size_t kMB = std::size_t{1} << 20;
    CRealTimePool::Ptr pool = CRealTimePool::CreateGrowable(256 * kMB);
    ASSERT_TRUE(pool);
    std::vector<unsigned char*> blocks;
    const auto allocate = [&](std::size_t bytes) {
        auto* block = static_cast<unsigned char*>(pool->Allocate(bytes));
        if (block)
            std::memset(block, 1, bytes);
        blocks.push_back(block);
        return block;
    };
    const unsigned char* held = allocate(kMB);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(TestSupport::PageMappingOf(held).Has("hg"));
    pool->TakeLargePages();
    EXPECT_TRUE(TestSupport::PageMappingOf(held).Has("hg"));
    EXPECT_EQ(held[0] + held[kMB - 1], 2);
    ASSERT_TRUE(pool->ReserveRoom(32 * kMB));
    const unsigned char* large = allocate(24 * kMB);
    ASSERT_NE(large, nullptr);
    // The room reserved after the ask lies above what the pool held: the block's end is in it.
    EXPECT_TRUE(TestSupport::PageMappingOf(large + 24 * kMB - 1).Has("hg"));
    pool->KeepSmallPages();
    pool->TakeLargePages();
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(allocate(8 * kMB), nullptr) << i;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TestSupport::SPageMapping mapping = TestSupport::PageMappingOf(blocks[i]);
        EXPECT_FALSE(mapping.Has("hg")) << i << mapping.flags;
        EXPECT_EQ(mapping.largePageBytes, 0u) << i;
    }
    for (unsigned char* block : blocks)
        pool->Free(block);
}

// Under an address-space limit a growable pool takes what the system gives and refuses the rest
// cleanly: no crash, the blocks it has stay good.
TEST(RealTimePool, AGrowablePoolRefusedByTheSystemStaysWhole)
{
    constexpr std::size_t kMB = std::size_t{1} << 20;
    const auto grow = [] {
        CRealTimePool::Ptr pool = CRealTimePool::CreateGrowable(512 * kMB);
        if (!pool)
            return 2;
        std::vector<void*> blocks;
        while (void* block = pool->Allocate(4 * kMB)) {
            static_cast<unsigned char*>(block)[0] = 3;
            blocks.push_back(block);
        }
        if (blocks.size() < 4 || pool->GetReservedBytes() >= 512 * kMB)
            return 3;
        for (void* block : blocks)
            if (static_cast<unsigned char*>(block)[0] != 3 || CRealTimePool::Owning(block) != pool.get())
                return 4;
        return 0;
    };
    EXPECT_EQ(RunUnderAddressLimit(96 * kMB, grow), 0);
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
