// The plug-in menu of the load-plug-in action, recorded instead of shown: its tree for a slot
// without a plug-in, with a missing, a loaded and a read-only one, with copy and paste off, with
// MIDI ports and routes, with long lists in pages and with mapped parameters; what its own items
// do; and the application lock, which the items run under but which nothing holds while the user
// chooses or while a dialog an item opens is up.

#include "audio/plugin/gui/MenuRecorder.h"
#include "audio/pluginhost/support/LoadPluginActionFixture.h"
#include "gui/FileDialogTestSupport.h"

#include "appengine/ui/widget/GUISkinWidget.h"
#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "gui/WindowTestSupport.h"
#include "gui/widgets/NativeWidget.h"
#include "serialization/ObjectClipboard.h"
#include "support/HangLimit.h"
#include "support/LockProbe.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace PluginMenuTesting {

using namespace LoadPluginActionTesting;
using MenuTesting::CMenuRecorder;
using PluginHost::CLoadAudioPluginAction;
namespace W = Corvel::GUI::Windows;

// A preset list of the tests' own.
class CMenuPresets : public Plugin::IPresets {
public:
    class CPreset : public Plugin::IPreset {
    public:
        CPreset(std::string name, std::vector<std::string>& loaded) : m_name(std::move(name)), m_loaded(loaded) {}
        const char* GetName() const override { return m_name.c_str(); }
        bool Load() override
        {
            m_loaded.push_back(m_name);
            return true;
        }

    private:
        std::string m_name;
        std::vector<std::string>& m_loaded;
    };

    explicit CMenuPresets(int count)
    {
        for (int i = 1; i <= count; ++i)
            m_presets.push_back(std::make_unique<CPreset>("Preset " + std::to_string(i), loaded));
    }
    int GetCount() const override { return static_cast<int>(m_presets.size()); }
    const Plugin::IPreset* GetItem(int index) const override { return m_presets[static_cast<size_t>(index)].get(); }
    Plugin::IPreset* GetItem(int index) override { return m_presets[static_cast<size_t>(index)].get(); }

    std::vector<std::string> loaded;

private:
    std::vector<std::unique_ptr<CPreset>> m_presets;
};

class CPresetsPlugin : public PluginHostTesting::CFakeAudioPlugin {
public:
    explicit CPresetsPlugin(int presets) : CFakeAudioPlugin("Presets"), presetList(presets) {}
    Plugin::IPresets& GetPresets() override { return presetList; }
    CMenuPresets presetList;
};

// A fake value whose plug-in has that many presets; its clones share the plug-in.
class CPresetsValue : public CFakeHostedValue {
public:
    explicit CPresetsValue(int presets) : CFakeHostedValue("Presets", false)
    {
        plugin = new CPresetsPlugin(presets);
        SetPluginInstance(plugin);
    }
    CPresetsPlugin* plugin = nullptr;
};

// Message boxes (they return at once: nothing holds a lock while the user reads them).
class CBoxRecorder : public CorvelTest::CNullDesktop {
public:
    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        boxes.push_back(std::string(caption) + ": " + text);
        return System::kMessageBoxOK;
    }
    Core::C2DPoint GetCursorPosition() override { return cursor; }
    std::vector<std::string> boxes;
    Core::C2DPoint cursor{150, 100};
};

constexpr unsigned kMenuProbeMessage = W::Messages::kApp + 41;
std::function<void()>* g_menuProbe = nullptr;

