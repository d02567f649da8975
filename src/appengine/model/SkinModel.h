/*
 * Declares the abstract model that skin code programs against and the one class here that
 * implements it. Objects come in through AddObject, whose overloads are told apart by the static
 * type of the pointer; private adders take the reading interface, the writing interface and the
 * destroy handle as separate arguments, so several overloads can share one path. Three
 * dictionaries keep the published, the exposed and the persistent objects apart, while plain
 * pointer lists hold what must be paused, disconnected, refreshed or destroyed. Changes of
 * persistent state reach listeners through two commands and two event providers. Because nearly
 * everything is linked by raw pointers, the order of teardown matters.
 */
#pragma once

// The data model of one loaded skin: every model object under its dotted identifier, published
// as a dynamic object together with derived sub-objects (".min", ".value_changed", ".meta.key",
// ...); the objects it owns, the links it pauses while disabled, the proxies it refreshes, and the
// persistent objects saved and restored as one "state" entry. No lock: everything runs on the
// thread whose invoker and timers the model was given.

#include "appengine/model/SkinModelExposure.h"
#include "appengine/model/SkinObjectsCatalog.h"
#include "core/text/CharString.h"
#include "core/events/Connect.h"
#include "core/objects/Destroy.h"
#include "core/events/Enable.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/objects/Action.h"
#include "datamodel/proxies/ActionProxy.h"
#include "datamodel/links/CaptureLinks.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/values/DerivedValueParams.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "datamodel/proxies/TimerProxy.h"
#include "datamodel/persistence/ModelState.h"
#include "serialization/DataStreams.h"

#include <boost/unordered_map.hpp>

#include <list>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

// The interface through which dynamic objects of timer-polled proxies answer their period.
inline constexpr char kIRefreshTimeId[] = "{27D125AE-F5BF-49a3-BFC1-50C5E94910B9}";

// Builds the script view of a model on first use; the result is the model's to disconnect and
// delete.
class ISkinScriptModelFactory {
public:
    // Takes no model argument, so an implementation must already hold whatever it needs to build
    // the view before this is called.
    virtual Core::IDisconnect* CreateScriptModel() = 0;
    virtual ~ISkinScriptModelFactory() = default;
};

// The length in bytes of a string object's value (0 for a null value).
class CStringLength {
public:
    // Keeps only the pointer, so the string object has to outlive this helper.
    explicit CStringLength(DataModel::Objects::IConstCaptureString* string) : m_string(string) {}
    // Bytes are counted, not characters: a letter that the value's encoding stores in two bytes,
    // such as é in UTF-8, adds 2 to the result.
    int GetLength() const;

private:
    DataModel::Objects::IConstCaptureString* m_string;
};

// The bases are virtual, so a class that reaches ISerializable or IEnable by a second path still
// holds one copy of each. The price is that a pointer to such a base cannot be turned back into a
// model with static_cast; that takes dynamic_cast.
class ISkinModel : public virtual Serialization::ISerializable, public virtual Core::IEnable {
public:
    template <class T, class I>
    using TConst = DataModel::TIConstCaptureObject<T, I>;
    template <class T, class I>
    using TWritable = DataModel::TICaptureObject<T, I>;
    template <class T, class I>
    using TConstWrapper = DataModel::TIConstCaptureObjectWrapper<T, I>;
    template <class T, class I>
    using TWrapper = DataModel::TICaptureObjectWrapper<T, I>;
    // Built on the reading interface alone, whereas TProxy below names both the reading and the
    // writing one. The two are therefore unrelated types to overload resolution unless their
    // templates derive from each other.
    template <class T, class I>
    using TConstProxy = DataModel::TIConstCaptureObjectProxy<DataModel::TIConstCaptureObject<T, I>>;
    template <class T, class I>
    using TProxy = DataModel::TICaptureObjectProxy<DataModel::TIConstCaptureObject<T, I>, DataModel::TICaptureObject<T, I>>;
    // The timer proxies are templates of their own, not flags on the plain proxies, which is how
    // AddObject can tell a polled object by its type.
    template <class T, class I>
    using TConstTimerProxy = DataModel::TIConstCaptureObjectTimerProxy<DataModel::TIConstCaptureObject<T, I>>;
    template <class T, class I>
    using TTimerProxy =
        DataModel::TICaptureObjectTimerProxy<DataModel::TIConstCaptureObject<T, I>, DataModel::TICaptureObject<T, I>>;

