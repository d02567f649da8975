#pragma once

// Capture object factories: values handed between threads as copies. A reader asks for a new
// copy of the current value (CreateValue) and owns it; writers go on setting values meanwhile.

#include "core/events/Capture.h"
#include "core/containers/Containers.h"
#include "core/threads/CriticalSection.h"
#include "core/events/MTEventProvider.h"
#include "core/objects/RefCount.h"
#include "core/events/Values.h"
#include "datamodel/values/CaptureObjects.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace Corvel::Core {

// The type of a copy of a value of type T: a new[] text for texts, a new object for the
// reference kinds.
template <class T>
struct TValueCopyOf {
    using Type = std::remove_cvref_t<T>*;
};
template <>
struct TValueCopyOf<const char*> {
    using Type = char*;
};

template <class T>
class TIConstValueFactory : public virtual IValueChangedEventProvider {
public:
    using Copy = typename TValueCopyOf<T>::Type;
    // A new copy owned by the caller; null when there is no value (or a null text).
    virtual Copy CreateValue() const = 0;
};

template <class T>
class TIValueFactory : public virtual TIConstValueFactory<T> {
public:
    virtual void SetValue(T value) = 0;
};

namespace Detail {

inline char* CopyValue(const char* text)
{
    if (!text)
        return nullptr;
    std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

template <class X>
X* CopyValue(const X& object)
{
    return static_cast<X*>(object.Clone());
}

} // namespace Detail

// An observable value that also hands out copies of itself. Copies are made without a lock: the
// owner serialises them against sets.
template <class T, class Provider, class Equal>
class TValueFactory : public TValue<T, Provider, Equal>, public virtual TIValueFactory<T> {
public:
    using Base = TValue<T, Provider, Equal>;
    using Copy = typename TIConstValueFactory<T>::Copy;

    TValueFactory() = default;

    void SetValue(T value) override
    {
        Base::SetValue(value);
        if constexpr (std::is_reference_v<T>)
            m_hasObject = true;
    }
    // Holds the given object itself, owned or not (an owner's own object).
    void SetOwnedValue(typename Base::OwnedPointer value, bool owned)
    {
        Base::SetOwnedValue(value, owned);
        if constexpr (std::is_reference_v<T>)
            m_hasObject = value != nullptr;
    }
    bool HasObject() const
    {
        if constexpr (std::is_reference_v<T>)
            return m_hasObject;
        else
            return true;
    }

    Copy CreateValue() const override
    {
        if constexpr (std::is_reference_v<T>) {
            if (!m_hasObject)
                return nullptr;
        }
        return Detail::CopyValue(this->GetValue());
    }

private:
    bool m_hasObject = false;
};

} // namespace Corvel::Core

namespace Corvel::DataModel {

template <class T>
class TIConstCaptureValueFactory : public virtual Core::TIConstValueFactory<T>, public virtual Core::IConstCapture {
};

template <class T>
class TICaptureValueFactory : public virtual Core::TIValueFactory<T>,
                              public virtual TIConstCaptureValueFactory<T>,
                              public virtual Core::ICapture {
};

template <class T, class TConstInfo>
class TIConstCaptureObjectFactory : public virtual TIConstCaptureValueFactory<T> {
public:
    virtual const TConstInfo& GetInfo() const = 0;
    virtual const TConstInfo& GetInfo() = 0;
};

template <class T, class TConstInfo>
class TICaptureObjectFactory : public virtual TIConstCaptureObjectFactory<T, TConstInfo>,
                               public virtual TICaptureValueFactory<T> {
};

namespace Detail {

// Capture state without a lock: concurrent begins (or ends) notify once.
class CFactoryCapture {
public:
    bool Begin() { return !m_capturing.exchange(true, std::memory_order_acq_rel); }
    bool End() { return m_capturing.exchange(false, std::memory_order_acq_rel); }
    bool IsCapturing() const { return m_capturing.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_capturing{false};
};

// What both multi-thread factories share: the descriptor, the capture events, the owner lock and
// the changed flag.
template <class T, class TConstInfo, class TInfo>
class TMTCaptureFactoryBase : public virtual TICaptureObjectFactory<T, TConstInfo>, public virtual Core::ILock {
public:
    TMTCaptureFactoryBase() = default;
    TMTCaptureFactoryBase(const TMTCaptureFactoryBase&) = delete;
    TMTCaptureFactoryBase& operator=(const TMTCaptureFactoryBase&) = delete;

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    void BeginCapture() override
    {
        if (m_capture.Begin())
            m_beginCapture.Notify();
    }
    void EndCapture() override
    {
        if (m_capture.End())
            m_endCapture.Notify();
    }

