#pragma once

// The invoker of values shared between threads under one lock: it runs every command at once, on
// the calling thread, inside that lock. Owners hand its lock to each value they create.

#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"

namespace Corvel::System {

class CMutexThreadInvoker : public virtual IThreadInvoker {
public:
    CMutexThreadInvoker() = default;
    // No thread may hold the lock any more.
    ~CMutexThreadInvoker() override = default;
    CMutexThreadInvoker(const CMutexThreadInvoker&) = delete;
    CMutexThreadInvoker& operator=(const CMutexThreadInvoker&) = delete;

    // Both run the command before returning (re-entrant) and always succeed; an owned command is
    // deleted after the lock is released.
    bool Invoke(Core::ICommand* command, bool owned) override;
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    // Every thread is "the" thread of this invoker.
    bool IsCurrentThread() const override { return true; }

    Core::ILock& GetLock() { return m_lock; }

private:
    CCriticalSection m_lock;
};

} // namespace Corvel::System
