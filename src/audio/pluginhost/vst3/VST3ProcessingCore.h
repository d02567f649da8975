#pragma once

// The real-time part of a hosted VST3 processor: the plug-in's audio buses wired to the caller's
// channels, the parameter changes handed over from other threads, and process() called in slices
// no longer than the block size of the set-up.
//
// On the audio thread it never allocates, never locks and never waits: when the set-up holds the
// processor (SetUp on another thread), a block passes its input through instead. Parameter
// changes travel through a two-level bit set of changed parameters, so that a block looks only
// at what changed, never at every parameter. The edit controller is asked only at set-up (its
// MIDI mapping); blocks never call it.

#include "audio/dsp/MIDITarget.h"
#include "audio/dsp/TransportInfo.h"
#include "audio/pluginhost/vst3/VST3BusConfigurations.h"
#include "audio/pluginhost/vst3/VST3EventList.h"
#include "audio/pluginhost/vst3/VST3MIDIInput.h"
#include "audio/pluginhost/vst3/VST3ParameterChanges.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Corvel::Audio::VST3Host {

// What a block brings beside its audio; each part may be absent.
struct SVST3BlockEvents {
    const MIDI::IConstMIDIEvents* midiInput = nullptr;
    MIDI::IMIDITarget* midiOutput = nullptr;
    const DSP::ITransportInfo* transport = nullptr;
    // Where this call's first frame sits in the host's block, and the host block's length: a
    // block cut into calls keeps its events' time stamps and its transport.
    int offset = 0;
    int blockLength = 0;
};

class CVST3ProcessingCore {
public:
    // Capacity of the event lists of one block.
    static constexpr int kMaxEvents = 2048;
    // The slice length when the set-up gives no block size.
    static constexpr int kDefaultBlockSize = 1024;
    // Channels per bus beyond this are a broken plug-in.
    static constexpr int kMaxChannelsPerBus = 64;
    static constexpr int kMaxBuses = 64;
    // The length of the silent block that hands parameter changes over while no block comes.
    static constexpr int kFlushFrames = 32;

    // Reads the buses and the parameters; the interfaces must outlive the core (Detach first).
    CVST3ProcessingCore(CorvelExt::VST3Interfaces::IComponent* component,
                        CorvelExt::VST3Interfaces::IAudioProcessor* processor,
                        CorvelExt::VST3Interfaces::IEditController* controller);
    ~CVST3ProcessingCore();
    CVST3ProcessingCore(const CVST3ProcessingCore&) = delete;
    CVST3ProcessingCore& operator=(const CVST3ProcessingCore&) = delete;

    // Stops, applies rate and block size (0 or less: kDefaultBlockSize), activates the buses
    // and starts processing again. Not on the audio thread: it waits for a running block.
    // With a record, its arrangements are applied and its buses activated as it says, as long as
    // the channels of the buses before one stay below the maximum of their direction (negative:
    // no maximum); without one, every bus is activated as the plug-in describes it.
    void SetUp(double sampleRate, int maxBlockSize, const SVST3BusRecord* record = nullptr, int maxInputChannels = -1,
               int maxOutputChannels = -1);
    // Switches the plug-in off (setProcessing, setActive false); waits for a running block.
    void Stop();
    // Forgets the plug-in: later blocks pass their input through. Waits for a running block.
    void Detach();

    // One block on the audio thread. inputs/outputs: channel pointers (either may be fewer than
    // the plug-in's channels: missing inputs are silent, a single input feeds every input channel,
    // missing outputs are dropped; outputs beyond the plug-in's are silent).
    // MIDI input reaches the slice it falls in; MIDI the plug-in sends goes to the output target.
    void Process(const float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                 const SVST3BlockEvents* events = nullptr);
    // Hands the changed parameters to the plug-in with kFlushFrames of silence (its output is
    // dropped), for times when no block comes (host bypass, a stopped host, a plug-in outside the
    // audio path). Never waits: false when a block or the set-up holds the
    // plug-in, when it is not set up or when nothing changed.
    bool FlushParameterChanges();

