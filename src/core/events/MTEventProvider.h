#pragma once

// The event provider of values changed on one thread and observed on another.

#include "core/threads/CriticalSection.h"
#include "core/events/Events.h"

#include <atomic>
#include <thread>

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

// For values changed on the audio thread and on others at once: Notify never waits. A notification
// that finds another thread's notification running is left to that thread, which runs the
// listeners once more when it finishes; none is lost, a burst may merge into one. A listener may
// notify again, add or remove listeners on the notifying thread. Adding and removing from other
// threads waits for the running notification, so once RemoveListener has returned the listener
// is not running through this provider.
class CNonBlockingEventProvider : public Core::CEventProvider {
public:
    explicit CNonBlockingEventProvider(bool enabled = true);
    ~CNonBlockingEventProvider() override;

    void AddListener(Core::ICommand* listener) override;
    void AddListener(Core::ICommand& listener) override;
    void RemoveListener(Core::ICommand* listener) override;
    void RemoveListener(Core::ICommand*& listener, bool destroy) override;
    void Notify() override;

private:
    class CListHold;

    bool HeldByThisThread() const;
    // Runs the pending notifications unless another thread has the list.
    void Drain();

    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_busy{false};
    std::atomic<std::thread::id> m_holder{};
};

} // namespace Corvel::System
