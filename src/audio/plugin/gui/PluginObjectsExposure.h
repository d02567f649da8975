#pragma once

// Publishing the plug-in's objects into a skin's model before the skin is built: the DSP and MIDI
// objects, the GUI's named actions each with its "<id>.enabled" companion, and the objects of the
// plug-in model's own models. Only what the exposure set accepts is created.

#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "core/events/Command.h"
#include "datamodel/objects/Action.h"
#include "datamodel/descriptors/ValueToText.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::Audio::Plugin {

// The type code of two-state parameters.
inline constexpr DataModel::EParamType kBooleanParamType = 0;

// Actions stay the caller's; the skin model refers to them.
using NamedActions = std::vector<std::pair<std::string, DataModel::Objects::IConstAction*>>;
using SkinModels = std::vector<AppEngine::ISkinModel*>;

// The listeners hear changes that the skin makes to the DSP side (each may be null); with
// alwaysPoll the DSP parameter objects read their source at every tick of the model's timer.
void ExposePluginObjects(AppEngine::ISkinModel& model, const IPluginGUIConnections& connections,
                         AppEngine::ISkinModelExposure* exposure, const SkinModels& models, const NamedActions& actions,
                         Core::ICommand* changeNotifier, Core::ICommand* changeCounter, Core::ICommand* clearMIDIInputDefault,
                         Core::ICommand* clearMIDIOutputDefault, bool alwaysPoll);

// The read-only boolean "<id>.enabled" over an action's enabled state, owned by the model; false
// when the model refused it.
bool ExposeActionEnabled(AppEngine::ISkinModel& model, const std::string& id, DataModel::Objects::IConstAction& action,
                         AppEngine::ISkinModelExposure* exposure);

} // namespace Corvel::Audio::Plugin
