#pragma once

// The host-neutral core of one plug-in instance around one DSP filter: the host parameter list
// ("Bypass" first), the thread-safe input and output objects, the MIDI controller mapping, the
// undo history, the CPU load meter, the per-block entry points a host shell calls around every
// audio block, and the timers on the process-wide message-loop thread that keep shared state
// tidy and drive output data while the host does not process.
//
// Threads: the host's audio thread runs the block operations; the set-up thread runs
// SetupProcessing; the shared message-loop thread runs the idle, pending-changes and release
// timers. Locks, outermost first: processingLock (blocks, set-ups, idle refreshes), then
// dspStateLock and outputObjectsLock. The audio thread only tries inputObjectsLock, never takes
// outputObjectsLock and allocates nothing: output strings, curves, surfaces and custom properties
// changed by a block are copied into their objects by the idle tick between blocks.

#include "audio/dsp/BypassManager.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/DefaultSettings.h"
#include "audio/plugin/MIDICCController.h"
#include "audio/plugin/OutputDataSync.h"
#include "audio/plugin/PluginGUI.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/PluginModel.h"
#include "audio/plugin/PresetsManager.h"
#include "core/CharString.h"
#include "core/Command.h"
#include "core/LockableBool.h"
#include "core/MessageLog.h"
#include "core/ValueVector.h"
#include "core/MessageLoop.h"
#include "core/PreciseCPUWatch.h"
#include "core/RootPaths.h"
#include "core/Singleton.h"
#include "core/Values.h"
#include "datamodel/CaptureFactories.h"
#include "datamodel/CustomPropertyFile.h"
#include "datamodel/MTCaptureParam.h"
#include "serialization/UndoHistory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

// The attribute that tells in which context a state or preset is read or written ("Preset", "Init").
inline constexpr char kContextKey[] = "ApplicativeContext";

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

// The processing set-up a host shell keeps: reset (applyDefaultProperties), maxBlockSize,
// variation sets (variationsCapacity), IO configuration and connected channel counts (-1: all).
using CProcessSetup = DSP::FilterInitSettings;

// The last control change of a block, for the MIDI controller's last-message object.
struct CLastMIDIMessage {
    int channel = 0;
    int controlNumber = 0;
    int value = 0;
};

// The private output parameters: one thread-safe parameter object per descriptor.
class CPrivateOutputParams : public Containers::IVector<DataModel::Objects::ICaptureParam> {
public:
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetItem(int index) const override { return Get(index); }
    DataModel::Objects::ICaptureParam* GetItem(int index) override { return Get(index); }
    DataModel::Objects::CMTCaptureParam* Get(int index) const
    {
        return index >= 0 && index < GetCount() ? m_params[static_cast<std::size_t>(index)].get() : nullptr;
    }
    void Resize(int count);

private:
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_params;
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

class CAudioPluginInternalsBase;

// One preset file of a list. Its index is its global index in the presets manager's lists.
class CXMLPresetFile : public virtual IPreset {
public:
    CXMLPresetFile(CAudioPluginInternalsBase* presetsManager, const char* path, int index);

    const char* GetName() const override { return m_name.GetString(); }
    bool Load() override { return Load(nullptr); }
    // Loads with the applicative context (null: "Preset") and makes the index current.
    virtual bool Load(const char* context);

    const Core::CCharString& GetPath() const { return m_path; }
    int GetIndex() const { return m_index; }

private:
    Core::CCharString m_path;
    Core::CCharString m_name;
    int m_index = -1;
    CAudioPluginInternalsBase* m_presetsManager;
};

using CPresetFiles = Core::Array<CXMLPresetFile*>;
using CPresetsView = Containers::TVectorAdapter<CXMLPresetFile*, IPreset, CPresetFiles>;
using CPresetsFolder = Containers::Folder<int, int>;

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
    // second call does nothing. Call after the host stopped processing.
    void Disconnect();

    // The host shell's parameter objects (inputs "Bypass" first) and its two commands; none owned.
    // connectNotifyTarget listens to every input object; outputRefreshCommand runs after every
    // idle output refresh (the idle tick works only once it is set).
    void SetHostConnections(IInputParams* inputParams, IOutputParams* outputParams, Core::ICommand* connectNotifyTarget,
                            Core::ICommand* outputRefreshCommand);

