#pragma once

// One native resource (a bitmap, a font, a cursor) shared by reference counting between its
// holders. The last release deletes the resource when the record owns it.

#include "core/events/Events.h"

#include <atomic>

namespace Corvel::Graphics {

class CSharedHandle {
public:
    using Deleter = void (*)(void* handle);

    // One share, held by the caller.
    CSharedHandle(void* handle, bool owning, Deleter deleter);
    CSharedHandle(const CSharedHandle&) = delete;
    CSharedHandle& operator=(const CSharedHandle&) = delete;

    // One more share; the listeners hear of it.
    CSharedHandle* AddShare();
    // Drops one share; the last one deletes an owned resource and the record.
    void Release();

    void* GetHandle() const { return m_handle; }
    // Takes the resource out; the record keeps null and the caller owns what it got.
    void* TakeHandle();
    bool IsOwning() const { return m_owning; }
    void Disown() { m_owning = false; }
    int GetShareCount() const { return m_count.load(std::memory_order_acquire); }
    Core::CEventProvider& GetShareEventProvider() { return m_shared; }

private:
    ~CSharedHandle();

    bool m_owning;
    Core::CEventProvider m_shared;
    void* m_handle;
    Deleter m_deleter;
    std::atomic<int> m_count{1};
};

} // namespace Corvel::Graphics
