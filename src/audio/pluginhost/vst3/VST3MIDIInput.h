#pragma once

// The MIDI a hosted VST3 plug-in receives in one slice of a block: notes and pressure go into its
// event list; controllers, pitch bend and channel pressure become changes of the parameters its
// MIDI mapping assigns; a program change moves the program-change parameters of the unit of its
// channel. The plug-in's mapping is asked once, at set-up, off the audio thread: the audio thread
// never calls the edit controller, it only looks up a table.

#include "audio/dsp/MIDITarget.h"
#include "audio/pluginhost/vst3/VST3EventList.h"
#include "audio/pluginhost/vst3/VST3ParameterChanges.h"
#include "vst3/interfaces/IEditController.h"

#include <array>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CVST3MIDIInput {
public:
    static constexpr int kChannels = 16;
    // Controllers 0 to 127, then channel pressure (128) and pitch bend (129), as the mapping numbers them.
    static constexpr int kControllers = 130;
    // Events of one block beyond this are dropped.
    static constexpr int kMaxEventsPerBlock = 2048;

    // Asks the controller's MIDI mapping and unit information (none: only notes pass). Not on the
    // audio thread; parameterIds are the controller's parameters in index order.
    void Build(CorvelExt::VST3Interfaces::IEditController* controller, bool hasEventInput);
    void Clear();

    // Adds the events of the slice [start, start + length) of the block (time stamps from the
    // block's start; the slice's own offsets from start). Answers whether parameter changes were
    // added. Never allocates.
    bool AddSlice(const MIDI::IConstMIDIEvents& events, int start, int length, int blockLength, CEventList& eventList,
                  CParameterChanges& changes) const;

    // The parameter a controller number of a channel (1 to 16) moves; kNoParamId when none.
    CorvelExt::VST3Interfaces::ParamID GetControllerParameter(int channel, int controller) const;

private:
    struct SProgramParameter {
        int channel; // 0 to 15
        CorvelExt::VST3Interfaces::ParamID id;
        int stepCount;
    };

    void AddPoint(CParameterChanges& changes, CorvelExt::VST3Interfaces::ParamID id, int offset, double value) const;

    // kChannels × kControllers parameter identifiers; empty without a mapping.
    std::vector<CorvelExt::VST3Interfaces::ParamID> m_controllers;
    std::vector<SProgramParameter> m_programParameters;
};

} // namespace Corvel::Audio::VST3Host
