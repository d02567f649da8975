#pragma once

// Interfaces through which arrays and dictionaries are read and changed, and the iterator over
// plain values that dictionaries hand out.

namespace Corvel::Containers {

class IConstCount {
public:
    virtual int GetCount() const = 0;
    virtual ~IConstCount() = default;
};

class ICount : public virtual IConstCount {
public:
    virtual void SetCount(int count) = 0;
};

template <class T>
class IConstVector : public virtual IConstCount {
public:
    // No bounds check: callers index from 0 to GetCount() - 1.
    virtual const T* GetItem(int index) const = 0;
};

template <class T>
class IVector : public virtual IConstVector<T> {
public:
    using IConstVector<T>::GetItem;
    virtual T* GetItem(int index) = 0;
};

// Iterators are created on demand and deleted by the caller; they report done until First.
template <class T>
class IConstValueIterator {
public:
    virtual bool IsDone() const = 0;
    virtual void MoveToEnd() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual T GetValue() const = 0;
    virtual ~IConstValueIterator() = default;
};

// Adapters that read one half of a std-like map node.
struct CFirstAdapt {
    template <class Pair>
    auto operator()(const Pair& pair) const
    {
        return pair.first;
    }
};

struct CSecondAdapt {
    template <class Pair>
    auto operator()(const Pair& pair) const
    {
        return pair.second;
    }
};

// A value iterator over a standard container, reading each element through an adapter.
// The container must stay unchanged while the iterator is used.
template <class T, class Container, class Adapt>
class TStdConstValueIterator : public IConstValueIterator<T> {
public:
    explicit TStdConstValueIterator(const Container& container)
        : m_container(container), m_current(container.end())
    {
    }

    bool IsDone() const override { return m_current == m_container.end(); }
    void MoveToEnd() override { m_current = m_container.end(); }
    void First() override { m_current = m_container.begin(); }
    void Next() override
    {
        if (m_current != m_container.end())
            ++m_current;
    }
    // Past the end there is no element: a value-initialised T (null for pointers).
    T GetValue() const override { return IsDone() ? T() : T(Adapt()(*m_current)); }

private:
    const Container& m_container;
    typename Container::const_iterator m_current;
};

} // namespace Corvel::Containers
