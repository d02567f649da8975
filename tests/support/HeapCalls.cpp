#include "support/HeapCalls.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_allThreads{false};
std::atomic<bool> g_countFrees{false};
std::atomic<long> g_calls{0};
thread_local bool t_counting = false;

bool Counting()
{
    return t_counting || g_allThreads.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t size, std::size_t alignment)
{
    if (Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    size = size ? size : 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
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
    if (p && g_countFrees.load(std::memory_order_relaxed) && Counting())
        g_calls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace TestSupport {

void StartCountingHeapCalls(EHeapCallsScope scope, bool countFrees)
{
    g_calls.store(0, std::memory_order_relaxed);
    g_countFrees.store(countFrees, std::memory_order_relaxed);
    if (scope == EHeapCallsScope::kThisThread)
        t_counting = true;
    else
        g_allThreads.store(true, std::memory_order_release);
}

long StopCountingHeapCalls()
{
    t_counting = false;
    g_allThreads.store(false, std::memory_order_release);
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
