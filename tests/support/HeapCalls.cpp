#include "support/HeapCalls.h"

#include "platform/threads/OwnThreads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/prctl.h>

// Defined by the wrapper of the C allocator, where the program has it (MallocFailures.cpp).
extern "C" const int corvel_test_malloc_wrapped __attribute__((weak));

// The leak checker's switch, where the program has one (not under ThreadSanitizer).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
// The bytes the sanitizer's allocator holds for the program, where it has one.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

std::atomic<bool> g_allThreads{false};
std::atomic<bool> g_countFrees{false};
std::atomic<long> g_calls{0};
std::atomic<bool> g_counting{false};
// Threads of this name count along with the counting thread (set before counting starts).
char g_alsoNamed[16] = {};
std::atomic<bool> g_anyNamed{false};
// Allocations before one fails shared by the threads that take part (FailAllocationsOfThreads), and
// the failures of the run still to come once the first came (negative: no end).
std::atomic<long> g_allocationsBeforeFailure{-1};
std::atomic<long> g_failuresLeft{0};
// Failures the threads that take part met since the run was asked for.
std::atomic<long> g_failuresTaken{0};
// The thread runs new, whose own call of malloc is not one more allocation.
thread_local bool t_insideNew = false;
// What is counted and failed of one thread.
struct SThreadCalls {
    bool counting = false;
    bool excluded = false;
    signed char named = -1; // unknown until asked while a name is set
    // Allocations of new this thread makes before one fails; negative: none fails.
    long newsBeforeFailure = -1;
    bool sharesFailure = false;
    // Whether the thread was known to be of the name asked for (a worker names itself once it
    // runs, after its first allocations: only a match is kept).
    bool failureNamed = false;
};
thread_local SThreadCalls t_own;
// The thread's whose work this one does while that one waits (Platform::RunOnOwnThread: a compile
// handed to a thread of the product's own): its calls count and fail as that thread's.
thread_local SThreadCalls* t_handedFrom = nullptr;

SThreadCalls& Calls()
{
    return t_handedFrom ? *t_handedFrom : t_own;
}

bool IsNamedThread();
bool SharesFailure();

// On the waiting thread: what it is known by is settled there, by its own name.
void* CaptureThreadCalls() noexcept
{
    IsNamedThread();
    SharesFailure();
    return &Calls();
}

void AdoptThreadCalls(void* captured) noexcept
{
    t_handedFrom = static_cast<SThreadCalls*>(captured);
}

constexpr Corvel::Platform::SOwnThreadHandOver kThreadCallsHandOver{&CaptureThreadCalls, &AdoptThreadCalls};
[[maybe_unused]] const bool g_threadCallsHandedOver = (Corvel::Platform::SetOwnThreadHandOver(&kThreadCallsHandOver), true);

bool IsNamedThread()
{
    if (!g_anyNamed.load(std::memory_order_acquire))
        return false;
    if (Calls().named < 0) {
        char name[16] = {};
        ::prctl(PR_GET_NAME, name, 0, 0, 0); // no allocation, unlike pthread_getname_np's fallback
        Calls().named = std::strncmp(name, g_alsoNamed, sizeof name) == 0 ? 1 : 0;
    }
    return Calls().named == 1;
}

bool SharesFailure()
{
    if (Calls().excluded)
        return false;
    if (Calls().sharesFailure || Calls().failureNamed)
        return true;
    if (!g_anyNamed.load(std::memory_order_acquire))
        return false;
    char name[16] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    Calls().failureNamed = std::strncmp(name, g_alsoNamed, sizeof name) == 0;
    return Calls().failureNamed;
}

bool TakeFailure()
{
    g_failuresTaken.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Whether this allocation is one of the threads' to fail: the first of the run once the count
// before it ran out, then the run's others.
bool SharedFailureDue()
{
    if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) < 0 && g_failuresLeft.load(std::memory_order_relaxed) == 0)
        return false;
    if (!SharesFailure())
        return false;
    if (g_allocationsBeforeFailure.load(std::memory_order_acquire) >= 0) {
        const long before = g_allocationsBeforeFailure.fetch_sub(1, std::memory_order_acq_rel);
        if (before > 0)
            return false;
        if (before == 0)
            return TakeFailure();
    }
    long left = g_failuresLeft.load(std::memory_order_acquire);
    while (left != 0) {
        if (left < 0)
            return TakeFailure();
        if (g_failuresLeft.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel))
            return TakeFailure();
    }
    return false;
}

bool Counting()
{
    return !Calls().excluded && (Calls().counting || g_allThreads.load(std::memory_order_relaxed) ||
                           (g_counting.load(std::memory_order_relaxed) && IsNamedThread()));
}

#ifdef CORVEL_HEAP_CALLS_MALLOC
// malloc and free count themselves (below): new and delete reach them.
constexpr bool kCountNew = false;
#else
constexpr bool kCountNew = true;
#endif

// A sanitizer's hooks see every allocation and free, new's and delete's among them: while a count
// asks for them, they count and new and delete do not.
std::atomic<bool> g_hooksCount{false};

