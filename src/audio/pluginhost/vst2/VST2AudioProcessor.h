#pragma once

// The IAudioProcessor of a hosted VST2 plug-in: the framework's blocks turned into
// processReplacing calls (channels as float arrays, MIDI as VstEvents, transport as VstTimeInfo),
// the MIDI the plug-in sends back, the set-up for rate, block size and channels, and bypass (the
// plug-in's own when it has one, a latency-compensated pass-through otherwise).
//
// On the audio thread it never allocates, locks or waits: everything a block needs is allocated
// by the constructor and Init; blocks longer than the set-up's block size are processed in
// slices; MIDI the plug-in sends outside our blocks travels through a lock-free queue; a block
// that meets Init running on another thread passes its input through.

#include "audio/dsp/ProcessInfo.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/vst2/VST2Interface.h"
#include "audio/pluginhost/vst2/VST2MidiOutputQueue.h"
#include "audio/pluginhost/vst2/VST2ParamAdapters.h"
#include "core/events/MTEventProvider.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Corvel::Audio::VSTHost {

class CVST2AudioProcessor : public Plugin::IAudioProcessor {
public:
    // Events handed to the plug-in in one block, and kept for it from outside blocks.
    static constexpr int kMaxEvents = 2048;
    // The slice length when the set-up gives no block size.
    static constexpr int kDefaultBlockSize = 1024;
    // A longer slice is never needed: longer set-up blocks are still served in slices of this.
    static constexpr int kMaxSliceLength = 1 << 16;
    // More channels (or latency) than this are a broken plug-in.
    static constexpr int kMaxChannels = 64;
    static constexpr int kMaxLatency = 1 << 20;

    // Asks the pins' names and whether the plug-in bypasses itself; reads the parameters.
    CVST2AudioProcessor(CorvelExt::VST2Interface::AEffect* effect,
                        CorvelExt::VST2Interface::audioMasterCallback hostCallback);
    CVST2AudioProcessor(const CVST2AudioProcessor&) = delete;
    CVST2AudioProcessor& operator=(const CVST2AudioProcessor&) = delete;
    // Sends nothing to the plug-in: its owner closes it.
    ~CVST2AudioProcessor() override;

    const DSP::IProcessInfo& GetProcessInfo() const override { return m_processInfo; }
    const DSP::IIOConfiguration& GetIOConfiguration() const override { return m_ioConfiguration; }
    // effGetTailSize: 0 (no answer) gives -1, 1 (no tail) gives 0.
    int GetTailSize() const override;
    int GetLatency() const override;
    // Waits for a running block; the audio thread meanwhile passes its blocks through.
    void Init(double sampleRate, const DSP::FilterInitSettings& settings) override;
    void StartProcessing() override;
    void Process(const DSP::FilterProcessData& data) override;
    void Reset() override {}
    void StopProcessing() override;
    void SetBypass(bool bypassed) override;
    bool IsBypassed() const override { return m_bypassed.load(std::memory_order_acquire); }
    // None when the plug-in bypasses by itself.
    Core::IEventProvider* GetBypassChangedEventProvider() override;
    Plugin::IPluginParams& GetParams() override { return m_parameters; }
    const Plugin::IPluginParams& GetParams() const override { return m_parameters; }
    void SetParameter(int index, double value) override;

    // Later blocks pass their input through and nothing calls the plug-in any more (before its
    // owner closes it). Waits for a running block.
    void Detach();

    // --- the host callback's side ---
    CVST2HostParamsAdapter& GetParameters() { return m_parameters; }
    // audioMasterProcessEvents: MIDI from the plug-in. On the processing thread inside a block it
    // goes to the block's MIDI output; otherwise it waits in the queue for the next block.
    bool ReceiveEvents(const CorvelExt::VST2Interface::VstEvents* events);
    // audioMasterGetTime: from now on the time information is filled every block.
    CorvelExt::VST2Interface::VstTimeInfo* GetTimeInfo();
    // audioMasterGetBlockSize: the set-up's block size, kDefaultBlockSize without one.
    int GetMaxBlockSize() const;
    int GetSampleRateForPlugin() const;

    // For tests and benchmarks.
    long GetPassedThroughBlocks() const { return m_passedThrough.load(std::memory_order_relaxed); }
    bool HasPluginBypass() const { return m_pluginBypass; }

private:
    // Delay line of the bypass without the plug-in's help.
    struct SDelayLine {
        std::vector<float> samples; // capacity + 1
        std::size_t position = 0;
        float Push(float input, int delay);
    };

    bool AcquireForSetUp();
    void ReleaseSetUp();
    void StopProcessingHeld();
    void StartProcessingHeld();
    void AllocateChannels();
    void ProcessHeld(const DSP::FilterProcessData& data);
    void ProcessSlice(const DSP::FilterProcessData& data, int offset, int length);
    void ProcessBypassed(const DSP::FilterProcessData& data);
    void FeedDelayLines(const DSP::FilterProcessData& data);
    void SendMidiInput(const DSP::FilterProcessData& data, int offset, int length, bool lastSlice);
    void FillTimeInfo(const DSP::ITransportInfo* transport, int offset);
    void PassThrough(const DSP::FilterProcessData& data) const;

    CVST2HostParamsAdapter m_parameters;
    CorvelExt::VST2Interface::AEffect* m_effect;
    std::vector<DSP::CInputInfo> m_inputPins;   // named after the plug-in's pins
    std::vector<DSP::COutputInfo> m_outputPins;
    DSP::CProcessInfo m_processInfo;
    DSP::CIOConfiguration m_ioConfiguration;
    bool m_pluginBypass = false;

    double m_sampleRate = 44100.0;
    // -1 before the first Init, 0 after a set-up without block size.
    int m_maxBlockSize = -1;
    int m_sliceLength = kDefaultBlockSize;

    int m_inputCount = 0;  // allocated channels
    int m_outputCount = 0;
    int m_eventsInBlock = 0;
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    std::vector<std::vector<float>> m_inputScratch;
    std::vector<std::vector<float>> m_outputScratch;
    std::vector<bool> m_outputCopyBack;
    std::vector<SDelayLine> m_delayLines;
    int m_delayCapacity = 0;

    // The event block: a VstEvents header with kMaxEvents pointers, and the records they point at.
    std::vector<std::uint64_t> m_eventBlockStorage;
    CorvelExt::VST2Interface::VstEvents* m_eventBlock = nullptr;
    std::vector<CorvelExt::VST2Interface::VstMidiEvent> m_eventRecords;

    CorvelExt::VST2Interface::VstTimeInfo m_timeInfo{};
    std::atomic<bool> m_timeInfoWanted{false};
    // The running block's transport and slice, for a plug-in that asks for the time first in it.
    const DSP::ITransportInfo* m_blockTransport = nullptr;
    int m_sliceOffset = 0;
    int m_lastTransportBits = 0;

    bool m_processing = false;
    std::atomic<bool> m_bypassed{false};
    System::CMTEventProvider m_bypassChanged;

    // The block's MIDI output, read only by the thread that processes the block.
    MIDI::IMIDITarget* m_midiOutput = nullptr;
    std::atomic<std::thread::id> m_processingThread{};
    CVST2MidiOutputQueue m_midiQueue;

    // 0: free; 1: a block runs; 2: the set-up holds the plug-in; 3: detached. The audio thread
    // only tries.
    std::atomic<int> m_state{0};
    std::atomic<long> m_passedThrough{0};
};

} // namespace Corvel::Audio::VSTHost