Platform::MessageResult MenuOwnerProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                           Platform::MessageLParam lParam)
{
    if (message == kMenuProbeMessage && g_menuProbe)
        (*g_menuProbe)();
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Stands for the framework's popup menu while a host's loop goes on: the test's loop serves the
// queue until a message posted to the owner has played the user, then the recorder chooses.
class CWaitingPresenter : public Audio::Plugin::IPluginMenuPresenter {
public:
    CWaitingPresenter(CMenuRecorder& recorder, std::function<void()> whileWaiting)
        : m_recorder(recorder), m_whileWaiting(std::move(whileWaiting))
    {
    }
    void Popup(GUI::CPopupMenu& menu, Platform::WindowHandle owner, const Core::C2DPoint& screen,
               std::function<void(int)> onChosen) override
    {
        bool running = true;
        std::function<void()> probe = [&] {
            m_whileWaiting();
            running = false;
        };
        g_menuProbe = &probe;
        W::PostMessage(owner, kMenuProbeMessage, 0, 0);
        W::RunMessagesUntil([&] { return !running; }, TestSupport::kHangLimitMs);
        g_menuProbe = nullptr;
        m_recorder.Popup(menu, owner, screen, std::move(onChosen));
    }

private:
    CMenuRecorder& m_recorder;
    std::function<void()> m_whileWaiting;
};

// The skin's model as the fixture makes it, plus the skin widget over a window of the tests, and
// optionally a read-only plug-in property (no writable view of it).
class CModelWithWidget : public AppEngine::IAppModelConnect {
public:
    CModelWithWidget(CHeadlessModel& model, GUI::IWidget* widget) : m_model(model)
    {
        m_widget.AddInterface<GUI::IWidget>(widget, false, AppEngine::kIWidgetId);
        m_readOnlyPlugin.AddInterface<Objects::IConstCaptureCustomProperty>(&model.Property(Ids::kPlugin), false);
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        const std::string name = id ? id : "";
        if (name == "corvelUI.widget")
            return &m_widget;
        if (readOnlyPlugin && name == Ids::kPlugin)
            return &m_readOnlyPlugin;
        return m_model.GetObject(id);
    }
    System::IThreadInvoker* GetThreadInvoker() override { return m_model.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_model.GetTimerProvider(); }

    bool readOnlyPlugin = false;

private:
    CHeadlessModel& m_model;
    Runtime::CDynamicObject m_widget;
    Runtime::CDynamicObject m_readOnlyPlugin;
};

// The lines below an item of a recorded tree, shown as "> " label (label with its "[x] " or
// "(off) " marks), at any depth; without the item's indentation.
std::string MenuSubTree(const std::string& tree, const std::string& label)
{
    for (size_t lineStart = 0; lineStart < tree.size();) {
        const size_t lineEnd = tree.find('\n', lineStart);
        const std::string line = tree.substr(lineStart, lineEnd - lineStart);
        const size_t depth = line.find_first_not_of(' ');
        lineStart = lineEnd + 1;
        if (depth == std::string::npos || line.substr(depth) != "> " + label)
            continue;
        const std::string inner(depth + 2, ' ');
        std::string lines;
        while (lineStart < tree.size() && tree.compare(lineStart, inner.size(), inner) == 0) {
            const size_t end = tree.find('\n', lineStart);
            lines += tree.substr(lineStart + inner.size(), end - lineStart - inner.size() + 1);
            lineStart = end + 1;
        }
        return lines;
    }
    return "(no sub-menu " + label + ")";
}

// The top level of a recorded tree.
std::string MenuTopLevel(const std::string& tree)
{
    std::string lines;
    for (size_t lineStart = 0; lineStart < tree.size();) {
        const size_t lineEnd = tree.find('\n', lineStart);
        if (tree[lineStart] != ' ')
            lines += tree.substr(lineStart, lineEnd - lineStart + 1);
        lineStart = lineEnd + 1;
    }
    return lines;
}

std::string MenuChannels(const std::vector<int>& ticked)
{
    std::string lines;
    for (int channel = 1; channel <= 16; ++channel) {
        const bool on = std::find(ticked.begin(), ticked.end(), channel) != ticked.end();
        lines += std::string(on ? "[x] " : "") + "Channel " + std::to_string(channel) + "\n";
    }
    return lines;
}

// The first window of that class below a window, depth first; null when none.
Platform::WindowHandle FindMenuTestWindow(Platform::WindowHandle parent, const char* className)
{
    for (Platform::WindowHandle child : W::GetChildren(parent)) {
        if (W::GetClassName(child) == className)
            return child;
        if (Platform::WindowHandle found = FindMenuTestWindow(child, className))
            return found;
    }
    return nullptr;
}

class PluginMenu : public CLoadPluginActionFixture {
protected:
    PluginMenu()
    {
        System::SetSystemClipboard(&clipboard);
        m_previousDesktop = System::SetDesktopServices(&boxes);
        m_owner = W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::PluginMenuOwner", &MenuOwnerProcedure),
                                  W::Styles::kVisible, Core::C2DRectangle(0, 0, 400, 300), nullptr, nullptr);
        // The skin widget is a child of the editor's window, as in a plug-in's editor.
        m_skin = W::CreateWindow(CorvelTest::PlainWindowClass(), W::Styles::kVisible | W::Styles::kChild,
                                 Core::C2DRectangle(0, 0, 400, 300), m_owner, nullptr);
        m_connect = std::make_unique<CModelWithWidget>(model, GUI::CWidgetAdapter::FromHandle(m_skin));
        // The flags the menu writes are switches.
        for (const char* flag : {Ids::kBypass, Ids::kTrackUndo})
            model.Param(flag).GetWritableInfo().SetMax(1.0);
    }
    ~PluginMenu() override
    {
        g_menuProbe = nullptr;
        Destroy();
        W::DestroyWindow(m_owner);
        System::SetDesktopServices(m_previousDesktop);
        System::SetSystemClipboard(nullptr);
    }

    // Makes and connects the action with the widget, the recorder presenting its menus.
    CLoadAudioPluginAction& Connected(const Containers::IConstNamedAttributes& attributes)
    {
        Create(attributes);
        action->Connect(*m_connect);
        action->SetMenuPresenter(&recorder);
        return *action;
    }
    CLoadAudioPluginAction& Connected() { return Connected(Attributes()); }

    // The tree of one run of the menu; with a choice, that item runs.
    std::string Run(std::vector<std::string> choice = {})
    {
        recorder.tree.clear();
        recorder.choice = std::move(choice);
        action->Execute();
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs()); // an item's dialog answers from the queue
        return recorder.tree;
    }

    // A plug-in on the clipboard, so that the paste items are enabled.
    void CopyAPlugin()
    {
        Audio::VSTHost::CVSTPluginPropertyValue value;
        Serialization::CObjectClipboard objects(clipboard);
        ASSERT_TRUE(objects.CopyTypedObject(value, nullptr, nullptr));
    }

    // Names the fake plug-in's parameters P0, P1 ... and the slots' controls Cutoff, Drive ...
    void NameParameters()
    {
        Plugin::IPluginParams& params = CurrentFake()->GetFake()->GetAudioProcessor().GetParams();
        for (int i = 0; i < params.GetCount(); ++i)
            dynamic_cast<Objects::CCaptureParam&>(*params.GetItem(i)).GetWritableInfo().SetName(("P" + std::to_string(i)).c_str());
        const char* controls[] = {"Cutoff", "Drive"};
        for (int i = 0; i < kSlots; ++i)
            model.Param(SlotId("slot", i)).GetWritableInfo().SetName(controls[i]);
    }

    void SetMapping(const std::vector<std::pair<int, int>>& entries)
    {
        PluginHost::CParamsMappingTable table(static_cast<int>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
            table.GetEntries()[static_cast<int>(i)] = {entries[i].first, entries[i].second};
        model.Property(Ids::kMapping).SetValue(table);
    }

    // Runs user inside the next modal loop, as the user's input would.
    void WhileModal(std::function<void()> user)
    {
        m_user = std::move(user);
        g_menuProbe = &m_user;
        W::PostMessage(m_owner, kMenuProbeMessage, 0, 0);
    }
    Platform::WindowHandle Owner() const { return m_owner; }

    System::CInProcessClipboard clipboard;
    CBoxRecorder boxes;
    CMenuRecorder recorder;
    std::unique_ptr<CModelWithWidget> m_connect;

private:
    Platform::WindowHandle m_owner = nullptr;
    Platform::WindowHandle m_skin = nullptr;
    System::IDesktopServices* m_previousDesktop = nullptr;
    std::function<void()> m_user;
};

