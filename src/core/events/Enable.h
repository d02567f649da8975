#pragma once

// The enabled flag most objects carry, with its change event.

#include "core/events/Events.h"

#include <atomic>

namespace Corvel::Core {

class IConstEnable {
public:
    virtual bool IsEnabled() const = 0;
    virtual IEventProvider& GetEnabledChangedEventProvider() const = 0;
    virtual ~IConstEnable() = default;
};

class IEnable : public virtual IConstEnable {
public:
    virtual void SetEnabled(bool enabled) = 0;
};

// Stores the flag and notifies only when it changes.
class CEnable : public virtual IEnable {
public:
    explicit CEnable(bool enabled = true) : m_enabled(enabled) {}

    bool IsEnabled() const override { return m_enabled.load(std::memory_order_acquire); }
    IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override
    {
        if (m_enabled.exchange(enabled, std::memory_order_acq_rel) != enabled)
            m_enabledChanged.Notify();
    }

private:
    std::atomic<bool> m_enabled;
    mutable CEventProvider m_enabledChanged;
};

} // namespace Corvel::Core