    const TConstInfo& GetInfo() const override { return m_info; }
    const TConstInfo& GetInfo() override { return m_info; }
    TInfo& GetWritableInfo() { return m_info; }

    void Lock() override
    {
        if (Core::ILock* lock = m_ownerLock.load(std::memory_order_acquire))
            lock->Lock();
    }
    void Unlock() override
    {
        if (Core::ILock* lock = m_ownerLock.load(std::memory_order_acquire))
            lock->Unlock();
    }

    void SetOwnerLock(Core::ILock* lock) { m_ownerLock.store(lock, std::memory_order_release); }
    Core::ILock* GetOwnerLock() const { return m_ownerLock.load(std::memory_order_acquire); }
    // Set by every new value; the owner reads and resets it under the owner lock.
    bool IsChanged() const { return m_changed.load(std::memory_order_acquire); }
    void SetChanged(bool changed) { m_changed.store(changed, std::memory_order_release); }

private:
    std::atomic<Core::ILock*> m_ownerLock{nullptr};
    TInfo m_info;
    mutable System::CMTEventProvider m_beginCapture;
    mutable System::CMTEventProvider m_endCapture;
    CFactoryCapture m_capture;
    std::atomic<bool> m_changed{true};
};

} // namespace Detail

} // namespace Corvel::DataModel

namespace Corvel::Audio::Plugin {

// A value written by one side (the audio thread for outputs) and copied out by others. Sets and
// copies run under the owner lock; listeners run after it is released.
template <class TConstInfo, class TInfo>
class TMTCaptureObjectFactory
    : public DataModel::Detail::TMTCaptureFactoryBase<typename DataModel::TCaptureKind<TConstInfo>::Value, TConstInfo, TInfo> {
public:
    using T = typename DataModel::TCaptureKind<TConstInfo>::Value;
    using Copy = typename Core::TIConstValueFactory<T>::Copy;
    using CValue = Core::TValueFactory<T, System::CMTEventProvider, typename DataModel::TCaptureKind<TConstInfo>::Equal>;

    TMTCaptureObjectFactory() = default;
    TMTCaptureObjectFactory(const TMTCaptureObjectFactory&) = delete;
    TMTCaptureObjectFactory& operator=(const TMTCaptureObjectFactory&) = delete;
    ~TMTCaptureObjectFactory() override = default;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Copy CreateValue() const override
    {
        System::CScopedLock lock(this->GetOwnerLock());
        return m_value.CreateValue();
    }
    // Always marks the value changed and notifies, equal or not.
    void SetValue(T value) override
    {
        {
            System::CScopedLock lock(this->GetOwnerLock());
            m_value.SetValue(value);
            this->SetChanged(true);
        }
        m_valueChanged.Notify();
    }
    // Points the value at an object of the owner's (owned false: never destroyed here).
    void SetOwnedValue(typename CValue::OwnedPointer value, bool owned)
    {
        {
            System::CScopedLock lock(this->GetOwnerLock());
            m_value.SetOwnedValue(value, owned);
            this->SetChanged(true);
        }
        m_valueChanged.Notify();
    }

    // The stored value itself, for the owner while it holds the owner lock.
    const CValue& GetValueHolder() const { return m_value; }

private:
    CValue m_value;
    mutable System::CMTEventProvider m_valueChanged;
};

// A value written by any thread and read by the audio thread as reference-counted items: a reader
// that holds an item keeps it alive however many values are published after it. Replaced items
// wait in a retired list until only the list holds them, and are freed by a collection on a
// setting thread, the collector thread or the owner - never by a reader dropping its reference.
template <class T, class TConstInfo, class TInfo>
class TMTRefCountCaptureObjectFactory : public DataModel::Detail::TMTCaptureFactoryBase<T, TConstInfo, TInfo> {
public:
    using Copy = typename Core::TIConstValueFactory<T>::Copy;
    using Object = std::remove_pointer_t<Copy>;
    using Holder = std::conditional_t<std::is_same_v<T, const char*>, Core::OwnedArrayPtr<char>, Core::OwnedPtr<Object>>;
    using Item = Core::MTRefCountItem<T, Holder>;
    using IItem = Core::IRefCountItem<T>;
    // Sees each new copy (of a function or custom property) before it is published.
    using CopyHook = Core::TIArgCommand<Object&>;

