#pragma once

// The MIDI CC part of the plug-in internals: the controller mapping of the host parameters (input
// and output CC settings, the preset triggers, the last control change), whether the mapping
// follows the default settings, the program change channel, the captures that MIDI control
// changes hold on input parameters, the output parameters' control changes, and the pending
// program change and preset steps that the pending-changes tick applies.
//
// Threads: the audio thread runs the per-block steps (ProcessMIDIEvent, PublishLastMIDIMessage,
// UpdateCaptures, GetOutputParamMIDIEvent); the set-up thread resets them while blocks are
// locked out; the host's and GUI threads read and write the settings (state chunk, presets,
// default-settings listeners); the pending-changes tick takes the pending program change. No
// lock of its own: the settings guard themselves, the values shared with the tick are atomics
// and the block fields belong to whoever holds the processing lock.

#include "audio/dsp/Filter.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/midi/MIDICCController.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/PluginMessageLog.h"
#include "audio/plugin/presets/PluginPresets.h"
#include "core/events/Command.h"
#include "core/events/MTEventProvider.h"
#include "core/events/Values.h"
#include "serialization/DataStreams.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvel::Audio::Plugin {

// The last control change of a block, for the MIDI controller's last-message object.
struct CLastMIDIMessage {
    int channel = 0;
    int controlNumber = 0;
    int value = 0;
};

class CPluginMIDIControl {
public:
    using CBoolValue = Core::TValue<bool, System::CMTEventProvider, Core::DefaultEqualFunctor<bool>>;
    using CIntValue = Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>>;

    // inputParams: the host input descriptors ("Bypass" first). Everything given outlives the part.
    CPluginMIDIControl(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams,
                       CAudioPluginDefaultSettings& defaults, CPluginPresets& presets, const CPluginMessageLog& log);
    ~CPluginMIDIControl();
    CPluginMIDIControl(const CPluginMIDIControl&) = delete;
    CPluginMIDIControl& operator=(const CPluginMIDIControl&) = delete;

    // The mapping follows the default settings' changes while it uses the defaults.
    void ListenToDefaults();
    void ApplyDefaultCCSettings();
    // The host's input parameter objects the captures act on (null: none); set before processing.
    void SetInputParams(IInputParams* inputParams) { m_inputParams = inputParams; }

    // Audio thread. True for a control change while parameter objects exist; out gets its fields.
    bool ProcessMIDIEvent(const MIDI::IConstMIDIEvent& event, CLastMIDIMessage& out);
    void PublishLastMIDIMessage(const CLastMIDIMessage& message);
    void UpdateCaptures(int sampleCount);
    // The control change of an output parameter whose value moved since the last one it sent.
    bool GetOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event, const DSP::IFilter* filter);
    // Output parameters send their next control change whatever its value (set-up, state restore).
    void ResetOutputCCValues();
    void SetCaptureReleaseSamples(int samples) { m_captureReleaseSamples = samples; }
    int GetCaptureReleaseSamples() const { return m_captureReleaseSamples; }

    // Pending-changes tick: a program change since the last call (its program), and the sum of
    // the preset steps.
    bool TakeProgramChange(int& program);
    int TakePresetStep() { return m_presetStep.exchange(0, std::memory_order_acq_rel); }

    // The state chunk's MIDI entries; withProgramChange adds the program change channel and the
    // preset triggers. defaultProgramChannel: a complete state without a channel takes the
    // default settings' one.
    bool WriteSettings(Serialization::IWriteDataStream& stream, bool withProgramChange);
    void ReadSettings(const Serialization::IReadDataStream& stream, bool withProgramChange, bool defaultProgramChannel);

    CMIDIController& GetController() { return m_midiController; }
    CBoolValue& GetInputDefault() { return m_useDefaultMIDIInput; }
    CBoolValue& GetOutputDefault() { return m_useDefaultMIDIOutput; }
    CIntValue& GetProgramChangeChannel() { return m_programChangeChannel; }

private:
    double MIDIValueToParam(int index, int value) const;
    void OnDefaultInputCCChanged();
    void OnDefaultOutputCCChanged();

    const DSP::IConstParamInfos& m_inputParamsInfo;
    const DSP::IConstParamInfos& m_outputParamsInfo;
    CAudioPluginDefaultSettings& m_defaults;
    CPluginPresets& m_presets;
    const CPluginMessageLog& m_log;
    IInputParams* m_inputParams = nullptr;
    CMIDIController m_midiController;
    CBoolValue m_useDefaultMIDIInput{true};
    CBoolValue m_useDefaultMIDIOutput{true};
    CIntValue m_programChangeChannel{-1};
    std::vector<std::int32_t> m_captureCountdowns;
    std::int32_t m_captureReleaseSamples = 1;
    std::vector<std::int32_t> m_lastOutputCCValues;
    // Pending preset change: written by the audio thread, consumed by the pending-changes tick
    // (the bank is the presets part's current bank).
    std::int32_t m_bankMSB = -1;
    std::int32_t m_bankLSB = -1;
    std::atomic<std::int32_t> m_program{-1};
    std::atomic<std::int32_t> m_programChangePending{0};
    std::atomic<std::int32_t> m_bankChanged{0};
    std::atomic<std::int32_t> m_presetStep{0};
    Core::ICommand* m_defaultInputCCListener = nullptr;
    Core::ICommand* m_defaultOutputCCListener = nullptr;
};

} // namespace Corvel::Audio::Plugin
