/*
 * Keeps a parameter's plain value in one atomic and moves it between two sides. Changes from the
 * plug-in go through SetValue, which stores the value, posts the normalized form to the notifier
 * and then tells listeners; host values enter through TakeHostValue, which posts nothing back.
 * Both directions share the same pair of conversions, so a value has to survive the round trip
 * between them.
 */
#include "vst3/VST3ParamAdapter.h"

#include "audio/plugin/midi/ControlValue.h"
#include "datamodel/descriptors/ValueToText.h"

#include <algorithm>
#include <cmath>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
using Corvel::DataModel::Objects::IConstParamInfo;

namespace {

int StepCountOf(const IConstParamInfo& info)
{
    switch (info.GetType()) {
    case 0:
    case 3:
        return 1;
    case 1: {
        // A range of 0 to 127 gives 127 steps, thus 128 values. A negative, NaN or too large range
        // fails the test and counts as continuous, which also keeps the cast defined.
        const double steps = std::trunc(info.GetMax() - info.GetMin());
        return steps >= 0.0 && steps < 2147483647.0 ? static_cast<int>(steps) : 0;
    }
    default:
        return 0;
    }
}

// A host sets step k of a stepped parameter as k / steps and must read that very value back: the
// conversions' rounding (a range's reciprocal multiplied in) would give it a neighbour instead.
double OnStep(double normalized, int steps)
{
    if (steps <= 0)
        return normalized;
    const double scaled = normalized * steps;
    const double step = std::nearbyint(scaled);
    // With 10 steps, 0.30000000000000004 scales to just above 3 and returns as exactly 3 / 10,
    // while 0.34 is too far from a step and passes unchanged.
    return std::fabs(scaled - step) <= 1e-12 * steps ? step / steps : normalized;
}

} // namespace

CVST3ParamAdapter::CVST3ParamAdapter(ParamID id, const IConstParamInfo& info,
                                     const Corvel::Audio::Plugin::IMIDICCSetting* setting, CVST3HostNotifier* notifier)
    : m_id(id)
    , m_notifier(notifier)
    , m_description(info)
    , m_setting(setting)
    , m_stepCount(StepCountOf(info))
    , m_value(info.GetDefaultValue())
{
}

double CVST3ParamAdapter::ToPlain(double normalized) const
{
    if (m_setting)
        return Corvel::Audio::Plugin::ControlValueToParamValue(m_description, *m_setting, normalized);
    // NaN is caught first because std::clamp would let it through.
    const double v = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const double min = m_description.GetMin();
    const double max = m_description.GetMax();
    // Whole steps for the stepped types, as the descriptor's own mapping gives them.
    return Corvel::DataModel::RoundParamValue(min + v * (max - min), min, max, m_description.GetType());
}

double CVST3ParamAdapter::ToNormalized(double plain) const
{
    if (m_setting)
        return OnStep(Corvel::Audio::Plugin::ParamValueToControlValue(m_description, *m_setting, plain), m_stepCount);
    const double range = m_description.GetMax() - m_description.GetMin();
    if (!(range != 0.0) || std::isnan(plain))
        return 0.0;
    return OnStep(std::clamp((plain - m_description.GetMin()) / range, 0.0, 1.0), m_stepCount);
}

void CVST3ParamAdapter::SetValue(double value)
{
    // Stored before the edit is posted: a host that echoes the value through TakeHostValue then
    // finds it equal, and nothing changes.
    const double old = m_value.exchange(value, std::memory_order_acq_rel);
    if (m_notifier)
        m_notifier->PerformEdit(m_id, ToNormalized(value));
    if (old != value)
        m_valueChanged.Notify();
}

void CVST3ParamAdapter::BeginCapture()
{
    // The exchange lets one caller through per gesture. Gestures don't nest: after two begins, the
    // first EndCapture closes it.
    if (m_capturing.exchange(1, std::memory_order_acq_rel) != 0)
        return;
    if (m_notifier)
        m_notifier->BeginEdit(m_id);
    m_beginCapture.Notify();
}

void CVST3ParamAdapter::EndCapture()
{
    if (m_capturing.exchange(0, std::memory_order_acq_rel) != 1)
        return;
    if (m_notifier)
        m_notifier->EndEdit(m_id);
    m_endCapture.Notify();
}

void CVST3ParamAdapter::TakeHostValue(double normalized)
{
    const double current = GetValue();
    // Compared in normalized form, so a host handing back what it read leaves the plain value
    // untouched by conversion rounding.
    if (normalized == ToNormalized(current))
        return;
    TakePlainValue(ToPlain(normalized));
}

void CVST3ParamAdapter::TakePlainValue(double plain)
{
    if (m_value.exchange(plain, std::memory_order_acq_rel) != plain)
        m_valueChanged.Notify();
}

CVST3ParamsAdapter::CVST3ParamsAdapter(const Corvel::Containers::IConstVector<IConstParamInfo>& infos,
                                       const Corvel::Containers::IConstVector<Corvel::Audio::Plugin::IMIDICCSetting>& settings,
                                       ParamID firstId, CVST3HostNotifier* notifier)
{
    const int count = infos.GetCount();
    // A negative count must become 0 before the cast, or it would turn into a huge size.
    m_adapters.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const IConstParamInfo* info = infos.GetItem(i);
        static const Corvel::DataModel::Objects::CParamInfo kMissing;
        if (!info)
            info = &kMissing; // keeps the identifiers in step with the list
        // A settings list shorter than the descriptors leaves the remaining adapters on the linear
        // mapping.
        const Corvel::Audio::Plugin::IMIDICCSetting* setting = i < settings.GetCount() ? settings.GetItem(i) : nullptr;
        m_adapters.push_back(std::make_unique<CVST3ParamAdapter>(firstId + static_cast<ParamID>(i), *info, setting, notifier));
    }
}

} // namespace CorvelExt::VST3Plugin
