// Construction and teardown of the plug-in internals.

#include "audio/plugin/AudioPluginInternals.h"

#include "datamodel/descriptors/SharedMetadata.h"
#include "datamodel/descriptors/ValueToText.h"
#include "core/threads/TimerGrid.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// Runs inside the constructor's initialiser list, ahead of the members that call into the filter.
// When it throws, m_handOver already holds the GUI, and its destructor deletes it.
DSP::IFilter* RequireFilter(DSP::IFilter* filter)
{
    if (!filter)
        throw std::invalid_argument("plug-in internals need a filter");
    return filter;
}

// CHostInputParamsInfo puts this descriptor at host index 0, so filter parameter i sits at host
// index i + 1: the filter's parameter 2 is the host's parameter 3.
CParamInfo MakeBypassInfo()
{
    return CParamInfo(0, 0.0, 1.0, 0.0, "Bypass", "", "", new CEnumToText("Off;On", 0));
}

// The copy hook of an input custom property: every new copy of a value is initialised for the
// property before it is published.
class CCustomPropertyCopyHook : public Core::TIArgCommand<IDynamicPropertyValue&> {
public:
    explicit CCustomPropertyCopyHook(ICustomPropertyInit* init) : m_init(init) {}
    // The hook owns its initialiser. Copying is deleted because two hooks holding the same pointer
    // would both delete it.
    ~CCustomPropertyCopyHook() override { delete m_init; }
    CCustomPropertyCopyHook(const CCustomPropertyCopyHook&) = delete;
    CCustomPropertyCopyHook& operator=(const CCustomPropertyCopyHook&) = delete;
    void Execute(IDynamicPropertyValue& value) override { m_init->Execute(&value); }

private:
    ICustomPropertyInit* m_init;
};

} // namespace

// Initialises values of one custom property with the internals' context.
class CAudioPluginInternalsBase::CAudioPluginCustomPropertyInit : public ICustomPropertyInit {
public:
    explicit CAudioPluginCustomPropertyInit(CAudioPluginInternalsBase* owner) : m_owner(owner) {}
    // Has to be called before Execute, which passes m_info on as it is. Only the pointer is kept,
    // so the descriptor must outlive this object.
    void Connect(const IConstCustomPropertyInfo* info) override { m_info = info; }
    void Execute(IDynamicPropertyValue* value) override
    {
        if (!value)
            return;
        // The state is filled anew on each call, so a copy made after a new set-up is initialised
        // with that set-up and not with the one in force when the hook was installed.
        CDSPStateInfo state;
        m_owner->FillDSPState(state);
        m_owner->InitCustomPropertyValue(*value, m_info, &state);
    }

private:
    CAudioPluginInternalsBase* m_owner;
    const IConstCustomPropertyInfo* m_info = nullptr;
};

ICustomPropertyInit* CAudioPluginInternalsBase::CAudioCustomPropInitFactory::CreateCustomPropertyInit()
{
    // The caller owns the result and must Connect it to a descriptor. The object keeps a plain
    // pointer to the internals, so it must not be executed once they are gone.
    return new CAudioPluginCustomPropertyInit(m_owner);
}

