/*
 * Publishes values, actions, collections, groups and events as dynamic objects in m_objects under
 * string ids, with derived entries beside them, such as "gain.min" or "gain.value_changed" for a
 * parameter "gain". The AddObject overloads reduce their argument to a const face, an optional
 * writable face and registration details, then share one path per family: main entry, adoption,
 * derived entries. An exposure filter decides id by id, and a hidden id counts as success. Lists
 * record what to update, pause, disconnect and delete; enabling works through them, and teardown
 * must disconnect first, then drop the entries, then delete the adopted objects.
 */
#include "appengine/model/SkinModel.h"

#include "core/diagnostics/Check.h"
#include "datamodel/links/ParamToStringLink.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/values/ValueWrappers.h"
#include "serialization/ValueSerialization.h"

#include <cstring>
#include <limits>

namespace Corvel::AppEngine {

using namespace DataModel;
using namespace DataModel::Objects;
using CoreUtilities::CCallbackHelper;
using CoreUtilities::CEventProviderMux;
using CoreUtilities::TDestroyAdapter;
using Runtime::CDynamicObject;
using Runtime::IDynamicObject;

namespace {

// Metadata values publish their own metadata; a descriptor chain deeper than this is cut.
constexpr int kMaxMetadataDepth = 16;
// The lowest finite double is -kLargest; numeric_limits<double>::min() is the smallest positive
// normal value and can't serve as the lower end of an open range.
constexpr double kLargest = std::numeric_limits<double>::max();

// Builds entry ids and display names alike: Join("gain", ".min") gives "gain.min". A null id
// counts as empty, so the result is then the suffix alone.
std::string Join(const char* id, const char* suffix)
{
    std::string text(id ? id : "");
    text += suffix;
    return text;
}

// A null filter exposes everything. Callers ask before they create a derived object, so a hidden
// id costs no wrapper and leaves nothing to delete.
bool Exposes(ISkinModelExposure* filter, const std::string& id)
{
    return !filter || filter->IsExposed(id.c_str());
}

template <class X>
Core::IDestroy* AdoptIf(int owned, X* object)
{
    // Just the value 1 hands the object over. With another value the caller stays the owner and
    // must keep the object alive while entries point to it. The adapter gives unrelated types the
    // common IDestroy base that m_owned stores; it is created before the shared add path runs, so
    // that path has to take it over even when the add fails.
    return owned == 1 ? new TDestroyAdapter<X>(object) : nullptr;
}

std::string NameWith(const IConstObjectInfo& info, const char* suffix)
{
    return Join(info.GetName(), suffix);
}

// The dynamic object of each kind, writable when the writable face is given.
CDynamicObject* MakeEntry(CModelDynamicObjectFactory& f, IConstCaptureParam* c, ICaptureParam* w, int extra)
{
    // extra is 1 exactly when AddValue adds the refresh-time interface to the new entry
    // afterwards, otherwise 0. The overloads below follow the same pattern, and the static types
    // of c and w pick the kind at compile time.
    return w ? f.CreateParamObject(w, 0, extra) : f.CreateConstParamObject(c, 0, extra);
}
CDynamicObject* MakeEntry(CModelDynamicObjectFactory& f, IConstCaptureString* c, ICaptureString* w, int extra)
{
    return w ? f.CreateStringObject(w, 0, extra) : f.CreateConstStringObject(c, 0, extra);
}
CDynamicObject* MakeEntry(CModelDynamicObjectFactory& f, IConstCaptureCurve* c, ICaptureCurve* w, int extra)
{
    return w ? f.CreateCurveObject(w, 0, extra) : f.CreateConstCurveObject(c, 0, extra);
}
CDynamicObject* MakeEntry(CModelDynamicObjectFactory& f, IConstCaptureSurface* c, ICaptureSurface* w, int extra)
{
    return w ? f.CreateSurfaceObject(w, 0, extra) : f.CreateConstSurfaceObject(c, 0, extra);
}
CDynamicObject* MakeEntry(CModelDynamicObjectFactory& f, IConstCaptureCustomProperty* c, ICaptureCustomProperty* w, int extra)
{
    return w ? f.CreateCustomPropertyObject(w, 0, extra) : f.CreateConstCustomPropertyObject(c, 0, extra);
}

// Describes a flag as a parameter with the range 0 to 1 and the default 0. Shared by the
// ".running" entry of actions and the ".capturing" entry of values and groups.
void SetBooleanInfo(CParamInfo& info, const std::string& name)
{
    info.SetType(0);
    info.SetMin(0);
    info.SetMax(1);
    info.SetDefaultValue(0);
    info.SetName(name.c_str());
}

Runtime::INamedObjectsFactory* MetadataOf(const IConstObjectInfo& info)
{
    // Factories create on request; the descriptor only hands its factory out read-only.
    return const_cast<Runtime::IClonableNamedObjectsFactory*>(info.GetNamedObjectsFactory());
}

} // namespace

// Counts bytes up to the terminating zero, not characters: "abc" gives 3, while a character stored
// in two bytes adds 2. A missing string object or a null value gives 0, and a length beyond int is
// cut to the largest int rather than wrapping to a negative number.
int CStringLength::GetLength() const
{
    const char* text = m_string ? m_string->GetValue() : nullptr;
    if (!text)
        return 0;
    const std::size_t length = std::strlen(text);
    return length > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(length);
}

// What AddValue has to know beyond the const and writable faces. form chooses the list the object
// joins: a wrapper goes to m_disconnect, a proxy or timer proxy to m_proxyUpdates, the base form
// to neither. refresh puts a further interface on the main entry, and captureParam switches to the
// entries that can edit the descriptor. The pointers refer to the object being added and own
// nothing.
struct CSkinModel::CFace {
    EForm form = EForm::kBase;
    Core::IDisconnect* disconnect = nullptr;
    IProxyValueUpdate* update = nullptr;
    System::IRefreshTime* refresh = nullptr;
    CCaptureParam* captureParam = nullptr;
};

CSkinModel::CSkinModel(System::ITimerProvider* timers, System::IThreadInvoker* invoker, ICustomPropertyInitFactory* initFactory,
                       Core::IMessageLog* log)
    : m_timers(timers), m_invoker(invoker), m_objects(log), m_stateChangeCommand(this, &CSkinModel::OnStateChange),
      m_markedStateChangeCommand(this, &CSkinModel::OnMarkedStateChange),
      m_factory(&GetDataModelPersistencyPolicy(), initFactory)
{
}

CSkinModel::~CSkinModel()
{
    // Clear starts with DisconnectAll too; that second pass finds the model disabled already and
    // the update, pause and disconnect lists empty, so registered objects are disconnected once.
    DisconnectAll();
    Clear();
}

// ---- base adds -------------------------------------------------------------------------------

template <class T, class I>
bool CSkinModel::AddValue(const char* id, const CFace& face, TConst<T, I>* constObject, TWritable<T, I>* object,
                          ISkinModelExposure* filter, int owned, Core::IDestroy* adopted)
{
    // Common path of the value kinds. When the filter hides the main id, result stays true and the
    // derived ids are still offered to the filter, so "gain.min" can be exposed while "gain" is
    // not.
    bool result = true;
    bool added = false;
    const bool exposed = !filter || filter->IsExposed(id);
    if (exposed) {
        CDynamicObject* entry = MakeEntry(m_factory, constObject, object, face.refresh ? 1 : 0);
        // The entry refers to the interface without owning it; the object belongs to m_owned or to
        // the caller.
        if (face.refresh)
            entry->AddInterface<System::IRefreshTime>(face.refresh, false, kIRefreshTimeId);
        result = m_objects.AddObject(id, entry, 1);
        added = result;
    }
    // Descriptor entries are tried only when the main entry was accepted or hidden. A rejected
    // main entry, for which result is false here, skips them.
    if (result)
        result = AddDescriptorEntries(id, constObject->GetInfo(), filter);
    // Adoption comes before the failure return, so ownership passes to the model whatever the
    // outcome and a caller with owned == 1 must not delete the object after a false result. It
    // also comes before the derived entries are built: their wrappers and links refer to this
    // object, and a later place in m_owned means they are deleted before it.
    if (owned == 1 && adopted)
        AddOwnedObject(adopted);
    if (!result)
        return false;
    // A timer proxy joins the update list as soon as its main entry exists, so the result of the
    // derived entries below has no say in it. A plain proxy is registered further down.
    if (face.form == EForm::kTimerProxy && added && face.update)
        m_proxyUpdates.push_back(face.update);
    // A CCaptureParam gets entries that write to its descriptor; other values get the set chosen
    // by overload on their type. A non-null object tells that overload to add the capture actions
    // as well.
    const bool entries = face.captureParam ? AddCaptureParamEntries(id, face.captureParam, filter)
                                           : AddKindEntries(id, constObject, object != nullptr, filter);
    // Both results are computed before they are combined, so a failed kind entry doesn't keep the
    // change event from being published.
    const bool changed = AddValueChanged(Join(id, ".value_changed"), constObject->GetValueChangedEventProvider(), filter);
    result = entries && changed;
    // Wrappers and plain proxies are registered last, after each entry has succeeded and only when
    // the main id is exposed.
    if (result && exposed) {
        if (face.form == EForm::kWrapper && face.disconnect)
            m_disconnect.push_back(face.disconnect);
        else if (face.form == EForm::kProxy && face.update)
            m_proxyUpdates.push_back(face.update);
    }
    return result;
}

// Stamps out six AddObject overloads for one value kind: writable, proxy and timer proxy, each
// also in a const form. The writable forms pass the object as both faces; the const forms pass
// nullptr as the second, which makes MakeEntry build a read-only entry and leaves out the capture
// actions. The proxy forms fill in the face, so that the update list can reach the object through
// IProxyValueUpdate.
#define CORVEL_SKIN_MODEL_ADDS(T, I)                                                                                        \
    bool CSkinModel::AddObject(const char* id, TWritable<T, I>* object, ISkinModelExposure* filter, int owned)              \
    {                                                                                                                       \
        return AddValue<T, I>(id, CFace{}, object, object, filter, owned, AdoptIf(owned, object));                          \
    }                                                                                                                       \
    bool CSkinModel::AddObject(const char* id, TProxy<T, I>* object, ISkinModelExposure* filter, int owned)                 \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kProxy;                                                                                          \
        face.update = object;                                                                                               \
        TWritable<T, I>* base = object;                                                                                     \
        return AddValue<T, I>(id, face, base, base, filter, owned, AdoptIf(owned, base));                                   \
    }                                                                                                                       \
    bool CSkinModel::AddObject(const char* id, TTimerProxy<T, I>* object, ISkinModelExposure* filter, int owned)            \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kTimerProxy;                                                                                     \
        face.update = object;                                                                                               \
        face.refresh = object;                                                                                              \
        return AddValue<T, I>(id, face, object, object, filter, owned, AdoptIf(owned, object));                             \
    }                                                                                                                       \
    bool CSkinModel::AddObject(const char* id, TConst<T, I>* object, ISkinModelExposure* filter, int owned)                 \
    {                                                                                                                       \
        return AddValue<T, I>(id, CFace{}, object, nullptr, filter, owned, AdoptIf(owned, object));                         \
    }                                                                                                                       \
    bool CSkinModel::AddObject(const char* id, TConstProxy<T, I>* object, ISkinModelExposure* filter, int owned)            \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kProxy;                                                                                          \
        face.update = object;                                                                                               \
        TConst<T, I>* base = object;                                                                                        \
        return AddValue<T, I>(id, face, base, nullptr, filter, owned, AdoptIf(owned, base));                                \
    }                                                                                                                       \
    bool CSkinModel::AddObject(const char* id, TConstTimerProxy<T, I>* object, ISkinModelExposure* filter, int owned)       \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kTimerProxy;                                                                                     \
        face.update = object;                                                                                               \
        face.refresh = object;                                                                                              \
        return AddValue<T, I>(id, face, object, nullptr, filter, owned, AdoptIf(owned, object));                            \
    }

