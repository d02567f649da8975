/*
 * Presents a plug-in controller's parameters to the host and carries value changes both ways. The
 * collection reads the parameter records once, in its constructor, and builds one adapter for each
 * exposed index. A host change goes through SetValue, is mapped to a normalized value, and Send
 * hands it to the core and then the controller before listeners are notified. An edit made in the
 * plug-in enters at OnPerformEdit, which updates the core and notifies through the adapter. A
 * counter in the adapter tells such edits from echoes of the host's own writes. DetachController
 * must run while the controller and core still exist.
 */
#include "audio/pluginhost/vst3/VST3ParamAdapters.h"

#include "vst3/interfaces/String128.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// A text for the caller, array-new as the converters hand them over.
char* NewParamText(const char* text)
{
    const std::size_t length = std::strlen(text);
    // The extra byte carries the terminator along. Whoever receives the copy frees it with
    // delete[].
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

CVST3HostParamAdapter::SDescription DescribeParameter(const ParameterInfo& info)
{
    CVST3HostParamAdapter::SDescription description;
    description.id = info.id;
    // At most the record's 128 units: some plug-ins fill a field to its end without a terminator.
    description.title = String128ToUTF8(info.title);
    description.shortTitle = String128ToUTF8(info.shortTitle);
    description.units = String128ToUTF8(info.units);
    description.stepCount = info.stepCount;
    // The finite test comes first because clamping lets NaN through. A default of 1.5 becomes 1,
    // while NaN and either infinity become 0.
    description.defaultNormalized =
        std::isfinite(info.defaultNormalizedValue) ? std::clamp(info.defaultNormalizedValue, 0.0, 1.0) : 0.0;
    description.flags = info.flags;
    return description;
}

} // namespace

// --- one parameter ---

CVST3HostParamAdapter::CVST3HostParamAdapter(IEditController* controller, CVST3ProcessingCore* core, int index,
                                             int coreIndex, SDescription description)
    : m_controller(controller), m_core(core), m_index(index), m_coreIndex(coreIndex),
      m_description(std::move(description)), m_info(*this)
{
}

CVST3HostParamAdapter::~CVST3HostParamAdapter() = default;

IEditController* CVST3HostParamAdapter::Controller() const
{
    // The acquire load pairs with the release store in Detach. Callers keep the result in a local
    // and test that, since a second load could already be null.
    return m_description.id == kNoParamId ? nullptr : m_controller.load(std::memory_order_acquire);
}

double CVST3HostParamAdapter::NormalizedToPlain(double normalized) const
{
    IEditController* controller = Controller();
    if (!controller)
        return 0;
    const double plain = controller->normalizedParamToPlain(m_description.id, normalized);
    return std::isfinite(plain) ? plain : normalized;
}

double CVST3HostParamAdapter::PlainToNormalized(double plain) const
{
    IEditController* controller = Controller();
    if (!controller || std::isnan(plain))
        return std::nan("");
    const double normalized = controller->plainParamToNormalized(m_description.id, plain);
    // NaN is passed on as the sign for "no value", which the callers test for. Other answers are
    // clamped, so 1.2 gives 1 and minus infinity gives 0.
    return std::isnan(normalized) ? normalized : std::clamp(normalized, 0.0, 1.0);
}

double CVST3HostParamAdapter::GetValue() const
{
    IEditController* controller = Controller();
    if (!controller)
        return 0;
    // Nothing is cached here: each read asks the controller for its current normalized value, then
    // maps that to a plain one.
    const double normalized = controller->getParamNormalized(m_description.id);
    return NormalizedToPlain(std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0);
}

void CVST3HostParamAdapter::Send(double normalized)
{
    // The core is served even when the controller is gone; a negative index means the core does
    // not have this parameter.
    if (CVST3ProcessingCore* core = m_core.load(std::memory_order_acquire); core && m_coreIndex >= 0)
        core->SetParameterNormalized(m_coreIndex, normalized);
    // The plug-in may report the write back through performEdit: that is no second change.
    m_reentrancy.fetch_add(1, std::memory_order_acq_rel);
    if (IEditController* controller = Controller())
        controller->setParamNormalized(m_description.id, normalized);
    // Lowered before returning so that SetValue's own notification, which follows, finds the
    // counter at 0 and goes out.
    m_reentrancy.fetch_sub(1, std::memory_order_acq_rel);
}

void CVST3HostParamAdapter::NotifyUnlessReentered()
{
    // fetch_add returns the count before the raise. When idle that is 0 and listeners are told;
    // during Send it is at least 1, so an echo stays quiet. A listener that sets the value again
    // from inside Notify has it sent, but causes no nested notification. The count is lowered on
    // both paths to stay balanced.
    if (m_reentrancy.fetch_add(1, std::memory_order_acq_rel) == 0)
        m_valueChanged.Notify();
    m_reentrancy.fetch_sub(1, std::memory_order_acq_rel);
}

