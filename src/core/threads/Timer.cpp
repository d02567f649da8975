/*
 * Separates the moment a command is requested or falls due from the moment and thread it runs on.
 * One class merges requests into at most one run per timer tick, another queues commands and
 * drains them on a tick or in a flush posted to an invoker, and a third turns provider ticks into
 * runs posted to an invoker. CThreadedTimer feeds that third one from a message loop of its own.
 * Posted objects reach their owner through a shared token whose pointer the owner clears on
 * destruction, so a late one does nothing.
 */
#include "core/threads/Timer.h"

namespace Corvel::System {

// ---- CTimerCommandAdapter

CTimerCommandAdapter::CTimerCommandAdapter(ITimerProvider* provider, Core::ICommand* command, bool owned)
    : m_provider(provider)
    , m_command(command, owned ? 1 : 0)
{
    m_timerCommand = new Core::TCommand<CTimerCommandAdapter>(this, &CTimerCommandAdapter::OnTimer);
    if (m_provider)
        m_provider->AddTimer(m_refreshTime, m_timerCommand);
}

CTimerCommandAdapter::~CTimerCommandAdapter()
{
    if (m_provider)
        m_provider->RemoveTimer(m_timerCommand, true);
    else
        delete m_timerCommand;
}

void CTimerCommandAdapter::OnTimer()
{
    // The flag is cleared before the run, so a request made during it is kept for the next tick.
    // Three requests between two ticks give one run.
    if (m_pending.exchange(false, std::memory_order_acq_rel) && m_command.Get())
        m_command->Execute();
}

void CTimerCommandAdapter::Execute()
{
    m_pending.store(true, std::memory_order_release);
}

void CTimerCommandAdapter::SetRefreshTime(int milliseconds)
{
    if (m_provider) {
        m_provider->RemoveTimer(m_timerCommand, true);
        // The removal gave the old command away for deletion, so a fresh one is needed. This also
        // works from within OnTimer: a CMessageLoop ignores adding a command again once its own
        // run asked for its deletion, but accepts a new pointer.
        m_timerCommand = new Core::TCommand<CTimerCommandAdapter>(this, &CTimerCommandAdapter::OnTimer);
        m_provider->AddTimer(milliseconds, m_timerCommand);
    }
    m_refreshTime = milliseconds;
}

int CTimerCommandAdapter::GetRefreshTime() const
{
    return m_refreshTime;
}

// ---- CThreadInvokerSerializer

// Shared with the flushes posted to the target invoker, so that one that runs after the
// serializer is gone finds nothing to flush.
struct CThreadInvokerSerializer::CLifeToken {
    CCriticalSection lock;
    CThreadInvokerSerializer* serializer;
};

class CThreadInvokerSerializer::CPostedFlush : public Core::ICommand {
public:
    explicit CPostedFlush(std::shared_ptr<CLifeToken> token) : m_token(std::move(token)) {}
    void Execute() override
    {
        // Held for the whole flush, so the serializer's destructor, which takes the same lock to
        // clear the pointer, waits for a flush under way.
        CScopedLock lock(m_token->lock);
        if (m_token->serializer)
            m_token->serializer->Execute();
    }

private:
    std::shared_ptr<CLifeToken> m_token;
};

CThreadInvokerSerializer::CThreadInvokerSerializer(IThreadInvoker* invoker, ITimerProvider* provider, int refreshTimeMs)
    : m_provider(provider)
    , m_invoker(invoker)
    , m_refreshTime(refreshTimeMs)
    , m_token(std::make_shared<CLifeToken>())
{
    m_token->serializer = this;
}

CThreadInvokerSerializer::~CThreadInvokerSerializer()
{
    {
        CScopedLock lock(m_token->lock);
        m_token->serializer = nullptr;
    }
    // An owner that forgot Stop would leave the provider ticking a dead serializer.
    if (m_running.load(std::memory_order_acquire) && IsPeriodic())
        m_provider->RemoveTimer(this, false);
    Clear();
}

bool CThreadInvokerSerializer::Invoke(Core::ICommand* command, bool owned)
{
    return m_invoker ? m_invoker->Invoke(command, owned) : false;
}

bool CThreadInvokerSerializer::InvokeAsync(Core::ICommand* command, bool owned)
{
    bool post = false;
    {
        CScopedLock lock(m_queueLock);
        if (!m_accepting.load(std::memory_order_acquire)) {
            if (owned)
                delete command;
            return false;
        }
        // Only the post that finds the queue empty asks for a flush, since one flush drains
        // everything: three quick posts to an empty queue need one flush. While stopped, such a
        // flush runs nothing and the commands wait for Start to post another.
        post = m_queue.empty() && !IsPeriodic();
        m_queue.emplace_back(command, owned ? 1 : 0);
    }
    if (post)
        PostFlush();
    return true;
}

bool CThreadInvokerSerializer::IsCurrentThread() const
{
    return m_invoker ? m_invoker->IsCurrentThread() : false;
}

void CThreadInvokerSerializer::Execute()
{
    // Held across all the runs, so flushes never overlap and commands keep their order. Stop and
    // Clear wait here until the flush has ended.
    CScopedLock flushLock(m_flushLock);
    while (m_running.load(std::memory_order_acquire)) {
        Core::TOwnership<Core::ICommand> holder;
        {
            CScopedLock lock(m_queueLock);
            if (m_queue.empty())
                break;
            // Taken out under the queue lock but run outside it, so that a command may post
            // further ones; this loop picks them up too. The holder goes out of scope after each
            // pass, which releases the command before the next one starts.
            holder = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (holder.Get())
            holder->Execute();
    }
}

void CThreadInvokerSerializer::Start()
{
    bool post = false;
    {
        CScopedLock flushLock(m_flushLock);
        m_running.store(true, std::memory_order_release);
        if (!IsPeriodic()) {
            CScopedLock lock(m_queueLock);
            // Commands queued while stopped have no useful flush pending, and later posts to a
            // non-empty queue would not request one.
            post = !m_queue.empty();
        }
    }
    // Outside the flush lock: a provider or invoker may wait for a flush that needs it.
    if (IsPeriodic())
        m_provider->AddTimer(m_refreshTime, this);
    else if (post)
        PostFlush();
}

void CThreadInvokerSerializer::Stop()
{
    {
        CScopedLock flushLock(m_flushLock);
        // Once this is set under the flush lock, no flush is under way and a later one runs
        // nothing until Start.
        m_running.store(false, std::memory_order_release);
    }
    // Outside the flush lock: removing waits for a periodic flush that may be waiting for it.
    if (IsPeriodic())
        m_provider->RemoveTimer(this, false);
}

void CThreadInvokerSerializer::Clear()
{
    std::list<Core::TOwnership<Core::ICommand>> cleared;
    {
        // Flush lock before queue lock, the same order as in Execute and Start; the reverse could
        // deadlock with them.
        CScopedLock flushLock(m_flushLock);
        CScopedLock lock(m_queueLock);
        cleared.swap(m_queue);
    }
    // Owned commands die here, outside the locks.
}

// Runs what is queued on the calling thread, then drops the rest. While stopped, Execute runs
// nothing and Clear drops it all. Posts made meanwhile are refused, so commands that post again
// cannot keep the flush going.
void CThreadInvokerSerializer::FlushAndClear()
{
    m_accepting.store(false, std::memory_order_release);
    {
        // Taking the queue lock orders the flag with posts under way.
        CScopedLock lock(m_queueLock);
    }
    Execute();
    Clear();
    m_accepting.store(true, std::memory_order_release);
}

void CThreadInvokerSerializer::SetRefreshTime(int milliseconds)
{
    if (milliseconds == m_refreshTime)
        return;
    // The provider learns the period only in Start, so a running serializer is stopped and started
    // around the change. Queued commands stay queued.
    const bool running = m_running.load(std::memory_order_acquire);
    if (running)
        Stop();
    m_refreshTime = milliseconds;
    if (running)
        Start();
}

int CThreadInvokerSerializer::GetRefreshTime() const
{
    return m_refreshTime;
}

void CThreadInvokerSerializer::PostFlush()
{
    if (m_invoker)
        m_invoker->InvokeAsync(new CPostedFlush(m_token), true);
}

// ---- CTimerWithThreadSynchronization

struct CTimerWithThreadSynchronization::CLifeToken {
    CCriticalSection lock;
    CTimerWithThreadSynchronization* owner;
};

// The run posted to the invoker; harmless once the owner is gone.
class CTimerWithThreadSynchronization::CPostedRun : public Core::ICommand {
public:
    CPostedRun(std::shared_ptr<CLifeToken> token, Core::ICommand* command)
        : m_token(std::move(token))
        , m_command(command)
    {
    }
    void Execute() override
    {
        // Held while the command runs, so the owner's destructor waits for a run under way.
        CScopedLock lock(m_token->lock);
        if (m_token->owner)
            m_token->owner->OnInvoke(m_command);
    }

private:
    std::shared_ptr<CLifeToken> m_token;
    // Only a lookup key until OnInvoke has found it among the timers; the command may have been
    // removed since the post.
    Core::ICommand* m_command;
};

CTimerWithThreadSynchronization::CThreadSyncCommandAdapter::CThreadSyncCommandAdapter(Core::ICommand* command, CTimerWithThreadSynchronization* owner)
    : m_command(command)
    , m_owner(owner)
{
}

void CTimerWithThreadSynchronization::CThreadSyncCommandAdapter::Execute()
{
    {
        CScopedLock lock(m_lock);
        // Keeps a slow invoker from being flooded: a tick posts only if the last posted run has
        // begun, or after kMaxSkippedTicks ticks were skipped. With a limit of n and no run
        // beginning, n ticks are skipped and the next one posts anyway.
        if (!m_done && m_skippedTicks < kMaxSkippedTicks) {
            ++m_skippedTicks;
            return;
        }
        m_done = false;
        m_skippedTicks = 0;
    }
    m_owner->Post(m_command);
}

CTimerWithThreadSynchronization::CTimerWithThreadSynchronization(ITimerProvider* provider, IThreadInvoker* invoker)
    : m_provider(provider)
    , m_invoker(invoker)
    , m_token(std::make_shared<CLifeToken>())
{
    m_token->owner = this;
}

CTimerWithThreadSynchronization::~CTimerWithThreadSynchronization()
{
    {
        CScopedLock lock(m_token->lock);
        m_token->owner = nullptr;
    }
    // The provider is not told, so it must have stopped ticking by now; CThreadedTimer stops its
    // loop first.
    for (auto& [command, adapter] : m_adapters)
        delete adapter;
    m_adapters.clear();
}

void CTimerWithThreadSynchronization::AddTimer(int periodMs, Core::ICommand* command)
{
    if (!command)
        return;
    // One adapter per command: adding again hands the provider the same pointer, which changes the
    // period instead of making a second timer. The map has no lock, so adding and removing must
    // not overlap with OnInvoke on another thread.
    CThreadSyncCommandAdapter*& adapter = m_adapters[command];
    if (!adapter)
        adapter = new CThreadSyncCommandAdapter(command, this);
    if (m_provider)
        m_provider->AddTimer(periodMs, adapter);
}

void CTimerWithThreadSynchronization::RemoveTimer(Core::ICommand* command, bool destroyCommand)
{
    auto found = m_adapters.find(command);
    if (found != m_adapters.end()) {
        CThreadSyncCommandAdapter* adapter = found->second;
        // Erased first, so a run already posted finds no entry and leaves the command alone. The
        // provider then deletes the adapter, when no tick uses it.
        m_adapters.erase(found);
        if (m_provider)
            m_provider->RemoveTimer(adapter, true);
        else
            delete adapter;
    }
    if (destroyCommand)
        delete command;
}

void CTimerWithThreadSynchronization::OnInvoke(Core::ICommand* command)
{
    if (!command)
        return;
    auto found = m_adapters.find(command);
    if (found == m_adapters.end())
        return;
    {
        CScopedLock lock(found->second->m_lock);
        // Set before the command runs, so a tick during a long run may already post the next one.
        found->second->m_done = true;
    }
    command->Execute();
}

void CTimerWithThreadSynchronization::Post(Core::ICommand* command)
{
    if (m_invoker)
        m_invoker->InvokeAsync(new CPostedRun(m_token, command), true);
}

// ---- CThreadedTimer

CThreadedTimer::CThreadedTimer(IThreadInvoker* invoker, bool enabled)
    : m_loop(std::make_unique<CMessageLoop>())
    , m_synchronization(std::make_unique<CTimerWithThreadSynchronization>(m_loop.get(), invoker))
    , m_enabled(enabled)
{
    if (enabled)
        m_loop->Start(-1.0f);
}

CThreadedTimer::~CThreadedTimer()
{
    // Stopping first ends the ticks, so the adapters can be deleted. The loop goes last because
    // the synchronization holds a plain pointer to it.
    m_loop->Stop();
    m_synchronization.reset();
    m_loop.reset();
}

void CThreadedTimer::AddTimer(int periodMs, Core::ICommand* command)
{
    m_synchronization->AddTimer(periodMs, command);
}

void CThreadedTimer::RemoveTimer(Core::ICommand* command, bool destroyCommand)
{
    m_synchronization->RemoveTimer(command, destroyCommand);
}

bool CThreadedTimer::IsEnabled() const
{
    return m_enabled.load(std::memory_order_acquire);
}

Core::IEventProvider& CThreadedTimer::GetEnabledChangedEventProvider() const
{
    return m_enabledChanged;
}

void CThreadedTimer::SetEnabled(bool enabled)
{
    // The exchange returns the former value, so setting the same state again neither touches the
    // loop nor notifies.
    if (m_enabled.exchange(enabled, std::memory_order_acq_rel) == enabled)
        return;
    // Timers stay registered with the stopped loop, so enabling again needs no new AddTimer.
    if (!enabled)
        m_loop->Stop();
    else if (!m_loop->IsThreadActive())
        m_loop->Start(-1.0f);
    m_enabledChanged.Notify();
}

} // namespace Corvel::System
