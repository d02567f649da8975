// The plug-in GUI's menus over the example package: the main menu's entries and the conditions
// that leave some out, the presets menu with its program-change numbering and channel menu, the
// skin choice from the menu, preset copy and paste, and the documents the menu opens.

#include "MenuRecorder.h"
#include "SkinnedPluginTestSupport.h"

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/GUISkinAboutDialog.h"
#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/desktop/Clipboard.h"
#include "serialization/XmlDataObject.h"
#include "support/HangLimit.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace SkinnedPluginTesting;
using MenuTesting::CMenuRecorder;

// Plug-in instances are built over folders below the test's root, and their menus are read as text
// instead of being shown. A recorder set as the GUI's menu presenter writes down the tree, runs
// the item whose labels the test put in its choice, and returns, so the tree is ready as soon as
// the open call comes back. Conditions are varied by copying the GUI's connections, changing the
// copy and setting it. Some tests also put their own program on the search path, or their own
// desktop services in place, and take them away again.
class PluginMenus : public CTestFolderFixture {
protected:
    // The same name gives the same folder, which is how a second instance finds the files a first
    // one left; different names keep two instances apart.
    fs::path Root(const char* name) const { return m_root / name; }
};

// The lines of the first level of a recorded tree.
std::string TopLevel(const std::string& tree)
{
    std::string lines;
    std::istringstream in(tree);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "> Presets" stays, while "  A", indented by the recorder, belongs to a sub-menu and is
    // dropped.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  ", 0) != 0)
            lines += line + "\n";
    return lines;
}

// No choice is set here, so with a fresh recorder the menu is read without running an item.
std::string MainMenu(CSkinnedPlugin& plugin, CMenuRecorder& recorder)
{
    // The GUI keeps using this recorder, so it must live until the last menu opened through it.
    plugin.gui->SetMenuPresenter(&recorder);
    plugin.gui->OpenMenu();
    return TopLevel(recorder.tree);
}

TEST_F(PluginMenus, TheExamplesMainMenuGathersPresetsSkinsHistorySettingsAndAbout)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    CMenuRecorder recorder;
    // No manual file and another maker than the framework's: no "User Manual", no update check.
    EXPECT_EQ(MainMenu(plugin, recorder), "> Presets\n"
                                          "---\n"
                                          "> Preset Skin\n"
                                          "---\n"
                                          "(off) Undo\n"
                                          "(off) Redo\n"
                                          "---\n"
                                          "Preset Settings...\n"
                                          "Global Settings...\n"
                                          "---\n"
                                          "Legal Information\n"
                                          "About\n");
    // "Use Global Skin" is checked and greyed because the instance still uses the global skin.
    // Once another skin has been chosen it appears plain, as the test that chooses Dark checks.
    EXPECT_EQ(recorder.SubTree("Preset Skin"), "Dark\n"
                                               "Default\n"
                                               "---\n"
                                               "[x] (off) Use Global Skin\n"
                                               "Load...\n"
                                               "---\n"
                                               "(off) Save As Global Skin\n");
}

// The data folders of the example with a manual, or without the legal folder.
class CDocumentPaths : public CBundlePaths {
public:
    CDocumentPaths(const fs::path& root, std::string manual, std::string legal)
        : CBundlePaths(root), m_manual(std::move(manual)), m_legal(std::move(legal))
    {
    }
    const char* GetManualFile() const override { return m_manual.c_str(); }
    const char* GetLegalFolder() const override { return m_legal.c_str(); }

private:
    // Held as strings because the getters return pointers into them, which stay valid as long as
    // this object lives.
    std::string m_manual, m_legal;
};

