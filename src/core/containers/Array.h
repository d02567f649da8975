#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>

namespace Corvel::Core {

// Storage provider an array may own in place of the default heap.
class IArrayAllocator {
public:
    virtual void* Allocate(std::size_t bytes) = 0;
    // bytes: the size the block was allocated with.
    virtual void Free(void* block, std::size_t bytes) = 0;
    virtual ~IArrayAllocator() = default;
};

// A plain growable array without a virtual table. In size mode only the first size slots hold
// constructed elements; otherwise every slot of the capacity does (elements beyond the size are
// alive but not counted). Slots are raw storage: each element is constructed exactly once.
template <class T>
class Array {
public:
    explicit Array(bool sizeMode = true, IArrayAllocator* allocator = nullptr)
        : m_sizeMode(sizeMode), m_allocator(allocator)
    {
    }

    // count elements, copied from source when given, value-initialised otherwise (zero for numbers).
    explicit Array(int count, const T* source = nullptr, bool sizeMode = true,
                   IArrayAllocator* allocator = nullptr)
        : m_sizeMode(sizeMode), m_allocator(allocator)
    {
        if (count < 1)
            return;
        m_items = AllocateSlots(count);
        m_capacity = count;
        for (int i = 0; i < count; ++i) {
            if (source)
                ::new (static_cast<void*>(m_items + i)) T(source[i]);
            else
                ::new (static_cast<void*>(m_items + i)) T();
        }
        m_size = count;
    }

    // The copy uses the default heap and the source's size mode.
    Array(const Array& other) : m_sizeMode(other.m_sizeMode)
    {
        CopyFrom(other);
    }

    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Array copy(other);
            DestroyLive();
            FreeSlots(m_items, m_capacity);
            m_items = nullptr;
            m_capacity = m_size = 0;
            m_sizeMode = copy.m_sizeMode;
            CopyFrom(copy);
        }
        return *this;
    }

    ~Array()
    {
        DestroyLive();
        FreeSlots(m_items, m_capacity);
        delete m_allocator;
    }

    int GetSize() const { return m_size; }
    int GetCapacity() const { return m_capacity; }
    bool IsSizeMode() const { return m_sizeMode; }
    T* GetItems() { return m_items; }
    const T* GetItems() const { return m_items; }
    T& operator[](int index) { return m_items[index]; }
    const T& operator[](int index) const { return m_items[index]; }

    // Reallocates to exactly n slots keeping the first min(n, live) elements; returns the old
    // number of live elements. The array records the new capacity itself (and the size shrinks to
    // it), so a direct call leaves it consistent. Outside size mode the new slots are
    // default-constructed, as every slot there is alive.
    int SetCapacity(int n)
    {
        const int oldLive = GetLiveCount();
        if (n < 0)
            n = 0;
        if (n == m_capacity)
            return oldLive;
        T* items = n > 0 ? AllocateSlots(n) : nullptr;
        const int kept = n < oldLive ? n : oldLive;
        for (int i = 0; i < kept; ++i)
            ::new (static_cast<void*>(items + i)) T(m_items[i]);
        if (!m_sizeMode) {
            if constexpr (std::is_default_constructible_v<T>) {
                for (int i = kept; i < n; ++i)
                    ::new (static_cast<void*>(items + i)) T();
            }
        }
        DestroyLive();
        FreeSlots(m_items, m_capacity);
        m_items = items;
        m_capacity = n;
        if (m_size > n)
            m_size = n;
        return oldLive;
    }

    void Resize(int n) { Resize(n, T()); }

    void Resize(int n, const T& fill)
    {
        if (n < 0)
            n = 0;
        if (n == m_size)
            return;
        if (IsInStorage(&fill)) {
            T copy(fill); // the fill value may live in the block about to be freed
            Resize(n, copy);
            return;
        }
        const int oldSize = m_size;
        if (n > m_capacity) {
            SetCapacity(n);
            const int live = GetLiveCount(); // every slot outside size mode, else the old size
            for (int i = oldSize; i < n; ++i) {
                if (i < live)
                    m_items[i] = fill;
                else
                    ::new (static_cast<void*>(m_items + i)) T(fill);
            }
        } else if (m_sizeMode) {
            for (int i = n; i < oldSize; ++i)
                m_items[i].~T();
            for (int i = oldSize; i < n; ++i)
                ::new (static_cast<void*>(m_items + i)) T(fill);
        } else {
            for (int i = oldSize; i < n; ++i)
                m_items[i] = fill;
        }
        m_size = n;
    }

    // Grows the capacity to the larger of size + 1 and twice the size when full, then adds value.
    void Append(const T& value)
    {
        if (m_size + 1 > m_capacity) {
            if (IsInStorage(&value)) {
                T copy(value);
                Append(copy);
                return;
            }
            const int grown = 2 * m_size;
            SetCapacity(grown > m_size + 1 ? grown : m_size + 1);
        }
        Resize(m_size + 1, value);
    }

private:
    int GetLiveCount() const { return m_sizeMode ? m_size : m_capacity; }

    bool IsInStorage(const T* p) const
    {
        return m_items && std::less_equal<const T*>()(m_items, p) && std::less<const T*>()(p, m_items + m_capacity);
    }

    T* AllocateSlots(int n)
    {
        const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
        if (m_allocator)
            return static_cast<T*>(m_allocator->Allocate(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }

    void FreeSlots(T* items, int capacity)
    {
        if (!items)
            return;
        if (m_allocator)
            m_allocator->Free(items, sizeof(T) * static_cast<std::size_t>(capacity));
        else
            ::operator delete(items, std::align_val_t(alignof(T)));
    }

    void DestroyLive()
    {
        const int live = GetLiveCount();
        for (int i = 0; i < live; ++i)
            m_items[i].~T();
    }

    void CopyFrom(const Array& other)
    {
        const int live = other.GetLiveCount();
        if (other.m_capacity < 1)
            return;
        m_items = AllocateSlots(other.m_capacity);
        m_capacity = other.m_capacity;
        for (int i = 0; i < live; ++i)
            ::new (static_cast<void*>(m_items + i)) T(other.m_items[i]);
        m_size = other.m_size;
    }

    int m_capacity = 0;
    int m_size = 0;
    bool m_sizeMode = true;
    T* m_items = nullptr;
    IArrayAllocator* m_allocator = nullptr;
};

} // namespace Corvel::Core