    using ParamI = DataModel::Objects::IConstParamInfo;
    using CurveI = DataModel::Objects::IConstCurveInfo;
    using StringI = DataModel::Objects::IConstStringInfo;
    using SurfaceI = DataModel::Objects::IConstSurfaceInfo;
    using PropertyI = DataModel::Objects::IConstCustomPropertyInfo;
    using CurveT = const Math::IFunction&;
    using SurfaceT = const Math::IBinaryFunction&;
    using PropertyT = const DataModel::Objects::IDynamicPropertyValue&;
    using Context = const Containers::IConstNamedAttributes*;
    using CModelState = DataModel::Persistence::CModelState;

    // The identifier of the model element ("id" of MODEL); empty at first.
    virtual const char* GetId() const = 0;
    // Null is accepted by CSkinModel and stored as an empty string.
    virtual void SetId(const char* id) = 0;
    virtual const char* GetModelPrefix() const = 0;
    virtual void SetModelPrefix(const char* prefix) = 0;
    // Null when the model was built without timers, so check before use.
    virtual System::ITimerProvider* GetTimerProvider() const = 0;
    // Null when the model was built without an invoker, so check before use.
    virtual System::IThreadInvoker* GetThreadInvoker() const = 0;
    virtual DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const = 0;
    virtual DataModel::Objects::ICustomPropertyInitFactory* SetCustomPropertyInitFactory(
        DataModel::Objects::ICustomPropertyInitFactory* factory) = 0;
    virtual ISkinScriptModelFactory* SetScriptModelFactory(ISkinScriptModelFactory* factory) = 0;
    // Not const, because the first call may have to create the view. Use FindScriptModel to look
    // without that effect.
    virtual Core::IDisconnect* GetScriptModel() = 0;
    // Never builds anything: the result is null as long as no view exists.
    virtual Core::IDisconnect* FindScriptModel() const = 0;
    virtual bool SaveState(CModelState& state, Context context, bool incremental) const = 0;
    virtual bool LoadState(CModelState& state) = 0;

