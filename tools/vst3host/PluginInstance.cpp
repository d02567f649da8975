/*
 * Drives one plug-in instance from creation to teardown and translates between the controller's
 * normalized values, plain values and texts. Create builds the component, finds its controller and
 * joins the two; Terminate undoes this from whatever point was reached. Most other methods ask
 * those objects directly, and the state methods carry data through memory streams, giving a
 * separate controller the component's state as well as its own. m_singleComponent records that
 * component and controller are one object, so that such an object is initialized, terminated and
 * given its state once. Failures come back as a false result with a message in error. OpenPlugin
 * chains module load, factory description, class selection and Create.
 */
#include "vst3host/PluginInstance.h"

#include "vst3/interfaces/String128.h"
#include "vst3host/MemoryStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// The return value is a std::string built while the converted temporary still exists, so callers
// hold no pointer into it.
std::string Text128(const String128 text)
{
    return String128ToUTF8(text).GetString();
}

// Adopt takes over the reference that Create hands out, so the stream ends with the returned
// pointer and needs no release by the caller.
TInterfacePtr<CMemoryStream> NewStream()
{
    return TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
}

// Buses and parameters beyond these counts are a broken plug-in, not a big one.
constexpr int32 kMaxBuses = 256;
// 1,048,576 parameters. Like the bus limit, it ends the loop quietly: entries past it are left out
// and no error is reported.
constexpr int32 kMaxParameters = 1 << 20;
// A list longer than this is searched for a text by the controller alone.
constexpr int32 kMaxListEntries = 1 << 16;
// The entries a refused text names, of a list.
constexpr int32 kListedEntries = 12;

// A plain value as a message shows it: the shortest text that reads back.
std::string PlainText(double value)
{
    // The shortest form of a double takes at most 24 characters, so 64 leave room and the
    // conversion needs no error check.
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the string is built from the start of the buffer to
    // the end it returned: 0.1 gives "0.1".
    return std::string(buffer, printed.ptr);
}

} // namespace

// The number is kept beside the name because a plug-in may return a code outside this list: 42
// would read "result 42", while kResultOk ends in "(ok)".
std::string ResultText(tresult result)
{
    const char* name = nullptr;
    switch (result) {
    case kNoInterface: name = "no interface"; break;
    case kResultOk: name = "ok"; break;
    case kResultFalse: name = "false"; break;
    case kInvalidArgument: name = "invalid argument"; break;
    case kNotImplemented: name = "not implemented"; break;
    case kInternalError: name = "internal error"; break;
    case kNotInitialized: name = "not initialized"; break;
    case kOutOfMemory: name = "out of memory"; break;
    default: break;
    }
    return "result " + std::to_string(result) + (name ? std::string(" (") + name + ")" : std::string());
}

CPluginInstance::~CPluginInstance()
{
    Terminate();
}