// Members are built in the order the header declares them, whatever the order of this list. The
// filter has to precede the parameter lists and m_io, and the log, presets, MIDI control and I/O
// objects have to precede m_steps and m_state, which take references to them. Keep that order when
// adding or moving a member.
CAudioPluginInternalsBase::CAudioPluginInternalsBase(const CAudioPluginCreateParams& params, const char* pluginFormat,
                                                     IStaticSettings& staticSettings)
    : m_handOver(params.filter, params.pluginGUI)
    , m_filter(RequireFilter(params.filter))
    , m_pluginGUI(params.pluginGUI)
    , m_bypassParamInfo(MakeBypassInfo())
    , m_hostInputParamsInfo(m_bypassParamInfo, m_filter->GetInputParamsInfo())
    , m_inputParamsInfo(&m_hostInputParamsInfo)
    , m_outputParamsInfo(&m_filter->GetOutputParamsInfo())
    , m_model(params.modelCallback)
    , m_historyManager(this)
    , m_staticSettings(staticSettings)
    , m_presets(*this, staticSettings.GetDataPath(), m_messageLog)
    , m_midi(m_hostInputParamsInfo, m_filter->GetOutputParamsInfo(), staticSettings.GetDefaultSettings(), m_presets,
             m_messageLog)
    , m_io(*m_filter)
    , m_options(params.options)
    , m_cpuMeter(params.options.cpuMeter)
    , m_steps(*m_filter, m_io, m_midi, m_cpuMeter, m_guiConnected)
    , m_state(m_presets, m_midi, m_io, m_steps, m_model, m_pluginGUI, m_options, m_pluginFormat)
{
    // From here m_filter and m_pluginGUI are the owners. Without the release, m_handOver's
    // destructor would delete both objects a second time.
    m_handOver.Release();
    // The destructor does not run for an object whose constructor throws, so the catch block
    // repeats its two steps. Both cope with a partly finished Construct because pointers not yet
    // set are still null.
    try {
        Construct(params, pluginFormat);
    } catch (...) {
        Disconnect();
        ReleaseOwned();
        throw;
    }
}

// Does the set-up that needs all the members in place. Its order matters: settings are loaded
// before they are read, factory presets are scanned before the default preset mode is chosen, and
// timers start after the data their ticks use is ready.
void CAudioPluginInternalsBase::Construct(const CAudioPluginCreateParams& params, const char* pluginFormat)
{
    // "Bypass" is never changed by loading a preset.
    {
        CMTSharedMetadata metadata;
        metadata.SetAlwaysLocked();
        m_bypassParamInfo.SetNamedObjectsFactory(&metadata);
    }

    if (params.packageInfo) {
        // The instance keeps its own package info, so the GUI record filled below points at a
        // member and not at the caller's parameters. GetPackageInfo answers null until the flag is
        // set, hence the flag comes before that record.
        m_packageInfo.SetFrom(*params.packageInfo);
        m_hasPackageInfo = true;
    }
    if (pluginFormat) {
        CopyWholeCharacters(m_pluginFormat, sizeof(m_pluginFormat), pluginFormat);
    }
    m_guiConnections.packageInfo = GetPackageInfo();
    m_guiConnections.SetPluginFormat(m_pluginFormat);

    for (int i = 0; i < m_io.GetInputCustomProperties().GetCount(); ++i) {
        auto* property = m_io.GetInputCustomProperties().GetElement(i);
        const IConstCustomPropertyInfo& info = property->GetInfo();
        ICustomPropertyInit* init = m_customPropertyInitFactory.CreateCustomPropertyInit();
        init->Connect(&info);
        // Passes ownership along a chain: the property gets the hook, and the hook deletes the
        // initialiser.
        property->SetCopyHook(new CCustomPropertyCopyHook(init));
        // The first value gets no processing state, since m_steps.Init has not run yet; later
        // copies get one through the hook. A property that creates no value is left as it is.
        if (IDynamicPropertyValue* copy = property->CreateValue()) {
            InitCustomPropertyValue(*copy, &info, nullptr);
            property->AdoptValue(copy);
        }
    }

    CAudioPluginDefaultSettings& defaults = m_staticSettings.GetDefaultSettings();
    m_midi.ListenToDefaults();
    // The pacing belongs to the processing side: the new rate is applied by the next block,
    // set-up or idle tick.
    m_defaultRefreshRateListener = new Core::CFunctionCommand([this] {
        // Reads the rate when the event fires. The lambda captures this while the settings outlive
        // the instance, so ReleaseOwned must remove the listener.
        m_steps.SetPendingRefreshRate(m_staticSettings.GetDefaultSettings().GetOutputRefreshRate());
    });
    defaults.GetOutputRefreshRateChangedEventProvider().AddListener(m_defaultRefreshRateListener);

    // Optional override of the filter's own product info; FillGUIConnections falls back to the
    // filter's when this stays null.
    if (params.productInfo)
        m_productInfo = new DSP::CFilterProductInfo(params.productInfo);

    m_steps.Init();

    m_historyManager.SetMaxSnapshots(m_options.historySize);
    m_historyManager.SetIncrementalRestore(true);

    // The instance's default goes in before Init, which loads the global settings on its first
    // call only. The CC settings and the refresh rate are read after both, so a later instance,
    // for which Init does nothing, still picks up the current values.
    defaults.SetDefaultOutputRefreshRate(params.defaultOutputDataRate);
    m_staticSettings.Init(*m_inputParamsInfo, *m_outputParamsInfo);
    m_midi.ApplyDefaultCCSettings();
    m_steps.SetRefreshRate(defaults.GetOutputRefreshRate());

    m_presets.ScanFactoryPresets();
    // The mode asked for is replaced by the one the presets choose. This has to happen before
    // FillGUIConnections, which puts m_options into the GUI's record.
    m_options.defaultPresetMode = m_presets.ChooseDefaultPresetMode(m_options.defaultPresetMode);
    m_presets.RescanUserPresets();

    if (HasInputObjects()) {
        if (m_options.ownerThreadCustomProperties)
            m_io.SetCustomPropertiesCollectorThread();
        // The member is set before the loop is acquired, so that Disconnect finds the timer and
        // deletes it if acquiring throws.
        m_inputObjectsTimer = new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnInputObjectsTimer);
        AcquireMessageLoop().AddTimer(kInputObjectsPeriodMs, m_inputObjectsTimer);
    }

    // Input objects, GUI and model all report through one forwarder, which raises the single
    // state-changed event. The forwarder is a member, so Disconnect has to take it off each of
    // them.
    m_io.ForEachInputObject([this](Core::IEventProvider& provider) { provider.AddListener(&m_stateChangedForwarder); });
    if (m_pluginGUI)
        m_pluginGUI->GetModifiedEventProvider().AddListener(&m_stateChangedForwarder);
    m_model.GetStateChangedEventProvider().AddListener(&m_stateChangedForwarder);

    // Pending program changes and preset steps are applied either by this timer or by the GUI's
    // idle command, depending on the option, but not by both.
    if (!m_options.idleAppliesPendingChanges) {
        m_pendingChangesTimer =
            new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnPendingChangesTimer);
        AcquireMessageLoop().AddTimer(kIdlePeriodMs, m_pendingChangesTimer);
    }
    // Last: its tick re-paces the other timers.
    m_idleProcessingTimer = new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnIdleTick);
    AcquireMessageLoop().AddTimer(kIdlePeriodMs, m_idleProcessingTimer);

    // Runs after the settings are loaded, so the default channel is the loaded one. For the format
    // named here the channel keeps the value m_midi started with.
    if (std::strcmp(m_pluginFormat, "SelfBuiltin") != 0)
        m_midi.GetProgramChangeChannel().SetValue(defaults.GetProgramChangeChannel());
}

