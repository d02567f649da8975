/*
 * Saves and restores a nested skin as one value: its source, the kind of source and its model
 * state. GetValue stores the widget's state again only after a change marked it dirty, while
 * SetValue copies the given value and asks the widget to reload from it. Changes of source,
 * markup, loading or state notify the value's followers. Once Disconnect has run, GetValue returns
 * the last value held and SetValue does nothing.
 */
#include "appengine/ui/widget/SubSkinPersistentData.h"

#include <cstring>

namespace Corvel::AppEngine {

namespace SubSkinPersistentDataDetail {

// Indexed by sourceType and written to saved streams, so neither the order nor the words can
// change without misreading old data.
const char* const kSourceTypeNames[] = {"file", "string"};

bool IsDataId(const char* id) { return id && std::strcmp(id, Guids::kCSubSkinPersistentData) == 0; }

} // namespace SubSkinPersistentDataDetail
using namespace SubSkinPersistentDataDetail;

const void* CSubSkinPersistentData::GetInterface(const char* interfaceId) const { return IsDataId(interfaceId) ? this : nullptr; }

void* CSubSkinPersistentData::GetInterface(const char* interfaceId) { return IsDataId(interfaceId) ? this : nullptr; }

bool CSubSkinPersistentData::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool result = true;
    // Any other sourceType has no name in the table, so srcType is left out. The later writes
    // still run after one has failed.
    if (sourceType == 0 || sourceType == 1)
        result = stream.WriteString("srcType", kSourceTypeNames[sourceType]);
    result = stream.WriteString("src", source.c_str()) && result;
    return stream.WriteObject("state", state) && result;
}

bool CSubSkinPersistentData::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    char* text = nullptr;
    // A missing or unknown srcType keeps the sourceType the object had and does not fail the read.
    if (stream.ReadString("srcType", text) && text) {
        for (int i = 0; i < 2; ++i)
            if (std::strcmp(text, kSourceTypeNames[i]) == 0)
                sourceType = i;
    }
    // Freed and reset before the next read, so a read that leaves text alone cannot lead to a
    // second delete.
    delete[] text;
    text = nullptr;
    const bool readSource = stream.ReadString("src", text);
    if (readSource)
        source = text ? text : "";
    delete[] text;
    const bool readState = stream.ReadObject("state", state);
    return (readSource && readState) || stream.IsIncremental();
}

CSubSkinPersistentWrapper::CSubSkinPersistentWrapper(CGUISubSkinLightWidget& widget) : m_widget(&widget)
{
    widget.GetSourceChangedEventProvider().AddListener(&m_srcListener);
    widget.GetMarkupChangedEventProvider().AddListener(&m_markupListener);
    widget.GetLoadedChangedEventProvider().AddListener(&m_loadedListener);
    widget.GetData().GetModel().GetStateChangedEventProvider().AddListener(&m_stateListener);
}

CSubSkinPersistentWrapper::~CSubSkinPersistentWrapper() { Disconnect(); }

void CSubSkinPersistentWrapper::Disconnect()
{
    if (!m_widget)
        return;
    m_widget->GetSourceChangedEventProvider().RemoveListener(&m_srcListener);
    m_widget->GetMarkupChangedEventProvider().RemoveListener(&m_markupListener);
    m_widget->GetLoadedChangedEventProvider().RemoveListener(&m_loadedListener);
    m_widget->GetData().GetModel().GetStateChangedEventProvider().RemoveListener(&m_stateListener);
    m_widget = nullptr;
}

void CSubSkinPersistentWrapper::OnStateChanged()
{
    // Changes raised by SetValue's own reload do not mark the state dirty, since m_value already
    // holds what was written; followers are still told.
    if (!m_setting)
        m_stateDirty = true;
    m_changed.Notify();
}

CSubSkinPersistentWrapper::Value CSubSkinPersistentWrapper::GetValue() const
{
    if (!m_widget)
        return m_value;
    if (m_stateDirty) {
        m_value.state.Clear();
        m_widget->StoreState(m_value.state);
        m_stateDirty = false;
        ++m_storeCount;
    }
    m_value.source = m_widget->GetSource();
    m_value.sourceType = m_widget->GetSourceType();
    return m_value;
}

void CSubSkinPersistentWrapper::SetValue(Value value)
{
    if (!m_widget)
        return;
    m_setting = true;
    if (const auto* data = static_cast<const CSubSkinPersistentData*>(value.GetInterface(Guids::kCSubSkinPersistentData))) {
        m_value.sourceType = data->sourceType == 1 ? 1 : 0;
        m_value.source = data->source;
        m_value.state = data->state;
    } else {
        // The source shown stays, markup included (read as a file it would name nothing).
        m_value.source = m_widget->GetSource();
        m_value.sourceType = m_widget->GetSourceType();
        m_value.state.Clear();
    }
    // A copy, because a follower notified during the reload may call GetValue, which can clear and
    // refill m_value.state.
    const CSubSkinPersistentData::CModelState state(m_value.state);
    m_widget->RequestReload(m_value.source.c_str(), m_value.sourceType, &state);
    m_setting = false;
    m_stateDirty = false;
}

} // namespace Corvel::AppEngine

CORVEL_REGISTER_CLASS(Corvel::AppEngine::CSubSkinPersistentData, Corvel::DataModel::Objects::IDynamicPropertyValue);
