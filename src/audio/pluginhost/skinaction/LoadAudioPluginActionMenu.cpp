/*
 * Builds and shows the popup menu of a plug-in property and carries out several of its commands.
 * Execute makes a CPluginMenu, whose Build reads the property's current value and adds the items
 * that fit its state; the finished popup then goes to a presenter, and m_shownMenu keeps it alive
 * until the closing callback. Chosen items call back into the action through member-function
 * commands. Those edits write to the live processor or replace a property's value between
 * BeginCapture and EndCapture. The Audio I/O window outlasts the call that opens it, so its answer
 * is checked against the current state before it is applied.
 */
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "audio/dsp/MIDIRoutingTable.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/gui/ActionWrappers.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/ObjectClipboard.h"
#include "serialization/XmlDataObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace {

using MenuAction = DataModel::Objects::CAction;
using MenuActionItem = DataModel::Objects::TActionWrapper<CLoadAudioPluginAction>;
using MenuIntCommand = Core::TArgCommandWrapper<Core::TArgCommand<CLoadAudioPluginAction, int>>;
using MenuMIDIInCommand = Core::TArgCommandWrapper<Core::TArgCommand<CLoadAudioPluginAction, MIDIInSpec>>;

// Lists longer than this go into pages of this many entries.
constexpr int kMenuPageSize = 20;
// Route tables below use index 0 for a route on all channels, so they hold one more element than
// this and accept channel numbers 0 to 16.
constexpr int kMenuChannelCount = 16;
// Kinds of the ends of a MIDI route.
constexpr int kMenuRouteEndPort = 0;
constexpr int kMenuRouteEndPlugin = 1;

// Returns 0 when no paging is wanted: 20 entries give 0 and stay in one list, 21 give 20 and are
// split.
int MenuPageSizeFor(int count) { return count > kMenuPageSize ? kMenuPageSize : 0; }

// Reads a property's value through one of its interfaces; a missing property and a value without
// that interface both give null, so callers need a single test. The cast is unchecked: T must be
// the type that interfaceId stands for.
template <class T>
const T* MenuValueAs(const DataModel::Objects::IConstCaptureCustomProperty* property, const char* interfaceId)
{
    return property ? static_cast<const T*>(property->GetValue().GetInterface(interfaceId)) : nullptr;
}

bool MenuValueIs(const IAudioPluginPropertyValue& value, const char* classId) { return value.GetInterface(classId) != nullptr; }

// A list item: an action around a command (owned unless said otherwise), owned in turn by the
// menu it goes into.
MenuAction* NewMenuListItem(const std::string& name, Core::ICommand* command, bool ownsCommand = true)
{
    // The name is copied into a std::string by the caller's argument, so temporary strings may be
    // passed. The returned pointer is raw and must be added to a menu with ownership, or it leaks.
    auto* item = new MenuAction(command, ownsCommand);
    item->GetActionInfo().SetName(name.c_str());
    return item;
}

void RunMenuPreset(Plugin::IPreset* preset) { preset->Load(); }

void* MenuDialogOwner(GUI::IWidget* widget) { return widget ? widget->GetParentWindowHandle() : nullptr; }

// Gives null at two different stages: there is no value or the value has no holder, or the holder
// exists but is empty. A value can therefore be assigned while no plug-in is loaded, a state the
// menu treats separately.
Plugin::IAudioPlugin* MenuLoadedPlugin(const IAudioPluginPropertyValue* value)
{
    Core::IRefCountItem<Plugin::IAudioPlugin*>* holder = value ? value->GetPlugin() : nullptr;
    return holder ? holder->Get() : nullptr;
}

// A channel count read from the model, to the nearest integer; none (and anything that is no
// sensible count) gives 0.
int MenuChannelCount(const DataModel::Objects::IConstCaptureParam* param)
{
    constexpr double kMostChannels = 1024.0;
    const double value = param ? param->GetValue() : 0.0;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends up as 0 along with negative values.
    if (!(value >= 0.0))
        return 0;
    // The cap is applied before rounding, which keeps the result within int: 2.5 gives 3, and 1e12
    // gives 1024.
    return static_cast<int>(std::lround(std::min(value, kMostChannels)));
}

// Goes into the message property when there is one; the longer text and caption below serve the
// warning box used without it.
constexpr char kMenuNotEnoughControlsMessage[] = "Not enough controls for all parameters.";
constexpr char kMenuNotEnoughControlsText[] = "All parameters could not be mapped: not enough controls available.";
constexpr char kMenuNotEnoughControlsCaption[] = "Not Enough Controls for All Parameters";
constexpr char kMenuMappingFailedText[] = "Could not map parameter: all controls are already assigned.";
constexpr char kMenuMappingFailedCaption[] = "Parameter Mapping Failed";
constexpr int kMenuNameEditWidth = 120;

} // namespace

