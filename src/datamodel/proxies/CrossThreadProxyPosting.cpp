/*
 * Wraps every posted command in a heap object that shares the guard's state, so a run that starts
 * after the guard is gone still finds a valid lock and flag. Post queues the wrapper, its Execute
 * checks the flag under the lock, and Close clears the flag under the same lock.
 */
#include "datamodel/proxies/CrossThreadProxyPosting.h"

namespace Corvel::DataModel::Detail {

class CPostingGuard::CPosted : public Core::ICommand {
public:
    CPosted(std::shared_ptr<CState> state, Core::ICommand& target, std::atomic<bool>* pending)
        : m_state(std::move(state)), m_target(target), m_pending(pending)
    {
    }

    void Execute() override
    {
        // Held for the whole run, not just the check: this is what makes Close wait until the
        // target has finished.
        System::CScopedLock lock(m_state->lock);
        if (!m_state->alive)
            return;
        // Cleared first: a change that arrives while the target runs is posted again.
        if (m_pending)
            m_pending->store(false, std::memory_order_release);
        m_target.Execute();
    }

private:
    std::shared_ptr<CState> m_state;
    Core::ICommand& m_target;
    std::atomic<bool>* m_pending;
};

CPostingGuard::CPostingGuard() : m_state(std::make_shared<CState>()) {}

CPostingGuard::~CPostingGuard()
{
    Close();
}

bool CPostingGuard::Post(System::IThreadInvoker& invoker, Core::ICommand& target, std::atomic<bool>* pending)
{
    if (pending && pending->exchange(true, std::memory_order_acq_rel))
        return true;
    auto* posted = new CPosted(m_state, target, pending);
    // A refused posting is deleted by the invoker.
    if (invoker.InvokeAsync(posted, true))
        return true;
    // No queued run will clear the flag, so leaving it set would make later posts return true
    // without queuing anything.
    if (pending)
        pending->store(false, std::memory_order_release);
    return false;
}

void CPostingGuard::Close()
{
    System::CScopedLock lock(m_state->lock);
    m_state->alive = false;
}

} // namespace Corvel::DataModel::Detail
