#pragma once

// A value of each thread that belongs to the module, not to the thread. The threads that run our
// code are mostly the host's, and they outlive the module: a thread_local object with a destructor
// would register exit work on them, which holds the module loaded for as long as the thread lives
// (for a host's main thread, the process's life) and which the C library, without memory to
// register it, ends the process over. A slot keeps its values under a key of its own instead: a
// value goes when its thread ends while the module is loaded, and with the slot (at the module's
// unload, for a static slot) on every thread that still lives. A slot is made at compile time;
// its key only once a value comes.

#include <atomic>
#include <new>
#include <pthread.h>

namespace Corvel::Platform {

class CModuleThreadSlot {
public:
    // release lets one value go; it may run on any thread (the one ending, or the one unloading).
    using Release = void (*)(void* value) noexcept;

    explicit constexpr CModuleThreadSlot(Release release) noexcept : m_release(release) {}
    // Releases every thread's value.
    ~CModuleThreadSlot();
    CModuleThreadSlot(const CModuleThreadSlot&) = delete;
    CModuleThreadSlot& operator=(const CModuleThreadSlot&) = delete;

    // The calling thread's value; null when it has none. Takes no lock and allocates nothing.
    void* Get() const noexcept;
    // Gives the calling thread value, which must have none yet; the slot releases it. False when
    // the system had no memory (or key) for it: the caller keeps value.
    bool Adopt(void* value) noexcept;
    // Takes the calling thread's value back unreleased; null when it has none.
    void* Take() noexcept;
    // Releases every thread's value, on the calling thread, and lets the key go: for the moment
    // when nothing of ours runs on the other threads any more (the module's unload). The slot may
    // take values again after.
    void ReleaseAll() noexcept;

private:
    static void OnThreadEnd(void* held) noexcept;

    const Release m_release;
    // Set under the slots' lock once m_key is made, read without it.
    std::atomic<bool> m_keyMade{false};
    pthread_key_t m_key{};
};

// The same for objects of type T made on first use of each thread.
template <class T>
class TModuleThreadObject {
public:
    constexpr TModuleThreadObject() noexcept : m_slot(&Delete) {}

    // The calling thread's object; null when there was no memory to make it.
    T* Get() noexcept
    {
        if (void* value = m_slot.Get())
            return static_cast<T*>(value);
        T* made = new (std::nothrow) T();
        if (made && !m_slot.Adopt(made)) {
            delete made;
            return nullptr;
        }
        return made;
    }

private:
    static void Delete(void* value) noexcept { delete static_cast<T*>(value); }

    CModuleThreadSlot m_slot;
};

} // namespace Corvel::Platform
