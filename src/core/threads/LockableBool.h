#pragma once

// A critical section that carries one flag guarded by it.

#include "core/threads/CriticalSection.h"

#include <atomic>

namespace Corvel::System {

// Locking it is locking the section. The flag is changed under the lock; it may be read without
// it (a hint, as the idle tick does before it tries the lock).
class CLockableBool : public CCriticalSection {
public:
    explicit CLockableBool(bool value = false) : m_value(value) {}

    bool Get() const { return m_value.load(std::memory_order_acquire); }
    void Set(bool value) { m_value.store(value, std::memory_order_release); }

private:
    std::atomic<bool> m_value;
};

} // namespace Corvel::System