void CVST3HostParamAdapter::SetValue(double value)
{
    IEditController* controller = Controller();
    if (!controller || IsReadOnly())
        return;
    const double normalized = PlainToNormalized(value);
    // Compared after mapping and clamping: if the plug-in maps 20 to 2.0 and the parameter already
    // stands at 1.0, nothing is sent. A NaN from the controller equals nothing, so the new value
    // then goes out.
    if (std::isnan(normalized) || normalized == controller->getParamNormalized(m_description.id))
        return;
    Send(normalized);
    NotifyUnlessReentered();
}

void CVST3HostParamAdapter::SetValueSilently(double value)
{
    if (!Controller() || IsReadOnly())
        return;
    const double normalized = PlainToNormalized(value);
    // Send still raises the counter, so an echo from the plug-in is silent as well.
    if (!std::isnan(normalized))
        Send(normalized);
}

void CVST3HostParamAdapter::NotifyEditedByPlugin()
{
    NotifyUnlessReentered();
}

void CVST3HostParamAdapter::BeginCapture()
{
    // The exchange lets only the change from 0 to 1 notify. Captures do not nest: after two
    // begins, the first end closes the capture and a second end does nothing.
    if (m_capturing.exchange(1, std::memory_order_acq_rel) == 0)
        m_beginCapture.Notify();
}

void CVST3HostParamAdapter::EndCapture()
{
    if (m_capturing.exchange(0, std::memory_order_acq_rel) == 1)
        m_endCapture.Notify();
}

void CVST3HostParamAdapter::Detach()
{
    // Only the pointers are cleared. Names, units and flags were copied into the description and
    // stay readable.
    m_controller.store(nullptr, std::memory_order_release);
    m_core.store(nullptr, std::memory_order_release);
}

// --- its position mapper and descriptor ---

double CVST3HostParamAdapter::CPositionMapper::ValueToPosition(double value) const
{
    // A position is simply the normalized value, so the plug-in's own mapping shapes the control's
    // travel.
    const double position = m_owner.PlainToNormalized(value);
    return std::isnan(position) ? 0.0 : position;
}

double CVST3HostParamAdapter::CPositionMapper::PositionToValue(double position) const
{
    return m_owner.NormalizedToPlain(std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0);
}

DataModel::EParamType CVST3HostParamAdapter::CParamInfoAdapter::GetType() const
{
    // The step count is one less than the number of states: 1 is a switch, 3 an integer parameter
    // with four values. 0 means continuous, and negative counts are treated the same way.
    const int steps = m_owner.m_description.stepCount;
    return steps == 1 ? DataModel::kParamTypeBoolean
                      : steps <= 0 ? DataModel::kParamTypeReal : DataModel::kParamTypeInteger;
}

double CVST3HostParamAdapter::CParamInfoAdapter::GetMin() const
{
    // The plug-in is asked on each call. If its mapping falls as the normalized value rises, this
    // is larger than GetMax.
    return m_owner.NormalizedToPlain(0.0);
}

double CVST3HostParamAdapter::CParamInfoAdapter::GetMax() const
{
    return m_owner.NormalizedToPlain(1.0);
}

double CVST3HostParamAdapter::CParamInfoAdapter::GetDefaultValue() const
{
    return m_owner.NormalizedToPlain(m_owner.m_description.defaultNormalized);
}

void CVST3HostParamAdapter::CParamInfoAdapter::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    *text = nullptr;
    // NaN covers both a missing controller and a value the plug-in cannot map; either way the
    // plain number is formatted below. An empty text from the plug-in also counts as no answer.
    const double normalized = m_owner.PlainToNormalized(value);
    if (IEditController* controller = m_owner.Controller(); controller && !std::isnan(normalized)) {
        String128 answer = {};
        Core::CCharString converted;
        // The answer is read up to the buffer's end: a plug-in may leave out the terminator.
        if (controller->getParamStringByValue(m_owner.m_description.id, normalized, answer) == kResultOk &&
            UTF16ToUTF8(answer, 128, converted) && converted.GetString()[0] != 0) {
            *text = NewParamText(converted.GetString());
            return;
        }
    }
    DataModel::ParamValueToText(value, text, GetType());
}

bool CVST3HostParamAdapter::CParamInfoAdapter::TextToValue(const char* text, double* value) const
{
    IEditController* controller = m_owner.Controller();
    String128 converted = {};
    if (!controller || !text || !value || !UTF8ToString128(text, converted))
        return false;
    ParamValue normalized = 0;
    // The target is written only on success, so a refused text leaves the caller's value as it
    // was. Infinity is refused here, not clamped to an end of the range.
    if (controller->getParamValueByString(m_owner.m_description.id, converted, normalized) != kResultOk ||
        !std::isfinite(normalized))
        return false;
    *value = m_owner.NormalizedToPlain(std::clamp(normalized, 0.0, 1.0));
    return true;
}

// --- the collection ---