    // Any thread: the plug-in hears the value at the start of the next block.
    void SetParameterNormalized(int index, double value);
    // The value last set (0 before any); any thread.
    double GetParameterNormalized(int index) const;
    int GetParameterCount() const { return static_cast<int>(m_parameterIds.size()); }
    CorvelExt::VST3Interfaces::ParamID GetParameterId(int index) const;
    // The index of a parameter identifier; -1 when the plug-in has none of it.
    int FindParameterIndex(CorvelExt::VST3Interfaces::ParamID id) const;

    int GetInputChannelCount() const { return m_inputChannels; }
    int GetOutputChannelCount() const { return m_outputChannels; }
    bool IsSetUp() const { return m_setUp; }
    // The plug-in's latency as it reported it at the last set-up.
    int GetLatency() const { return m_latency; }
    int GetBlockSize() const { return m_blockSize; }
    // Parameter-change sets handed over in silent blocks (for tests).
    long GetFlushedChangeSets() const { return m_flushed.load(std::memory_order_relaxed); }
    // Blocks passed through because the set-up held the processor (for tests).
    long GetPassedThroughBlocks() const { return m_passedThrough.load(std::memory_order_relaxed); }

private:
    struct SBus {
        int channels = 0;
        CorvelExt::VST3Interfaces::AudioBusBuffers buffers{};
        std::vector<float*> pointers;
    };

    void ReadBuses(CorvelExt::VST3Interfaces::BusDirection direction, std::vector<SBus>& buses, int& channels);
    void ApplyRecord(CorvelExt::VST3Interfaces::BusDirection direction, const std::vector<SVST3BusEntry>& entries,
                     int maxChannels, std::vector<SBus>& buses, int& channels);
    void SendMIDIOutput(MIDI::IMIDITarget& target, int offset);
    void Acquire();   // takes the processor away from the audio thread
    void ReleaseHold();
    // Fills the input parameter changes from the changed parameters; true when any was added.
    bool CollectParameterChanges();
    void PassThrough(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                     int frames) const;

    CorvelExt::VST3Interfaces::IComponent* m_component;
    CorvelExt::VST3Interfaces::IAudioProcessor* m_processor;
    CorvelExt::VST3Interfaces::IEditController* m_controller;
    bool m_hasEventInput = false;
    CVST3MIDIInput m_midiInput;
    int m_latency = 0;

    std::vector<SBus> m_inputs;
    std::vector<SBus> m_outputs;
    int m_inputChannels = 0;
    int m_outputChannels = 0;

    std::vector<CorvelExt::VST3Interfaces::ParamID> m_parameterIds;
    std::unique_ptr<std::atomic<double>[]> m_values;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_changed;      // one bit per parameter
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_changedWords; // one bit per word of m_changed
    std::size_t m_changedCount = 0;
    std::size_t m_changedWordsCount = 0;

    CorvelExt::VST3Interfaces::TInterfacePtr<CParameterChanges> m_inputChanges;
    CorvelExt::VST3Interfaces::TInterfacePtr<CParameterChanges> m_outputChanges;
    CorvelExt::VST3Interfaces::TInterfacePtr<CEventList> m_inputEvents;
    CorvelExt::VST3Interfaces::TInterfacePtr<CEventList> m_outputEvents;
    CorvelExt::VST3Interfaces::ProcessContext m_context{};

    // Scratch channels of the block size: silent inputs and dropped outputs.
    std::vector<float> m_scratch;
    std::vector<float> m_silence;
    int m_blockSize = kDefaultBlockSize;
    double m_sampleRate = 0;
    bool m_setUp = false;
    bool m_active = false;

    // 0: free; 1: a block runs; 2: the set-up holds it. The audio thread only tries.
    std::atomic<int> m_state{0};
    std::atomic<long> m_passedThrough{0};
    std::atomic<long> m_flushed{0};
};

} // namespace Corvel::Audio::VST3Host
