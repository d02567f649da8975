/*
 * Fills the plug-in's popup menus from the state of the skin GUI and its connections. Preset and
 * skin folders are walked recursively into nested menus, whose entries call the GUI through
 * AddFunctionItem; fixed commands reuse the GUI's own actions, added with false so that they stay
 * with the GUI. Bank and number travel down the preset recursion to form the labels, with bank -1
 * for labels without numbers. Menus and actions made here stay in a unique_ptr until the parent
 * menu accepts them, so a refused one is freed.
 */
#include "audio/plugin/gui/menus/PluginMenus.h"

#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/files/FileSystem.h"
#include "core/text/StringFunctions.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace Corvel::Audio::Plugin {

namespace {

// Only the maker's own products offer its update page.
constexpr const char* kMakerName = "Ostrel Audio";

// Adds a placeholder line, such as "(None)", that cannot be chosen.
int AddDisabledItem(GUI::IMenu& menu, const char* label)
{
    const int position = menu.AddItem(label, nullptr);
    menu.SetItemEnabled(position, false);
    return position;
}

// Null and empty paths count as missing, so callers can pass a path getter's result directly.
bool PathExists(const char* path) { return path && *path && System::FileExists(path); }

} // namespace

int AddFunctionItem(GUI::IMenu& menu, const char* label, std::function<void()> function, bool enabled)
{
    auto action = std::make_unique<DataModel::Objects::CAction>(new Core::CFunctionCommand(std::move(function)), true);
    action->GetActionInfo().SetName(label);
    action->SetEnabled(enabled);
    const int position = menu.AddActionItem(*action, true, nullptr);
    // A negative position means that the menu refused the item; the unique_ptr then still owns the
    // action and deletes it, and the caller gets the negative value.
    if (position >= 0)
        action.release();
    return position;
}

bool CPluginMenuBuilder::IsSkinChoiceEnabled(const CAudioPluginSkinGUI& gui)
{
    return gui.GetConnections().GetPluginOptions().guiOptions[0];
}

std::string CPluginMenuBuilder::MakePresetPrefix(int bank, int number)
{
    // Numbers stop at 127, the highest MIDI program. Bank 1 and number 5 give "001/005 - ", while
    // number 128 gives an empty prefix, so that preset is still listed, under its bare name.
    if (bank < 0 || number < 0 || number >= 128)
        return {};
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%.3d/%.3d - ", bank, number);
    return prefix;
}

void CPluginMenuBuilder::BuildMainMenu(GUI::IMenu& menu)
{
    const CGUIConnections& connections = m_gui.GetConnections();
    if (connections.GetPresetsManager()) {
        auto presets = std::make_unique<GUI::CMenu>("Presets");
        // Filled before it is attached, unlike the submenus below, which are attached first and
        // then filled.
        BuildPresetsMenu(*presets);
        if (menu.AddSubMenu(*presets, true) >= 0)
            presets.release();
        menu.AddSeparator();
    }
    if (IsSkinChoiceEnabled(m_gui)) {
        AddPresetSkinMenu(menu);
        menu.AddSeparator();
    }
    if (auto* undo = m_gui.GetUndoAction())
        menu.AddActionItem(*undo, false, nullptr);
    if (auto* redo = m_gui.GetRedoAction())
        menu.AddActionItem(*redo, false, nullptr);
    menu.AddSeparator();
    menu.AddActionItem(m_gui.GetOpenPresetSettingsAction(), false, nullptr);
    menu.AddActionItem(m_gui.GetOpenGlobalSettingsAction(), false, nullptr);
    menu.AddSeparator();
    const IAudioPluginDataPath* paths = connections.GetDataPath();
    if (paths && PathExists(paths->GetManualFile()))
        menu.AddActionItem(m_gui.GetOpenManualAction(), false, nullptr);
    const auto* product = connections.GetProductInfo();
    // The comparison is exact, including case. OrEmpty is applied first because strcmp needs a
    // string even when the product names no manufacturer.
    if (product && std::strcmp(Core::OrEmpty(product->GetManufacturer()), kMakerName) == 0) {
        menu.AddActionItem(m_gui.GetOpenWebsiteAction(), false, nullptr);
        menu.AddSeparator();
    }
    if (paths && PathExists(paths->GetLegalFolder()))
        menu.AddActionItem(m_gui.GetLegalInformationAction(), false, nullptr);
    menu.AddActionItem(m_gui.GetDisplayAboutAction(), false, nullptr);
}