TEST_F(PluginMenus, EntriesGoWithWhatTheyNeedAndTheHistorySeparatorStays)
{
    CSkinnedPlugin plugin(Root("bundle"));
    const fs::path manual = Root("bundle") / "data" / "Manual.pdf";
    // The unnamed stream closes at the end of the statement, so the file is on disk before a menu
    // is built.
    std::ofstream(manual) << "manual";
    // The legal folder names a path that does not exist, which is what removes "Legal Information"
    // from that row.
    const CDocumentPaths documents(Root("bundle"), manual.string(), (Root("bundle") / "missing").string());
    // The maker's name in this product info is what brings in "Check for Updates".
    const Audio::DSP::CFilterProductInfo ostrel("Ostrel Audio", "Tone Shaper", "1.0");

    struct Case {
        const char* name;
        std::function<void(Plugin::CGUIConnections&)> change;
        const char* expected;
    };
    // Each row changes one field of the connections, so a difference in the menu has one cause.
    // Without a history, Undo and Redo go but their separator stays, which gives two "---" in a
    // row.
    const Case cases[] = {
        {"no presets manager", [](auto& c) { c.presetsManager = nullptr; },
         "> Preset Skin\n---\n(off) Undo\n(off) Redo\n---\nPreset Settings...\nGlobal Settings...\n---\nLegal Information\nAbout\n"},
        {"no skin choice", [](auto& c) { c.options.guiOptions[0] = false; },
         "> Presets\n---\n(off) Undo\n(off) Redo\n---\nPreset Settings...\nGlobal Settings...\n---\nLegal Information\nAbout\n"},
        {"no history", [](auto& c) { c.historyManager = nullptr; },
         "> Presets\n---\n> Preset Skin\n---\n---\nPreset Settings...\nGlobal Settings...\n---\nLegal Information\nAbout\n"},
        {"a manual and no legal folder", [&](auto& c) { c.dataPath = &documents; },
         "> Presets\n---\n> Preset Skin\n---\n(off) Undo\n(off) Redo\n---\nPreset Settings...\nGlobal Settings...\n---\nUser Manual\nAbout\n"},
        {"the framework's maker", [&](auto& c) { c.productInfo = &ostrel; },
         "> Presets\n---\n> Preset Skin\n---\n(off) Undo\n(off) Redo\n---\nPreset Settings...\nGlobal Settings...\n---\nCheck for Updates\n---\n"
         "Legal Information\nAbout\n"},
    };
    const Plugin::CGUIConnections original = plugin.gui->GetConnections();
    for (const Case& c : cases) {
        // Copied from the original for each row, so that a missing presets manager in the first
        // row does not carry over into the second.
        Plugin::CGUIConnections changed = original;
        c.change(changed);
        plugin.gui->SetConnections(&changed);
        CMenuRecorder recorder;
        EXPECT_EQ(MainMenu(plugin, recorder), c.expected) << c.name;
    }
    // The documents and the product info were declared after the plug-in and are destroyed before
    // it, so the GUI must stop pointing at them here.
    plugin.gui->SetConnections(&original);
}

// Keeps each menu up: the user never chooses.
class CHeldMenus : public Plugin::IPluginMenuPresenter {
public:
    // The callback is dropped without being called, so the GUI is never told that the menu ended.
    void Popup(GUI::CPopupMenu&, Platform::WindowHandle, const Core::C2DPoint&, std::function<void(int)>) override { ++popups; }
    int popups = 0;
};

// The host lets the plug-in go while its main menu is up: the menu closes with the connections,
// before the undo and redo its items follow, and the plug-in connected again opens a new one.
TEST_F(PluginMenus, AMenuUpWhenThePluginIsDisconnectedClosesWithTheConnections)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    CHeldMenus held;
    plugin.gui->SetMenuPresenter(&held);
    plugin.gui->OpenMenu();
    ASSERT_EQ(held.popups, 1);
    // A copy taken while the plug-in is connected, since it is needed again after the connections
    // have been cleared.
    const Plugin::CGUIConnections original = plugin.gui->GetConnections();
    plugin.gui->SetConnections(nullptr);
    plugin.gui->SetConnections(&original);
    plugin.gui->OpenMenu();
    // A second popup shows that the menu from before the disconnection no longer counts as being
    // up.
    EXPECT_EQ(held.popups, 2);
    // The second menu is still up as well. Disconnecting closes it while the presenter, which is
    // destroyed before the plug-in, still exists.
    plugin.gui->SetConnections(nullptr);
}

