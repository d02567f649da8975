#pragma once

// The channel configurations a hosted VST3 plug-in accepts, worked out once when it loads: its own
// default layout (the buses it marks active by default), then every layout it accepts when asked
// with setBusArrangements for 1 to 8 channels on its main and auxiliary buses. Each configuration
// keeps the arrangements that select it, applied again when a set-up chooses it.

#include "audio/dsp/ProcessInfo.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"

#include <vector>

namespace Corvel::Audio::VST3Host {

// How the buses of one direction are set for one configuration.
struct SVST3BusEntry {
    bool active = false;
    CorvelExt::VST3Interfaces::SpeakerArrangement arrangement = 0;
};

struct SVST3BusRecord {
    std::vector<SVST3BusEntry> inputs;
    std::vector<SVST3BusEntry> outputs;
};

class CVST3BusConfigurations {
public:
    // A plug-in answering this many configurations is broken, not rich.
    static constexpr int kMaxConfigurations = 256;
    // Buses beyond this are not counted (as the processing core counts them).
    static constexpr int kMaxBuses = 64;
    // setBusArrangements calls at most, whatever the plug-in's buses.
    static constexpr int kMaxArrangementQueries = 1 << 14;

    // Reads the buses and asks the plug-in (construction only: it runs the plug-in's code many
    // times). Without component or processor, only the empty default configuration.
    void Build(CorvelExt::VST3Interfaces::IComponent* component, CorvelExt::VST3Interfaces::IAudioProcessor* processor);

    DSP::CProcessInfo& GetProcessInfo() { return m_processInfo; }
    const DSP::CProcessInfo& GetProcessInfo() const { return m_processInfo; }
    int GetCount() const { return static_cast<int>(m_records.size()); }
    // Null outside 0 to GetCount() - 1.
    const SVST3BusRecord* GetRecord(int index) const;

    int GetAudioInputBusCount() const { return m_audioInputs; }
    int GetAudioOutputBusCount() const { return m_audioOutputs; }
    int GetEventInputBusCount() const { return m_eventInputs; }
    int GetEventOutputBusCount() const { return m_eventOutputs; }

private:
    void ReadDefaultRecord(CorvelExt::VST3Interfaces::BusDirection direction, std::vector<SVST3BusEntry>& entries,
                           int& defaultBuses);
    void BuildConfiguration(DSP::CIOConfiguration& configuration, int inputBuses, int outputBuses) const;
    void AddConfigurations(const std::vector<CorvelExt::VST3Interfaces::SpeakerArrangement>& candidate, int inputs,
                           int outputs);
    static bool IsSameLayout(const DSP::CIOConfiguration& a, const DSP::CIOConfiguration& b);

    CorvelExt::VST3Interfaces::IComponent* m_component = nullptr;
    CorvelExt::VST3Interfaces::IAudioProcessor* m_processor = nullptr;
    DSP::CProcessInfo m_processInfo;
    std::vector<SVST3BusRecord> m_records;
    int m_audioInputs = 0;
    int m_audioOutputs = 0;
    int m_eventInputs = 0;
    int m_eventOutputs = 0;
};

} // namespace Corvel::Audio::VST3Host