namespace {

// The creation's static settings. They are had before the base takes the filter and the GUI over:
// when they cannot be (out of memory), the two are deleted here, as the base would have.
CAudioPluginInternalsBase::IStaticSettings& StaticSettingsOfCreation(const CAudioPluginCreateParams& params)
{
    try {
        return GetAudioPluginStaticSettings(params.packageInfo);
    } catch (...) {
        delete params.pluginGUI;
        delete params.filter;
        throw;
    }
}

} // namespace

// The settings are fetched while the base's arguments are evaluated, before any base member
// exists. A null filter gets past this point and is rejected by RequireFilter.
CAudioPluginInternals::CAudioPluginInternals(const CAudioPluginCreateParams& params, const char* pluginFormat)
    : CAudioPluginInternalsBase(params, pluginFormat, StaticSettingsOfCreation(params))
{
}

bool CAudioPluginInternalsBase::LoadInitPreset()
{
    // A default preset that cannot be read leaves the set-up at the defaults as well.
    if (!m_presets.LoadDefaultPreset())
        ResetToDefaults();
    // The inputs have been given values on either path, so the answer does not tell whether a
    // preset was found.
    return true;
}

// A negative index means that the bank has no such program, and the current preset then stays. The
// selection goes through the virtual SelectPreset, so an override sees program changes too.
void CAudioPluginInternalsBase::SelectProgram(int bank, int program)
{
    const int index = m_presets.FindProgramPreset(bank, program);
    if (index >= 0)
        SelectPreset(index);
}

