// Construction and teardown of the plug-in internals.

#include "audio/plugin/AudioPluginInternals.h"

#include "datamodel/SharedMetadata.h"
#include "datamodel/ValueToText.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// A listener made of a function, for the few subscriptions made at construction.
class CFunctionCommand : public Core::ICommand {
public:
    explicit CFunctionCommand(std::function<void()> body) : m_body(std::move(body)) {}
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

DSP::IFilter* RequireFilter(DSP::IFilter* filter)
{
    if (!filter)
        throw std::invalid_argument("plug-in internals need a filter");
    return filter;
}

CParamInfo MakeBypassInfo()
{
    return CParamInfo(0, 0.0, 1.0, 0.0, "Bypass", "", "", new CEnumToText("Off;On", 0));
}

// The copy hook of an input custom property: every new copy of a value is initialised for the
// property before it is published.
class CCustomPropertyCopyHook : public Core::TIArgCommand<IDynamicPropertyValue&> {
public:
    explicit CCustomPropertyCopyHook(ICustomPropertyInit* init) : m_init(init) {}
    ~CCustomPropertyCopyHook() override { delete m_init; }
    CCustomPropertyCopyHook(const CCustomPropertyCopyHook&) = delete;
    CCustomPropertyCopyHook& operator=(const CCustomPropertyCopyHook&) = delete;
    void Execute(IDynamicPropertyValue& value) override { m_init->Execute(&value); }

private:
    ICustomPropertyInit* m_init;
};

constexpr double kNoPendingRate = -1.0;

} // namespace