// A wrapper is registered for Disconnect instead of for updates. This const form passes no
// writable face.
#define CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD(T, I)                                                                           \
    bool CSkinModel::AddObject(const char* id, TConstWrapper<T, I>* object, ISkinModelExposure* filter, int owned)          \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kWrapper;                                                                                        \
        face.disconnect = object;                                                                                           \
        TConst<T, I>* base = object;                                                                                        \
        return AddValue<T, I>(id, face, base, nullptr, filter, owned, AdoptIf(owned, base));                                \
    }

// As the const form above, but the base serves as both faces, so the entry is writable and capture
// actions are added.
#define CORVEL_SKIN_MODEL_WRAPPER_ADD(T, I)                                                                                 \
    bool CSkinModel::AddObject(const char* id, TWrapper<T, I>* object, ISkinModelExposure* filter, int owned)               \
    {                                                                                                                       \
        CFace face;                                                                                                         \
        face.form = EForm::kWrapper;                                                                                        \
        face.disconnect = object;                                                                                           \
        TWritable<T, I>* base = object;                                                                                     \
        return AddValue<T, I>(id, face, base, base, filter, owned, AdoptIf(owned, base));                                   \
    }

// The five value kinds get the six common overloads. Const wrappers exist for four of them, not
// for custom properties, and writable wrappers for parameters and strings alone. A new kind needs
// its line here as well as a MakeEntry and an AddDescriptorEntries overload for its types.
CORVEL_SKIN_MODEL_ADDS(double, ParamI)
CORVEL_SKIN_MODEL_ADDS(CurveT, CurveI)
CORVEL_SKIN_MODEL_ADDS(const char*, StringI)
CORVEL_SKIN_MODEL_ADDS(SurfaceT, SurfaceI)
CORVEL_SKIN_MODEL_ADDS(PropertyT, PropertyI)
CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD(double, ParamI)
CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD(CurveT, CurveI)
CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD(const char*, StringI)
CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD(SurfaceT, SurfaceI)
CORVEL_SKIN_MODEL_WRAPPER_ADD(double, ParamI)
CORVEL_SKIN_MODEL_WRAPPER_ADD(const char*, StringI)

