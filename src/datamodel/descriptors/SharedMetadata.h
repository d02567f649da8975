#pragma once

// The metadata of one model object: small named values ("locked", "persistence_context", ...)
// that both the DSP side and the GUI side read. Items are multithread captures under the
// metadata's own lock and are handed out by name as cross-thread proxies.

#include "core/objects/DynamicObject.h"
#include "core/objects/ObjectsDictionary.h"
#include "datamodel/values/MTCapture.h"
#include "datamodel/values/MTCaptureParam.h"
#include "datamodel/proxies/MutexThreadInvoker.h"
#include "datamodel/proxies/ProxyFactory.h"

#include <cstddef>
#include <vector>

namespace Corvel::Containers {

// The first iterator, then the second; owns both.
template <class T>
class TConstValueIteratorMux : public IConstValueIterator<T> {
public:
    TConstValueIteratorMux(IConstValueIterator<T>* first, IConstValueIterator<T>* second)
        : m_first(first), m_second(second), m_current(first)
    {
    }
    ~TConstValueIteratorMux() override
    {
        delete m_first;
        delete m_second;
    }
    TConstValueIteratorMux(const TConstValueIteratorMux&) = delete;
    TConstValueIteratorMux& operator=(const TConstValueIteratorMux&) = delete;

    bool IsDone() const override { return m_current->IsDone(); }
    void MoveToEnd() override
    {
        m_first->MoveToEnd();
        m_second->MoveToEnd();
    }
    void First() override
    {
        m_current = m_first;
        m_first->First();
        MoveOnWhenDone();
    }
    void Next() override
    {
        m_current->Next();
        MoveOnWhenDone();
    }
    T GetValue() const override { return m_current->GetValue(); }

private:
    void MoveOnWhenDone()
    {
        if (m_current == m_first && m_first->IsDone()) {
            m_second->First();
            m_current = m_second;
        }
    }

    IConstValueIterator<T>* m_first;
    IConstValueIterator<T>* m_second;
    IConstValueIterator<T>* m_current;
};

// Any number of iterators, one after the other; owns them.
template <class T>
class TConstValueIteratorStdMux : public IConstValueIterator<T> {
public:
    TConstValueIteratorStdMux() = default;
    ~TConstValueIteratorStdMux() override
    {
        for (IConstValueIterator<T>* iterator : m_iterators)
            delete iterator;
    }
    TConstValueIteratorStdMux(const TConstValueIteratorStdMux&) = delete;
    TConstValueIteratorStdMux& operator=(const TConstValueIteratorStdMux&) = delete;

    // Takes the iterator; null is ignored.
    void Add(IConstValueIterator<T>* iterator)
    {
        if (iterator)
            m_iterators.push_back(iterator);
        m_index = m_iterators.size();
    }

    bool IsDone() const override { return m_index >= m_iterators.size() || m_iterators[m_index]->IsDone(); }
    void MoveToEnd() override
    {
        for (IConstValueIterator<T>* iterator : m_iterators)
            iterator->MoveToEnd();
        m_index = m_iterators.size();
    }
    void First() override
    {
        m_index = 0;
        if (!m_iterators.empty())
            m_iterators[0]->First();
        SkipDone();
    }
    void Next() override
    {
        if (m_index >= m_iterators.size())
            return;
        m_iterators[m_index]->Next();
        SkipDone();
    }
    T GetValue() const override { return m_index < m_iterators.size() ? m_iterators[m_index]->GetValue() : T(); }

private:
    void SkipDone()
    {
        while (m_index < m_iterators.size() && m_iterators[m_index]->IsDone()) {
            if (++m_index < m_iterators.size())
                m_iterators[m_index]->First();
        }
    }

    std::vector<IConstValueIterator<T>*> m_iterators;
    std::size_t m_index = 0;
};

} // namespace Corvel::Containers

namespace Corvel::DataModel::Objects {

// Named-object factories asked in order; owns them.
class CNamedObjectsFactoryAggregate : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    CNamedObjectsFactoryAggregate() = default;
    CNamedObjectsFactoryAggregate(const CNamedObjectsFactoryAggregate& other);
    CNamedObjectsFactoryAggregate& operator=(const CNamedObjectsFactoryAggregate&) = delete;
    ~CNamedObjectsFactoryAggregate() override;

    // Takes the factory (null is ignored).
    void Add(Runtime::IClonableNamedObjectsFactory* factory);

    void* CreateObject(const char* name, const char* interfaceId, void* extra) override;
    bool DestroyObject(void* object, const char* interfaceId) override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    IClonableNamedObjectsFactory* Clone() const override { return new CNamedObjectsFactoryAggregate(*this); }

private:
    std::vector<Runtime::IClonableNamedObjectsFactory*> m_factories;
};

class CMTSharedMetadata : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    // context: the owner's, not owned; clones have none.
    explicit CMTSharedMetadata(void* context = nullptr);
    CMTSharedMetadata(const CMTSharedMetadata& other);
    CMTSharedMetadata& operator=(const CMTSharedMetadata&) = delete;
    ~CMTSharedMetadata() override;

    // Each adds an item with a copy of the descriptor and its default value and returns it, so
    // that the caller may set another value; null when the name is taken (the item stays).
    CMTCaptureParam* AddParam(const char* name, const IConstParamInfo& info);
    CMTCaptureParam* AddConstParam(const char* name, const IConstParamInfo& info);
    CMTCaptureString* AddString(const char* name, const IConstStringInfo& info);
    CMTCaptureString* AddConstString(const char* name, const IConstStringInfo& info);
    CMTCaptureCurve* AddCurve(const char* name, const IConstCurveInfo& info);
    CMTCaptureCurve* AddConstCurve(const char* name, const IConstCurveInfo& info);
    CMTCaptureSurface* AddSurface(const char* name, const IConstSurfaceInfo& info);
    CMTCaptureSurface* AddConstSurface(const char* name, const IConstSurfaceInfo& info);
    CMTCaptureCustomProperty* AddCustomProperty(const char* name, const IConstCustomPropertyInfo& info);
    CMTCaptureCustomProperty* AddConstCustomProperty(const char* name, const IConstCustomPropertyInfo& info);

    void SetAlwaysLocked();
    void AddLockedMetadata(bool locked);
    void AddPersistenceContextMetadata(const char* contexts);
    void AddLockContextMetadata(const char* contexts);

    // Extra factories are asked before the items (collections add their items' factory).
    void AddFactory(const Runtime::IClonableNamedObjectsFactory& factory);

    void* GetContext() const { return m_context; }
    System::CMutexThreadInvoker& GetInvoker() { return m_invoker; }

    void* CreateObject(const char* name, const char* interfaceId, void* extra) override;
    bool DestroyObject(void* object, const char* interfaceId) override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    IClonableNamedObjectsFactory* Clone() const override;

private:
    template <class CItem, class Info>
    CItem* AddItem(const char* name, const Info& info, bool writable);
    void CopyItems(const CMTSharedMetadata& other);

    System::CMutexThreadInvoker m_invoker;
    Runtime::CDynamicObjectsDictionary m_items;
    CNamedObjectsMTProxyFactory m_proxies;
    CNamedObjectsFactoryAggregate* m_factories = nullptr;
    void* m_context;
};

} // namespace Corvel::DataModel::Objects
