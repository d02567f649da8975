// The persistent part of a skin model: change tracking of the persistent objects (values,
// collection counts, serializable metadata) and their saved "state" entry.

#include "appengine/model/SkinModel.h"

#include "serialization/ValueSerialization.h"

namespace Corvel::AppEngine {

using CoreUtilities::CCallbackHelper;
using Runtime::IDynamicObject;

namespace {

// A metadata descriptor nested deeper than this is not tracked.
constexpr int kMaxTrackedMetadataDepth = 16;

// Hands an object back to the factory that made it, under the same interface id it was created
// with.
void ReleaseCreated(Runtime::INamedObjectsFactory* factory, void* object, const char* interfaceId)
{
    factory->DestroyObject(object, interfaceId);
}

// The event that tells a persistent object changed: its value, else its collection count.
Core::IEventProvider* TrackedEvent(IDynamicObject* object)
{
    // GetInterface is asked by id, and the cast relies on that id: the two must be changed
    // together.
    if (auto* values = static_cast<Core::IValueChangedEventProvider*>(
            object->GetInterface(DataModel::ModelIds::kIValueChangedEventProvider)))
        return &values->GetValueChangedEventProvider();
    // Reached only without a value event, so an object that offers both is tracked by its value
    // alone.
    if (auto* collection = static_cast<DataModel::ICollection*>(object->GetInterface(Guids::kICollection)))
        return &collection->GetCountChangedEventProvider();
    return nullptr;
}

// Tells an entry that is there but unreadable from one that is missing.
class CVisitedState : public Serialization::IDeSerialize {
public:
    explicit CVisitedState(Serialization::IDeSerialize& target) : m_target(target) {}
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        // Set before the read, so that an entry whose content fails to read still counts as
        // visited.
        m_visited = true;
        return m_target.DeSerializeFrom(stream);
    }
    bool WasVisited() const { return m_visited; }

private:
    // Held by reference: the target must outlive this wrapper.
    Serialization::IDeSerialize& m_target;
    bool m_visited = false;
};

} // namespace

CSkinModel::CMetadataListener::~CMetadataListener()
{
    // The two helpers were built on the event provider of source, so they go before it. Deleting
    // nested recurses, but no deeper than kMaxTrackedMetadataDepth lets chains be built.
    delete marked;
    delete listener;
    delete source;
    delete nested;
    // Iterative: a descriptor may have many names.
    CMetadataListener* link = next;
    next = nullptr;
    while (link) {
        CMetadataListener* following = link->next;
        // Cut off first, so that the destructor of this link finds no next and does not walk the
        // rest of the chain, which this loop deletes itself.
        link->next = nullptr;
        delete link;
        link = following;
    }
}

// A null object is looked up by id. Returns false when there is none or when m_persistent refuses
// it; in both cases nothing has been tracked, so there is nothing to undo.
bool CSkinModel::AddPersistentObject(const char* id, IDynamicObject* object, bool marked)
{
    if (!object)
        object = m_objects.GetObject(id);
    if (!object)
        return false;
    if (!m_persistent.AddObject(id, object, 0))
        return false;
    Track(object, marked);
    return true;
}

// Connects the object's own event and the events of its metadata to the state change command, and
// when marked to the second command as well. An object without an event of its own can still have
// its metadata tracked.
void CSkinModel::Track(IDynamicObject* object, bool marked)
{
    Core::IEventProvider* provider = TrackedEvent(object);
    if (provider) {
        provider->AddListener(m_stateChangeCommand);
        if (marked)
            provider->AddListener(m_markedStateChangeCommand);
    }
    auto* info = static_cast<const DataModel::IConstObjectInfo*>(object->GetInterface(Guids::kIConstObjectInfo));
    // An object that has a chain keeps it. The map owns chains by plain pointer, and emplace would
    // not take a second one for the same key, which would leave that chain without an owner.
    if (info && m_metadataListeners.find(object) == m_metadataListeners.end()) {
        if (CMetadataListener* chain = BuildMetadataChain(*info, marked, 0))
            m_metadataListeners.emplace(object, chain);
    }
}

// Takes back what Track set up. It is not told whether the object was marked, so it removes both
// commands.
void CSkinModel::Untrack(IDynamicObject* object)
{
    Core::IEventProvider* provider = TrackedEvent(object);
    if (provider) {
        provider->RemoveListener(&m_stateChangeCommand);
        provider->RemoveListener(&m_markedStateChangeCommand);
    }
    if (auto found = m_metadataListeners.find(object); found != m_metadataListeners.end()) {
        CMetadataListener* chain = found->second;
        // Erased before the delete, so the map holds no pointer to a dead chain while the
        // destructors run.
        m_metadataListeners.erase(found);
        delete chain;
    }
}