#undef CORVEL_SKIN_MODEL_ADDS
#undef CORVEL_SKIN_MODEL_CONST_WRAPPER_ADD
#undef CORVEL_SKIN_MODEL_WRAPPER_ADD

bool CSkinModel::AddObject(const char* id, CCaptureParam* object, ISkinModelExposure* filter, int owned)
{
    // The form stays kBase, so the object joins neither the update nor the disconnect list.
    // Setting captureParam is what makes ".min", ".max", ".default", ".unit" and ".name" writable.
    CFace face;
    face.captureParam = object;
    return AddValue<double, ParamI>(id, face, object, object, filter, owned, AdoptIf(owned, object));
}

// Adds the action entry, then ".running", ".name" and the metadata. disconnect and update are the
// action's optional further faces: the wrapper overload passes the first, the proxy overload the
// second, and the plain one neither.
bool CSkinModel::AddActionObject(const char* id, IConstAction* action, ISkinModelExposure* filter, int owned,
                                 Core::IDestroy* adopted, Core::IDisconnect* disconnect, IProxyValueUpdate* update)
{
    bool result = true;
    const bool exposed = !filter || filter->IsExposed(id);
    if (exposed)
        result = m_objects.AddObject(id, m_factory.CreateForAction(action, 0), 1);
    // As with values, the action is adopted before a failure can return and before the wrappers
    // that refer to it, so those are deleted first.
    if (owned == 1 && adopted)
        AddOwnedObject(adopted);
    if (!result)
        return false;
    const IConstActionInfo& info = action->GetInfo();
    bool entries = true;
    const std::string runningId = Join(id, ".running");
    if (Exposes(filter, runningId)) {
        // The wrapper stores no state of its own choosing: the function asks the action whether it
        // runs, and the action's running-changed event serves as the wrapper's change event.
        auto* running = new TConstCaptureValueWrapper<IConstAction, IConstParamInfo, CParamInfo, bool>(
            action, [](IConstAction* a) { return a->IsRunning(); }, &action->GetRunningChangedEventProvider());
        SetBooleanInfo(running->GetWritableInfo(), NameWith(info, " Running"));
        running->GetWritableInfo().SetValueToText(new CEnumToText("stopped;running", 0), true);
        // The call stands left of && so that it runs even when an earlier entry failed. Swapping
        // the operands would skip the remaining entries after the first failure.
        entries = AddSubValue(runningId, static_cast<IConstCaptureParam*>(running), filter) && entries;
    }
    const std::string nameId = Join(id, ".name");
    if (Exposes(filter, nameId)) {
        // The wrapper takes a non-const source pointer, hence the cast; the function it is given
        // only reads the name. The info must live as long as the wrapper does.
        auto* name = new TConstCaptureValueWrapper<IConstObjectInfo, IConstStringInfo, CStringInfo, const char*>(
            const_cast<IConstActionInfo*>(&info), [](IConstObjectInfo* i) { return i->GetName(); },
            &info.GetInfoChangedEventProvider());
        name->GetWritableInfo().SetName(NameWith(info, " Name").c_str());
        name->GetWritableInfo().SetDefaultValue(info.GetName());
        entries = AddSubValue(nameId, static_cast<IConstCaptureString*>(name), filter) && entries;
    }
    entries = AddMetadata(id, info, filter) && entries;
    // Registration waits for each derived entry to succeed, and a hidden action is not registered
    // at all.
    if (entries && exposed) {
        if (disconnect)
            m_disconnect.push_back(disconnect);
        if (update)
            m_proxyUpdates.push_back(update);
    }
    return entries;
}

bool CSkinModel::AddObject(const char* id, IConstAction* object, ISkinModelExposure* filter, int owned)
{
    return AddActionObject(id, object, filter, owned, AdoptIf(owned, object), nullptr, nullptr);
}

bool CSkinModel::AddObject(const char* id, IConstActionProxy* object, ISkinModelExposure* filter, int owned)
{
    IConstAction* base = object;
    return AddActionObject(id, base, filter, owned, AdoptIf(owned, base), nullptr, object);
}

bool CSkinModel::AddObject(const char* id, IConstActionWrapper* object, ISkinModelExposure* filter, int owned)
{
    IConstAction* base = object;
    return AddActionObject(id, base, filter, owned, AdoptIf(owned, base), object, nullptr);
}

// constCollection is needed in both cases, while collection is null for a read-only one and
// decides which entry is made. Collections get no derived entries here: the items are reached
// through the collection object itself.
bool CSkinModel::AddCollectionObject(const char* id, IConstCollection* constCollection, ICollection* collection,
                                     ISkinModelExposure* filter, int owned, Core::IDestroy* adopted)
{
    bool result = true;
    const bool exposed = !filter || filter->IsExposed(id);
    if (exposed) {
        IDynamicObject* entry = collection ? m_factory.CreateForCollection(collection, 0)
                                           : m_factory.CreateForConstCollection(constCollection, 0);
        result = m_objects.AddObject(id, entry, 1);
    }
    if (owned == 1 && adopted)
        AddOwnedObject(adopted);
    // An exposed collection is disconnected with the model; this needs no separate wrapper form,
    // since the const interface already offers Disconnect.
    if (result && exposed)
        m_disconnect.push_back(constCollection);
    return result;
}

bool CSkinModel::AddObject(const char* id, IConstCollection* object, ISkinModelExposure* filter, int owned)
{
    return AddCollectionObject(id, object, nullptr, filter, owned, AdoptIf(owned, object));
}

