#pragma once

// The state-chunk part of the plug-in internals: the state the host stores, what a preset file
// holds ("Preset" context), the user's default preset ("Init") and each undo step ("Undo"), the
// reset of the inputs to their defaults, and the set-up of the custom property values it makes.
//
// Threads: the host's threads and the GUI thread save and restore (directly, through the presets
// or the undo history). No lock of its own: it takes the presets part's lock for the current
// preset and the block steps' DSP state lock for the filter's internal state, one at a time and
// never the processing lock; blocks leave the inputs alone while a state is restored.

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/processing/PluginBlockSteps.h"
#include "audio/plugin/PluginGUI.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/processing/PluginIOObjects.h"
#include "audio/plugin/midi/PluginMIDIControl.h"
#include "audio/plugin/PluginModel.h"
#include "audio/plugin/presets/PluginPresets.h"
#include "core/events/Command.h"
#include "serialization/DataStreams.h"

namespace Corvel::Audio::Plugin {

class CPluginStateChunk {
public:
    static constexpr int kStateVersion = 4;

    // pluginGUI may be null; pluginFormat ("SelfBuiltin" keeps its program change channel when
    // a state has none). Everything given outlives the part.
    CPluginStateChunk(CPluginPresets& presets, CPluginMIDIControl& midi, CPluginIOObjects& objects, CPluginBlockSteps& steps,
                      CAudioPluginModel& model, IPluginGUI* pluginGUI, const CPluginOptions& options,
                      const char* pluginFormat);
    CPluginStateChunk(const CPluginStateChunk&) = delete;
    CPluginStateChunk& operator=(const CPluginStateChunk&) = delete;

    // The host's input parameter objects, and the command told when a state changed the
    // filter's internal DSP state.
    void SetHostConnections(IInputParams* inputParams, Core::ICommand* connectNotifyTarget);

    // See CAudioPluginInternalsBase::SerializeTo and DeSerializeFrom.
    bool Write(Serialization::IWriteDataStream& stream);
    bool Read(const Serialization::IReadDataStream& stream);

    void ResetToDefaults();
    void ResetInputObjectsToDefaults();
    void ReinitInputCustomProperties();
    // A custom property value for its descriptor: default, plug-in model and, when given, the
    // processing state.
    void InitCustomPropertyValue(DataModel::Objects::IDynamicPropertyValue& value,
                                 const DataModel::Objects::IConstCustomPropertyInfo* info, const CDSPStateInfo* state);

private:
    CPluginPresets& m_presets;
    CPluginMIDIControl& m_midi;
    CPluginIOObjects& m_io;
    CPluginBlockSteps& m_steps;
    CAudioPluginModel& m_model;
    IPluginGUI* m_pluginGUI;
    const CPluginOptions& m_options;
    const char* m_pluginFormat;
    IInputParams* m_inputParams = nullptr;
    Core::ICommand* m_connectNotifyTarget = nullptr;
};

} // namespace Corvel::Audio::Plugin