// One run of the menu, built once and then shown. It holds a reference to the action and raw
// observations of its value and plug-in, so it relies on the action outliving it. Copying is
// disabled because the items and the listener binding belong to a single run.
class CLoadAudioPluginAction::CPluginMenu {
public:
    explicit CPluginMenu(CLoadAudioPluginAction& action) : m_action(action) {}
    CPluginMenu(const CPluginMenu&) = delete;
    CPluginMenu& operator=(const CPluginMenu&) = delete;
    // The shared folder menu lets go of this run; the popup goes before the items it shows.
    ~CPluginMenu();

    void Build();
    GUI::CPopupMenu& GetPopup() { return m_popup; }

private:
    using Operation = void (CLoadAudioPluginAction::*)();

    // Makes an item owned by m_items, which is why AddItem passes false for the menu's ownership.
    // Items from NewMenuListItem take the other path and are added with true.
    MenuActionItem& MakeItem(const char* name, Operation run, bool enabled = true);
    int AddItem(GUI::IMenu& menu, const char* name, Operation run, bool enabled = true)
    {
        return menu.AddActionItem(MakeItem(name, run, enabled), false, nullptr);
    }
    const char* EditorItemName() const;
    bool CanPastePlugin() const;
    void AddPresetsMenu();
    void AddFolderMenu();
    void AddParamsMapMenu();
    void AddMIDIInputMenu();
    void AddMIDIOutputMenu();
    // Adds a sub-menu (owned) and returns its position.
    int AddSubMenu(GUI::CMenu* menu, bool enabled, bool checked);

    // Referenced by the commands of the items as well, not just by this object.
    CLoadAudioPluginAction& m_action;
    // Observations of the run.
    const IAudioPluginPropertyValue* m_value = nullptr;
    Plugin::IAudioPlugin* m_plugin = nullptr;
    // True when the action has a writable property, as opposed to the const one it reads; items
    // that replace or edit the value depend on it.
    bool m_changeable = false;

    // Held by pointer so that growing the vector does not move an action a menu already refers to.
    // Members are destroyed in reverse order of declaration, so this must stay above m_popup.
    std::vector<std::unique_ptr<MenuActionItem>> m_items;
    GUI::CPopupMenu m_popup;
    // Set once the shared folder menu has been given this run's listener and path string, so the
    // destructor undoes the binding just in that case.
    bool m_folderMenuBound = false;
};

CLoadAudioPluginAction::CPluginMenu::~CPluginMenu()
{
    if (m_folderMenuBound) {
        // Looked up again instead of being remembered from AddFolderMenu, since the holder may be
        // gone or empty by now.
        CSharedDirectoryMenu* shared = m_action.m_directoryMenu ? m_action.m_directoryMenu->Get() : nullptr;
        if (shared) {
            // The shared menu is not owned by this run and can outlive it. Left bound, it would
            // keep reporting choices to this action and its builder would keep writing to the
            // action's path string.
            shared->menu.GetItemChosenEventProvider().RemoveListener(&m_action.m_filePickedCommand);
            shared->builder.Disconnect();
        }
    }
}

MenuActionItem& CLoadAudioPluginAction::CPluginMenu::MakeItem(const char* name, Operation run, bool enabled)
{
    m_items.push_back(std::make_unique<MenuActionItem>(&m_action, run));
    MenuActionItem& item = *m_items.back();
    item.GetActionInfo().SetName(name);
    item.SetEnabled(enabled);
    return item;
}

int CLoadAudioPluginAction::CPluginMenu::AddSubMenu(GUI::CMenu* menu, bool enabled, bool checked)
{
    // Ownership goes to the popup even though the menu arrives as a raw pointer, so callers must
    // not delete it afterwards.
    const int position = m_popup.AddSubMenu(*menu, true);
    // A negative position means there is no entry to enable or check.
    if (position >= 0) {
        m_popup.SetItemEnabled(position, enabled);
        m_popup.SetItemChecked(position, checked);
    }
    return position;
}

// A value without a loaded plug-in has no editor to toggle, so its item reads "More Info" although
// it runs the same ToggleEditor. Otherwise the label names the change the click will make.
const char* CLoadAudioPluginAction::CPluginMenu::EditorItemName() const
{
    if (m_value && !m_plugin)
        return "More Info";
    return m_action.IsEditorShown() ? "Hide Editor" : "Show Editor";
}

bool CLoadAudioPluginAction::CPluginMenu::CanPastePlugin() const
{
    Serialization::CObjectClipboard clipboard(System::GetClipboard());
    return clipboard.CanPasteTypedObject(Guids::kIAudioPluginPropertyValue, nullptr);
}

