#pragma once

// The "dsp." and "midi." objects through which skins and the plug-in model see the DSP side: each
// is a timer proxy over an object of the GUI connections record, read when the model's timer fires
// and republished on that thread. The source side only raises flags (nothing allocates or waits on
// the audio thread); writable proxies pass a skin's write at once to their source.
//
// This module sits above the plug-in internals and the skin engine, so that the plug-in module
// links the skin engine only where a skin is loaded.

#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "core/events/Command.h"

namespace Corvel::Audio::Plugin {

// Creates in model the objects whose identifiers filter accepts (everything without a filter);
// all are owned by the model. firstListener and secondListener hear the DSP inputs, the MIDI
// listeners the MIDI settings of inputs and outputs (each may be null). With alwaysPoll the
// parameter proxies read their source at every tick; without, only after it signalled a change.
void ExposeDSPObjects(const IPluginGUIConnections& connections, AppEngine::ISkinModel& model,
                      AppEngine::ISkinModelExposure* filter, Core::ICommand* firstListener, Core::ICommand* secondListener,
                      Core::ICommand* midiInputListener, Core::ICommand* midiOutputListener, bool alwaysPoll);

// The MIDI stage of ExposeDSPObjects: the last control change and every CC setting.
void ExposeMIDIObjects(const IPluginGUIConnections& connections, AppEngine::ISkinModel& model,
                       AppEngine::ISkinModelExposure* filter, Core::ICommand* firstListener, Core::ICommand* secondListener,
                       Core::ICommand* midiInputListener, Core::ICommand* midiOutputListener, bool alwaysPoll);

} // namespace Corvel::Audio::Plugin