TEST_F(PluginMenu, WithoutAPluginOnlyLoadingPastingAndUndoTrackingAreOffered)
{
    Connected();
    EXPECT_EQ(Run(), "Load VST...\n"
                     "Load VST3...\n"
                     "(off) Paste\n"
                     "(off) Paste with Map\n"
                     "---\n"
                     "[x] Track Undo\n");
    // A plug-in on the clipboard enables "Paste"; "Paste with Map" also needs a parameter map.
    CopyAPlugin();
    EXPECT_NE(Run().find("\nPaste\n(off) Paste with Map\n"), std::string::npos) << recorder.tree;
}

TEST_F(PluginMenu, AMissingPluginOffersInformationRelocationForItsFormatAndRemoval)
{
    Connected();
    const std::string missing = "/usr/lib/vst/corvel-no-such-plugin.so";
    ASSERT_FALSE(PointAtVST2Module(missing));
    CopyAPlugin();
    EXPECT_EQ(Run(), "More Info\n"
                     "Relocate...\n"
                     "(off) Bypass\n"
                     "---\n"
                     "Load VST...\n"
                     "Load VST3...\n"
                     "Paste\n"
                     "(off) Paste with Map\n"
                     "No Plug-in\n"
                     "---\n"
                     "[x] Track Undo\n");
    // "More Info" tells why the plug-in is not there.
    Run({"More Info"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].rfind("Error Loading ", 0), 0u) << boxes.boxes[0];
    EXPECT_NE(boxes.boxes[0].find(missing), std::string::npos) << boxes.boxes[0];

    // A missing plug-in of a format of the tests' own has nothing to relocate it with.
    PointAtMissingPlugin("Gone");
    EXPECT_EQ(Run().substr(0, std::string("More Info\n(off) Bypass\n---\n").size()), "More Info\n(off) Bypass\n---\n");
}

