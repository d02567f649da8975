#pragma once

// The block-steps part of the plug-in internals: the steps a host shell runs around every audio
// block, in their order (ProcessBlock holds the order of the steps between BeginProcess and the
// output step), the processing set-up, and the idle tick that keeps output data moving while
// the host does not process. It owns the bypass manager, the filter's property variations, the
// output data sync of filters without one, and the processing set-up values the GUI shows.
//
// Threads: the host's audio thread runs the block steps; the set-up thread runs the set-up; the
// shared message-loop thread runs the idle tick; any thread may restore a state (which blocks
// then leave alone). Locks, outermost first: processingLock (blocks, set-ups, idle refreshes),
// then dspStateLock (the filter's internal DSP state) and the input and output objects' locks.
// The audio thread only tries the input objects' lock, never takes the output objects' lock and
// allocates nothing: output objects changed by a block are copied by the idle tick between
// blocks.

#include "audio/dsp/BypassManager.h"
#include "audio/dsp/Filter.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/OutputDataSync.h"
#include "audio/plugin/PluginCpuMeter.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/PluginIOObjects.h"
#include "audio/plugin/PluginMIDIControl.h"
#include "core/Command.h"
#include "core/CriticalSection.h"
#include "core/LockableBool.h"
#include "core/MTEventProvider.h"
#include "core/Values.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

// The processing set-up a host shell keeps: reset (applyDefaultProperties), maxBlockSize,
// variation sets (variationsCapacity), IO configuration and connected channel counts (-1: all).
using CProcessSetup = DSP::FilterInitSettings;

class CPluginBlockSteps {
public:
    static constexpr int kIdlePeriodMs = 50;
    static constexpr int kIdleTakeOverMs = 1500;
    static constexpr double kBypassFadeMs = 10.0;

    // guiConnected: whether a GUI shows the CPU meter. Everything given outlives the part.
    CPluginBlockSteps(DSP::IFilter& filter, CPluginIOObjects& objects, CPluginMIDIControl& midi, CPluginCpuMeter& cpuMeter,
                      const std::atomic<bool>& guiConnected);
    CPluginBlockSteps(const CPluginBlockSteps&) = delete;
    CPluginBlockSteps& operator=(const CPluginBlockSteps&) = delete;

    // Construction: the property variations, the DSP state and the default channel counts.
    void Init();
    // The refresh rate of the output data sync (the filter's own one too).
    void SetRefreshRate(double rate);
    // A refresh rate to apply by the next block, set-up or idle tick (any thread).
    void SetPendingRefreshRate(double rate) { m_pendingRefreshRate.store(rate, std::memory_order_release); }
    // The host's input parameter objects and the command run after every idle output refresh.
    void SetInputParams(IInputParams* inputParams) { m_inputParams = inputParams; }
    void SetOutputRefreshCommand(Core::ICommand* command) { m_outputRefreshCommand.store(command, std::memory_order_release); }
    bool HasOutputRefreshCommand() const { return m_outputRefreshCommand.load(std::memory_order_acquire) != nullptr; }
    // The filter is deleted: nothing touches it any more.
    void ForgetFilter();
    DSP::IFilter* GetFilter() const { return m_filter; }

