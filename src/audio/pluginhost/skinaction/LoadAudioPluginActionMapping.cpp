#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "audio/pluginhost/mapping/MappedParameter.h"
#include "audio/pluginhost/mapping/ParamLearner.h"

#include <algorithm>

namespace Corvel::Audio::PluginHost {

// A helper that goes may still have notifications queued on the model thread: it is deleted
// behind them.
void CMappingObjectDeleter::operator()(CMappedParameter* parameter) const
{
    CParameterListener::DisconnectAndDelete(parameter);
}

void CMappingObjectDeleter::operator()(CParamLearner* learner) const { CParameterListener::DisconnectAndDelete(learner); }

namespace {

// A copy of the table the property holds (none when it holds another kind of value): skin
// listeners run while slots are updated may replace the property's value.
bool ReadMappingTable(const DataModel::Objects::IConstCaptureCustomProperty* property, CParamsMappingTable& table)
{
    if (!property)
        return false;
    const auto* held = static_cast<const CParamsMappingTable*>(property->GetValue().GetInterface(Guids::kCParamsMappingTable));
    if (!held)
        return false;
    table = *held;
    return true;
}

// One gesture around the change, so that the skin records one edit.
template <class Object, class Value>
void SetInOneMappingGesture(Object& object, Value value)
{
    object.BeginCapture();
    object.SetValue(value);
    object.EndCapture();
}

bool IsSlotAssigned(const CParamsMappingTable& table, bool hasTable, std::size_t slot)
{
    return hasTable && slot < static_cast<std::size_t>(table.GetEntries().GetSize())
           && !table.GetEntries()[static_cast<int>(slot)].IsUnassigned();
}

DataModel::Objects::ICaptureParam* MappablePluginParamAt(Plugin::IPluginParams* params, int index)
{
    return params && index >= 0 && index < params->GetCount() ? params->GetItem(index) : nullptr;
}

} // namespace

Plugin::IPluginParams* CLoadAudioPluginAction::GetMappableParams() const
{
    if (!m_constPluginProperty)
        return nullptr;
    const auto* value = static_cast<const IAudioPluginPropertyValue*>(
        m_constPluginProperty->GetValue().GetInterface(Guids::kIAudioPluginPropertyValue));
    Core::IRefCountItem<Plugin::IAudioPlugin*>* holder = value ? value->GetPlugin() : nullptr;
    Plugin::IAudioPlugin* plugin = holder ? holder->Get() : nullptr;
    if (!plugin)
        return nullptr;
    // Between a change of the property and the action taking the new plug-in, the property's
    // plug-in is not yet held here: the previous one may die first, and listeners over the new
    // one would not be reset in time when it does.
    Plugin::IAudioPlugin* held = GetLoadedPlugin();
    if (held && held != plugin)
        return nullptr;
    return &plugin->GetAudioProcessor().GetParams();
}

bool CLoadAudioPluginAction::MapParameter(CParamsMappingTable& table, int paramIndex)
{
    // Without an index the action has no entries of its own to map or clear.
    if (m_inputPropertyIndex < 0)
        return false;
    CParamsMappingTable::Entries& entries = table.GetEntries();
    if (paramIndex == -1) {
        for (int i = 0; i < entries.GetSize(); ++i)
            if (entries[i].pluginPropIndex == m_inputPropertyIndex)
                entries[i].Clear();
        return true;
    }

    int freeEntry = -1;
    bool found = false;
    for (int i = 0; i < entries.GetSize(); ++i) {
        CParamsMappingTable::PluginParamIndex& entry = entries[i];
        if (entry.pluginPropIndex == m_inputPropertyIndex && entry.paramIndex == paramIndex) {
            entry.Clear();
            found = true;
        } else if (freeEntry < 0 && entry.IsUnassigned()) {
            freeEntry = i;
        }
    }
    // Mapping is a toggle: a mapped parameter was just unmapped.
    if (found)
        return true;

    const int slotCount = static_cast<int>(GetMappingSlotCount());
    if (freeEntry < 0) {
        if (entries.GetSize() >= slotCount)
            return false;
        freeEntry = entries.GetSize();
        entries.Resize(freeEntry + 1);
    }
    entries[freeEntry] = CParamsMappingTable::PluginParamIndex(m_inputPropertyIndex, paramIndex);

    // A pasted map may name a parameter the plug-in does not have: it is kept, but moves nothing.
    Param* control = static_cast<std::size_t>(freeEntry) < m_slotControls.size() ? m_slotControls[freeEntry] : nullptr;
    Param* parameter = MappablePluginParamAt(GetMappableParams(), paramIndex);
    if (control && parameter) {
        SetInOneMappingGesture(*control, ControlValueAtParameterPosition(*parameter, *control));
        if (m_messageString) {
            Core::CCharString message(parameter->GetInfo().GetName());
            message.Append(" mapped to ");
            message.Append(control->GetInfo().GetName());
            SetInOneMappingGesture(*m_messageString, message.GetString());
        }
    }
    return true;
}

bool CLoadAudioPluginAction::MapParameterInTable(int paramIndex)
{
    if (!m_paramMappingProperty)
        return false;
    CParamsMappingTable table;
    ReadMappingTable(m_paramMappingProperty, table);
    m_paramMappingProperty->BeginCapture();
    const bool mapped = MapParameter(table, paramIndex);
    if (mapped)
        m_paramMappingProperty->SetValue(table);
    m_paramMappingProperty->EndCapture();
    return mapped;
}

void CLoadAudioPluginAction::ResetMappingSlots()
{
    for (ParamLearnerPtr& learner : m_learners)
        learner->SetArmed(true);
    m_mappedParameters.clear();

    // Slots that any plug-in (this one or another) has mapped keep their name and state.
    CParamsMappingTable table;
    const bool hasTable = ReadMappingTable(m_paramMappingProperty, table);
    for (std::size_t i = 0; i < m_slotNames.size(); ++i)
        if (m_slotNames[i] && !IsSlotAssigned(table, hasTable, i))
            SetInOneMappingGesture(*m_slotNames[i], m_slotNames[i]->GetInfo().GetDefaultValue());
    for (std::size_t i = 0; i < m_slotEnabledParams.size(); ++i)
        if (m_slotEnabledParams[i] && !IsSlotAssigned(table, hasTable, i))
            SetInOneMappingGesture(*m_slotEnabledParams[i], 0.0);
}

void CLoadAudioPluginAction::RebuildMappedParameters()
{
    ResetMappingSlots();
    if (!m_constPluginProperty || !m_paramMappingProperty || m_inputPropertyIndex < 0)
        return;
    Plugin::IPluginParams* params = GetMappableParams();
    CParamsMappingTable table;
    if (!params || !ReadMappingTable(m_paramMappingProperty, table))
        return;

    const CParamsMappingTable::Entries& entries = table.GetEntries();
    const std::size_t count = std::min(m_slotControls.size(), static_cast<std::size_t>(entries.GetSize()));
    for (std::size_t i = 0; i < count; ++i) {
        const CParamsMappingTable::PluginParamIndex& entry = entries[static_cast<int>(i)];
        Param* parameter = entry.pluginPropIndex == m_inputPropertyIndex ? MappablePluginParamAt(params, entry.paramIndex) : nullptr;
        Param* control = m_slotControls[i];
        if (!parameter || !control)
            continue;
        m_mappedParameters.emplace_back(new CMappedParameter(m_threadInvoker, parameter, control));
        if (static_cast<std::size_t>(entry.paramIndex) < m_learners.size())
            m_learners[static_cast<std::size_t>(entry.paramIndex)]->SetArmed(false);
        if (i < m_slotNames.size() && m_slotNames[i])
            SetInOneMappingGesture(*m_slotNames[i], parameter->GetInfo().GetName());
        if (i < m_slotEnabledParams.size() && m_slotEnabledParams[i])
            SetInOneMappingGesture(*m_slotEnabledParams[i], 1.0);
    }
}

void CLoadAudioPluginAction::StartLearning()
{
    if (!m_learners.empty())
        return;
    if (!m_constPluginProperty || !m_paramMappingProperty || m_inputPropertyIndex < 0)
        return;
    Plugin::IPluginParams* params = GetMappableParams();
    if (!params)
        return;

    const int count = params->GetCount();
    std::vector<bool> mapped(static_cast<std::size_t>(std::max(count, 0)), false);
    CParamsMappingTable table;
    if (ReadMappingTable(m_paramMappingProperty, table)) {
        const CParamsMappingTable::Entries& entries = table.GetEntries();
        for (int i = 0; i < entries.GetSize(); ++i)
            if (entries[i].pluginPropIndex == m_inputPropertyIndex && entries[i].paramIndex >= 0
                && entries[i].paramIndex < count)
                mapped[static_cast<std::size_t>(entries[i].paramIndex)] = true;
    }
    m_learners.reserve(mapped.size());
    for (int i = 0; i < count; ++i)
        m_learners.emplace_back(
            new CParamLearner(m_threadInvoker, params->GetItem(i), &m_learnCommand, i, !mapped[static_cast<std::size_t>(i)]));
}

void CLoadAudioPluginAction::StopLearning() { m_learners.clear(); }

void CLoadAudioPluginAction::ToggleLearnMode()
{
    m_learnMode = !m_learnMode;
    if (m_learnMode)
        StartLearning();
    else
        StopLearning();
}

bool CLoadAudioPluginAction::LearnParameter(int paramIndex)
{
    System::CScopedLock lock(m_appLock);
    const bool mapped = MapParameterInTable(paramIndex);
    if (!mapped && m_messageString)
        SetInOneMappingGesture(*m_messageString, "Mapping failed: no control available.");
    return mapped;
}

} // namespace Corvel::Audio::PluginHost