    // owned 1 adopts the object (also when the add fails); any other value adopts nothing.
    virtual bool AddObject(const char* id, DataModel::Objects::CCaptureParam* object, ISkinModelExposure* filter, int owned) = 0;
    // Since only the value 1 adopts, 0, 2 and -1 alike leave the object with the caller. With 1
    // the caller must not delete the object even when false comes back. A bare nullptr for the
    // object does not compile, as it fits all the overloads equally well.
    virtual bool AddObject(const char* id, TWritable<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TWrapper<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TTimerProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    // The const forms carry no writing interface in their type, so an object added through them
    // offers nothing writable to pass on, even if the concrete class could be written to.
    virtual bool AddObject(const char* id, TConst<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstWrapper<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstTimerProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) = 0;

    // The value type is a const reference to a function, so what is read refers to something held
    // elsewhere; take a copy of what must last. Curves have a const wrapper overload but none for
    // the writable TWrapper.
    virtual bool AddObject(const char* id, TWritable<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TTimerProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConst<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstWrapper<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstTimerProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) = 0;

    // The value type is a bare const char*, so comparing two values compares addresses, not text.
    // A value can also be null, the case for which CStringLength reports 0.
    virtual bool AddObject(const char* id, TWritable<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TWrapper<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TTimerProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConst<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstWrapper<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstTimerProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) = 0;

    // Surfaces follow the curves, with a function of two arguments as the value and again no
    // overload for the writable TWrapper.
    virtual bool AddObject(const char* id, TWritable<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TTimerProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConst<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstWrapper<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstTimerProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) = 0;

    // Custom properties are the one value kind without wrapper overloads, const or writable.
    virtual bool AddObject(const char* id, TWritable<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TTimerProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConst<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, TConstTimerProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) = 0;

    // Actions come as a plain action, a proxy or a wrapper, each through its const interface;
    // there is no separate writable form.
    virtual bool AddObject(const char* id, DataModel::Objects::IConstAction* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::Objects::IConstActionProxy* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::Objects::IConstActionWrapper* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::IConstCollection* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::ICollection* object, ISkinModelExposure* filter, int owned) = 0;
    // The filter is not consulted: callers check it.
    virtual bool AddEventObject(const char* id, Core::IEventProvider* provider, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::IObjectsGroup* object, ISkinModelExposure* filter, int owned) = 0;
    virtual bool AddObject(const char* id, DataModel::IConstObjectsGroup* object, ISkinModelExposure* filter, int owned) = 0;

    // For links that must be paused as well as disconnected. A link that need not stop while the
    // model is disabled belongs in AddDisconnectable.
    virtual void AddPausableObject(DataModel::IDisconnectAndPause* object, int owned) = 0;
    virtual void AddDisconnectable(Core::IDisconnect* object, int owned) = 0;
    // Returns nothing, so the caller is not told whether the object was registered. An object that
    // dies before the model has to be taken out first, because the model keeps plain pointers.
    virtual void RemoveDisconnectable(Core::IDisconnect* object) = 0;
    // Takes a destroy handle, not an arbitrary object; the free AddOwnedObject below makes the
    // handle for other types.
    virtual void AddOwnedObject(Core::IDestroy* owned) = 0;
    virtual ISkinModelExposure* GetRequiredObjectsFilter() = 0;
    virtual ISkinModelExposure* GetExposedObjectsFilter() = 0;
    // What the application could give the skin beyond the objects it made for it, for the skin's
    // messages (see CSkinObjectsCatalog); null without one. Cleared with the model's objects.
    virtual void SetObjectsCatalog(std::shared_ptr<const CSkinObjectsCatalog> catalog) = 0;
    // Returns a reference to the model's own pointer. Copy the shared_ptr to go on using the
    // catalog after the model's objects are cleared.
    virtual const std::shared_ptr<const CSkinObjectsCatalog>& GetObjectsCatalog() const = 0;
    virtual void SetProxyUpdatesEnabled(bool enabled) = 0;
    // On the model's thread: every proxy of its objects refreshes now, as at its timer's next tick,
    // so that what their sources published shows without waiting for the ticks.
    virtual void RefreshProxies() = 0;
    virtual bool AddPersistentObject(const char* id, Runtime::IDynamicObject* object, bool marked) = 0;
    // Unlike AddObject this has no owned argument, so it gives the caller no way to hand the
    // object over.
    virtual bool ExposeObject(const char* id, Runtime::IDynamicObject* object) = 0;
    virtual const IAppObjectsDictionary& GetExposedObjects() const = 0;
    virtual IAppObjectsDictionary& GetExposedObjects() = 0;
    virtual const IAppObjectsDictionary& GetPersistentObjects() const = 0;
    // An entry placed through this reference does not pass through AddPersistentObject and
    // therefore carries no marked flag.
    virtual IAppObjectsDictionary& GetPersistentObjects() = 0;
    virtual const IAppObjectsDictionary& GetObjects() const = 0;
    // Adding through this reference goes round the filter and the owned argument of AddObject, so
    // use it for lookups and leave additions to the Add methods.
    virtual IAppObjectsDictionary& GetObjects() = 0;
    virtual bool RemoveObject(const char* id) = 0;
    virtual Core::IEventProvider& GetStateChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetMarkedStateChangedEventProvider() = 0;
};

// Hands the object to the model, which destroys it in Clear.
template <class T>
void AddOwnedObject(ISkinModel* model, T* object)
{
    // The adapter lets a T that is no IDestroy go into the list of destroy handles. It is made for
    // the static type T, so pass the object under its real type or give T a virtual destructor;
    // otherwise destroying it through a base pointer is undefined.
    model->AddOwnedObject(new CoreUtilities::TDestroyAdapter<T>(object));
}

class CSkinModel : public virtual ISkinModel {
public:
    // All four may be null; none is owned.
    CSkinModel(System::ITimerProvider* timers, System::IThreadInvoker* invoker,
               DataModel::Objects::ICustomPropertyInitFactory* initFactory, Core::IMessageLog* log);
    // A derived class must do its own teardown in its own destructor: virtual calls made while
    // this one runs reach the versions of this class, because the derived part is already gone.
    ~CSkinModel() override;
    // The model holds raw pointers to objects it destroys, so a copy would destroy them a second
    // time.
    CSkinModel(const CSkinModel&) = delete;
    CSkinModel& operator=(const CSkinModel&) = delete;