    // Per block, in this order, on the audio thread.
    void BeginProcess();
    // True for a control change while parameter objects exist; out gets its fields.
    bool ProcessMIDIEvent(const MIDI::IConstMIDIEvent& event, CLastMIDIMessage& out);
    // After the block's events: the last control change goes to the controller's message object.
    void PublishLastMIDIMessage(const CLastMIDIMessage& message);
    void UpdateMIDICaptures(int sampleCount);
    // changedValues: null or one pointer per host input parameter (null: unchanged). Null result
    // when nothing changed or the input objects were busy.
    const DSP::IConstFilterPropertiesVariations* PrepareInputChanges(int sampleCount, const double* const* changedValues);
    void LockDSPState();
    void UnlockDSPState();
    // After the block when PrepareInputChanges gave variations.
    void CommitInputChanges();
    void AdvanceOutputDataSync(int sampleCount);
    // The output step: true when output data was updated (the caller then sends the output
    // parameters and their MIDI events, then calls EndOutputStep).
    bool BeginOutputStep(int sampleCount);
    void EndOutputStep();
    void EndProcess(int sampleCount);
    bool GetOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event);

    // The steps between BeginProcess and the output step, in their order, as every host shell
    // needs them: the bypass, the block's MIDI input (program and control changes, the captures),
    // the parameter changes (changedValues as for PrepareInputChanges), the filter through the
    // bypass manager (silentInputs: its silence path) and the output data sync. data holds the
    // streams, the sample count and what the shell adds (MIDI views, transport, host flag); its
    // parameter variations are filled here. events: the block's input events in time order.
    // Audio thread.
    void ProcessBlock(DSP::FilterProcessData& data, bool bypassed, const MIDI::CMIDIEvent* events, int eventsCount,
                      const double* const* changedValues, bool silentInputs = false);

    // On the host's set-up thread.
    void SetupProcessing(double sampleRate, const CProcessSetup& setup);
    void FillDSPState(CDSPStateInfo& state) const;

    // ICpuMeter, IConnectNotify.
    double GetLoad() const override { return m_load.load(std::memory_order_relaxed); }
    double GetMaxLoad() const override { return m_maxLoad.load(std::memory_order_relaxed); }
    void SetConnected(bool connected) override { m_guiConnected.store(connected, std::memory_order_release); }
    bool IsGUIConnected() const { return m_guiConnected.load(std::memory_order_acquire); }

    // The plug-in state: version, current preset, MIDI settings, parameters, input objects, DSP
    // state, model and GUI. The stream's "ApplicativeContext" decides what is left out: "Preset"
    // leaves the current preset, program change channel and preset triggers alone, "Init" the
    // current preset when reading. Reading always succeeds: a missing or refused entry keeps or
    // resets its value (refusals are logged).
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    // IPresetsManager. The lists are read from the factory and user presets folders of the data
    // paths; one global index runs over both, factory presets first.
    IPresets& GetFactoryPresets() override { return m_factoryPresetsView; }
    IPresetsFolder& GetFactoryPresetsFolder() override { return m_factoryPresetsFolder; }
    IPresets& GetUserPresets() override { return m_userPresetsView; }
    IPresetsFolder& GetUserPresetsFolder() override { return m_userPresetsFolder; }
    void RescanUserPresets() override;
    Core::CCharString GetCurrentPresetName() const override;
    Core::CCharString GetCurrentPresetPath() const override;
    int GetCurrentPresetIndex() const override { return m_currentPresetIndex.load(std::memory_order_acquire); }
    void SelectPreviousPreset() override;
    void SelectNextPreset() override;
    Core::IEventProvider& GetPresetChangedEventProvider() override { return m_presetChangedEvent; }
    void SetCurrentPresetPath(const char* path) override;
    bool SavePresetFile(const char* path, const char* context) override;
    bool LoadPresetFile(const char* path, const char* context) override;
    bool SaveDefaultPreset() override;
    bool LoadInitPreset() override;
    void DeleteDefaultPreset() override;

    IPresetsManager& GetPresetsManager() { return *this; }
    // Re-entrant; held by callers on other threads while they walk the preset lists.
    System::CCriticalSection& GetPresetsLock() const { return m_presetsLock; }
    // index: the preset's global index, or -1 to look it up from the path.
    bool LoadPresetFile(const char* path, const char* context, int index);
    // Every input (parameters included) back to its descriptor's default.
    void ResetToDefaults();
    // Strings, curves, surfaces and custom properties back to their defaults.
    void ResetInputObjectsToDefaults();
    void ReinitInputCustomProperties();
    // MIDI program change and preset steps (the pending-changes tick).
    virtual void SelectProgram(int bank, int program);
    virtual void SelectPreset(int index);
    void SetCurrentPresetIndex(int index);
    // MIDI bank of the current preset: 0 factory (or none), 1.. user banks.
    int GetCurrentBank() const { return m_bank.load(std::memory_order_relaxed); }
    // Global index of the first preset of each user bank.
    std::vector<int> GetUserBankStarts() const;
    // Empty when there is no init preset.
    Core::CCharString GetDefaultPresetPath() const;
    // Where refused states and presets are reported; null: standard error.
    void SetMessageLog(Core::IMessageLog* log) { m_messageLog.store(log, std::memory_order_release); }

    // What the GUI side binds to; complete after SetHostConnections.
    const IPluginGUIConnections& GetGUIConnections() const { return m_guiConnections; }

    // Access for the host shell and the GUI connections.
    DSP::IFilter* GetFilter() const { return m_filter; }
    DSP::CFilterBypassManager& GetBypassManager() { return m_bypassManager; }
    const DSP::IConstParamInfos& GetInputParamsInfo() const { return *m_inputParamsInfo; }
    const DSP::IConstParamInfos& GetOutputParamsInfo() const { return *m_outputParamsInfo; }
    const DataModel::Objects::IConstParamInfo& GetBypassParamInfo() const { return m_bypassParamInfo; }
    CMIDIController& GetMIDIController() { return m_midiController; }
    CAudioPluginModel& GetModel() { return m_model; }
    Serialization::CIncrementalHistoryManager& GetHistoryManager() { return m_historyManager; }
    IStaticSettings& GetStaticSettings() { return m_staticSettings; }
    const IPackageInfo* GetPackageInfo() const { return m_hasPackageInfo ? &m_packageInfo : nullptr; }
    const DSP::IConstFilterProductInfo* GetProductInfo() const { return m_productInfo; }
    const char* GetPluginFormat() const { return m_pluginFormat; }
    const CPluginOptions& GetOptions() const { return m_options; }
    CInputStringObjectFactories& GetInputStrings() { return m_inputStrings; }
    CInputCurveFactories& GetInputCurves() { return m_inputCurves; }
    CInputSurfaceFactories& GetInputSurfaces() { return m_inputSurfaces; }
    CInputCustomPropertyFactories& GetInputCustomProperties() { return m_inputCustomProperties; }
    CPrivateOutputParams& GetPrivateOutputParams() { return m_privateOutputParams; }
    COutputStringFactories& GetOutputStrings() { return m_outputStrings; }
    COutputCurveFactories& GetOutputCurves() { return m_outputCurves; }
    COutputSurfaceFactories& GetOutputSurfaces() { return m_outputSurfaces; }
    COutputCustomPropertyFactories& GetOutputCustomProperties() { return m_outputCustomProperties; }
    Core::TIValue<bool>& GetMIDIInputDefault() { return m_useDefaultMIDIInput; }
    Core::TIValue<bool>& GetMIDIOutputDefault() { return m_useDefaultMIDIOutput; }
    Core::TIValue<int>& GetProgramChangeChannel() { return m_programChangeChannel; }
    const Core::TIConstValue<int>& GetConnectedInputsCount() const { return m_connectedInputsCount; }
    const Core::TIConstValue<int>& GetConnectedOutputsCount() const { return m_connectedOutputsCount; }
    const Core::TIConstValue<int>& GetInputBussesCount() const { return m_inputBussesCount; }
    const Core::TIConstValue<int>& GetOutputBussesCount() const { return m_outputBussesCount; }
    const Core::TIConstValue<double>& GetSampleRate() const { return m_sampleRate; }
    const Core::TIConstValue<double>& GetMaxBlockSize() const { return m_maxBlockSize; }
    DataModel::Objects::ICustomPropertyInitFactory& GetCustomPropertyInitFactory() { return m_customPropertyInitFactory; }
    // The GUI's idle command, or null when neither idle option is set.
    Core::ICommand* GetIdleCommand();
    Core::IEventProvider& GetStateChangedEventProvider() { return m_stateChanged; }
    DSP::IOutputDataSync& GetEffectiveOutputDataSync();
    bool IsProcessingActive() const { return m_processingLock.Get(); }
    bool IsDisconnected() const { return m_disconnected; }
    // A use of the process-wide timer thread the instances share, for a host shell's own timers.
    using CSharedThreadHolder =
        Core::TSingletonInstance<System::CMessageLoopThread, CAudioPluginInternalsBase, System::CCriticalSection>;
    // Holders of the shared timer thread.
    static int GetSharedThreadUsers() { return CSharedThreadHolder::GetUsersCount(); }
    int GetCaptureReleaseSamples() const { return m_captureReleaseSamples; }
    const DSP::CFilterPropertiesVariations& GetPropertiesVariations() const { return m_propertiesVariations; }

    // The timer bodies, public for tests that drive time themselves.
    void OnIdleTimer();
    void OnPendingChangesTimer();
    void OnInputObjectsTimer();
    void OnIdleCommand();

    static constexpr int kIdlePeriodMs = 50;
    static constexpr int kIdleTakeOverMs = 1500;
    static constexpr int kInputObjectsPeriodMs = 100;
    static constexpr double kBypassFadeMs = 10.0;
    static constexpr int kStateVersion = 4;

