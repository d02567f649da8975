/*
 * Shows the plug-in's popup menus and carries out commands on web pages, documents, presets and
 * the clipboard. A menu and its builder live in members from ShowMenu until the presenter's
 * callback takes them out, and a set m_shownMenu turns further requests away. ApplyPreset loads
 * through RunAsPresetGesture, so that the load counts as one change, while copy and paste work
 * directly on the state object.
 */
#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/gui/menus/PluginMenus.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "core/files/FileSystem.h"
#include "serialization/ObjectClipboard.h"

#include <cstring>
#include <string>

namespace Corvel::Audio::Plugin {

namespace {

void OpenWithDesktop(const std::string& target)
{
    // An argument vector, never a shell: a path or address is passed as it is. An empty one runs
    // nothing.
    System::ShellOpen(target.c_str(), nullptr);
}

} // namespace

void CAudioPluginSkinGUI::OpenMenu() { ShowMenu(&CPluginMenuBuilder::BuildMainMenu); }

void CAudioPluginSkinGUI::OpenPresetsMenu() { ShowMenu(&CPluginMenuBuilder::BuildPresetsMenu); }

// Shows the menu at the mouse position, owned by the skin's window; the menu and all it owns go
// once it closed. Without the window (the editor closed before the posted request ran) nothing
// could own the menu nor dismiss it: the request is dropped.
void CAudioPluginSkinGUI::ShowMenu(void (CPluginMenuBuilder::*build)(GUI::IMenu&))
{
    if (m_shownMenu)
        return; // one menu at a time
    const Platform::WindowHandle owner = m_skinWidget.GetWindowHandle();
    CPopupMenuPresenter desktop;
    IPluginMenuPresenter* presenter = m_menuPresenter ? m_menuPresenter : &desktop;
    // A presenter set in m_menuPresenter runs even without a window; the desktop one needs an
    // owner.
    if (!m_menuPresenter && owner == nullptr)
        return;
    // Both must be in the members before Popup, because its callback takes them from there.
    m_shownMenu = std::make_unique<GUI::CPopupMenu>();
    m_shownMenuBuilder = std::make_unique<CPluginMenuBuilder>(*this);
    ((*m_shownMenuBuilder).*build)(*m_shownMenu);
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    presenter->Popup(*m_shownMenu, owner, mouse, [this](int) {
        // Moving both into locals empties the members, so that a new menu can open, and destroys
        // them at the end of the callback: the builder first, then the menu.
        const std::unique_ptr<GUI::CPopupMenu> menu = std::move(m_shownMenu);
        const std::unique_ptr<CPluginMenuBuilder> builder = std::move(m_shownMenuBuilder);
    });
}

void CAudioPluginSkinGUI::OpenWebsite() { OpenWithDesktop(std::string(kMakerWebsite) + "/?plugin"); }

void CAudioPluginSkinGUI::OpenSkinsWebPage() { OpenWithDesktop(std::string(kMakerWebsite) + "/Skins/?plugin"); }

void CAudioPluginSkinGUI::OpenManual()
{
    // Without data paths the target is empty, and nothing opens.
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    OpenWithDesktop(paths ? Core::OrEmpty(paths->GetManualFile()) : "");
}

void CAudioPluginSkinGUI::OpenLegalInformation()
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    OpenWithDesktop(paths ? Core::OrEmpty(paths->GetLegalFolder()) : "");
}

void CAudioPluginSkinGUI::ApplyPreset(IPreset* preset)
{
    if (!preset)
        return;
    // Cleared before the load; during the load m_applyingPreset keeps the new values from marking
    // the preset as changed again.
    SetChangedSincePresetLoaded(false);
    RunAsPresetGesture(true, [preset] { preset->Load(); });
}

void CAudioPluginSkinGUI::SetProgramChangeChannel(int channel)
{
    if (Core::TIValue<int>* value = m_connections.GetMIDIProgramChangeChannel())
        value->SetValue(channel);
    IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
    // In the "App" format the channel also becomes the stored default; in other formats just the
    // live value changes.
    if (defaults && std::strcmp(Core::OrEmpty(m_connections.GetPluginFormat()), "App") == 0) {
        defaults->SetProgramChangeChannel(channel);
        defaults->Save();
    }
}

void CAudioPluginSkinGUI::CopyPreset()
{
    Serialization::ISerializable* state = m_connections.GetState();
    if (!state)
        return;
    const std::string type = GetPresetClipboardTypeName();
    Serialization::CObjectClipboard clipboard(System::GetClipboard());
    clipboard.Clear();
    if (!clipboard.CopyObject(*state, type.c_str(), nullptr))
        ReportError("Copy Preset Error", "Failed to copy preset to clipboard.");
}

bool CAudioPluginSkinGUI::CanPastePreset() const
{
    if (!m_connections.GetState())
        return false;
    // The type name carries the plug-in identifier, so it differs from the one under which a
    // plug-in with another identifier copies its presets.
    Serialization::CObjectClipboard clipboard(System::GetClipboard());
    return clipboard.CanPasteObject(GetPresetClipboardTypeName().c_str(), nullptr);
}

void CAudioPluginSkinGUI::PastePreset()
{
    Serialization::ISerializable* state = m_connections.GetState();
    if (!state)
        return;
    Serialization::CObjectClipboard clipboard(System::GetClipboard());
    if (!clipboard.PasteObject(*state, GetPresetClipboardTypeName().c_str(), nullptr))
        ReportError("Paste Preset Error", "Could not paste preset from clipboard.");
    PostUndoStep();
}

} // namespace Corvel::Audio::Plugin
