#pragma once

// An alarm on the calling thread's own processor time, for work that cannot be asked to stop (a
// library's compiler that neither calls back nor checks a flag): once the thread has run so much
// longer, a handler runs on that very thread, inside a signal handler, and is told where the
// thread's code was. The handler judges whether the work may be left there (it may siglongjmp out)
// or asks to be called again a little later. It must otherwise do only what a signal handler may.
//
// Processor time, not the clock on the wall: a busy machine, a preempted thread or a stopped
// process does not bring the alarm nearer.
//
// The signal is the host's process's: a real-time signal that nobody handled when an alarm first
// needed one. It is open only on a thread of ours (OwnThreads.h), and there only while the alarm
// runs; a host's thread never has a signal opened by us. What reaches our handler without being our
// timer's is the host's: it goes back to the process as it came, and stays blocked on our thread
// (that alarm then comes no more: its caller relies on checks of its own). A signal a host took
// over meanwhile (its own handler on it) is left to it and another is taken; at the module's unload
// a signal goes back to what it was only where it is still ours.

#include <cstdint>
#include <signal.h>
#include <sys/types.h>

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
    // False when the system gives no such alarm, no signal can be had, too many threads hold one or
    // the thread is not one of ours: the caller then relies on checks of its own.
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

    // Whether a signal of someone else's came to this alarm's thread and was given back: the
    // handler is called no more.
    bool GaveSignalBack() const noexcept { return m_gaveBack != 0; }
    // The signal the alarm runs on (0 when it does not run).
    int GetSignal() const noexcept { return m_slot >= 0 ? m_signal : 0; }

private:
    friend struct SThreadCpuAlarmSignals;

    void Arm(int timer, std::int64_t afterNanoseconds) noexcept;

    // The system's own identifiers of the two timers (-1: none).
    int m_timer = -1;
    int m_retryTimer = -1;
    int m_signal = 0;
    pid_t m_thread = 0;
    Handler m_handler = nullptr;
    void* m_context = nullptr;
    int m_slot = -1;
    volatile sig_atomic_t m_running = 0;
    volatile sig_atomic_t m_gaveBack = 0;
    bool m_unblocked = false;
};

} // namespace Corvel::Platform