TEST_F(PluginMenu, ALoadedPluginOffersItsWholeControlPanel)
{
    Connected();
    PointAtFakePlugin("Reverb", 3);
    ASSERT_TRUE(action->IsPluginLoaded());
    NameParameters();
    const std::string tree = Run();
    EXPECT_EQ(MenuTopLevel(tree), "Show Editor\n"
                                  "Bypass\n"
                                  "> Presets\n"
                                  "Cut\n"
                                  "Copy\n"
                                  "Center Editor\n"
                                  "---\n"
                                  "Load VST...\n"
                                  "Load VST3...\n"
                                  "(off) Paste\n"
                                  "(off) Paste with Map\n"
                                  "No Plug-in\n"
                                  "---\n"
                                  "> Params Map\n"
                                  "> MIDI Input\n"
                                  "> MIDI Output\n"
                                  "Audio I/O...\n"
                                  "---\n"
                                  "Rename...\n"
                                  "[x] Track Undo\n");
    // A plug-in without presets still has its preset files.
    EXPECT_EQ(MenuSubTree(tree, "Presets"), "Load Preset...\nSave Preset As...\n");
    EXPECT_EQ(MenuSubTree(tree, "Params Map"), "Map All Params\n"
                                               "Learn Mode (Off)\n"
                                               "Reset All Assignments\n"
                                               "---\n"
                                               "P0\n"
                                               "P1\n"
                                               "P2\n");
    EXPECT_EQ(MenuSubTree(tree, "MIDI Output"), "[x] None\nAll Outputs\n---\nOut A\n");
}

TEST_F(PluginMenu, AReadOnlyPluginPropertyCannotBeChangedFromTheMenu)
{
    m_connect->readOnlyPlugin = true;
    Connected();
    PointAtFakePlugin("Reverb", 3);
    ASSERT_TRUE(action->IsPluginLoaded());
    EXPECT_EQ(MenuTopLevel(Run()), "> Presets\n"
                                   "Copy\n"
                                   "Center Editor\n"
                                   "---\n"
                                   "> Params Map\n"
                                   "> MIDI Input\n"
                                   "> MIDI Output\n"
                                   "---\n"
                                   "Rename...\n"
                                   "[x] Track Undo\n");
}

TEST_F(PluginMenu, CopyAndPasteOffLeavesOutEveryClipboardItem)
{
    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("enable_copy_paste", "false");
    Connected(attributes);
    CopyAPlugin();
    EXPECT_EQ(Run(), "Load VST...\nLoad VST3...\n---\n[x] Track Undo\n");
    PointAtFakePlugin("Reverb", 3);
    const std::string top = MenuTopLevel(Run());
    for (const char* item : {"Copy", "Paste", "Paste with Map"})
        EXPECT_EQ(top.find(std::string("\n") + item + "\n"), std::string::npos) << item << " in\n" << top;
    EXPECT_NE(top.find("\nCut\n"), std::string::npos) << "cutting is not copying to the clipboard:\n" << top;
}

TEST_F(PluginMenu, MIDIRoutesOfThisPluginAreTicked)
{
    Connected();
    PointAtFakePlugin("Synth", 1);
    Audio::MIDI::CMIDIRoutingTable routes;
    using Route = Audio::MIDI::CMIDIRoutingTable::MIDIConnection;
    const int self = action->GetInputPropertyIndex();
    routes.Connect(Route(0, 0, 1, self, 2));
    routes.Connect(Route(0, 0, 1, self, 3));
    // Routes of another plug-in, from a port that does not exist and between plug-ins count for nothing.
    routes.Connect(Route(0, 1, 1, self + 1, 0));
    routes.Connect(Route(0, 7, 1, self, 0));
    routes.Connect(Route(1, self + 1, 1, self, 0));
    routes.Connect(Route(1, self, 0, 0, 0));
    model.Property(Ids::kMIDIRouting).SetValue(routes);

    const std::string tree = Run();
    EXPECT_NE(MenuTopLevel(tree).find("> [x] MIDI Input\n> [x] MIDI Output\n"), std::string::npos) << tree;
    const std::string inputs = MenuSubTree(tree, "[x] MIDI Input");
    EXPECT_EQ(MenuTopLevel(inputs), "None\nAll Inputs\n---\n> [x] In A\n> In B\n");
    EXPECT_EQ(MenuSubTree(inputs, "[x] In A"), "None\nAll Channels\n---\n" + MenuChannels({2, 3}));
    EXPECT_EQ(MenuSubTree(inputs, "In B"), "[x] None\nAll Channels\n---\n" + MenuChannels({}));
    EXPECT_EQ(MenuSubTree(tree, "[x] MIDI Output"), "None\n[x] All Outputs\n---\n[x] Out A\n");

    // Every port on all channels.
    routes = Audio::MIDI::CMIDIRoutingTable();
    routes.Connect(Route(0, 0, 1, self, 0));
    routes.Connect(Route(0, 1, 1, self, 0));
    model.Property(Ids::kMIDIRouting).SetValue(routes);
    const std::string all = MenuSubTree(Run(), "[x] MIDI Input");
    EXPECT_EQ(MenuTopLevel(all), "None\n[x] All Inputs\n---\n> [x] In A\n> [x] In B\n");
    EXPECT_EQ(MenuSubTree(all, "[x] In B"), "None\n[x] All Channels\n---\n" + MenuChannels({}));
}

