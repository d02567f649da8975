#pragma once

// Commands posted to another thread on behalf of an object that may die before they run. The
// object posts through its guard; once the guard is closed, a queued command runs nothing.

#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"

#include <atomic>
#include <memory>

namespace Corvel::DataModel::Detail {

class CPostingGuard {
public:
    CPostingGuard();
    ~CPostingGuard();
    CPostingGuard(const CPostingGuard&) = delete;
    CPostingGuard& operator=(const CPostingGuard&) = delete;

    // Queues a run of target (which lives in the guarded object) on the invoker. With a pending
    // flag, nothing is queued while an earlier post of it has not started yet; the flag must live
    // as long as the guarded object. False when the invoker refused the post.
    bool Post(System::IThreadInvoker& invoker, Core::ICommand& target, std::atomic<bool>* pending = nullptr);

    // From then on queued posts run nothing. Waits for a run in progress on another thread: never
    // close from a thread that such a run is waiting for.
    void Close();

private:
    struct CState {
        System::CCriticalSection lock;
        bool alive = true;
    };
    class CPosted;

    std::shared_ptr<CState> m_state;
};

// Runs a command through an invoker and waits: the command lives on the caller's stack. False
// when the invoker did not run it.
inline bool InvokeAndWait(System::IThreadInvoker& invoker, Core::ICommand& command)
{
    return invoker.Invoke(&command, false);
}

} // namespace Corvel::DataModel::Detail