TEST_F(PluginMenus, TheProgramChangeMenuChecksTheCurrentChannelAndChoosingOneStaysWithTheInstance)
{
    CSkinnedPlugin plugin(Root("bundle"));
    Core::TIValue<int>* channel = plugin.gui->GetConnections().GetMIDIProgramChangeChannel();
    ASSERT_NE(channel, nullptr);
    // Read before the choice, to show at the end that the setting shared as a default did not
    // move.
    const int globalChannel = plugin.settings->GetDefaultSettings().GetProgramChangeChannel();
    CMenuRecorder recorder;
    plugin.gui->SetMenuPresenter(&recorder);
    // The value -1 turns program changes off, 0 listens on all channels, and 1 to 16 name one
    // channel.
    const struct {
        int channel;
        const char* checked;
    } cases[] = {{-1, "[x] Disabled"}, {0, "[x] All Channels"}, {16, "[x] Channel 16"}, {5, "[x] Channel 5"}};
    for (const auto& c : cases) {
        channel->SetValue(c.channel);
        plugin.gui->OpenPresetsMenu();
        std::istringstream items(recorder.SubTree("MIDI Program Change"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(items, line);)
            lines.push_back(line);
        // Disabled, All Channels and 16 channels make 18 lines. This is an assertion that stops
        // the test, because the next line indexes into the list.
        ASSERT_EQ(lines.size(), 18u) << recorder.tree;
        EXPECT_EQ(lines[static_cast<std::size_t>(c.channel + 1)], c.checked);
        // Exactly one mark means that the one from the previous row is gone.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[x]", 0) == 0; }), 1);
    }
    // The first label leads into the sub-menu and the second is the item that is run.
    recorder.choice = {"MIDI Program Change", "Channel 3"};
    plugin.gui->OpenPresetsMenu();
    EXPECT_EQ(channel->GetValue(), 3);
    EXPECT_EQ(plugin.settings->GetDefaultSettings().GetProgramChangeChannel(), globalChannel) << "a plug-in keeps the choice";
}

TEST_F(PluginMenus, PresetsAreNumberedByBankWhileProgramChangesAreOn)
{
    {
        // The factory presets are listed when an instance starts.
        CSkinnedPlugin writer(Root("bundle"));
        const std::string factory = writer.Paths().GetFactoryPresetsFolder();
        const std::string user = writer.Paths().GetUserPresetsFolder();
        // "Empty" gets a folder but no preset, to see how a bank without presets is listed.
        for (const fs::path& folder : {fs::path(factory) / "Sub", fs::path(user) / "Bank", fs::path(user) / "Empty"})
            fs::create_directories(folder);
        // File names are appended directly, so both folder strings have to end with a separator.
        for (const std::string& file : {factory + "A.preset", factory + "Sub/B.preset", user + "U1.preset", user + "Bank/U2.preset",
                                        user + "Bank/U3.preset"})
            ASSERT_TRUE(writer.internals->SavePresetFile(file.c_str(), nullptr)) << file;
    }
    CSkinnedPlugin plugin(Root("bundle"));
    CMenuRecorder recorder;
    plugin.gui->SetMenuPresenter(&recorder);
    Core::TIValue<int>* channel = plugin.gui->GetConnections().GetMIDIProgramChangeChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetValue(0);
    plugin.gui->OpenPresetsMenu();
    // Cuts the text before the channel menu, leaving the presets. Folders come before files, and a
    // bank number is used up even by an empty folder: the factory presets take 000, with B as
    // 000/000 and A as 000/001, then Bank is 001, Empty is 002, and U1, lying directly in the user
    // folder, becomes 003/000.
    std::string presets = recorder.tree.substr(0, recorder.tree.find("---\n> MIDI Program Change"));
    // The instance decided at its start to list the factory presets in a sub-menu of their own.
    EXPECT_EQ(presets, "> 000 - Factory Presets\n"
                       "  > 000 - Sub\n"
                       "    000/000 - B\n"
                       "  000/001 - A\n"
                       "> 001 - Bank\n"
                       "  001/000 - U2\n"
                       "  001/001 - U3\n"
                       "> 002 - Empty\n"
                       "  (off) (None)\n"
                       "003/000 - U1\n");

    // With program changes off the order stays the same and the numbers disappear.
    channel->SetValue(-1);
    plugin.gui->OpenPresetsMenu();
    presets = recorder.tree.substr(0, recorder.tree.find("---\n> MIDI Program Change"));
    EXPECT_EQ(presets, "> Factory Presets\n  > Sub\n    B\n  A\n> Bank\n  U2\n  U3\n> Empty\n  (off) (None)\nU1\n");

    // Plain labels work as a path here because the numbers are off; with them on, the recorder
    // would have to look for "000/000 - B".
    recorder.choice = {"Factory Presets", "Sub", "B"};
    plugin.gui->OpenPresetsMenu();
    EXPECT_STREQ(plugin.gui->GetConnections().GetPresetsManager()->GetCurrentPresetName().GetString(), "B");
    EXPECT_FALSE(plugin.gui->IsChangedSincePresetLoaded());
    // The choice was used up by the last popup, so this one merely shows the new check mark.
    plugin.gui->OpenPresetsMenu();
    EXPECT_EQ(recorder.tree.rfind("> Factory Presets\n  > Sub\n    [x] B\n  A\n", 0), 0u) << recorder.tree;
}

TEST_F(PluginMenus, DarkChosenInThePresetSkinMenuShowsAndSurvivesTheState)
{
    // Declared outside the scope, so the saved state outlives the instance that wrote it.
    Serialization::CXmlDataObject document("Chunk");
    {
        CSkinnedPlugin plugin(Root("bundle"));
        ASSERT_TRUE(plugin.Open()) << plugin.Log();
        CMenuRecorder recorder;
        plugin.gui->SetMenuPresenter(&recorder);
        recorder.choice = {"Preset Skin", "Dark"};
        plugin.gui->OpenMenu();
        plugin.Run();
        EXPECT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml"))) << plugin.Log();
        EXPECT_FALSE(plugin.gui->IsUsingGlobalSkin());
        // Stops the test if saving fails, since the second half has nothing to restore without it.
        ASSERT_TRUE(plugin.internals->SerializeTo(document));
    }
    CSkinnedPlugin again(Root("bundle"));
    ASSERT_TRUE(again.Open());
    // The state arrives after the window has opened, so the skin has to change in a GUI that
    // already shows another one.
    ASSERT_TRUE(again.internals->DeSerializeFrom(document));
    again.Run();
    EXPECT_TRUE(again.Shows(again.Skin("Dark/dark.xml"))) << again.Log();
    CMenuRecorder recorder;
    again.gui->SetMenuPresenter(&recorder);
    again.gui->OpenMenu();
    // The line break in front matters: with "[x] " or "(off) " before the label the text would not
    // match, so this finds the item unchecked and enabled.
    EXPECT_NE(recorder.SubTree("Preset Skin").find("\nUse Global Skin\n"), std::string::npos) << recorder.tree;
}

TEST_F(PluginMenus, APresetCopiedInOneInstancePastesIntoAnotherAndForeignContentCannotBePasted)
{
    CSkinnedPlugin source(Root("source"));
    CSkinnedPlugin target(Root("target"));
    CMenuRecorder recorder;
    source.gui->SetMenuPresenter(&recorder);
    // Both instances share the recorder. A choice is cleared at the next popup, so it applies to
    // whichever menu is opened next.
    target.gui->SetMenuPresenter(&recorder);
    // The clipboard is shared by the whole process, so it is emptied here and again at the end.
    System::GetClipboard().Clear();
    const char text[] = "just text";
    // The size counts the terminating zero, so 10 bytes are stored for nine letters and spaces.
    System::GetClipboard().SetData(text, sizeof text, "text/plain");
    EXPECT_FALSE(target.gui->CanPastePreset());
    target.gui->OpenMenu();
    EXPECT_NE(recorder.SubTree("Presets").find("(off) Paste\n"), std::string::npos) << recorder.tree;

    // Changed in the source alone, so finding -7.5 in the target later shows that the preset
    // travelled.
    source.host->inputParams[1].SetValue(-7.5);
    recorder.choice = {"Presets", "Copy"};
    source.gui->OpenMenu();
    // The caller owns the iterator it is given, hence the unique pointer.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> formats{System::GetClipboard().CreateFormatsIterator()};
    std::string listed;
    for (formats->First(); !formats->IsDone(); formats->Next())
        listed += std::string(formats->GetValue()) + "\n";
    // The search covers the end of a format name, and the line break makes sure nothing follows
    // it. Maker, product and "Stereo" are part of the name.
    EXPECT_NE(listed.find("-Preset_Corvel Examples_Tone Shaper_Stereo\n"), std::string::npos) << listed;
    EXPECT_TRUE(target.gui->CanPastePreset());
    recorder.choice = {"Presets", "Paste"};
    target.gui->OpenMenu();
    EXPECT_DOUBLE_EQ(target.host->inputParams[1].GetValue(), -7.5) << target.Log();
    System::GetClipboard().Clear();
}

// Waits for the fake opener's record: it runs detached, so there is no child to wait for.
std::string WaitForFile(const fs::path& path)
{
    // Looks every 5 milliseconds until the file exists or the limit has passed. The steady clock
    // keeps the wait right even if the system time is changed.
    const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ReadText(path);
}

TEST_F(PluginMenus, TheManualAndTheMakersPageOpenWithTheDesktopsOpenerAsOneArgument)
{
    CSkinnedPlugin plugin(Root("bundle"));
    const fs::path bin = Root("bin");
    fs::create_directories(bin);
    const fs::path record = Root("opened");
    // The script writes the number of its arguments and the first of them, as "1|path". It writes
    // to a ".part" file and renames it, so the record appears complete and the waiting test cannot
    // read half of it.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << record.string() << ".part\" && mv \""
                                    << record.string() << ".part\" \"" << record.string() << "\"\n";
    // Without the execute permission the search through PATH would pass over the script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The space, the semicolon and the command substitution are ordinary characters in a file
    // name, but a shell would split the path at them and create a file "x".
    const fs::path manual = Root("bundle") / "data" / "Manual; $(touch x).pdf";
    std::ofstream(manual) << "manual";
    const CDocumentPaths documents(Root("bundle"), manual.string(), "");
    Plugin::CGUIConnections changed = plugin.gui->GetConnections();
    changed.dataPath = &documents;
    plugin.gui->SetConnections(&changed);

    // Copied into a string because a later setenv may invalidate the pointer getenv returned; an
    // unset PATH becomes an empty text.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's folder goes first, so its xdg-open is found before one installed on the system.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    CMenuRecorder recorder;
    plugin.gui->SetMenuPresenter(&recorder);
    recorder.choice = {"User Manual"};
    plugin.gui->OpenMenu();
    const std::string opened = WaitForFile(record);
    // Without this the second wait would end at once and return the manual's record.
    fs::remove(record);
    plugin.gui->OpenWebsite();
    const std::string website = WaitForFile(record);
    setenv("PATH", path.c_str(), 1);
    // The count of 1 shows that the path arrived whole, spaces included.
    EXPECT_EQ(opened, "1|" + manual.string());
    EXPECT_EQ(website, "1|" + std::string(Plugin::CAudioPluginSkinGUI::kMakerWebsite) + "/?plugin");
    EXPECT_FALSE(fs::exists(fs::current_path() / "x")) << "no shell ran the path";
}

TEST_F(PluginMenus, TheAboutTextNamesTheProductTheSkinAndTheEngine)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    const Audio::DSP::CFilterProductInfo full("Corvel Examples", "Tone Shaper", "1.2", "2026 Corvel");
    const Audio::DSP::CFilterProductInfo bare(nullptr, "Bare");
    const std::string engine = "\nVeldra engine version: 2.7.1";
    const std::string footer = std::string("\n\nPowered by Ostrel Audio\n") + Plugin::CAudioPluginSkinGUI::kMakerWebsite;
    const struct {
        const Audio::DSP::IConstFilterProductInfo* product;
        bool skinChoice;
        std::string caption, text;
    } cases[] = {
        {&full, true, "About Tone Shaper",
         "Tone Shaper (v1.2), by Corvel Examples\nSkin: Tone Shaper\nSkin design: Corvel Examples" + engine + "\n\nCopyright 2026 Corvel" + footer},
        {&full, false, "About Tone Shaper", "Tone Shaper (v1.2), by Corvel Examples\n\nCopyright 2026 Corvel" + footer},
        {&bare, false, "About Bare", "Bare\n\nCopyright " + footer},
        {nullptr, false, "About This Plug-in", "This Plug-in" + footer},
    };
    const Plugin::CGUIConnections original = plugin.gui->GetConnections();
    for (const auto& c : cases) {
        Plugin::CGUIConnections changed = original;
        changed.productInfo = c.product;
        changed.options.guiOptions[0] = c.skinChoice;
        plugin.gui->SetConnections(&changed);
        // Loaded again under the changed connections, before the caption and text are made, so
        // that they reflect this row's skin choice.
        plugin.gui->LoadSkin();
        EXPECT_EQ(plugin.gui->MakeAboutCaption(), c.caption);
        EXPECT_EQ(plugin.gui->MakeAboutText(), c.text);
    }
    plugin.gui->SetConnections(&original);
}

