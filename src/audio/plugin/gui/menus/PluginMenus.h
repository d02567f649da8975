#pragma once

// The menus of the plug-in's skin GUI: the main popup menu (presets, skin choice, undo history,
// settings, documentation), the presets menu with its numbering for MIDI program changes, the
// program-change channel menu and the "Preset Skin" menu. The builder fills a menu from what the
// GUI and its connections offer at that moment; everything it creates is owned by the menu, so it
// all goes when the popup is deleted. A presenter shows the finished menu: the framework's popup
// menu on a desktop, a recorder in tests.

#include "audio/plugin/gui/SkinFileTree.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/Geometry.h"
#include "gui/menus/Menu.h"

#include <functional>
#include <string>
#include <utility>

namespace Corvel::Audio::Plugin {

class CAudioPluginSkinGUI;
class IPresetsManager;

// Shows a popup menu at a screen point, owned by a window, and returns at once. When the menu
// closes, the chosen item's action runs, then onChosen with its position (-1 when nothing was
// chosen). The menu must live until then; deleting it first drops onChosen.
class IPluginMenuPresenter {
public:
    virtual void Popup(GUI::CPopupMenu& menu, Platform::WindowHandle owner, const Core::C2DPoint& screen,
                       std::function<void(int chosen)> onChosen) = 0;
    virtual ~IPluginMenuPresenter() = default;
};

// The framework's popup menu, driven by whatever serves the calling thread's queue.
class CPopupMenuPresenter : public IPluginMenuPresenter {
public:
    void Popup(GUI::CPopupMenu& menu, Platform::WindowHandle owner, const Core::C2DPoint& screen,
               std::function<void(int chosen)> onChosen) override
    {
        menu.Open(owner, screen, std::move(onChosen));
    }
};

// Adds to a menu an item that runs a function; the action and its command are owned by the menu.
int AddFunctionItem(GUI::IMenu& menu, const char* label, std::function<void()> function, bool enabled = true);

class CPluginMenuBuilder {
public:
    // The GUI must outlive the builder and every menu it fills.
    explicit CPluginMenuBuilder(CAudioPluginSkinGUI& gui) : m_gui(gui) {}

    void BuildMainMenu(GUI::IMenu& menu);
    // The "Presets" menu: nothing without a presets manager.
    void BuildPresetsMenu(GUI::IMenu& menu);
    // "Disabled", "All Channels", "Channel 1" to "Channel 16", checked at the current channel.
    void AddProgramChangeMenu(GUI::IMenu& menu);
    void AddPresetSkinMenu(GUI::IMenu& menu);

    // The skin-choice flag of the plug-in options.
    static bool IsSkinChoiceEnabled(const CAudioPluginSkinGUI& gui);
    // "%.3d/%.3d - " for a bank and a number, nothing without a bank or from number 128 on.
    static std::string MakePresetPrefix(int bank, int number);

private:
    int AddPresetFolderItems(GUI::IMenu& menu, const IPresetsFolder& folder, IPresets& list, int bank, int number, int current,
                             bool bankPerSubFolder);
    int AddPresetSubFolder(GUI::IMenu& menu, const IPresetsFolder& folder, IPresets& list, int bank, int number, int current);
    int AddSkinFolderItems(GUI::IMenu& menu, const ISkinFolder& folder);

    CAudioPluginSkinGUI& m_gui;
    // The scanned skin trees the skin items name: the builder lives as long as the menu it filled.
    CSkinFolder m_factorySkins;
    CSkinFolder m_userSkins;
};

} // namespace Corvel::Audio::Plugin
