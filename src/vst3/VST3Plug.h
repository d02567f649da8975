#pragma once

// The object a VST3 host creates from the class factory: the component and the audio processor
// at once, around the host-neutral plug-in internals built from the creation record, owning the
// edit controller it hands out. Buses follow the filter's IO configurations; the state chunk is the
// internals' state as XML text.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/AudioThreadCheck.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/dsp/MIDITarget.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/MessageLoop.h"
#include "core/objects/Singleton.h"
#include "serialization/XmlDataObject.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"

#include <atomic>
#include <vector>

namespace CorvelExt::VST3Plugin {

class CVST3Controller;

// One bus of one direction as the host sees it.
struct CVST3BusRecord {
    VST3Interfaces::BusInfo info{};
    VST3Interfaces::SpeakerArrangement arrangement = 0;
    bool active = true;
};

class CVST3Plug : public VST3Interfaces::IComponent,
                  public VST3Interfaces::IAudioProcessor,
                  public VST3Interfaces::IProcessContextRequirements {
public:
    // The create function of the module's class: a new component holding one reference, built
    // from the player's objects, or null. Never throws.
    static VST3Interfaces::FUnknown* CreateInstance(void* context);

    // Takes over the record's filter and GUI. Throws when the internals cannot be built.
    explicit CVST3Plug(const Corvel::Audio::Plugin::CAudioPluginCreateParams& params);
    CVST3Plug(const CVST3Plug&) = delete;
    CVST3Plug& operator=(const CVST3Plug&) = delete;

    Corvel::Audio::Plugin::CAudioPluginInternals& GetInternals() { return m_internals; }
    CVST3Controller* GetController() const { return m_controller; }
    // The IO configuration index the processing setup names (-1 while none matched).
    int GetIOConfigurationIndex() const { return m_setup.ioConfigurationIndex; }
    const Corvel::Audio::Plugin::CProcessSetup& GetProcessSetup() const { return m_setup; }

    // FUnknown
    VST3Interfaces::tresult CORVEL_VST3_API queryInterface(const VST3Interfaces::TUID iid, void** obj) override;
    VST3Interfaces::uint32 CORVEL_VST3_API addRef() override;
    VST3Interfaces::uint32 CORVEL_VST3_API release() override;

    // IPluginBase. UI thread.
    VST3Interfaces::tresult CORVEL_VST3_API initialize(VST3Interfaces::FUnknown* context) override;
    VST3Interfaces::tresult CORVEL_VST3_API terminate() override;

    // IComponent. UI thread.
    VST3Interfaces::tresult CORVEL_VST3_API getControllerClassId(VST3Interfaces::TUID classId) override;
    VST3Interfaces::tresult CORVEL_VST3_API setIoMode(VST3Interfaces::IoMode mode) override;
    VST3Interfaces::int32 CORVEL_VST3_API getBusCount(VST3Interfaces::MediaType type, VST3Interfaces::BusDirection dir) override;
    VST3Interfaces::tresult CORVEL_VST3_API getBusInfo(VST3Interfaces::MediaType type, VST3Interfaces::BusDirection dir,
                                                       VST3Interfaces::int32 index, VST3Interfaces::BusInfo& bus) override;
    VST3Interfaces::tresult CORVEL_VST3_API getRoutingInfo(VST3Interfaces::RoutingInfo& inInfo,
                                                           VST3Interfaces::RoutingInfo& outInfo) override;
    VST3Interfaces::tresult CORVEL_VST3_API activateBus(VST3Interfaces::MediaType type, VST3Interfaces::BusDirection dir,
                                                        VST3Interfaces::int32 index, VST3Interfaces::TBool state) override;
    VST3Interfaces::tresult CORVEL_VST3_API setActive(VST3Interfaces::TBool state) override;
    VST3Interfaces::tresult CORVEL_VST3_API setState(VST3Interfaces::IBStream* state) override;
    VST3Interfaces::tresult CORVEL_VST3_API getState(VST3Interfaces::IBStream* state) override;

    // IAudioProcessor. UI thread, but for process (audio thread), setProcessing (either, as the host
    // likes) and the tail and latency queries (any thread).
    VST3Interfaces::tresult CORVEL_VST3_API setBusArrangements(VST3Interfaces::SpeakerArrangement* inputs,
                                                               VST3Interfaces::int32 numIns,
                                                               VST3Interfaces::SpeakerArrangement* outputs,
                                                               VST3Interfaces::int32 numOuts) override;
    VST3Interfaces::tresult CORVEL_VST3_API getBusArrangement(VST3Interfaces::BusDirection dir, VST3Interfaces::int32 index,
                                                              VST3Interfaces::SpeakerArrangement& arr) override;
    VST3Interfaces::tresult CORVEL_VST3_API canProcessSampleSize(VST3Interfaces::int32 symbolicSampleSize) override;
    VST3Interfaces::uint32 CORVEL_VST3_API getLatencySamples() override;
    VST3Interfaces::tresult CORVEL_VST3_API setupProcessing(VST3Interfaces::ProcessSetup& setup) override;
    VST3Interfaces::tresult CORVEL_VST3_API setProcessing(VST3Interfaces::TBool state) override;
    VST3Interfaces::tresult CORVEL_VST3_API process(VST3Interfaces::ProcessData& data) override;
    VST3Interfaces::uint32 CORVEL_VST3_API getTailSamples() override;

    // IProcessContextRequirements
    VST3Interfaces::uint32 CORVEL_VST3_API getProcessContextRequirements() override;

    // The plug-in's part of the internals' idle tick, public for tests that drive time
    // themselves: reports a latency change to the host once, and wakes the idle tick (or without
    // one the host's main loop) for what the audio thread queued. True when it found either.
    bool NotifyLatencyChange();
    // Largest state chunk accepted by setState.
    static constexpr VST3Interfaces::int32 kMaxStateSize = 64 * 1024 * 1024;
    static constexpr int kInitialMIDIEvents = 2048;
    // Processing set-ups outside these bounds are refused.
    static constexpr VST3Interfaces::int32 kMaxBlockSize = 1 << 20;
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 10'000'000.0;

private:
    // Through release() only.
    virtual ~CVST3Plug();
    void Construct();
    // What the plug hooked elsewhere (idle work, controller, the internals' connections) let go; a
    // release and a failed construction run it, so it allocates nothing.
    void ReleaseConnections() noexcept;

    struct SIOChoice {
        int index = -1; // the configuration's position among the selectable ones
        bool exact = false;
    };

    const Corvel::Audio::DSP::IProcessInfo& GetProcessInfo() const;
    const Corvel::Audio::DSP::IIOConfiguration& GetCurrentIOConfiguration() const;
    void FillBusInfo(const Corvel::Audio::DSP::IIOConfiguration* config, CVST3BusRecord& record, int index,
                     VST3Interfaces::BusDirection direction) const;
    void FillBusRecords(const Corvel::Audio::DSP::IIOConfiguration& config, bool resetDefaultActive);
    SIOChoice ChooseIOConfiguration(const VST3Interfaces::SpeakerArrangement* inputs, int numIns,
                                    const VST3Interfaces::SpeakerArrangement* outputs, int numOuts) const;
    void UpdateConnectedChannels();
    void ApplyProcessSetup();
    // The current IO configuration's bus layout, for the blocks (after every set-up).
    void ReadBusLayout();
    void UpdateTailAndLatency();
    void PublishLatency(VST3Interfaces::int32 latency);
    void FlushNotifications();
    // A parsed chunk written by this plug-in: its root, a version it knows, the entries it needs.
    bool IsOwnState(const Corvel::Serialization::CXmlDataObject& document) const;

    // process() and its steps. Audio thread.
    bool ReadParameterChanges(VST3Interfaces::IParameterChanges& changes, bool& bypassChanged, double& bypassValue);
    void ReadInputEvents(VST3Interfaces::IEventList& events);
    void DescribeInputStreams(const VST3Interfaces::ProcessData& data);
    void DescribeOutputStreams(const VST3Interfaces::ProcessData& data);
    void ReportOutputParameters(const VST3Interfaces::ProcessData& data, Corvel::Audio::MIDI::IMIDITarget* midiTarget);
    void PassThrough(const VST3Interfaces::ProcessData& data);
    void SilenceUnprovidedOutputs(const VST3Interfaces::ProcessData& data);
    void SilenceAllOutputs(const VST3Interfaces::ProcessData& data);


    CVST3Controller* m_controller = nullptr;
    VST3Interfaces::CRefCount m_refCount;
    // Written by the audio thread and the internals' timer thread, read by the host.
    std::atomic<VST3Interfaces::int32> m_tail{0};
    std::atomic<VST3Interfaces::int32> m_latency{0};
    std::atomic<VST3Interfaces::int32> m_latencyChanged{0};
    std::vector<CVST3BusRecord> m_inputBuses;
    std::vector<CVST3BusRecord> m_outputBuses;
    Corvel::Core::Array<Corvel::Audio::DSP::CAudioStream> m_inputStreams;
    Corvel::Core::Array<Corvel::Audio::DSP::CAudioStream> m_outputStreams;
    // The IO configuration's channels per bus and its output count, read at the set-up (the only
    // time the configuration changes), so that blocks make no virtual calls for them.
    std::vector<int> m_inputBusChannels;
    std::vector<int> m_outputBusChannels;
    int m_configuredOutputs = 0;
    // The output busses DescribeOutputStreams described for the current block.
    int m_describedOutputBusses = 0;
    Corvel::Core::TCommand<CVST3Plug> m_tailAndLatencyCommand{this, &CVST3Plug::UpdateTailAndLatency};
    // Rides on the internals' idle tick, so that an idle instance wakes its thread once per tick.
    struct CLatencyNotification final : Corvel::Audio::Plugin::CAudioPluginInternalsBase::IIdleWork {
        explicit CLatencyNotification(CVST3Plug& plug) : m_plug(plug) {}
        bool OnIdleWork() override { return m_plug.NotifyLatencyChange(); }
        CVST3Plug& m_plug;
    } m_latencyNotification{*this};
    Corvel::Audio::Plugin::CAudioPluginInternals m_internals;
    double m_pendingSampleRate = 0.0;
    Corvel::Audio::Plugin::CProcessSetup m_setup;
    Corvel::Audio::Plugin::CProcessSetup m_appliedSetup;
    double m_appliedSampleRate = 44100.0;
    Corvel::Audio::MIDI::CMIDIEventArray m_midiEvents{false};
    Corvel::Audio::MIDI::CMIDIEvent m_scratchEvent;
    std::vector<double> m_paramValues;
    std::vector<const double*> m_paramValuePointers;
    bool m_active = false;
    // Debug builds: process() from two threads within one activation is reported.
    Corvel::Audio::DSP::CAudioThreadCheck m_audioThread;
    // Values the host last received through output parameter changes (NaN: none yet).
    std::vector<double> m_reportedOutputs;
    // Missing channels read this silence and write into the scratch value.
    float m_missingInput = 0.0f;
    float m_missingOutput = 0.0f;
};

} // namespace CorvelExt::VST3Plugin