    TMTRefCountCaptureObjectFactory() = default;
    TMTRefCountCaptureObjectFactory(const TMTRefCountCaptureObjectFactory&) = delete;
    TMTRefCountCaptureObjectFactory& operator=(const TMTRefCountCaptureObjectFactory&) = delete;
    ~TMTRefCountCaptureObjectFactory() override
    {
        if (IItem* current = m_current.exchange(nullptr))
            current->Release();
        {
            System::CScopedLock lock(m_retiredLock);
            for (IItem* item : m_retired)
                item->Release();
            m_retired.clear();
        }
        delete m_copyHook;
    }

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }

    // Null while nothing was published (and for a null text).
    Copy CreateValue() const override
    {
        System::CScopedLock lock(this->GetOwnerLock());
        IItem* current = m_current.load(std::memory_order_acquire);
        if (!current)
            return nullptr;
        return Core::Detail::CopyValue(current->Get());
    }

    // Publishes a copy of the value unless it equals the current one.
    void SetValue(T value) override { Publish(value, nullptr); }

    // Publishes the given object itself (ownership passes to the factory), or, when it equals the
    // current value, keeps it only until the next collection.
    virtual void AdoptValue(Copy value)
    {
        if constexpr (std::is_reference_v<T>) {
            if (!value)
                return;
            Publish(*value, value);
        } else {
            Publish(value, value);
        }
    }

    // The published item, for the owner while it holds (or has tried and got) the owner lock; it
    // adds its own reference to keep it.
    IItem* GetCurrentItem() const { return m_current.load(std::memory_order_acquire); }

    // Replaced values are then freed only on the calling thread.
    void SetCollectorThread()
    {
        System::CScopedLock lock(m_retiredLock);
        m_collector = std::this_thread::get_id();
        m_hasCollector = true;
    }
    void ClearCollectorThread()
    {
        System::CScopedLock lock(m_retiredLock);
        m_hasCollector = false;
    }
    // Frees every retired item that nobody else holds, unless another thread is the collector.
    void CollectRetired()
    {
        System::CScopedLock lock(m_retiredLock);
        if (m_hasCollector && m_collector != std::this_thread::get_id())
            return;
        std::size_t kept = 0;
        for (IItem* item : m_retired) {
            if (item->GetRefCount() == 1)
                item->Release();
            else
                m_retired[kept++] = item;
        }
        m_retired.resize(kept);
    }
    int GetRetiredCount() const
    {
        System::CScopedLock lock(m_retiredLock);
        return static_cast<int>(m_retired.size());
    }

    // Owned; replaces (and deletes) the previous hook.
    void SetCopyHook(CopyHook* hook)
    {
        System::CScopedLock lock(m_publishLock);
        if (hook != m_copyHook)
            delete m_copyHook;
        m_copyHook = hook;
    }

private:
    bool IsCurrentValue(const IItem* current, T value) const
    {
        if constexpr (std::is_same_v<T, const char*>)
            return DataModel::StringEquals()(current->Get(), value);
        else if constexpr (std::is_same_v<Object, DataModel::Objects::IDynamicPropertyValue>)
            return value.IsEqual(current->Get());
        else
            return &current->Get() == &value; // functions: only the very object held
    }

    // adopted: the object behind value when it is handed over, else null (copy it). A publish
    // that fails (out of memory) frees what it was handed or made and leaves the value as it was.
    void Publish(T value, Copy adopted)
    {
        using Owner = std::conditional_t<std::is_same_v<T, const char*>, std::unique_ptr<char[]>, std::unique_ptr<Object>>;
        Owner owned(adopted);
        bool published = false;
        {
            // Setters are serialised among themselves; readers and the audio thread never take
            // this lock.
            System::CScopedLock publishLock(m_publishLock);
            {
                // Room for the item this publish retires, made before anything is published: only
                // setters add to the list, so the room is still there below.
                System::CScopedLock lock(m_retiredLock);
                m_retired.reserve(m_retired.size() + 1);
            }
            IItem* current = m_current.load(std::memory_order_acquire);
            IItem* retire = nullptr;
            if (!current || !IsCurrentValue(current, value)) {
                if (!owned) {
                    owned.reset(Core::Detail::CopyValue(value));
                    if constexpr (!std::is_same_v<T, const char*>) {
                        if (m_copyHook)
                            m_copyHook->Execute(*owned);
                    }
                }
                IItem* item = new Item(owned.get());
                owned.release();
                {
                    System::CScopedLock lock(this->GetOwnerLock());
                    retire = m_current.exchange(item, std::memory_order_acq_rel);
                    this->SetChanged(true);
                }
                published = true;
            } else if (owned) {
                retire = new Item(owned.get());
                owned.release();
            }
            System::CScopedLock lock(m_retiredLock);
            if (retire)
                m_retired.push_back(retire);
            CollectRetired();
        }
        if (published)
            m_valueChanged.Notify();
    }

