#include "audio/dsp/SingleThreadInvoker.h"

namespace Corvel::System {

CSingleThreadInvoker::CSingleThreadInvoker(float priority)
    : m_body(this, &CSingleThreadInvoker::Body)
    , m_worker(&m_body, false, false)
{
    m_worker.Start(-1.0f);
    if (priority >= 0.0f)
        CThread::SetPriority(m_worker.GetThreadId(), priority);
}

CSingleThreadInvoker::~CSingleThreadInvoker()
{
    m_running.store(false, std::memory_order_release);
    m_workAvailable.Set();
    if (m_worker.GetThreadId() != 0)
        m_workerExited.Wait(-1);
    m_pending.Reset();
}

void CSingleThreadInvoker::Body()
{
    do {
        m_idle.Set();
        m_workAvailable.Wait(-1);
        if (m_pending.Get()) {
            m_pending->Execute();
            m_pending.Reset(); // deletes an owned command
        }
    } while (m_running.load(std::memory_order_acquire));
    m_workerExited.Set();
}

bool CSingleThreadInvoker::HandOver(Core::ICommand* command, bool owned)
{
    if (m_worker.GetThreadId() == 0)
        return false; // no worker: nothing would ever run it
    if (m_callOutstanding) {
        m_idle.Wait(-1);
        m_callOutstanding = false;
    }
    m_pending.Set(command, owned ? 1 : 0);
    m_workAvailable.Set();
    return true;
}

bool CSingleThreadInvoker::Invoke(Core::ICommand* command, bool owned)
{
    if (IsCurrentThread()) {
        if (command)
            command->Execute();
        if (owned)
            delete command;
        return true;
    }
    std::lock_guard lock(m_callerLock);
    if (!HandOver(command, owned))
        return false;
    m_idle.Wait(-1);
    return true;
}

bool CSingleThreadInvoker::InvokeAsync(Core::ICommand* command, bool owned)
{
    if (IsCurrentThread()) {
        if (command)
            command->Execute();
        if (owned)
            delete command;
        return true;
    }
    std::lock_guard lock(m_callerLock);
    if (!HandOver(command, owned))
        return false;
    m_callOutstanding = true;
    return true;
}

bool CSingleThreadInvoker::IsCurrentThread() const
{
    return m_worker.IsCurrentThread();
}

void CSingleThreadInvoker::WaitForCompletion()
{
    if (IsCurrentThread())
        return; // the worker would wait for itself
    std::lock_guard lock(m_callerLock);
    if (m_callOutstanding) {
        m_idle.Wait(-1);
        m_callOutstanding = false;
    }
}

} // namespace Corvel::System
