#pragma once

// An alarm on the calling thread's own processor time, for work that cannot be asked to stop (a
// library's compiler that neither calls back nor checks a flag): once the thread has run so much
// longer, a handler runs on that very thread, inside a signal handler, and is told where the
// thread's code was. The handler judges whether the work may be left there (it may siglongjmp out)
// or asks to be called again a little later. It must otherwise do only what a signal handler may.
//
// Processor time, not the clock on the wall: a busy machine, a preempted thread or a stopped
// process does not bring the alarm nearer.

#include <cstdint>
#include <signal.h>
#include <time.h>

namespace Corvel::Platform {

class CThreadCpuAlarm {
public:
    // interruptedCode: the instruction the thread was at when the alarm came.
    using Handler = void (*)(void* context, const void* interruptedCode);

    CThreadCpuAlarm() = default;
    ~CThreadCpuAlarm() { Stop(); }
    CThreadCpuAlarm(const CThreadCpuAlarm&) = delete;
    CThreadCpuAlarm& operator=(const CThreadCpuAlarm&) = delete;

    // Calls handler(context, ...) on this thread after afterNanoseconds more of its processor time.
    // False when the system gives no such alarm (or too many threads hold one): the caller then
    // relies on checks of its own.
    bool Start(std::int64_t afterNanoseconds, Handler handler, void* context) noexcept;
    // From the handler as well: calls it again after afterNanoseconds more of processor time (the
    // system looks at processor time only at its scheduler's ticks, some milliseconds apart).
    void Rearm(std::int64_t afterNanoseconds) noexcept;
    // From the handler: calls it again once afterNanoseconds have passed on the steady clock, to
    // the microsecond (as soon as the thread runs again), for a handler that found the thread where
    // it could not act.
    void Retry(std::int64_t afterNanoseconds) noexcept;
    // No call of the handler after this returns. The thread that started it.
    void Stop() noexcept;

private:
    friend struct SThreadCpuAlarmSignal;

    timer_t m_timer{};
    timer_t m_retryTimer{};
    bool m_hasRetryTimer = false;
    Handler m_handler = nullptr;
    void* m_context = nullptr;
    int m_slot = -1;
    volatile sig_atomic_t m_running = 0;
    bool m_unblocked = false;
};

} // namespace Corvel::Platform
