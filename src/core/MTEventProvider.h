#pragma once

// The event provider of values changed on one thread and observed on another.

#include "core/CriticalSection.h"
#include "core/Events.h"

namespace Corvel::System {

// Every listener operation and every notification runs under the provider's own recursive lock:
// a listener may add or remove listeners (or notify again) on the notifying thread, and once
// RemoveListener has returned no other thread is still running that listener through this
// provider. Listeners run with the lock held: one must never wait for a thread that is blocked
// on the same provider.
class CMTEventProvider : public Core::CEventProvider {
public:
    explicit CMTEventProvider(bool enabled = true);
    ~CMTEventProvider() override;

    void AddListener(Core::ICommand* listener) override;
    void AddListener(Core::ICommand& listener) override;
    void RemoveListener(Core::ICommand* listener) override;
    void RemoveListener(Core::ICommand*& listener, bool destroy) override;
    void Notify() override;

    int GetListenersCount() const;

private:
    mutable CCriticalSection m_lock;
};

} // namespace Corvel::System