// The default preset is loaded between the two halves, so EndSetup runs with its values in place.
// Without applyDefaultProperties the current values survive the set-up.
void CAudioPluginInternalsBase::SetupProcessing(double sampleRate, const CProcessSetup& setup)
{
    m_steps.BeginSetup(sampleRate, setup);
    if (setup.applyDefaultProperties)
        LoadInitPreset();
    m_steps.EndSetup(sampleRate, setup);
}

// Does the periodic output work, then picks the period for the next ticks: the normal one while
// there is news, a slower one when quiet, which depends on whether a GUI is connected.
void CAudioPluginInternalsBase::OnIdleTick()
{
    // The period in force since the last tick serves as the time passed. Relaxed order is enough,
    // as this tick is the value's only writer.
    const int elapsed = m_idlePeriodMs.load(std::memory_order_relaxed);
    bool news = m_steps.OnIdleTimer(elapsed);
    // The shell's work runs even when the steps already had news, because the compound assignment
    // does not short-circuit.
    if (IIdleWork* work = m_idleWork.load(std::memory_order_acquire))
        news |= work->OnIdleWork();
    m_idlePacer.AfterTick(news, kIdlePeriodMs);
    // Nobody looks at an instance without a GUI: once nothing moves it wakes its thread only at
    // the idle period of background work, on the grid every instance's quiet timers share.
    const int period = !m_idlePacer.IsQuiet() ? kIdlePeriodMs
                       : IsGUIConnected()     ? DataModel::Detail::kQuietRefreshTimeMs
                                              : System::kGridTimerIdlePeriodMs;
    m_idleQuiet.store(m_idlePacer.IsQuiet(), std::memory_order_release);
    // The pending changes come from blocks, which bring the idle timer back to its pace.
    if (period != elapsed && m_idleProcessingTimer) {
        // Stored before the timers change, so the next tick reports the new period as its elapsed
        // time.
        m_idlePeriodMs.store(period, std::memory_order_release);
        // The release timer never runs faster than its own 100 ms. For instance, going from 20 to
        // 50 compares 100 with 100 and leaves it alone, going from 20 to 500 moves it to 500, and
        // going back to 20 returns it to 100.
        System::CMessageLoopThread& loop = AcquireMessageLoop();
        for (Core::ICommand* timer : {m_idleProcessingTimer, m_pendingChangesTimer})
            if (timer)
                DataModel::Detail::RepaceTimer(loop, timer, period);
        // What blocks retire is released at the idle pace too once it is slower than its own.
        if (m_inputObjectsTimer && std::max(elapsed, kInputObjectsPeriodMs) != std::max(period, kInputObjectsPeriodMs))
            DataModel::Detail::RepaceTimer(loop, m_inputObjectsTimer, std::max(period, kInputObjectsPeriodMs));
    }
}

// Taking a change consumes it, so each request is applied once. A program number counts within the
// current bank, while a step is relative to the global index: index 4 with step -1 selects 3.
void CAudioPluginInternalsBase::OnPendingChangesTimer()
{
    int program = -1;
    if (m_midi.TakeProgramChange(program))
        SelectProgram(m_presets.GetCurrentBank(), program);
    // Handled after the program change, so the index the step starts from is read once that
    // selection has been made.
    const int step = m_midi.TakePresetStep();
    if (step != 0)
        SelectPreset(GetCurrentPresetIndex() + step);
}

System::CMessageLoopThread& CAudioPluginInternalsBase::AcquireMessageLoop()
{
    // Teardown asks the holder with GetAcquired instead, which can answer null, so that an
    // instance that never got the loop does not acquire it just to leave.
    return *m_messageLoopThread.Acquire();
}

bool CAudioPluginInternalsBase::HasInputObjects() const
{
    // The filter is null after Disconnect, and the answer is then false.
    return m_filter && m_io.HasInputObjects();
}