    // Not part of ISkinModel, so code holding just the interface cannot tear the model down. Links
    // refer to objects that Clear destroys and thus have to be cut before those objects go.
    virtual void DisconnectAll();
    // After this, pointers taken earlier from the model to objects it owned are dead, while
    // objects added without ownership still belong to their callers.
    virtual void Clear();
    // Returns the previous log.
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) { return m_objects.SetMessageLog(log); }

    // The pointer leads into m_id, so a later SetId or the end of the model can invalidate it;
    // copy the text to keep it.
    const char* GetId() const override { return m_id.GetString(); }
    // Null becomes an empty string, so that after SetId(nullptr) GetId still yields text instead
    // of a null pointer.
    void SetId(const char* id) override { m_id = Core::CCharString(id ? id : ""); }
    const char* GetModelPrefix() const override { return m_prefix.GetString(); }
    // Stores the text and does nothing else: objects already in the dictionaries keep the
    // identifiers they were added under.
    void SetModelPrefix(const char* prefix) override { m_prefix = Core::CCharString(prefix ? prefix : ""); }
    System::ITimerProvider* GetTimerProvider() const override { return m_timers; }
    System::IThreadInvoker* GetThreadInvoker() const override { return m_invoker; }
    DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const override
    {
        // The factory is kept by m_factory alone. With no second copy in the model, the getter and
        // the setter cannot disagree.
        return m_factory.GetCustomPropertyInitFactory();
    }
    DataModel::Objects::ICustomPropertyInitFactory* SetCustomPropertyInitFactory(
        DataModel::Objects::ICustomPropertyInitFactory* factory) override
    {
        return m_factory.SetCustomPropertyInitFactory(factory);
    }
    // Just the pointer is kept, so the factory has to stay alive until it is replaced or can no
    // longer be asked for a view.
    ISkinScriptModelFactory* SetScriptModelFactory(ISkinScriptModelFactory* factory) override;
    // The returned pointer remains the model's; callers must neither delete it nor hold it beyond
    // the model.
    Core::IDisconnect* GetScriptModel() override;
    Core::IDisconnect* FindScriptModel() const override { return m_scriptModel; }
    // Const, which is what allows the const SerializeTo to go through it.
    bool SaveState(CModelState& state, Context context, bool incremental) const override;
    bool LoadState(CModelState& state) override;

    // The one overload for a concrete class. It is an exact match for a CCaptureParam pointer and
    // so wins over the interface overloads; the same parameter held through an interface pointer
    // selects one of those instead, and AddCaptureParamEntries needs the concrete type.
    bool AddObject(const char* id, DataModel::Objects::CCaptureParam* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TWritable<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TWrapper<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TTimerProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConst<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstWrapper<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstTimerProxy<double, ParamI>* object, ISkinModelExposure* filter, int owned) override;

    bool AddObject(const char* id, TWritable<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TTimerProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConst<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstWrapper<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstTimerProxy<CurveT, CurveI>* object, ISkinModelExposure* filter, int owned) override;

    bool AddObject(const char* id, TWritable<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TWrapper<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TTimerProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConst<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstWrapper<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstTimerProxy<const char*, StringI>* object, ISkinModelExposure* filter, int owned) override;

    bool AddObject(const char* id, TWritable<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TTimerProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConst<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstWrapper<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstTimerProxy<SurfaceT, SurfaceI>* object, ISkinModelExposure* filter, int owned) override;

    bool AddObject(const char* id, TWritable<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TTimerProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConst<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, TConstTimerProxy<PropertyT, PropertyI>* object, ISkinModelExposure* filter, int owned) override;

    bool AddObject(const char* id, DataModel::Objects::IConstAction* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::Objects::IConstActionProxy* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::Objects::IConstActionWrapper* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::IConstCollection* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::ICollection* object, ISkinModelExposure* filter, int owned) override;
    // Having a name of its own keeps overload resolution from mistaking an object that also
    // happens to be an event provider for a bare event.
    bool AddEventObject(const char* id, Core::IEventProvider* provider, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::IObjectsGroup* object, ISkinModelExposure* filter, int owned) override;
    bool AddObject(const char* id, DataModel::IConstObjectsGroup* object, ISkinModelExposure* filter, int owned) override;

