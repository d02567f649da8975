#pragma once

// The block-steps part of the plug-in internals: the steps a host shell runs around every audio
// block, in their order (ProcessBlock holds the order of the steps between BeginProcess and the
// output step), the processing set-up, and the idle tick that keeps output data moving while
// the host does not process. It owns the bypass manager, the filter's property variations, the
// output data sync of filters without one, and the processing set-up values the GUI shows.
//
// Threads: the host's audio thread runs the block steps; the set-up thread runs the set-up; the
// shared message-loop thread runs the idle tick; any thread may restore a state (which blocks
// then leave alone). The audio thread takes no lock that may wait: it tries the input objects'
// lock and the DSP-state lock (skipping the work when they are busy) and allocates nothing. The
// set-up and the idle tick serialise on ownerLock, which the audio thread never takes; when one of
// them needs the filter to itself (the set-up, the idle refreshes while the host sends no blocks)
// it claims it against the blocks through two flags, and a block that finds the filter claimed
// leaves it alone and gives silence. Private output values go to their objects through per-slot
// atomics that the idle tick publishes; output strings, curves, surfaces and custom properties
// are refreshed by the idle tick while blocks may run (the filter's UpdateOutputStrings contract).

#include "audio/dsp/BypassManager.h"
#include "audio/dsp/Filter.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/processing/OutputDataSync.h"
#include "audio/plugin/processing/PluginCpuMeter.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/processing/PluginIOObjects.h"
#include "audio/plugin/midi/PluginMIDIControl.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/events/MTEventProvider.h"
#include "core/events/Values.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
    // The host's input parameter objects (null: none; listened to until replaced or Disconnect)
    // and the command run after every idle output refresh.
    void SetInputParams(IInputParams* inputParams);
    void SetOutputRefreshCommand(Core::ICommand* command) { m_outputRefreshCommand.store(command, std::memory_order_release); }
    bool HasOutputRefreshCommand() const { return m_outputRefreshCommand.load(std::memory_order_acquire) != nullptr; }
    // The filter is deleted: nothing touches it any more.
    void ForgetFilter();
    DSP::IFilter* GetFilter() const { return m_filter; }

    // Per block, in this order, on the audio thread (see CAudioPluginInternalsBase). BeginProcess
    // is false when a set-up or an idle refresh has the filter: the block then only gives silence
    // (ProcessBlock does it) and leaves the filter alone.
    bool BeginProcess();
    const DSP::IConstFilterPropertiesVariations* PrepareInputChanges(int sampleCount, const double* const* changedValues);
    // False when another thread holds the DSP state: the block leaves the filter alone.
    bool TryLockDSPState();
    void UnlockDSPState();
    void CommitInputChanges();
    void AdvanceOutputDataSync(int sampleCount);
    bool BeginOutputStep(int sampleCount);
    void EndOutputStep();
    void EndProcess(int sampleCount);
    void ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events, int eventsCount,
                      const double* const* changedValues, bool silentInputs);
    // The host stopped its blocks and said so (any thread): DriveOutputs refreshes the outputs at
    // once, as it does before the first block, until a block comes again. The idle tick still
    // waits for its take-over time: a host that stops and starts again at once would find the
    // filter taken by its refreshes, and its first blocks silent.
    void EndBlocks() { m_blocksEnded.store(true, std::memory_order_release); }

    // The set-up, on the host's set-up thread: BeginSetup takes the processing lock and stores
    // the set-up values, EndSetup initialises the filter, pushes every input and releases the
    // lock. Between the two the caller may load the init preset.
    void BeginSetup(double sampleRate, const CProcessSetup& setup);
    void EndSetup(double sampleRate, const CProcessSetup& setup);
    void FillDSPState(CDSPStateInfo& state) const;

    // The idle tick on the shared message-loop thread, periodMs after the previous one. True when
    // something moved: blocks began or ended, the tick handed changed inputs to the filter, or an
    // output object took a new value; false when the tick found nothing new, blocks of unchanging
    // output included, so that an instance nobody looks at can slow its tick down.
    bool OnIdleTimer(int periodMs = kIdlePeriodMs);

    // A state restore (any thread): blocks leave the inputs alone meanwhile.
    void BeginStateRestore()
    {
        m_restoringState.store(true, std::memory_order_seq_cst);
        m_restoresBegun.fetch_add(1, std::memory_order_seq_cst);
    }
    void EndStateRestore() { m_restoringState.store(false, std::memory_order_release); }
    // Audio thread, within a block: a restore ran or runs since the block began. The host's
    // parameter values the block read came before the state, which is final: they are dropped.
    bool IsStateRestoredInBlock() const
    {
        return m_restoringState.load(std::memory_order_seq_cst) ||
               m_restoresBegun.load(std::memory_order_seq_cst) != m_blockRestores;
    }
    // Whether the filter has an internal DSP state, and the lock that guards it.
    bool HasInternalDSPState() const { return m_hasInternalDSPState; }
    System::CCriticalSection& GetDSPStateLock() { return m_dspStateLock; }

    DSP::CFilterBypassManager& GetBypassManager() { return m_bypassManager; }
    DSP::IOutputDataSync& GetEffectiveOutputDataSync();
    const DSP::CFilterPropertiesVariations& GetPropertiesVariations() const { return m_propertiesVariations; }
    bool IsProcessingActive() const { return m_processingActive.load(std::memory_order_acquire); }

    // The publishes of the filter's output objects off the audio thread while it was not loading
    // are counted as each ends. They run one after another (idle tick or DriveOutputs): while no
    // blocks come, after a refresh that pushed every input (or right after another publish of the
    // same refresh); beside blocks, after an output step of theirs, a script's texts asked for at
    // one publish and taken at the next. So once kPublishesToCatchUp more have ended since the
    // count was read, the output objects hold what the filter made of the inputs it had then. The
    // first three may stem from older inputs: the one under way at the reading, one that took an
    // output step made before the reading (or a refresh's second or retried publish), one whose
    // block had begun before the reading; the fourth follows a block or a refresh begun
    // afterwards, and the texts it asked for come with the fifth.
    static constexpr int kPublishesToCatchUp = 5;

    // What a caller that waits for the outputs (a tool that reads or draws them) notes first, and
    // then compares with what the instance did since (any thread).
    struct COutputsMark {
        std::uint64_t refreshes = 0;
        std::uint64_t publishes = 0;
    };
    COutputsMark MarkOutputs();
    // The output objects hold what the filter made of the inputs it had at the mark: an output
    // refresh made while no blocks came began after the mark and published what it made, texts
    // included, with the filter loaded throughout; or, beside blocks, kPublishesToCatchUp settled
    // publishes ended since the mark.
    bool HasCaughtUp(const COutputsMark& mark) const;
    // The idle tick's output work, run now on the caller's thread for a caller that waits for it
    // (HasCaughtUp), at its own pace rather than the tick's: what blocks handed over is published,
    // and while the host sends no blocks (none since the set-up or since it said it stopped them,
    // or none for the take-over time) an output refresh runs with the inputs' current values.
    // Does nothing while a set-up, a state restore or a tick holds the instance: the caller looks
    // again later.
    void DriveOutputs();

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
    // Sets one bit of the changed input parameters from the parameter object's listeners.
    class CParamListener : public Core::ICommand {
    public:
        void Execute() override;
        CPluginBlockSteps* owner = nullptr;
        int index = 0;
    };

    void ApplyPendingRefreshRate();
    // all: every input parameter is read, not only the changed ones; objects: the input objects
    // too (the caller holds their lock).
    const DSP::IConstFilterProperties* CollectInputChanges(const double* const* changedValues, bool all, bool objects);
    void ListenToInputParams(bool listen);
    void OnInputObjectChanged() { m_inputObjectsChanged.store(true, std::memory_order_release); }
    void KeepRampsGoing();
    // Every input parameter is read again at the next collection.
    void MarkAllParamsChanged();
    // The set-up and the idle refreshes: the filter to this thread, against blocks. wait: until a
    // running block ends, else false when one runs. The caller holds ownerLock.
    bool ClaimFilter(bool wait);
    void ReleaseFilter() { m_filterClaimed.store(false, std::memory_order_release); }
    // The private output values the audio thread handed over, to their objects (off the audio
    // thread). True when one changed.
    bool PublishPrivateOutputs();
    static void SilenceOutputs(DSP::FilterProcessData& data);
    void PushAllInputs();
    // The output step without blocks: every input to the filter, its output data updated, the
    // host's refresh command, the objects published. force: also when the output data sync has
    // no update due.
    void RefreshOutputData(bool force);
    // The publish of the output refresh under way; once it went through, the refresh is settled
    // when it ran while the host sent no blocks and the filter was loaded throughout.
    bool PublishRefresh();
    // No block comes: none since the set-up, none since the host said it stopped them, or none
    // for the take-over time.
    bool IsWithoutBlocks() const
    {
        return !m_blockSinceSetup.load(std::memory_order_acquire) || m_blocksEnded.load(std::memory_order_acquire) ||
               !IsProcessingActive();
    }
    // Who publishes: the audio thread hands the private outputs over and leaves the other output
    // objects to the idle tick; the filter's owner (a set-up, an idle refresh) publishes them
    // all from the filter; the idle tick beside blocks publishes the objects only.
    enum class EPublisher { kAudioThread, kFilterOwner, kBesideBlocks };
    bool PublishOutputObjects(bool force, EPublisher publisher);
    // The same off the audio thread, counted among the settled publishes.
    bool PublishCounted(bool force, EPublisher publisher);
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
    // Set whenever changed inputs reach the filter, taken by the idle tick.
    std::atomic<bool> m_inputsPushed{false};
    // Serialises the set-up and the idle tick; never taken by the audio thread.
    System::CCriticalSection m_ownerLock;
    // The host sends blocks (set by every block, cleared by the idle tick after a pause).
    std::atomic<bool> m_processingActive{true};
    // A block runs the filter / a set-up or idle refresh claims it: each side raises its flag,
    // then backs off when it finds the other's raised.
    std::atomic<bool> m_inBlock{false};
    std::atomic<bool> m_filterClaimed{false};
    bool m_blockRefused = false;
    // Changed input parameters, one bit each, set by their objects' listeners.
    std::vector<std::atomic<std::uint64_t>> m_changedParams;
    std::vector<CParamListener> m_paramListeners;
    std::atomic<bool> m_anyParamChanged{false};
    // An input object notified a change since the last collection.
    std::atomic<bool> m_inputObjectsChanged{true};
    Core::TCommand<CPluginBlockSteps> m_inputObjectsListener{this, &CPluginBlockSteps::OnInputObjectChanged};
    // The parameters with a maximum slope (set-up).
    std::vector<int> m_slopedParams;
    // The private output values of the last output step on the audio thread, for the idle tick.
    std::unique_ptr<std::atomic<double>[]> m_privateOutputs;
    int m_privateOutputsCount = 0;
    std::atomic<bool> m_privateOutputsPending{false};
    // Time without blocks while processing counts as active (under the owner lock).
    int m_idleMs = 0;
    bool m_activeAtLastTick = true; // under the owner lock
    // An output object took a new value since the idle tick last looked (publishers off the audio
    // thread).
    std::atomic<bool> m_outputsMoved{false};
    std::atomic<Core::ICommand*> m_outputRefreshCommand{nullptr};
    std::atomic<std::uint64_t> m_settledPublishes{0};
    // A block began since the last set-up (refused ones too).
    std::atomic<bool> m_blockSinceSetup{false};
    // The host said its blocks stopped, and none began since.
    std::atomic<bool> m_blocksEnded{false};
    // The output refreshes without blocks, numbered as each begins (a caller's mark reads the
    // number through the same variable, so that a refresh numbered above it reads the inputs
    // after the caller wrote them), and the number of the last settled one.
    std::atomic<std::uint64_t> m_refreshesBegun{0};
    std::atomic<std::uint64_t> m_settledRefresh{0};
    // The refresh whose publish is under way or retried (under the owner lock), and whether it
    // began with the filter loaded and no block coming.
    std::uint64_t m_publishingRefresh = 0;
    bool m_publishingQuiet = false;
    std::atomic<bool> m_restoringState{false};
    // Restores begun, and their count when the current block began.
    std::atomic<unsigned> m_restoresBegun{0};
    unsigned m_blockRestores = 0;
    std::atomic<bool> m_setupDone{false};
};

} // namespace Corvel::Audio::Plugin