// Hands the shell's objects to the parts before anything binds to them: the record is filled
// first, then given to the model and the GUI. The refresh command comes last because it is what
// sets the idle output work going, by which time the listeners and the GUI are in place.
void CAudioPluginInternalsBase::SetHostConnections(IInputParams* inputParams, IOutputParams* outputParams,
                                                   Core::ICommand* connectNotifyTarget, Core::ICommand* outputRefreshCommand)
{
    m_inputParams = inputParams;
    m_midi.SetInputParams(inputParams);
    m_steps.SetInputParams(inputParams);
    m_outputParams = outputParams;
    FillGUIConnections();
    m_model.SetGUIConnections(&m_guiConnections);
    if (m_pluginGUI)
        m_pluginGUI->SetConnections(&m_guiConnections);
    m_connectNotifyTarget = connectNotifyTarget;
    m_state.SetHostConnections(inputParams, connectNotifyTarget);
    if (connectNotifyTarget)
        m_io.ForEachInputObject([connectNotifyTarget](Core::IEventProvider& provider) { provider.AddListener(connectNotifyTarget); });
    m_steps.SetOutputRefreshCommand(outputRefreshCommand);
}

// Most entries are pointers to live objects, so the GUI follows later changes without a refill.
// They stay valid only while the instance does, which is why Disconnect takes the record back from
// the GUI and the model.
void CAudioPluginInternalsBase::FillGUIConnections()
{
    CGUIConnections& record = m_guiConnections;
    record.productInfo = m_productInfo ? m_productInfo : &m_filter->GetProductInfo();
    record.processInfo = m_filter->GetProcessInfo();
    record.connectedInputsCount = &m_steps.GetConnectedInputsCount();
    record.connectedOutputsCount = &m_steps.GetConnectedOutputsCount();
    record.inputBussesCount = &m_steps.GetInputBussesCount();
    record.outputBussesCount = &m_steps.GetOutputBussesCount();
    record.inputParams = m_inputParams;
    record.inputStrings = &m_io.GetInputStrings();
    record.inputCurves = &m_io.GetInputCurves();
    record.inputSurfaces = &m_io.GetInputSurfaces();
    record.inputCustomProperties = &m_io.GetInputCustomProperties();
    record.outputParams = m_outputParams;
    record.privateOutputParams = &m_io.GetPrivateOutputParams();
    record.outputStrings = &m_io.GetOutputStrings();
    record.outputCurves = &m_io.GetOutputCurves();
    record.outputSurfaces = &m_io.GetOutputSurfaces();
    record.outputCustomProperties = &m_io.GetOutputCustomProperties();
    record.midiController = &m_midi.GetController();
    record.defaultSettings = &m_staticSettings.GetDefaultSettings();
    record.midiInputDefault = &m_midi.GetInputDefault();
    record.midiOutputDefault = &m_midi.GetOutputDefault();
    record.midiProgramChangeChannel = &m_midi.GetProgramChangeChannel();
    record.model = &m_model;
    record.state = this;
    record.historyManager = &m_historyManager;
    record.presetsManager = this;
    record.dataPath = &m_staticSettings.GetDataPath();
    record.sampleRate = &m_steps.GetSampleRate();
    record.maxBlockSize = &m_steps.GetMaxBlockSize();
    record.options = m_options;
    record.customPropertyInitFactory = &m_customPropertyInitFactory;
    // Made once and kept, so a repeated call hands out the same factory. It shares the block
    // steps' DSP state lock, which keeps its access to the filter's state in step with the blocks.
    if (!m_dspStatePropertyFactory && m_filter && m_filter->GetInternalDSPState())
        m_dspStatePropertyFactory = std::make_unique<CDSPStatePropertyFactory>(*m_filter, m_steps.GetDSPStateLock());
    record.dspStatePropertyFactory = m_dspStatePropertyFactory.get();
    record.idleCommand = GetIdleCommand();
    record.connectNotify = this;
    record.cpuMeter = m_options.cpuMeter ? this : nullptr;
}

Core::ICommand* CAudioPluginInternalsBase::GetIdleCommand()
{
    return m_options.ownerThreadCustomProperties || m_options.idleAppliesPendingChanges ? &m_idleCommand : nullptr;
}

void CAudioPluginInternalsBase::OnInputObjectsTimer()
{
    // With the owner-thread option this timer must leave custom properties to the thread that
    // collects them in OnIdleCommand, so it passes false.
    m_io.ReleaseInputObjects(!m_options.ownerThreadCustomProperties);
}

