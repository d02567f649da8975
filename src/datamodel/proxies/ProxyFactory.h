#pragma once

// The factory of cross-thread proxies: asked for an object of an owner thread's dictionary by
// name and interface identifier, it wraps the object's interface in a new proxy built for the
// asking (consumer) thread, whose invoker comes as the request's extra argument.

#include "core/objects/DynamicObject.h"
#include "core/events/MTEventProvider.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/threads/ThreadInvoker.h"
#include "core/events/Values.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"
#include "datamodel/proxies/EventProviderProxy.h"
#include "datamodel/descriptors/ObjectInfo.h"
#include "serialization/ValueSerialization.h"

#include <atomic>

namespace Corvel::DataModel::ProxyIds {

// The proxy faces of the captured values, and the value-changed event interface.
inline constexpr char kIConstCaptureParamProxy[] = "{BAC12AE3-7DDA-424B-A108-5576161281A6}";
inline constexpr char kICaptureParamProxy[] = "{A8AA2B66-EB69-4C72-9AC9-37369F16311C}";
inline constexpr char kIConstCaptureStringProxy[] = "{38FB6757-9CDB-44F1-AAF0-873477AE0819}";
inline constexpr char kICaptureStringProxy[] = "{F1B8BEA2-6A67-4A55-8861-D6F8FC80CB85}";
inline constexpr char kIConstCaptureCurveProxy[] = "{C4A61C8A-65F0-4933-8949-A12FDCE557FD}";
inline constexpr char kICaptureCurveProxy[] = "{7DA8231B-9D60-4743-AF67-5D5DF1D40180}";
inline constexpr char kIConstCaptureSurfaceProxy[] = "{91338A77-B291-40CF-8C1F-05E09722D0B5}";
inline constexpr char kICaptureSurfaceProxy[] = "{2492DF0E-0252-4F8E-9EBA-88F489CF775E}";
inline constexpr char kIConstCaptureCustomPropertyProxy[] = "{EF6F657A-84DA-4B14-B207-16850C0956A4}";
inline constexpr char kICaptureCustomPropertyProxy[] = "{2224A92F-9E26-465A-910E-FEF1186B5FF1}";
inline constexpr char kIValueChangedEventProvider[] = "{DC3A7CEB-F679-4717-9E05-43AA308C0208}";

} // namespace Corvel::DataModel::ProxyIds

namespace Corvel::DataModel::Objects {

class CNamedObjectsMTProxyFactory : public virtual Runtime::INamedObjectsFactory {
public:
    // Neither is owned; both outlive the factory and every proxy it made.
    CNamedObjectsMTProxyFactory(const Runtime::IConstDynamicObjectsDictionary* dictionary, System::IThreadInvoker* ownerInvoker);

    // extra: the consumer's System::IThreadInvoker, or null. The caller owns the result and gives
    // it back through DestroyObject with the same identifier.
    void* CreateObject(const char* name, const char* interfaceId, void* extra) override;
    bool DestroyObject(void* object, const char* interfaceId) override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;

    // The identifiers served.
    static bool IsProxyInterface(const char* interfaceId);

private:
    const Runtime::IConstDynamicObjectsDictionary* m_dictionary;
    System::IThreadInvoker* m_ownerInvoker;
};

// A descriptor's name, comment and factory mirrored on the consumer thread.
class CConstObjectInfoProxy : public virtual IConstObjectInfo {
public:
    CConstObjectInfoProxy(const IConstObjectInfo* source, System::IThreadInvoker* consumerInvoker,
                          System::IThreadInvoker* ownerInvoker);
    ~CConstObjectInfoProxy() override;
    CConstObjectInfoProxy(const CConstObjectInfoProxy&) = delete;
    CConstObjectInfoProxy& operator=(const CConstObjectInfoProxy&) = delete;

    // Refreshed on the owner thread when the source changed; valid until the next refresh.
    const char* GetName() const override;
    const char* GetComment() const override;
    const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const override;
    Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_infoChanged; }

private:
    void Attach();
    void Detach();
    void Refresh();
    void RefreshIfDirty() const;
    void OnSourceInfoChanged();
    void NotifyIfDirty();

    const IConstObjectInfo* m_source;
    System::IThreadInvoker* m_ownerInvoker;
    CObjectInfo m_cache;
    System::IThreadInvoker* m_consumerInvoker;
    mutable System::CMTEventProvider m_infoChanged;
    Core::ICommand* m_sourceListener = nullptr;
    std::atomic<bool> m_dirty{true};
    Core::TCommand<CConstObjectInfoProxy> m_notifyCommand;
    Core::TCommand<CConstObjectInfoProxy> m_refreshCommand;
    std::atomic<bool> m_notifyPending{false};
    DataModel::Detail::CPostingGuard m_posting;
};

// A value's change event repeated on the consumer thread.
class CValueChangedEventProviderMTProxy : public virtual Core::IValueChangedEventProvider {
public:
    CValueChangedEventProviderMTProxy(const Core::IValueChangedEventProvider* source, System::IThreadInvoker* consumerInvoker,
                                      System::IThreadInvoker* ownerInvoker);
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_provider; }

private:
    mutable CEventProviderMTProxy m_provider;
};

// Value serialisation run on the owner thread.
class CValueSerializeProxy : public virtual Serialization::IValueSerialize {
public:
    CValueSerializeProxy(const Serialization::IValueSerialize* source, System::IThreadInvoker* ownerInvoker);
    bool SerializeValueTo(Serialization::IWriteDataHolder& holder) const override;

private:
    const Serialization::IValueSerialize* m_source;
    System::IThreadInvoker* m_ownerInvoker;
};

class CValueDeSerializeProxy : public virtual Serialization::IValueDeSerialize {
public:
    CValueDeSerializeProxy(Serialization::IValueDeSerialize* source, System::IThreadInvoker* ownerInvoker);
    bool DeSerializeValueFrom(const Serialization::IReadDataHolder& holder) override;

private:
    Serialization::IValueDeSerialize* m_source;
    System::IThreadInvoker* m_ownerInvoker;
};

class CValueSerializableProxy : public virtual Serialization::IValueSerializable,
                                public CValueDeSerializeProxy,
                                public CValueSerializeProxy {
public:
    CValueSerializableProxy(Serialization::IValueSerializable* source, System::IThreadInvoker* ownerInvoker);
};

} // namespace Corvel::DataModel::Objects