    void AddPausableObject(DataModel::IDisconnectAndPause* object, int owned) override;
    void AddDisconnectable(Core::IDisconnect* object, int owned) override;
    void RemoveDisconnectable(Core::IDisconnect* object) override;
    void AddOwnedObject(Core::IDestroy* owned) override;
    // Points at a member, so the address stays the same for the model's whole life and a change
    // made through it is seen by everyone else who uses the filter.
    ISkinModelExposure* GetRequiredObjectsFilter() override { return &m_requiredFilter; }
    ISkinModelExposure* GetExposedObjectsFilter() override { return &m_exposedFilter; }
    // The argument is taken by value and moved in, so a caller who moves its pointer avoids a
    // change of the reference count. Passing null removes the catalog.
    void SetObjectsCatalog(std::shared_ptr<const CSkinObjectsCatalog> catalog) override { m_catalog = std::move(catalog); }
    const std::shared_ptr<const CSkinObjectsCatalog>& GetObjectsCatalog() const override { return m_catalog; }
    void SetProxyUpdatesEnabled(bool enabled) override;
    void RefreshProxies() override;
    bool AddPersistentObject(const char* id, Runtime::IDynamicObject* object, bool marked) override;
    bool ExposeObject(const char* id, Runtime::IDynamicObject* object) override;
    const IAppObjectsDictionary& GetExposedObjects() const override { return m_exposed; }
    IAppObjectsDictionary& GetExposedObjects() override { return m_exposed; }
    const IAppObjectsDictionary& GetPersistentObjects() const override { return m_persistent; }
    IAppObjectsDictionary& GetPersistentObjects() override { return m_persistent; }
    const IAppObjectsDictionary& GetObjects() const override { return m_objects; }
    IAppObjectsDictionary& GetObjects() override { return m_objects; }
    bool RemoveObject(const char* id) override;
    // The provider is a member of the model, so listeners must not touch it after the model is
    // gone.
    Core::IEventProvider& GetStateChangedEventProvider() override { return m_stateChanged; }
    Core::IEventProvider& GetMarkedStateChangedEventProvider() override { return m_markedStateChanged; }

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;

    // A full state (never incremental) as the entry "state".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // An incremental stream keeps the current values of what it leaves out.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    // Named in the public part so that code outside the class can refer to it; the chains
    // themselves are kept in the private m_metadataListeners.
    class CMetadataListener;

private:
    // The four shapes in which the AddObject families deliver an object: the object itself, a
    // wrapper, a proxy and a timer-polled proxy.
    enum class EForm { kBase, kWrapper, kProxy, kTimerProxy };
    // AddValue takes it by reference, so this declaration is enough for the signature.
    struct CFace;

    template <class T, class I>
    bool AddValue(const char* id, const CFace& face, TConst<T, I>* constObject, TWritable<T, I>* object,
                  ISkinModelExposure* filter, int owned, Core::IDestroy* adopted);
    // The last two arguments stand for what a proxy brings beyond a plain action: a link to cut
    // and a value to refresh.
    bool AddActionObject(const char* id, DataModel::Objects::IConstAction* action, ISkinModelExposure* filter, int owned,
                         Core::IDestroy* adopted, Core::IDisconnect* disconnect, DataModel::IProxyValueUpdate* update);
    bool AddGroupObject(const char* id, DataModel::IConstObjectsGroup* constGroup, DataModel::IObjectsGroup* group,
                        ISkinModelExposure* filter, int owned, Core::IDestroy* adopted);
    bool AddCollectionObject(const char* id, DataModel::IConstCollection* constCollection, DataModel::ICollection* collection,
                             ISkinModelExposure* filter, int owned, Core::IDestroy* adopted);