bool CSkinModel::AddObject(const char* id, ICollection* object, ISkinModelExposure* filter, int owned)
{
    return AddCollectionObject(id, object, object, filter, owned, AdoptIf(owned, object));
}

// The filter parameter is unnamed and not consulted, so a caller that filters must do so first, as
// AddValueChanged does. With owned == 1 the provider is handed to the entry, not to m_owned, and
// so is not part of the newest-first deletion in Clear.
bool CSkinModel::AddEventObject(const char* id, Core::IEventProvider* provider, ISkinModelExposure*, int owned)
{
    auto* entry = new CDynamicObject(1);
    entry->AddInterface<Core::IEventProvider>(provider, owned == 1);
    return m_objects.AddObject(id, entry, 1);
}

// constGroup must be set in both cases; group is null for a read-only group, which then gets no
// capture actions. The order is the same as for values: entry, adoption, failure return, derived
// entries, and registration for Disconnect last.
bool CSkinModel::AddGroupObject(const char* id, IConstObjectsGroup* constGroup, IObjectsGroup* group, ISkinModelExposure* filter,
                                int owned, Core::IDestroy* adopted)
{
    bool result = true;
    const bool exposed = !filter || filter->IsExposed(id);
    if (exposed) {
        IDynamicObject* entry = group ? m_factory.CreateForObjectsGroup(group, 0) : m_factory.CreateForConstObjectsGroup(constGroup, 0);
        result = m_objects.AddObject(id, entry, 1);
    }
    if (owned == 1 && adopted)
        AddOwnedObject(adopted);
    if (!result)
        return false;
    bool entries = AddCapturing(id, constGroup, filter);
    entries = AddMetadata(id, constGroup->GetInfo(), filter) && entries;
    if (group)
        entries = AddCaptureActions(id, group, filter) && entries;
    entries = AddValueChanged(Join(id, ".value_changed"), constGroup->GetValueChangedEventProvider(), filter) && entries;
    if (entries && exposed)
        m_disconnect.push_back(constGroup);
    return entries;
}

bool CSkinModel::AddObject(const char* id, IObjectsGroup* object, ISkinModelExposure* filter, int owned)
{
    return AddGroupObject(id, object, object, filter, owned, AdoptIf(owned, object));
}

bool CSkinModel::AddObject(const char* id, IConstObjectsGroup* object, ISkinModelExposure* filter, int owned)
{
    return AddGroupObject(id, object, nullptr, filter, owned, AdoptIf(owned, object));
}

// ---- sub-objects -----------------------------------------------------------------------------

bool CSkinModel::AddSubEntry(const std::string& id, IDynamicObject* entry, Core::IDestroy* adopted)
{
    // Takes the entry and the adopted object together. On success the object joins m_owned; on
    // failure its adapter is deleted right here, so callers have no cleanup to do but must not use
    // the object after a false result.
    if (m_objects.AddObject(id.c_str(), entry, 1)) {
        AddOwnedObject(adopted);
        return true;
    }
    delete adopted;
    return false;
}

bool CSkinModel::AddSubValue(const std::string& id, IConstCaptureParam* object, ISkinModelExposure* filter)
{
    // The early return matters: after a failure the value has been given up together with its
    // adapter, and the next line would still ask it for its event. The three overloads below keep
    // the same order.
    if (!AddSubEntry(id, m_factory.CreateConstParamObject(object, 0), new TDestroyAdapter<IConstCaptureParam>(object)))
        return false;
    return AddValueChanged(id + ".value_changed", object->GetValueChangedEventProvider(), filter);
}

bool CSkinModel::AddSubValue(const std::string& id, ICaptureParam* object, ISkinModelExposure* filter)
{
    if (!AddSubEntry(id, m_factory.CreateParamObject(object, 0), new TDestroyAdapter<ICaptureParam>(object)))
        return false;
    return AddValueChanged(id + ".value_changed", object->GetValueChangedEventProvider(), filter);
}

bool CSkinModel::AddSubValue(const std::string& id, IConstCaptureString* object, ISkinModelExposure* filter)
{
    if (!AddSubEntry(id, m_factory.CreateConstStringObject(object, 0), new TDestroyAdapter<IConstCaptureString>(object)))
        return false;
    return AddValueChanged(id + ".value_changed", object->GetValueChangedEventProvider(), filter);
}

bool CSkinModel::AddSubValue(const std::string& id, ICaptureString* object, ISkinModelExposure* filter)
{
    if (!AddSubEntry(id, m_factory.CreateStringObject(object, 0), new TDestroyAdapter<ICaptureString>(object)))
        return false;
    return AddValueChanged(id + ".value_changed", object->GetValueChangedEventProvider(), filter);
}

bool CSkinModel::AddValueChanged(const std::string& id, Core::IEventProvider& provider, ISkinModelExposure* filter)
{
    // A hidden event is not a failure. Since the filter is asked here, AddEventObject gets none.
    // The provider stays with the value it belongs to, so owned is 0.
    if (!Exposes(filter, id))
        return true;
    return AddEventObject(id.c_str(), &provider, nullptr, 0);
}

bool CSkinModel::AddParamInfoEntry(const std::string& id, const IConstParamInfo& info, ISkinModelExposure* filter)
{
    if (!Exposes(filter, id))
        return true;
    // The entry points at the live descriptor, so readers see later changes, but the descriptor
    // must outlive the entry. The cast only satisfies the interface pointer type; what is
    // published is the const interface.
    auto* entry = new CDynamicObject(1);
    entry->AddInterface<IConstParamInfo>(const_cast<IConstParamInfo*>(&info), false);
    return m_objects.AddObject(id.c_str(), entry, 1);
}

// The overloads differ by descriptor type: a parameter has one ".info", a curve one per axis. A
// false result makes AddValue return before it adds any other derived entry.
bool CSkinModel::AddDescriptorEntries(const char* id, const IConstParamInfo& info, ISkinModelExposure* filter)
{
    return AddParamInfoEntry(Join(id, ".info"), info, filter);
}

bool CSkinModel::AddDescriptorEntries(const char* id, const IConstCurveInfo& info, ISkinModelExposure* filter)
{
    if (!AddParamInfoEntry(Join(id, ".x_info"), info.GetXInfo(), filter))
        return false;
    return AddParamInfoEntry(Join(id, ".y_info"), info.GetYInfo(), filter);
}

// Strings have no numeric range to publish, so there is nothing to add and nothing to fail. Custom
// properties below are treated the same way.
bool CSkinModel::AddDescriptorEntries(const char*, const IConstStringInfo&, ISkinModelExposure*)
{
    return true;
}