// The data folders of the example with an About skin.
class CAboutPaths : public CBundlePaths {
public:
    CAboutPaths(const fs::path& root, std::string about) : CBundlePaths(root), m_about(std::move(about)) {}
    const char* GetAboutFile() const override { return m_about.c_str(); }

private:
    std::string m_about;
};

// Records the message boxes instead of showing them.
class CAboutBoxRecorder : public CorvelTest::CNullDesktop {
public:
    // Installs itself and keeps the services that were active, which the destructor puts back.
    // Objects of this kind must therefore end in the reverse order of their creation.
    CAboutBoxRecorder() : m_previous(System::SetDesktopServices(this)) {}
    ~CAboutBoxRecorder() override { System::SetDesktopServices(m_previous); }
    // A copy would restore the previous services a second time, when it is destroyed.
    CAboutBoxRecorder(const CAboutBoxRecorder&) = delete;
    CAboutBoxRecorder& operator=(const CAboutBoxRecorder&) = delete;
    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        // Keeps the caption and the first line of the text. A text without a line break is kept
        // whole, because substr accepts the "not found" value as a length.
        boxes += std::string(caption) + ": " + std::string(text).substr(0, std::string(text).find('\n')) + "\n";
        return System::kMessageBoxOK;
    }
    std::string boxes;