CVST3HostParamsAdapter::CVST3HostParamsAdapter(IEditController* controller, CVST3ProcessingCore* core)
    : m_controller(controller), m_core(core)
{
    if (!controller)
        return;
    const int32 answered = controller->getParameterCount();
    // A negative count becomes 0 and one above kMaxParameters is cut to it, before any memory is
    // sized by it.
    const int count = answered < 0 ? 0 : std::min<int32>(answered, kMaxParameters);
    m_ids.assign(static_cast<std::size_t>(count), kNoParamId);
    m_flags.assign(static_cast<std::size_t>(count), 0);
    m_coreIndices.assign(static_cast<std::size_t>(count), -1);
    std::vector<CVST3HostParamAdapter::SDescription> exposed;
    int lastAutomatable = -1;
    for (int i = 0; i < count; ++i) {
        ParameterInfo info{};
        const bool described = controller->getParameterInfo(i, info) == kResultOk && info.id != kNoParamId;
        // Parameters up to the last automatable one are kept, described or not; the rest only
        // once one after them turns out to be automatable.
        exposed.push_back(described ? DescribeParameter(info) : CVST3HostParamAdapter::SDescription{});
        if (!described)
            continue;
        const auto index = static_cast<std::size_t>(i);
        m_ids[index] = info.id;
        m_flags[index] = info.flags;
        // The same position in the core is tried first, which avoids a search when both list the
        // parameters in the same order.
        if (core)
            m_coreIndices[index] = core->GetParameterId(i) == info.id ? i : core->FindParameterIndex(info.id);
        if (info.flags & ParameterInfo::kCanAutomate) {
            lastAutomatable = i;
            // If two records share an identifier, the later index replaces the earlier one, here
            // and in m_all.
            m_automatable[info.id] = i;
        }
        m_all[info.id] = i;
    }
    // With five parameters of which 0 and 2 are automatable, lastAutomatable is 2 and three are
    // kept. With none, -1 + 1 gives an empty list.
    exposed.resize(static_cast<std::size_t>(lastAutomatable + 1));
    m_exposed.reserve(exposed.size());
    // The exposed list is a prefix of all parameters, so k also indexes m_coreIndices. Adapters
    // are allocated singly because their descriptors refer back to them and their addresses must
    // not move.
    for (std::size_t k = 0; k < exposed.size(); ++k)
        m_exposed.push_back(std::make_unique<CVST3HostParamAdapter>(controller, core, static_cast<int>(k),
                                                                    m_coreIndices[k], std::move(exposed[k])));
}

CVST3HostParamsAdapter::~CVST3HostParamsAdapter()
{
    DetachController();
}

CVST3HostParamAdapter* CVST3HostParamsAdapter::GetAdapter(int index) const
{
    return index >= 0 && index < GetCount() ? m_exposed[static_cast<std::size_t>(index)].get() : nullptr;
}

ParamID CVST3HostParamsAdapter::GetParameterId(int index) const
{
    return index >= 0 && index < GetParameterCount() ? m_ids[static_cast<std::size_t>(index)] : kNoParamId;
}

int CVST3HostParamsAdapter::FindAutomatableIndex(ParamID id) const
{
    const auto found = m_automatable.find(id);
    return found == m_automatable.end() ? -1 : found->second;
}

int CVST3HostParamsAdapter::FindParameterWithFlag(int32 flag) const
{
    for (std::size_t i = 0; i < m_flags.size(); ++i) {
        // The index counts all parameters, so it may lie beyond the exposed ones, where GetAdapter
        // returns null.
        if (m_ids[i] != kNoParamId && (m_flags[i] & flag) != 0)
            return static_cast<int>(i);
    }
    return -1;
}

void CVST3HostParamsAdapter::OnPerformEdit(ParamID id, double normalized)
{
    if (!m_controller || !std::isfinite(normalized))
        return;
    // The lookup covers all described parameters, so one that is not exposed still reaches the
    // processor. This comes before the notification, so the core has the value when listeners run.
    if (const auto found = m_all.find(id); found != m_all.end()) {
        const int coreIndex = m_coreIndices[static_cast<std::size_t>(found->second)];
        if (CVST3ProcessingCore* core = m_core.load(std::memory_order_acquire); core && coreIndex >= 0)
            core->SetParameterNormalized(coreIndex, std::clamp(normalized, 0.0, 1.0));
    }
    // Only automatable parameters notify. For others the index is -1, which GetAdapter turns into
    // null.
    if (CVST3HostParamAdapter* adapter = GetAdapter(FindAutomatableIndex(id)))
        adapter->NotifyEditedByPlugin();
}

void CVST3HostParamsAdapter::DetachController()
{
    // Adapters hold bare pointers, so they are cleared before the collection gives up the
    // reference that keeps the controller alive. A second call finds everything empty, so the
    // destructor may follow an explicit detach.
    for (auto& adapter : m_exposed)
        adapter->Detach();
    m_core.store(nullptr, std::memory_order_release);
    m_controller.Reset();
}

} // namespace Corvel::Audio::VST3Host
