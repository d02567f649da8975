#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "appengine/ui/actions/GUIActionBase.h"
#include "core/files/FilePath.h"
#include "gui/dialogs/FileDialogs.h"
#include "platform/files/Files.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace {

// A counted reference to the plug-in that the property's value hosts, or none: the file dialogs
// answer later, by when the property may have changed and its plug-in gone.
Plugin::AudioPluginRef HostedPluginForPresets(const DataModel::Objects::IConstCaptureCustomProperty* property)
{
    Plugin::AudioPluginRef held;
    if (!property)
        return held;
    const auto* value = static_cast<const IAudioPluginPropertyValue*>(
        property->GetValue().GetInterface(Guids::kIAudioPluginPropertyValue));
    Core::IRefCountItem<Plugin::IAudioPlugin*>* handle = value ? value->GetPlugin() : nullptr;
    if (handle && handle->Get())
        held.Assign(handle);
    return held;
}

// The last preset file when it still exists, else the format's default folder; and the one file
// type of the format.
void PreparePresetDialog(GUI::Dialogs::CFileDialog& dialog, const Plugin::IPresetFileType& fileType,
                         const Core::CCharString& lastPresetPath)
{
    const char* last = lastPresetPath.GetString();
    if (lastPresetPath.GetLength() > 0 && Platform::IsRegularFile(last)) {
        System::CFilePath folder(last);
        folder.MoveToParent();
        dialog.SetInitialDirectory(folder.GetString());
        dialog.SetFilePath(last);
    } else {
        dialog.SetInitialDirectory(fileType.GetDefaultFolder().GetString());
    }
    const char* pattern = fileType.GetFileTypes();
    if (pattern != nullptr && *pattern != '\0')
        dialog.AddFileType(pattern, pattern);
}

} // namespace

void CLoadAudioPluginAction::OpenPresetFile()
{
    const Plugin::AudioPluginRef plugin = HostedPluginForPresets(m_constPluginProperty);
    if (!plugin)
        return;
    Plugin::IPresetFileLoader& loader = plugin.Get()->GetPresetFileLoader();
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle("Open Preset File");
    dialog.SetFileMustExist(true);
    PreparePresetDialog(dialog, loader, m_lastPresetPath);
    // A file the plug-in refuses is not reported: the format's loader leaves the plug-in as it was.
    dialog.Open(m_widget, OnPresetFileChosen([](Plugin::IAudioPlugin& chosenFor, const char* path) {
                    chosenFor.GetPresetFileLoader().LoadFile(path);
                }));
}

void CLoadAudioPluginAction::SavePresetFileAs()
{
    const Plugin::AudioPluginRef plugin = HostedPluginForPresets(m_constPluginProperty);
    if (!plugin)
        return;
    Plugin::IPresetFileSaver& saver = plugin.Get()->GetPresetFileSaver();
    GUI::Dialogs::CFileSaveDialog dialog;
    dialog.SetTitle("Save Preset File");
    const char* pattern = saver.GetFileTypes();
    dialog.SetDefaultExtension(AppEngine::GUIActions::DefaultExtension(pattern ? pattern : "").c_str());
    PreparePresetDialog(dialog, saver, m_lastPresetPath);
    dialog.Open(m_widget, OnPresetFileChosen([](Plugin::IAudioPlugin& chosenFor, const char* path) {
                    chosenFor.GetPresetFileSaver().SaveFile(path);
                }));
}

std::function<void(const std::string&)>
CLoadAudioPluginAction::OnPresetFileChosen(void (*use)(Plugin::IAudioPlugin& plugin, const char* path))
{
    return [this, use, alive = std::weak_ptr<const void>(m_aliveToken)](const std::string& path) {
        if (alive.expired() || path.empty())
            return;
        // Under the application lock, as the menu's items run; the plug-in may have gone meanwhile.
        System::CScopedLock lock(m_appLock);
        const Plugin::AudioPluginRef chosenFor = HostedPluginForPresets(m_constPluginProperty);
        if (!chosenFor)
            return;
        use(*chosenFor.Get(), path.c_str());
        m_lastPresetPath = path.c_str();
    };
}

} // namespace Corvel::Audio::PluginHost
