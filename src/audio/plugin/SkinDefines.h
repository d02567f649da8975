#pragma once

// The "PLUGIN_" defines that skin and model files of a plug-in may use: its channel counts, its
// identity, its folders, the sizes of its DSP collections and its format, so that a skin can size
// its layout from them without a script.

#include "audio/plugin/PluginGUIConnections.h"
#include "core/containers/NamedAttributes.h"

namespace Corvel::Audio::Plugin {

// Written in a fixed order; a define whose source is missing is left out, except the collection
// counts, which fall back to "0". A name the receiver holds already gets the new value.
void AddSkinDefines(const IPluginGUIConnections& connections, Containers::INamedAttributes& receiver);

} // namespace Corvel::Audio::Plugin
