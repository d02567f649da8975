#include "platform/threads/ModuleThreadSlot.h"

#include <mutex>
#include <utility>

namespace Corvel::Platform {

namespace {

// What a thread holds in a slot: the key's value for the thread.
struct SThreadSlotValue {
    CModuleThreadSlot* slot;
    void* value;
    SThreadSlotValue* previous;
    SThreadSlotValue* next;
};

// Every value of every slot, newest first. A thread's end finds its value here before it reads it:
// one that a slot released meanwhile is no longer listed.
constinit std::mutex s_slotsLock;
constinit SThreadSlotValue* s_slotValues = nullptr;

bool Listed(const SThreadSlotValue* held) noexcept
{
    for (const SThreadSlotValue* listed = s_slotValues; listed; listed = listed->next)
        if (listed == held)
            return true;
    return false;
}

void Unlink(SThreadSlotValue* held) noexcept
{
    if (held->previous)
        held->previous->next = held->next;
    else
        s_slotValues = held->next;
    if (held->next)
        held->next->previous = held->previous;
    held->previous = nullptr;
    held->next = nullptr;
}

} // namespace

CModuleThreadSlot::~CModuleThreadSlot()
{
    ReleaseAll();
}

void* CModuleThreadSlot::Get() const noexcept
{
    if (!m_keyMade.load(std::memory_order_acquire))
        return nullptr;
    const auto* held = static_cast<const SThreadSlotValue*>(::pthread_getspecific(m_key));
    return held ? held->value : nullptr;
}

bool CModuleThreadSlot::Adopt(void* value) noexcept
{
    auto* held = new (std::nothrow) SThreadSlotValue{this, value, nullptr, nullptr};
    if (!held)
        return false;
    std::lock_guard lock(s_slotsLock);
    // The key comes with the first value: a slot that never holds one takes none of the process's
    // keys.
    if (!m_keyMade.load(std::memory_order_relaxed)) {
        if (::pthread_key_create(&m_key, &OnThreadEnd) != 0) {
            delete held;
            return false;
        }
        m_keyMade.store(true, std::memory_order_release);
    }
    if (::pthread_setspecific(m_key, held) != 0) {
        delete held;
        return false;
    }
    held->next = s_slotValues;
    if (s_slotValues)
        s_slotValues->previous = held;
    s_slotValues = held;
    return true;
}

void* CModuleThreadSlot::Take() noexcept
{
    if (!m_keyMade.load(std::memory_order_acquire))
        return nullptr;
    auto* held = static_cast<SThreadSlotValue*>(::pthread_getspecific(m_key));
    if (!held)
        return nullptr;
    ::pthread_setspecific(m_key, nullptr);
    {
        std::lock_guard lock(s_slotsLock);
        Unlink(held);
    }
    void* value = held->value;
    delete held;
    return value;
}

void CModuleThreadSlot::ReleaseAll() noexcept
{
    SThreadSlotValue* released = nullptr;
    {
        std::lock_guard lock(s_slotsLock);
        // With the key gone no thread's end calls into the module for this slot: it may be
        // unmapped next.
        if (m_keyMade.load(std::memory_order_relaxed)) {
            ::pthread_key_delete(m_key);
            m_keyMade.store(false, std::memory_order_release);
        }
        for (SThreadSlotValue* held = s_slotValues; held;) {
            SThreadSlotValue* next = held->next;
            if (held->slot == this) {
                Unlink(held);
                held->next = released;
                released = held;
            }
            held = next;
        }
    }
    while (released) {
        SThreadSlotValue* next = released->next;
        m_release(released->value);
        delete released;
        released = next;
    }
}

void CModuleThreadSlot::OnThreadEnd(void* value) noexcept
{
    auto* held = static_cast<SThreadSlotValue*>(value);
    {
        std::lock_guard lock(s_slotsLock);
        if (!Listed(held))
            return;
        Unlink(held);
    }
    held->slot->m_release(held->value);
    delete held;
}

} // namespace Corvel::Platform
