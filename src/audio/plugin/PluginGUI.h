#pragma once

// What the plug-in internals use of the plug-in's GUI object: connecting it to the internals,
// its own state in the plug-in state, and the event it raises when that state changes. The GUI
// application completes this interface.

#include "core/Events.h"
#include "serialization/DataStreams.h"

namespace Corvel::Audio::Plugin {

class IPluginGUIConnections;

class IPluginGUI : public virtual Serialization::ISerialize, public virtual Serialization::IDeSerialize {
public:
    // Null lets go of the internals.
    virtual void SetConnections(const IPluginGUIConnections* connections) = 0;
    virtual Core::IEventProvider& GetModifiedEventProvider() = 0;
    // Around the reading of a plug-in state: the GUI may hold its updates in between.
    virtual void BeginStateRestore() {}
    virtual void EndStateRestore() {}
};

} // namespace Corvel::Audio::Plugin