// Makes one link for each name that is serializable and has something to listen to, and calls
// itself for nested descriptors. The caller owns the returned first link; null means there is
// nothing to track.
CSkinModel::CMetadataListener* CSkinModel::BuildMetadataChain(const DataModel::IConstObjectInfo& info, bool marked, int depth)
{
    // Track starts at 0, so levels 0 to 15 are built and level 16 ends the recursion, even for
    // descriptors that nest without end.
    if (depth >= kMaxTrackedMetadataDepth)
        return nullptr;
    auto* factory = const_cast<Runtime::IClonableNamedObjectsFactory*>(info.GetNamedObjectsFactory());
    if (!factory)
        return nullptr;
    Containers::IConstValueIterator<const char*>* names = factory->CreateNamesIterator();
    if (!names)
        return nullptr;
    CMetadataListener* first = nullptr;
    CMetadataListener* last = nullptr;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        if (!name)
            continue;
        // Only what is saved is tracked.
        void* serializable = factory->CreateObject(name, Serialization::kIValueSerializableId, nullptr);
        if (!serializable)
            continue;
        // Created only to learn whether the name can be saved, so it is given back at once.
        ReleaseCreated(factory, serializable, Serialization::kIValueSerializableId);

        auto* link = new CMetadataListener();
        // Unlike the probe above, this object stays with the link, because the helpers listen to
        // its event for as long as the link lives.
        if (void* source = factory->CreateObject(name, DataModel::ModelIds::kIValueChangedEventProvider, m_invoker)) {
            link->source = static_cast<Core::IValueChangedEventProvider*>(source);
            link->listener = new CCallbackHelper(link->source->GetValueChangedEventProvider(), m_stateChangeCommand);
            if (marked)
                link->marked = new CCallbackHelper(link->source->GetValueChangedEventProvider(), m_markedStateChangeCommand);
        }
        if (void* nested = factory->CreateObject(name, Guids::kIConstObjectInfo, nullptr)) {
            link->nested = BuildMetadataChain(*static_cast<const DataModel::IConstObjectInfo*>(nested), marked, depth + 1);
            ReleaseCreated(factory, nested, Guids::kIConstObjectInfo);
        }
        // Neither a value event nor a nested chain: the link would watch nothing, so it is dropped
        // before it joins the chain.
        if (!link->source && !link->nested) {
            delete link;
            continue;
        }
        // Appending at the end keeps the links in the order of the names iterator.
        if (last)
            last->next = link;
        else
            first = link;
        last = link;
    }
    delete names;
    return first;
}

bool CSkinModel::SaveState(CModelState& state, Context context, bool incremental) const
{
    return state.Capture(m_persistent, context, incremental);
}

// Writes the state into the persistent objects with the model disabled, then enables it again only
// if it was enabled before: a model that was off stays off. The result is that of Apply.
bool CSkinModel::LoadState(CModelState& state)
{
    const bool wasEnabled = m_enabled;
    if (wasEnabled)
        SetEnabled(false);
    const bool applied = state.Apply(m_persistent);
    if (wasEnabled)
        SetEnabled(true);
    return applied;
}

// Writes a full capture, not an incremental one, under the same "state" name that DeSerializeFrom
// reads.
bool CSkinModel::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    CModelState state(m_factory.GetCustomPropertyInitFactory());
    SaveState(state, stream.GetContext(), false);
    return stream.WriteObject("state", state);
}

// On a full stream, a missing entry applies a cleared state and a damaged one applies nothing;
// both return false. The result therefore tells whether the entry was read, not whether the
// objects were touched.
bool CSkinModel::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    CModelState state(m_factory.GetCustomPropertyInitFactory());
    // An incremental stream starts from a capture of the present objects rather than from an empty
    // state.
    if (stream.IsIncremental())
        SaveState(state, stream.GetContext(), true);
    CVisitedState visit(state);
    const bool read = stream.ReadObject("state", visit);
    if (!read && !stream.IsIncremental()) {
        // ReadObject returns false in both cases; only the visit tells a damaged entry from a
        // missing one.
        if (visit.WasVisited()) {
            // A damaged entry must not wipe the values: they stay as they are.
            if (Core::IMessageLog* log = m_objects.GetMessageLog())
                log->LogMessage(Core::IMessageLog::kError, "The saved skin state is damaged: its values were not restored.", 0);
            return false;
        }
        state.Clear();
    }
    LoadState(state);
    return read;
}

} // namespace Corvel::AppEngine
