#pragma once

// Makes the objects of a model that runs on another thread (a worker model) usable in a model:
// each exposed object appears under the worker's name, a point and its own identifier as a
// cross-thread proxy, and the worker itself under its name as an entry that answers ISkinModel
// and a named-objects factory making such proxies on request.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/threads/ThreadInvoker.h"

namespace Corvel::AppEngine {

// Proxies of every object of source that filter (may be null) accepts, under prefix and a point
// (just the name when prefix is empty), made for the target's thread and reaching the objects on
// sourceInvoker's thread; owned by the target. Objects of no proxied kind are left out. True when
// every addition succeeded; false at once without a source invoker.
bool ExposeObjectsThroughMTProxies(ISkinModel& target, const char* prefix, System::IThreadInvoker* sourceInvoker,
                                   const IConstAppObjectsDictionary& source, ISkinModelExposure* filter);

// The worker (not owned; it must outlive the target's entries) under its prefix, and its exposed
// objects through proxies. True when every addition succeeded.
bool ExposeWorkerModel(ISkinModel& target, ISkinModel& worker, ISkinModelExposure* filter);

template <>
struct TTypeWord<ISkinModel> {
    static constexpr const char* kWord = "model";
};

} // namespace Corvel::AppEngine

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kISkinModelName, Corvel::Guids::kISkinModel, Corvel::AppEngine::ISkinModel);
