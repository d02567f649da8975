#pragma once

// The host-neutral core of one plug-in instance around one DSP filter, as one façade over the
// parts it owns: the presets (PluginPresets.h), the state chunk (PluginStateChunk.h), the MIDI
// controller mapping (PluginMIDIControl.h), the input and output objects (PluginIOObjects.h),
// the CPU meter (PluginCpuMeter.h) and the per-block steps with the processing set-up and the
// idle tick (PluginBlockSteps.h). The façade itself holds the host parameter list ("Bypass"
// first), the model, the undo history, the GUI connections and the timers on the process-wide
// message-loop thread that keep shared state tidy and drive output data while the host does not
// process. Each part's header says which threads call it and which locks it owns.
//
// Threads: the host's audio thread runs the block operations; the set-up thread runs
// SetupProcessing; the shared message-loop thread runs the idle, pending-changes and release
// timers. Locks, outermost first: the block steps' ownerLock (set-ups, idle ticks), then the
// presets' presetsLock (held while a preset is read or written), then the block steps'
// dspStateLock and the objects' outputObjectsLock; inputObjectsLock is shared by the input
// objects, each of which takes its own lock first. The audio thread takes none of them: it only
// tries inputObjectsLock and dspStateLock, and allocates nothing. Private output values,
// output strings, curves, surfaces and custom properties changed by blocks reach their objects
// through the idle tick, which never holds anything a block waits for (PluginBlockSteps.h).

#include "audio/dsp/BypassManager.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/DSPStateProperty.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/midi/MIDICCController.h"
#include "audio/plugin/processing/OutputDataSync.h"
#include "audio/plugin/processing/PluginBlockSteps.h"
#include "audio/plugin/PluginGUI.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/processing/PluginCpuMeter.h"
#include "audio/plugin/processing/PluginIOObjects.h"
#include "audio/plugin/midi/PluginMIDIControl.h"
#include "audio/plugin/PluginMessageLog.h"
#include "audio/plugin/PluginModel.h"
#include "audio/plugin/presets/PluginPresets.h"
#include "audio/plugin/presets/PluginStateChunk.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/ValueVector.h"
#include "core/threads/MessageLoop.h"
#include "core/objects/Singleton.h"
#include "core/events/Values.h"
#include "datamodel/proxies/TimerProxy.h"
#include "datamodel/values/CaptureFactories.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/values/MTCaptureParam.h"
#include "serialization/UndoHistory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

// What one instance is built from. Ownership of filter and pluginGUI passes to the internals.
struct CAudioPluginCreateParams {
    DSP::IFilter* filter = nullptr;
    IPluginGUI* pluginGUI = nullptr;
    double defaultOutputDataRate = 50.0;
    const DSP::IConstFilterProductInfo* productInfo = nullptr;
    const IPackageInfo* packageInfo = nullptr;
    CPluginOptions options;
    PluginModelLoadCallback modelCallback = nullptr;
};

// The host input parameter descriptors: "Bypass", then the filter's input parameters.
class CHostInputParamsInfo : public DSP::IConstParamInfos {
public:
    CHostInputParamsInfo(const DataModel::Objects::IConstParamInfo& bypass, const DSP::IConstParamInfos& filterParams)
        : m_bypass(bypass), m_filterParams(filterParams)
    {
    }
    int GetCount() const override { return m_filterParams.GetCount() + 1; }
    const DataModel::Objects::IConstParamInfo* GetItem(int index) const override
    {
        if (index == 0)
            return &m_bypass;
        return index > 0 && index <= m_filterParams.GetCount() ? m_filterParams.GetItem(index - 1) : nullptr;
    }

private:
    const DataModel::Objects::IConstParamInfo& m_bypass;
    const DSP::IConstParamInfos& m_filterParams;
};