// One entry per axis, x, y and z; the first that fails ends the sequence.
bool CSkinModel::AddDescriptorEntries(const char* id, const IConstSurfaceInfo& info, ISkinModelExposure* filter)
{
    if (!AddParamInfoEntry(Join(id, ".x_info"), info.GetXInfo(), filter))
        return false;
    bool result = AddParamInfoEntry(Join(id, ".y_info"), info.GetYInfo(), filter);
    if (result)
        result = AddParamInfoEntry(Join(id, ".z_info"), info.GetZInfo(), filter);
    return result;
}

bool CSkinModel::AddDescriptorEntries(const char*, const IConstCustomPropertyInfo&, ISkinModelExposure*)
{
    return true;
}

// Publishes the properties of a read-only descriptor as values of their own. Each wrapper reads
// the live descriptor through its function and shares the one info-changed event, while the
// descriptor of the wrapper itself is a copy made at this moment.
bool CSkinModel::AddConstParamInfoValues(const char* id, const IConstParamInfo& info, ISkinModelExposure* filter)
{
    using CParamWrapper = TConstCaptureValueWrapper<IConstParamInfo, IConstParamInfo, CParamInfo, double>;
    auto* source = const_cast<IConstParamInfo*>(&info);
    Core::IEventProvider* changed = &info.GetInfoChangedEventProvider();
    bool result = true;
    struct Bound {
        const char* suffix;
        const char* name;
        double (*get)(IConstParamInfo*);
        int collapse; // 0 none, -1 on the minimum, 1 on the maximum
    };
    // The functions capture nothing, which is what lets them convert to the plain function
    // pointers of the table.
    const Bound bounds[] = {
        {".default", " Default", [](IConstParamInfo* i) { return i->GetDefaultValue(); }, 0},
        {".min", " Min", [](IConstParamInfo* i) { return i->GetMin(); }, -1},
        {".max", " Max", [](IConstParamInfo* i) { return i->GetMax(); }, 1},
    };
    for (const Bound& bound : bounds) {
        const std::string subId = Join(id, bound.suffix);
        if (!Exposes(filter, subId))
            continue;
        auto* wrapper = new CParamWrapper(source, bound.get, changed);
        CParamInfo& copy = wrapper->GetWritableInfo();
        copy.CopyFrom(info);
        copy.SetName(NameWith(info, bound.name).c_str());
        // A bound that can't be edited gets a range of a single point. For a parameter "Gain" with
        // range 0 to 10 and default 5, "Gain Min" gets range 0 to 0 and default 0, "Gain Max"
        // range 10 to 10 and default 10, while "Gain Default" keeps 0 to 10 and 5.
        if (bound.collapse < 0) {
            copy.SetMax(info.GetMin());
            copy.SetDefaultValue(info.GetMin());
        } else if (bound.collapse > 0) {
            copy.SetMin(info.GetMax());
            copy.SetDefaultValue(info.GetMax());
        }
        result = AddSubValue(subId, static_cast<IConstCaptureParam*>(wrapper), filter) && result;
    }
    const std::string unitId = Join(id, ".unit");
    if (Exposes(filter, unitId)) {
        // The unit is text, so it needs a string descriptor; its default is the unit at the time
        // of the add. The name below is handled alike.
        auto* unit = new TConstCaptureValueWrapper<IConstParamInfo, IConstStringInfo, CStringInfo, const char*>(
            source, [](IConstParamInfo* i) { return i->GetUnit(); }, changed);
        unit->GetWritableInfo().SetName(NameWith(info, " Unit").c_str());
        unit->GetWritableInfo().SetDefaultValue(info.GetUnit());
        result = AddSubValue(unitId, static_cast<IConstCaptureString*>(unit), filter) && result;
    }
    const std::string nameId = Join(id, ".name");
    if (Exposes(filter, nameId)) {
        auto* name = new TConstCaptureValueWrapper<IConstObjectInfo, IConstStringInfo, CStringInfo, const char*>(
            source, [](IConstObjectInfo* i) { return i->GetName(); }, changed);
        name->GetWritableInfo().SetName(NameWith(info, " Name").c_str());
        name->GetWritableInfo().SetDefaultValue(info.GetName());
        result = AddSubValue(nameId, static_cast<IConstCaptureString*>(name), filter) && result;
    }
    return result;
}

// Writable counterpart of AddConstParamInfoValues: a set function per entry changes the
// parameter's own descriptor. This function also adds the text, capture and metadata entries,
// because AddValue calls it in place of AddKindEntries, not in addition.
bool CSkinModel::AddCaptureParamEntries(const char* id, CCaptureParam* param, ISkinModelExposure* filter)
{
    using CParamWrapper = TCaptureValueWrapper<IParamInfo, IConstParamInfo, CParamInfo, double, double>;
    CParamInfo& info = param->GetWritableInfo();
    IParamInfo* source = &info;
    Core::IEventProvider* changed = &info.GetInfoChangedEventProvider();
    bool result = true;
    struct Bound {
        const char* suffix;
        const char* name;
        double (*get)(IParamInfo*);
        void (*set)(IParamInfo*, double);
    };
    const Bound bounds[] = {
        {".default", " Default", [](IParamInfo* i) { return i->GetDefaultValue(); },
         [](IParamInfo* i, double v) { i->SetDefaultValue(v); }},
        {".min", " Min", [](IParamInfo* i) { return i->GetMin(); }, [](IParamInfo* i, double v) { i->SetMin(v); }},
        {".max", " Max", [](IParamInfo* i) { return i->GetMax(); }, [](IParamInfo* i, double v) { i->SetMax(v); }},
    };
    for (const Bound& bound : bounds) {
        const std::string subId = Join(id, bound.suffix);
        if (!Exposes(filter, subId))
            continue;
        // source and changed belong to the same descriptor, so an edit through one entry is
        // announced by the event the others listen to as well.
        auto* wrapper = new CParamWrapper(source, bound.get, bound.set, changed);
        CParamInfo& copy = wrapper->GetWritableInfo();
        copy.CopyFrom(static_cast<const IConstParamInfo&>(info));
        copy.SetName(NameWith(info, bound.name).c_str());
        // The copied range describes the parameter, not the bound being edited. With a range of 0
        // to 10, an entry for the maximum that kept it would declare 20 to be out of range, so the
        // range is opened to the finite doubles.
        copy.SetMin(-kLargest);
        copy.SetMax(kLargest);
        // Read through the same function as the value, so the default of each entry is what it
        // holds now: 0 for ".min" and 10 for ".max" when the range is 0 to 10.
        copy.SetDefaultValue(bound.get(source));
        result = AddSubValue(subId, static_cast<ICaptureParam*>(wrapper), filter) && result;
    }
    const std::string unitId = Join(id, ".unit");
    if (Exposes(filter, unitId)) {
        auto* unit = new TCaptureValueWrapper<IParamInfo, IConstStringInfo, CStringInfo, const char*, const char*>(
            source, [](IParamInfo* i) { return i->GetUnit(); }, [](IParamInfo* i, const char* v) { i->SetUnit(v); }, changed);
        unit->GetWritableInfo().SetName(NameWith(info, " Unit").c_str());
        unit->GetWritableInfo().SetDefaultValue(info.GetUnit());
        result = AddSubValue(unitId, static_cast<ICaptureString*>(unit), filter) && result;
    }
    const std::string nameId = Join(id, ".name");
    if (Exposes(filter, nameId)) {
        auto* name = new TCaptureValueWrapper<IObjectInfo, IConstStringInfo, CStringInfo, const char*, const char*>(
            source, [](IObjectInfo* i) { return i->GetName(); }, [](IObjectInfo* i, const char* v) { i->SetName(v); },
            changed);
        name->GetWritableInfo().SetName(NameWith(info, " Name").c_str());
        name->GetWritableInfo().SetDefaultValue(info.GetName());
        result = AddSubValue(nameId, static_cast<ICaptureString*>(name), filter) && result;
    }
    // These calls match the tail of the parameter overload of AddKindEntries for a writable
    // object. An entry added to one of the two usually belongs in the other too.
    result = AddTextValue(id, param, filter) && result;
    result = AddCapturing(id, param, filter) && result;
    result = AddCaptureActions(id, param, filter) && result;
    result = AddMetadata(id, info, filter) && result;
    return result;
}

