/*
 * Adds one model's objects to another model's dictionary under prefixed ids, and hooks change
 * listeners to the values beneath a descriptor. Both exposure functions meet in AddUnowned, which
 * filters a snapshot taken by EntriesOf and adds the rest. ConnectNamedObjects walks named objects
 * recursively and hands the providers, callbacks and nested descriptors it keeps to the model,
 * which then decides their lifetime. LoadModelFile stands apart and runs a parser and a factory
 * for one file.
 */
#include "appengine/model/ModelObjectsExposure.h"

#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "core/objects/ClassIds.h"
#include "core/events/Events.h"
#include "core/text/StringFunctions.h"
#include "core/events/Values.h"
#include "serialization/ValueSerialization.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::AppEngine {

namespace {

constexpr char kValueChangedProviderId[] = "{DC3A7CEB-F679-4717-9E05-43AA308C0208}";
// Descriptors whose named objects hold descriptors again are followed this deep at most, so that
// a factory answering itself cannot recurse without end.
constexpr int kMaxNamedObjectsDepth = 16;

// With the prefix "shared" the name "title" becomes "shared.title"; with a null or empty prefix it
// stays "title". Names that yield no object are left out.
std::vector<std::pair<std::string, Runtime::IDynamicObject*>> EntriesOf(const IConstAppObjectsDictionary& dictionary, const char* prefix)
{
    const std::string head = Core::IsStringEmpty(prefix) ? std::string() : std::string(prefix) + ".";
    std::vector<std::pair<std::string, Runtime::IDynamicObject*>> entries;
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> names{dictionary.CreateNamesIterator()}) {
        for (names->First(); !names->IsDone(); names->Next())
            if (Runtime::IDynamicObject* object = dictionary.GetObject(names->GetValue()))
                entries.emplace_back(head + names->GetValue(), object);
    }
    return entries;
}

// Both sets are asked about the prefixed id, not the source's own name. A null filter lets
// everything through, and an id that both sets accept is left out. Skipped objects are no
// failures, so a source with nothing to add gives true.
bool AddUnowned(ISkinModel& target, const IConstAppObjectsDictionary& source, const char* prefix, ISkinModelExposure* filter,
                ISkinModelExposure* exclusions)
{
    bool result = true;
    // Names first: adding to the target must not run while the source is walked.
    for (const auto& [id, object] : EntriesOf(source, prefix)) {
        if (filter && !filter->IsExposed(id.c_str()))
            continue;
        if (exclusions && exclusions->IsExposed(id.c_str()))
            continue;
        // AddObject stands before the && so that one refused id does not keep the later ones from
        // being added.
        result = target.GetObjects().AddObject(id.c_str(), object, 0) && result;
    }
    return result;
}

// Gives an object made by a named-objects factory back to that factory.
class CFactoryObjectRelease : public virtual Core::IDestroy {
public:
    // Nothing is copied: the factory must outlive this object, and the id text must stay valid
    // until the destructor passes it back.
    CFactoryObjectRelease(Runtime::INamedObjectsFactory& factory, void* object, const char* interfaceId)
        : m_factory(factory), m_object(object), m_interfaceId(interfaceId)
    {
    }
    ~CFactoryObjectRelease() override { m_factory.DestroyObject(m_object, m_interfaceId); }
    CFactoryObjectRelease(const CFactoryObjectRelease&) = delete;
    CFactoryObjectRelease& operator=(const CFactoryObjectRelease&) = delete;

private:
    Runtime::INamedObjectsFactory& m_factory;
    void* m_object;
    const char* m_interfaceId;
};

// Calls itself for each nested descriptor. Depth starts at 0, so levels 0 to 15 are walked and a
// call at 16 returns at once.
void ConnectNamedObjects(ISkinModel& model, const DataModel::IConstObjectInfo& info, Core::ICommand* first, Core::ICommand* second,
                         int depth)
{
    // The factory hands out new objects; the descriptor itself stays unchanged.
    auto* factory = const_cast<Runtime::IClonableNamedObjectsFactory*>(info.GetNamedObjectsFactory());
    if (!factory || (!first && !second) || depth >= kMaxNamedObjectsDepth)
        return;
    std::vector<std::string> names;
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> iterator{factory->CreateNamesIterator()}) {
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            names.emplace_back(iterator->GetValue() ? iterator->GetValue() : "");
    }
    for (const std::string& name : names) {
        // This object only shows whether the name has a serializable value. A name without one is
        // passed over entirely, its nested descriptor included.
        void* probe = factory->CreateObject(name.c_str(), Serialization::kIValueSerializableId, nullptr);
        if (!probe)
            continue;
        factory->DestroyObject(probe, Serialization::kIValueSerializableId);
        if (void* provider = factory->CreateObject(name.c_str(), kValueChangedProviderId, model.GetThreadInvoker())) {
            // Handed over before the callbacks, the provider is released after them, so its event
            // still exists when they go.
            model.AddOwnedObject(new CFactoryObjectRelease(*factory, provider, kValueChangedProviderId));
            auto& events = static_cast<Core::IValueChangedEventProvider*>(provider)->GetValueChangedEventProvider();
            for (Core::ICommand* listener : {first, second})
                if (listener)
                    AddOwnedObject(&model, new CoreUtilities::CCallbackHelper(events, *listener));
        }
        if (void* nested = factory->CreateObject(name.c_str(), Guids::kIConstObjectInfo, nullptr)) {
            // The value objects made below go back to the nested descriptor's factory when the
            // model goes, so the descriptor stays until then (handed over first, it goes last).
            model.AddOwnedObject(new CFactoryObjectRelease(*factory, nested, Guids::kIConstObjectInfo));
            ConnectNamedObjects(model, *static_cast<DataModel::IConstObjectInfo*>(nested), first, second, depth + 1);
        }
    }
}

} // namespace

bool ExposeModelObjects(ISkinModel& target, ISkinModel& source, ISkinModelExposure* filter)
{
    return AddUnowned(target, source.GetExposedObjects(), source.GetId(), filter, nullptr);
}

bool ExposeModelObjectsExcept(ISkinModel& target, ISkinModel& source, ISkinModelExposure* filter, ISkinModelExposure* exclusions)
{
    return AddUnowned(target, source.GetObjects(), source.GetId(), filter, exclusions);
}

void ConnectNamedObjectListeners(ISkinModel& model, const DataModel::IConstObjectInfo& info, Core::ICommand* first,
                                 Core::ICommand* second)
{
    ConnectNamedObjects(model, info, first, second, 0);
}

bool LoadModelFile(const char* path, ISkinModel& model, Core::IMessageLog& log, ModelLoadCallback callback)
{
    CSkinParser parser(&log);
    // Parser and factory live only for this call, so the callback must leave nothing behind that
    // refers to the factory.
    CSkinModelFactory factory(log, parser, model, nullptr);
    if (callback)
        callback(factory, path);
    return factory.ParseFile(path, true);
}

} // namespace Corvel::AppEngine