// Each failure goes through Terminate, so a false result leaves no half-built instance behind.
// Success does not promise a processor or a controller: either pointer may be null afterwards, and
// the methods that use the controller have to allow for that.
bool CPluginInstance::Create(const CVST3Module& module, const CUniqueID& classId, std::string& error)
{
    // An object used a second time first lets go of its earlier instance, before the members below
    // are overwritten.
    Terminate();
    IPluginFactory* factory = module.GetFactory();
    if (!factory || !module.GetHostContext()) {
        error = "no module loaded";
        return false;
    }
    // The instance takes a module reference of its own instead of relying on the caller's. The
    // plug-in's objects run code from that library, so it has to stay loaded until they are
    // released.
    if (!m_module.Acquire(module.GetModulePath(), error)) {
        Terminate();
        return false;
    }
    m_host = TInterfacePtr<CHostApplication>(module.GetHostContext());

    void* object = nullptr;
    tresult result = factory->createInstance(classId.GetTUID(), IComponent::iid, &object);
    if (result != kResultOk || !object) {
        error = "the factory could not create the component: " + ResultText(result);
        Terminate();
        return false;
    }
    // createInstance returns a reference the caller owns, so it is adopted. The host context above
    // is only borrowed from the module, hence the plain constructor there.
    m_component = TInterfacePtr<IComponent>::Adopt(static_cast<IComponent*>(object));
    result = m_component->initialize(m_host.Get());
    if (result != kResultOk) {
        error = "the component failed to initialize: " + ResultText(result);
        Terminate();
        return false;
    }
    // Set only after initialize succeeded. Terminate reads it, so a component that refused to
    // initialize is released without a call to terminate.
    m_componentInitialized = true;
    // Asked for after initialize. A component without the interface leaves this null, and creation
    // still goes on.
    m_processor = TInterfacePtr<IAudioProcessor>::Query(m_component.Get());

    TUID controllerId = {};
    // A separate controller needs both a successful answer and a valid class id; an ok result with
    // an unusable id counts as having none.
    const bool separate = m_component->getControllerClassId(controllerId) == kResultOk &&
                          CUniqueID::FromTUID(controllerId).IsValid();
    if (separate) {
        object = nullptr;
        result = factory->createInstance(controllerId, IEditController::iid, &object);
        if (result != kResultOk || !object) {
            error = "the factory could not create the edit controller: " + ResultText(result);
            Terminate();
            return false;
        }
        m_controller = TInterfacePtr<IEditController>::Adopt(static_cast<IEditController*>(object));
        result = m_controller->initialize(m_host.Get());
        if (result != kResultOk) {
            error = "the edit controller failed to initialize: " + ResultText(result);
            Terminate();
            return false;
        }
        m_controllerInitialized = true;
    } else {
        // Without a controller class the component itself may be the controller.
        // m_controllerInitialized stays false here, since the shared object was already
        // initialized as the component and must be terminated once, not twice.
        m_controller = TInterfacePtr<IEditController>::Query(m_component.Get());
        m_singleComponent = bool(m_controller);
    }

    if (m_controller && !m_singleComponent) {
        m_componentPoint = TInterfacePtr<IConnectionPoint>::Query(m_component.Get());
        m_controllerPoint = TInterfacePtr<IConnectionPoint>::Query(m_controller.Get());
        // The link is made only when both sides offer a connection point, and then in both
        // directions. m_connected tells Terminate that there are two connections to undo.
        if (m_componentPoint && m_controllerPoint) {
            m_componentPoint->connect(m_controllerPoint.Get());
            m_controllerPoint->connect(m_componentPoint.Get());
            m_connected = true;
        }
        std::string ignored; // a component without a state is no error
        // Starts the separate controller from the component's own values; otherwise the texts and
        // values read from it could describe different settings from those the component holds.
        SynchronizeController(ignored);
    }
    return true;
}

// Takes Create's steps back in reverse: disconnect, terminate, release, then unload. The flags and
// null pointers make it harmless after a partial Create, on an empty object or when called twice,
// which the destructor and Create both depend on.
void CPluginInstance::Terminate()
{
    if (m_connected) {
        m_componentPoint->disconnect(m_controllerPoint.Get());
        m_controllerPoint->disconnect(m_componentPoint.Get());
        m_connected = false;
    }
    // The connection points are further references to the component and controller, so they go
    // before those two are shut down.
    m_componentPoint.Reset();
    m_controllerPoint.Reset();
    if (m_controllerInitialized)
        m_controller->terminate();
    m_controllerInitialized = false;
    if (m_componentInitialized)
        m_component->terminate();
    m_componentInitialized = false;
    // References are dropped only after both terminate calls, so neither object disappears while
    // the other is still shutting down.
    m_controller.Reset();
    m_processor.Reset();
    m_component.Reset();
    m_singleComponent = false;
    m_host.Reset();
    // Comes last because the releases above may run the plug-in's destructors, whose code is in
    // the library this may unload.
    m_module.Release();
}

// Lists audio inputs, audio outputs, event inputs and event outputs, in that order. An instrument
// with one event input and one audio output gives two entries, the audio output first. Without a
// component the list is empty.
std::vector<SBusDescription> CPluginInstance::DescribeBuses() const
{
    std::vector<SBusDescription> buses;
    if (!m_component)
        return buses;
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection direction : {kInput, kOutput}) {
            const int32 count = m_component->getBusCount(type, direction);
            for (int32 index = 0; index < count && index < kMaxBuses; ++index) {
                BusInfo info{};
                SBusDescription bus;
                bus.mediaType = type;
                bus.direction = direction;
                bus.index = index;
                // A bus whose description fails is still listed, with its type, direction and
                // index but no details, so the number of entries agrees with the plug-in's bus
                // count up to the limit.
                if (m_component->getBusInfo(type, direction, index, info) == kResultOk) {
                    // The plug-in filled this array, so the last of its 128 units is set to zero
                    // to make the text end inside it.
                    info.name[127] = 0;
                    bus.name = Text128(info.name);
                    bus.channelCount = info.channelCount;
                    bus.busType = info.busType;
                    bus.flags = info.flags;
                }
                buses.push_back(std::move(bus));
            }
        }
    }
    return buses;
}

