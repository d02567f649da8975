/*
 * Takes a snapshot of a dictionary of model objects, stores it in a data stream and puts it back.
 * Capture fills one list per kind of value, plus collection counts, and nests further states for
 * groups and for metadata, whose items appear as ordinary objects through proxies. Apply looks the
 * objects up by name again in a fixed order: counts, metadata, groups, resets, values. SerializeTo
 * and DeSerializeFrom move the same lists through a stream, where a version number tells which
 * lists to expect. Custom property values also use init commands made by a factory, and
 * m_initialized records whether these have been dealt with.
 */
#include "datamodel/persistence/ModelState.h"

#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/ValueSerialization.h"

#include <memory>
#include <set>
#include <type_traits>
#include <vector>

namespace Corvel::DataModel::Persistence {

namespace {

using namespace DataModel::Objects;
using DataModel::IConstObjectInfo;
using DataModel::IDataModelPersistencyPolicy;
using Runtime::IConstDynamicObjectsDictionary;
using Runtime::IDynamicObject;

// SerializeTo and ReadLists meet through these names. A renamed entry would not be found in a
// stream written earlier, and a complete read would then empty its list.
constexpr char kParamsEntry[] = "params";
constexpr char kCurvesEntry[] = "curves";
constexpr char kSurfacesEntry[] = "surfaces";
constexpr char kStringsEntry[] = "strings";
constexpr char kCountsEntry[] = "collectionCounts";
constexpr char kPropertiesEntry[] = "properties";
constexpr char kGroupsEntry[] = "groups";
constexpr char kMetaEntry[] = "meta";

const IDataModelPersistencyPolicy& Policy()
{
    return DataModel::GetDataModelPersistencyPolicy();
}

// The object's interface I, found through I's type record; IDynamicObject is the object itself.
template <class I>
I* Find(IDynamicObject* object)
{
    if (!object)
        return nullptr;
    if constexpr (std::is_same_v<I, IDynamicObject>)
        return object;
    else
        return static_cast<I*>(object->GetInterface(Runtime::TTypeInfo<I>::GetInstance()->GetTypeId()));
}

// One null test at the caller covers both a null object and an object without the interface I.
template <class I>
I* Lookup(const IConstDynamicObjectsDictionary& objects, const char* name)
{
    return Find<I>(objects.GetObject(name));
}

// The name without a suffix of suffixLength characters; "" when it is not longer.
Core::CCharString WithoutSuffix(const Core::CCharString& name, int suffixLength)
{
    Core::CCharString base;
    // Only the length counts, the suffix itself is not compared: "items.count" has 11 characters,
    // and 11 - 6 = 5 leaves "items".
    if (name.GetLength() > suffixLength)
        base.AssignLeft(name, name.GetLength() - suffixLength);
    return base;
}

template <class Entry>
void SortList(std::list<Entry>& list)
{
    // The list's own sort relinks nodes and is stable, so entries are not copied and equal names
    // keep their order.
    list.sort([](const Entry& a, const Entry& b) { return a.GetName() < b.GetName(); });
}

template <class Walk>
void WalkObjects(const IConstDynamicObjectsDictionary& objects, Walk walk)
{
    std::unique_ptr<Containers::IConstIterator<IDynamicObject>> it(objects.CreateIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(objects.CreateNamesIterator());
    if (!it || !names)
        return;
    // Pairs each object with its name by advancing two iterators together, so both must follow the
    // same order. The object passed on can be null; the callbacks and Find allow for that.
    for (it->First(), names->First(); !it->IsDone() && !names->IsDone(); it->Next(), names->Next())
        walk(names->GetValue(), const_cast<IDynamicObject*>(it->GetValue()));
}

Runtime::INamedObjectsFactory* GetMetadataOf(const IConstObjectInfo* info)
{
    return info ? const_cast<Runtime::IClonableNamedObjectsFactory*>(info->GetNamedObjectsFactory()) : nullptr;
}

// Nesting of states being read on this thread.
int& ReadDepth()
{
    // One counter per thread, so that reads on different threads do not use up each other's
    // allowance.
    thread_local int depth = 0;
    return depth;
}

// Tied to a scope so that every way out of DeSerializeFrom after this point, an exception
// included, brings the count back.
class CDepthScope {
public:
    CDepthScope() { ++ReadDepth(); }
    ~CDepthScope() { --ReadDepth(); }
    CDepthScope(const CDepthScope&) = delete;
    CDepthScope& operator=(const CDepthScope&) = delete;
};

// Wraps each item name in a proxy and lets keep decide on it. False means that no item was added,
// and the callers then leave out the nested state.
template <class Collect>
bool CollectItems(Runtime::INamedObjectsFactory* container, Runtime::IDynamicObjectsDictionary& objects, Collect keep)
{
    if (!container)
        return false;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(container->CreateNamesIterator());
    if (!names)
        return false;
    bool added = false;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        // A rejected proxy is destroyed at the end of the step and gives back to the container
        // what keep made it create. An accepted one still has those answers cached for the walk
        // that follows.
        auto proxy = std::make_unique<CMetadataItemPersistentProxy>(container, name);
        if (!keep(name, *proxy))
            continue;
        if (objects.AddObject(name, proxy.release(), 1))
            added = true;
    }
    return added;
}

} // namespace

// Metadata item proxy.

CMetadataItemPersistentProxy::~CMetadataItemPersistentProxy()
{
    // Each answer goes back under the identifier it was created for, so the container must outlive
    // the proxy. Null answers are cached too and have nothing to give back.
    for (auto& [id, answer] : m_cache)
        if (answer)
            m_container->DestroyObject(answer, id.c_str());
}

const void* CMetadataItemPersistentProxy::GetInterface(const char* interfaceId) const
{
    return const_cast<CMetadataItemPersistentProxy*>(this)->GetInterface(interfaceId);
}

void* CMetadataItemPersistentProxy::GetInterface(const char* interfaceId)
{
    // An answer that is not cached could never be given back: empty identifiers get none.
    if (!interfaceId || !*interfaceId || !m_container)
        return nullptr;
    // The factory is asked once per identifier. Repeated queries return the same pointer, and the
    // cache is the destructor's complete list of what to destroy.
    auto found = m_cache.find(interfaceId);
    if (found != m_cache.end())
        return found->second;
    void* answer = m_container->CreateObject(m_name.GetString(), interfaceId, nullptr);
    // Null is remembered as well, so an interface that the item lacks is not requested again.
    m_cache.emplace(interfaceId, answer);
    return answer;
}

bool CollectMetadataItemsForCapture(Runtime::INamedObjectsFactory* container, Runtime::IDynamicObjectsDictionary& objects,
                                    const Containers::IConstNamedAttributes* context,
                                    const IDataModelPersistencyPolicy* policy)
{
    // The name is checked first, so that nothing is created for an item refused by name. Then
    // comes the serializer, and last the info, which may be null when the policy gets it.
    return CollectItems(container, objects, [&](const char* name, CMetadataItemPersistentProxy& proxy) {
        if (policy && !policy->CanSaveMetadataItem(context, container, name))
            return false;
        if (!proxy.GetInterface(Serialization::kIValueSerializableId))
            return false;
        return !policy ||
               policy->CanSave(context, static_cast<const IConstObjectInfo*>(proxy.GetInterface(Guids::kIConstObjectInfo)));
    });
}

bool CollectMetadataItemsForApply(Runtime::INamedObjectsFactory* container, Runtime::IDynamicObjectsDictionary& objects,
                                  const Containers::IConstNamedAttributes* context,
                                  const IDataModelPersistencyPolicy* policy)
{
    // CanRestore is not asked here, unlike CanSave on the capture side: the nested Apply asks it
    // for the values it sets.
    return CollectItems(container, objects, [&](const char* name, CMetadataItemPersistentProxy& proxy) {
        if (policy && !policy->CanRestoreMetadataItem(context, container, name))
            return false;
        return proxy.GetInterface(Serialization::kIValueDeSerializeId) != nullptr;
    });
}

// Init commands.

void CPropNameValueInit::Execute(CModelState::CPropertyEntry& entry)
{
    // Each entry gets a command of its own, not connected to any property info here, since reading
    // a stream involves no live property.
    if (!m_factory)
        return;
    entry.SetInitCommand(m_factory->CreateCustomPropertyInit());
}

void CModelStateNameValueInit::Execute(CModelState::CStateEntry& entry)
{
    // A nested state needs the factory before its own lists are read, because ReadLists builds its
    // init commands from m_factory.
    if (m_factory)
        entry.GetValue().SetPropertyInitializer(m_factory);
}

// Model state.

CModelState::CModelState(const CModelState& other)
    : m_params(other.m_params), m_curves(other.m_curves), m_surfaces(other.m_surfaces), m_strings(other.m_strings),
      m_properties(other.m_properties), m_collectionCounts(other.m_collectionCounts), m_groups(other.m_groups),
      m_metadata(other.m_metadata), m_factory(other.m_factory), m_initialized(other.m_initialized),
      m_context(other.m_context), m_incremental(other.m_incremental)
{
}

CModelState& CModelState::operator=(const CModelState& other)
{
    if (this != &other) {
        // Copying first and swapping afterwards leaves this state as it was if the copy throws,
        // and the old contents go away with the temporary. Swap leaves out the factory and the
        // flag, hence the two assignments after it.
        CModelState copy(other);
        Swap(copy);
        m_factory = other.m_factory;
        m_initialized = other.m_initialized;
    }
    return *this;
}

CModelState::~CModelState()
{
    Clear();
}

// Exchanges the contents but not m_factory or m_initialized. Assignment copies these two itself,
// and DeSerializeFrom builds its temporary with this state's factory.
void CModelState::Swap(CModelState& other)
{
    m_params.swap(other.m_params);
    m_curves.swap(other.m_curves);
    m_surfaces.swap(other.m_surfaces);
    m_strings.swap(other.m_strings);
    m_properties.swap(other.m_properties);
    m_collectionCounts.swap(other.m_collectionCounts);
    m_groups.swap(other.m_groups);
    m_metadata.swap(other.m_metadata);
    Containers::CNamedAttributes context(m_context);
    m_context = other.m_context;
    other.m_context = context;
    std::swap(m_incremental, other.m_incremental);
}

// The factory survives, because Capture starts with Clear and still needs it to create init
// commands.
void CModelState::Clear()
{
    m_params.clear();
    m_curves.clear();
    m_surfaces.clear();
    m_strings.clear();
    m_properties.clear();
    m_collectionCounts.clear();
    m_groups.clear();
    m_metadata.clear();
    m_initialized = false;
    m_context.RemoveAllAttributes();
    m_incremental = false;
}

ICustomPropertyInit* CModelState::NewInit() const
{
    return m_factory ? m_factory->CreateCustomPropertyInit() : nullptr;
}

// Returns the factory in use before the call, also when nothing changes. A different one replaces
// the command of each property entry and is passed down through the group and metadata states, so
// the whole tree shares one factory. With null, the entries are given a null command.
CModelState::CPropertyInitFactory* CModelState::SetPropertyInitializer(CPropertyInitFactory* factory)
{
    CPropertyInitFactory* previous = m_factory;
    if (factory == m_factory)
        return previous;
    m_factory = factory;
    for (CPropertyEntry& entry : m_properties)
        entry.SetInitCommand(NewInit());
    for (CStateEntry& entry : m_groups)
        entry.GetValue().SetPropertyInitializer(factory);
    for (CStateEntry& entry : m_metadata)
        entry.GetValue().SetPropertyInitializer(factory);
    return previous;
}

// Puts fresh, unconnected commands in place throughout the tree. Clearing m_initialized at the end
// makes the next Apply connect and run commands for the properties it finds.
void CModelState::ResetPropertyInitializers()
{
    for (CPropertyEntry& entry : m_properties)
        entry.SetInitCommand(NewInit());
    for (CStateEntry& entry : m_groups)
        entry.GetValue().ResetPropertyInitializers();
    for (CStateEntry& entry : m_metadata)
        entry.GetValue().ResetPropertyInitializers();
    m_initialized = false;
}

// Name order makes the serialized lists independent of the order in which the dictionary walked
// its objects.
void CModelState::SortByName()
{
    SortList(m_params);
    SortList(m_curves);
    SortList(m_surfaces);
    SortList(m_strings);
    SortList(m_properties);
    SortList(m_collectionCounts);
    SortList(m_groups);
    SortList(m_metadata);
}

bool CModelState::Capture(const IConstDynamicObjectsDictionary& objects, const Containers::IConstNamedAttributes* context,
                          bool incremental)
{
    // The context argument must not be this state's own m_context, which is emptied here before it
    // would be copied. Nested calls pass the parent's, a different object.
    Clear();
    if (context)
        m_context.Assign(*context);
    m_incremental = incremental;
    const IDataModelPersistencyPolicy& policy = Policy();
    const Containers::IConstNamedAttributes* ctx = &m_context;

    // A collection "items" holding 3 elements gives the entry "items.count" with the value 3;
    // ApplyCollectionCounts cuts the suffix off again.
    WalkObjects(objects, [&](const char* name, IDynamicObject* object) {
        if (auto* collection = Find<DataModel::ICollection>(object)) {
            Core::CCharString countName(name);
            countName.Append(".count");
            m_collectionCounts.emplace_back(countName.GetString(), collection->GetCount());
        }
    });

    WalkObjects(objects, [&](const char* name, IDynamicObject* object) {
        if (!object)
            return;
        if (auto* info = Find<IConstObjectInfo>(object)) {
            if (Runtime::INamedObjectsFactory* metadata = GetMetadataOf(info)) {
                Runtime::CDynamicObjectsDictionary items;
                // The proxies let the nested Capture treat metadata items like any other objects.
                // Without a savable item no metadata entry is made.
                if (CollectMetadataItemsForCapture(metadata, items, ctx, &policy)) {
                    Core::CCharString metaName(name);
                    metaName.Append(".meta");
                    m_metadata.emplace_back(metaName.GetString(), CModelState(m_factory));
                    // Filling the state after it has been placed in the list avoids copying a full
                    // one.
                    m_metadata.back().GetValue().Capture(items, ctx, incremental);
                }
            }
        }
        // The tests from here on are independent: an object that offers several of these
        // interfaces is stored once in each matching list.
        if (auto* param = Find<ICaptureParam>(object); param && policy.CanSave(ctx, &param->GetInfo()))
            m_params.emplace_back(name, param->GetValue());
        // The clone keeps the captured curve apart from later changes to the live one; surfaces
        // and properties are cloned for the same reason.
        if (auto* curve = Find<ICaptureCurve>(object); curve && policy.CanSave(ctx, &curve->GetInfo()))
            m_curves.emplace_back(name, curve->GetValue().Clone());
        if (auto* surface = Find<ICaptureSurface>(object); surface && policy.CanSave(ctx, &surface->GetInfo()))
            m_surfaces.emplace_back(name, surface->GetValue().Clone());
        if (auto* text = Find<ICaptureString>(object); text && policy.CanSave(ctx, &text->GetInfo()))
            m_strings.emplace_back(name, Core::CCharString(text->GetValue()));
        if (auto* property = Find<ICaptureCustomProperty>(object); property && policy.CanSave(ctx, &property->GetInfo())) {
            m_properties.emplace_back(name, property->GetValue().Clone());
            if (ICustomPropertyInit* init = NewInit()) {
                init->Connect(&property->GetInfo());
                m_properties.back().SetInitCommand(init);
            }
        }
        if (auto* group = Find<DataModel::IObjectsGroup>(object); group && policy.CanSave(ctx, &group->GetInfo())) {
            // The visit stops groups that contain each other, and nesting beyond its bound, from
            // recursing on. Testing it before emplace_back matters: an empty entry would, when a
            // complete state is applied, reset the group's members to their defaults.
            DataModel::CObjectsGroupVisit visit(group);
            if (visit.CanVisit()) {
                m_groups.emplace_back(name, CModelState(m_factory));
                m_groups.back().GetValue().Capture(group->GetObjects(), ctx, incremental);
            }
        }
    });

    SortByName();
    // Commands made during this capture are already connected, so Apply need not do it. The result
    // tells whether a factory was present, not whether anything was captured.
    m_initialized = m_factory != nullptr;
    return m_initialized;
}

void CModelState::ApplyCollectionCounts(const IConstDynamicObjectsDictionary& objects)
{
    // Each count is set at most once per apply: a collection that reports another count than
    // the one set cannot make the pass restart forever. A new count can reveal collections
    // (inside items), so the pass restarts after each change.
    std::vector<bool> set(m_collectionCounts.size(), false);
    // With "inner.count" = 2 and "outer.count" = 3, where "inner" appears only once "outer" has
    // its elements, the first pass finds no "inner" and sets "outer", the second sets "inner", and
    // the third changes nothing and ends the loop.
    bool restart = true;
    while (restart) {
        restart = false;
        std::size_t index = 0;
        for (const CCountEntry& entry : m_collectionCounts) {
            const std::size_t current = index++;
            if (set[current])
                continue;
            const int count = entry.GetValue();
            // A count out of range is marked as done without being applied, so a damaged number
            // cannot ask for a huge or negative size.
            if (count < 0 || count > kMaxCollectionCount) {
                set[current] = true;
                continue;
            }
            auto* collection = Lookup<DataModel::ICollection>(objects, WithoutSuffix(entry.GetName(), 6).GetString());
            // The entry stays unmarked here: a collection that is missing now may appear after
            // another count is set, and one that matches now may stop matching.
            if (!collection || collection->GetCount() == count)
                continue;
            set[current] = true;
            collection->SetCount(count);
            restart = true;
            // The new count can affect entries already passed over, so the search starts again
            // from the first. Each restart has marked one more entry, which limits n entries to n
            // + 1 passes.
            break;
        }
    }
}

// Gives default values to objects that the state does not mention: with "a" in a list and "a" and
// "b" in the model, "b" is reset and "a" is left to the value loops in Apply. One mention in any
// of the lists below exempts an object from all the resets, whatever interfaces it has.
void CModelState::ResetMissing(const IConstDynamicObjectsDictionary& objects)
{
    std::set<std::string> mentioned;
    auto mention = [&](const auto& list) {
        for (const auto& entry : list)
            mentioned.insert(entry.GetName().GetString());
    };
    mention(m_params);
    mention(m_curves);
    mention(m_surfaces);
    mention(m_strings);
    mention(m_properties);
    mention(m_collectionCounts);

    const IDataModelPersistencyPolicy& policy = Policy();
    WalkObjects(objects, [&](const char* name, IDynamicObject* object) {
        if (!object || !name || mentioned.count(name))
            return;
        // What the policy does not let the state restore is not reset either.
        if (!policy.CanRestore(&m_context, Find<IConstObjectInfo>(object)))
            return;
        if (auto* param = Find<ICaptureParam>(object))
            param->SetValue(param->GetInfo().GetDefaultValue());
        if (auto* curve = Find<ICaptureCurve>(object))
            curve->SetValue(curve->GetInfo().GetDefaultValue());
        if (auto* surface = Find<ICaptureSurface>(object))
            surface->SetValue(surface->GetInfo().GetDefaultValue());
        if (auto* text = Find<ICaptureString>(object))
            text->SetValue(text->GetInfo().GetDefaultValue());
        if (auto* property = Find<ICaptureCustomProperty>(object))
            property->SetValue(property->GetInfo().GetDefaultValue());
    });
}

bool CModelState::Apply(const IConstDynamicObjectsDictionary& objects)
{
    const IDataModelPersistencyPolicy& policy = Policy();
    const Containers::IConstNamedAttributes* ctx = &m_context;

    // Counts come first because setting them can bring up objects that the later lookups need.
    ApplyCollectionCounts(objects);

    // Metadata goes before the values, so the policy checks and the defaults used further down see
    // an info whose items have been restored. The name "width.meta" without its last 5 characters
    // leads to the object "width".
    for (CStateEntry& entry : m_metadata) {
        auto* info = Lookup<IConstObjectInfo>(objects, WithoutSuffix(entry.GetName(), 5).GetString());
        Runtime::INamedObjectsFactory* metadata = GetMetadataOf(info);
        if (!metadata)
            continue;
        Runtime::CDynamicObjectsDictionary items;
        // The nested state applies with the context and the incremental flag that it holds itself,
        // not with those of this state.
        if (CollectMetadataItemsForApply(metadata, items, ctx, &policy))
            entry.GetValue().Apply(items);
    }

    for (CStateEntry& entry : m_groups) {
        auto* group = Lookup<DataModel::IObjectsGroup>(objects, entry.GetName().GetString());
        if (!group || !policy.CanRestore(ctx, &group->GetInfo()))
            continue;
        // Taken here as in Capture, so that a group met again inside itself is not applied a
        // second time at the inner level.
        DataModel::CObjectsGroupVisit visit(group);
        if (visit.CanVisit())
            entry.GetValue().Apply(group->GetObjects());
    }

    // In a complete state a missing object means "default value", in an incremental one it means
    // "no change".
    if (!m_incremental)
        ResetMissing(objects);

    // Names without a matching object are passed over, so a state can also be applied to a model
    // that lacks some of the captured objects. The same holds for the loops below.
    for (const CParamEntry& entry : m_params)
        if (auto* param = Lookup<ICaptureParam>(objects, entry.GetName().GetString());
            param && policy.CanRestore(ctx, &param->GetInfo()))
            param->SetValue(entry.GetValue());
    // Curves, surfaces and properties are held by pointer. An entry whose pointer is null leaves
    // the live value alone.
    for (const CCurveEntry& entry : m_curves)
        if (auto* curve = Lookup<ICaptureCurve>(objects, entry.GetName().GetString());
            curve && entry.GetPointer() && policy.CanRestore(ctx, &curve->GetInfo()))
            curve->SetValue(*entry.GetPointer());
    for (const CSurfaceEntry& entry : m_surfaces)
        if (auto* surface = Lookup<ICaptureSurface>(objects, entry.GetName().GetString());
            surface && entry.GetPointer() && policy.CanRestore(ctx, &surface->GetInfo()))
            surface->SetValue(*entry.GetPointer());
    for (const CStringEntry& entry : m_strings)
        if (auto* text = Lookup<ICaptureString>(objects, entry.GetName().GetString());
            text && policy.CanRestore(ctx, &text->GetInfo()))
            text->SetValue(entry.GetValue().GetString());
    for (CPropertyEntry& entry : m_properties) {
        auto* property = Lookup<ICaptureCustomProperty>(objects, entry.GetName().GetString());
        if (!property)
            continue;
        // When the commands are not yet marked as connected, for instance after
        // ResetPropertyInitializers, each entry gets a new one tied to the live property's info.
        // It runs on the stored value before SetValue passes that value on, so the order of these
        // steps matters.
        if (!m_initialized && m_factory) {
            ICustomPropertyInit* init = NewInit();
            if (init)
                init->Connect(&property->GetInfo());
            entry.SetInitCommand(init);
            if (init)
                init->Execute(entry.GetOwnPointer());
        }
        if (entry.GetPointer() && policy.CanRestore(ctx, &property->GetInfo()))
            property->SetValue(*entry.GetPointer());
    }

    // Later calls skip the connecting step above until the flag is cleared. As in Capture, the
    // result reports the presence of a factory and not whether values were set.
    m_initialized = m_factory != nullptr;
    return m_initialized;
}

bool CModelState::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    using Serialization::TStdContainerSerializer;
    bool ok = stream.WriteInt("version", kVersion);
    // Empty lists are not written. A complete read clears a list whose entry is missing, so both
    // sides agree. The write stands before "&& ok", so the remaining lists are tried even after a
    // failure.
    auto write = [&](const auto& list, const char* entry, const char* prefix) {
        if (!list.empty())
            ok = stream.WriteObject(entry, TStdContainerSerializer<std::remove_cvref_t<decltype(list)>>(&list, prefix)) && ok;
    };
    write(m_params, kParamsEntry, "p");
    write(m_curves, kCurvesEntry, "c");
    // Surfaces and strings can share a prefix because each list goes into an object entry of its
    // own.
    write(m_surfaces, kSurfacesEntry, "s");
    write(m_strings, kStringsEntry, "s");
    write(m_collectionCounts, kCountsEntry, "c");
    write(m_properties, kPropertiesEntry, "p");
    write(m_groups, kGroupsEntry, "g");
    write(m_metadata, kMetaEntry, "m");
    return ok;
}

