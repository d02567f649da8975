#include "core/threads/ModalLoopLocks.h"

namespace Corvel::System {

namespace {

// The calling thread's newest hold.
thread_local CLockReleasedInModalLoops* t_newestHold = nullptr;

} // namespace

CLockReleasedInModalLoops::CLockReleasedInModalLoops(Core::ILock& lock) : m_lock(lock), m_older(t_newestHold)
{
    if (m_older)
        m_older->m_newer = this;
    t_newestHold = this;
}

CLockReleasedInModalLoops::~CLockReleasedInModalLoops()
{
    // Scopes end in reverse order, and a modal loop that released this hold has given it back by
    // now, since the loop ran inside this scope.
    t_newestHold = m_older;
    if (m_older)
        m_older->m_newer = nullptr;
}

CModalLoopScope::CModalLoopScope()
{
    // Holds registered before an outer loop began were released by that loop; only those taken
    // since (inside it) are still held, and they are the newest ones.
    for (CLockReleasedInModalLoops* hold = t_newestHold; hold && !hold->m_released; hold = hold->m_older) {
        if (!m_newest)
            m_newest = hold;
        m_oldest = hold;
        hold->m_released = true;
        hold->m_lock.Unlock();
    }
}

CModalLoopScope::~CModalLoopScope()
{
    if (!m_oldest)
        return;
    for (CLockReleasedInModalLoops* hold = m_oldest;; hold = hold->m_newer) {
        hold->m_lock.Lock();
        hold->m_released = false;
        if (hold == m_newest)
            break;
    }
}

} // namespace Corvel::System