// Fills the popup from top to bottom, so the order of the statements is the order of the items.
// Three facts steer it: whether a value is assigned, whether its plug-in is loaded, and whether
// the property can be written. An assigned value that failed to load, for example, still gets
// "More Info", a relocate item for its format and "No Plug-in", but no presets, cut or copy.
void CLoadAudioPluginAction::CPluginMenu::Build()
{
    CLoadAudioPluginAction& a = m_action;
    // The observations are taken here and used by the Add methods, which dereference m_plugin
    // without a test; they may be called only after the loaded check made below.
    m_value = MenuValueAs<IAudioPluginPropertyValue>(a.m_constPluginProperty, Guids::kIAudioPluginPropertyValue);
    m_plugin = a.GetLoadedPlugin();
    m_changeable = a.m_pluginProperty != nullptr;
    const bool assigned = m_value != nullptr;
    const bool loaded = m_plugin != nullptr;
    // The clipboard comes last in the chain, so it is opened only when pasting could be offered.
    const bool canPaste = a.m_enableCopyPaste && m_changeable && CanPastePlugin();

    // Stays -1 when no Bypass item is added, which the check mark at the end of the method relies
    // on.
    int bypassPosition = -1;
    if (assigned && m_changeable) {
        AddItem(m_popup, EditorItemName(), &CLoadAudioPluginAction::ToggleEditor);
        // Relocating is offered for a value whose plug-in is not loaded; the class id asked of the
        // value decides which format's locate operation is run.
        if (!loaded && MenuValueIs(*m_value, Guids::kCVSTPluginPropertyValue))
            AddItem(m_popup, "Relocate...", &CLoadAudioPluginAction::LocateVSTPlugin);
        if (!loaded && MenuValueIs(*m_value, Guids::kCVST3PluginPropertyValue))
            AddItem(m_popup, "Relocate...", &CLoadAudioPluginAction::LocateVST3Plugin);
        // The item appears disabled when the plug-in is not loaded.
        bypassPosition = AddItem(m_popup, "Bypass", &CLoadAudioPluginAction::ToggleBypass, loaded);
    }
    if (loaded && m_value)
        AddPresetsMenu();
    if (loaded && m_changeable)
        AddItem(m_popup, "Cut", &CLoadAudioPluginAction::CutPlugin);
    if (loaded && a.m_enableCopyPaste)
        AddItem(m_popup, "Copy", &CLoadAudioPluginAction::CopyPlugin);
    // The save action remains the property of the action object, so the wrapper is told not to own
    // it, while the popup does own the wrapper. Owning both would destroy the save action with the
    // first closed menu.
    if (loaded && a.m_saveDialogAction)
        m_popup.AddActionItem(*NewMenuListItem("Save As...", a.m_saveDialogAction.get(), false), true, nullptr);
    if (loaded && a.m_showEditor)
        AddItem(m_popup, "Center Editor", &CLoadAudioPluginAction::CenterEditor);
    if (m_changeable && assigned)
        m_popup.AddSeparator();
    if (m_changeable && a.m_directoryMenu)
        AddFolderMenu();
    if (m_changeable) {
        AddItem(m_popup, "Load VST...", &CLoadAudioPluginAction::LoadVSTPlugin);
        AddItem(m_popup, "Load VST3...", &CLoadAudioPluginAction::LoadVST3Plugin);
    }
    if (m_changeable && a.m_enableCopyPaste) {
        AddItem(m_popup, "Paste", &CLoadAudioPluginAction::PastePlugin, canPaste);
        // Needs both a pasteable plug-in and a pasteable parameter map; with the first alone,
        // plain "Paste" is enabled and this one is greyed out.
        if (a.m_paramMappingProperty)
            AddItem(m_popup, "Paste with Map", &CLoadAudioPluginAction::PastePluginWithMap, canPaste && a.CanPasteParamsMap());
    }
    if (m_changeable && assigned)
        AddItem(m_popup, "No Plug-in", &CLoadAudioPluginAction::RemovePlugin);
    m_popup.AddSeparator();
    // An index of -1 means this plug-in has no number by which mapping entries and MIDI routes
    // could refer to it, so the three assignment menus are left out.
    const bool canRoute = loaded && a.m_inputPropertyIndex != -1;
    if (canRoute && a.m_paramMappingProperty && m_value)
        AddParamsMapMenu();
    // The port list must not be empty: with zero ports, the routed count would equal both zero and
    // the port count, and "None" and "All Inputs" would be checked together.
    if (canRoute && a.m_midiRoutingProperty && !a.m_midiInputPorts.empty())
        AddMIDIInputMenu();
    if (canRoute && a.m_midiRoutingProperty && !a.m_midiOutputPorts.empty())
        AddMIDIOutputMenu();
    if (loaded && m_changeable)
        AddItem(m_popup, "Audio I/O...", &CLoadAudioPluginAction::EditAudioIO);
    if (loaded)
        m_popup.AddSeparator();
    if (loaded && a.m_pluginCustomName && a.m_pluginName)
        AddItem(m_popup, "Rename...", &CLoadAudioPluginAction::EditCustomName);
    const bool trackUndo = a.m_trackUndo.load();
    m_popup.SetItemChecked(AddItem(m_popup, "Track Undo", &CLoadAudioPluginAction::ToggleTrackUndo), trackUndo);

    // The state comes from the live processor, not from the bypass parameter that ToggleBypass
    // also writes.
    if (loaded && bypassPosition >= 0 && m_value)
        m_popup.SetItemChecked(bypassPosition, m_plugin->GetAudioProcessor().IsBypassed());
}