    // Sub-objects.
    bool AddParamInfoEntry(const std::string& id, const DataModel::Objects::IConstParamInfo& info, ISkinModelExposure* filter);
    // The descriptor's type selects the overload. A value kind whose descriptor fits none of them
    // is rejected by the compiler, so it cannot be published silently without entries.
    bool AddDescriptorEntries(const char* id, const DataModel::Objects::IConstParamInfo& info, ISkinModelExposure* filter);
    bool AddDescriptorEntries(const char* id, const DataModel::Objects::IConstCurveInfo& info, ISkinModelExposure* filter);
    bool AddDescriptorEntries(const char* id, const DataModel::Objects::IConstStringInfo& info, ISkinModelExposure* filter);
    bool AddDescriptorEntries(const char* id, const DataModel::Objects::IConstSurfaceInfo& info, ISkinModelExposure* filter);
    bool AddDescriptorEntries(const char* id, const DataModel::Objects::IConstCustomPropertyInfo& info,
                              ISkinModelExposure* filter);
    // The plain overloads for numbers and strings win over the template below when both match: a
    // <double, ParamI> object comes here, a <CurveT, CurveI> object goes to the template.
    bool AddKindEntries(const char* id, TConst<double, ParamI>* object, bool writable, ISkinModelExposure* filter);
    bool AddKindEntries(const char* id, TConst<const char*, StringI>* object, bool writable, ISkinModelExposure* filter);
    // Catches the kinds without an overload of their own, namely curves, surfaces and custom
    // properties. Adding a plain overload for one of these redirects its calls without changing
    // them.
    template <class T, class I>
    bool AddKindEntries(const char* id, TConst<T, I>* object, bool writable, ISkinModelExposure* filter);
    bool AddCaptureParamEntries(const char* id, DataModel::Objects::CCaptureParam* param, ISkinModelExposure* filter);
    bool AddConstParamInfoValues(const char* id, const DataModel::Objects::IConstParamInfo& info, ISkinModelExposure* filter);
    bool AddTextValue(const char* id, TConst<double, ParamI>* param, ISkinModelExposure* filter);
    bool AddStringLength(const char* id, TConst<const char*, StringI>* string, ISkinModelExposure* filter);
    bool AddCapturing(const char* id, Core::IConstCapture* capture, ISkinModelExposure* filter);
    // Needs the non-const ICapture, unlike AddCapturing, so an object known just by its const
    // capture interface cannot be given these entries.
    bool AddCaptureActions(const char* id, Core::ICapture* capture, ISkinModelExposure* filter);
    bool AddMetadata(const char* id, const DataModel::IConstObjectInfo& info, ISkinModelExposure* filter);
    // Sub-identifiers are formed by appending to the parent's: "gain" with ".value_changed" gives
    // "gain.value_changed". The std::string owns such a composed text for the length of the call.
    bool AddValueChanged(const std::string& id, Core::IEventProvider& provider, ISkinModelExposure* filter);
    // A read-only or writable parameter or string sub-object: adopted on success (with its
    // ".value_changed"), deleted on failure.
    bool AddSubValue(const std::string& id, TConst<double, ParamI>* object, ISkinModelExposure* filter);
    // There is no owned argument, as the object is taken over whatever the result. After the call
    // the caller must not delete it, and after false must not use it either.
    bool AddSubValue(const std::string& id, TWritable<double, ParamI>* object, ISkinModelExposure* filter);
    bool AddSubValue(const std::string& id, TConst<const char*, StringI>* object, ISkinModelExposure* filter);
    bool AddSubValue(const std::string& id, TWritable<const char*, StringI>* object, ISkinModelExposure* filter);
    // The entry and its destroy handle are separate arguments, because IDynamicObject and IDestroy
    // are different interfaces.
    bool AddSubEntry(const std::string& id, Runtime::IDynamicObject* entry, Core::IDestroy* adopted);

    // Persistent objects.
    void Track(Runtime::IDynamicObject* object, bool marked);
    // Has to happen before the object is destroyed: the listener map is keyed by its address, and
    // a later object at the same address would otherwise meet the stale entry.
    void Untrack(Runtime::IDynamicObject* object);
    // Metadata values can have descriptors with metadata of their own; depth tells how far down
    // that nesting the call is. Just the first link is returned, since destroying it destroys the
    // rest.
    CMetadataListener* BuildMetadataChain(const DataModel::IConstObjectInfo& info, bool marked, int depth);
    // Notify passes no details, so listeners learn that something changed but not what.
    void OnStateChange() { m_stateChanged.Notify(); }
    // Notifies the marked provider alone; it does not call OnStateChange as well.
    void OnMarkedStateChange() { m_markedStateChanged.Notify(); }