class CAudioPluginInternalsBase : public virtual Serialization::ISerializable,
                                  public virtual IConnectNotify,
                                  public virtual ICpuMeter,
                                  public virtual IPresetsManager {
public:
    // The process-wide default settings and data folders of one package.
    class IStaticSettings {
    public:
        // First call only: the default settings prepare their CC settings for these lists and
        // load the global settings.
        virtual void Init(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams) = 0;
        virtual CAudioPluginDefaultSettings& GetDefaultSettings() = 0;
        virtual const IAudioPluginDataPath& GetDataPath() const = 0;
        virtual ~IStaticSettings() = default;
    };

    class CAudioCustomPropInitFactory : public DataModel::Objects::ICustomPropertyInitFactory {
    public:
        explicit CAudioCustomPropInitFactory(CAudioPluginInternalsBase* owner) : m_owner(owner) {}
        DataModel::Objects::ICustomPropertyInit* CreateCustomPropertyInit() override;

    private:
        CAudioPluginInternalsBase* m_owner;
    };

    // Filter and GUI of params are taken over; staticSettings outlives the instance.
    CAudioPluginInternalsBase(const CAudioPluginCreateParams& params, const char* pluginFormat,
                              IStaticSettings& staticSettings);
    ~CAudioPluginInternalsBase() override;
    CAudioPluginInternalsBase(const CAudioPluginInternalsBase&) = delete;
    CAudioPluginInternalsBase& operator=(const CAudioPluginInternalsBase&) = delete;

    // Detaches from everything shared (timers, listeners, GUI, model) and deletes the filter; the
    // second call does nothing. Call after the host stopped processing. Destructors run it: it
    // allocates nothing, whatever memory is left.
    void Disconnect() noexcept;

    // The host shell's parameter objects (inputs "Bypass" first) and its two commands; none owned.
    // connectNotifyTarget listens to every input object; outputRefreshCommand runs after every
    // idle output refresh (the idle tick works only once it is set).
    void SetHostConnections(IInputParams* inputParams, IOutputParams* outputParams, Core::ICommand* connectNotifyTarget,
                            Core::ICommand* outputRefreshCommand);

    // Per block, in this order, on the audio thread. False when a set-up or an idle refresh has
    // the filter: the shell then gives silence, leaves the filter alone and calls EndProcess.
    bool BeginProcess() { return m_steps.BeginProcess(); }
    // Audio thread, after BeginProcess: a state was restored since the block began; the host's
    // parameter values the block carries came before it and must not override it.
    bool IsStateRestoredInBlock() const { return m_steps.IsStateRestoredInBlock(); }
    // True for a control change while parameter objects exist; out gets its fields.
    bool ProcessMIDIEvent(const MIDI::IConstMIDIEvent& event, CLastMIDIMessage& out)
    {
        return m_midi.ProcessMIDIEvent(event, out);
    }
    // After the block's events: the last control change goes to the controller's message object.
    void PublishLastMIDIMessage(const CLastMIDIMessage& message) { m_midi.PublishLastMIDIMessage(message); }
    void UpdateMIDICaptures(int sampleCount) { m_midi.UpdateCaptures(sampleCount); }
    // changedValues: null or one pointer per host input parameter (null: unchanged). Null result
    // when nothing changed; changes of the input objects wait while their lock is busy.
    const DSP::IConstFilterPropertiesVariations* PrepareInputChanges(int sampleCount, const double* const* changedValues)
    {
        return m_steps.PrepareInputChanges(sampleCount, changedValues);
    }
    // False when another thread holds the DSP state (the block then leaves the filter alone).
    bool TryLockDSPState() { return m_steps.TryLockDSPState(); }
    void UnlockDSPState() { m_steps.UnlockDSPState(); }
    // After the block when PrepareInputChanges gave variations.
    void CommitInputChanges() { m_steps.CommitInputChanges(); }
    void AdvanceOutputDataSync(int sampleCount) { m_steps.AdvanceOutputDataSync(sampleCount); }
    // The output step: true when output data was updated (the caller then sends the output
    // parameters and their MIDI events, then calls EndOutputStep).
    bool BeginOutputStep(int sampleCount) { return m_steps.BeginOutputStep(sampleCount); }
    void EndOutputStep() { m_steps.EndOutputStep(); }
    void EndProcess(int sampleCount) { m_steps.EndProcess(sampleCount); }
    // The host stopped processing (VST3's setProcessing off, a deactivation): no blocks come until
    // the next one (CPluginBlockSteps::EndBlocks).
    void EndBlocks() { m_steps.EndBlocks(); }
    bool GetOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event)
    {
        return m_midi.GetOutputParamMIDIEvent(index, event, m_filter);
    }

    // The steps between BeginProcess and the output step, in their order, as every host shell
    // needs them: the bypass, the block's MIDI input (program and control changes, the captures),
    // the parameter changes (changedValues as for PrepareInputChanges), the filter through the
    // bypass manager (silentInputs: its silence path) and the output data sync. data holds the
    // streams, the sample count and what the shell adds (MIDI views, transport, host flag); its
    // parameter variations are filled here. events: the block's input events in time order.
    // Audio thread.
    void ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events, int eventsCount,
                      const double* const* changedValues, bool silentInputs = false)
    {
        m_steps.ProcessBlock(data, bypassed, events, eventsCount, changedValues, silentInputs);
    }

    // On the host's set-up thread.
    void SetupProcessing(double sampleRate, const CProcessSetup& setup);
    void FillDSPState(CDSPStateInfo& state) const { m_steps.FillDSPState(state); }

    // ICpuMeter, IConnectNotify.
    double GetLoad() const override { return m_cpuMeter.GetLoad(); }
    double GetMaxLoad() const override { return m_cpuMeter.GetMaxLoad(); }
    void SetConnected(bool connected) override { m_guiConnected.store(connected, std::memory_order_release); }
    bool IsGUIConnected() const { return m_guiConnected.load(std::memory_order_acquire); }

    // The plug-in state: version, current preset, MIDI settings, parameters, input objects, DSP
    // state, model and GUI. The stream's "ApplicativeContext" decides what is left out: "Preset"
    // leaves the current preset, program change channel and preset triggers alone, "Init" the
    // current preset when reading. Reading always succeeds: a missing or refused entry keeps or
    // resets its value (refusals are logged).
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override { return m_state.Write(stream); }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override { return m_state.Read(stream); }

    // IPresetsManager. The lists are read from the factory and user presets folders of the data
    // paths; one global index runs over both, factory presets first.
    IPresets& GetFactoryPresets() override { return m_presets.GetFactoryPresets(); }
    IPresetsFolder& GetFactoryPresetsFolder() override { return m_presets.GetFactoryPresetsFolder(); }
    IPresets& GetUserPresets() override { return m_presets.GetUserPresets(); }
    IPresetsFolder& GetUserPresetsFolder() override { return m_presets.GetUserPresetsFolder(); }
    void RescanUserPresets() override { m_presets.RescanUserPresets(); }
    Core::CCharString GetCurrentPresetName() const override { return m_presets.GetCurrentPresetName(); }
    Core::CCharString GetCurrentPresetPath() const override { return m_presets.GetCurrentPresetPath(); }
    int GetCurrentPresetIndex() const override { return m_presets.GetCurrentPresetIndex(); }
    void SelectPreviousPreset() override { SelectPreset(GetCurrentPresetIndex() - 1); }
    void SelectNextPreset() override { SelectPreset(GetCurrentPresetIndex() + 1); }
    Core::IEventProvider& GetPresetChangedEventProvider() override { return m_presets.GetPresetChangedEventProvider(); }
    void SetCurrentPresetPath(const char* path) override { m_presets.SetCurrentPresetPath(path); }
    bool SavePresetFile(const char* path, const char* context) override { return m_presets.SavePresetFile(path, context); }
    bool LoadPresetFile(const char* path, const char* context) override { return LoadPresetFile(path, context, -1); }
    bool SaveDefaultPreset() override { return m_presets.SaveDefaultPreset(); }
    bool LoadInitPreset() override;
    void DeleteDefaultPreset() override { m_presets.DeleteDefaultPreset(); }

    IPresetsManager& GetPresetsManager() { return *this; }
    // Re-entrant; held by callers on other threads while they walk the preset lists.
    System::CCriticalSection& GetPresetsLock() const { return m_presets.GetLock(); }
    // index: the preset's global index, or -1 to look it up from the path.
    bool LoadPresetFile(const char* path, const char* context, int index)
    {
        return m_presets.LoadPresetFile(path, context, index);
    }
    // Every input (parameters included) back to its descriptor's default.
    void ResetToDefaults() { m_state.ResetToDefaults(); }
    // Strings, curves, surfaces and custom properties back to their defaults.
    void ResetInputObjectsToDefaults() { m_state.ResetInputObjectsToDefaults(); }
    void ReinitInputCustomProperties() { m_state.ReinitInputCustomProperties(); }
    // MIDI program change and preset steps (the pending-changes tick).
    virtual void SelectProgram(int bank, int program);
    virtual void SelectPreset(int index) { m_presets.SelectPreset(index); }
    void SetCurrentPresetIndex(int index) { m_presets.SetCurrentPresetIndex(index); }
    // MIDI bank of the current preset: 0 factory (or none), 1.. user banks.
    int GetCurrentBank() const { return m_presets.GetCurrentBank(); }
    // Global index of the first preset of each user bank.
    std::vector<int> GetUserBankStarts() const { return m_presets.GetUserBankStarts(); }
    // Empty when there is no init preset.
    Core::CCharString GetDefaultPresetPath() const { return m_presets.GetDefaultPresetPath(); }
    // Where refused states and presets are reported; null: standard error.
    void SetMessageLog(Core::IMessageLog* log) { m_messageLog.SetTarget(log); }

    // What the GUI side binds to; complete after SetHostConnections.
    const IPluginGUIConnections& GetGUIConnections() const { return m_guiConnections; }

    // Access for the host shell and the GUI connections.
    DSP::IFilter* GetFilter() const { return m_filter; }
    // The instance's GUI (owned by the internals), null for an instance without one.
    IPluginGUI* GetPluginGUI() const { return m_pluginGUI; }
    DSP::CFilterBypassManager& GetBypassManager() { return m_steps.GetBypassManager(); }
    const DSP::IConstParamInfos& GetInputParamsInfo() const { return *m_inputParamsInfo; }
    const DSP::IConstParamInfos& GetOutputParamsInfo() const { return *m_outputParamsInfo; }
    const DataModel::Objects::IConstParamInfo& GetBypassParamInfo() const { return m_bypassParamInfo; }
    CMIDIController& GetMIDIController() { return m_midi.GetController(); }
    CAudioPluginModel& GetModel() { return m_model; }
    Serialization::CIncrementalHistoryManager& GetHistoryManager() { return m_historyManager; }
    IStaticSettings& GetStaticSettings() { return m_staticSettings; }
    const IPackageInfo* GetPackageInfo() const { return m_hasPackageInfo ? &m_packageInfo : nullptr; }
    const DSP::IConstFilterProductInfo* GetProductInfo() const { return m_productInfo; }
    const char* GetPluginFormat() const { return m_pluginFormat; }
    const CPluginOptions& GetOptions() const { return m_options; }
    CInputStringObjectFactories& GetInputStrings() { return m_io.GetInputStrings(); }
    CInputCurveFactories& GetInputCurves() { return m_io.GetInputCurves(); }
    CInputSurfaceFactories& GetInputSurfaces() { return m_io.GetInputSurfaces(); }
    CInputCustomPropertyFactories& GetInputCustomProperties() { return m_io.GetInputCustomProperties(); }
    CPrivateOutputParams& GetPrivateOutputParams() { return m_io.GetPrivateOutputParams(); }
    COutputStringFactories& GetOutputStrings() { return m_io.GetOutputStrings(); }
    COutputCurveFactories& GetOutputCurves() { return m_io.GetOutputCurves(); }
    COutputSurfaceFactories& GetOutputSurfaces() { return m_io.GetOutputSurfaces(); }
    COutputCustomPropertyFactories& GetOutputCustomProperties() { return m_io.GetOutputCustomProperties(); }
    Core::TIValue<bool>& GetMIDIInputDefault() { return m_midi.GetInputDefault(); }
    Core::TIValue<bool>& GetMIDIOutputDefault() { return m_midi.GetOutputDefault(); }
    Core::TIValue<int>& GetProgramChangeChannel() { return m_midi.GetProgramChangeChannel(); }
    const Core::TIConstValue<int>& GetConnectedInputsCount() const { return m_steps.GetConnectedInputsCount(); }
    const Core::TIConstValue<int>& GetConnectedOutputsCount() const { return m_steps.GetConnectedOutputsCount(); }
    const Core::TIConstValue<int>& GetInputBussesCount() const { return m_steps.GetInputBussesCount(); }
    const Core::TIConstValue<int>& GetOutputBussesCount() const { return m_steps.GetOutputBussesCount(); }
    const Core::TIConstValue<double>& GetSampleRate() const { return m_steps.GetSampleRate(); }
    const Core::TIConstValue<double>& GetMaxBlockSize() const { return m_steps.GetMaxBlockSize(); }
    DataModel::Objects::ICustomPropertyInitFactory& GetCustomPropertyInitFactory() { return m_customPropertyInitFactory; }
    // The GUI's idle command, or null when neither idle option is set.
    Core::ICommand* GetIdleCommand();
    Core::IEventProvider& GetStateChangedEventProvider() { return m_stateChanged; }
    DSP::IOutputDataSync& GetEffectiveOutputDataSync() { return m_steps.GetEffectiveOutputDataSync(); }
    bool IsProcessingActive() const { return m_steps.IsProcessingActive(); }
    // For a caller that waits until the output objects hold what the filter made of the inputs
    // it has now, driving the output work meanwhile at its own pace (CPluginBlockSteps).
    using COutputsMark = CPluginBlockSteps::COutputsMark;
    COutputsMark MarkOutputs() { return m_steps.MarkOutputs(); }
    bool HasCaughtUp(const COutputsMark& mark) const { return m_steps.HasCaughtUp(mark); }
    void DriveOutputs() { m_steps.DriveOutputs(); }
    bool IsDisconnected() const { return m_disconnected; }
    // A use of the process-wide timer thread the instances share, for a host shell's own timers.
    using CSharedThreadHolder =
        Core::TSingletonInstance<System::CMessageLoopThread, CAudioPluginInternalsBase, System::CCriticalSection>;
    // Holders of the shared timer thread.
    static int GetSharedThreadUsers() { return CSharedThreadHolder::GetUsersCount(); }
    int GetCaptureReleaseSamples() const { return m_midi.GetCaptureReleaseSamples(); }
    const DSP::CFilterPropertiesVariations& GetPropertiesVariations() const { return m_steps.GetPropertiesVariations(); }

    // The timer bodies, public for tests that drive time themselves.
    void OnIdleTimer() { m_steps.OnIdleTimer(); }
    // True while the idle timers run at a quiet period: nothing handed over for a second, blocks
    // of unchanging output included. The quiet period is the refresh proxies' while a GUI is
    // connected, else the idle period of background work.
    bool IsIdleQuiet() const { return m_idleQuiet.load(std::memory_order_acquire); }
    // The period the idle timers run at now (milliseconds).
    int GetIdlePeriod() const { return m_idlePeriodMs.load(std::memory_order_acquire); }

    // Work of the host shell's that rides on the idle tick, on its thread: true when it found
    // something to do, which keeps the tick at its pace. Set once the shell is ready; the tick
    // stops (Disconnect) before the shell goes.
    class IIdleWork {
    public:
        virtual bool OnIdleWork() = 0;

    protected:
        ~IIdleWork() = default;
    };
    void SetIdleWork(IIdleWork* work) { m_idleWork.store(work, std::memory_order_release); }
    void OnPendingChangesTimer();
    void OnInputObjectsTimer();
    void OnIdleCommand();

    static constexpr int kIdlePeriodMs = CPluginBlockSteps::kIdlePeriodMs;
    static constexpr int kIdleTakeOverMs = CPluginBlockSteps::kIdleTakeOverMs;
    static constexpr int kInputObjectsPeriodMs = 100;
    static constexpr double kBypassFadeMs = CPluginBlockSteps::kBypassFadeMs;
    static constexpr int kStateVersion = CPluginStateChunk::kStateVersion;

