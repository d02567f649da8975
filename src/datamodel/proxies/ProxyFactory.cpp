/*
 * Maps an object name plus an interface identifier to a heap-allocated proxy, using a static table
 * with one row per identifier. CreateObject finds the named object, and the row asks it for the
 * real interface and wraps that with the consumer's and the owner's invokers; DestroyObject finds
 * the same row again to delete the proxy through the type it was handed out as. The table is
 * filled once and only read afterwards. The serialisation and object-info proxies defined here
 * reach their source by running a command on the owner thread and waiting for it. The object-info
 * proxy also keeps a cached copy, guarded by an atomic flag that the source's event sets and a
 * refresh clears.
 */
#include "datamodel/proxies/ProxyFactory.h"

#include "datamodel/proxies/ActionProxy.h"
#include "core/events/Command.h"
#include "datamodel/proxies/CrossThreadProxy.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Corvel::DataModel::Objects {

namespace {

using Runtime::IDynamicObject;
using System::IThreadInvoker;

// Both functions carry the proxy as void*, so they must agree on the interface type behind the
// pointer. A proxy has several base subobjects at different addresses, and casting back to another
// one would give a wrong pointer.
struct CProxyRow {
    std::function<void*(IDynamicObject&, IThreadInvoker*, IThreadInvoker*)> create;
    std::function<void(void*)> destroy;
};

// Found by a view of the id: a proxy is destroyed through it, in destructors, where no allocation may
// fail.
struct SIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>()(id); }
};
using ProxyTable = std::unordered_map<std::string, CProxyRow, SIdHash, std::equal_to<>>;

// Callers ask for id, while the object is queried for sourceId. The two differ when a proxy face,
// which the source does not provide, is built over a plain value interface.
template <class Interface>
void AddRow(ProxyTable& table, const char* id, const char* sourceId,
            std::function<Interface*(void* source, IThreadInvoker* consumer, IThreadInvoker* owner)> make)
{
    // The closure below outlives this call, so it captures its own copy of the identifier.
    std::string source(sourceId);
    // Assignment through operator[] means a repeated id replaces the earlier row. Deleting through
    // Interface requires its destructor to be virtual, or the rest of the proxy would not be
    // destroyed.
    table[id] = CProxyRow{
        [source, make](IDynamicObject& object, IThreadInvoker* consumer, IThreadInvoker* owner) -> void* {
            // The result is untyped: make casts it to the interface that sourceId names, so a
            // mismatch between the two would compile without complaint.
            void* found = object.GetInterface(source.c_str());
            if (!found)
                return nullptr;
            return make(found, consumer, owner);
        },
        [](void* object) { delete static_cast<Interface*>(object); }};
}

// The value face and the proxy face of both the read-only and the writable interface of a kind.
template <class IConst, class IWritable, class CInfo>
void AddKind(ProxyTable& table, const char* constId, const char* constProxyId, const char* writableId,
             const char* writableProxyId)
{
    using CConstProxy = TConstCaptureObjectMTProxy<IConst, CInfo>;
    using CProxy = TCaptureObjectMTProxy<IWritable, IConst, CInfo>;
    using IConstProxy = TIConstCaptureObjectProxy<IConst>;
    using IProxy = TICaptureObjectProxy<IConst, IWritable>;
    // The inner cast recovers the source interface; the outer one picks the face of the new proxy
    // before its address becomes void*. This row and the next build the same class and differ only
    // in that face.
    AddRow<IConst>(table, constId, constId, [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
        return static_cast<IConst*>(new CConstProxy(static_cast<IConst*>(source), consumer, owner));
    });
    // Requested under constProxyId but fetched under constId, so source is still an IConst here.
    AddRow<IConstProxy>(table, constProxyId, constId, [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
        return static_cast<IConstProxy*>(new CConstProxy(static_cast<IConst*>(source), consumer, owner));
    });
    AddRow<IWritable>(table, writableId, writableId, [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
        return static_cast<IWritable*>(new CProxy(static_cast<IWritable*>(source), consumer, owner));
    });
    // The source is again the writable interface; only the returned face changes.
    AddRow<IProxy>(table, writableProxyId, writableId, [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
        return static_cast<IProxy*>(new CProxy(static_cast<IWritable*>(source), consumer, owner));
    });
}