void CPluginMenuBuilder::BuildPresetsMenu(GUI::IMenu& menu)
{
    const CGUIConnections& connections = m_gui.GetConnections();
    IPresetsManager* presets = connections.GetPresetsManager();
    if (!presets)
        return;
    Core::TIValue<int>* channel = connections.GetMIDIProgramChangeChannel();
    // Channel 0 stands for all channels and also turns numbering on; -1, shown as "Disabled",
    // turns it off.
    const bool numbered = channel && channel->GetValue() >= 0;
    IPresets& factory = presets->GetFactoryPresets();
    IPresets& user = presets->GetUserPresets();
    if (factory.GetCount() == 0 && user.GetCount() == 0)
        AddDisabledItem(menu, "(None)");
    presets->RescanUserPresets();
    int current = presets->GetCurrentPresetIndex();
    // The rescan may have changed the lists: read them again.
    IPresets& factoryList = presets->GetFactoryPresets();
    IPresets& userList = presets->GetUserPresets();
    if (factoryList.GetCount() > 0) {
        // A non-zero mode lists the factory presets directly in this menu; 0 puts them one level
        // down, in a submenu named after their folder.
        if (connections.GetPluginOptions().defaultPresetMode != 0)
            AddPresetFolderItems(menu, presets->GetFactoryPresetsFolder(), factoryList, numbered ? 0 : -1, 0, current, false);
        else
            AddPresetSubFolder(menu, presets->GetFactoryPresetsFolder(), factoryList, numbered ? 0 : -1, 0, current);
        // The current index counts through the factory presets first and then the user's. With 40
        // factory presets, 42 becomes 2, the third user preset, while 7 becomes -33 and matches no
        // user preset.
        current -= factoryList.GetCount();
    }
    // Factory presets are numbered from bank 0 and user presets from bank 1. Passing true gives
    // each direct subfolder of the user folder its own bank.
    AddPresetFolderItems(menu, presets->GetUserPresetsFolder(), userList, numbered ? 1 : -1, 0, current, true);
    menu.AddSeparator();
    if (channel) {
        AddProgramChangeMenu(menu);
        menu.AddSeparator();
    }
    if (connections.GetState()) {
        menu.AddActionItem(m_gui.GetLoadPresetAction(), false, nullptr);
        menu.AddActionItem(m_gui.GetRevertCurrentPresetAction(), false, nullptr);
        menu.AddActionItem(m_gui.GetSaveCurrentPresetAction(), false, nullptr);
        menu.AddActionItem(m_gui.GetSavePresetAction(), false, nullptr);
        menu.AddSeparator();
        menu.AddActionItem(m_gui.GetCopyPresetAction(), false, nullptr);
        menu.AddActionItem(m_gui.GetPastePresetAction(), false, nullptr);
        menu.AddSeparator();
        menu.AddActionItem(m_gui.GetSaveAsDefaultPresetAction(), false, nullptr);
        menu.AddActionItem(m_gui.GetClearUserDefaultAction(), false, nullptr);
    }
}

int CPluginMenuBuilder::AddPresetFolderItems(GUI::IMenu& menu, const IPresetsFolder& folder, IPresets& list, int bank, int number,
                                             int current, bool bankPerSubFolder)
{
    const auto& subFolders = folder.GetSubFolders();
    for (int i = 0; i < subFolders.GetCount(); ++i) {
        number += AddPresetSubFolder(menu, *subFolders.GetItem(i), list, bank, number, current);
        // With a start at bank 1 and two subfolders, these take banks 1 and 2, and the folder's
        // own presets follow in bank 3 from number 0. Nested calls pass false, so deeper folders
        // stay in their parent's bank. Bank -1 must not be advanced, as it would become 0 and turn
        // the numbers on.
        if (bankPerSubFolder && bank != -1) {
            ++bank;
            number = 0;
        }
    }
    int added = 0;
    const auto& items = folder.GetItems();
    for (int i = 0; i < items.GetCount(); ++i) {
        // Folder items are indices into the preset list, not presets. One outside the list is
        // skipped and uses up no number, so the labels stay consecutive.
        const int index = *items.GetItem(i);
        if (index < 0 || index >= list.GetCount())
            continue;
        IPreset* preset = list.GetItem(index);
        const std::string label = MakePresetPrefix(bank, number) + Core::OrEmpty(preset->GetName());
        // The action captures the GUI and the preset pointer, not the builder. The preset must
        // therefore stay alive as long as the menu can run the action.
        CAudioPluginSkinGUI* gui = &m_gui;
        const int position = AddFunctionItem(menu, label.c_str(), [gui, preset] { gui->ApplyPreset(preset); });
        if (index == current)
            menu.SetItemChecked(position, true);
        ++number;
        ++added;
    }
    return added;
}

int CPluginMenuBuilder::AddPresetSubFolder(GUI::IMenu& menu, const IPresetsFolder& folder, IPresets& list, int bank, int number,
                                           int current)
{
    std::string title = Core::OrEmpty(folder.GetName());
    if (bank != -1) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%.3d - ", bank);
        title = prefix + title;
    }
    auto owned = std::make_unique<GUI::CMenu>(title.c_str());
    GUI::CMenu& subMenu = *owned;
    // Attached while still empty, so that a refusal costs no filling; ownership passes to the
    // parent only after it accepts. The reference stays valid after release because the object
    // itself does not move.
    if (menu.AddSubMenu(subMenu, true) < 0)
        return 0;
    owned.release();
    // An empty folder still opens, showing the placeholder, and returns 0 so that it takes no
    // preset numbers.
    if (folder.GetSubFolders().GetCount() == 0 && folder.GetItems().GetCount() == 0) {
        AddDisabledItem(subMenu, "(None)");
        return 0;
    }
    return AddPresetFolderItems(subMenu, folder, list, bank, number, current, false);
}