// Entries of a parameter whose descriptor can't be edited through them. This overload and the
// string one below are preferred to the template for their types; curves, surfaces and custom
// properties fall through to the template.
bool CSkinModel::AddKindEntries(const char* id, TConst<double, ParamI>* object, bool writable, ISkinModelExposure* filter)
{
    const IConstParamInfo& info = object->GetInfo();
    bool result = AddConstParamInfoValues(id, info, filter);
    result = AddTextValue(id, object, filter) && result;
    result = AddCapturing(id, object, filter) && result;
    result = AddMetadata(id, info, filter) && result;
    // The const type doesn't offer ICapture, so the writable face is recovered by a cast at run
    // time. An object that lacks it gives null, which AddCaptureActions turns into a false result.
    if (writable)
        result = AddCaptureActions(id, dynamic_cast<Core::ICapture*>(object), filter) && result;
    return result;
}

bool CSkinModel::AddKindEntries(const char* id, TConst<const char*, StringI>* object, bool writable, ISkinModelExposure* filter)
{
    // Strings get a length entry where parameters get their bounds and text.
    bool result = AddStringLength(id, object, filter);
    result = AddCapturing(id, object, filter) && result;
    result = AddMetadata(id, object->GetInfo(), filter) && result;
    if (writable)
        result = AddCaptureActions(id, dynamic_cast<Core::ICapture*>(object), filter) && result;
    return result;
}

template <class T, class I>
bool CSkinModel::AddKindEntries(const char* id, TConst<T, I>* object, bool writable, ISkinModelExposure* filter)
{
    // Smallest set, for kinds with neither bounds nor length: capturing, metadata and, when
    // writable, the capture actions.
    bool result = AddCapturing(id, object, filter);
    result = AddMetadata(id, object->GetInfo(), filter) && result;
    if (writable)
        result = AddCaptureActions(id, dynamic_cast<Core::ICapture*>(object), filter) && result;
    return result;
}

bool CSkinModel::AddTextValue(const char* id, TConst<double, ParamI>* param, ISkinModelExposure* filter)
{
    const std::string subId = Join(id, ".text_value");
    if (!Exposes(filter, subId))
        return true;
    // The text is a string object of the model, kept up to date by the link created below. It is
    // published through its const interface, so clients of the entry read it while the link writes
    // it.
    auto* text = new CCaptureString(nullptr);
    text->GetWritableInfo().SetName(NameWith(param->GetInfo(), " Value").c_str());
    if (!m_objects.AddObject(subId.c_str(), m_factory.CreateConstStringObject(text, 0), 1)) {
        delete text;
        return false;
    }
    // The text is adopted before its derived entries and its link exist, so these are deleted
    // ahead of it. Being a string itself, it gets entries such as "gain.text_value.length".
    AddOwnedObject(new TDestroyAdapter<CCaptureString>(text));
    bool result = AddValueChanged(subId + ".value_changed", text->GetValueChangedEventProvider(), filter);
    result = AddStringLength(subId.c_str(), text, filter) && result;
    result = AddCapturing(subId.c_str(), text, filter) && result;
    result = AddMetadata(subId.c_str(), text->GetInfo(), filter) && result;
    // Created whether or not the derived entries above succeeded, as the text entry is already
    // published and needs its source.
    auto* link = new CCaptureParamToStringLink(param, text);
    link->GetConverter().SetContent("{text_value}");
    link->SetEnabled(true);
    // Adding the link last has two effects: it is paused at once when the model is disabled, and
    // in Clear it goes before both the text and an adopted parameter, its two ends.
    AddPausableObject(link, 1);
    return result;
}

bool CSkinModel::AddStringLength(const char* id, TConst<const char*, StringI>* string, ISkinModelExposure* filter)
{
    const std::string subId = Join(id, ".length");
    if (!Exposes(filter, subId))
        return true;
    // Adopted before the wrapper that reads it, so the wrapper is deleted first. It holds a
    // pointer to the string, which therefore has to outlive it.
    auto* length = new CStringLength(string);
    AddOwnedObject(new TDestroyAdapter<CStringLength>(length));
    // The length has no event of its own; the string's value-changed event announces it, even when
    // the new text is just as long as the old one.
    auto* wrapper = new TConstCaptureValueWrapper<CStringLength, IConstParamInfo, CParamInfo, int>(
        length, [](CStringLength* l) { return l->GetLength(); }, &string->GetValueChangedEventProvider());
    CParamInfo& info = wrapper->GetWritableInfo();
    info.SetType(kParamTypeReal);
    info.SetMin(0);
    info.SetMax(1e16);
    info.SetDefaultValue(0);
    info.SetName(NameWith(string->GetInfo(), " Length").c_str());
    return AddSubValue(subId, static_cast<IConstCaptureParam*>(wrapper), filter);
}

