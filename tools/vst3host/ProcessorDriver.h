#pragma once

// Drives a plug-in's audio processor the way a host's audio engine does: set-up, activation,
// block-by-block processing with parameter changes, note events and a transport context, and
// tear-down in the reverse order. Everything is allocated before the first block.

#include "vst3host/AudioFiles.h"
#include "vst3host/EventList.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/PluginInstance.h"

#include <functional>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

struct SProcessSettings {
    int blockSize = 512;
    CorvelExt::VST3Interfaces::int32 processMode = CorvelExt::VST3Interfaces::kRealtime;
    double sampleRate = 44100.0;
    // What the transport reports: it plays from the first block on at this tempo and signature,
    // or, not playing, stands at the start (a host before its user plays).
    bool playing = true;
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
};

// A note from start to start + length, in samples of the whole rendering.
struct SNote {
    std::int64_t start = 0;
    std::int64_t length = 0;
    int pitch = 60;
    float velocity = 0.8f; // 0 to 1
    int channel = 0;
};

// A normalized parameter value sent before the first block.
struct SParameterValue {
    CorvelExt::VST3Interfaces::ParamID id = 0;
    double normalized = 0;
};

class CProcessorDriver {
public:
    explicit CProcessorDriver(CPluginInstance& plugin) : m_plugin(plugin) {}
    ~CProcessorDriver(); // stops
    CProcessorDriver(const CProcessorDriver&) = delete;
    CProcessorDriver& operator=(const CProcessorDriver&) = delete;

    // setupProcessing, main buses on, setActive, setProcessing; false leaves the plug-in inactive.
    bool Start(const SProcessSettings& settings, std::string& error);
    // setProcessing off, then setActive off.
    void Stop();
    bool IsStarted() const { return m_started; }

    // Channels of the main audio buses (0 when there is none).
    int GetMainInputChannels() const;
    int GetMainOutputChannels() const;

    // Sent with the next block (offset 0), and set on the controller at once.
    void SetParameters(const std::vector<SParameterValue>& values);
    // Notes of the renderings to come; their times count from Start.
    void SetNotes(const std::vector<SNote>& notes);

    // Processes frames samples: input from source (silence when null), the main output to sink
    // (dropped when null); afterBlock, when given, runs after each block. False when the plug-in
    // fails a block or the sink a write.
    bool Render(std::int64_t frames, IAudioSource* source, IAudioSink* sink, std::string& error,
                const std::function<void()>& afterBlock = nullptr);

    struct SBusBuffers {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

private:
    struct SScheduledEvent {
        std::int64_t time;
        CorvelExt::VST3Interfaces::Event event;
    };

    void AllocateBuses(CorvelExt::VST3Interfaces::BusDirection direction, std::vector<SBusBuffers>& buffers,
                       std::vector<CorvelExt::VST3Interfaces::AudioBusBuffers>& audio);
    void FillEvents(std::int64_t blockStart, int frames);
    // The musical position of a sample of the rendering, in quarter notes.
    double QuarterNotesAt(std::int64_t sample) const;

    CPluginInstance& m_plugin;
    SProcessSettings m_settings;
    bool m_started = false;
    bool m_active = false;

    std::vector<SBusBuffers> m_inputBuffers;
    std::vector<SBusBuffers> m_outputBuffers;
    std::vector<CorvelExt::VST3Interfaces::AudioBusBuffers> m_inputs;
    std::vector<CorvelExt::VST3Interfaces::AudioBusBuffers> m_outputs;

    CorvelExt::VST3Interfaces::TInterfacePtr<CParameterChanges> m_inputChanges;
    CorvelExt::VST3Interfaces::TInterfacePtr<CParameterChanges> m_outputChanges;
    CorvelExt::VST3Interfaces::TInterfacePtr<CEventList> m_inputEvents;
    CorvelExt::VST3Interfaces::TInterfacePtr<CEventList> m_outputEvents;

    std::vector<SParameterValue> m_pendingParameters;
    std::vector<SScheduledEvent> m_schedule; // in time order
    std::size_t m_nextEvent = 0;
    std::int64_t m_position = 0; // samples processed since Start
};

} // namespace Corvel::Tools::VST3Host
