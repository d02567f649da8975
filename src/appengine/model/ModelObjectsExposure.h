#pragma once

// Making the objects of one model visible in another that lives on the same thread (the shared
// and global models in a plug-in model, a sub-skin's model in its parent), loading a model file,
// and listening to the value sub-objects of a descriptor.

#include "appengine/actions/CustomActions.h"
#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::AppEngine {

// Receives the factory of a model file before the file is read (to register custom actions).
using ModelLoadCallback = void (*)(ICustomAppModel& model, const char* path);

// The source's exposed objects under its name (the id of its MODEL element) and a point (the bare name without a name), not
// owned by the target: the source must outlive it. True when every addition succeeded.
bool ExposeModelObjects(ISkinModel& target, ISkinModel& source, ISkinModelExposure* filter);

// The same over all the source's objects, leaving out those the exclusion set (may be null) accepts.
bool ExposeModelObjectsExcept(ISkinModel& target, ISkinModel& source, ISkinModelExposure* filter,
                              ISkinModelExposure* exclusions);

// Attaches the listeners (each may be null) to the value-changed event of every value sub-object
// of the descriptor's named objects, and of theirs in turn; what it creates the model owns.
void ConnectNamedObjectListeners(ISkinModel& model, const DataModel::IConstObjectInfo& info, Core::ICommand* first,
                                 Core::ICommand* second);

// Parses a model file (root MODEL) into model, pre-parse first; messages go to log.
bool LoadModelFile(const char* path, ISkinModel& model, Core::IMessageLog& log, ModelLoadCallback callback);

} // namespace Corvel::AppEngine
