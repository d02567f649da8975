#pragma once

// A hosted VST3 plug-in's processor as the rest of the system sees it: the channel configurations
// it accepts, the one a set-up chooses, blocks of the framework's (possibly strided) streams with
// their MIDI and transport, bypass, latency and tail, and its parameters.
//
// Threads: Init on the set-up thread (or the GUI thread); Process on the audio thread, where it
// never allocates, locks, waits or calls the edit controller (a block that meets a running Init
// passes through); the flush timer on a message-loop thread shared by every hosted VST3 processor,
// which hands parameter changes to the plug-in while no block comes. Detach before the plug-in is
// terminated and its module unloaded.

#include "audio/dsp/DelayLine.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/vst3/VST3BusConfigurations.h"
#include "audio/pluginhost/vst3/VST3ParamAdapters.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "core/events/Command.h"
#include "core/events/MTEventProvider.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/MessageLoop.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CVST3AudioProcessor : public Plugin::IAudioProcessor {
public:
    // Parameter changes go to a plug-in that gets no block every this often...
    static constexpr int kFlushPeriodMs = 150;
    // ...once this many periods passed without Init or Process.
    static constexpr int kIdleTicksBeforeFlushing = 10;

    // Takes a reference on each interface (the controller may be null) and works out the
    // configurations the plug-in accepts.
    CVST3AudioProcessor(CorvelExt::VST3Interfaces::IComponent* component,
                        CorvelExt::VST3Interfaces::IAudioProcessor* processor,
                        CorvelExt::VST3Interfaces::IEditController* controller);
    ~CVST3AudioProcessor() override;
    CVST3AudioProcessor(const CVST3AudioProcessor&) = delete;
    CVST3AudioProcessor& operator=(const CVST3AudioProcessor&) = delete;

    const DSP::IProcessInfo& GetProcessInfo() const override { return m_buses.GetProcessInfo(); }
    const DSP::IIOConfiguration& GetIOConfiguration() const override;
    int GetTailSize() const override;
    int GetLatency() const override;
    void Init(double sampleRate, const DSP::FilterInitSettings& settings) override;
    void StartProcessing() override;
    void Process(const DSP::FilterProcessData& data) override;
    void Reset() override {}
    void StopProcessing() override;
    void SetBypass(bool bypassed) override;
    bool IsBypassed() const override { return m_bypassed.load(std::memory_order_acquire); }
    Core::IEventProvider* GetBypassChangedEventProvider() override { return &m_bypassChanged; }
    Plugin::IPluginParams& GetParams() override { return *m_params; }
    const Plugin::IPluginParams& GetParams() const override { return *m_params; }
    void SetParameter(int index, double value) override;

    // Stops the flush timer and gives the plug-in's interfaces back; blocks then pass through.
    void Detach();
    // One tick of the flush timer (the timer's own thread calls it; tests may too).
    void OnFlushTimer();

    CVST3HostParamsAdapter& GetParamsAdapter() { return *m_params; }
    CVST3ProcessingCore& GetCore() { return *m_core; }
    // The configuration index of the last Init; -1 when it chose none.
    int GetCurrentConfiguration() const { return m_currentConfiguration; }
    // The plug-in's bypass parameter among all its parameters; -1 when it has none.
    int GetBypassParameterIndex() const { return m_bypassIndex; }

private:
    void UpdateBypassFromParameter();
    void EnterSetUp();
    void LeaveSetUp() { m_guard.store(0, std::memory_order_release); }
    void ProcessChunk(const DSP::FilterProcessData& data, int start, int frames);
    void SpreadExtraOutputs(const DSP::FilterProcessData& data);
    void PassThrough(const DSP::FilterProcessData& data) const;

    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IComponent> m_component;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IAudioProcessor> m_processor;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IEditController> m_controller;
    CVST3BusConfigurations m_buses;
    std::unique_ptr<CVST3ProcessingCore> m_core;
    std::unique_ptr<CVST3HostParamsAdapter> m_params;
    int m_currentConfiguration = -1;

    // Set up by Init, read by Process under the guard.
    double m_sampleRate = 0;
    int m_blockSize = CVST3ProcessingCore::kDefaultBlockSize;
    int m_inputChannels = 0;
    int m_outputChannels = 0;
    // Strided or short streams are copied through these, one block-size channel each.
    std::vector<float> m_inputScratch;
    std::vector<float> m_outputScratch;
    std::vector<const float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    DSP::CBypassDelayLines m_delayLines;

    int m_bypassIndex = -1;
    std::atomic<bool> m_bypassed{false};
    mutable System::CMTEventProvider m_bypassChanged;
    Core::TCommand<CVST3AudioProcessor> m_bypassListener{this, &CVST3AudioProcessor::UpdateBypassFromParameter};
    bool m_processing = false;

    // 0: free; 1: a block runs; 2: Init holds the processor. The audio thread only tries.
    std::atomic<int> m_guard{0};
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_activity{false};
    std::atomic<bool> m_recentProcessing{false};
    std::atomic<int> m_idleTicks{0};
    Core::TCommand<CVST3AudioProcessor> m_flushCommand{this, &CVST3AudioProcessor::OnFlushTimer};
    Core::TSingletonInstance<System::CMessageLoopThread, CVST3AudioProcessor, System::CCriticalSection> m_loop;
    bool m_timerAdded = false;
};

} // namespace Corvel::Audio::VST3Host
