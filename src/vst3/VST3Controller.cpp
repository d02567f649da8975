#include "vst3/VST3Controller.h"
#include "vst3/VST3Exceptions.h"

#include "datamodel/descriptors/ValueToText.h"
#include "core/text/TextAbbreviation.h"
#include "vst3/VST3PlugEditor.h"
#include "vst3/interfaces/String128.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
using Corvel::Core::CCharString;

namespace {

constexpr char kOutputPrefix[] = "OUT:";

// UTF-8 into a UTF-16 field; text that is no valid UTF-8 goes byte by byte.
void CopyText(const char* text, char16* out, int capacity)
{
    if (UTF8ToUTF16(text ? text : "", out, capacity))
        return;
    int i = 0;
    for (; text && text[i] && i < capacity - 1; ++i)
        out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The text shortened to maxLength characters; a shortening that cut a UTF-8 sequence is replaced
// by the plain text, which the field then cuts on a character boundary.
CCharString Shortened(const CCharString& text, int maxLength)
{
    CCharString shortened = Corvel::Core::AbbreviateText(text, maxLength, false);
    char16 probe[2];
    if (!UTF8ToUTF16(shortened.GetString(), probe, 2) && text.GetLength() != 0)
        return text;
    return shortened;
}

int ProgramNumber(double normalized)
{
    if (!(normalized > 0.0))
        return 0;
    const double program = std::trunc(normalized * 127.0 + 0.5);
    return program > 127.0 ? 127 : static_cast<int>(program);
}

} // namespace

CVST3Controller::CVST3Controller(Corvel::Audio::Plugin::CAudioPluginInternals& internals, Corvel::Core::ICommand* tailAndLatency)
    : m_internals(&internals)
    , m_inputParams(internals.GetInputParamsInfo(), internals.GetMIDIController().GetInputSettings(), 0, &m_notifier)
    , m_outputParams(internals.GetOutputParamsInfo(), internals.GetMIDIController().GetOutputSettings(),
                     static_cast<ParamID>(m_inputParams.GetCount()), nullptr)
    , m_tailAndLatency(tailAndLatency)
{
    const auto nIn = static_cast<ParamID>(m_inputParams.GetCount());
    const auto nOut = static_cast<ParamID>(m_outputParams.GetCount());
    m_factoryPresetId = nIn + nOut;
    m_programChangeBase = nIn + nOut + 1;
    m_midiControllerBase = nIn + nOut + 1 + kMIDIChannels;
    {
        Corvel::System::CScopedLock lock(internals.GetPresetsLock());
        m_factoryPresetCount = internals.GetPresetsManager().GetFactoryPresets().GetCount();
    }
    try {
        internals.SetHostConnections(&m_inputParams, &m_outputParams, &m_dirtyCommand, &m_refreshCommand);
        internals.GetPresetChangedEventProvider().AddListener(m_presetChangedCommand);
    } catch (...) {
        // Half connected: the internals must not keep what goes with this controller.
        internals.GetPresetChangedEventProvider().RemoveListener(&m_presetChangedCommand);
        internals.Disconnect();
        throw;
    }
    FollowCurrentPreset();
}

void CVST3Controller::DetachComponent()
{
    if (m_internals)
        m_internals->GetPresetChangedEventProvider().RemoveListener(&m_presetChangedCommand);
    m_internals = nullptr;
    m_component = nullptr;
    for (int i = 0; i < m_inputParams.GetCount(); ++i)
        m_inputParams.Get(i)->ForgetSetting();
    for (int i = 0; i < m_outputParams.GetCount(); ++i)
        m_outputParams.Get(i)->ForgetSetting();
    m_tailAndLatency = nullptr;
}

bool CVST3Controller::DecodeMIDIControllerParam(ParamID id, int& channel, int& number) const
{
    if (id < m_midiControllerBase || id - m_midiControllerBase >= static_cast<ParamID>(kMIDIControllerParams))
        return false;
    const int offset = static_cast<int>(id - m_midiControllerBase);
    channel = offset / kMIDIControllersPerChannel;
    number = offset % kMIDIControllersPerChannel;
    return true;
}

bool CVST3Controller::DecodeProgramChangeParam(ParamID id, int& channel) const
{
    if (id < m_programChangeBase || id - m_programChangeBase >= static_cast<ParamID>(kMIDIChannels))
        return false;
    channel = static_cast<int>(id - m_programChangeBase);
    return true;
}

CVST3ParamAdapter* CVST3Controller::FindAdapter(ParamID id) const
{
    if (!IsAttached())
        return nullptr;
    const auto nIn = static_cast<ParamID>(m_inputParams.GetCount());
    if (id < nIn)
        return m_inputParams.Get(static_cast<int>(id));
    if (id - nIn < static_cast<ParamID>(m_outputParams.GetCount()))
        return m_outputParams.Get(static_cast<int>(id - nIn));
    return nullptr;
}

tresult CVST3Controller::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (AnswerInterface<IEditController>(this, iid, obj) || AnswerInterface<IMidiMapping>(this, iid, obj) ||
        AnswerInterface<IUnitInfo>(this, iid, obj))
        return kResultOk;
    if (IsSameTUID(iid, FUnknown::iid) || IsSameTUID(iid, IPluginBase::iid)) {
        addRef();
        *obj = static_cast<IEditController*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3Controller::addRef()
{
    return m_refCount.AddRef();
}

uint32 CVST3Controller::release()
{
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

tresult CVST3Controller::initialize(FUnknown* context)
try {
    TakeHostContext(context);
    return kResultOk;
} catch (...) {
    return ReportEntryException("IEditController::initialize");
}

tresult CVST3Controller::terminate()
try {
    if (m_notifier.GetHandler())
        setComponentHandler(nullptr);
    ReleaseHostContext();
    return kResultOk;
} catch (...) {
    return ReportEntryException("IEditController::terminate");
}

void CVST3Controller::TakeHostContext(FUnknown* context)
{
    if (m_contextRunLoop)
        return;
    auto runLoop = TInterfacePtr<Linux::IRunLoop>::Query(context);
    if (runLoop && m_idleTick.Bind(runLoop.Get()))
        m_contextRunLoop = std::move(runLoop);
}

void CVST3Controller::ReleaseHostContext()
{
    if (m_contextRunLoop)
        m_idleTick.Unbind(m_contextRunLoop.Get());
    m_contextRunLoop.Reset();
}

// The controller's parameters are the component's own objects: by the time the host hands the
// controller the component's state, the component's setState has set every one of them, so
// there is nothing to read twice. What the controller keeps apart, the factory program, follows
// the state's current preset. kResultOk tells the host to read the values again; it asks for them
// itself, so nothing more is told.
tresult CVST3Controller::setComponentState(IBStream* state)
try {
    CVST3HostNotifier::CHostCall hostCall(m_notifier);
    if (!state)
        return kInvalidArgument;
    if (!IsAttached())
        return kResultFalse;
    FollowCurrentPreset();
    return kResultOk;
} catch (...) {
    return ReportEntryException("setComponentState");
}

// The controller keeps nothing of its own: its state is empty, and the component's is the whole.
tresult CVST3Controller::setState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

tresult CVST3Controller::getState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

int32 CVST3Controller::getParameterCount()
{
    return m_inputParams.GetCount() + m_outputParams.GetCount() + kExtraParams;
}

void CVST3Controller::FillAdapterInfo(const CVST3ParamAdapter& adapter, bool output, ParameterInfo& info) const
{
    const Corvel::DataModel::Objects::IConstParamInfo& description = adapter.GetInfo();
    const char* name = description.GetName() ? description.GetName() : "";
    info.unitId = kRootUnitId;
    CCharString title(output ? kOutputPrefix : "");
    title.Append(name);
    CopyText(Shortened(title, 128).GetString(), info.title, 128);
    CopyText(Shortened(CCharString(name), 8).GetString(), info.shortTitle, 128);
    CopyText(description.GetUnit(), info.units, 128);
    info.stepCount = adapter.GetStepCount();
    // Hosts reset a parameter to this value: it must be the descriptor's default.
    info.defaultNormalizedValue = adapter.ToNormalized(description.GetDefaultValue());
    if (output)
        info.flags = ParameterInfo::kIsReadOnly; // the host reads outputs; it never sets them
    else if (adapter.GetId() == 0)
        info.flags |= ParameterInfo::kIsBypass;
}

tresult CVST3Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info)
try {
    FlushNotifications();
    std::memset(&info, 0, sizeof info);
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kResultFalse;
    const auto id = static_cast<ParamID>(paramIndex);
    info.id = id;
    info.flags = ParameterInfo::kCanAutomate;
    const auto nIn = static_cast<ParamID>(m_inputParams.GetCount());
    if (const CVST3ParamAdapter* adapter = FindAdapter(id)) {
        FillAdapterInfo(*adapter, id >= nIn, info);
        return kResultOk;
    }
    int channel = 0;
    int number = 0;
    if (id == m_factoryPresetId) {
        CopyText("Factory Preset", info.title, 128);
        CopyText("Preset", info.shortTitle, 128);
        info.flags = ParameterInfo::kIsProgramChange;
        // One step per factory preset, so that hosts list them by name.
        const int count = GetFactoryPresetCount();
        if (count > 0) {
            info.flags |= ParameterInfo::kIsList;
            info.stepCount = count - 1;
        }
    } else if (DecodeProgramChangeParam(id, channel)) {
        CopyText("MIDI Program Change", info.title, 128);
        CopyText("MIDI PC", info.shortTitle, 128);
        // Hosts take one parameter flagged as the program change for the plug-in's presets (some
        // the first, some the last): only the factory preset one is, so all of them find the
        // factory list; these select programs of their own channel's list.
        info.flags = ParameterInfo::kIsList;
        info.stepCount = 127;
        info.unitId = channel + 1;
    } else if (DecodeMIDIControllerParam(id, channel, number)) {
        CopyText("MIDI Controller", info.title, 128);
        CopyText("MIDI Ctrl", info.shortTitle, 128);
        info.flags = ParameterInfo::kNoFlags;
    }
    return kResultOk;
} catch (...) {
    return ReportEntryException("getParameterInfo");
}

tresult CVST3Controller::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
try {
    if (id == m_factoryPresetId && string && IsAttached()) {
        const int count = GetFactoryPresetCount();
        CopyText(GetFactoryPresetName(FactoryPresetIndex(valueNormalized, count)).GetString(), string, 128);
        return kResultOk;
    }
    const CVST3ParamAdapter* adapter = FindAdapter(id);
    if (!adapter || !string)
        return kResultFalse;
    char* text = nullptr;
    adapter->GetInfo().GetValueToText()->ValueToText(adapter->ToPlain(valueNormalized), &text);
    std::unique_ptr<char[]> owned(text);
    CopyText(text ? text : "", string, 128);
    return kResultOk;
} catch (...) {
    return ReportEntryException("getParamStringByValue");
}

tresult CVST3Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
try {
    const CVST3ParamAdapter* adapter = FindAdapter(id);
    if (!adapter || !string)
        return kResultFalse;
    CCharString text;
    if (!UTF16ToUTF8(string, 128, text))
        return kResultFalse;
    double plain = 0.0;
    if (!adapter->GetInfo().GetValueToText()->TextToValue(text.GetString(), &plain))
        return kResultFalse;
    valueNormalized = adapter->ToNormalized(plain);
    return kResultOk;
} catch (...) {
    return ReportEntryException("getParamValueByString");
}

ParamValue CVST3Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
try {
    if (const CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->ToPlain(valueNormalized);
    if (id == m_factoryPresetId && IsAttached())
        return FactoryPresetIndex(valueNormalized, GetFactoryPresetCount());
    int channel = 0;
    if (IsAttached() && DecodeProgramChangeParam(id, channel))
        return ProgramNumber(valueNormalized);
    return valueNormalized;
} catch (...) {
    ReportEntryException("normalizedParamToPlain");
    return valueNormalized;
}

ParamValue CVST3Controller::plainParamToNormalized(ParamID id, ParamValue plainValue)
try {
    if (const CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->ToNormalized(plainValue);
    if (id == m_factoryPresetId && IsAttached()) {
        // A list of count entries: entry k is k / (count - 1), the value that selects it again.
        const int last = GetFactoryPresetCount() - 1;
        if (last <= 0 || !(plainValue > 0.0))
            return 0.0;
        return plainValue >= last ? 1.0 : std::round(plainValue) / last;
    }
    int channel = 0;
    if (IsAttached() && DecodeProgramChangeParam(id, channel)) {
        if (!(plainValue > 0.0))
            return 0.0;
        return plainValue >= 127.0 ? 1.0 : plainValue / 127.0;
    }
    return plainValue;
} catch (...) {
    ReportEntryException("plainParamToNormalized");
    return plainValue;
}

ParamValue CVST3Controller::getParamNormalized(ParamID id)
{
    try {
        FlushNotifications();
    } catch (...) {
        ReportEntryException("getParamNormalized");
    }
    if (const CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->ToNormalized(adapter->GetValue());
    int channel = 0;
    int number = 0;
    if (!IsAttached())
        return 0.0;
    if (id == m_factoryPresetId)
        return m_factoryPresetValue.load();
    if (DecodeProgramChangeParam(id, channel))
        return m_programChangeValues[static_cast<std::size_t>(channel)];
    if (DecodeMIDIControllerParam(id, channel, number))
        return m_midiControllerValues[static_cast<std::size_t>(id - m_midiControllerBase)];
    return 0.0;
}

tresult CVST3Controller::setParamNormalized(ParamID id, ParamValue value)
try {
    // Hosts call this holding locks of theirs (a preset menu's): nothing goes back from here.
    CVST3HostNotifier::CHostCall hostCall(m_notifier);
    if (CVST3ParamAdapter* adapter = FindAdapter(id)) {
        adapter->TakeHostValue(value);
        return kResultOk;
    }
    int channel = 0;
    int number = 0;
    if (!IsAttached())
        return kResultFalse;
    if (id == m_factoryPresetId) {
        // The host picked a program of the factory list: load it.
        if (!(value >= 0.0 && value <= 1.0))
            return kResultFalse;
        m_factoryPresetValue.store(value);
        const int count = GetFactoryPresetCount();
        if (count > 0) {
            // Known to the host before the load's notification comes: nothing of it is told back.
            m_loadedProgram.store(FactoryPresetIndex(value, count));
            // The host's own choice: its values are read again, not reported as edits, and only
            // when the program changed one (the same program again changes nothing).
            const std::vector<double> before = InputValues();
            {
                CVST3HostNotifier::CHostLoad hostLoad(m_notifier);
                m_internals->SelectPreset(FactoryPresetIndex(value, count));
            }
            m_notifier.DropQueuedValues();
            // Told at the next idle tick, once the host's call has returned.
            if (InputValues() != before)
                m_notifier.RestartComponent(kParamValuesChanged);
        }
        return kResultOk;
    }
    if (DecodeProgramChangeParam(id, channel)) {
        m_programChangeValues[static_cast<std::size_t>(channel)] = value;
        return kResultOk;
    }
    if (DecodeMIDIControllerParam(id, channel, number)) {
        m_midiControllerValues[static_cast<std::size_t>(id - m_midiControllerBase)] = value;
        return kResultOk;
    }
    return kResultFalse;
} catch (...) {
    return ReportEntryException("setParamNormalized");
}

tresult CVST3Controller::setComponentHandler(IComponentHandler* handler)
try {
    CVST3HostNotifier::CHostCall hostCall(m_notifier);
    m_notifier.SetHandler(handler);
    // The factory preset a new instance loaded (its package's Default) is shown by the first
    // host to connect, after this call; a load the host makes before the tick (its session) is
    // final over it.
    if (handler != nullptr && !std::exchange(m_startProgramTold, true) && IsAttached()) {
        const int count = GetFactoryPresetCount();
        const int index = m_internals->GetCurrentPresetIndex();
        if (index >= 0 && index < count)
            m_notifier.ProgramListChange(kFactoryListId, index);
    }
    return kResultOk;
} catch (...) {
    return ReportEntryException("setComponentHandler");
}

IPlugView* CVST3Controller::createView(FIDString name)
try {
    if (name == nullptr || std::strcmp(name, kEditorViewType) != 0 || !IsAttached())
        return nullptr;
    Corvel::Audio::Plugin::IPluginGUI* gui = m_internals->GetPluginGUI();
    if (gui == nullptr)
        return nullptr;
    return new CVST3PlugEditor(gui, m_component, this);
} catch (...) {
    ReportEntryException("IEditController::createView");
    return nullptr;
}

tresult CVST3Controller::getMidiControllerAssignment(int32, int16 channel, CtrlNumber midiControllerNumber, ParamID& id)
{
    id = static_cast<ParamID>(static_cast<int32>(channel) * kMIDIControllersPerChannel +
                              static_cast<int32>(m_midiControllerBase) + static_cast<int32>(midiControllerNumber));
    return kResultOk;
}

int32 CVST3Controller::getUnitCount()
{
    return kUnitCount;
}

tresult CVST3Controller::getUnitInfo(int32 unitIndex, UnitInfo& info)
try {
    if (unitIndex == 0) {
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        CopyText("Main Unit", info.name, 128);
        info.programListId = kFactoryListId;
    } else {
        info.id = unitIndex;
        info.parentUnitId = kRootUnitId;
        CopyText("MIDI Program Change", info.name, 128);
        info.programListId = unitIndex;
    }
    return kResultOk;
} catch (...) {
    return ReportEntryException("getUnitInfo");
}

int32 CVST3Controller::getProgramListCount()
{
    return 1 + kMIDIChannels;
}

tresult CVST3Controller::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
try {
    if (listIndex < 0 || listIndex > kMIDIChannels)
        return kResultFalse;
    if (listIndex == 0) {
        info.id = kFactoryListId;
        CopyText("Factory Presets", info.name, 128);
        info.programCount = GetFactoryPresetCount();
        return kResultOk;
    }
    // Each MIDI channel's unit has the list of its program changes.
    info.id = listIndex;
    CopyText(("MIDI Channel " + std::to_string(listIndex)).c_str(), info.name, 128);
    info.programCount = kMIDIPrograms;
    return kResultOk;
} catch (...) {
    return ReportEntryException("getProgramListInfo");
}

tresult CVST3Controller::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
try {
    if (listId >= 1 && listId <= kMIDIChannels) {
        if (programIndex < 0 || programIndex >= kMIDIPrograms)
            return kResultFalse;
        if (name)
            CopyText(("Program " + std::to_string(programIndex)).c_str(), name, 128);
        return kResultOk;
    }
    if (listId != kFactoryListId || !IsAttached())
        return kResultFalse;
    if (name && programIndex >= 0 && programIndex < GetFactoryPresetCount())
        CopyText(GetFactoryPresetName(programIndex).GetString(), name, 128);
    return kResultOk;
} catch (...) {
    return ReportEntryException("getProgramName");
}

std::vector<double> CVST3Controller::InputValues() const
{
    std::vector<double> values(static_cast<std::size_t>(m_inputParams.GetCount()));
    for (int i = 0; i < m_inputParams.GetCount(); ++i)
        values[static_cast<std::size_t>(i)] = m_inputParams.Get(i)->GetValue();
    return values;
}

void CVST3Controller::FollowCurrentPreset()
{
    const int count = GetFactoryPresetCount();
    const int index = m_internals->GetCurrentPresetIndex();
    const bool factory = index >= 0 && index < count;
    m_loadedProgram.store(factory ? index : -1);
    // A value the host set that names the current preset stays as the host set it.
    if (factory && FactoryPresetIndex(m_factoryPresetValue.load(), count) != index)
        m_factoryPresetValue.store(count > 1 ? static_cast<double>(index) / (count - 1) : 0.0);
}

void CVST3Controller::OnPresetChanged()
{
    if (!IsAttached())
        return;
    const int before = m_loadedProgram.load();
    FollowCurrentPreset();
    // Told at the idle tick: presets load inside host calls and on the internals' thread. A load
    // the host asked for (its state, its program) is not told back. Hosts that show the program
    // of the list in their preset display change it on the program list's notification, reading
    // the program parameter; they would load the program they read, so a factory program is told
    // when it becomes the one loaded, the first one too (its parameter's value may have named it
    // already, as the list's first program does at the start), and nothing is told when none of
    // the list is loaded (a user preset, a file), nor when the loaded one stays (a rescan of the
    // presets): the host would load the program named anew, over the values loaded or edited.
    const int after = m_loadedProgram.load();
    if (after != before && after >= 0) {
        m_notifier.ProgramListChange(kFactoryListId, after);
        m_notifier.RestartComponent(kParamValuesChanged);
    }
}

int CVST3Controller::GetFactoryPresetCount() const
{
    return IsAttached() ? m_factoryPresetCount : 0;
}

int CVST3Controller::FactoryPresetIndex(ParamValue value, int count) const
{
    if (count <= 1 || !(value > 0.0))
        return 0;
    if (value >= 1.0)
        return count - 1;
    return static_cast<int>(value * (count - 1) + 0.5);
}

CCharString CVST3Controller::GetFactoryPresetName(int index) const
{
    CCharString name;
    if (!IsAttached())
        return name;
    Corvel::System::CScopedLock lock(m_internals->GetPresetsLock());
    Corvel::Audio::Plugin::IPresets& presets = m_internals->GetPresetsManager().GetFactoryPresets();
    if (index >= 0 && index < presets.GetCount())
        name = presets.GetItem(index)->GetName();
    return name;
}

tresult CVST3Controller::getProgramInfo(ProgramListID, int32, CString, String128)
{
    return kNotImplemented;
}

tresult CVST3Controller::hasProgramPitchNames(ProgramListID, int32)
{
    return kNotImplemented;
}

tresult CVST3Controller::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kNotImplemented;
}

UnitID CVST3Controller::getSelectedUnit()
{
    return kRootUnitId;
}

tresult CVST3Controller::selectUnit(UnitID unitId)
{
    return unitId == kRootUnitId ? kResultOk : kResultFalse;
}

tresult CVST3Controller::getUnitByBus(MediaType, BusDirection, int32, int32 channel, UnitID& unitId)
{
    unitId = channel + 1;
    return kResultOk;
}

tresult CVST3Controller::setUnitProgramData(int32, int32, IBStream*)
{
    return kNotImplemented;
}

void CVST3Controller::RefreshOutputParameters()
{
    if (!m_internals)
        return;
    if (m_tailAndLatency)
        m_tailAndLatency->Execute();
    const Corvel::Audio::DSP::IFilter* filter = m_internals->GetFilter();
    if (!filter)
        return;
    const Corvel::Containers::IConstValueVector<double>& values = filter->GetOutputParamsValues();
    const int count = std::min(values.GetCount(), m_outputParams.GetCount());
    for (int i = 0; i < count; ++i)
        m_outputParams.Get(i)->SetValue(values.GetValue(i));
}

} // namespace CorvelExt::VST3Plugin
