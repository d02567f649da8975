/*
 * Runs commands on the thread that owns a window. Invoke and InvokeAsync queue a record, then send
 * or post a message with its address; HandleMessage takes the record off the queue and runs it.
 * Taking a record off under m_pendingLock decides who deals with it, so a message, a flush and a
 * sender giving up cannot all claim it. CThreadInvoker supplies the hidden window, flushes the
 * queue when that window is destroyed and discards what is left. CObjectAdapterRegistry separately
 * keeps a list of adapters and deletes them together.
 */
#include "gui/windows/ThreadInvoker.h"

#include "gui/windows/WindowClassManager.h"

#include <cstdio>
#include <utility>

namespace Corvel::GUI {

namespace {
const char* const kInvokerProperty = "_Corvel_GUI_ThreadInvoker_";
}

CThreadInvokerBase::CThreadInvokerBase(WindowHandle window) : m_window(window) {}

CThreadInvokerBase::~CThreadInvokerBase()
{
    {
        // A run still uses this object after its command returns, to finish the record and lower
        // m_runs, so runs on another thread are waited for.
        std::unique_lock lock(m_pendingLock);
        m_finished.wait(lock, [this] { return m_runs == 0 || m_runner == std::this_thread::get_id(); });
    }
    DiscardPending();
}

bool CThreadInvokerBase::Queue(CRecord* record)
{
    std::lock_guard lock(m_pendingLock);
    // A null window means the queue is closed. Testing it under the lock that guards the insertion
    // keeps a record from slipping in after FlushPending has closed the queue.
    if (m_window == nullptr)
        return false;
    const auto queued = m_pending.insert(m_pending.end(), record);
    // A record the index misses would run unasked, after its sender gave up on it.
    try {
        m_index.emplace(record, queued);
    } catch (...) {
        m_pending.erase(queued);
        throw;
    }
    return true;
}

// True means the caller now holds the record alone; false means someone else has taken it, and the
// caller may not free it on its own account.
bool CThreadInvokerBase::Unqueue(CRecord* record)
{
    std::lock_guard lock(m_pendingLock);
    const auto found = m_index.find(record);
    if (found == m_index.end())
        return false;
    m_pending.erase(found->second);
    m_index.erase(found);
    return true;
}

bool CThreadInvokerBase::Invoke(Core::ICommand* command, bool owned)
{
    const WindowHandle window = GetWindow();
    const Platform::ThreadId thread = Windows::GetWindowThreadId(window);
    // No window, or one that is gone: nothing can run the command, and an owned one is deleted
    // here.
    if (thread == 0) {
        if (owned)
            delete command;
        return false;
    }
    // Waiting for a thread that serves no queue could block for ever. An owned command can be
    // posted instead, and true then means queued, not run. One that is not owned may belong to the
    // caller's frame, so it is refused.
    if (thread != Platform::GetCurrentThreadId() && !Windows::IsThreadQueueServed(thread)) {
        if (owned)
            return InvokeAsync(command, owned);
        std::fprintf(stderr, "Corvel: a command cannot wait for a GUI thread that runs no loop yet\n");
        return false;
    }
    auto* record = new CRecord{kInvokerTag, command, owned};
    // Set before queueing, because from then on another thread may take the record, and Finish
    // reads this to decide who frees it.
    record->waited = true;
    if (!Queue(record)) {
        delete record;
        return false;
    }
    try {
        Windows::SendMessageChecked(window, kInvokerMessage, reinterpret_cast<Platform::MessageParam>(record),
                                    kInvokerTag, nullptr);
    } catch (...) {
        // Never left queued with a command of the caller's frame: taken back, or waited for.
        if (!Unqueue(record)) {
            std::unique_lock lock(m_pendingLock);
            m_finished.wait(lock, [record] { return record->finished; });
        }
        delete record;
        throw;
    }
    // Still pending, it is taken back unrun. Otherwise it was taken, and a waited record is only
    // finished, never freed, by whoever took it: the send may come back undelivered while a flush
    // still runs the command, and the caller's objects must outlive its run.
    if (Unqueue(record)) {
        delete record;
        return false;
    }
    std::unique_lock lock(m_pendingLock);
    m_finished.wait(lock, [record] { return record->finished; });
    // Copied before the record is freed. It is false when the command threw or the record was
    // discarded unrun.
    const bool ran = record->ran;
    lock.unlock();
    delete record;
    return ran;
}

bool CThreadInvokerBase::InvokeAsync(Core::ICommand* command, bool owned)
{
    auto* record = new CRecord{kInvokerTag, command, owned};
    if (!Queue(record)) {
        delete record;
        return false;
    }
    bool posted = false;
    try {
        posted = Windows::PostMessage(GetWindow(), kInvokerMessage, reinterpret_cast<Platform::MessageParam>(record),
                                      kInvokerTag);
    } catch (...) {
        if (Unqueue(record))
            delete record;
        throw;
    }
    // Once posted, the record may already have been run and freed by the window's thread, so it is
    // not touched again.
    if (posted)
        return true;
    // If the record is no longer queued, a flush or discard has taken it and frees it in Finish;
    // deleting it here too would free it twice.
    if (Unqueue(record))
        delete record;
    return false;
}

bool CThreadInvokerBase::IsCurrentThread() const
{
    const Platform::ThreadId thread = Windows::GetWindowThreadId(GetWindow());
    // A thread id of 0 stands for no window, and then the answer is false on whichever thread
    // asks.
    return thread != 0 && thread == Platform::GetCurrentThreadId();
}

void CThreadInvokerBase::SetWindow(WindowHandle window)
{
    std::lock_guard lock(m_pendingLock);
    m_window = window;
}

WindowHandle CThreadInvokerBase::GetWindow() const
{
    std::lock_guard lock(m_pendingLock);
    return m_window;
}

bool CThreadInvokerBase::HandleMessage(Platform::MessageParam wParam, Platform::MessageLParam lParam)
{
    if (lParam != kInvokerTag || wParam == 0)
        return false;
    // The record is looked up before it is touched: one that was flushed, discarded or given up
    // by its sender is gone.
    auto* record = reinterpret_cast<CRecord*>(wParam);
    if (Unqueue(record))
        Run(record);
    // The message is claimed even when its record is gone, so a late one does not reach the
    // default procedure.
    return true;
}

void CThreadInvokerBase::Run(CRecord* record)
{
    {
        std::lock_guard lock(m_pendingLock);
        // Runs nest when a command leads to another run on the same thread: the count goes from 1
        // to 2, and the runner noted by the first stays.
        if (m_runs++ == 0)
            m_runner = std::this_thread::get_id();
    }
    // A command that throws still finishes its record: its sender must not wait for ever.
    struct CFinishOnExit {
        CThreadInvokerBase& invoker;
        CRecord* record;
        bool ran = false;
        ~CFinishOnExit()
        {
            // Finish takes m_pendingLock itself, so it comes before the guard below. The count
            // drops last, since at 0 a waiting destructor may go on.
            invoker.Finish(record, ran);
            std::lock_guard lock(invoker.m_pendingLock);
            if (--invoker.m_runs == 0)
                invoker.m_finished.notify_all();
        }
    } finish{*this, record};
    if (record->command != nullptr)
        record->command->Execute();
    // Reached only if Execute returned; after an exception the record is finished with false. A
    // null command counts as run.
    finish.ran = true;
}

void CThreadInvokerBase::Finish(CRecord* record, bool ran)
{
    // Nobody waits for a posted record, so it is freed here; a waited one is left for Invoke to
    // free.
    if (!record->waited) {
        delete record;
        return;
    }
    // Told under the lock: the sender frees the record once it sees it.
    std::lock_guard lock(m_pendingLock);
    record->ran = ran;
    record->finished = true;
    m_finished.notify_all();
}

void CThreadInvokerBase::FlushPending()
{
    // Closes the queue first: a command run below that tries to queue another is refused, so the
    // loop comes to an end.
    SetWindow(nullptr);
    for (;;) {
        CRecord* record = nullptr;
        {
            std::lock_guard lock(m_pendingLock);
            if (m_pending.empty())
                break;
            record = m_pending.front();
            m_pending.pop_front();
            m_index.erase(record);
        }
        // Run outside the lock, since Run and Finish take it and the command may call the invoker
        // again. Records run in the order they were queued.
        Run(record);
    }
}

void CThreadInvokerBase::DiscardPending()
{
    std::list<CRecord*> discarded;
    {
        std::lock_guard lock(m_pendingLock);
        // The whole list is taken in one step and finished outside the lock, which Finish needs
        // for waited records. Their senders wake and get false. A second call finds an empty list.
        discarded.swap(m_pending);
        m_index.clear();
    }
    for (CRecord* record : discarded)
        Finish(record, false);
}

std::size_t CThreadInvokerBase::CountPending() const
{
    std::lock_guard lock(m_pendingLock);
    // A record being run has already left the list and is not counted.
    return m_pending.size();
}

CThreadInvoker::CThreadInvoker(WindowHandle parent) { SetParentWindow(parent); }

CThreadInvoker::~CThreadInvoker() { DestroyHiddenWindow(); }

void CThreadInvoker::SetParentWindow(WindowHandle parent)
{
    if (parent == nullptr) {
        DestroyHiddenWindow();
        return;
    }
    // An invoker keeps its first hidden window: another parent is ignored until a null parent has
    // destroyed that window.
    if (GetWindow() != nullptr)
        return;
    const Core::CCharString className = GetModuleScopedName(GetClassSuffix());
    Windows::CWindowClass windowClass;
    windowClass.name = className.GetString();
    windowClass.procedure = &CThreadInvoker::WindowProcedure;
    windowClass.instance = GetModuleInstance();
    CWindowClassManager::Get().RegisterWindowClass(windowClass); // an existing class is simply used
    // The result is not needed: WindowProcedure gets this object as the creation parameter and
    // stores the handle itself at kCreate.
    Windows::CreateWindow(className.GetString(), Windows::Styles::kDisabled, C2DRectangle(), parent, this);
}

void CThreadInvoker::DestroyHiddenWindow()
{
    const WindowHandle window = GetWindow();
    if (window != nullptr && !Windows::DestroyWindow(window))
        SetWindow(nullptr); // a window of another thread: at least stop sending to it
    DiscardPending();
}

Platform::MessageResult CThreadInvoker::WindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                        Platform::MessageLParam lParam)
{
    if (message == Platform::Messages::kCreate) {
        auto* invoker = static_cast<CThreadInvoker*>(reinterpret_cast<Windows::CCreateParams*>(lParam)->createParam);
        // The property leads later messages back to the invoker. Messages that arrive before
        // kCreate find none and go to the default procedure.
        Windows::SetProperty(window, kInvokerProperty, invoker);
        invoker->SetWindow(window);
        return 0;
    }
    auto* invoker = static_cast<CThreadInvoker*>(Windows::GetProperty(window, kInvokerProperty));
    if (invoker != nullptr) {
        if (message == kInvokerMessage && invoker->HandleMessage(wParam, lParam))
            return 0;
        // Destruction has two stages: at kDestroy the waiting commands still run, on the window's
        // thread; at kNcDestroy the rest is discarded and the property removed, so no later
        // message reaches the invoker.
        if (message == Windows::Messages::kDestroy)
            invoker->FlushPending();
        if (message == Windows::Messages::kNcDestroy) {
            invoker->SetWindow(nullptr);
            invoker->DiscardPending();
            Windows::RemoveProperty(window, kInvokerProperty);
        }
    }
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

CObjectAdapterRegistry& CObjectAdapterRegistry::Get()
{
    static CObjectAdapterRegistry registry;
    return registry;
}

CObjectAdapterRegistry::~CObjectAdapterRegistry() { ReleaseAll(); }

void CObjectAdapterRegistry::Add(IObjectAdapter* adapter)
{
    std::lock_guard lock(m_lock);
    // The registry takes over the adapter: unless it is removed first, ReleaseAll deletes it.
    m_adapters.push_back(adapter);
}

void CObjectAdapterRegistry::Remove(IObjectAdapter* adapter)
{
    std::lock_guard lock(m_lock);
    // Takes the adapter off the list without deleting it; one that is not listed changes nothing.
    m_adapters.remove(adapter);
}

void CObjectAdapterRegistry::ReleaseAll()
{
    // Held while adapters are detached and deleted. A destructor that calls Remove locks it again
    // on the same thread, so m_lock must be recursive.
    std::lock_guard lock(m_lock);
    while (!m_adapters.empty()) {
        IObjectAdapter* adapter = m_adapters.front();
        // Taken off before Detach, so the loop advances whatever the adapter does to the list.
        m_adapters.pop_front();
        adapter->Detach();
        delete adapter; // its destructor's Remove finds nothing left
    }
}

std::size_t CObjectAdapterRegistry::Count() const
{
    std::lock_guard lock(m_lock);
    return m_adapters.size();
}

} // namespace Corvel::GUI
