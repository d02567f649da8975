#include "core/threads/ModalLoopLocks.h"

#include <vector>

namespace Corvel::System {

namespace {

struct CRegisteredHold {
    Core::ILock* lock = nullptr;
    bool released = false;
};

// The calling thread's holds, in registration order.
std::vector<CRegisteredHold>& ThreadHolds()
{
    thread_local std::vector<CRegisteredHold> holds;
    return holds;
}

} // namespace

CLockReleasedInModalLoops::CLockReleasedInModalLoops(Core::ILock& lock) { ThreadHolds().push_back({&lock, false}); }

CLockReleasedInModalLoops::~CLockReleasedInModalLoops()
{
    // Scopes end in reverse order, and a modal loop that released this hold has given it back by
    // now, since the loop ran inside this scope.
    std::vector<CRegisteredHold>& holds = ThreadHolds();
    if (!holds.empty())
        holds.pop_back();
}

CModalLoopScope::CModalLoopScope()
{
    std::vector<CRegisteredHold>& holds = ThreadHolds();
    // Holds registered before an outer loop began were released by that loop; only those taken
    // since (inside it) are still held, and they are the newest ones.
    int first = static_cast<int>(holds.size());
    while (first > 0 && !holds[first - 1].released)
        --first;
    m_first = first;
    m_released = static_cast<int>(holds.size()) - first;
    for (int i = static_cast<int>(holds.size()) - 1; i >= first; --i) {
        holds[i].released = true;
        holds[i].lock->Unlock();
    }
}

CModalLoopScope::~CModalLoopScope()
{
    std::vector<CRegisteredHold>& holds = ThreadHolds();
    for (int i = m_first; i < m_first + m_released && i < static_cast<int>(holds.size()); ++i) {
        holds[i].lock->Lock();
        holds[i].released = false;
    }
}

} // namespace Corvel::System