// The two file items come first, then the plug-in's own presets behind a separator that is left
// out when there are none. Requires m_plugin to be set.
void CLoadAudioPluginAction::CPluginMenu::AddPresetsMenu()
{
    // Both hosted formats always offer preset files.
    auto* menu = new GUI::CMenu("Presets");
    AddItem(*menu, "Load Preset...", &CLoadAudioPluginAction::OpenPresetFile);
    AddItem(*menu, "Save Preset As...", &CLoadAudioPluginAction::SavePresetFileAs);
    Plugin::IPresets& presets = m_plugin->GetPresets();
    const int count = presets.GetCount();
    if (count > 0)
        menu->AddSeparator();
    // Carried from one call to the next, so that consecutive presets continue on the page already
    // begun. With 45 presets the pages hold 20, 20 and 5.
    GUI::CMenu* page = nullptr;
    for (int i = 0; i < count; ++i) {
        Plugin::IPreset* preset = presets.GetItem(i);
        if (!preset)
            continue;
        // The command refers to the preset itself and not to the action, so choosing the item
        // loads it directly through RunMenuPreset.
        MenuAction* item = NewMenuListItem(preset->GetName(), new Core::TCommand<Plugin::IPreset>(preset, &RunMenuPreset));
        AddItemWithOverflow(*menu, *item, true, page, MenuPageSizeFor(count));
    }
    AddSubMenu(menu, true, false);
}

// Borrows a menu that other actions may also use. The false passed to AddSubMenu leaves its
// ownership with the shared holder, and the destructor removes what is connected here.
void CLoadAudioPluginAction::CPluginMenu::AddFolderMenu()
{
    CSharedDirectoryMenu* shared = m_action.m_directoryMenu->Get();
    if (!shared)
        return;
    // Done before the menu is attached and counted, so that the enabled state set below reflects
    // the refreshed content.
    shared->builder.Refresh();
    const int position = m_popup.AddSubMenu(shared->menu, false);
    // A choice reaches the action in two parts: the path lands in this string, and the listener
    // added next sets off the command that reads it.
    shared->builder.SetFilePathString(&m_action.m_pickedFilePath);
    shared->menu.GetItemChosenEventProvider().AddListener(&m_action.m_filePickedCommand);
    m_folderMenuBound = true;
    if (position >= 0)
        m_popup.SetItemEnabled(position, shared->menu.GetItemCount() > 0);
}

// Inverts the mapping table, which goes from slot to parameter, into a lookup from parameter to
// slot. Each parameter then becomes one item that shows its assignment in the label and as a check
// mark. The whole sub-menu is checked if at least one parameter is assigned and disabled if the
// plug-in has none.
void CLoadAudioPluginAction::CPluginMenu::AddParamsMapMenu()
{
    CLoadAudioPluginAction& a = m_action;
    const Plugin::IPluginParams& params = m_plugin->GetAudioProcessor().GetParams();
    const int count = params.GetCount();
    // The slot each parameter is assigned to: the last entry of the table that names it wins.
    std::vector<int> slotOf(static_cast<size_t>(std::max(count, 0)), -1);
    bool anyAssigned = false;
    if (const auto* table = MenuValueAs<CParamsMappingTable>(a.m_paramMappingProperty, Guids::kCParamsMappingTable)) {
        const CParamsMappingTable::Entries& entries = table->GetEntries();
        for (int slot = 0; slot < entries.GetSize(); ++slot) {
            const CParamsMappingTable::PluginParamIndex& entry = entries[slot];
            // Entries of other plug-ins share the table and are skipped, as are indices beyond the
            // current parameter count, which would write outside slotOf. If slots 2 and 5 both
            // name parameter 3, slotOf[3] ends as 5.
            if (entry.pluginPropIndex == a.m_inputPropertyIndex && entry.paramIndex >= 0 && entry.paramIndex < count) {
                slotOf[static_cast<size_t>(entry.paramIndex)] = slot;
                anyAssigned = true;
            }
        }
    }

    auto* menu = new GUI::CMenu("Params Map");
    AddItem(*menu, "Map All Params", &CLoadAudioPluginAction::MapAllParams);
    const bool learning = a.m_learnMode;
    menu->SetItemChecked(
        AddItem(*menu, learning ? "Learn Mode (On)" : "Learn Mode (Off)", &CLoadAudioPluginAction::ToggleLearnMode), learning);
    menu->AddActionItem(*NewMenuListItem("Reset All Assignments",
                                         new MenuIntCommand(&a, &CLoadAudioPluginAction::ToggleParamAssignment, -1)),
                        true, nullptr);
    menu->AddSeparator();

    GUI::CMenu* page = nullptr;
    const int pageSize = MenuPageSizeFor(count);
    for (int i = 0; i < count; ++i) {
        const DataModel::Objects::ICaptureParam* param = params.GetItem(i);
        std::string name = param ? param->GetInfo().GetName() : "";
        const int slot = slotOf[static_cast<size_t>(i)];
        if (slot >= 0) {
            // A slot may lie past the known controls or have a null one. A parameter "Cutoff" on
            // slot 4 then reads "Cutoff (Assign # 4)" instead of showing the control's name.
            const bool known = slot < static_cast<int>(a.m_slotControls.size()) && a.m_slotControls[static_cast<size_t>(slot)];
            name += known ? " (" + std::string(a.m_slotControls[static_cast<size_t>(slot)]->GetInfo().GetName()) + ")"
                          : " (Assign # " + std::to_string(slot) + ")";
        }
        MenuAction* item = NewMenuListItem(name, new MenuIntCommand(&a, &CLoadAudioPluginAction::ToggleParamAssignment, i));
        AddItemWithOverflow(*menu, *item, true, page, pageSize);
        if (slot < 0)
            continue;
        // After the call, page tells where the item went. On a page, both the item and the page's
        // own entry are checked, so an assignment can be spotted without opening the page; each is
        // the last entry of its menu at this point, so this must precede the next addition.
        if (page) {
            page->SetItemChecked(page->GetItemCount() - 1, true);
            menu->SetItemChecked(menu->GetItemCount() - 1, true);
        } else {
            menu->SetItemChecked(menu->GetItemCount() - 1, true);
        }
    }
    AddSubMenu(menu, count > 0, anyAssigned);
}

