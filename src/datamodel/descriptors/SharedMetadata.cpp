/*
 * Stores named metadata items as captures that share one lock, and answers requests for them by
 * name. Adding an item copies its descriptor, sets its default value and publishes it in the
 * dictionary, from which the proxy factory serves it. Extra factories sit in an aggregate that is
 * asked before the dictionary's items. Copying holds the source's lock, clones the factories and
 * rebuilds every recognised item with its current value.
 */
#include "datamodel/descriptors/SharedMetadata.h"

#include "datamodel/objects/ModelDynamicObject.h"

#include <memory>

namespace Corvel::DataModel::Objects {

// Aggregate.

CNamedObjectsFactoryAggregate::CNamedObjectsFactoryAggregate(const CNamedObjectsFactoryAggregate& other)
{
    // No destructor runs when a clone fails: the clones made go here.
    try {
        // Each factory is cloned, so the two aggregates share none and each deletes its own. The
        // order is kept, because it decides which factory answers first.
        for (const Runtime::IClonableNamedObjectsFactory* factory : other.m_factories)
            Add(factory->Clone());
    } catch (...) {
        for (Runtime::IClonableNamedObjectsFactory* factory : m_factories)
            delete factory;
        throw;
    }
}

CNamedObjectsFactoryAggregate::~CNamedObjectsFactoryAggregate()
{
    for (Runtime::IClonableNamedObjectsFactory* factory : m_factories)
        delete factory;
}

// The guard deletes the factory if push_back throws; it lets go only once the vector holds the
// pointer.
void CNamedObjectsFactoryAggregate::Add(Runtime::IClonableNamedObjectsFactory* factory)
{
    // Taken over also when it cannot be kept.
    std::unique_ptr<Runtime::IClonableNamedObjectsFactory> owned(factory);
    if (factory) {
        m_factories.push_back(factory);
        owned.release();
    }
}

void* CNamedObjectsFactoryAggregate::CreateObject(const char* name, const char* interfaceId, void* extra)
{
    if (!name || !interfaceId)
        return nullptr;
    // The first factory that returns an object wins, so for a name known to two factories the one
    // added earlier hides the other.
    for (Runtime::IClonableNamedObjectsFactory* factory : m_factories)
        if (void* object = factory->CreateObject(name, interfaceId, extra))
            return object;
    return nullptr;
}

bool CNamedObjectsFactoryAggregate::DestroyObject(void* object, const char* interfaceId)
{
    if (!interfaceId)
        return false;
    // The aggregate does not record which factory made an object. It offers the object to each in
    // turn until one accepts, so a factory must return false for objects that are not its own.
    for (Runtime::IClonableNamedObjectsFactory* factory : m_factories)
        if (factory->DestroyObject(object, interfaceId))
            return true;
    return false;
}

Containers::IConstValueIterator<const char*>* CNamedObjectsFactoryAggregate::CreateNamesIterator() const
{
    // The multiplexer owns the iterators it is given. Its Add leaves the position at the end, so
    // the caller must call First() before reading. A name offered by two factories appears twice.
    auto* mux = new Containers::TConstValueIteratorStdMux<const char*>();
    for (const Runtime::IClonableNamedObjectsFactory* factory : m_factories)
        mux->Add(factory->CreateNamesIterator());
    return mux;
}

// Shared metadata.

CMTSharedMetadata::CMTSharedMetadata(void* context) : m_proxies(&m_items, &m_invoker), m_context(context) {}

CMTSharedMetadata::CMTSharedMetadata(const CMTSharedMetadata& other)
    : m_proxies(&m_items, &m_invoker), m_context(other.m_context)
{
    // The source is logically unchanged; the cast is there to reach its lock.
    auto& source = const_cast<CMTSharedMetadata&>(other);
    // Held for the whole copy, so that the values and descriptors guarded by this lock are taken
    // from one state.
    System::CScopedLock lock(source.m_invoker.GetLock());
    // No destructor runs when the copy fails: the factories are held until the items are copied.
    std::unique_ptr<CNamedObjectsFactoryAggregate> factories;
    if (other.m_factories)
        factories = std::make_unique<CNamedObjectsFactoryAggregate>(*other.m_factories);
    CopyItems(other);
    // Handed to the raw member only after CopyItems can no longer throw, since the destructor that
    // deletes it would not run for a half-built object.
    m_factories = factories.release();
}

CMTSharedMetadata::~CMTSharedMetadata()
{
    // The factories go first and the pointer is cleared, so a lookup made while the items are
    // being removed does not reach a deleted aggregate. The items are removed here, while the
    // invoker whose lock they use and the proxy factory still exist.
    delete m_factories;
    m_factories = nullptr;
    m_items.RemoveAllObjects();
}

// Shared body of all the Add methods. The writable flag only chooses the interface under which the
// item is published; the returned capture can be set by the caller in both cases.
template <class CItem, class Info>
CItem* CMTSharedMetadata::AddItem(const char* name, const Info& info, bool writable)
{
    // A null, empty or already used name adds nothing, so the first item under a name stays.
    if (!name || !*name || m_items.GetObject(name))
        return nullptr;
    // Owned here until the factory takes it over (which deletes it also when it fails).
    auto owned = std::make_unique<CItem>(&m_invoker.GetLock());
    // The descriptor must come before the value, because the default is read from the item's own
    // copy. With a "locked" descriptor whose default is 1, the item starts at 1.
    owned->GetWritableInfo().CopyFrom(info);
    owned->SetValue(owned->GetInfo().GetDefaultValue());
    // From here on the plain pointer does not own the item; the object published below does.
    CItem* item = owned.release();
    CModelDynamicObjectFactory factory(nullptr, nullptr);
    Runtime::IDynamicObject* published = nullptr;
    if constexpr (std::is_same_v<CItem, CMTCaptureParam>)
        published = writable ? factory.CreateForParam(item, 1) : factory.CreateForConstParam(item, 1);
    else if constexpr (std::is_same_v<CItem, CMTCaptureString>)
        published = writable ? factory.CreateForString(item, 1) : factory.CreateForConstString(item, 1);
    else if constexpr (std::is_same_v<CItem, CMTCaptureCurve>)
        published = writable ? factory.CreateForCurve(item, 1) : factory.CreateForConstCurve(item, 1);
    else if constexpr (std::is_same_v<CItem, CMTCaptureSurface>)
        published = writable ? factory.CreateForSurface(item, 1) : factory.CreateForConstSurface(item, 1);
    else
        published = writable ? factory.CreateForCustomProperty(item, 1) : factory.CreateForConstCustomProperty(item, 1);
    m_items.AddObject(name, published, 1);
    return item;
}

CMTCaptureParam* CMTSharedMetadata::AddParam(const char* name, const IConstParamInfo& info)
{
    return AddItem<CMTCaptureParam>(name, info, true);
}
// Read-only applies to those who find the item by name. The caller can still set the value through
// the returned capture, and CopyItems depends on that.
CMTCaptureParam* CMTSharedMetadata::AddConstParam(const char* name, const IConstParamInfo& info)
{
    return AddItem<CMTCaptureParam>(name, info, false);
}
CMTCaptureString* CMTSharedMetadata::AddString(const char* name, const IConstStringInfo& info)
{
    return AddItem<CMTCaptureString>(name, info, true);
}
CMTCaptureString* CMTSharedMetadata::AddConstString(const char* name, const IConstStringInfo& info)
{
    return AddItem<CMTCaptureString>(name, info, false);
}
CMTCaptureCurve* CMTSharedMetadata::AddCurve(const char* name, const IConstCurveInfo& info)
{
    return AddItem<CMTCaptureCurve>(name, info, true);
}
CMTCaptureCurve* CMTSharedMetadata::AddConstCurve(const char* name, const IConstCurveInfo& info)
{
    return AddItem<CMTCaptureCurve>(name, info, false);
}
CMTCaptureSurface* CMTSharedMetadata::AddSurface(const char* name, const IConstSurfaceInfo& info)
{
    return AddItem<CMTCaptureSurface>(name, info, true);
}
CMTCaptureSurface* CMTSharedMetadata::AddConstSurface(const char* name, const IConstSurfaceInfo& info)
{
    return AddItem<CMTCaptureSurface>(name, info, false);
}
CMTCaptureCustomProperty* CMTSharedMetadata::AddCustomProperty(const char* name, const IConstCustomPropertyInfo& info)
{
    return AddItem<CMTCaptureCustomProperty>(name, info, true);
}
CMTCaptureCustomProperty* CMTSharedMetadata::AddConstCustomProperty(const char* name, const IConstCustomPropertyInfo& info)
{
    return AddItem<CMTCaptureCustomProperty>(name, info, false);
}

namespace {

// Describes a switch with the states Off and On. Callers pass 1 for locked and 0 for unlocked, and
// AddItem makes that default the starting value.
CParamInfo MakeLockedInfo(double defaultValue, const char* comment)
{
    return CParamInfo(0, 0, 1, defaultValue, "Locked", "", comment, new CEnumToText("Off;On", 0));
}

} // namespace

// Published read-only, so it cannot be unlocked through the name. Whichever of this and
// AddLockedMetadata runs first decides the item, as both use the name "locked".
void CMTSharedMetadata::SetAlwaysLocked()
{
    AddConstParam("locked", MakeLockedInfo(1, "Item is Locked when loading presets"));
}

// Unlike SetAlwaysLocked, publishes a writable item, so the argument is just the starting state.
void CMTSharedMetadata::AddLockedMetadata(bool locked)
{
    AddParam("locked", MakeLockedInfo(locked ? 1 : 0, "If true, item is Locked when loading presets"));
}

// The list becomes the default and so the item's value. It is read-only, whereas the lock context
// below can be changed by name.
void CMTSharedMetadata::AddPersistenceContextMetadata(const char* contexts)
{
    AddConstString("persistence_context", CStringInfo("Persistence Context", nullptr, contexts));
}

void CMTSharedMetadata::AddLockContextMetadata(const char* contexts)
{
    AddString("lock_context", CStringInfo("Lock Context", nullptr, contexts));
}

void CMTSharedMetadata::AddFactory(const Runtime::IClonableNamedObjectsFactory& factory)
{
    // The aggregate is made on first use; a null pointer means there are no extra factories.
    if (!m_factories)
        m_factories = new CNamedObjectsFactoryAggregate();
    // Stores a clone, so the caller keeps its own factory and may destroy it.
    m_factories->Add(factory.Clone());
}

void* CMTSharedMetadata::CreateObject(const char* name, const char* interfaceId, void* extra)
{
    // An extra factory's object hides an item of the same name held here.
    if (m_factories)
        if (void* object = m_factories->CreateObject(name, interfaceId, extra))
            return object;
    return m_proxies.CreateObject(name, interfaceId, extra);
}

bool CMTSharedMetadata::DestroyObject(void* object, const char* interfaceId)
{
    // Objects that no extra factory recognises are left to the proxy factory.
    if (m_factories && m_factories->DestroyObject(object, interfaceId))
        return true;
    return m_proxies.DestroyObject(object, interfaceId);
}

Containers::IConstValueIterator<const char*>* CMTSharedMetadata::CreateNamesIterator() const
{
    Containers::IConstValueIterator<const char*>* items = m_items.CreateNamesIterator();
    Containers::IConstValueIterator<const char*>* extra = m_factories ? m_factories->CreateNamesIterator() : nullptr;
    // The multiplexer takes both iterators. Own names come first here, though lookup asks the
    // extra factories first, and a name present in both is listed twice.
    if (items && extra)
        return new Containers::TConstValueIteratorMux<const char*>(items, extra);
    return items ? items : extra;
}

Runtime::IClonableNamedObjectsFactory* CMTSharedMetadata::Clone() const
{
    auto* clone = new CMTSharedMetadata(*this);
    // The copy constructor carries the context over; a clone must not keep it, since it belongs to
    // the original's owner.
    clone->m_context = nullptr;
    return clone;
}

void CMTSharedMetadata::CopyItems(const CMTSharedMetadata& other)
{
    // Two iterators walk the same dictionary in step, one for objects and one for names. The
    // pairing relies on both using the same order, and on the source's lock held by the caller.
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> it(other.m_items.CreateIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(other.m_items.CreateNamesIterator());
    if (!it || !names)
        return;
    for (it->First(), names->First(); !it->IsDone() && !names->IsDone(); it->Next(), names->Next()) {
        const Runtime::IDynamicObject* item = it->GetValue();
        const char* name = names->GetValue();
        if (!item)
            continue;
        auto copy = [&](auto* source, auto add) {
            // False means the item lacks this interface and the next one is tried. True ends the
            // search, even if the name was taken and nothing was added.
            if (!source)
                return false;
            // Adding sets the default, so the current value has to follow: an item with default 0
            // and value 1 arrives first as 0 and is then set to 1.
            if (auto* added = (this->*add)(name, source->GetInfo()))
                added->SetValue(source->GetValue());
            return true;
        };
        // The null argument only carries the wanted type. The cast is unchecked, so each type must
        // be paired with its own interface id.
        auto find = [&](auto* typed, const char* id) {
            return static_cast<decltype(typed)>(item->GetInterface(id));
        };
        // Within each kind the writable interface is tried before the read-only one; the other way
        // round, an item that offers both would be copied as read-only. The chain stops at the
        // first match, and an item matching none is left out.
        copy(find((const ICaptureParam*)nullptr, Guids::kICaptureParam), &CMTSharedMetadata::AddParam) ||
            copy(find((const IConstCaptureParam*)nullptr, Guids::kIConstCaptureParam), &CMTSharedMetadata::AddConstParam) ||
            copy(find((const ICaptureString*)nullptr, Guids::kICaptureString), &CMTSharedMetadata::AddString) ||
            copy(find((const IConstCaptureString*)nullptr, Guids::kIConstCaptureString), &CMTSharedMetadata::AddConstString) ||
            copy(find((const ICaptureCurve*)nullptr, Guids::kICaptureCurve), &CMTSharedMetadata::AddCurve) ||
            copy(find((const IConstCaptureCurve*)nullptr, Guids::kIConstCaptureCurve), &CMTSharedMetadata::AddConstCurve) ||
            copy(find((const ICaptureSurface*)nullptr, Guids::kICaptureSurface), &CMTSharedMetadata::AddSurface) ||
            copy(find((const IConstCaptureSurface*)nullptr, Guids::kIConstCaptureSurface), &CMTSharedMetadata::AddConstSurface) ||
            copy(find((const ICaptureCustomProperty*)nullptr, Guids::kICaptureCustomProperty),
                 &CMTSharedMetadata::AddCustomProperty) ||
            copy(find((const IConstCaptureCustomProperty*)nullptr, Guids::kIConstCaptureCustomProperty),
                 &CMTSharedMetadata::AddConstCustomProperty);
    }
}

} // namespace Corvel::DataModel::Objects