bool CModelState::ReadLists(const Serialization::IReadDataStream& stream, int version)
{
    const bool incremental = stream.IsIncremental();
    bool ok = true;
    auto read = [&](auto& list, const char* entry, const char* prefix, auto* init) {
        using Entry = typename std::remove_cvref_t<decltype(list)>::value_type;
        Serialization::TStdContainerDeSerializer<Entry> reader(&list, prefix, init);
        const bool result = stream.ReadObject(entry, reader);
        // An entry that the stream does not have is no failure: a complete read empties the list,
        // an incremental one keeps it.
        if (!reader.WasVisited()) {
            if (!incremental)
                list.clear();
            return;
        }
        ok = result && ok;
    };
    using CNoInit = Core::TIArgCommand<CParamEntry&>;
    read(m_params, kParamsEntry, "p", static_cast<CNoInit*>(nullptr));
    read(m_curves, kCurvesEntry, "c", static_cast<Core::TIArgCommand<CCurveEntry&>*>(nullptr));
    read(m_surfaces, kSurfacesEntry, "s", static_cast<Core::TIArgCommand<CSurfaceEntry&>*>(nullptr));
    read(m_strings, kStringsEntry, "s", static_cast<Core::TIArgCommand<CStringEntry&>*>(nullptr));
    // The version decides which of the later lists are looked for: 3 gives counts and properties
    // but neither groups nor metadata. An incremental stream is searched for all of them, since it
    // may carry no version number, which DeSerializeFrom turns into 0.
    if (version >= 2 || incremental)
        read(m_collectionCounts, kCountsEntry, "c", static_cast<Core::TIArgCommand<CCountEntry&>*>(nullptr));
    CPropNameValueInit propertyInit(m_factory);
    if (version >= 3 || incremental)
        read(m_properties, kPropertiesEntry, "p", &propertyInit);
    CModelStateNameValueInit stateInit(m_factory);
    if (version >= 4 || incremental)
        read(m_groups, kGroupsEntry, "g", &stateInit);
    if (version >= 5 || incremental)
        read(m_metadata, kMetaEntry, "m", &stateInit);
    // An incremental read reports success whatever its lists returned, in line with
    // DeSerializeFrom, which does not use the result in that case.
    return ok || incremental;
}