void CAudioPluginInternalsBase::OnIdleCommand()
{
    // Either option alone is enough for the command to be handed out, so each job checks its own
    // option.
    if (m_options.ownerThreadCustomProperties)
        m_io.CollectCustomPropertiesHere();
    if (m_options.idleAppliesPendingChanges)
        OnPendingChangesTimer();
}

// Works from the outside in: timers first, so no tick runs during the rest, then listeners and
// GUI, then the filter, and last the retired values and the model. The GUI object itself survives
// until ReleaseOwned.
void CAudioPluginInternalsBase::Disconnect() noexcept
{
    if (m_disconnected)
        return;
    // A construction that failed to get the loop leaves its timer made but never added.
    System::CMessageLoopThread* loop = m_messageLoopThread.GetAcquired();
    // The idle timer first: a tick under way re-paces the others, and would add one deleted here.
    for (Core::ICommand** timer : {&m_idleProcessingTimer, &m_inputObjectsTimer, &m_pendingChangesTimer}) {
        // A timer that was never made also takes the else branch, where deleting null does
        // nothing.
        if (*timer && loop)
            loop->RemoveTimer(*timer, true);
        else
            delete *timer;
        *timer = nullptr;
    }

    Core::ICommand* target = m_connectNotifyTarget;
    m_io.ForEachInputObject([this, target](Core::IEventProvider& provider) {
        if (target)
            provider.RemoveListener(target);
        provider.RemoveListener(&m_stateChangedForwarder);
    });
    m_io.DetachCustomPropertyValues();
    m_steps.SetOutputRefreshCommand(nullptr);

    // The GUI has to let go of the record before the filter is deleted, since the record points at
    // process info, and possibly product info, that the filter provides.
    if (m_pluginGUI) {
        m_pluginGUI->GetModifiedEventProvider().RemoveListener(&m_stateChangedForwarder);
        m_pluginGUI->SetConnections(nullptr);
    }

    delete m_filter;
    // Null keeps ReleaseOwned from deleting the filter again. The block steps refer to the filter
    // themselves and have to be told separately.
    m_filter = nullptr;
    m_steps.ForgetFilter();

    // The final release pass frees every retired value here, whoever collected before.
    m_io.ClearCustomPropertiesCollectorThread();
    m_io.ReleaseInputObjects(true);

    m_model.GetStateChangedEventProvider().RemoveListener(&m_stateChangedForwarder);
    m_model.SetGUIConnections(nullptr);
    m_disconnected = true;
}

// Deletes something only when a member failed to construct; after Release both pointers are null.
CAudioPluginInternalsBase::CHandOver::~CHandOver()
{
    delete m_pluginGUI;
    delete m_filter;
}

void CAudioPluginInternalsBase::CHandOver::Release()
{
    m_filter = nullptr;
    m_pluginGUI = nullptr;
}

// Expects Disconnect to have run, so that the GUI is unbound before it and the product info it
// could see are deleted.
void CAudioPluginInternalsBase::ReleaseOwned() noexcept
{
    delete m_pluginGUI;
    m_pluginGUI = nullptr;
    delete m_filter;
    m_filter = nullptr;
    delete m_productInfo;
    m_productInfo = nullptr;
    CAudioPluginDefaultSettings& defaults = m_staticSettings.GetDefaultSettings();
    // Null when Construct threw before making the listener. Left in the process-wide settings, it
    // would call into a destroyed instance at the next rate change.
    if (m_defaultRefreshRateListener)
        defaults.GetOutputRefreshRateChangedEventProvider().RemoveListener(m_defaultRefreshRateListener, true);
    m_defaultRefreshRateListener = nullptr;
}

CAudioPluginInternalsBase::~CAudioPluginInternalsBase()
{
    // Does nothing if the shell has already disconnected the instance, leaving only the owned
    // objects to delete.
    Disconnect();
    ReleaseOwned();
    // The members go in reverse order; the message-loop holder gives its use of the shared
    // thread back, and the last instance in the process deletes it.
}

} // namespace Corvel::Audio::Plugin