// Initialises values of one custom property with the internals' context.
class CAudioPluginInternalsBase::CAudioPluginCustomPropertyInit : public ICustomPropertyInit {
public:
    explicit CAudioPluginCustomPropertyInit(CAudioPluginInternalsBase* owner) : m_owner(owner) {}
    void Connect(const IConstCustomPropertyInfo* info) override { m_info = info; }
    void Execute(IDynamicPropertyValue* value) override
    {
        if (!value)
            return;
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
    return new CAudioPluginCustomPropertyInit(m_owner);
}

void CPrivateOutputParams::Resize(int count)
{
    if (count < 0)
        count = 0;
    while (GetCount() > count)
        m_params.pop_back();
    while (GetCount() < count)
        m_params.push_back(std::make_unique<CMTCaptureParam>());
}

CAudioPluginInternalsBase::CAudioPluginInternalsBase(const CAudioPluginCreateParams& params, const char* pluginFormat,
                                                     IStaticSettings& staticSettings)
    : m_filter(RequireFilter(params.filter))
    , m_pluginGUI(params.pluginGUI)
    , m_bypassParamInfo(MakeBypassInfo())
    , m_hostInputParamsInfo(m_bypassParamInfo, m_filter->GetInputParamsInfo())
    , m_inputParamsInfo(&m_hostInputParamsInfo)
    , m_outputParamsInfo(&m_filter->GetOutputParamsInfo())
    , m_model(params.modelCallback)
    , m_midiController(m_hostInputParamsInfo.GetCount(), m_filter->GetOutputParamsInfo().GetCount())
    , m_captureCountdowns(static_cast<std::size_t>(m_hostInputParamsInfo.GetCount()), 0)
    , m_lastOutputCCValues(static_cast<std::size_t>(m_filter->GetOutputParamsInfo().GetCount()), -1)
    , m_historyManager(this)
    , m_staticSettings(staticSettings)
    , m_maxSlopes(m_filter->GetInputParamsInfo().GetCount())
    , m_inputCurves(m_filter->GetInputCurvesInfo(), &m_inputObjectsLock)
    , m_inputStrings(m_filter->GetInputStringsInfo(), &m_inputObjectsLock)
    , m_inputSurfaces(m_filter->GetInputSurfacesInfo(), &m_inputObjectsLock)
    , m_inputCustomProperties(m_filter->GetInputCustomPropertiesInfo(), &m_inputObjectsLock)
    , m_outputCurves(
          m_filter->GetOutputCurvesInfo(), [this](int i) -> const Math::IFunction& { return m_filter->GetOutputCurvesValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputStrings(
          m_filter->GetOutputStringsInfo(), [this](int i) { return m_filter->GetOutputStringsValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputSurfaces(
          m_filter->GetOutputSurfacesInfo(),
          [this](int i) -> const Math::IBinaryFunction& { return m_filter->GetOutputSurfacesValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputCustomProperties(
          m_filter->GetOutputCustomPropertiesInfo(),
          [this](int i) -> const IDynamicPropertyValue& { return m_filter->GetOutputCustomPropertiesValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_options(params.options)
{
    try {
        Construct(params, pluginFormat);
    } catch (...) {
        Disconnect();
        ReleaseOwned();
        throw;
    }
}

void CAudioPluginInternalsBase::Construct(const CAudioPluginCreateParams& params, const char* pluginFormat)
{
    m_pendingRefreshRate.store(kNoPendingRate, std::memory_order_relaxed);

    // "Bypass" is never changed by loading a preset.
    {
        CMTSharedMetadata metadata;
        metadata.SetAlwaysLocked();
        m_bypassParamInfo.SetNamedObjectsFactory(&metadata);
    }

    if (params.packageInfo) {
        m_packageInfo.SetFrom(*params.packageInfo);
        m_hasPackageInfo = true;
    }
    if (pluginFormat) {
        std::strncpy(m_pluginFormat, pluginFormat, sizeof(m_pluginFormat) - 1);
        m_pluginFormat[sizeof(m_pluginFormat) - 1] = '\0';
    }
    m_guiConnections.packageInfo = GetPackageInfo();
    m_guiConnections.SetPluginFormat(m_pluginFormat);

    m_privateOutputParams.Resize(m_filter->GetPrivateOutputParamsInfo().GetCount());
    for (int i = 0; i < m_privateOutputParams.GetCount(); ++i) {
        CMTCaptureParam* param = m_privateOutputParams.Get(i);
        if (const IConstParamInfo* info = m_filter->GetPrivateOutputParamsInfo().GetItem(i)) {
            param->GetWritableInfo().CopyFrom(*info);
            param->SetValue(info->GetDefaultValue());
        }
    }

    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto* property = m_inputCustomProperties.GetElement(i);
        const IConstCustomPropertyInfo& info = property->GetInfo();
        ICustomPropertyInit* init = m_customPropertyInitFactory.CreateCustomPropertyInit();
        init->Connect(&info);
        property->SetCopyHook(new CCustomPropertyCopyHook(init));
        if (IDynamicPropertyValue* copy = property->CreateValue()) {
            InitCustomPropertyValue(*copy, &info, nullptr);
            property->AdoptValue(copy);
        }
    }

    CAudioPluginDefaultSettings& defaults = m_staticSettings.GetDefaultSettings();
    m_defaultInputCCListener = new CFunctionCommand([this] {
        if (m_useDefaultMIDIInput.GetValue())
            m_staticSettings.GetDefaultSettings().GetInputCCSettings(m_midiController.GetInputSettings());
    });
    defaults.GetInputCCSettingsChangedEventProvider().AddListener(m_defaultInputCCListener);
    m_defaultOutputCCListener = new CFunctionCommand([this] {
        if (m_useDefaultMIDIOutput.GetValue())
            m_staticSettings.GetDefaultSettings().GetOutputCCSettings(m_midiController.GetOutputSettings());
    });
    defaults.GetOutputCCSettingsChangedEventProvider().AddListener(m_defaultOutputCCListener);
    // The pacing belongs to the processing side: the new rate is applied by the next block,
    // set-up or idle tick.
    m_defaultRefreshRateListener = new CFunctionCommand([this] {
        m_pendingRefreshRate.store(m_staticSettings.GetDefaultSettings().GetOutputRefreshRate(), std::memory_order_release);
    });
    defaults.GetOutputRefreshRateChangedEventProvider().AddListener(m_defaultRefreshRateListener);

    if (params.productInfo)
        m_productInfo = new DSP::CFilterProductInfo(params.productInfo);

    m_propertiesVariations.Init(*m_filter, 2);
    m_propertiesVariations.Prepare(*m_filter, 2);

    m_historyManager.SetMaxSnapshots(m_options.historySize);
    m_historyManager.SetIncrementalRestore(true);

    defaults.SetDefaultOutputRefreshRate(params.defaultOutputDataRate);
    m_staticSettings.Init(*m_inputParamsInfo, *m_outputParamsInfo);
    defaults.GetInputCCSettings(m_midiController.GetInputSettings());
    defaults.GetOutputCCSettings(m_midiController.GetOutputSettings());
    m_ownOutputDataSync.SetRefreshRate(defaults.GetOutputRefreshRate());
    if (DSP::IOutputDataSync* sync = m_filter->GetOutputDataSync())
        sync->SetRefreshRate(defaults.GetOutputRefreshRate());

    ScanFactoryPresets();
    ChooseDefaultPresetMode();
    RescanUserPresets();

    m_hasInternalDSPState = m_filter->GetInternalDSPState() != nullptr;

    if (HasInputObjects()) {
        if (m_options.ownerThreadCustomProperties) {
            for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
                m_inputCustomProperties.GetElement(i)->SetCollectorThread();
        }
        m_inputObjectsTimer = new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnInputObjectsTimer);
        AcquireMessageLoop().AddTimer(kInputObjectsPeriodMs, m_inputObjectsTimer);
    }

    const DSP::IIOConfiguration& io = *m_filter->GetProcessInfo();
    m_connectedInputsCount.SetValue(io.GetInputs().GetCount());
    m_connectedOutputsCount.SetValue(io.GetOutputs().GetCount());

    ForEachInputObject([this](Core::IEventProvider& provider) { provider.AddListener(&m_stateChangedForwarder); });
    if (m_pluginGUI)
        m_pluginGUI->GetModifiedEventProvider().AddListener(&m_stateChangedForwarder);
    m_model.GetStateChangedEventProvider().AddListener(&m_stateChangedForwarder);

    m_idleProcessingTimer = new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnIdleTimer);
    AcquireMessageLoop().AddTimer(kIdlePeriodMs, m_idleProcessingTimer);
    if (!m_options.idleAppliesPendingChanges) {
        m_pendingChangesTimer =
            new Core::TCommand<CAudioPluginInternalsBase>(this, &CAudioPluginInternalsBase::OnPendingChangesTimer);
        AcquireMessageLoop().AddTimer(kIdlePeriodMs, m_pendingChangesTimer);
    }

    if (std::strcmp(m_pluginFormat, "SelfBuiltin") != 0)
        m_programChangeChannel.SetValue(defaults.GetProgramChangeChannel());
}

CAudioPluginInternals::CAudioPluginInternals(const CAudioPluginCreateParams& params, const char* pluginFormat)
    : CAudioPluginInternalsBase(params, pluginFormat, GetAudioPluginStaticSettings(params.packageInfo))
{
}

System::CMessageLoopThread& CAudioPluginInternalsBase::AcquireMessageLoop()
{
    return *m_messageLoopThread.Acquire();
}

bool CAudioPluginInternalsBase::HasInputObjects() const
{
    return m_filter &&
           (m_filter->GetInputStringsInfo().GetCount() > 0 || m_filter->GetInputCurvesInfo().GetCount() > 0 ||
            m_filter->GetInputSurfacesInfo().GetCount() > 0 || m_filter->GetInputCustomPropertiesInfo().GetCount() > 0);
}

template <class F>
void CAudioPluginInternalsBase::ForEachInputObject(F&& f)
{
    for (int i = 0; i < m_inputStrings.GetCount(); ++i)
        f(m_inputStrings.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputCurves.GetCount(); ++i)
        f(m_inputCurves.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputSurfaces.GetCount(); ++i)
        f(m_inputSurfaces.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        f(m_inputCustomProperties.GetElement(i)->GetValueChangedEventProvider());
}

void CAudioPluginInternalsBase::InitCustomPropertyValue(IDynamicPropertyValue& value, const IConstCustomPropertyInfo* info,
                                                        const CDSPStateInfo* state)
{
    if (auto* dependent = GetValueInterface<IDefaultValueDependent>(&value, kIDefaultValueDependent))
        dependent->SetDefaultValue(info ? &info->GetDefaultValue() : nullptr);
    if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
        dependent->SetPluginModel(&m_model);
    if (!state)
        return;
    if (auto* dependent = GetValueInterface<ISampleRateDependent>(&value, kISampleRateDependent))
        dependent->SetSampleRate(state->sampleRate);
    if (auto* dependent = GetValueInterface<IDSPStateDependent>(&value, kIDSPStateDependent))
        dependent->SetDSPState(*state);
}

void CAudioPluginInternalsBase::SetHostConnections(IInputParams* inputParams, IOutputParams* outputParams,
                                                   Core::ICommand* connectNotifyTarget, Core::ICommand* outputRefreshCommand)
{
    m_inputParams = inputParams;
    m_outputParams = outputParams;
    FillGUIConnections();
    m_model.SetGUIConnections(&m_guiConnections);
    if (m_pluginGUI)
        m_pluginGUI->SetConnections(&m_guiConnections);
    m_connectNotifyTarget = connectNotifyTarget;
    if (connectNotifyTarget)
        ForEachInputObject([connectNotifyTarget](Core::IEventProvider& provider) { provider.AddListener(connectNotifyTarget); });
    m_outputRefreshCommand.store(outputRefreshCommand, std::memory_order_release);
}

void CAudioPluginInternalsBase::FillGUIConnections()
{
    CGUIConnections& record = m_guiConnections;
    record.productInfo = m_productInfo ? m_productInfo : &m_filter->GetProductInfo();
    record.processInfo = m_filter->GetProcessInfo();
    record.connectedInputsCount = &m_connectedInputsCount;
    record.connectedOutputsCount = &m_connectedOutputsCount;
    record.inputBussesCount = &m_inputBussesCount;
    record.outputBussesCount = &m_outputBussesCount;
    record.inputParams = m_inputParams;
    record.inputStrings = &m_inputStrings;
    record.inputCurves = &m_inputCurves;
    record.inputSurfaces = &m_inputSurfaces;
    record.inputCustomProperties = &m_inputCustomProperties;
    record.outputParams = m_outputParams;
    record.privateOutputParams = &m_privateOutputParams;
    record.outputStrings = &m_outputStrings;
    record.outputCurves = &m_outputCurves;
    record.outputSurfaces = &m_outputSurfaces;
    record.outputCustomProperties = &m_outputCustomProperties;
    record.midiController = &m_midiController;
    record.defaultSettings = &m_staticSettings.GetDefaultSettings();
    record.midiInputDefault = &m_useDefaultMIDIInput;
    record.midiOutputDefault = &m_useDefaultMIDIOutput;
    record.midiProgramChangeChannel = &m_programChangeChannel;
    record.model = &m_model;
    record.state = this;
    record.historyManager = &m_historyManager;
    record.presetsManager = this;
    record.dataPath = &m_staticSettings.GetDataPath();
    record.sampleRate = &m_sampleRate;
    record.maxBlockSize = &m_maxBlockSize;
    record.options = m_options;
    record.customPropertyInitFactory = &m_customPropertyInitFactory;
    // The DSP state property that skins bind to is not made by these internals yet.
    record.dspStatePropertyFactory = nullptr;
    record.idleCommand = GetIdleCommand();
    record.connectNotify = this;
    record.cpuMeter = m_options.cpuMeter ? this : nullptr;
}

Core::ICommand* CAudioPluginInternalsBase::GetIdleCommand()
{
    return m_options.ownerThreadCustomProperties || m_options.idleAppliesPendingChanges ? &m_idleCommand : nullptr;
}

void CAudioPluginInternalsBase::ReleaseInputObjects()
{
    for (int i = 0; i < m_inputStrings.GetCount(); ++i)
        m_inputStrings.GetElement(i)->CollectRetired();
    for (int i = 0; i < m_inputCurves.GetCount(); ++i)
        m_inputCurves.GetElement(i)->CollectRetired();
    for (int i = 0; i < m_inputSurfaces.GetCount(); ++i)
        m_inputSurfaces.GetElement(i)->CollectRetired();
    if (!m_options.ownerThreadCustomProperties) {
        for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
            m_inputCustomProperties.GetElement(i)->CollectRetired();
    }
}

void CAudioPluginInternalsBase::OnInputObjectsTimer()
{
    ReleaseInputObjects();
}

void CAudioPluginInternalsBase::OnIdleCommand()
{
    if (m_options.ownerThreadCustomProperties) {
        for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
            auto* property = m_inputCustomProperties.GetElement(i);
            property->SetCollectorThread();
            property->CollectRetired();
        }
    }
    if (m_options.idleAppliesPendingChanges)
        OnPendingChangesTimer();
}

void CAudioPluginInternalsBase::Disconnect()
{
    if (m_disconnected)
        return;
    if (System::CMessageLoopThread* loop = m_messageLoopThread.GetAcquired()) {
        for (Core::ICommand** timer : {&m_inputObjectsTimer, &m_idleProcessingTimer, &m_pendingChangesTimer}) {
            if (*timer) {
                loop->RemoveTimer(*timer, true);
                *timer = nullptr;
            }
        }
    }

    Core::ICommand* target = m_connectNotifyTarget;
    ForEachInputObject([this, target](Core::IEventProvider& provider) {
        if (target)
            provider.RemoveListener(target);
        provider.RemoveListener(&m_stateChangedForwarder);
    });
    // The values may outlive the internals in other hands: they let go of the model and defaults.
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto* property = m_inputCustomProperties.GetElement(i);
        System::CScopedLock lock(m_inputObjectsLock);
        if (auto* item = property->GetCurrentItem()) {
            auto& value = const_cast<IDynamicPropertyValue&>(item->Get());
            if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
                dependent->SetPluginModel(nullptr);
            if (auto* dependent = GetValueInterface<IDefaultValueDependent>(&value, kIDefaultValueDependent))
                dependent->SetDefaultValue(nullptr);
        }
    }
    for (int i = 0; i < m_outputCustomProperties.GetCount(); ++i) {
        auto* property = m_outputCustomProperties.GetElement(i);
        System::CScopedLock lock(m_outputObjectsLock);
        if (property->GetValueHolder().HasObject()) {
            auto& value = const_cast<IDynamicPropertyValue&>(property->GetValueHolder().GetValue());
            if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
                dependent->SetPluginModel(nullptr);
        }
    }
    m_outputRefreshCommand.store(nullptr, std::memory_order_release);

    if (m_pluginGUI) {
        m_pluginGUI->GetModifiedEventProvider().RemoveListener(&m_stateChangedForwarder);
        m_pluginGUI->SetConnections(nullptr);
    }

    delete m_filter;
    m_filter = nullptr;
    m_propertiesVariations.ReleaseValues();

    // The final release pass frees every retired value here, whoever collected before.
    const bool ownerThread = m_options.ownerThreadCustomProperties;
    m_options.ownerThreadCustomProperties = false;
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        m_inputCustomProperties.GetElement(i)->ClearCollectorThread();
    ReleaseInputObjects();
    m_options.ownerThreadCustomProperties = ownerThread;

    m_model.GetStateChangedEventProvider().RemoveListener(&m_stateChangedForwarder);
    m_model.SetGUIConnections(nullptr);
    m_disconnected = true;
}

void CAudioPluginInternalsBase::ReleaseOwned()
{
    delete m_pluginGUI;
    m_pluginGUI = nullptr;
    delete m_filter;
    m_filter = nullptr;
    delete m_productInfo;
    m_productInfo = nullptr;
    {
        System::CScopedLock lock(m_presetsLock);
        m_defaultPreset = nullptr;
        DeletePresets(m_userPresets);
        DeletePresets(m_factoryPresets);
    }

    CAudioPluginDefaultSettings& defaults = m_staticSettings.GetDefaultSettings();
    if (m_defaultInputCCListener)
        defaults.GetInputCCSettingsChangedEventProvider().RemoveListener(m_defaultInputCCListener, true);
    if (m_defaultOutputCCListener)
        defaults.GetOutputCCSettingsChangedEventProvider().RemoveListener(m_defaultOutputCCListener, true);
    if (m_defaultRefreshRateListener)
        defaults.GetOutputRefreshRateChangedEventProvider().RemoveListener(m_defaultRefreshRateListener, true);
    m_defaultInputCCListener = nullptr;
    m_defaultOutputCCListener = nullptr;
    m_defaultRefreshRateListener = nullptr;
}

CAudioPluginInternalsBase::~CAudioPluginInternalsBase()
{
    Disconnect();
    ReleaseOwned();
    // The members go in reverse order; the message-loop holder gives its use of the shared
    // thread back, and the last instance in the process deletes it.
}

} // namespace Corvel::Audio::Plugin
