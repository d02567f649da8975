#pragma once

// Vectors of values (read: GetValue, write: SetValue) and the views that expose an array or
// another vector as an IConstVector / IVector of an interface, without copying.

#include "core/containers/Array.h"
#include "core/text/CharString.h"
#include "core/containers/Containers.h"
#include "core/containers/DynamicVector.h"
#include "core/objects/RefCount.h"

#include <type_traits>

namespace Corvel::Containers {

template <class T>
class IConstValueVector : public virtual IConstCount {
public:
    virtual T GetValue(int index) const = 0;
};

template <class T>
class IValueVector : public virtual IConstValueVector<T> {
public:
    virtual void SetValue(int index, T value) = 0;
};

// Hands an element out as the interface: the element itself when it is a pointer, else its
// address.
template <class Item, class Interface>
struct TIdentityConverter {
    static Interface* Convert(Item& item)
        requires(!std::is_pointer_v<Item>)
    {
        return &item;
    }
    static const Interface* Convert(const Item& item)
        requires(!std::is_pointer_v<Item>)
    {
        return &item;
    }
    static Item Convert(Item item)
        requires std::is_pointer_v<Item>
    {
        return item;
    }
};

namespace Detail {

// Element access for the containers the views adapt: Core::Array and IConstVector / IVector.
template <class Container>
int ContainerSize(const Container& container)
{
    if constexpr (requires { container.GetSize(); })
        return container.GetSize();
    else
        return container.GetCount();
}

template <class Container>
decltype(auto) ContainerItem(Container& container, int index)
{
    if constexpr (requires { container[index]; })
        return container[index];
    else
        return container.GetItem(index);
}

} // namespace Detail

// A read-only window [start, start + count) on a container it does not own; a count of -1
// follows the container's current size. No bounds check.
template <class Item, class Interface, class Container = Core::Array<Item>,
          class Converter = TIdentityConverter<Item, Interface>>
class TConstVectorAdapter : public virtual IConstVector<Interface> {
public:
    explicit TConstVectorAdapter(const Container& container, int start = 0, int count = -1)
        : m_start(start), m_count(count), m_container(&container)
    {
    }

    int GetCount() const override
    {
        return m_count < 0 ? Detail::ContainerSize(*m_container) - m_start : m_count;
    }
    const Interface* GetItem(int index) const override
    {
        return Converter::Convert(Detail::ContainerItem(*m_container, m_start + index));
    }

    void SetWindow(int start, int count)
    {
        m_start = start;
        m_count = count;
    }

private:
    int m_start;
    int m_count;
    const Container* m_container;
};

// The writable counterpart.
template <class Item, class Interface, class Container = Core::Array<Item>,
          class Converter = TIdentityConverter<Item, Interface>>
class TVectorAdapter : public virtual IVector<Interface> {
public:
    explicit TVectorAdapter(Container& container, int start = 0, int count = -1)
        : m_start(start), m_count(count), m_container(&container)
    {
    }

    int GetCount() const override
    {
        return m_count < 0 ? Detail::ContainerSize(*m_container) - m_start : m_count;
    }
    const Interface* GetItem(int index) const override
    {
        const Container& container = *m_container;
        return Converter::Convert(Detail::ContainerItem(container, m_start + index));
    }
    Interface* GetItem(int index) override
    {
        return Converter::Convert(Detail::ContainerItem(*m_container, m_start + index));
    }

    void SetWindow(int start, int count)
    {
        m_start = start;
        m_count = count;
    }

private:
    int m_start;
    int m_count;
    Container* m_container;
};

namespace Detail {

// How a value vector reads and writes one stored item as a T.
template <class T, class Storage>
struct TValueVectorAccess {
    static T Get(const Storage& item) { return static_cast<T>(item); }
    static void Set(Storage& item, T value) { item = value; }
};

// Texts: stored as copies, handed out as C strings valid until the next change.
template <>
struct TValueVectorAccess<const char*, Core::CCharString> {
    static const char* Get(const Core::CCharString& item) { return item.GetString(); }
    static void Set(Core::CCharString& item, const char* value) { item = value; }
};

// Shared items: the slot holds one reference.
template <class H>
struct TValueVectorAccess<Core::IRefCountItem<H>&, Core::RefCountItemPtr<H>> {
    static Core::IRefCountItem<H>& Get(const Core::RefCountItemPtr<H>& item)
    {
        return *item.GetItem();
    }
    static void Set(Core::RefCountItemPtr<H>& item, Core::IRefCountItem<H>& value)
    {
        item.Assign(&value);
    }
};

} // namespace Detail

// A growable vector of values held as Storage items (double over double, const char* over
// CCharString, shared items over RefCountItemPtr). No bounds check.
template <class T, class Storage = T>
class ValueVector : public virtual IValueVector<T> {
public:
    explicit ValueVector(int count = 0) { Resize(count); }

    int GetCount() const override { return m_items.GetCount(); }
    T GetValue(int index) const override
    {
        return Detail::TValueVectorAccess<T, Storage>::Get(m_items[index]);
    }
    void SetValue(int index, T value) override
    {
        Detail::TValueVectorAccess<T, Storage>::Set(m_items[index], value);
    }

    // New items are default-built (plain numbers are not initialised); items cut off are reset
    // first, so that they let go of what they hold even while the storage keeps their slots.
    void Resize(int count, bool allowShrink = false)
    {
        if (count < 0)
            count = 0;
        for (int i = count; i < m_items.GetCount(); ++i)
            m_items[i] = Storage();
        m_items.Resize(count, allowShrink);
    }
    Storage& GetItem(int index) { return m_items[index]; }
    const Storage& GetItem(int index) const { return m_items[index]; }

private:
    Core::TDynamicVector<Storage> m_items;
};

// A read-only vector of values over pointers to objects (borrowed), each handed out as T, for
// example const IFunction& over IFunction pointers.
template <class T, class Interface>
class TPointersValueVector : public virtual IConstValueVector<T> {
public:
    explicit TPointersValueVector(int count = 0) { Resize(count); }

    int GetCount() const override { return m_items.GetCount(); }
    T GetValue(int index) const override
    {
        if constexpr (std::is_reference_v<T>)
            return static_cast<T>(*m_items[index]);
        else
            return static_cast<T>(m_items[index]);
    }

    // New slots hold null.
    void Resize(int count)
    {
        int old = m_items.GetCount();
        m_items.Resize(count < 0 ? 0 : count, true);
        for (int i = old; i < m_items.GetCount(); ++i)
            m_items[i] = nullptr;
    }
    void SetItem(int index, Interface* item) { m_items[index] = item; }
    Interface* GetItem(int index) const { return m_items[index]; }

private:
    Core::TDynamicVector<Interface*> m_items;
};

} // namespace Corvel::Containers
