/*
 * Publishes objects that live on one thread in a model that runs on another. ExposeWorkerModel
 * adds an entry for the worker itself, then hands its exposed objects to
 * ExposeObjectsThroughMTProxies, which takes a list of them, asks the filter about each full
 * identifier and passes on those it accepts. ExposeThroughProxy tries the known kinds one after
 * another, and the first that fits decides which proxy the target gets.
 */
#include "appengine/model/WorkerModelExposure.h"

#include "core/objects/DynamicObject.h"
#include "core/text/StringFunctions.h"
#include "core/objects/TypedObjectLookup.h"
#include "datamodel/proxies/ActionProxy.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/proxies/ProxyFactory.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

using namespace DataModel::Objects;
using System::IThreadInvoker;

namespace {

// consumer is the invoker of the target's thread, owner that of the thread the real objects live
// on. A null owner does not get this far.
struct CProxySides {
    ISkinModel& target;
    IThreadInvoker* consumer;
    IThreadInvoker* owner;
    ISkinModelExposure* filter;
};

template <class I>
I* Face(Runtime::IDynamicObject& object)
{
    return static_cast<I*>(object.GetInterface(Runtime::TGuidOf<I>::Get()));
}

// Writable faces first: a writable object answers the read-only interface too.
template <class IWritable, class IConst, class CInfo>
bool TryKind(const CProxySides& sides, const char* id, Runtime::IDynamicObject& object, bool& result)
{
    // The return value says only that the kind fits. Whether the target took the proxy goes to
    // result, which stays untouched when neither face is found.
    if (IWritable* writable = Face<IWritable>(object)) {
        auto* proxy = new DataModel::TCaptureObjectMTProxy<IWritable, IConst, CInfo>(writable, sides.consumer, sides.owner);
        result = sides.target.AddObject(id, static_cast<DataModel::TICaptureObjectProxy<IConst, IWritable>*>(proxy), sides.filter, 1);
        return true;
    }
    if (IConst* constant = Face<IConst>(object)) {
        auto* proxy = new DataModel::TConstCaptureObjectMTProxy<IConst, CInfo>(constant, sides.consumer, sides.owner);
        result = sides.target.AddObject(id, static_cast<DataModel::TIConstCaptureObjectProxy<IConst>*>(proxy), sides.filter, 1);
        return true;
    }
    return false;
}

bool ExposeThroughProxy(const CProxySides& sides, const char* id, Runtime::IDynamicObject& object)
{
    bool result = true;
    // The order decides for an object with several faces: one that answers both ICaptureCurve and
    // ICaptureParam gets the curve proxy alone.
    if (TryKind<ICaptureSurface, IConstCaptureSurface, CSurfaceInfo>(sides, id, object, result) ||
        TryKind<ICaptureCurve, IConstCaptureCurve, CCurveInfo>(sides, id, object, result) ||
        TryKind<ICaptureCustomProperty, IConstCaptureCustomProperty, CCustomPropertyInfo>(sides, id, object, result))
        return result;
    if (IConstAction* action = Face<IConstAction>(object)) {
        auto* proxy = new CConstActionMTProxy(action, sides.consumer, sides.owner);
        return sides.target.AddObject(id, static_cast<IConstActionProxy*>(proxy), sides.filter, 1);
    }
    if (TryKind<ICaptureParam, IConstCaptureParam, CParamInfo>(sides, id, object, result) ||
        TryKind<ICaptureString, IConstCaptureString, CStringInfo>(sides, id, object, result))
        return result;
    // An object of none of these kinds is skipped, which does not count as a failure.
    return true;
}

} // namespace

bool ExposeObjectsThroughMTProxies(ISkinModel& target, const char* prefix, IThreadInvoker* sourceInvoker,
                                   const IConstAppObjectsDictionary& source, ISkinModelExposure* filter)
{
    // A proxy reaches its source only through the source's thread.
    if (!sourceInvoker)
        return false;
    const CProxySides sides{target, target.GetThreadInvoker(), sourceInvoker, filter};
    // With prefix "fx" the object "gain" becomes "fx.gain", and the filter below is asked about
    // that full identifier.
    const std::string head = Core::IsStringEmpty(prefix) ? std::string() : std::string(prefix) + ".";
    // Names first: adding to the target must not run while the source is being walked.
    std::vector<std::pair<std::string, Runtime::IDynamicObject*>> entries;
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> names{source.CreateNamesIterator()}) {
        for (names->First(); !names->IsDone(); names->Next()) {
            if (Runtime::IDynamicObject* object = source.GetObject(names->GetValue()))
                entries.emplace_back(head + names->GetValue(), object);
        }
    }
    bool result = true;
    for (const auto& [id, object] : entries) {
        // The call stands left of the && so that one failed addition does not keep the later
        // objects from being tried.
        if (!filter || filter->IsExposed(id.c_str()))
            result = ExposeThroughProxy(sides, id.c_str(), *object) && result;
    }
    return result;
}

bool ExposeWorkerModel(ISkinModel& target, ISkinModel& worker, ISkinModelExposure* filter)
{
    IThreadInvoker* context = worker.GetThreadInvoker();
    const char* name = worker.GetModelPrefix();
    bool published = true;
    if (!Core::IsStringEmpty(name) && context && (!filter || filter->IsExposed(name))) {
        auto* entry = new Runtime::CDynamicObject(2);
        // The factory works on GetObjects(), while the proxies made below come from
        // GetExposedObjects() alone.
        entry->AddInterface<Runtime::INamedObjectsFactory>(new CNamedObjectsMTProxyFactory(&worker.GetObjects(), context), true);
        entry->AddInterface<ISkinModel>(&worker, false);
        published = target.GetObjects().AddObject(name, entry, 1);
    }
    // Runs even when the entry was skipped or refused. Without a worker invoker published is still
    // true, but this call returns false and so does the whole function.
    const bool proxies = ExposeObjectsThroughMTProxies(target, name, context, worker.GetExposedObjects(), filter);
    return published && proxies;
}

} // namespace Corvel::AppEngine