// Needs a controller, which it does not check; a parameter description from DescribeParameters
// implies one. No value means that the controller refused, which differs from a text that is
// empty.
std::optional<std::string> CPluginInstance::ValueText(ParamID id, double normalized) const
{
    String128 text = {};
    if (m_controller->getParamStringByValue(id, normalized, text) != kResultOk)
        return std::nullopt;
    text[127] = 0;
    return Text128(text);
}

// An index the controller cannot describe is skipped, so a position in the result may differ from
// the controller's index. Parameters are therefore told apart by id.
std::vector<SParameterDescription> CPluginInstance::DescribeParameters() const
{
    std::vector<SParameterDescription> parameters;
    if (!m_controller)
        return parameters;
    const int32 count = m_controller->getParameterCount();
    for (int32 index = 0; index < count && index < kMaxParameters; ++index) {
        ParameterInfo info{};
        if (m_controller->getParameterInfo(index, info) != kResultOk)
            continue;
        SParameterDescription parameter;
        parameter.id = info.id;
        parameter.title = Text128(info.title);
        parameter.shortTitle = Text128(info.shortTitle);
        parameter.units = Text128(info.units);
        parameter.stepCount = info.stepCount;
        parameter.defaultNormalizedValue = info.defaultNormalizedValue;
        parameter.unitId = info.unitId;
        parameter.flags = info.flags;
        // The three texts show the values at the default and at both ends of the normalized range,
        // 0 and 1. A refused text becomes an empty one, so the parameter is still listed.
        parameter.defaultText = ValueText(info.id, info.defaultNormalizedValue).value_or("");
        parameter.minText = ValueText(info.id, 0.0).value_or("");
        parameter.maxText = ValueText(info.id, 1.0).value_or("");
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

// Finds which program the current settings belong to by trying programs and comparing the other
// parameters with their starting values. It changes the live instance while it works and puts the
// saved state back after each try. When no program matches, value stays as the caller passed it,
// unless a failed restore ended the search.
bool CPluginInstance::FindStartingProgram(const SParameterDescription& program, double& value, std::string& text)
{
    SState started;
    std::string error;
    if (!m_controller || !SaveState(started, error))
        return false;
    // The program parameter changes with each try and read-only parameters are not settings, so
    // neither kind may decide whether two sets of values match.
    std::vector<ParamID> settings;
    for (const SParameterDescription& parameter : DescribeParameters())
        if (!(parameter.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsReadOnly)))
            settings.push_back(parameter.id);
    const auto values = [&] {
        std::vector<ParamValue> read;
        for (ParamID id : settings)
            read.push_back(m_controller->getParamNormalized(id));
        return read;
    };
    const std::vector<ParamValue> own = values();
    // The program the controller reports comes first, so it wins when several give the same
    // settings. The steps follow: a stepCount of 3 adds 0, 1/3, 2/3 and 1, five candidates in all.
    // With no steps, or with kMaxProgramsTried or more, only the reported one is tried.
    std::vector<ParamValue> candidates{m_controller->getParamNormalized(program.id)};
    if (program.stepCount > 0 && program.stepCount < kMaxProgramsTried)
        for (int32 step = 0; step <= program.stepCount; ++step)
            candidates.push_back(static_cast<ParamValue>(step) / program.stepCount);
    bool found = false;
    for (ParamValue candidate : candidates) {
        m_controller->setParamNormalized(program.id, candidate);
        // The values are compared exactly, without a tolerance: one setting that differs in its
        // last bit rules the program out.
        found = values() == own;
        // The restore stands first in the condition so that it runs after a match too. If it fails
        // the search ends, because the next candidate would start from altered settings; value
        // then holds the candidate just tried.
        if (!RestoreState(started, error) || found) {
            value = candidate;
            break;
        }
    }
    text = ValueText(program.id, value).value_or("");
    return found;
}

// Describes the whole parameter list on each call, so a caller with many ids does better to keep
// one list. If an id occurs twice, the first entry is taken.
bool CPluginInstance::FindParameter(ParamID id, SParameterDescription& parameter) const
{
    for (SParameterDescription& candidate : DescribeParameters()) {
        if (candidate.id == id) {
            parameter = std::move(candidate);
            return true;
        }
    }
    return false;
}

// Only an infinite or NaN answer is refused. Whether the result lies between 0 and 1 is left to
// the caller.
bool CPluginInstance::PlainToNormalized(ParamID id, double plain, double& normalized, std::string& error) const
{
    if (!m_controller) {
        error = "the plug-in has no controller to convert plain values";
        return false;
    }
    normalized = m_controller->plainParamToNormalized(id, plain);
    if (!std::isfinite(normalized)) {
        error = "the controller gives no normalized value for the plain value of parameter " + std::to_string(id);
        return false;
    }
    return true;
}

// Takes the plain values at both normalized ends and swaps them if the controller counts
// downwards, so low is not above high. Without a controller the range is 0 to 1.
void CPluginInstance::GetPlainRange(ParamID id, double& low, double& high) const
{
    low = m_controller ? m_controller->normalizedParamToPlain(id, 0.0) : 0.0;
    high = m_controller ? m_controller->normalizedParamToPlain(id, 1.0) : 1.0;
    if (high < low)
        std::swap(low, high);
}

// Wraps the parameter in an adapter through which the shared ReadValueText asks its questions. The
// adapter keeps references to this instance and the description, which is enough because it lives
// only for this call.
CorvelTools::SValueText CPluginInstance::ReadPlainText(const SParameterDescription& parameter, const std::string& text) const
{
    // The parameter in normalized values: the controller's texts and its own reading of one.
    class CControllerParameter final : public CorvelTools::IValueTextParameter {
    public:
        CControllerParameter(const CPluginInstance& plugin, const SParameterDescription& parameter)
            : m_plugin(plugin), m_parameter(parameter), m_list(IsList(parameter))
        {
        }
        std::string Units() const override { return m_parameter.units; }
        std::vector<std::string> EntryTexts() const override
        {
            std::vector<std::string> texts;
            // m_list in the condition gives a parameter that is not a list no entries, and also
            // keeps a stepCount of 0 from reaching the division.
            for (int32 step = 0; m_list && step <= m_parameter.stepCount; ++step)
                texts.push_back(ShownText(static_cast<double>(step) / m_parameter.stepCount));
            return texts;
        }
        bool ReadText(const std::string& text, double& value) const override
        {
            String128 wide = {};
            // The order matters: the controller sees the text only if it converted, and value is
            // checked only after the controller has set it. The range check also turns away NaN,
            // which fails both comparisons.
            return UTF8ToString128(text.c_str(), wide) &&
                   m_plugin.m_controller->getParamValueByString(m_parameter.id, wide, value) == kResultOk && value >= 0.0 &&
                   value <= 1.0;
        }
        // Returns the entry at a normalized value, or -1 between entries. With a stepCount of 4,
        // 0.5 gives 2 steps and so entry 2, while 0.3 gives 1.2 and so -1. The small tolerance
        // absorbs rounding from the division that made the value.
        int EntryOf(double value) const override
        {
            if (!m_list)
                return -1;
            const double steps = value * m_parameter.stepCount;
            const double step = std::round(steps);
            return std::fabs(steps - step) <= 1e-9 * m_parameter.stepCount ? static_cast<int>(step) : -1;
        }
        std::string ShownText(double value) const override { return m_plugin.ValueText(m_parameter.id, value).value_or(""); }

    private:
        const CPluginInstance& m_plugin;
        const SParameterDescription& m_parameter;
        bool m_list;
    };
    return CorvelTools::ReadValueText(CControllerParameter(*this, parameter), text);
}

// Builds the message for a refused text. A list names its entries; another parameter gives its
// range, as in "give a number from -60 to 6", and adds the units and a sample text only when the
// plug-in supplies them.
std::string CPluginInstance::NoValueText(const SParameterDescription& parameter, const std::string& text) const
{
    if (IsList(parameter))
        return NoListEntryText(parameter, text);
    double low = 0.0;
    double high = 1.0;
    GetPlainRange(parameter.id, low, high);
    const std::string shown = ValueText(parameter.id, parameter.defaultNormalizedValue).value_or("");
    return "parameter \"" + parameter.title + "\" (" + std::to_string(parameter.id) + ") has no value that reads \"" + text +
           "\": give a number from " + PlainText(low) + " to " + PlainText(high) +
           (parameter.units.empty() ? std::string() : ", with or without its units \"" + parameter.units + "\"") +
           (shown.empty() ? std::string() : ", or a text as its control shows one, such as \"" + shown + "\"");
}

// A stepCount of 0 means a continuous parameter. The count is of steps, not entries, so the
// largest list has 65,537 entries.
bool CPluginInstance::IsList(const SParameterDescription& parameter)
{
    return parameter.stepCount > 0 && parameter.stepCount <= kMaxListEntries;
}

// Searches the entries for the one whose plain value matches, rather than trusting the
// controller's inverse conversion, which might accept a number between entries. With entries plain
// 0, 1 and 2, a plain 1 gives 0.5 and a plain 1.5 is refused. stepCount must be above 0, as each
// step is divided by it.
bool CPluginInstance::ListPlainToNormalized(const SParameterDescription& parameter, double plain, const std::string& text,
                                            double& normalized, std::string& error) const
{
    if (!m_controller) {
        error = "the plug-in has no controller to convert plain values";
        return false;
    }
    double low = 0.0;
    double high = 1.0;
    GetPlainRange(parameter.id, low, high);
    // As close as a number written in decimals comes to a plain value the controller computes.
    const double slack = 1e-9 * std::max(1.0, high - low);
    // The slack grows with the range: for 0 to 20000 it is 0.00002, and it does not fall below
    // 1e-9. The first entry within it wins.
    for (int32 step = 0; step <= parameter.stepCount; ++step) {
        const double value = static_cast<double>(step) / parameter.stepCount;
        if (std::fabs(m_controller->normalizedParamToPlain(parameter.id, value) - plain) <= slack) {
            normalized = value;
            return true;
        }
    }
    error = NoListEntryText(parameter, text);
    return false;
}

// Names at most 12 entries. A stepCount of 11 means exactly 12, all shown; from 12 on there is at
// least one more, so the list ends in "...".
std::string CPluginInstance::NoListEntryText(const SParameterDescription& parameter, const std::string& text) const
{
    std::string entries;
    for (int32 step = 0; step <= parameter.stepCount && step < kListedEntries; ++step)
        entries += std::string(step ? ", " : "") + "\"" +
                   ValueText(parameter.id, static_cast<double>(step) / parameter.stepCount).value_or("") + "\"";
    return "parameter \"" + parameter.title + "\" (" + std::to_string(parameter.id) + ") has no value that reads \"" + text +
           "\": its entries read " + entries + (parameter.stepCount >= kListedEntries ? ", ..." : "") +
           " (or give the plain number of one: \"info\" shows the range)";
}

// The state is gathered in memory first, so a component that fails to give one leaves the file at
// path untouched.
bool CPluginInstance::SaveComponentState(const std::string& path, std::string& error) const
{
    auto stream = NewStream();
    const tresult result = m_component ? m_component->getState(stream.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the component gives no state: " + ResultText(result);
        return false;
    }
    return stream->SaveFile(path, error);
}

bool CPluginInstance::SaveControllerState(const std::string& path, std::string& error) const
{
    auto stream = NewStream();
    const tresult result = m_controller ? m_controller->getState(stream.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the controller gives no state: " + ResultText(result);
        return false;
    }
    return stream->SaveFile(path, error);
}

// The state goes to the component and then to a separate controller, so that both describe the
// same settings. If only the controller refuses, the result is false but the component keeps the
// new state.
bool CPluginInstance::LoadComponentState(const std::string& path, std::string& error)
{
    auto stream = NewStream();
    if (!stream->LoadFile(path, error))
        return false;
    const tresult result = m_component ? m_component->setState(stream.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the component refused the state of \"" + path + "\": " + ResultText(result);
        return false;
    }
    if (m_controller && !m_singleComponent) {
        // The component has read the stream, so the controller would otherwise start where that
        // reading stopped.
        stream->Rewind();
        const tresult controllerResult = m_controller->setComponentState(stream.Get());
        if (controllerResult != kResultOk) {
            error = "the controller refused the component state of \"" + path + "\": " + ResultText(controllerResult);
            return false;
        }
    }
    return true;
}

// Takes the controller's own state, as SaveControllerState writes it, and leaves the component
// alone.
bool CPluginInstance::LoadControllerState(const std::string& path, std::string& error)
{
    auto stream = NewStream();
    if (!stream->LoadFile(path, error))
        return false;
    const tresult result = m_controller ? m_controller->setState(stream.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the controller refused the state of \"" + path + "\": " + ResultText(result);
        return false;
    }
    return true;
}

// Copies the component's state to a separate controller. With one object in both roles, or with
// either missing, there is nothing to copy and the result is true.
bool CPluginInstance::SynchronizeController(std::string& error)
{
    if (!m_component || !m_controller || m_singleComponent)
        return true;
    auto stream = NewStream();
    tresult result = m_component->getState(stream.Get());
    if (result != kResultOk) {
        error = "the component gives no state: " + ResultText(result);
        return false;
    }
    // Writing left the position at the end of the stream; without this the controller would find
    // nothing to read.
    stream->Rewind();
    result = m_controller->setComponentState(stream.Get());
    if (result != kResultOk) {
        error = "the controller refused the component state: " + ResultText(result);
        return false;
    }
    return true;
}

// Keeps both states in memory for RestoreState. On a false result state may already hold the
// component's part, so it should not be restored.
bool CPluginInstance::SaveState(SState& state, std::string& error) const
{
    auto component = NewStream();
    tresult result = m_component ? m_component->getState(component.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the component gives no state: " + ResultText(result);
        return false;
    }
    state.component = component->GetData();
    // Cleared first so that a reused state keeps no older controller data. Empty also tells
    // RestoreState that there is no controller state to give back.
    state.controller.clear();
    if (m_controller && !m_singleComponent) {
        auto controller = NewStream();
        result = m_controller->getState(controller.Get());
        if (result != kResultOk) {
            error = "the controller gives no state: " + ResultText(result);
            return false;
        }
        state.controller = controller->GetData();
    }
    return true;
}

// The order is component, then the component's state to the controller, then the controller's own
// state. The last step comes at the end because setComponentState may reset what the controller
// keeps for itself.
bool CPluginInstance::RestoreState(const SState& state, std::string& error)
{
    auto component = NewStream();
    component->SetData(state.component);
    tresult result = m_component ? m_component->setState(component.Get()) : kNotInitialized;
    if (result != kResultOk) {
        error = "the component refused its earlier state: " + ResultText(result);
        return false;
    }
    if (!m_controller || m_singleComponent)
        return true;
    component->Rewind();
    result = m_controller->setComponentState(component.Get());
    // An empty controller state is skipped rather than passed on, and the restore still counts as
    // a success.
    if (result == kResultOk && !state.controller.empty()) {
        auto controller = NewStream();
        controller->SetData(state.controller);
        result = m_controller->setState(controller.Get());
    }
    if (result != kResultOk) {
        error = "the controller refused its earlier state: " + ResultText(result);
        return false;
    }
    return true;
}

// Stops at the first step that fails, with that step's message in error. The module stays loaded
// if a step after Load fails; it belongs to the caller and unloads with its owner.
bool OpenPlugin(const std::string& modulePath, const std::string& selector, CVST3Module& module,
                SFactoryDescription& factory, const SClassDescription*& selected, CPluginInstance& plugin,
                std::string& error)
{
    if (!module.Load(modulePath, error) || !DescribeFactory(module.GetFactory(), factory, error))
        return false;
    selected = SelectClass(factory, selector, error);
    return selected && plugin.Create(module, selected->classId, error);
}

// For callers that need only the running plug-in: it passes an empty selector to SelectClass and
// drops the factory description when it returns.
bool OpenPlugin(const std::string& modulePath, CVST3Module& module, CPluginInstance& plugin, std::string& error)
{
    SFactoryDescription factory;
    const SClassDescription* selected = nullptr;
    return OpenPlugin(modulePath, "", module, factory, selected, plugin, error);
}

} // namespace Corvel::Tools::VST3Host