// First reduces the routing table to flags per port and channel, then builds a sub-menu for each
// port. The counts derived from the flags decide the check marks on the top level, so the table is
// read once, before any item is made.
void CLoadAudioPluginAction::CPluginMenu::AddMIDIInputMenu()
{
    CLoadAudioPluginAction& a = m_action;
    const int ports = static_cast<int>(a.m_midiInputPorts.size());
    // Per port: a route on all channels (0) and on each channel (1 to 16).
    std::vector<std::array<bool, kMenuChannelCount + 1>> routes(static_cast<size_t>(ports));
    for (auto& channels : routes)
        channels.fill(false);
    if (const auto* table = MenuValueAs<MIDI::CMIDIRoutingTable>(a.m_midiRoutingProperty, Guids::kCMIDIRoutingTable))
        for (const MIDI::CMIDIRoutingTable::MIDIConnection& route : table->GetConnections())
            if (route.destinationType == kMenuRouteEndPlugin && route.destinationIndex == a.m_inputPropertyIndex &&
                route.sourceType == kMenuRouteEndPort && route.sourceIndex >= 0 && route.sourceIndex < ports &&
                route.channel >= 0 && route.channel <= kMenuChannelCount)
                routes[static_cast<size_t>(route.sourceIndex)][static_cast<size_t>(route.channel)] = true;

    // A port counts as routed with a route on any channel or on all. With three ports that each
    // have just channel 5 routed, routedCount is 3 and "All Inputs" is checked.
    std::vector<bool> routed(static_cast<size_t>(ports), false);
    int routedCount = 0;
    for (int port = 0; port < ports; ++port) {
        for (bool channel : routes[static_cast<size_t>(port)])
            routed[static_cast<size_t>(port)] = routed[static_cast<size_t>(port)] || channel;
        routedCount += routed[static_cast<size_t>(port)] ? 1 : 0;
    }

    // Each item gets its own command with the operation and its argument fixed now, when the menu
    // is built. Port -1 with channel 0 is the argument of the two items that concern all inputs.
    const auto routeItem = [&a](const std::string& name, bool connect, MIDIInSpec spec) {
        return NewMenuListItem(name, new MenuMIDIInCommand(&a,
                                                       connect ? &CLoadAudioPluginAction::ConnectMIDIInput
                                                               : &CLoadAudioPluginAction::DisconnectMIDIInput,
                                                       spec));
    };
    auto* menu = new GUI::CMenu("MIDI Input");
    menu->SetItemChecked(menu->AddActionItem(*routeItem("None", false, {-1, 0}), true, nullptr), routedCount == 0);
    menu->SetItemChecked(menu->AddActionItem(*routeItem("All Inputs", true, {-1, 0}), true, nullptr), routedCount == ports);
    menu->AddSeparator();
    for (int port = 0; port < ports; ++port) {
        const auto& channels = routes[static_cast<size_t>(port)];
        auto* portMenu = new GUI::CMenu(a.m_midiInputPorts[static_cast<size_t>(port)].GetString());
        portMenu->SetItemChecked(portMenu->AddActionItem(*routeItem("None", false, {port, 0}), true, nullptr),
                                 !routed[static_cast<size_t>(port)]);
        portMenu->SetItemChecked(portMenu->AddActionItem(*routeItem("All Channels", true, {port, 0}), true, nullptr),
                                 channels[0]);
        // Separates the items for the port as a whole from the single channels; both groups may
        // show checks at once, since index 0 and the channel indices are independent flags.
        portMenu->AddSeparator();
        for (int channel = 1; channel <= kMenuChannelCount; ++channel) {
            char name[32];
            std::snprintf(name, sizeof(name), "Channel %d", channel);
            const bool on = channels[static_cast<size_t>(channel)];
            // The command is chosen from the opposite of the current state, so a checked channel
            // carries the disconnect operation and an unchecked one the connect operation.
            portMenu->SetItemChecked(portMenu->AddActionItem(*routeItem(name, !on, {port, channel}), true, nullptr), on);
        }
        const int position = menu->AddSubMenu(*portMenu, true);
        menu->SetItemChecked(position, routed[static_cast<size_t>(port)]);
    }
    AddSubMenu(menu, true, routedCount > 0);
}