TEST_F(PluginMenu, WithoutPortsOrAPropertyIndexThereIsNoRoutingNorMapping)
{
    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("midi_input_ports", "");
    Connected(attributes);
    PointAtFakePlugin("Synth", 1);
    std::string top = MenuTopLevel(Run());
    EXPECT_EQ(top.find("MIDI Input"), std::string::npos) << top;
    EXPECT_NE(top.find("> MIDI Output\n"), std::string::npos) << top;

    // A plug-in property whose identifier gives no index.
    model.AddProperty("plugin");
    attributes = Attributes();
    attributes.SetAttribute("plugin_property_id", "plugin");
    Connected(attributes);
    model.Property("plugin").SetValue(CFakeHostedValue("Synth", true, 1));
    ASSERT_TRUE(action->IsPluginLoaded());
    top = MenuTopLevel(Run());
    for (const char* menu : {"Params Map", "MIDI Input", "MIDI Output"})
        EXPECT_EQ(top.find(menu), std::string::npos) << menu << " in\n" << top;
}

TEST_F(PluginMenu, LongListsGoIntoPagesOfTwenty)
{
    Connected();
    const struct {
        int presets;
        std::string list; // after the file items and the separator
    } cases[] = {
        {20, [] {
             std::string lines;
             for (int i = 1; i <= 20; ++i)
                 lines += "Preset " + std::to_string(i) + "\n";
             return lines;
         }()},
        {21, "> Preset 1 ...\n> Preset 21 ...\n"},
    };
    for (const auto& c : cases) {
        CPresetsValue value(c.presets);
        PointAt(value);
        const std::string presets = MenuSubTree(Run(), "Presets");
        EXPECT_EQ(MenuTopLevel(presets), "Load Preset...\nSave Preset As...\n---\n" + c.list) << c.presets;
    }
    const std::string presets = MenuSubTree(recorder.tree, "Presets");
    EXPECT_EQ(MenuSubTree(presets, "Preset 21 ..."), "Preset 21\n");
    EXPECT_EQ(MenuSubTree(presets, "Preset 1 ...").size(), std::string("Preset 1\n").size() * 9 +
                                                                std::string("Preset 10\n").size() * 11);

    // A preset entry applies its preset.
    CPresetsValue value(21);
    PointAt(value);
    Run({"Presets", "Preset 21 ...", "Preset 21"});
    EXPECT_EQ(value.plugin->presetList.loaded, std::vector<std::string>{"Preset 21"});
}

TEST_F(PluginMenu, ParametersShowTheControlTheyAreMappedToAndTheirPagesAreTicked)
{
    Connected();
    PointAtFakePlugin("Synth", 25);
    NameParameters();
    const int self = action->GetInputPropertyIndex();
    // Slot 1 drives P3; slot 5 (the skin has two) P22; slot 0 belongs to another plug-in. A later
    // entry for the same parameter wins.
    SetMapping({{self + 1, 3}, {self, 3}, {self, 40}, {-1, -1}, {self, 22}, {self, 22}});
    const std::string map = MenuSubTree(Run(), "[x] Params Map");
    EXPECT_EQ(MenuTopLevel(map), "Map All Params\n"
                                 "Learn Mode (Off)\n"
                                 "Reset All Assignments\n"
                                 "---\n"
                                 "> [x] P0 ...\n"
                                 "> [x] P20 ...\n");
    const std::string firstPage = MenuSubTree(map, "[x] P0 ...");
    EXPECT_NE(firstPage.find("\nP2\n[x] P3 (Drive)\nP4\n"), std::string::npos) << firstPage;
    EXPECT_EQ(MenuSubTree(map, "[x] P20 ..."), "P20\nP21\n[x] P22 (Assign # 5)\nP23\nP24\n");

    // Without any assignment of this plug-in nothing is ticked.
    SetMapping({{self + 1, 3}});
    EXPECT_NE(Run().find("> Params Map\n"), std::string::npos) << recorder.tree;
    // A mapping property of another class counts as empty.
    model.Property(Ids::kMapping).SetValue(Audio::MIDI::CMIDIRoutingTable());
    EXPECT_NE(Run().find("> Params Map\n"), std::string::npos) << recorder.tree;
}