bool CSkinModel::AddCapturing(const char* id, Core::IConstCapture* capture, ISkinModelExposure* filter)
{
    const std::string subId = Join(id, ".capturing");
    if (!Exposes(filter, subId))
        return true;
    // The wrapper accepts a single change event, while the capture state has two, one for begin
    // and one for end. The mux merges them, so both edges are reported.
    auto* mux = new CEventProviderMux(capture->GetBeginCaptureEventProvider(), capture->GetEndCaptureEventProvider());
    auto* wrapper = new TConstCaptureValueWrapper<Core::IConstCapture, IConstParamInfo, CParamInfo, bool>(
        capture, [](Core::IConstCapture* c) { return c->IsCapturing(); }, mux);
    // The display name comes from the id, not from a descriptor, because IConstCapture is all that
    // is known here: "gain" gives "gain Capturing".
    SetBooleanInfo(wrapper->GetWritableInfo(), Join(id, " Capturing"));
    // Added by hand rather than through AddSubEntry because two objects need cleanup. The wrapper
    // listens to the mux, so it is deleted first.
    if (!m_objects.AddObject(subId.c_str(), m_factory.CreateConstParamObject(wrapper, 0), 1)) {
        delete wrapper;
        delete mux;
        return false;
    }
    // The mux is adopted before the wrapper, which gives the same deletion order in Clear as in
    // the failure branch above.
    AddOwnedObject(new TDestroyAdapter<CEventProviderMux>(mux));
    AddOwnedObject(new TDestroyAdapter<IConstCaptureParam>(wrapper));
    return AddValueChanged(subId + ".value_changed", wrapper->GetValueChangedEventProvider(), filter);
}

bool CSkinModel::AddCaptureActions(const char* id, Core::ICapture* capture, ISkinModelExposure* filter)
{
    // Null arrives here when the cast in AddKindEntries finds no capture interface; the caller
    // then gets false instead of commands bound to nothing.
    CORVEL_CHECK_OR_RETURN(capture, false);
    struct Gesture {
        const char* suffix;
        const char* name;
        void (Core::ICapture::*member)();
    };
    // Each gesture is a member function pointer, so one loop serves both. The display names are
    // fixed and don't contain the id or the name of the value.
    const Gesture gestures[] = {
        {".BeginCapture", "Begin Capture", &Core::ICapture::BeginCapture},
        {".EndCapture", "End Capture", &Core::ICapture::EndCapture},
    };
    bool result = true;
    for (const Gesture& gesture : gestures) {
        const std::string subId = Join(id, gesture.suffix);
        if (!Exposes(filter, subId))
            continue;
        // The command keeps a plain pointer to the captured object. Running the action after that
        // object is gone would be invalid, so the object must outlive the entry.
        auto* action = new CAction(new Core::TCommand<Core::ICapture>(capture, gesture.member), true);
        action->GetActionInfo().SetName(gesture.name);
        result = AddSubEntry(subId, m_factory.CreateForAction(action, 0), new TDestroyAdapter<CAction>(action)) && result;
    }
    return result;
}

// Asks the descriptor's factory for its named objects and adds each one as a value under
// "<id>.meta.<name>". AddObject leads back here for the descriptor of the new value, so ids can
// nest, as in "gain.meta.a.meta.b".
bool CSkinModel::AddMetadata(const char* id, const IConstObjectInfo& info, ISkinModelExposure* filter)
{
    Runtime::INamedObjectsFactory* factory = MetadataOf(info);
    // Reaching the limit is a normal end, not a failure. Calls at depths 0 to 15 add values and a
    // call at depth 16 returns, so one chain nests at most 16 levels; without the limit, a
    // descriptor that kept supplying metadata would recurse without end.
    if (!factory || m_metadataDepth >= kMaxMetadataDepth)
        return true;
    Containers::IConstValueIterator<const char*>* names = factory->CreateNamesIterator();
    if (!names)
        return true;
    ++m_metadataDepth;
    // Passed to each CreateObject call as an untyped pointer, so it has to keep the exact type the
    // factories expect there.
    void* extra = m_invoker;
    bool result = true;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        if (!name)
            continue;
        // A hidden name is skipped before its object is created, so nothing below it is reached
        // either. This differs from AddValue, which still offers derived ids when the main one is
        // hidden.
        const std::string subId = Join(id, ".meta.") + name;
        if (!Exposes(filter, subId))
            continue;
        const char* item = subId.c_str();
        // The first interface the factory can supply wins, and the writable one is asked for
        // before the const one, so an editable value isn't published read-only. The result is a
        // void pointer: the cast must name precisely the interface of the requested id. The object
        // is added with owned == 1, so the model deletes it. A name that matches none of the kinds
        // is passed over without an error.
        if (void* p = factory->CreateObject(name, Guids::kICaptureParam, extra))
            result = AddObject(item, static_cast<ICaptureParam*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kIConstCaptureParam, extra)))
            result = AddObject(item, static_cast<IConstCaptureParam*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kICaptureString, extra)))
            result = AddObject(item, static_cast<ICaptureString*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kIConstCaptureString, extra)))
            result = AddObject(item, static_cast<IConstCaptureString*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kICaptureCurve, extra)))
            result = AddObject(item, static_cast<ICaptureCurve*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kIConstCaptureCurve, extra)))
            result = AddObject(item, static_cast<IConstCaptureCurve*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kICaptureSurface, extra)))
            result = AddObject(item, static_cast<ICaptureSurface*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kIConstCaptureSurface, extra)))
            result = AddObject(item, static_cast<IConstCaptureSurface*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kICaptureCustomProperty, extra)))
            result = AddObject(item, static_cast<ICaptureCustomProperty*>(p), filter, 1) && result;
        else if ((p = factory->CreateObject(name, Guids::kIConstCaptureCustomProperty, extra)))
            result = AddObject(item, static_cast<IConstCaptureCustomProperty*>(p), filter, 1) && result;
    }
    // The loop has no early return, so the depth is restored and the iterator deleted on the way
    // out even when an add has failed.
    --m_metadataDepth;
    delete names;
    return result;
}

// ---- registrations, enabling, teardown -------------------------------------------------------

void CSkinModel::SetEnabled(bool enabled)
{
    // A repeated call does nothing, which keeps the proxies from updating twice and the listeners
    // from being told of a change that didn't happen.
    if (enabled == m_enabled)
        return;
    if (enabled) {
        // Order matters: proxies fetch their values first, then links resume and work from those,
        // and the listeners are told last, when the model is current. Until then m_enabled is
        // still false, so a RefreshProxies call from within these steps does nothing.
        for (IProxyValueUpdate* proxy : m_proxyUpdates)
            proxy->Update();
        for (IDisconnectAndPause* object : m_pausable)
            object->SetPaused(false);
        m_enabled = true;
        m_enabledChanged.Notify();
    } else {
        // The mirror image of enabling: listeners hear of the change while the pausable objects
        // still run, and these are paused afterwards.
        m_enabled = false;
        m_enabledChanged.Notify();
        for (IDisconnectAndPause* object : m_pausable)
            object->SetPaused(true);
    }
}

