/*
 * Puts the program's own definitions of the blocking pthread and semaphore calls in front of the C
 * library's, so that a lock passes through here first. Each one hands its call to a counter, then
 * forwards the arguments and returns the library's result unchanged. The counter adds only while a
 * count is open and the heap-call count accepts the calling thread, so both counts cover the same
 * threads. The flag and the number are atomics shared by all threads.
 */
#include "LockCalls.h"

#include "support/HeapCalls.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

// The sanitizers intercept these functions themselves and must see every call.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define CORVEL_LOCK_CALLS_COUNTED 0
#else
#define CORVEL_LOCK_CALLS_COUNTED 1
#endif

namespace {

std::atomic<bool> g_lockCounting{false};
std::atomic<long> g_lockCalls{0};

} // namespace

namespace TestSupport {

void StartCountingLocks()
{
    // Cleared before the flag opens: in the other order, a lock counted between the two stores
    // would be wiped out.
    g_lockCalls.store(0, std::memory_order_relaxed);
    g_lockCounting.store(true, std::memory_order_release);
}

bool AreLockCallsCounted()
{
    return CORVEL_LOCK_CALLS_COUNTED != 0;
}

long StopCountingLocks()
{
    g_lockCounting.store(false, std::memory_order_release);
    // The number stays readable until the next start sets it back to 0.
    return g_lockCalls.load(std::memory_order_acquire);
}

} // namespace TestSupport

#if CORVEL_LOCK_CALLS_COUNTED

namespace {

void CountLockCall()
{
    // The flag is tested first, so outside a count a lock costs one relaxed load and never asks
    // about the thread.
    if (g_lockCounting.load(std::memory_order_relaxed) && TestSupport::IsCountedThread())
        g_lockCalls.fetch_add(1, std::memory_order_relaxed);
}

// The C library's function of that name, found once.
template <class F>
F NextLockFunction(std::atomic<F>& cache, const char* name)
{
    F function = cache.load(std::memory_order_acquire);
    if (!function) {
        // RTLD_NEXT skips this program's definition; a plain lookup could find the wrapper itself
        // and recurse without end. Threads that meet an empty cache together each look the name up
        // and store the same address, so no lock is needed, which would itself come back through
        // these wrappers.
        function = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

} // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // Constant-initialized, so it is ready even for locks taken by static constructors.
    static std::atomic<int (*)(pthread_mutex_t*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "pthread_mutex_lock")(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    static std::atomic<int (*)(pthread_rwlock_t*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    static std::atomic<int (*)(pthread_rwlock_t*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "pthread_rwlock_wrlock")(lock);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    static std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> next{nullptr};
    // Counted before the wait begins, so a thread still blocked when the count stops is already
    // included.
    CountLockCall();
    return NextLockFunction(next, "pthread_cond_wait")(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* time)
{
    static std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "pthread_cond_timedwait")(condition, mutex, time);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* time)
{
    static std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "pthread_cond_clockwait")(condition, mutex, clock, time);
}

int sem_wait(sem_t* semaphore)
{
    static std::atomic<int (*)(sem_t*)> next{nullptr};
    CountLockCall();
    return NextLockFunction(next, "sem_wait")(semaphore);
}

} // extern "C"

#endif // CORVEL_LOCK_CALLS_COUNTED
