/*
 * Passes listener edits and notifications on to the base event provider so that one thread at a
 * time works on the listener list. The first class does it with a scoped lock around the base
 * calls. The second keeps two atomic flags and a holder id: Notify raises the pending flag and
 * Drain runs the listeners if the list is free, while edits spin for the list through CListHold
 * and drain afterwards whatever was raised meanwhile.
 */
#include "core/events/MTEventProvider.h"

namespace Corvel::System {

CMTEventProvider::CMTEventProvider(bool enabled) : Core::CEventProvider(enabled) {}

CMTEventProvider::~CMTEventProvider() = default;

void CMTEventProvider::AddListener(Core::ICommand* listener)
{
    // The reference overload takes m_lock again, which works because the lock is recursive.
    CScopedLock lock(m_lock);
    if (listener)
        AddListener(*listener);
}

void CMTEventProvider::AddListener(Core::ICommand& listener)
{
    CScopedLock lock(m_lock);
    CEventProvider::AddListener(listener);
}

void CMTEventProvider::RemoveListener(Core::ICommand* listener)
{
    CScopedLock lock(m_lock);
    CEventProvider::RemoveListener(listener);
}

void CMTEventProvider::RemoveListener(Core::ICommand*& listener, bool destroy)
{
    CScopedLock lock(m_lock);
    CEventProvider::RemoveListener(listener, destroy);
}

void CMTEventProvider::Notify()
{
    CScopedLock lock(m_lock);
    CEventProvider::Notify();
}

int CMTEventProvider::GetListenersCount() const
{
    CScopedLock lock(m_lock);
    return CEventProvider::GetListenersCount();
}

// ---- CNonBlockingEventProvider

// Waits for the list (other threads' notifications and edits), unless this thread has it.
class CNonBlockingEventProvider::CListHold {
public:
    explicit CListHold(CNonBlockingEventProvider& owner) : m_owner(owner), m_nested(owner.HeldByThisThread())
    {
        if (m_nested)
            return;
        while (m_owner.m_busy.exchange(true))
            std::this_thread::yield();
        // Stored only after m_busy is won, so a thread finds its own id here only while it holds
        // the list itself.
        m_owner.m_holder.store(std::this_thread::get_id());
    }
    ~CListHold()
    {
        if (m_nested)
            return;
        // The id goes first: cleared after m_busy, it could wipe the id of a thread that had just
        // taken the list, and that thread's nested calls would then wait for themselves.
        m_owner.m_holder.store(std::thread::id());
        m_owner.m_busy.store(false);
        // A notification raised meanwhile was left to this thread.
        try {
            // Destructors are noexcept, so an exception leaving a listener here would end the
            // program.
            m_owner.Drain();
        } catch (...) {
        }
    }
    CListHold(const CListHold&) = delete;
    CListHold& operator=(const CListHold&) = delete;

private:
    CNonBlockingEventProvider& m_owner;
    bool m_nested;
};

CNonBlockingEventProvider::CNonBlockingEventProvider(bool enabled) : Core::CEventProvider(enabled) {}

CNonBlockingEventProvider::~CNonBlockingEventProvider() = default;

bool CNonBlockingEventProvider::HeldByThisThread() const
{
    return m_busy.load() && m_holder.load() == std::this_thread::get_id();
}

void CNonBlockingEventProvider::AddListener(Core::ICommand* listener)
{
    if (listener)
        AddListener(*listener);
}

void CNonBlockingEventProvider::AddListener(Core::ICommand& listener)
{
    CListHold hold(*this);
    CEventProvider::AddListener(listener);
}

void CNonBlockingEventProvider::RemoveListener(Core::ICommand* listener)
{
    CListHold hold(*this);
    CEventProvider::RemoveListener(listener);
}

void CNonBlockingEventProvider::RemoveListener(Core::ICommand*& listener, bool destroy)
{
    CListHold hold(*this);
    CEventProvider::RemoveListener(listener, destroy);
}

void CNonBlockingEventProvider::Notify()
{
    // A listener notifying again walks nested, as the plain provider does.
    if (HeldByThisThread()) {
        CEventProvider::Notify();
        return;
    }
    // Sequentially consistent throughout: a thread that gives the list back and then finds no
    // pending notification leaves the list free for the one that raised it.
    m_pending.store(true);
    Drain();
}

void CNonBlockingEventProvider::Drain()
{
    while (m_pending.load()) {
        if (m_busy.exchange(true))
            return; // the holder runs it
        m_holder.store(std::this_thread::get_id());
        // Releases at the end of each pass, also when a listener throws, and before the loop reads
        // m_pending again. If B raises a notification while A runs listeners, B finds the list
        // busy and returns; A releases, sees the flag and makes another pass.
        struct CRelease {
            CNonBlockingEventProvider& owner;
            ~CRelease()
            {
                owner.m_holder.store(std::thread::id());
                owner.m_busy.store(false);
            }
        } release{*this};
        // Cleared before the listeners run, so a notification raised during the run sets it again.
        // It may already be false when another thread consumed it after the loop's check.
        if (m_pending.exchange(false))
            CEventProvider::Notify();
    }
}

} // namespace Corvel::System