private:
    System::IDesktopServices* m_previous;
};

TEST_F(PluginMenus, AboutShowsTheExamplesAboutSkinWithTheProductAndTheSkinAndItsCloseButtonClosesIt)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    const fs::path about = Root("bundle") / "data" / "About" / "about.xml";
    // copy_file does not create folders, so the target's folder has to exist first.
    fs::create_directories(about.parent_path());
    fs::copy_file(fs::path(CORVEL_EXAMPLE_PACKAGE_DIR) / "about" / "about.xml", about);
    const CAboutPaths paths(Root("bundle"), about.string());
    const Plugin::CGUIConnections original = plugin.gui->GetConnections();
    Plugin::CGUIConnections changed = original;
    changed.dataPath = &paths;
    plugin.gui->SetConnections(&changed);
    ASSERT_TRUE(plugin.Open()) << plugin.Log();

    int shown = 0;
    std::string title;
    std::vector<std::string> texts;
    Core::C2DSize size;
    bool closedByButton = false;
    std::uint32_t corner = 0;
    // The hook runs while the dialog exists, so what is to be checked is copied into the variables
    // outside. It refers to them by reference and is removed before they go.
    plugin.gui->SetAboutDialogHook([&](AppEngine::CGUISkinAboutDialog& dialog) {
        ++shown;
        title = Core::OrEmpty(dialog.GetTitle());
        size = dialog.GetClientSize();
        for (const char* id : {"about.software", "about.version", "about.copyright", "about.skin", "about.engine"}) {
            const auto* text = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(
                dialog.GetSkinWidget().GetModel().GetObjects(), id, true);
            // A marker of its own tells an object the skin lacks from one whose text is empty.
            texts.emplace_back(text ? Core::OrEmpty(text->GetValue()) : "<missing>");
        }
        // Drawn by the skin: its background at the top left corner.
        W::ProcessMessages();
        // If there is no surface, the corner stays 0 and the colour check further down fails.
        if (cairo_surface_t* surface = W::GetBackBuffer(dialog.GetHandle())) {
            // Cairo needs a flush before its pixels are read directly, or pending drawing might be
            // missing from them.
            cairo_surface_flush(surface);
            // The top left pixel comes first in the data; its four bytes are copied as one 32-bit
            // value.
            std::memcpy(&corner, cairo_image_surface_get_data(surface), sizeof corner);
        }
        // The CLOSE button at the bottom, in the middle.
        namespace M = Platform::Messages;
        // Kept in a variable because the dialog may be gone after the click, and the handle is
        // needed to ask whether its window still exists.
        const W::WindowHandle window = dialog.GetHandle();
        const Core::C2DPoint at(size.width / 2, 166);
        // The pointer moves onto the button before the press and release, at 170, 166 in the
        // window of 340 by 200.
        W::InjectMouse(window, M::kMouseMove, at, 0, 0);
        W::InjectMouse(window, M::kLButtonDown, at, Platform::MouseFlags::kLeftButton, 0);
        W::InjectMouse(window, M::kLButtonUp, at, 0, 0);
        W::ProcessMessages();
        closedByButton = !W::IsWindow(window);
        // Closes the window anyway if the button did not, so that the test can go on and report
        // the failure.
        if (!closedByButton)
            dialog.Destroy();
    });
    // In place before the menu is opened, so a text box shown besides the window would be caught.
    CAboutBoxRecorder desktop;
    CMenuRecorder recorder;
    plugin.gui->SetMenuPresenter(&recorder);
    recorder.choice = {"About"};
    plugin.gui->OpenMenu();
    plugin.Run();

    EXPECT_EQ(shown, 1) << plugin.Log();
    EXPECT_EQ(title, "About Tone Shaper");
    EXPECT_EQ(size, Core::C2DSize(340, 200));
    EXPECT_EQ(corner, 0xFF1E2530u);
    const auto* product = changed.GetProductInfo();
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{"Tone Shaper", std::string("Version ") + Core::OrEmpty(product->GetVersion()),
                                               Core::OrEmpty(product->GetCopyright()), "Skin: Tone Shaper, by Corvel Examples",
                                               "Veldra engine version 2.7.1"}));
    EXPECT_TRUE(closedByButton);
    EXPECT_EQ(desktop.boxes, "") << "no text box besides the window";

    // A skin that does not load: the About text instead.
    std::ofstream(about) << "<SKIN><NOT_CLOSED>";
    plugin.gui->DisplayAbout();
    // Still 1: the hook was not called for a skin that failed to load.
    EXPECT_EQ(shown, 1);
    // The text stops after "(v", which leaves the version number open.
    EXPECT_NE(desktop.boxes.find("About Tone Shaper: Tone Shaper (v"), std::string::npos) << desktop.boxes;
    plugin.gui->SetAboutDialogHook({});
    plugin.gui->SetConnections(&original);
}