// The mirror of the input menu: here the plug-in is the source and the port the destination. The
// channel of a route is ignored, so one flag per port is enough and the ports are plain items
// instead of sub-menus.
void CLoadAudioPluginAction::CPluginMenu::AddMIDIOutputMenu()
{
    CLoadAudioPluginAction& a = m_action;
    const int ports = static_cast<int>(a.m_midiOutputPorts.size());
    std::vector<bool> routed(static_cast<size_t>(ports), false);
    if (const auto* table = MenuValueAs<MIDI::CMIDIRoutingTable>(a.m_midiRoutingProperty, Guids::kCMIDIRoutingTable))
        for (const MIDI::CMIDIRoutingTable::MIDIConnection& route : table->GetConnections())
            if (route.sourceType == kMenuRouteEndPlugin && route.sourceIndex == a.m_inputPropertyIndex &&
                route.destinationType == kMenuRouteEndPort && route.destinationIndex >= 0 && route.destinationIndex < ports)
                routed[static_cast<size_t>(route.destinationIndex)] = true;
    int routedCount = 0;
    for (bool port : routed)
        routedCount += port ? 1 : 0;

    const auto routeItem = [&a](const std::string& name, bool connect, int port) {
        return NewMenuListItem(name, new MenuIntCommand(&a,
                                                    connect ? &CLoadAudioPluginAction::ConnectMIDIOutput
                                                            : &CLoadAudioPluginAction::DisconnectMIDIOutput,
                                                    port));
    };
    auto* menu = new GUI::CMenu("MIDI Output");
    menu->SetItemChecked(menu->AddActionItem(*routeItem("None", false, -1), true, nullptr), routedCount == 0);
    menu->SetItemChecked(menu->AddActionItem(*routeItem("All Outputs", true, -1), true, nullptr), routedCount == ports);
    menu->AddSeparator();
    for (int port = 0; port < ports; ++port) {
        const bool on = routed[static_cast<size_t>(port)];
        // As with input channels, !on makes the item reverse the state its check mark shows.
        menu->SetItemChecked(
            menu->AddActionItem(*routeItem(a.m_midiOutputPorts[static_cast<size_t>(port)].GetString(), !on, port), true, nullptr),
            on);
    }
    AddSubMenu(menu, true, routedCount > 0);
}

// The menu.

void CLoadAudioPluginAction::Execute()
{
    // A set m_shownMenu means an earlier menu has not closed yet; a second request is dropped so
    // that it cannot replace the menu on screen.
    if (!m_constPluginProperty || !m_sampleRate || m_shownMenu)
        return;
    auto menu = std::make_shared<CPluginMenu>(*this);
    menu->Build();
    if (!m_widget)
        return;
    Core::C2DPoint mouse;
    System::GetCursorPosition(mouse);
    // Kept for EditCustomName, which opens its dialog where the menu was requested, not where the
    // mouse is once an item has been chosen.
    m_nameEditDialogPosition = mouse;
    const GUI::WindowHandle owner = m_widget->GetParentWindowHandle();
    if (!m_menuPresenter && !owner)
        return; // nothing could own the menu nor dismiss it
    // The chosen item runs under the application lock, taken once the menu closed: nothing holds
    // it while the user chooses.
    menu->GetPopup().SetChoiceLock(m_appLock);
    // Stored before Popup, whose callback clears it again. The local pointer also keeps the menu
    // alive if that callback runs before Popup returns.
    m_shownMenu = menu;
    Plugin::CPopupMenuPresenter desktop;
    Plugin::IPluginMenuPresenter* presenter = m_menuPresenter ? m_menuPresenter : &desktop;
    // Moving the pointer into a local empties m_shownMenu first and lets the menu be destroyed at
    // the end of the callback, unless Execute still holds it.
    presenter->Popup(menu->GetPopup(), owner, mouse, [this](int) { const std::shared_ptr<CPluginMenu> closed = std::move(m_shownMenu); });
}

// The operations of the menu's items.

void CLoadAudioPluginAction::ToggleEditor() { SetEditorShownOrReport(!IsEditorShown(), true); }

// Looks the plug-in up again when the item is run, because it may have changed since the menu was
// built. The processor is switched first, then the bypass parameter, if there is one, follows as
// 1.0 or 0.0.
void CLoadAudioPluginAction::ToggleBypass()
{
    const auto* value = MenuValueAs<IAudioPluginPropertyValue>(m_constPluginProperty, Guids::kIAudioPluginPropertyValue);
    Plugin::IAudioPlugin* plugin = MenuLoadedPlugin(value);
    if (!plugin)
        return;
    Plugin::IAudioProcessor& processor = plugin->GetAudioProcessor();
    const bool bypassed = !processor.IsBypassed();
    processor.SetBypass(bypassed);
    if (m_pluginBypass)
        m_pluginBypass->SetValue(bypassed ? 1.0 : 0.0);
}

