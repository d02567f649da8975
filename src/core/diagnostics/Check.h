#pragma once

// Checks of states that cannot happen unless the code around them is wrong (a pointer that setup
// always sets, a call before setup). The caller gets its failure result, as it would have without
// the check; debug builds also say so on stderr, once per place, so that a fault does not hide
// behind a quiet failure. Safe on the audio thread: no allocation, no lock, one write.

#include <atomic>
#include <cstdio>

namespace Corvel::Core {

// Writes text to sink the first time it is called with reported; true when it wrote.
inline bool ReportImpossibleState(std::atomic<bool>& reported, const char* text, std::FILE* sink = stderr) noexcept
{
    if (reported.exchange(true, std::memory_order_relaxed))
        return false;
    std::fputs(text, sink);
    return true;
}

} // namespace Corvel::Core

#define CORVEL_CHECK_STRINGIFY2(x) #x
#define CORVEL_CHECK_STRINGIFY(x) CORVEL_CHECK_STRINGIFY2(x)

#ifdef NDEBUG
#define CORVEL_CHECK_REPORT(condition) static_cast<void>(0)
#else
#define CORVEL_CHECK_REPORT(condition)                                                                        \
    do {                                                                                                      \
        static std::atomic<bool> corvelCheckReported{false};                                                  \
        Corvel::Core::ReportImpossibleState(corvelCheckReported, __FILE__ ":" CORVEL_CHECK_STRINGIFY(         \
                                                                     __LINE__) ": impossible state: " #condition "\n"); \
    } while (false)
#endif

// Returns the rest of the arguments (nothing, in a void function) when condition is false.
#define CORVEL_CHECK_OR_RETURN(condition, ...)                                                                \
    do {                                                                                                      \
        if (!(condition)) [[unlikely]] {                                                                      \
            CORVEL_CHECK_REPORT(condition);                                                                   \
            return __VA_ARGS__;                                                                               \
        }                                                                                                     \
    } while (false)