TEST_F(PluginMenu, AParameterlessPluginHasAGreyedParamsMap)
{
    Connected();
    PointAtFakePlugin("Box", 0);
    EXPECT_NE(Run().find("> (off) Params Map\n"), std::string::npos) << recorder.tree;
}

TEST_F(PluginMenu, TheSharedFolderMenuLoadsThePickedFileIntoThisSlot)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "plugin-menu-folder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "empty");
    std::filesystem::create_directories(folder / "presets");
    std::ofstream(folder / "presets" / "Warm.preset") << "not a stored plug-in";
    auto withFolder = [this](const std::filesystem::path& directory) {
        Containers::CNamedAttributes attributes = Attributes();
        attributes.SetAttribute("load_save_object_id", Ids::kPlugin);
        attributes.SetAttribute("load_save_directories", directory.c_str());
        attributes.SetAttribute("load_save_file_types", "*.preset");
        return attributes;
    };

    Connected(withFolder(folder / "empty"));
    EXPECT_EQ(MenuTopLevel(Run()).substr(0, 27), "> (off) Select\nLoad VST...\n") << recorder.tree;

    Connected(withFolder(folder / "presets"));
    PointAtMissingPlugin("Gone");
    const std::string tree = Run();
    EXPECT_NE(tree.find("No Plug-in\n---\n") , std::string::npos) << tree;
    EXPECT_NE(tree.find("(off) Bypass\n---\n> Select\n  Warm\nLoad VST...\n"), std::string::npos) << tree;
    // Picking the file runs the load (which reports that this file holds no plug-in) and then
    // asks for the editor, which reports the plug-in that is still missing.
    Run({"Select", "Warm"});
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0], "Load File Error: Could not load data from file.");
    EXPECT_EQ(boxes.boxes[1].rfind("Error Loading Gone", 0), 0u) << boxes.boxes[1];
    // Between runs the shared menu is no longer bound to this action.
    GUI::CMenu& shared = action->GetDirectoryMenu()->Get()->menu;
    GUI::CMenu outside("Outside");
    outside.AddSubMenu(shared, false);
    MenuTesting::CMenuRecorder direct;
    GUI::CPopupMenu popup;
    popup.AddSubMenu(outside, false);
    direct.choice = {"Outside", "Select", "Warm"};
    direct.Popup(popup, nullptr, {}, nullptr);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    std::filesystem::remove_all(folder);
}

TEST_F(PluginMenu, TheLearnItemFollowsTheLearnMode)
{
    Connected();
    PointAtFakePlugin("Synth", 2);
    const bool initially = action->IsLearnMode();
    for (int run = 0; run < 2; ++run) {
        const bool learning = action->IsLearnMode();
        const std::string map = MenuSubTree(Run(), "Params Map");
        EXPECT_NE(map.find(learning ? "\n[x] Learn Mode (On)\n" : "\nLearn Mode (Off)\n"), std::string::npos) << map;
        Run({"Params Map", learning ? "Learn Mode (On)" : "Learn Mode (Off)"});
    }
    EXPECT_EQ(action->IsLearnMode(), initially) << "two toggles";
}

TEST_F(PluginMenu, MapAllParamsReplacesThisPluginsAssignmentsInOneEditAndReportsAShortageOnce)
{
    const int self = 1;
    SetMapping({{self + 1, 0}, {self, 4}});
    Connected();
    PointAtFakePlugin("Synth", 5);
    ASSERT_EQ(action->GetInputPropertyIndex(), self);
    // Each parameter mapped says so in the message string; the shortage is what must come once.
    int messages = 0;
    int mappingEdits = 0;
    int mappingWrites = 0;
    CorvelTest::CFunctionCommand countMessage([&] {
        if (model.Text(Ids::kMessage) == "Not enough controls for all parameters.")
            ++messages;
    });
    CorvelTest::CFunctionCommand countEdit([&mappingEdits] { ++mappingEdits; });
    CorvelTest::CFunctionCommand countWrite([&mappingWrites] { ++mappingWrites; });
    model.String(Ids::kMessage).GetValueChangedEventProvider().AddListener(&countMessage);
    model.Property(Ids::kMapping).GetEndCaptureEventProvider().AddListener(&countEdit);
    model.Property(Ids::kMapping).GetValueChangedEventProvider().AddListener(&countWrite);
    Run({"Params Map", "Map All Params"});
    model.String(Ids::kMessage).GetValueChangedEventProvider().RemoveListener(&countMessage);
    model.Property(Ids::kMapping).GetEndCaptureEventProvider().RemoveListener(&countEdit);
    model.Property(Ids::kMapping).GetValueChangedEventProvider().RemoveListener(&countWrite);

    EXPECT_EQ(model.Text(Ids::kMessage), "Not enough controls for all parameters.");
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(boxes.boxes.empty()) << "the message string tells it";
    EXPECT_EQ(mappingEdits, 1);
    EXPECT_EQ(mappingWrites, 1);
    const auto& table = dynamic_cast<const PluginHost::CParamsMappingTable&>(model.Property(Ids::kMapping).GetValue());
    const auto& entries = table.GetEntries();
    ASSERT_GE(entries.GetSize(), 1);
    EXPECT_TRUE(entries[0] == PluginHost::CParamsMappingTable::PluginParamIndex(self + 1, 0)) << "another plug-in's slot stays";
    // This plug-in's old assignment went; the one free slot now drives its first parameter.
    ASSERT_EQ(entries.GetSize(), 2);
    EXPECT_TRUE(entries[1] == PluginHost::CParamsMappingTable::PluginParamIndex(self, 0));
}

