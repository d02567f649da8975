#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "gui/dialogs/FileDialogs.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/ObjectClipboard.h"

#include <cstring>
#include <list>
#include <memory>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace {

// The parameter map's format: the indices of the mapped plug-in parameters, in mapping-table order.
constexpr char kParamsMapDataType[] = "PluginParamsMap";
constexpr char kParamsMapItemName[] = "item";
// The custom name beside the plug-in: its UTF-8 bytes with the terminating NUL.
constexpr char kPluginNameApplicativeType[] = "{A4DF3AE3-ED5B-4804-9290-FDBC9350A708}";
constexpr char kPluginNameDataType[] = "PluginName";

Core::CCharString PluginNameFormat()
{
    Core::CCharString format;
    Serialization::BuildClipboardFormatName(kPluginNameDataType, kPluginNameApplicativeType, format);
    return format;
}

const CParamsMappingTable* MappingTableOf(const DataModel::Objects::IConstCaptureCustomProperty* property)
{
    return property ? static_cast<const CParamsMappingTable*>(property->GetValue().GetInterface(Guids::kCParamsMappingTable))
                    : nullptr;
}

// The pasted name: the block's text up to its first NUL, never beyond the block (another program
// may have put anything under that format).
std::string ReadClipboardPluginName(System::IClipboard& clipboard)
{
    const std::unique_ptr<Core::IConstBuffer> block(clipboard.GetData(PluginNameFormat().GetString()));
    if (!block || !block->GetData() || block->GetSize() == 0)
        return {};
    const char* text = static_cast<const char*>(block->GetData());
    return std::string(text, strnlen(text, block->GetSize()));
}

} // namespace

void CLoadAudioPluginAction::CopyPlugin()
{
    if (!m_constPluginProperty)
        return;
    const auto* value = static_cast<const IAudioPluginPropertyValue*>(
        m_constPluginProperty->GetValue().GetInterface(Guids::kIAudioPluginPropertyValue));
    if (!value)
        return;

    System::IClipboard& system = System::GetClipboard();
    Serialization::CObjectClipboard clipboard(system);
    clipboard.Clear();
    clipboard.CopyTypedObject(*value, Guids::kIAudioPluginPropertyValue, nullptr);

    if (m_pluginCustomName) {
        if (const char* name = m_pluginCustomName->GetValue())
            system.SetData(name, static_cast<int>(std::strlen(name) + 1), PluginNameFormat().GetString());
    }

    const CParamsMappingTable* table = MappingTableOf(m_paramMappingProperty);
    // Without a plug-in index this slot owns no entry: the unassigned entries carry -1 as well.
    if (!table || m_inputPropertyIndex < 0)
        return;
    std::list<int> mapped;
    const CParamsMappingTable::Entries& entries = table->GetEntries();
    for (int i = 0; i < entries.GetSize(); ++i) {
        const CParamsMappingTable::PluginParamIndex& entry = entries[i];
        if (entry.pluginPropIndex == m_inputPropertyIndex && entry.paramIndex >= 0)
            mapped.push_back(entry.paramIndex);
    }
    if (mapped.empty())
        return;
    const Serialization::TStdContainerSerializer<std::list<int>> map(&mapped, kParamsMapItemName);
    clipboard.CopyObject(map, kParamsMapDataType, nullptr);
}

void CLoadAudioPluginAction::RemovePlugin()
{
    if (!m_pluginProperty)
        return;
    MapParameterInTable(-1);
    if (m_pluginCustomName)
        m_pluginCustomName->SetValue("");
    m_pluginProperty->BeginCapture();
    m_pluginProperty->SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    m_pluginProperty->EndCapture();
}

void CLoadAudioPluginAction::CutPlugin()
{
    CopyPlugin();
    RemovePlugin();
}

void CLoadAudioPluginAction::PastePlugin()
{
    if (!m_pluginProperty)
        return;
    System::IClipboard& system = System::GetClipboard();
    Serialization::CObjectClipboard clipboard(system);
    std::unique_ptr<IAudioPluginPropertyValue> pasted(
        static_cast<IAudioPluginPropertyValue*>(clipboard.CreateTypedObject(Guids::kIAudioPluginPropertyValue, nullptr)));
    if (!pasted)
        return;
    ConnectNewValue(*pasted);
    // The value's own reading follows a module path only inside the plug-in and root folders: a
    // reference from another program's clipboard loads nothing else.
    if (!clipboard.PasteObject(*pasted, Guids::kIAudioPluginPropertyValue, nullptr)) {
        if (m_messageLog)
            m_messageLog->LogMessage(Core::IMessageLog::kWarning, "The plug-in on the clipboard could not be pasted.", 0);
        return;
    }
    MapParameterInTable(-1);
    if (m_pluginCustomName)
        m_pluginCustomName->SetValue(ReadClipboardPluginName(system).c_str());
    m_pluginProperty->SetValue(*pasted);
    pasted.reset();
    if (!m_editorWindow || !m_editorWindow->IsCreated())
        SetEditorShownOrReport(true, true);
}

void CLoadAudioPluginAction::PastePluginWithMap()
{
    PastePlugin();
    if (!m_paramMappingProperty)
        return;
    std::list<int> listed;
    Serialization::TStdContainerDeSerializer<int> reader(&listed, kParamsMapItemName);
    if (!Serialization::CObjectClipboard(System::GetClipboard()).PasteObject(reader, kParamsMapDataType, nullptr))
        return;

    m_paramMappingProperty->BeginCapture();
    CParamsMappingTable table;
    if (const CParamsMappingTable* current = MappingTableOf(m_paramMappingProperty))
        table = *current;
    bool anyMapped = false;
    bool allMapped = true;
    for (const int paramIndex : listed) {
        // The map comes from the clipboard, which any program writes: a negative index names no
        // parameter, and -1 would unmap every parameter of this plug-in.
        if (paramIndex < 0)
            continue;
        if (!MapParameter(table, paramIndex)) {
            allMapped = false;
            break;
        }
        anyMapped = true;
    }
    if (anyMapped)
        m_paramMappingProperty->SetValue(table);
    m_paramMappingProperty->EndCapture();

    if (!allMapped && m_widget)
        System::ShowErrorMessage(GUI::Dialogs::GetDialogOwnerWindow(m_widget),
                                 "Could not map all parameters: all controls are already assigned.",
                                 "Incomplete Parameter Mapping");
}

bool CLoadAudioPluginAction::CanPasteParamsMap() const
{
    return Serialization::CObjectClipboard(System::GetClipboard()).CanPasteObject(kParamsMapDataType, nullptr);
}

} // namespace Corvel::Audio::PluginHost
