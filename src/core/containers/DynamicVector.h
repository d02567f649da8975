#pragma once

#include "core/containers/Containers.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace Corvel::Core {

// Growth strategies compute the capacity a vector of capacity c should have for n elements.
// A result equal to c keeps the storage; above c always reallocates; below c only when the
// caller allows shrinking.
class CExpGrowthStrategy {
public:
    static int ComputeCapacity(int n, int c)
    {
        if (n > c) {
            long long grown = (3LL * c) / 2;
            if (grown < n)
                grown = n;
            return RoundUp4(grown);
        }
        if (n >= (2 * static_cast<long long>(c)) / 3)
            return c;
        return RoundUp4(n);
    }

private:
    static int RoundUp4(long long n)
    {
        long long r = (n + 3) & ~3LL;
        return r > INT_MAX ? INT_MAX : static_cast<int>(r);
    }
};

class CStepGrowthStrategy {
public:
    explicit CStepGrowthStrategy(int step = 1) : m_step(step) {}

    int ComputeCapacity(int n, int c) const
    {
        if (n > c) {
            long long stepped = static_cast<long long>(c) + m_step;
            return stepped > n ? (stepped > INT_MAX ? INT_MAX : static_cast<int>(stepped)) : n;
        }
        if (n < static_cast<long long>(c) - m_step)
            return n;
        return c;
    }

    int GetStep() const { return m_step; }

private:
    int m_step;
};

// Copiers move the kept elements into a new storage.
template <class T>
struct TMemoryCopier {
    static_assert(std::is_trivially_copyable_v<T>, "TMemoryCopier needs trivially copyable elements");
    static void Copy(T* destination, const T* source, int count)
    {
        if (count > 0)
            std::memcpy(destination, source, sizeof(T) * static_cast<size_t>(count));
    }
};

template <class T>
struct TEqualOperatorCopier {
    static void Copy(T* destination, const T* source, int count)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = source[i];
    }
};

// A growable array over array-new storage (every slot of the capacity holds a default-constructed
// element). Its elements do not survive a reallocation; TDynamicVector keeps them.
template <class T, class TGrowth = CStepGrowthStrategy>
class TNCDynamicVector {
public:
    TNCDynamicVector() = default;

    // count default-constructed elements (plain numbers are not initialised).
    explicit TNCDynamicVector(int count)
    {
        if (count > 0) {
            m_data = new T[count];
            m_size = m_capacity = count;
        }
    }

    TNCDynamicVector(const TNCDynamicVector& other) : m_growth(other.m_growth)
    {
        if (other.m_size > 0) {
            m_data = CopyOf(other);
            m_size = m_capacity = other.m_size;
        }
    }

    TNCDynamicVector& operator=(const TNCDynamicVector& other)
    {
        if (this != &other) {
            T* data = other.m_size > 0 ? CopyOf(other) : nullptr;
            delete[] m_data;
            m_data = data;
            m_size = m_capacity = other.m_size;
        }
        return *this;
    }

    virtual ~TNCDynamicVector() { delete[] m_data; }

    // Sets the size; reallocates as the growth strategy says. The elements are not kept.
    virtual void Resize(int size, bool allowShrink = false) { ResizeStorage(size, allowShrink, false); }

    int GetSize() const { return m_size; }
    int GetCount() const { return m_size; }
    int GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    T& operator[](int index) { return m_data[index]; }
    const T& operator[](int index) const { return m_data[index]; }

protected:
    // New storage holding other's elements; nothing stays behind when a copy fails (no destructor
    // runs for a vector whose construction fails).
    static T* CopyOf(const TNCDynamicVector& other)
    {
        T* data = new T[other.m_size];
        try {
            TEqualOperatorCopier<T>::Copy(data, other.m_data, other.m_size);
        } catch (...) {
            delete[] data;
            throw;
        }
        return data;
    }

    // keep: copy the first min(new capacity, old size) elements into the new storage.
    template <template <class> class TCopier = TEqualOperatorCopier>
    void ResizeStorage(int size, bool allowShrink, bool keep)
    {
        if (size < 0)
            size = 0;
        const int oldSize = m_size;
        const int candidate = m_growth.ComputeCapacity(size, m_capacity);
        if (candidate == m_capacity || (candidate < m_capacity && !allowShrink)) {
            m_size = size;
            return;
        }
        // A failed allocation or copy leaves the vector as it was, never a size past its storage.
        T* data = candidate > 0 ? new T[candidate] : nullptr;
        if (keep && data && m_data) {
            try {
                TCopier<T>::Copy(data, m_data, candidate < oldSize ? candidate : oldSize);
            } catch (...) {
                delete[] data;
                throw;
            }
        }
        delete[] m_data;
        m_data = data;
        m_size = size;
        m_capacity = candidate;
    }

    // Installs storage obtained with array new (takes it over).
    void AdoptStorage(T* data, int size, int capacity)
    {
        if (data != m_data)
            delete[] m_data;
        m_data = data;
        m_size = data ? size : 0;
        m_capacity = data ? capacity : 0;
    }

    // Hands the storage out and leaves the vector empty.
    T* ReleaseStorage()
    {
        T* data = m_data;
        m_data = nullptr;
        m_size = m_capacity = 0;
        return data;
    }

    T* m_data = nullptr;
    int m_size = 0;
    int m_capacity = 0;
    TGrowth m_growth;
};

// A growable array whose elements survive reallocation, copied by TCopier.
template <class T, class TGrowth = CStepGrowthStrategy, template <class> class TCopier = TEqualOperatorCopier>
class TDynamicVector : public TNCDynamicVector<T, TGrowth> {
public:
    TDynamicVector() = default;
    explicit TDynamicVector(int count) : TNCDynamicVector<T, TGrowth>(count) {}
    TDynamicVector(const TDynamicVector&) = default;
    TDynamicVector& operator=(const TDynamicVector&) = default;

    void Resize(int size, bool allowShrink = false) override
    {
        this->template ResizeStorage<TCopier>(size, allowShrink, true);
    }
};

} // namespace Corvel::Core

namespace Corvel::CoreUtilities {

// Exposes a vector of concrete items as a vector of the interface they implement.
template <class Item, class Interface, class Vector = Containers::IVector<Interface>,
          class Storage = Core::TDynamicVector<Item, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>>
class TDynamicCollection : public Vector {
public:
    TDynamicCollection() = default;
    explicit TDynamicCollection(int count) : m_items(count) {}
    TDynamicCollection(const TDynamicCollection& other) : m_items(other.m_items) {}

    TDynamicCollection& operator=(const TDynamicCollection& other)
    {
        m_items = other.m_items;
        return *this;
    }

    // No "override" here: with a read-only Vector the writable GetItem overrides nothing, and the
    // three must be marked alike.
    int GetCount() const { return m_items.GetSize(); }
    // No bounds check.
    const Interface* GetItem(int index) const { return &m_items[index]; }
    Interface* GetItem(int index) { return &m_items[index]; }

    // New elements are default-constructed; the leading ones are kept with a TDynamicVector storage.
    void Resize(int count, bool allowShrink = false) { m_items.Resize(count, allowShrink); }

    Item& operator[](int index) { return m_items[index]; }
    const Item& operator[](int index) const { return m_items[index]; }
    Storage& GetStorage() { return m_items; }
    const Storage& GetStorage() const { return m_items; }

private:
    Storage m_items;
};

} // namespace Corvel::CoreUtilities