protected:
    // Initialises a custom property value for its descriptor: default, plug-in model and, when
    // given, the processing state.
    void InitCustomPropertyValue(DataModel::Objects::IDynamicPropertyValue& value,
                                 const DataModel::Objects::IConstCustomPropertyInfo* info, const CDSPStateInfo* state)
    {
        m_state.InitCustomPropertyValue(value, info, state);
    }

private:
    class CAudioPluginCustomPropertyInit;
    void Construct(const CAudioPluginCreateParams& params, const char* pluginFormat);
    void ReleaseOwned() noexcept;

    System::CMessageLoopThread& AcquireMessageLoop();
    // The idle timer's tick; ticks that find nothing to do for a while slow the idle timers down.
    void OnIdleTick();
    bool HasInputObjects() const;
    void OnStateChanged() { m_stateChanged.Notify(); }
    void FillGUIConnections();

    // Owns the filter and the GUI handed over until the constructor's body takes them: a member
    // that fails to construct never reaches the body's own clean-up.
    class CHandOver {
    public:
        CHandOver(DSP::IFilter* filter, IPluginGUI* pluginGUI) : m_filter(filter), m_pluginGUI(pluginGUI) {}
        ~CHandOver();
        CHandOver(const CHandOver&) = delete;
        CHandOver& operator=(const CHandOver&) = delete;
        void Release();

    private:
        DSP::IFilter* m_filter;
        IPluginGUI* m_pluginGUI;
    };

    CHandOver m_handOver;
    DSP::IFilter* m_filter;
    IPluginGUI* m_pluginGUI;
    DataModel::Objects::CParamInfo m_bypassParamInfo;
    CHostInputParamsInfo m_hostInputParamsInfo;
    const DSP::IConstParamInfos* m_inputParamsInfo;
    const DSP::IConstParamInfos* m_outputParamsInfo;
    std::atomic<bool> m_guiConnected{false};
    CAudioPluginModel m_model;
    DSP::CFilterProductInfo* m_productInfo = nullptr;
    Serialization::CIncrementalHistoryManager m_historyManager;
    IStaticSettings& m_staticSettings;
    CPluginMessageLog m_messageLog;
    CPluginPresets m_presets;
    CPluginMIDIControl m_midi;
    CPackageInfo m_packageInfo;
    bool m_hasPackageInfo = false;
    CPluginIOObjects m_io;
    CGUIConnections m_guiConnections;
    Core::ICommand* m_defaultRefreshRateListener = nullptr;
    Core::ICommand* m_connectNotifyTarget = nullptr;
    IInputParams* m_inputParams = nullptr;
    IOutputParams* m_outputParams = nullptr;
    CPluginOptions m_options;
    CPluginCpuMeter m_cpuMeter;
    CPluginBlockSteps m_steps;
    // Mutable: saving a state is const to the host but takes locks on the way.
    mutable CPluginStateChunk m_state;
    CSharedThreadHolder m_messageLoopThread;
    Core::ICommand* m_inputObjectsTimer = nullptr;
    Core::ICommand* m_pendingChangesTimer = nullptr;
    Core::TCommand<CAudioPluginInternalsBase> m_idleCommand{this, &CAudioPluginInternalsBase::OnIdleCommand};
    Core::TCommand<CAudioPluginInternalsBase> m_stateChangedForwarder{this, &CAudioPluginInternalsBase::OnStateChanged};
    System::CMTEventProvider m_stateChanged;
    Core::ICommand* m_idleProcessingTimer = nullptr;
    DataModel::Detail::CRefreshPacer m_idlePacer;
    std::atomic<bool> m_idleQuiet{false};
    std::atomic<int> m_idlePeriodMs{kIdlePeriodMs}; // written by the idle tick only
    std::atomic<IIdleWork*> m_idleWork{nullptr};
    bool m_disconnected = false;
    CAudioCustomPropInitFactory m_customPropertyInitFactory{this};
    // Only for a filter with an internal DSP state.
    std::unique_ptr<CDSPStatePropertyFactory> m_dspStatePropertyFactory;
    char m_pluginFormat[256] = {};
};

// The concrete internals: fetches the process-wide static settings of the package and builds
// the base.
class CAudioPluginInternals : public CAudioPluginInternalsBase {
public:
    CAudioPluginInternals(const CAudioPluginCreateParams& params, const char* pluginFormat);
};

// The process-wide static settings of a package identity (null: the empty identity), made on the
// first call for it; one object per identity until the module unloads. Thread-safe.
CAudioPluginInternalsBase::IStaticSettings& GetAudioPluginStaticSettings(const IPackageInfo* packageInfo);

} // namespace Corvel::Audio::Plugin