TEST_F(PluginMenus, TheExampleSkinsOpenTheMainMenuFromTheirMenuButtonAndThePresetsFromThePresetName)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    CMenuRecorder recorder;
    plugin.gui->SetMenuPresenter(&recorder);
    // The same two points are clicked in both skins, so their menu button and preset name must lie
    // at the same places.
    for (const char* skin : {"default.xml", "Dark/dark.xml"}) {
        plugin.gui->SelectSkinFile(plugin.Skin(skin).c_str());
        ASSERT_TRUE(plugin.Shows(plugin.Skin(skin))) << plugin.Log();
        // Emptied before each click; otherwise a click that opened nothing would pass on the text
        // of the menu before it.
        recorder.tree.clear();
        plugin.Click(190, 22);
        plugin.Run();
        EXPECT_EQ(recorder.tree.rfind("> Presets\n", 0), 0u) << skin << "\n" << recorder.tree;
        recorder.tree.clear();
        plugin.Click(316, 22);
        plugin.Run();
        // No preset was saved in this test, so the list starts with the greyed "(None)".
        EXPECT_EQ(recorder.tree.rfind("(off) (None)\n---\n> MIDI Program Change\n", 0), 0u) << skin << "\n" << recorder.tree;
    }
    // Two skins with two clicks each make four; a click that opened a second menu would show here.
    EXPECT_EQ(recorder.popups, 4);
}

} // namespace
