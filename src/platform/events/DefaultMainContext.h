#pragma once

// A source on the process's default GLib main context. A host's user interface may run there:
// GTK's main loop iterates that context, and so does Qt's GLib event dispatcher on the thread of
// the application object. Woken from any thread, the source has its function called by whichever
// thread iterates the context next, once per batch of wakes; the function checks which thread
// that is. When nobody iterates the context, nothing is called.

#include <atomic>
#include <functional>

namespace Corvel::Platform {

class CDefaultMainContextWaker {
public:
    // Keeps onWoken; nothing of GLib is made before Attach.
    explicit CDefaultMainContextWaker(std::function<void()> onWoken);
    // Detaches the source. When onWoken runs on another thread meanwhile, waits until it returned:
    // it is never called afterwards.
    ~CDefaultMainContextWaker();
    CDefaultMainContextWaker(const CDefaultMainContextWaker&) = delete;
    CDefaultMainContextWaker& operator=(const CDefaultMainContextWaker&) = delete;

    // Attaches a source for onWoken to the default main context, once (later calls only answer).
    // Only where a user interface may run there: GLib ends the process when its own allocation
    // fails. False when the source could not be made. One thread at a time.
    bool Attach() noexcept;
    // Any thread but the audio thread: no allocation, no lock; at most one write to the context's
    // wake-up descriptor until the call. Nothing before Attach.
    void Wake() noexcept;
    // Woken and not called since.
    bool IsWoken() const noexcept;

private:
    struct SSource;
    std::function<void()> m_onWoken;
    std::atomic<SSource*> m_source{nullptr};
};

} // namespace Corvel::Platform