bool CModelState::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // The bound keeps a stream with deeply nested states from exhausting the stack. A state
    // refused here has not been changed.
    if (ReadDepth() >= kMaxNesting)
        return false;
    CDepthScope depth;

    int version = 0;
    // A complete stream without a version number supplies just the params, curves, surfaces and
    // strings.
    if (!stream.ReadInt("version", version))
        version = 0;

    if (stream.IsIncremental()) {
        // Read over the captured state: what the stream leaves out keeps its value.
        if (stream.GetContext())
            m_context.Assign(*stream.GetContext());
        else
            m_context.RemoveAllAttributes();
        // Makes a later Apply leave out ResetMissing, so objects that were neither captured nor
        // read keep their values.
        m_incremental = true;
        ReadLists(stream, version);
        SortByName();
        return true;
    }

    // A complete stream is read aside and taken only when it reads well.
    CModelState read(m_factory);
    if (stream.GetContext())
        read.m_context.Assign(*stream.GetContext());
    if (!read.ReadLists(stream, version))
        return false;
    // Lists that this version does not hold are left as they were.
    if (version < 2)
        read.m_collectionCounts.swap(m_collectionCounts);
    // Each swap parks the current list in the temporary, and the final Swap brings it back. With
    // version 3 the first six lists are replaced, while groups and metadata return unchanged.
    if (version < 3)
        read.m_properties.swap(m_properties);
    if (version < 4)
        read.m_groups.swap(m_groups);
    if (version < 5)
        read.m_metadata.swap(m_metadata);
    read.SortByName();
    Swap(read);
    return true;
}

} // namespace Corvel::DataModel::Persistence