void CPluginMenuBuilder::AddProgramChangeMenu(GUI::IMenu& menu)
{
    Core::TIValue<int>* channel = m_gui.GetConnections().GetMIDIProgramChangeChannel();
    if (!channel)
        return;
    auto owned = std::make_unique<GUI::CMenu>("MIDI Program Change");
    GUI::CMenu& subMenu = *owned;
    if (menu.AddSubMenu(subMenu, true) < 0)
        return;
    owned.release();
    CAudioPluginSkinGUI* gui = &m_gui;
    // The loop adds 18 items in channel order, so a channel's position is its value plus 1. The
    // check mark below relies on this: channel 3 is at position 4.
    for (int c = -1; c <= 16; ++c) {
        char label[32];
        if (c == -1)
            std::snprintf(label, sizeof label, "Disabled");
        else if (c == 0)
            std::snprintf(label, sizeof label, "All Channels");
        else
            std::snprintf(label, sizeof label, "Channel %d", c);
        AddFunctionItem(subMenu, label, [gui, c] { gui->SetProgramChangeChannel(c); });
    }
    subMenu.SetItemChecked(channel->GetValue() + 1, true);
}

void CPluginMenuBuilder::AddPresetSkinMenu(GUI::IMenu& menu)
{
    auto owned = std::make_unique<GUI::CMenu>("Preset Skin");
    GUI::CMenu& subMenu = *owned;
    if (menu.AddSubMenu(subMenu, true) < 0)
        return;
    owned.release();
    // The trees are members and a builder can fill more than one menu, so the results of the
    // previous scan are dropped first.
    m_factorySkins.Clear();
    m_userSkins.Clear();
    if (const IAudioPluginDataPath* paths = m_gui.GetConnections().GetDataPath()) {
        // The factory skins keep their pictures in a folder per skin ("Dark/dark.xml"): a folder
        // of one skin is listed as that skin, as in the user's folder.
        const int found = CAudioPluginSkinGUI::ScanSkinFolder(paths->GetSkinsFolder(), m_factorySkins, true) +
                          CAudioPluginSkinGUI::ScanSkinFolder(paths->GetUserSkinsFolder(), m_userSkins, true);
        if (found > 0) {
            // The returned count covers nested folders as well, so a separator follows a group
            // only when it holds at least one skin file.
            if (AddSkinFolderItems(subMenu, m_factorySkins) > 0)
                subMenu.AddSeparator();
            if (AddSkinFolderItems(subMenu, m_userSkins) > 0)
                subMenu.AddSeparator();
        }
    }
    CAudioPluginSkinGUI* gui = &m_gui;
    // While the global skin is in use, its item is checked and disabled, and so is saving as
    // global, since the preset has no skin of its own to give up or promote.
    const bool global = gui->IsUsingGlobalSkin();
    const int useGlobal = AddFunctionItem(subMenu, "Use Global Skin", [gui] { gui->UseGlobalSkin(); }, !global);
    subMenu.SetItemChecked(useGlobal, global);
    AddFunctionItem(subMenu, "Load...", [gui] { gui->ChooseSkinForPreset(); });
    subMenu.AddSeparator();
    AddFunctionItem(subMenu, "Save As Global Skin", [gui] { gui->SaveAsGlobalSkin(); }, !global);
}

// Adds subfolders before files and returns the number of files added in the whole subtree. A
// folder whose submenu is refused is skipped with everything in it.
int CPluginMenuBuilder::AddSkinFolderItems(GUI::IMenu& menu, const ISkinFolder& folder)
{
    int count = 0;
    const auto& subFolders = folder.GetSubFolders();
    for (int i = 0; i < subFolders.GetCount(); ++i) {
        const ISkinFolder& child = *subFolders.GetItem(i);
        auto owned = std::make_unique<GUI::CMenu>(child.GetName());
        GUI::CMenu& subMenu = *owned;
        if (menu.AddSubMenu(subMenu, true) < 0)
            continue;
        owned.release();
        count += AddSkinFolderItems(subMenu, child);
    }
    CAudioPluginSkinGUI* gui = &m_gui;
    const auto& files = folder.GetItems();
    for (int i = 0; i < files.GetCount(); ++i) {
        const SkinFile* file = files.GetItem(i);
        // Copied into the action, so that choosing the item does not depend on the scanned
        // SkinFile still existing.
        const std::string path = file->path.GetString();
        AddFunctionItem(menu, file->name.GetString(), [gui, path] { gui->SelectSkinFile(path.c_str()); });
        ++count;
    }
    return count;
}

} // namespace Corvel::Audio::Plugin