void CSkinModel::AddPausableObject(IDisconnectAndPause* object, int owned)
{
    if (!object)
        return;
    // An object that joins a disabled model has to start paused like those already in the list;
    // the next SetEnabled(true) releases them together.
    if (!m_enabled)
        object->SetPaused(true);
    // This list is for pausing and disconnecting. Deletion goes through m_owned, and without owned
    // == 1 the caller must keep the object alive until DisconnectAll has run.
    m_pausable.push_back(object);
    if (owned == 1)
        AddOwnedObject(new TDestroyAdapter<IDisconnectAndPause>(object));
}

void CSkinModel::AddDisconnectable(Core::IDisconnect* object, int owned)
{
    if (!object)
        return;
    m_disconnect.push_back(object);
    if (owned == 1)
        AddOwnedObject(new TDestroyAdapter<Core::IDisconnect>(object));
}

void CSkinModel::RemoveDisconnectable(Core::IDisconnect* object)
{
    // An object deleted before the model is torn down must be taken out first, as DisconnectAll
    // calls each pointer left in the list. Ownership is untouched: an object added with owned == 1
    // is still deleted by Clear.
    m_disconnect.remove(object);
}

void CSkinModel::AddOwnedObject(Core::IDestroy* owned)
{
    // Null is ignored. The position in the list fixes the time of deletion, so an object must be
    // adopted after those it refers to.
    if (owned)
        m_owned.push_back(owned);
}

void CSkinModel::SetProxyUpdatesEnabled(bool enabled)
{
    // Reaches the proxies registered so far; the setting isn't stored, so one added later isn't
    // affected. It is also independent of m_enabled.
    for (IProxyValueUpdate* proxy : m_proxyUpdates)
        proxy->SetUpdateEnabled(enabled);
}

void CSkinModel::RefreshProxies()
{
    // A disabled model reads nothing; enabling it brings every proxy up to date anyway.
    if (!m_enabled)
        return;
    for (IProxyValueUpdate* proxy : m_proxyUpdates)
        proxy->Refresh();
}

ISkinScriptModelFactory* CSkinModel::SetScriptModelFactory(ISkinScriptModelFactory* factory)
{
    // Handing back the previous factory lets a caller install one for a while and restore the old
    // one. A script model that already exists stays as it is.
    ISkinScriptModelFactory* previous = m_scriptModelFactory;
    m_scriptModelFactory = factory;
    return previous;
}

Core::IDisconnect* CSkinModel::GetScriptModel()
{
    // Created on first use and then kept. Without a factory the result is null, and since a null
    // result isn't remembered, a later call tries again.
    if (m_scriptModel || !m_scriptModelFactory)
        return m_scriptModel;
    m_scriptModel = m_scriptModelFactory->CreateScriptModel();
    // Registered for Disconnect but not put into m_owned; Clear deletes it separately.
    if (m_scriptModel)
        m_disconnect.push_back(m_scriptModel);
    return m_scriptModel;
}

bool CSkinModel::ExposeObject(const char* id, IDynamicObject* object)
{
    // A null object means the entry already listed under this id. A caller may pass another object
    // instead, which is then exposed under the id without being looked up.
    if (!object)
        object = m_objects.GetObject(id);
    if (!object)
        return false;
    // Added with 0, so m_exposed refers to the object without owning it, unlike m_objects, where
    // entries are added with 1.
    m_exposed.AddObject(id, object, 0);
    return true;
}

bool CSkinModel::RemoveObject(const char* id)
{
    // The entry has to be looked up and untracked before the containers drop it, as the pointer
    // can't be obtained by id afterwards.
    IDynamicObject* object = m_objects.GetObject(id);
    if (object)
        Untrack(object);
    // The persistent container may hold a different object under the same id. It is untracked as
    // well, but the comparison keeps one shared object from being untracked twice.
    if (IDynamicObject* persistent = m_persistent.GetObject(id); persistent && persistent != object)
        Untrack(persistent);
    // The containers that may refer to the entry let go before m_objects, which owns it. Adopted
    // objects stay in m_owned until Clear. The result tells whether m_objects had the id, even if
    // one of the others did.
    m_exposed.RemoveObject(id);
    m_persistent.RemoveObject(id);
    m_objects.RemoveObject(id);
    return object != nullptr;
}

void CSkinModel::DisconnectAll()
{
    // Disabling comes first, so listeners are told and links paused while the whole set of objects
    // is still connected.
    SetEnabled(false);
    // State tracking and metadata listeners end before the objects are disconnected, so the
    // disconnecting below isn't reported to them as changes.
    m_persistent.ForEachObject([this](IDynamicObject* object) { Untrack(object); });
    for (auto& entry : m_metadataListeners)
        delete entry.second;
    m_metadataListeners.clear();
    for (Core::IDisconnect* object : m_disconnect)
        object->Disconnect();
    for (IDisconnectAndPause* object : m_pausable)
        object->Disconnect();
    // The lists are emptied so that a second call doesn't disconnect an object again. The objects
    // themselves and their entries remain until Clear.
    m_pausable.clear();
    m_disconnect.clear();
    m_proxyUpdates.clear();
}

void CSkinModel::Clear()
{
    // Entries hold plain pointers to the adopted objects, so the containers are emptied before
    // m_owned. m_exposed goes first because it refers to objects that m_objects owns.
    DisconnectAll();
    m_exposed.RemoveAllObjects();
    m_persistent.RemoveAllObjects();
    m_objects.RemoveAllObjects();
    // Newest first: sub-objects (muxes, wrappers, links) listen to the objects adopted before
    // them and must go while those still exist.
    while (!m_owned.empty()) {
        // Taken off the list before it is deleted, so the list doesn't hold a dead pointer while
        // the destructor runs.
        Core::IDestroy* owned = m_owned.back();
        m_owned.pop_back();
        delete owned;
    }
    m_requiredFilter.Clear();
    m_exposedFilter.Clear();
    m_catalog.reset();
    // Already disconnected by DisconnectAll and gone from m_disconnect. Deleting null is harmless
    // when none was created, and resetting the pointer lets GetScriptModel create a new one.
    delete m_scriptModel;
    m_scriptModel = nullptr;
}

} // namespace Corvel::AppEngine