TEST_F(PluginMenu, AParameterThatFindsNoFreeControlIsReportedInABox)
{
    // Both slots drive parameters of another plug-in.
    SetMapping({{2, 0}, {2, 1}});
    Connected();
    PointAtFakePlugin("Synth", 2);
    NameParameters();
    Run({"Params Map", "P0"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "Parameter Mapping Failed: Could not map parameter: all controls are already assigned.");
}

TEST_F(PluginMenu, ItemsRunTheirOperations)
{
    Connected();
    PointAtFakePlugin("Reverb", 3);
    PluginHostTesting::CFakeProcessor& processor = CurrentFake()->GetFake()->GetFakeProcessor();

    Run({"Bypass"});
    EXPECT_TRUE(processor.IsBypassed());
    EXPECT_EQ(model.Param(Ids::kBypass).GetValue(), 1.0);
    EXPECT_NE(Run().find("[x] Bypass\n"), std::string::npos) << recorder.tree;
    Run({"Bypass"});
    EXPECT_FALSE(processor.IsBypassed());
    EXPECT_EQ(model.Param(Ids::kBypass).GetValue(), 0.0);

    int gestures = 0;
    CorvelTest::CFunctionCommand countGesture([&gestures] { ++gestures; });
    model.Param(Ids::kTrackUndo).GetEndCaptureEventProvider().AddListener(&countGesture);
    Run({"Track Undo"});
    EXPECT_EQ(model.Param(Ids::kTrackUndo).GetValue(), 0.0);
    EXPECT_EQ(gestures, 1);
    EXPECT_NE(Run().find("\nTrack Undo\n"), std::string::npos) << "unticked:\n" << recorder.tree;
    Run({"Track Undo"});
    EXPECT_EQ(model.Param(Ids::kTrackUndo).GetValue(), 1.0);
    model.Param(Ids::kTrackUndo).GetEndCaptureEventProvider().RemoveListener(&countGesture);
}

TEST_F(PluginMenu, RenameEditsTheCustomNameWhereTheMenuWasOpened)
{
    Connected();
    PointAtFakePlugin("Reverb", 3);
    Platform::WindowHandle dialog = nullptr;
    Platform::WindowHandle dialogOwner = nullptr;
    Core::C2DPoint at;
    bool lockFree = false;
    WhileModal([&] {
        dialog = W::GetTopLevelWindow(W::GetFocus());
        dialogOwner = W::GetOwner(dialog);
        at = W::GetWindowRectangle(dialog).origin;
        lockFree = CorvelTest::IsFreeForOtherThreads(appLock);
        // The user types a name and presses Enter.
        for (char c : std::string("Lead"))
            W::InjectKey(Platform::Messages::kChar, static_cast<unsigned char>(c), 1);
        W::InjectKeyPress(Platform::VirtualKeys::kReturn);
    });
    Run({"Rename..."});
    // Nothing waits for the dialog: the user types into it once the menu's run returned.
    W::ProcessMessages();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, Owner());
    EXPECT_EQ(dialogOwner, Owner());
    EXPECT_EQ(at, boxes.cursor);
    EXPECT_TRUE(lockFree);
    W::ProcessMessages();
    EXPECT_FALSE(W::IsWindow(dialog)) << "the dialog closes when the editing is over";
    EXPECT_EQ(model.Text(Ids::kCustomName), "Lead");
    EXPECT_EQ(model.Text(Ids::kName), "Lead");
}