const ProxyTable& GetProxyTable()
{
    // A function-local static is initialised once even when several threads arrive together.
    // Nothing modifies it later, so lookups from different threads need no lock.
    static const ProxyTable table = [] {
        ProxyTable built;
        // One call enters four rows. Asking for kIConstCaptureParamProxy, for example, queries the
        // object for kIConstCaptureParam and returns the new proxy through its
        // TIConstCaptureObjectProxy face.
        AddKind<IConstCaptureParam, ICaptureParam, CParamInfo>(built, Guids::kIConstCaptureParam,
                                                               ProxyIds::kIConstCaptureParamProxy, Guids::kICaptureParam,
                                                               ProxyIds::kICaptureParamProxy);
        AddKind<IConstCaptureString, ICaptureString, CStringInfo>(built, Guids::kIConstCaptureString,
                                                                  ProxyIds::kIConstCaptureStringProxy, Guids::kICaptureString,
                                                                  ProxyIds::kICaptureStringProxy);
        AddKind<IConstCaptureCurve, ICaptureCurve, CCurveInfo>(built, Guids::kIConstCaptureCurve,
                                                               ProxyIds::kIConstCaptureCurveProxy, Guids::kICaptureCurve,
                                                               ProxyIds::kICaptureCurveProxy);
        AddKind<IConstCaptureSurface, ICaptureSurface, CSurfaceInfo>(
            built, Guids::kIConstCaptureSurface, ProxyIds::kIConstCaptureSurfaceProxy, Guids::kICaptureSurface,
            ProxyIds::kICaptureSurfaceProxy);
        AddKind<IConstCaptureCustomProperty, ICaptureCustomProperty, CCustomPropertyInfo>(
            built, Guids::kIConstCaptureCustomProperty, ProxyIds::kIConstCaptureCustomPropertyProxy,
            Guids::kICaptureCustomProperty, ProxyIds::kICaptureCustomPropertyProxy);

        AddRow<IConstAction>(built, Guids::kIConstAction, Guids::kIConstAction,
                             [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
                                 return static_cast<IConstAction*>(
                                     new CConstActionMTProxy(static_cast<IConstAction*>(source), consumer, owner));
                             });
        AddRow<IConstObjectInfo>(built, Guids::kIConstObjectInfo, Guids::kIConstObjectInfo,
                                 [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
                                     return static_cast<IConstObjectInfo*>(
                                         new CConstObjectInfoProxy(static_cast<IConstObjectInfo*>(source), consumer, owner));
                                 });
        // Unlike the other ProxyIds, this identifier is also the one the source object itself must
        // answer to.
        AddRow<Core::IValueChangedEventProvider>(
            built, ProxyIds::kIValueChangedEventProvider, ProxyIds::kIValueChangedEventProvider,
            [](void* source, IThreadInvoker* consumer, IThreadInvoker* owner) {
                return static_cast<Core::IValueChangedEventProvider*>(new CValueChangedEventProviderMTProxy(
                    static_cast<Core::IValueChangedEventProvider*>(source), consumer, owner));
            });
        // The consumer's invoker is ignored in this row and the two after it: these proxies
        // deliver no events, they only forward calls to the owner thread.
        AddRow<Serialization::IValueSerialize>(
            built, Serialization::kIValueSerializeId, Serialization::kIValueSerializeId,
            [](void* source, IThreadInvoker*, IThreadInvoker* owner) {
                return static_cast<Serialization::IValueSerialize*>(
                    new CValueSerializeProxy(static_cast<Serialization::IValueSerialize*>(source), owner));
            });
        AddRow<Serialization::IValueDeSerialize>(
            built, Serialization::kIValueDeSerializeId, Serialization::kIValueDeSerializeId,
            [](void* source, IThreadInvoker*, IThreadInvoker* owner) {
                return static_cast<Serialization::IValueDeSerialize*>(
                    new CValueDeSerializeProxy(static_cast<Serialization::IValueDeSerialize*>(source), owner));
            });
        AddRow<Serialization::IValueSerializable>(
            built, Serialization::kIValueSerializableId, Serialization::kIValueSerializableId,
            [](void* source, IThreadInvoker*, IThreadInvoker* owner) {
                return static_cast<Serialization::IValueSerializable*>(
                    new CValueSerializableProxy(static_cast<Serialization::IValueSerializable*>(source), owner));
            });
        return built;
    }();
    return table;
}