bool NewCounts()
{
    return kCountNew && !g_hooksCount.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t size, std::size_t alignment)
{
    if (Calls().newsBeforeFailure >= 0 && Calls().newsBeforeFailure-- == 0)
        throw std::bad_alloc();
    if (SharedFailureDue())
        throw std::bad_alloc();
    if (NewCounts() && Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    size = size ? size : 1;
    t_insideNew = true;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    t_insideNew = false;
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept
{
    try {
        return Allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void Free(void* p) noexcept
{
    if (NewCounts() && p && g_countFrees.load(std::memory_order_relaxed) && Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

#ifdef CORVEL_HEAP_CALLS_MALLOC
// The C allocator too (script engines and C libraries allocate with it), for programs without a
// sanitizer, which replaces these itself: each forwards to the C library's own.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    if (Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    if (Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    if (p && g_countFrees.load(std::memory_order_relaxed) && Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVEL_HEAP_CALLS_HOOKS 1
// The sanitizer runtimes' entry (the compiler here ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void MallocHook(const volatile void*, std::size_t)
{
    if (g_hooksCount.load(std::memory_order_relaxed) && Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
}

void FreeHook(const volatile void* p)
{
    if (p && g_hooksCount.load(std::memory_order_relaxed) && g_countFrees.load(std::memory_order_relaxed) &&
        Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
}

bool InstallHooks()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
    return installed;
}

} // namespace
#endif

namespace TestSupport {

bool CanCountMalloc()
{
#if defined(CORVEL_HEAP_CALLS_MALLOC)
    return true;
#elif defined(CORVEL_HEAP_CALLS_HOOKS)
    return InstallHooks();
#else
    return false;
#endif
}

void StartCountingHeapCalls(EHeapCallsScope scope, bool countFrees, bool countMalloc)
{
    g_calls.store(0, std::memory_order_relaxed);
    g_countFrees.store(countFrees, std::memory_order_relaxed);
#ifdef CORVEL_HEAP_CALLS_HOOKS
    g_hooksCount.store(countMalloc && InstallHooks(), std::memory_order_relaxed);
#else
    (void)countMalloc;
#endif
    g_counting.store(true, std::memory_order_release);
    if (scope == EHeapCallsScope::kThisThread)
        Calls().counting = true;
    else
        g_allThreads.store(true, std::memory_order_release);
}

void ExcludeThisThreadFromHeapCalls()
{
    Calls().excluded = true;
}

void AlsoCountThreadsNamed(const char* name)
{
    std::strncpy(g_alsoNamed, name ? name : "", sizeof g_alsoNamed - 1);
    g_anyNamed.store(g_alsoNamed[0] != '\0', std::memory_order_release);
}

void CountNamedThreads(bool on)
{
    g_anyNamed.store(on && g_alsoNamed[0] != '\0', std::memory_order_release);
}

void CountThisThread(bool on)
{
    Calls().counting = on && g_counting.load(std::memory_order_acquire);
}

bool IsCountedThread()
{
    return Counting();
}

void FailOneNewOnThisThread(long after)
{
    Calls().newsBeforeFailure = after;
}

bool HasNewFailed()
{
    return Calls().newsBeforeFailure < 0;
}

void FailOneAllocationOfThreads(long after)
{
    FailAllocationsOfThreads(after, 1);
}

void FailAllocationsOfThreads(long after, long count)
{
    // Taken back, the count of failures met stays to be read.
    ResumeAllocationFailures({after, after >= 0 ? (count < 0 ? -1 : std::max(count - 1, 0L)) : 0,
                              after >= 0 ? 0 : AllocationFailuresTaken()});
}

SAllocationFailures HoldAllocationFailures()
{
    SAllocationFailures held;
    held.before = g_allocationsBeforeFailure.exchange(-1, std::memory_order_acq_rel);
    held.runLeft = g_failuresLeft.exchange(0, std::memory_order_acq_rel);
    held.taken = g_failuresTaken.load(std::memory_order_acquire);
    Calls().sharesFailure = false;
    return held;
}

void ResumeAllocationFailures(const SAllocationFailures& held)
{
    Calls().sharesFailure = held.before >= 0 || held.runLeft != 0;
    g_failuresTaken.store(held.taken, std::memory_order_relaxed);
    g_failuresLeft.store(held.before >= 0 || held.runLeft != 0 ? held.runLeft : 0, std::memory_order_release);
    g_allocationsBeforeFailure.store(held.before, std::memory_order_release);
}

long AllocationFailuresTaken()
{
    return g_failuresTaken.load(std::memory_order_acquire);
}

bool CanFailMalloc()
{
    return &corvel_test_malloc_wrapped != nullptr;
}

bool TakeMallocFailure() noexcept
{
    return !t_insideNew && SharedFailureDue();
}

long CountFailableAllocationsIn(void (*body)(void*), void* data)
{
    constexpr long kNever = static_cast<long>(1) << 60;
    FailOneAllocationOfThreads(kNever);
    body(data);
    const long left = g_allocationsBeforeFailure.load(std::memory_order_acquire);
    FailOneAllocationOfThreads(-1);
    return kNever - left;
}

std::vector<long> NewFailurePoints(long allocations, long points)
{
    constexpr long kOneByOne = 64;
    const long spread = std::max(points - kOneByOne + 1, 2L);
    std::vector<long> result;
    for (long k = 0; k < std::min(allocations, kOneByOne); ++k)
        result.push_back(k);
    for (long i = 1; allocations > kOneByOne && i < spread; ++i)
        result.push_back(kOneByOne + (allocations - kOneByOne) * i / spread);
    return result;
}

long LiveHeapBytes()
{
    return __sanitizer_get_current_allocated_bytes ? static_cast<long>(__sanitizer_get_current_allocated_bytes()) : -1;
}

bool HasLeaks()
{
    return __lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0;
}

void PauseLeakChecks(bool paused)
{
    if (paused && __lsan_disable)
        __lsan_disable();
    else if (!paused && __lsan_enable)
        __lsan_enable();
}

long StopCountingHeapCalls()
{
    Calls().counting = false;
    g_counting.store(false, std::memory_order_release);
    g_allThreads.store(false, std::memory_order_release);
    g_hooksCount.store(false, std::memory_order_relaxed);
    return g_calls.load(std::memory_order_acquire);
}

} // namespace TestSupport

// Every form of new and delete is replaced, so that all of them agree on malloc and free.
void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