TEST_F(PluginMenu, AudioIOSetsANewValueWithTheEditedRouting)
{
    static Runtime::TObjectFactory<CFakeHostedValue, Objects::IDynamicPropertyValue> s_fakeValues;
    static const bool s_registered =
        Runtime::RegisterObjectFactory(kCFakeHostedValue, Guids::kIDynamicPropertyValue, &s_fakeValues);
    ASSERT_TRUE(s_registered);
    Connected();
    std::atomic<bool> firstPluginDeleted{false};
    PointAtFakePlugin("Reverb", 3, &firstPluginDeleted);
    model.String(Ids::kCustomName).SetValue("Lead");
    ASSERT_EQ(CurrentFake()->GetIOMap().GetInputsCount(), -1);

    const struct {
        const char* name;
        bool confirm;
    } cases[] = {{"cancelled", false}, {"confirmed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title;
        bool lockFree = false;
        WhileModal([&] {
            // The window is centred over the editor's window, on top of it.
            const Core::C2DRectangle editor = W::GetWindowRectangle(Owner());
            const Platform::WindowHandle window = W::GetTopLevelWindow(W::WindowFromPoint(
                Core::C2DPoint(editor.GetX() + editor.GetWidth() / 2, editor.GetY() + editor.GetHeight() / 2)));
            title = W::GetWindowText(window);
            lockFree = CorvelTest::IsFreeForOtherThreads(appLock);
            // From "Automatic" to "0 Inputs", then Enter (Ok) or Escape.
            W::SetFocus(FindMenuTestWindow(window, "ComboBox"));
            W::InjectKeyPress(Platform::VirtualKeys::kDown);
            W::InjectKeyPress(c.confirm ? Platform::VirtualKeys::kReturn : Platform::VirtualKeys::kEscape);
        });
        Run({"Audio I/O..."});
        // Nothing waited for the window: it is up, and the value is the same until it closes.
        ASSERT_NE(action->GetAudioIOWindow(), nullptr);
        EXPECT_NE(action->GetAudioIOWindow()->GetHandle(), nullptr);
        EXPECT_FALSE(firstPluginDeleted.load());
        EXPECT_EQ(CurrentFake()->GetIOMap().GetInputsCount(), -1);
        EXPECT_TRUE(CorvelTest::PumpUntil([&] { return action->GetAudioIOWindow() == nullptr; }, TestSupport::kHangLimitMs))
            << "the window goes once it closed";
        EXPECT_EQ(title, "Lead Audio I/O");
        EXPECT_TRUE(lockFree);
        // Only a confirmed edit replaces the value, and with it the plug-in instance.
        EXPECT_EQ(firstPluginDeleted.load(), c.confirm);
        EXPECT_EQ(CurrentFake()->GetIOMap().GetInputsCount(), c.confirm ? 0 : -1);
    }
    // The new value has a plug-in of its own, which the action took.
    EXPECT_NE(CurrentFake()->GetFake(), nullptr);
    EXPECT_TRUE(action->IsPluginLoaded());
}

TEST_F(PluginMenu, WithoutTheWidgetOrTheSampleRateNothingIsShown)
{
    Create();
    action->SetMenuPresenter(&recorder);
    Connect(); // the fixture's model has no widget
    Run();
    EXPECT_EQ(recorder.popups, 0);

    model.Remove("dsp.sample_rate");
    Connected();
    Run();
    EXPECT_EQ(recorder.popups, 0);
}

TEST_F(PluginMenu, TheApplicationLockIsFreeWhileTheUserChoosesAndHeldWhileTheItemRuns)
{
    Connected();
    PointAtFakePlugin("Reverb", 3);
    bool freeWhileChoosing = false;
    CWaitingPresenter presenter(recorder, [&] { freeWhileChoosing = CorvelTest::IsFreeForOtherThreads(appLock); });
    action->SetMenuPresenter(&presenter);
    bool freeWhileRunning = true;
    std::function<void()> probe = [&] { freeWhileRunning = CorvelTest::IsFreeForOtherThreads(appLock); };
    CorvelTest::CFunctionCommand probeCommand(probe);
    model.Param(Ids::kTrackUndo).GetValueChangedEventProvider().AddListener(&probeCommand);
    Run({"Track Undo"});
    model.Param(Ids::kTrackUndo).GetValueChangedEventProvider().RemoveListener(&probeCommand);
    EXPECT_TRUE(freeWhileChoosing);
    EXPECT_FALSE(freeWhileRunning);
    EXPECT_EQ(model.Param(Ids::kTrackUndo).GetValue(), 0.0);
    EXPECT_TRUE(CorvelTest::IsFreeForOtherThreads(appLock)) << "released when the menu is done";
}

TEST_F(PluginMenu, ADialogOfAnItemDoesNotHoldTheApplicationLock)
{
    // Without a message string, a shortage of controls is told in a message box.
    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("message_string_id", "");
    Connected(attributes);
    PointAtFakePlugin("Synth", kSlots + 1);
    Run({"Params Map", "Map All Params"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "Not Enough Controls for All Parameters: All parameters could not be mapped: not enough "
                              "controls available.");
    EXPECT_TRUE(CorvelTest::IsFreeForOtherThreads(appLock));
}

} // namespace PluginMenuTesting