// The flag itself is switched even without a parameter to store it in; when there is one, the
// change is recorded as a single capture gesture.
void CLoadAudioPluginAction::ToggleTrackUndo()
{
    const bool track = !m_trackUndo.load();
    m_trackUndo.store(track);
    if (!m_trackPluginUndo)
        return;
    m_trackPluginUndo->BeginCapture();
    m_trackPluginUndo->SetValue(track ? 1.0 : 0.0);
    m_trackPluginUndo->EndCapture();
}

void CLoadAudioPluginAction::EditCustomName()
{
    if (!m_pluginCustomName || !m_widget)
        return;
    // Destroys a dialog left from an earlier rename before the new one is made, so two never edit
    // the same name.
    m_nameEditDialog.reset();
    m_nameEditDialog = std::make_unique<DataModel::GUIWidgets::CGUISysStringFineEditDialog>(m_pluginCustomName);
    DataModel::GUIWidgets::CGUISysStringFineEditDialog& dialog = *m_nameEditDialog;
    dialog.SetEditBoxWidth(kMenuNameEditWidth);
    dialog.Show(false);
    if (!dialog.CreateInWidget(*m_widget))
        return;
    dialog.SetPosition(m_nameEditDialogPosition);
    dialog.SetTopMost();
    // The dialog writes the name and closes itself when the editing is over; nothing waits for it.
    dialog.ShowModal({});
}

// Starts an edit on a copy of the value's routing and returns while the window may still be open.
// The pieces live together in m_ioEdit, and EndAudioIOEdit later decides whether the copy is put
// into effect.
void CLoadAudioPluginAction::EditAudioIO()
{
    if (!m_pluginProperty)
        return;
    const auto* value = MenuValueAs<IAudioPluginPropertyValue>(m_pluginProperty, Guids::kIAudioPluginPropertyValue);
    Plugin::IAudioPlugin* plugin = MenuLoadedPlugin(value);
    if (!plugin)
        return;
    // The larger count is used for both directions: 2 connected inputs and 6 connected outputs
    // give the window 6 host channels each way.
    const int hostChannels = std::max(MenuChannelCount(m_connectedInputsCount), MenuChannelCount(m_connectedOutputsCount));
    const char* customName = m_pluginCustomName ? m_pluginCustomName->GetValue() : nullptr;
    // An empty custom name counts as none, so the value's own name is used. A custom name "Lead"
    // gives the title "Lead Audio I/O".
    std::string title = customName && *customName ? customName : value->GetName().GetString();
    title += " Audio I/O";
    m_ioEdit.reset();
    auto edit = std::make_unique<SAudioIOEdit>();
    edit->routing = value->GetIOMap();
    // Remembered to tell later whether the property still holds the same value.
    edit->value = value;
    edit->window = std::make_unique<CAudioPluginIOWindow>(edit->routing, plugin->GetAudioProcessor(), hostChannels, hostChannels);
    edit->window->SetTitle(title.c_str());
    // Serves as the identity of this edit in the callback; it is compared there but not
    // dereferenced.
    const SAudioIOEdit* shown = edit.get();
    // Must happen before Run, since EndAudioIOEdit accepts an answer only for the edit found in
    // m_ioEdit.
    m_ioEdit = std::move(edit);
    // Nothing waits for the window: the user's answer is applied when it closes.
    const std::weak_ptr<CLoadAudioPluginAction*> self = m_self;
    // The callback holds a weak reference, so an answer that arrives after the action is gone is
    // dropped. A false result from Run discards the edit at once.
    if (!m_ioEdit->window->Run(m_widget, [self, shown](bool confirmed) {
            if (const auto action = self.lock(); action && *action)
                (*action)->EndAudioIOEdit(shown, confirmed);
        }))
        m_ioEdit.reset();
}

void CLoadAudioPluginAction::EndAudioIOEdit(const SAudioIOEdit* shown, bool confirmed)
{
    // Ignores the answer of an edit that has been replaced by a newer one or already ended.
    if (!m_ioEdit || m_ioEdit.get() != shown)
        return;
    const std::unique_ptr<SAudioIOEdit> edit = std::move(m_ioEdit);
    edit->window.reset();
    // The property may have taken another value while the window was up: the edit belongs to the
    // value it started from.
    System::CScopedLock lock(m_appLock);
    const IAudioPluginPropertyValue* value = edit->value;
    // The order of the tests matters: the value is dereferenced for its routing only after the
    // property is known to hold that same object. Cancelling, a replaced value and an unchanged
    // routing all end here without a capture.
    if (!confirmed || !m_pluginProperty ||
        MenuValueAs<IAudioPluginPropertyValue>(m_pluginProperty, Guids::kIAudioPluginPropertyValue) != value ||
        edit->routing == value->GetIOMap())
        return;
    // The routing is changed by setting a whole new value, not by altering the current one, so the
    // property sees an ordinary value change.
    std::unique_ptr<IAudioPluginPropertyValue> routed = MakeRoutedCopy(*value, edit->routing);
    if (!routed)
        return;
    m_pluginProperty->BeginCapture();
    m_pluginProperty->SetValue(*routed);
    m_pluginProperty->EndCapture();
}

