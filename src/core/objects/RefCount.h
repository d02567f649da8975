#pragma once

// Reference-counted holders of one owned object, shared between owners (and threads).
// T is the handle Get hands out: a pointer (IFunction*, const char*) or a reference
// (const IFunction&); the holder owns the object behind it.

#include <atomic>
#include <type_traits>
#include <utility>

namespace Corvel::Core {

template <class T>
class IRefCountItem {
public:
    virtual void AddRef() = 0;
    // The release that brings the count to 0 deletes the item and the object it owns.
    virtual void Release() = 0;
    virtual int GetRefCount() const = 0;
    virtual T Get() = 0;
    virtual T Get() const = 0;
    virtual ~IRefCountItem() = default;
};

// An owning pointer: deletes its object through the object's virtual destructor.
template <class T>
class OwnedPtr {
public:
    using Object = T;

    OwnedPtr() = default;
    explicit OwnedPtr(T* object) : m_object(object) {}
    ~OwnedPtr() { delete m_object; }
    OwnedPtr(const OwnedPtr&) = delete;
    OwnedPtr& operator=(const OwnedPtr&) = delete;
    OwnedPtr(OwnedPtr&& other) noexcept : m_object(other.Detach()) {}
    OwnedPtr& operator=(OwnedPtr&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    void Reset(T* object = nullptr)
    {
        if (object != m_object) {
            delete m_object;
            m_object = object;
        }
    }
    T* Detach()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

private:
    T* m_object = nullptr;
};

// The owning pointer of a text or array made with new[].
template <class T>
class OwnedArrayPtr {
public:
    using Object = T;

    OwnedArrayPtr() = default;
    explicit OwnedArrayPtr(T* array) : m_array(array) {}
    ~OwnedArrayPtr() { delete[] m_array; }
    OwnedArrayPtr(const OwnedArrayPtr&) = delete;
    OwnedArrayPtr& operator=(const OwnedArrayPtr&) = delete;

    void Reset(T* array = nullptr)
    {
        if (array != m_array) {
            delete[] m_array;
            m_array = array;
        }
    }
    T* Detach()
    {
        T* array = m_array;
        m_array = nullptr;
        return array;
    }
    T* Get() const { return m_array; }

private:
    T* m_array = nullptr;
};

namespace Detail {

template <class T, class Holder>
T HandleOf(const Holder& holder)
{
    if constexpr (std::is_reference_v<T>)
        return static_cast<T>(*holder.Get());
    else
        return static_cast<T>(holder.Get());
}

} // namespace Detail

// Starts at 1 and takes ownership of the object. The count is atomic: items are shared by
// copies of the values that carry them (states, entries of lists), and those copies are made and
// dropped on whichever thread holds them, under no common lock.
template <class T, class Holder>
class RefCountItem : public IRefCountItem<T> {
public:
    using Object = typename Holder::Object;

    explicit RefCountItem(Object* object = nullptr) : m_holder(object) {}

    void AddRef() override { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release() override
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetRefCount() const override { return m_count.load(std::memory_order_acquire); }
    T Get() override { return Detail::HandleOf<T>(m_holder); }
    T Get() const override { return Detail::HandleOf<T>(m_holder); }
    Object* GetPointer() const { return m_holder.Get(); }

protected:
    ~RefCountItem() override = default;

private:
    Holder m_holder;
    std::atomic<int> m_count{1};
};

// The name of the same item where sharing across threads is the point.
template <class T, class Holder>
using MTRefCountItem = RefCountItem<T, Holder>;

// A smart pointer to an item: copying adds a reference, destruction releases one. Built from a
// raw item it adopts the caller's reference (a new item starts with count 1).
template <class T>
class RefCountItemPtr {
public:
    using Item = IRefCountItem<T>;

    RefCountItemPtr() = default;
    explicit RefCountItemPtr(Item* item) : m_item(item) {}
    RefCountItemPtr(const RefCountItemPtr& other) : m_item(other.m_item)
    {
        if (m_item)
            m_item->AddRef();
    }
    RefCountItemPtr(RefCountItemPtr&& other) noexcept : m_item(other.m_item) { other.m_item = nullptr; }
    RefCountItemPtr& operator=(const RefCountItemPtr& other)
    {
        Assign(other.m_item);
        return *this;
    }
    RefCountItemPtr& operator=(RefCountItemPtr&& other) noexcept
    {
        if (this != &other) {
            Item* item = other.m_item;
            other.m_item = nullptr;
            if (m_item)
                m_item->Release();
            m_item = item;
        }
        return *this;
    }
    ~RefCountItemPtr()
    {
        if (m_item)
            m_item->Release();
    }

    // Shares the item: adds a reference to it, releases the previous one.
    void Assign(Item* item)
    {
        if (item)
            item->AddRef();
        if (m_item)
            m_item->Release();
        m_item = item;
    }
    // Takes over the caller's reference.
    void Attach(Item* item)
    {
        if (m_item && m_item != item)
            m_item->Release();
        m_item = item;
    }
    Item* Detach()
    {
        Item* item = m_item;
        m_item = nullptr;
        return item;
    }

    Item* GetItem() const { return m_item; }
    T Get() const { return m_item->Get(); }
    explicit operator bool() const { return m_item != nullptr; }
    Item* operator->() const { return m_item; }

private:
    Item* m_item = nullptr;
};

} // namespace Corvel::Core