// Returns null for a null or unknown identifier. The pointer stays valid because the table does
// not change once built.
const CProxyRow* FindRow(const char* interfaceId)
{
    // A string_view must not be built from a null pointer.
    if (!interfaceId)
        return nullptr;
    const ProxyTable& table = GetProxyTable();
    auto found = table.find(std::string_view(interfaceId));
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

CNamedObjectsMTProxyFactory::CNamedObjectsMTProxyFactory(const Runtime::IConstDynamicObjectsDictionary* dictionary,
                                                         System::IThreadInvoker* ownerInvoker)
    : m_dictionary(dictionary), m_ownerInvoker(ownerInvoker)
{
    // Builds the table now, so that its allocations happen here and not in a later DestroyObject
    // called from a destructor. It also makes the table outlive a factory with static storage,
    // since statics are destroyed in reverse order of completion.
    GetProxyTable();
}

// Null covers every failure: no dictionary, name or owner invoker, no such object, an identifier
// that is not served, or an object without the source interface.
void* CNamedObjectsMTProxyFactory::CreateObject(const char* name, const char* interfaceId, void* extra)
{
    if (!m_dictionary || !name || !m_ownerInvoker)
        return nullptr;
    IDynamicObject* object = m_dictionary->GetObject(name);
    if (!object)
        return nullptr;
    const CProxyRow* row = FindRow(interfaceId);
    if (!row)
        return nullptr;
    // The cast from void* is right only if the caller passed exactly an IThreadInvoker*, not a
    // pointer to a class derived from it.
    return row->create(*object, static_cast<IThreadInvoker*>(extra), m_ownerInvoker);
}

// False means the identifier is not served; a null object with a served identifier counts as
// success. Passing an identifier other than the one used for creation would delete through the
// wrong interface.
bool CNamedObjectsMTProxyFactory::DestroyObject(void* object, const char* interfaceId)
{
    const CProxyRow* row = FindRow(interfaceId);
    if (!row)
        return false;
    if (object)
        row->destroy(object);
    return true;
}

Containers::IConstValueIterator<const char*>* CNamedObjectsMTProxyFactory::CreateNamesIterator() const
{
    // Lists the dictionary's names unfiltered, so CreateObject can still return null for a listed
    // name when the object lacks the requested interface.
    return m_dictionary ? m_dictionary->CreateNamesIterator() : nullptr;
}

bool CNamedObjectsMTProxyFactory::IsProxyInterface(const char* interfaceId)
{
    return FindRow(interfaceId) != nullptr;
}

// Object-info proxy.

CConstObjectInfoProxy::CConstObjectInfoProxy(const IConstObjectInfo* source, System::IThreadInvoker* consumerInvoker,
                                             System::IThreadInvoker* ownerInvoker)
    : m_source(source), m_ownerInvoker(ownerInvoker), m_consumerInvoker(consumerInvoker),
      m_notifyCommand(this, &CConstObjectInfoProxy::NotifyIfDirty), m_refreshCommand(this, &CConstObjectInfoProxy::Refresh)
{
    // The command lives on the stack, which works because the call waits for it. If Attach does
    // not run, m_dirty keeps its initial true and the first read tries the refresh again.
    Core::TCommand<CConstObjectInfoProxy> attach(this, &CConstObjectInfoProxy::Attach);
    DataModel::Detail::InvokeAndWait(*m_ownerInvoker, attach);
}

CConstObjectInfoProxy::~CConstObjectInfoProxy()
{
    // The listener is removed on the owner thread, where it was added. When that call reports
    // failure, Detach runs on the current thread instead, so the source is not left with a
    // listener pointing at a dead proxy.
    Core::TCommand<CConstObjectInfoProxy> detach(this, &CConstObjectInfoProxy::Detach);
    if (!DataModel::Detail::InvokeAndWait(*m_ownerInvoker, detach))
        Detach();
    // Closed after the listener is gone, because OnSourceInfoChanged posts through this guard.
    m_posting.Close();
}

void CConstObjectInfoProxy::Attach()
{
    m_sourceListener = new Core::TCommand<CConstObjectInfoProxy>(this, &CConstObjectInfoProxy::OnSourceInfoChanged);
    // Listening starts before the first copy, so a change made after the copy is still flagged.
    m_source->GetInfoChangedEventProvider().AddListener(m_sourceListener);
    Refresh();
}

void CConstObjectInfoProxy::Detach()
{
    // Still null if Attach never ran, in which case there is nothing to remove.
    if (m_sourceListener)
        m_source->GetInfoChangedEventProvider().RemoveListener(m_sourceListener, true);
}

// Reached through the owner's invoker while the reader waits, which is why m_cache has no lock of
// its own. That reasoning holds for a single reading thread.
void CConstObjectInfoProxy::Refresh()
{
    // Cleared before copying: a change that arrives during the copy sets the flag again and the
    // next read refreshes once more. Clearing it afterwards would lose that change.
    m_dirty.store(false, std::memory_order_release);
    m_cache.SetNameAndComment(*m_source);
    m_cache.AttachNamedObjectsFactory(m_source->GetNamedObjectsFactory(), false);
    DataModel::Detail::SetInfoNotifications(m_cache, true);
}

// A clean cache costs one atomic load and no thread switch. If the refresh does not run, the flag
// stays set and the caller gets the previous copy.
void CConstObjectInfoProxy::RefreshIfDirty() const
{
    if (m_dirty.load(std::memory_order_acquire))
        DataModel::Detail::InvokeAndWait(*m_ownerInvoker, const_cast<Core::TCommand<CConstObjectInfoProxy>&>(m_refreshCommand));
}

const char* CConstObjectInfoProxy::GetName() const
{
    // The returned pointer belongs to the cache, and a later GetComment can also trigger a
    // refresh, so copy the name before calling it if both are needed.
    RefreshIfDirty();
    return m_cache.GetName();
}

const char* CConstObjectInfoProxy::GetComment() const
{
    RefreshIfDirty();
    return m_cache.GetComment();
}

const Runtime::IClonableNamedObjectsFactory* CConstObjectInfoProxy::GetNamedObjectsFactory() const
{
    return m_cache.GetNamedObjectsFactory();
}

void CConstObjectInfoProxy::OnSourceInfoChanged()
{
    // Set before posting, so that NotifyIfDirty finds it. Without a consumer invoker, listeners
    // are called directly on the thread that raised the source's event.
    m_dirty.store(true, std::memory_order_release);
    if (m_consumerInvoker)
        m_posting.Post(*m_consumerInvoker, m_notifyCommand, &m_notifyPending);
    else
        m_infoChanged.Notify();
}

// If a read has refreshed the cache between the post and this call, the flag is already down and
// no notification follows.
void CConstObjectInfoProxy::NotifyIfDirty()
{
    // The listeners' reads refresh.
    if (m_dirty.load(std::memory_order_acquire))
        m_infoChanged.Notify();
}

// Value-changed and serialisation proxies.

CValueChangedEventProviderMTProxy::CValueChangedEventProviderMTProxy(const Core::IValueChangedEventProvider* source,
                                                                     System::IThreadInvoker* consumerInvoker,
                                                                     System::IThreadInvoker* ownerInvoker)
    : m_provider(&source->GetValueChangedEventProvider(), consumerInvoker, ownerInvoker)
{
}

CValueSerializeProxy::CValueSerializeProxy(const Serialization::IValueSerialize* source, System::IThreadInvoker* ownerInvoker)
    : m_source(source), m_ownerInvoker(ownerInvoker)
{
}

// The lambda refers to the caller's holder and to a local, so the call has to finish before this
// method returns. The holder is written on the owner thread while the caller is blocked.
bool CValueSerializeProxy::SerializeValueTo(Serialization::IWriteDataHolder& holder) const
{
    // Stays false when the command does not run, so callers cannot tell that from a failure
    // reported by the source.
    bool result = false;
    Core::CFunctionCommand call([&] { result = m_source->SerializeValueTo(holder); });
    DataModel::Detail::InvokeAndWait(*m_ownerInvoker, call);
    return result;
}

CValueDeSerializeProxy::CValueDeSerializeProxy(Serialization::IValueDeSerialize* source, System::IThreadInvoker* ownerInvoker)
    : m_source(source), m_ownerInvoker(ownerInvoker)
{
}

// Changes the source on its own thread, with the same waiting and the same meaning of false as
// SerializeValueTo.
bool CValueDeSerializeProxy::DeSerializeValueFrom(const Serialization::IReadDataHolder& holder)
{
    bool result = false;
    Core::CFunctionCommand call([&] { result = m_source->DeSerializeValueFrom(holder); });
    DataModel::Detail::InvokeAndWait(*m_ownerInvoker, call);
    return result;
}

// The one source is converted to each half's interface, and each half keeps its own pointer and
// invoker.
CValueSerializableProxy::CValueSerializableProxy(Serialization::IValueSerializable* source, System::IThreadInvoker* ownerInvoker)
    : CValueDeSerializeProxy(source, ownerInvoker), CValueSerializeProxy(source, ownerInvoker)
{
}

} // namespace Corvel::DataModel::Objects