// Clones a value by writing it to an XML object and reading that into a new object of the same
// type, then gives the clone the new routing. Returns null if any stage fails, leaving the
// original as it was; a failed write is also logged when there is a log.
std::unique_ptr<IAudioPluginPropertyValue> CLoadAudioPluginAction::MakeRoutedCopy(const IAudioPluginPropertyValue& value,
                                                                                const DSP::CProcessorIOMap& routing)
{
    using DataModel::Objects::IDynamicPropertyValue;
    Serialization::CXmlDataObject stored("PluginValue", Serialization::kXmlAttributeMode);
    if (!value.SerializeTo(stored)) {
        if (m_messageLog)
            m_messageLog->LogMessage(Core::IMessageLog::kError,
                                     "The hosted plug-in's state could not be written: its routing is unchanged.", 0);
        return nullptr;
    }
    std::unique_ptr<IDynamicPropertyValue> created(
        static_cast<IDynamicPropertyValue*>(Runtime::CreateObject(value.GetTypeID(), Guids::kIDynamicPropertyValue)));
    auto* hosted = created ? static_cast<IAudioPluginPropertyValue*>(created->GetInterface(Guids::kIAudioPluginPropertyValue))
                           : nullptr;
    if (!hosted)
        return nullptr;
    // The new value is connected before its state is read, so the reading takes place on an object
    // already attached to its surroundings.
    ConnectNewValue(*created);
    if (!created->DeSerializeFrom(stored))
        return nullptr;
    // Comes after reading the stored state, so that the edited routing is the last one applied.
    hosted->SetIOMap(routing);
    // Both pointers refer to the same object through different interfaces. Ownership is given up
    // here and taken by the returned pointer, so that just one of them deletes it.
    created.release();
    return std::unique_ptr<IAudioPluginPropertyValue>(hosted);
}

// Works on a copy of the table: this plug-in's entries are cleared, its parameters are mapped in
// order, and the result is stored in one step. Entries of other plug-ins keep their slots. An
// index of -1 leads to no mapping at all.
void CLoadAudioPluginAction::MapAllParams()
{
    if (!m_paramMappingProperty)
        return;
    m_paramMappingProperty->BeginCapture();
    CParamsMappingTable table;
    if (const auto* current = MenuValueAs<CParamsMappingTable>(m_paramMappingProperty, Guids::kCParamsMappingTable))
        table = *current;
    CParamsMappingTable::Entries& entries = table.GetEntries();
    for (int slot = 0; slot < entries.GetSize(); ++slot)
        if (entries[slot].pluginPropIndex == m_inputPropertyIndex)
            entries[slot].Clear();
    bool shortOfControls = false;
    const auto* value = MenuValueAs<IAudioPluginPropertyValue>(m_constPluginProperty, Guids::kIAudioPluginPropertyValue);
    if (Plugin::IAudioPlugin* plugin = m_inputPropertyIndex != -1 ? MenuLoadedPlugin(value) : nullptr) {
        const int count = plugin->GetAudioProcessor().GetParams().GetCount();
        // Stops at the first parameter MapParameter refuses; those mapped before it stay in the
        // table and are stored.
        for (int index = 0; index < count && !shortOfControls; ++index)
            shortOfControls = !MapParameter(table, index);
    }
    if (shortOfControls && m_messageString) {
        m_messageString->BeginCapture();
        m_messageString->SetValue(kMenuNotEnoughControlsMessage);
        m_messageString->EndCapture();
    }
    m_paramMappingProperty->SetValue(table);
    m_paramMappingProperty->EndCapture();
    // What was mapped is stored before the user is told, so no gesture stays open while the box waits.
    if (shortOfControls && !m_messageString && m_widget)
        System::ShowWarningMessage(MenuDialogOwner(m_widget), kMenuNotEnoughControlsText, kMenuNotEnoughControlsCaption);
}

// Serves the parameter items, which pass their index, and the reset item, which passes -1. A
// refused mapping is reported in an error box if there is a widget to own it.
void CLoadAudioPluginAction::ToggleParamAssignment(int paramIndex)
{
    if (!m_paramMappingProperty)
        return;
    if (!MapParameterInTable(paramIndex) && m_widget)
        System::ShowErrorMessage(MenuDialogOwner(m_widget), kMenuMappingFailedText, kMenuMappingFailedCaption);
}

// Handles a pick from the shared folder menu, whose builder was given m_pickedFilePath. The path
// must be handed to the load action before it is executed; mapping and the editor follow, since
// both concern the plug-in just loaded.
void CLoadAudioPluginAction::OnPluginFileChosen()
{
    if (!m_directoryMenu || !m_loadObjectAction)
        return;
    const char* path = m_pickedFilePath.GetValue();
    // A null path becomes an empty string, so the load action is always given a valid pointer.
    m_loadObjectAction->SetFilePath(path ? path : "");
    m_loadObjectAction->Execute();
    MapParameterInTable(-1);
    // An editor window that already exists is left as it is; otherwise one is requested for the
    // new plug-in.
    if (!(m_editorWindow && m_editorWindow->IsCreated()))
        SetEditorShownOrReport(true, true);
}

} // namespace Corvel::Audio::PluginHost
