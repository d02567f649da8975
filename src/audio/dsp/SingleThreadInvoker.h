#pragma once

// A worker thread of its own that runs commands one at a time, waiting for them or not.

#include "core/Command.h"
#include "core/Ownership.h"
#include "core/Thread.h"
#include "core/ThreadInvoker.h"

#include <atomic>
#include <mutex>

namespace Corvel::System {

class CSingleThreadInvoker : public virtual IThreadInvoker {
public:
    // Priority on CThread's scale (0..1); negative leaves the worker as created.
    explicit CSingleThreadInvoker(float priority);
    // Runs a command already handed over, then ends and joins the worker. Not from the worker.
    ~CSingleThreadInvoker() override;
    CSingleThreadInvoker(const CSingleThreadInvoker&) = delete;
    CSingleThreadInvoker& operator=(const CSingleThreadInvoker&) = delete;

    // On the worker itself the command runs at once.
    bool Invoke(Core::ICommand* command, bool owned) override;
    // Returns once the worker has the command; the next call waits until it has run.
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    bool IsCurrentThread() const override;

    // Waits until a command handed over by InvokeAsync has run.
    void WaitForCompletion();

private:
    void Body();
    bool HandOver(Core::ICommand* command, bool owned);

    Core::TCommand<CSingleThreadInvoker> m_body;
    std::atomic<bool> m_running { true };
    bool m_callOutstanding = true; // under m_callerLock
    Core::TOwnership<Core::ICommand> m_pending;
    CWaitableEvent m_workAvailable { false };
    CWaitableEvent m_idle { false };
    CEvent m_workerExited { false };
    // Callers of different threads take turns instead of overwriting each other's command.
    std::mutex m_callerLock;
    // Last: joined before anything it uses goes.
    CCommandThread m_worker;
};

} // namespace Corvel::System
