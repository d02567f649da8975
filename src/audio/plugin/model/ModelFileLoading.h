#pragma once

// Loading the plug-in model file: the "PLUGIN_" defines are set, the file is pre-parsed to learn
// which identifiers it refers to, only those "dsp." and "midi." objects are made, the shared and
// global models' objects are made visible, then the file is built.

#include "appengine/model/ModelObjectsExposure.h"
#include "appengine/model/SkinModel.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"

namespace Corvel::Audio::Plugin {

// True when both parse passes succeeded. The listeners hear the DSP inputs; the two other
// models (each may be null) must outlive model.
bool LoadPluginModelFile(const char* path, AppEngine::ISkinModel& model, const IPluginGUIConnections& connections,
                         Core::IMessageLog& log, Core::ICommand* firstListener, Core::ICommand* secondListener,
                         AppEngine::ISkinModel* sharedModel, AppEngine::ISkinModel* globalModel,
                         AppEngine::ModelLoadCallback callback);

} // namespace Corvel::Audio::Plugin
