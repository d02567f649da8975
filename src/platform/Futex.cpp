/*
 * Blocks and wakes threads on a 32-bit atomic word through the raw Linux futex system call.
 * FutexWait reports no result, so its caller has to read the word again after it returns and
 * decide whether to wait once more.
 */
#include "platform/Futex.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Corvel::Platform {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the atomic's own word");

namespace {

// The private flag confines the word to threads of this process; waits and wakes must agree on it
// to meet. The null time-out makes a wait unlimited.
long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) noexcept
{
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     nullptr, nullptr, 0);
}

} // namespace

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept
{
    // EAGAIN (the word changed) and EINTR both mean: look again.
    Futex(word, FUTEX_WAIT, expected);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) noexcept
{
    Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(count < 1 ? 1 : count));
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) noexcept
{
    Futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(INT_MAX));
}

} // namespace Corvel::Platform