    // Per block, in this order, on the audio thread (see CAudioPluginInternalsBase).
    void BeginProcess();
    const DSP::IConstFilterPropertiesVariations* PrepareInputChanges(int sampleCount, const double* const* changedValues);
    void LockDSPState();
    void UnlockDSPState();
    void CommitInputChanges();
    void AdvanceOutputDataSync(int sampleCount);
    bool BeginOutputStep(int sampleCount);
    void EndOutputStep();
    void EndProcess(int sampleCount);
    void ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events, int eventsCount,
                      const double* const* changedValues, bool silentInputs);

    // The set-up, on the host's set-up thread: BeginSetup takes the processing lock and stores
    // the set-up values, EndSetup initialises the filter, pushes every input and releases the
    // lock. Between the two the caller may load the init preset.
    void BeginSetup(double sampleRate, const CProcessSetup& setup);
    void EndSetup(double sampleRate, const CProcessSetup& setup);
    void FillDSPState(CDSPStateInfo& state) const;

    // The idle tick on the shared message-loop thread.
    void OnIdleTimer();

    // A state restore (any thread): blocks leave the inputs alone meanwhile.
    void BeginStateRestore() { m_restoringState.store(true, std::memory_order_release); }
    void EndStateRestore() { m_restoringState.store(false, std::memory_order_release); }
    // Whether the filter has an internal DSP state, and the lock that guards it.
    bool HasInternalDSPState() const { return m_hasInternalDSPState; }
    System::CCriticalSection& GetDSPStateLock() { return m_dspStateLock; }

    DSP::CFilterBypassManager& GetBypassManager() { return m_bypassManager; }
    DSP::IOutputDataSync& GetEffectiveOutputDataSync();
    const DSP::CFilterPropertiesVariations& GetPropertiesVariations() const { return m_propertiesVariations; }
    bool IsProcessingActive() const { return m_processingLock.Get(); }

    using CIntValue = Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>>;
    using CDoubleValue = Core::TValue<double, System::CMTEventProvider, Core::DefaultEqualFunctor<double>>;
    CIntValue& GetConnectedInputsCount() { return m_connectedInputsCount; }
    CIntValue& GetConnectedOutputsCount() { return m_connectedOutputsCount; }
    CIntValue& GetInputBussesCount() { return m_inputBussesCount; }
    CIntValue& GetOutputBussesCount() { return m_outputBussesCount; }
    CDoubleValue& GetSampleRate() { return m_sampleRate; }
    CDoubleValue& GetMaxBlockSize() { return m_maxBlockSize; }
    const CIntValue& GetConnectedInputsCount() const { return m_connectedInputsCount; }
    const CIntValue& GetConnectedOutputsCount() const { return m_connectedOutputsCount; }
    const CIntValue& GetInputBussesCount() const { return m_inputBussesCount; }
    const CIntValue& GetOutputBussesCount() const { return m_outputBussesCount; }
    const CDoubleValue& GetSampleRate() const { return m_sampleRate; }
    const CDoubleValue& GetMaxBlockSize() const { return m_maxBlockSize; }

private:
    void ApplyPendingRefreshRate();
    const DSP::IConstFilterProperties* CollectInputChanges(const double* const* changedValues);
    void PushAllInputs();
    void RefreshOutputData();
    // fromAudioThread: only the private outputs are published; the other output objects are
    // left to the idle tick.
    bool PublishOutputObjects(bool force, bool fromAudioThread);
    void RefreshProcessingCustomProperties(double sampleRate);
    void SetMaxSlopes(double sampleRate);
    bool IsOutputDataPending() const { return m_outputObjectsPending.load(std::memory_order_acquire); }
    bool IsGUIConnected() const { return m_guiConnected.load(std::memory_order_acquire); }
    template <class F>
    void WithDSPState(F&& f);

    DSP::IFilter* m_filter;
    CPluginIOObjects& m_io;
    CPluginMIDIControl& m_midi;
    CPluginCpuMeter& m_cpuMeter;
    const std::atomic<bool>& m_guiConnected;
    IInputParams* m_inputParams = nullptr;
    bool m_hasProcessedAudio = false;
    DSP::CFilterBypassManager m_bypassManager;
    CIntValue m_connectedInputsCount{0};
    CIntValue m_connectedOutputsCount{0};
    CIntValue m_inputBussesCount{0};
    CIntValue m_outputBussesCount{0};
    CDoubleValue m_sampleRate{0.0};
    CDoubleValue m_maxBlockSize{0.0};
    DSP::CFilterPropertiesVariations m_propertiesVariations;
    DSP::CDynamicParamsValues m_maxSlopes;
    bool m_outputObjectsRetry = false;
    std::atomic<bool> m_outputObjectsPending{false};
    System::CCriticalSection m_dspStateLock;
    bool m_hasInternalDSPState = false;
    DSP::COutputDataSync m_ownOutputDataSync;
    // A refresh rate announced by the default settings, applied under the processing lock; < 0 none.
    std::atomic<double> m_pendingRefreshRate{-1.0};
    bool m_outputStepDue = false;
    bool m_fullUpdateDone = false;
    std::atomic<bool> m_blockStarted{false};
    System::CLockableBool m_processingLock{true};
    int m_idleTicks = 0;
    std::atomic<Core::ICommand*> m_outputRefreshCommand{nullptr};
    std::atomic<bool> m_restoringState{false};
    std::atomic<bool> m_setupDone{false};
};

} // namespace Corvel::Audio::Plugin
