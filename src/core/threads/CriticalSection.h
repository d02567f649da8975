#pragma once

// The framework's mutual-exclusion primitive: a recursive lock behind ILock.

#include "platform/threads/RecursiveLock.h"

namespace Corvel::Core {

class ILock {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~ILock() = default;
};

} // namespace Corvel::Core

namespace Corvel::System {

// Recursive: the holder may lock again and must unlock as often. Not fair, no time-out.
class CCriticalSection : public virtual Core::ILock {
public:
    CCriticalSection() = default;
    ~CCriticalSection() override = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }
    // True when the calling thread now holds the lock (also when it already held it).
    virtual bool TryLock() { return m_lock.TryLock(); }

private:
    Platform::CRecursiveLock m_lock;
};

// Holds a lock for a scope; also left when the scope ends by an exception.
class CScopedLock {
public:
    explicit CScopedLock(Core::ILock& lock) : m_lock(&lock) { m_lock->Lock(); }
    explicit CScopedLock(Core::ILock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~CScopedLock()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    Core::ILock* m_lock;
};

} // namespace Corvel::System