    std::atomic<IItem*> m_current{nullptr};
    System::CCriticalSection m_publishLock;
    mutable System::CCriticalSection m_retiredLock;
    std::vector<IItem*> m_retired;
    std::thread::id m_collector;
    bool m_hasCollector = false;
    mutable System::CMTEventProvider m_valueChanged;
    CopyHook* m_copyHook = nullptr;
};

// One input object per descriptor, in descriptor order, each holding the descriptor's default.
template <class T, class TConstInfo, class TInfo>
class TMTRefCountCaptureObjectFactories : public virtual Containers::IVector<DataModel::TICaptureObjectFactory<T, TConstInfo>> {
public:
    using Element = TMTRefCountCaptureObjectFactory<T, TConstInfo, TInfo>;
    using Interface = DataModel::TICaptureObjectFactory<T, TConstInfo>;

    TMTRefCountCaptureObjectFactories() = default;
    TMTRefCountCaptureObjectFactories(const Containers::IConstVector<TConstInfo>& descriptors, Core::ILock* sharedLock)
    {
        for (int i = 0; i < descriptors.GetCount(); ++i)
            if (const TConstInfo* info = descriptors.GetItem(i))
                Add(*info, sharedLock);
    }

    Element& Add(const TConstInfo& info, Core::ILock* sharedLock)
    {
        auto element = std::make_unique<Element>();
        element->GetWritableInfo().CopyFrom(info);
        element->SetOwnerLock(sharedLock);
        element->SetValue(info.GetDefaultValue());
        m_elements.push_back(std::move(element));
        return *m_elements.back();
    }

    int GetCount() const override { return static_cast<int>(m_elements.size()); }
    // Null outside 0..count-1.
    const Interface* GetItem(int index) const override { return GetElement(index); }
    Interface* GetItem(int index) override { return GetElement(index); }
    Element* GetElement(int index) const
    {
        return index >= 0 && index < GetCount() ? m_elements[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<Element>> m_elements;
};

// One output object per descriptor, each holding the filter's current value of the same index.
template <class TConstInfo, class TInfo>
class TConstMTCaptureObjectFactories
    : public virtual Containers::IVector<DataModel::TIConstCaptureObjectFactory<typename DataModel::TCaptureKind<TConstInfo>::Value, TConstInfo>> {
public:
    using T = typename DataModel::TCaptureKind<TConstInfo>::Value;
    using Element = TMTCaptureObjectFactory<TConstInfo, TInfo>;
    using Interface = DataModel::TIConstCaptureObjectFactory<T, TConstInfo>;

    TConstMTCaptureObjectFactories() = default;
    // valueOf(index) gives the filter's current value of that index.
    TConstMTCaptureObjectFactories(const Containers::IConstVector<TConstInfo>& descriptors,
                                   const std::function<T(int)>& valueOf, Core::ILock* sharedLock)
    {
        for (int i = 0; i < descriptors.GetCount(); ++i)
            if (const TConstInfo* info = descriptors.GetItem(i))
                Add(*info, valueOf(i), sharedLock);
    }

    Element& Add(const TConstInfo& info, T value, Core::ILock* sharedLock)
    {
        auto element = std::make_unique<Element>();
        element->GetWritableInfo().CopyFrom(info);
        element->SetOwnerLock(sharedLock);
        element->SetValue(value);
        m_elements.push_back(std::move(element));
        return *m_elements.back();
    }

    int GetCount() const override { return static_cast<int>(m_elements.size()); }
    const Interface* GetItem(int index) const override { return GetElement(index); }
    Interface* GetItem(int index) override { return GetElement(index); }
    Element* GetElement(int index) const
    {
        return index >= 0 && index < GetCount() ? m_elements[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<Element>> m_elements;
};

} // namespace Corvel::Audio::Plugin
