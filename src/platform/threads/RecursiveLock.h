#pragma once

#include <mutex>

namespace Corvel::Platform {

// A lock the same thread may take again while it holds it, as the framework's critical sections are.
class CRecursiveLock {
public:
    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace Corvel::Platform
