#pragma once

// Observable values: GetValue, and SetValue, which notifies the value-changed provider only when
// the value changes.

#include "core/events/Events.h"
#include "core/objects/Ownership.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Corvel::Core {

class IValueChangedEventProvider {
public:
    // Callable on a const object: observers add listeners to values they may not change.
    virtual IEventProvider& GetValueChangedEventProvider() const = 0;
    virtual ~IValueChangedEventProvider() = default;
};

template <class T>
class TIConstValue : public virtual IValueChangedEventProvider {
public:
    using ValueType = T;
    virtual T GetValue() const = 0;
};

template <class T>
class TIValue : public virtual TIConstValue<T> {
public:
    virtual void SetValue(T value) = 0;
};

// operator== for plain values; texts by bytes, a null text equal only to null.
template <class T>
struct DefaultEqualFunctor {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

// Numbers: NaN equals NaN, so writing NaN again is no change; a value that holds NaN still
// changes when a number is written.
template <class T>
    requires std::is_floating_point_v<T>
struct DefaultEqualFunctor<T> {
    bool operator()(T a, T b) const { return a == b || (std::isnan(a) && std::isnan(b)); }
};

template <>
struct DefaultEqualFunctor<const char*> {
    bool operator()(const char* a, const char* b) const
    {
        if (!a || !b)
            return a == b;
        return std::strcmp(a, b) == 0;
    }
};

namespace Detail {

template <class T>
inline constexpr bool IsAtomicValue =
    std::is_trivially_copyable_v<T> && sizeof(T) <= 8;

// Storage of a TValue by kind of T. Other value types: a plain copy.
template <class T, class Enable = void>
class TValueStorage {
public:
    TValueStorage() : m_value() {}
    explicit TValueStorage(const T& value) : m_value(value), m_hasValue(true) {}

    bool HasValue() const { return m_hasValue; }
    const T& Get() const { return m_value; }
    void Store(const T& value)
    {
        m_value = value;
        m_hasValue = true;
    }
    template <class Eq>
    bool Equals(const T& value, const Eq& equal) const
    {
        return equal(m_value, value);
    }

private:
    T m_value;
    bool m_hasValue = false;
};

// Plain values (numbers, bools, enumerations, small records): atomic, so that a value written on
// one thread may be read on another without a data race.
template <class T>
class TValueStorage<T, std::enable_if_t<IsAtomicValue<T>>> {
public:
    TValueStorage() : m_value(T()) {}
    explicit TValueStorage(const T& value) : m_value(value), m_hasValue(true) {}

    bool HasValue() const { return m_hasValue.load(std::memory_order_acquire); }
    T Get() const { return m_value.load(std::memory_order_acquire); }
    void Store(const T& value)
    {
        m_value.store(value, std::memory_order_release);
        m_hasValue.store(true, std::memory_order_release);
    }
    template <class Eq>
    bool Equals(const T& value, const Eq& equal) const
    {
        return equal(Get(), value);
    }

private:
    std::atomic<T> m_value;
    std::atomic<bool> m_hasValue{false};
};

// Texts: an owned array-new copy; null stays null.
template <>
class TValueStorage<const char*, void> {
public:
    TValueStorage() = default;
    explicit TValueStorage(const char* value) : m_text(Copy(value)), m_hasValue(true) {}
    ~TValueStorage() { Free(); }
    TValueStorage(const TValueStorage&) = delete;
    TValueStorage& operator=(const TValueStorage&) = delete;

    bool HasValue() const { return m_hasValue; }
    const char* Get() const { return m_text; }
    void Store(const char* value)
    {
        char* copy = Copy(value);
        Free();
        m_text = copy;
        m_owned = true;
        m_hasValue = true;
    }
    void StoreOwned(const char* value, bool owned)
    {
        if (m_text != value)
            Free();
        m_text = const_cast<char*>(value);
        m_owned = owned;
        m_hasValue = true;
    }
    template <class Eq>
    bool Equals(const char* value, const Eq& equal) const
    {
        return equal(m_text, value);
    }

private:
    static char* Copy(const char* value)
    {
        if (!value)
            return nullptr;
        std::size_t length = std::strlen(value);
        char* copy = new char[length + 1];
        std::memcpy(copy, value, length + 1);
        return copy;
    }
    void Free()
    {
        if (m_owned)
            delete[] m_text;
        m_text = nullptr;
    }

    char* m_text = nullptr;
    bool m_owned = true;
    bool m_hasValue = false;
};

// Reference kinds (const IFunction&, const IBinaryFunction&, const IDynamicPropertyValue&):
// an owned clone of the object given to SetValue.
template <class T>
class TValueStorage<T, std::enable_if_t<std::is_reference_v<T>>> {
public:
    using Object = std::remove_reference_t<T>;

    TValueStorage() = default;
    explicit TValueStorage(T value) : m_holder(value.Clone(), 1), m_hasValue(true) {}

    bool HasValue() const { return m_hasValue; }
    // Reading a value that holds no object is a caller error.
    T Get() const { return *m_holder.Get(); }
    Object* GetPointer() const { return m_holder.Get(); }
    void Store(T value)
    {
        m_holder.Set(value.Clone(), 1);
        m_hasValue = true;
    }
    void StoreOwned(Object* value, bool owned)
    {
        m_holder.Set(value, owned ? 1 : 0);
        m_hasValue = true;
    }
    template <class Eq>
    bool Equals(T value, const Eq& equal) const
    {
        return m_holder.Get() && equal(*m_holder.Get(), value);
    }

private:
    TOwnership<Object> m_holder;
    bool m_hasValue = false;
};

} // namespace Detail

// The plain observable value. A default-built value holds nothing, so its first SetValue always
// notifies; a value built with an initial value holds it. Provider is CEventProvider or
// System::CMTEventProvider; Equal compares the stored value with a new one.
template <class T, class Provider = CEventProvider, class Equal = DefaultEqualFunctor<T>>
class TValue : public virtual TIValue<T> {
public:
    using Storage = Detail::TValueStorage<T>;

    TValue() = default;
    explicit TValue(T value) : m_storage(value) {}

    T GetValue() const override { return m_storage.Get(); }

    void SetValue(T value) override
    {
        if (m_storage.HasValue() && IsEqual(value))
            return;
        m_storage.Store(value);
        m_valueChanged.Notify();
    }

    // Stores the given object itself (texts and reference kinds), owned or not. It counts as a
    // change when the pointer differs from the held one and, unless null, from the held value.
    using OwnedPointer =
        std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>*, T>;
    void SetOwnedValue(OwnedPointer value, bool owned)
        requires(std::is_reference_v<T> || std::is_same_v<T, const char*>)
    {
        const OwnedPointer held = HeldPointer();
        bool changed = !m_storage.HasValue()
            || (value != held && (!value || !held || !IsEqualPointer(value)));
        m_storage.StoreOwned(value, owned);
        if (changed)
            m_valueChanged.Notify();
    }

    IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Provider& GetProvider() const { return m_valueChanged; }

    virtual bool IsEqual(T value) const { return m_storage.Equals(value, Equal()); }

private:
    auto HeldPointer() const
    {
        if constexpr (std::is_reference_v<T>)
            return m_storage.GetPointer();
        else
            return m_storage.Get();
    }
    bool IsEqualPointer(OwnedPointer value) const
    {
        if constexpr (std::is_reference_v<T>)
            return IsEqual(*value);
        else
            return IsEqual(value);
    }

    Storage m_storage;
    mutable Provider m_valueChanged;
};

} // namespace Corvel::Core
