#pragma once

// Holders that carry a pointer together with whether they own it.

#include "core/objects/Destroy.h"

#include <utility>

namespace Corvel::Core {

// The held pointer without its type, for callers that store holders of many types.
class IVoid {
public:
    virtual void* GetVoidPointer() = 0;
    virtual const void* GetVoidPointer() const = 0;
    virtual ~IVoid() = default;
};

// A pointer and an ownership mode: 1 means owned (deleted by the holder through the object's
// virtual destructor), any other value borrowed.
template <class T>
class TOwnership : public IVoid, public IDestroy {
public:
    using Type = T;

    TOwnership() = default;
    explicit TOwnership(T* object, int owned = 1) : m_object(object), m_owned(owned) {}
    TOwnership(const TOwnership&) = delete;
    TOwnership& operator=(const TOwnership&) = delete;
    TOwnership(TOwnership&& other) noexcept : m_object(other.m_object), m_owned(other.m_owned)
    {
        other.m_object = nullptr;
        other.m_owned = 1;
    }
    TOwnership& operator=(TOwnership&& other) noexcept
    {
        if (this != &other) {
            Set(other.m_object, other.m_owned);
            other.m_object = nullptr;
            other.m_owned = 1;
        }
        return *this;
    }
    ~TOwnership() override { Reset(); }

    // Deletes the current object first when it is owned and differs from the new one.
    void Set(T* object, int owned)
    {
        if (m_owned == 1 && m_object && m_object != object)
            delete m_object;
        m_object = object;
        m_owned = owned;
    }
    // Deletes an owned object and leaves the holder empty and owning.
    void Reset()
    {
        if (m_owned == 1 && m_object)
            delete m_object;
        m_object = nullptr;
        m_owned = 1;
    }
    // Hands the object to the caller, who now owns it when the holder did.
    T* Detach()
    {
        T* object = m_object;
        m_object = nullptr;
        m_owned = 1;
        return object;
    }

    T* Get() const { return m_object; }
    int GetOwnership() const { return m_owned; }
    bool IsOwned() const { return m_owned == 1; }
    bool IsSet() const { return m_object != nullptr; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

    void* GetVoidPointer() override
    {
        return const_cast<void*>(static_cast<const void*>(m_object));
    }
    const void* GetVoidPointer() const override { return static_cast<const void*>(m_object); }

private:
    T* m_object = nullptr;
    int m_owned = 1;
};

// A TOwnership whose copy holds an owned clone (Clone()) of the other holder's object.
template <class T>
class TOwnershipWithClone : public TOwnership<T> {
public:
    TOwnershipWithClone() = default;
    explicit TOwnershipWithClone(T* object, int owned = 1) : TOwnership<T>(object, owned) {}
    TOwnershipWithClone(const TOwnershipWithClone& other)
        : TOwnership<T>(other.Get() ? other.Get()->Clone() : nullptr, 1)
    {
    }
    TOwnershipWithClone& operator=(const TOwnershipWithClone& other)
    {
        if (this != &other)
            this->Set(other.Get() ? other.Get()->Clone() : nullptr, 1);
        return *this;
    }
};

} // namespace Corvel::Core
