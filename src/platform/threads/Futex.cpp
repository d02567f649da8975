/*
 * Wraps the raw futex system call for waits and wakes on a 32-bit atomic. The call's result is
 * dropped, so a waiter learns why it returned only by reading the word again.
 */
#include "platform/threads/Futex.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Corvel::Platform {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the atomic's own word");

namespace {

long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value,
           const struct timespec* timeout = nullptr) noexcept
{
    // The private flag limits the match to this process: a waiter in another process sharing the
    // memory would not be woken.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     timeout, nullptr, 0);
}

} // namespace

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept
{
    // EAGAIN (the word changed) and EINTR both mean: look again.
    Futex(word, FUTEX_WAIT, expected);
}

void FutexWaitFor(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::nanoseconds timeout) noexcept
{
    // The kernel refuses a negative time with EINVAL; as 0 the wait ends at once.
    const std::int64_t ns = timeout.count() > 0 ? timeout.count() : 0;
    struct timespec relative {};
    // 1500000000 ns becomes 1 s and 500000000 ns, as tv_nsec must stay below a full second.
    relative.tv_sec = static_cast<time_t>(ns / 1000000000);
    relative.tv_nsec = static_cast<long>(ns % 1000000000);
    // ETIMEDOUT too means: look again.
    Futex(word, FUTEX_WAIT, expected, &relative);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) noexcept
{
    // A count of 0 or less still wakes one thread.
    Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(count < 1 ? 1 : count));
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) noexcept
{
    Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(INT_MAX));
}

} // namespace Corvel::Platform
