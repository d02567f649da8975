/*
 * Runs each command inline under one lock; the asynchronous entry forwards to the blocking one, so
 * nothing is ever queued.
 */
#include "datamodel/proxies/MutexThreadInvoker.h"

namespace Corvel::System {

bool CMutexThreadInvoker::Invoke(Core::ICommand* command, bool owned)
{
    // No command counts as success, and the lock is not taken.
    if (!command)
        return true;
    {
        CScopedLock lock(m_lock);
        command->Execute();
    }
    if (owned)
        delete command;
    return true;
}

bool CMutexThreadInvoker::InvokeAsync(Core::ICommand* command, bool owned)
{
    return Invoke(command, owned);
}

} // namespace Corvel::System