    // Plain pointers that do not show which entries are owned, so ownership has to be recorded
    // apart from this list.
    std::list<DataModel::IDisconnectAndPause*> m_pausable;
    std::list<Core::IDisconnect*> m_disconnect;
    // A proxy must leave this list before it is destroyed, or the next refresh would call into a
    // dead object.
    std::list<DataModel::IProxyValueUpdate*> m_proxyUpdates;
    // Holds destroy handles, such as the adapters made by the free AddOwnedObject, and not
    // necessarily the objects themselves.
    std::list<Core::IDestroy*> m_owned;
    // Maps a persistent object to the first link of its listener chain. The values are raw
    // pointers, so erasing an entry does not free the chain; it has to be destroyed separately.
    boost::unordered_map<Runtime::IDynamicObject*, CMetadataListener*> m_metadataListeners;
    // Set at construction with no setter, so the timer provider, like the invoker below, has to
    // outlive the model's use of it.
    System::ITimerProvider* m_timers;
    System::IThreadInvoker* m_invoker;
    CAppObjectsDictionary m_persistent;
    CAppObjectsDictionary m_exposed;
    // SetMessageLog passes the log to this dictionary alone and leaves the persistent and exposed
    // ones untouched.
    CAppObjectsDictionary m_objects;
    Core::CCharString m_prefix;
    Core::CCharString m_id;
    // Both state providers are declared before the commands that lead to them. Members are
    // destroyed in reverse order, so the commands go first and cannot outlive the providers they
    // notify.
    Core::CEventProvider m_markedStateChanged;
    Core::CEventProvider m_stateChanged;
    // Mutable because IEnable asks for the provider through a const method that returns a
    // non-const reference.
    mutable Core::CEventProvider m_enabledChanged;
    // Bound to this class, as a bridge from a change callback to a method of the model; keep it
    // below the event providers.
    Core::TCommand<CSkinModel> m_stateChangeCommand;
    Core::TCommand<CSkinModel> m_markedStateChangeCommand;
    // A new model starts disabled, so its user has to call SetEnabled(true) to bring it to life.
    bool m_enabled = false;
    CSkinModelExposure m_requiredFilter;
    CSkinModelExposure m_exposedFilter;
    // Shared and const: others may keep the catalog after the model lets go of it, and the model
    // cannot alter it.
    std::shared_ptr<const CSkinObjectsCatalog> m_catalog;
    ISkinScriptModelFactory* m_scriptModelFactory = nullptr;
    // Null means that no view has been built yet. Once set, it needs both a disconnect and a
    // delete, because deleting alone would skip the step that cuts its links.
    Core::IDisconnect* m_scriptModel = nullptr;
    DataModel::CModelDynamicObjectFactory m_factory;
    // A counter held by the model, in contrast to the depth passed to BuildMetadataChain. Whatever
    // raises it must lower it again on every way out, or later additions would start from the
    // wrong level.
    int m_metadataDepth = 0;
};

// One link of the listeners kept on the serializable metadata values of a descriptor; destroying
// the first link destroys the chain.
class CSkinModel::CMetadataListener : public Core::IDestroy {
public:
    // Every pointer starts null, so a link that was only partly filled in can still be destroyed.
    CMetadataListener() = default;
    // Takes the links reached through nested and next with it. Destroying an inner link on its own
    // would leave its predecessor pointing at freed memory.
    ~CMetadataListener() override;
    // A copy would share callbacks and following links with the original, and both would destroy
    // them.
    CMetadataListener(const CMetadataListener&) = delete;
    CMetadataListener& operator=(const CMetadataListener&) = delete;

    // Remembered so that the callbacks can be taken off the same provider again, which therefore
    // has to be alive at that moment.
    Core::IValueChangedEventProvider* source = nullptr;
    // Kept apart from listener, so that marked changes and ordinary ones can each have their own
    // callback on the one source.
    CoreUtilities::CCallbackHelper* marked = nullptr;
    CoreUtilities::CCallbackHelper* listener = nullptr;
    // Leads down a level, while next leads along the same one. With metadata values a and b on one
    // descriptor, where a has metadata c of its own, b hangs on a's next and c on a's nested.
    CMetadataListener* nested = nullptr;
    CMetadataListener* next = nullptr;
};

} // namespace Corvel::AppEngine
