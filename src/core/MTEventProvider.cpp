/*
 * Wraps each listener operation of the base provider in one lock per object, held until the base
 * call returns. Notify therefore keeps other threads from changing or counting the listeners while
 * it runs.
 */
#include "core/MTEventProvider.h"

namespace Corvel::System {

CMTEventProvider::CMTEventProvider(bool enabled) : Core::CEventProvider(enabled) {}

CMTEventProvider::~CMTEventProvider() = default;

void CMTEventProvider::AddListener(Core::ICommand* listener)
{
    // The overload called below takes the same lock again, which works only because the lock is
    // recursive. A null listener is ignored.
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

} // namespace Corvel::System
