/*
 * Wraps a native thread around a plain function, and on top of that runs a command object on such
 * a thread. Starting passes the object itself to ThreadProc, which records the thread id, calls
 * the function and turns its answer into the exit code. The object must therefore outlive the run,
 * which is why the destructors join. The two events at the end differ only in the reset mode given
 * to the platform event.
 */
#include "core/threads/Thread.h"

namespace Corvel::System {

CThread::CThread(ThreadFunction function, void* userData, bool start)
    : m_function(function)
    , m_userData(userData)
{
    if (start)
        CThread::Start(-1.0f);
}

CThread::~CThread()
{
    JoinThread();
}

bool CThread::Start(float priority)
{
    if (!m_native.Start(&CThread::ThreadProc, this))
        return false;
    const std::uint32_t id = m_native.GetId();
    // The new thread stores the same id in ThreadProc; storing it here too lets the starter use it
    // before that thread has been scheduled.
    m_threadId.store(id, std::memory_order_release);
    if (priority < 0.0f)
        return true;
    // A thread that has already ended has no priority left to set.
    return SetPriority(id, priority) || m_native.Wait(0) == Platform::kWaitObject0;
}

bool CThread::Terminate()
{
    return false;
}

int CThread::Wait(int timeoutMs)
{
    return m_native.Wait(timeoutMs);
}

std::uint32_t CThread::GetThreadId() const
{
    return m_threadId.load(std::memory_order_acquire);
}

bool CThread::IsCurrentThread() const
{
    // 0 means that no run has recorded an id yet, so it matches no thread.
    const std::uint32_t id = GetThreadId();
    return id != 0 && id == GetCurrentThreadId();
}

int CThread::GetExitCode() const
{
    return m_native.GetExitCode();
}

std::uint32_t CThread::GetCurrentThreadId()
{
    return Platform::GetCurrentThreadId();
}

bool CThread::IsSameThread(std::uint32_t a, std::uint32_t b)
{
    return a == b;
}

void CThread::WaitForThread(std::uint32_t threadId)
{
    Platform::WaitForThreadEnd(threadId);
}

bool CThread::SetPriority(std::uint32_t threadId, float priority)
{
    return Platform::SetThreadNice(threadId, Platform::ThreadPriorityToNice(priority));
}

int CThread::ThreadProc(void* thread)
{
    auto* self = static_cast<CThread*>(thread);
    if (!self)
        return 0;
    // Known to the thread itself before its function asks.
    self->m_threadId.store(GetCurrentThreadId(), std::memory_order_release);
    if (!self->m_function)
        return 0;
    return self->m_function(self->m_userData) ? 1 : 0;
}

void CThread::JoinThread()
{
    m_native.Join();
}

CCommandThread::CCommandThread(Core::ICommand* command, bool owned, bool start)
    : CThread(&CCommandThread::Run, this, false)
    , m_command(command, owned ? 1 : 0)
{
    // Started only now: the thread must find the command in place.
    if (start)
        CThread::Start(-1.0f);
}

CCommandThread::~CCommandThread()
{
    // The base destructor would join too late: m_command is destroyed before it runs, while the
    // thread might still be executing the command.
    JoinThread();
}

bool CCommandThread::Run(void* self)
{
    auto* thread = static_cast<CCommandThread*>(self);
    if (Core::ICommand* command = thread->m_command.Get())
        ExecuteCaught(*command, "a command thread");
    // The exit code is thus 0 whether the command succeeded, threw or was null.
    return false;
}

bool ExecuteCaught(Core::ICommand& command, const char* where) noexcept
{
    try {
        command.Execute();
        return true;
    } catch (...) {
        Platform::ReportCaughtException(where);
        return false;
    }
}

// The first argument selects manual reset.
CEvent::CEvent(bool initiallySet)
    : m_event(true, initiallySet)
{
}

bool CEvent::Set()
{
    m_event.Set();
    return true;
}

void CEvent::Reset()
{
    m_event.Reset();
}

bool CEvent::Wait(int timeoutMs)
{
    return m_event.Wait(timeoutMs);
}

// Auto reset: a successful wait consumes the signal.
CWaitableEvent::CWaitableEvent(bool initiallySet)
    : m_event(false, initiallySet)
{
}

bool CWaitableEvent::Set()
{
    m_event.Set();
    return true;
}

bool CWaitableEvent::Wait(int timeoutMs)
{
    return m_event.Wait(timeoutMs);
}

} // namespace Corvel::System