protected:
    // Initialises a custom property value for its descriptor: default, plug-in model and, when
    // given, the processing state.
    void InitCustomPropertyValue(DataModel::Objects::IDynamicPropertyValue& value,
                                 const DataModel::Objects::IConstCustomPropertyInfo* info, const CDSPStateInfo* state);

private:
    class CAudioPluginCustomPropertyInit;
    void Construct(const CAudioPluginCreateParams& params, const char* pluginFormat);
    void ReleaseOwned();
    void ApplyPendingRefreshRate();

    System::CMessageLoopThread& AcquireMessageLoop();
    bool HasInputObjects() const;
    void ReleaseInputObjects();
    const DSP::IConstFilterProperties* CollectInputChanges(const double* const* changedValues);
    void PushAllInputs();
    void RefreshOutputData();
    // fromAudioThread: only the private outputs are published; the other output objects are
    // left to the idle tick.
    bool PublishOutputObjects(bool force, bool fromAudioThread);
    void RefreshProcessingCustomProperties(double sampleRate);
    void SetMaxSlopes(double sampleRate);
    void OnStateChanged() { m_stateChanged.Notify(); }
    // Presets (AudioPluginPresets.cpp).
    int ScanPresetFolder(const char* folderPath, CPresetsFolder& folder, CPresetFiles& presets, int baseIndex,
                         std::vector<int>* bankStarts, int depth = 0);
    void ScanFactoryPresets();
    void ChooseDefaultPresetMode();
    void DeletePresets(CPresetFiles& presets);
    void UpdateCurrentIndexFromPath();
    // The index of the presets root (0 factory, 1 user) that contains path, made relative to it; -1.
    int MakePresetPathRelative(Core::CCharString& path) const;
    void Log(int type, const char* text) const;
    // State chunk pieces (AudioPluginInternalsState.cpp).
    bool ReadCurrentPreset(const Serialization::IReadDataStream& stream);
    void ReadMIDISettings(const Serialization::IReadDataStream& stream, bool withProgramChange);
    // A relative preset path made absolute under the presets root of that index (0 factory, 1 user).
    void ResolvePresetPath(Core::CCharString& path, int root) const;
    void FillGUIConnections();
    double MIDIValueToParam(int index, int value) const;
    bool IsOutputDataPending() const { return m_outputObjectsPending.load(std::memory_order_acquire); }
    template <class F>
    void ForEachInputObject(F&& f);
    template <class F>
    void WithDSPState(F&& f);

    bool m_hasProcessedAudio = false;
    DSP::IFilter* m_filter;
    IPluginGUI* m_pluginGUI;
    DSP::CFilterBypassManager m_bypassManager;
    DataModel::Objects::CParamInfo m_bypassParamInfo;
    CHostInputParamsInfo m_hostInputParamsInfo;
    const DSP::IConstParamInfos* m_inputParamsInfo;
    const DSP::IConstParamInfos* m_outputParamsInfo;
    std::atomic<bool> m_guiConnected{false};
    CAudioPluginModel m_model;
    DSP::CFilterProductInfo* m_productInfo = nullptr;
    CMIDIController m_midiController;
    Core::TValue<bool, System::CMTEventProvider, Core::DefaultEqualFunctor<bool>> m_useDefaultMIDIInput{true};
    Core::TValue<bool, System::CMTEventProvider, Core::DefaultEqualFunctor<bool>> m_useDefaultMIDIOutput{true};
    Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>> m_programChangeChannel{-1};
    Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>> m_connectedInputsCount{0};
    Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>> m_connectedOutputsCount{0};
    Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>> m_inputBussesCount{0};
    Core::TValue<int, System::CMTEventProvider, Core::DefaultEqualFunctor<int>> m_outputBussesCount{0};
    Core::TValue<double, System::CMTEventProvider, Core::DefaultEqualFunctor<double>> m_sampleRate{0.0};
    Core::TValue<double, System::CMTEventProvider, Core::DefaultEqualFunctor<double>> m_maxBlockSize{0.0};
    std::vector<std::int32_t> m_captureCountdowns;
    std::int32_t m_captureReleaseSamples = 1;
    std::vector<std::int32_t> m_lastOutputCCValues;
    // Pending preset change: written by the audio thread, consumed by the pending-changes tick.
    std::atomic<std::int32_t> m_bank{0};
    std::int32_t m_bankMSB = -1;
    std::int32_t m_bankLSB = -1;
    std::atomic<std::int32_t> m_program{-1};
    std::atomic<std::int32_t> m_programChangePending{0};
    std::atomic<std::int32_t> m_bankChanged{0};
    std::atomic<std::int32_t> m_presetStep{0};
    Serialization::CIncrementalHistoryManager m_historyManager;
    IStaticSettings& m_staticSettings;
    DSP::CFilterPropertiesVariations m_propertiesVariations;
    DSP::CDynamicParamsValues m_maxSlopes;
    bool m_outputObjectsRetry = false;
    std::atomic<bool> m_outputObjectsPending{false};
    CPackageInfo m_packageInfo;
    bool m_hasPackageInfo = false;
    System::CCriticalSection m_inputObjectsLock;
    System::CCriticalSection m_dspStateLock;
    bool m_hasInternalDSPState = false;
    System::CCriticalSection m_outputObjectsLock;
    // Presets; everything here is guarded by m_presetsLock (m_bank above is the current bank).
    System::CMTEventProvider m_presetChangedEvent;
    Core::CCharString m_currentPresetName{"Default Settings"};
    Core::CCharString m_currentPresetPath;
    std::atomic<int> m_currentPresetIndex{-1};
    mutable System::CCriticalSection m_presetsLock;
    CPresetFiles m_factoryPresets;
    CPresetsView m_factoryPresetsView{m_factoryPresets};
    CPresetsFolder m_factoryPresetsFolder{"Factory Presets"};
    CPresetsView m_userPresetsView{m_userPresets};
    CPresetFiles m_userPresets;
    CPresetsFolder m_userPresetsFolder{"User Presets"};
    std::vector<int> m_userBankStarts;
    CXMLPresetFile* m_defaultPreset = nullptr;
    std::atomic<Core::IMessageLog*> m_messageLog{nullptr};
    CGUIConnections m_guiConnections;
    CInputCurveFactories m_inputCurves;
    CInputStringObjectFactories m_inputStrings;
    CInputSurfaceFactories m_inputSurfaces;
    CInputCustomPropertyFactories m_inputCustomProperties;
    CPrivateOutputParams m_privateOutputParams;
    COutputCurveFactories m_outputCurves;
    COutputStringFactories m_outputStrings;
    COutputSurfaceFactories m_outputSurfaces;
    COutputCustomPropertyFactories m_outputCustomProperties;
    Core::ICommand* m_defaultInputCCListener = nullptr;
    Core::ICommand* m_defaultOutputCCListener = nullptr;
    Core::ICommand* m_defaultRefreshRateListener = nullptr;
    Core::ICommand* m_connectNotifyTarget = nullptr;
    IInputParams* m_inputParams = nullptr;
    IOutputParams* m_outputParams = nullptr;
    DSP::COutputDataSync m_ownOutputDataSync;
    // A refresh rate announced by the default settings, applied under the processing lock; < 0 none.
    std::atomic<double> m_pendingRefreshRate{-1.0};
    bool m_outputStepDue = false;
    bool m_fullUpdateDone = false;
    CPluginOptions m_options;
    System::CPreciseCPUWatch m_cpuWatch;
    int m_maxLoadHoldCount = 0;
    std::atomic<double> m_maxLoad{0.0};
    std::atomic<double> m_load{0.0};
    CSharedThreadHolder m_messageLoopThread;
    Core::ICommand* m_inputObjectsTimer = nullptr;
    Core::ICommand* m_pendingChangesTimer = nullptr;
    Core::TCommand<CAudioPluginInternalsBase> m_idleCommand{this, &CAudioPluginInternalsBase::OnIdleCommand};
    Core::TCommand<CAudioPluginInternalsBase> m_stateChangedForwarder{this, &CAudioPluginInternalsBase::OnStateChanged};
    System::CMTEventProvider m_stateChanged;
    std::atomic<bool> m_blockStarted{false};
    System::CLockableBool m_processingLock{true};
    Core::ICommand* m_idleProcessingTimer = nullptr;
    int m_idleTicks = 0;
    std::atomic<Core::ICommand*> m_outputRefreshCommand{nullptr};
    bool m_disconnected = false;
    std::atomic<bool> m_restoringState{false};
    std::atomic<bool> m_setupDone{false};
    CAudioCustomPropInitFactory m_customPropertyInitFactory{this};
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
