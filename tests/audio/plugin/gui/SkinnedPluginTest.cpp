// The plug-in GUI over the example package, opened in a window as an editor does: the factory skin
// as it draws, the skin part of the plug-in state and preset files, a skin that fails to load, zoom,
// and the work other threads ask of the GUI.

#include "SkinnedPluginTestSupport.h"
#include "gui/FileDialogTestSupport.h"

#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include "support/HangLimit.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <future>
#include <limits>
#include <new>
#include <thread>

namespace {

using namespace SkinnedPluginTesting;

class SkinnedPlugin : public CTestFolderFixture {
protected:
    fs::path Root(const char* name) const { return m_root / name; }

    // The host's state chunk as a file's text.
    static std::string Chunk(Plugin::CAudioPluginInternalsBase& internals, Serialization::CXmlDataObject& document,
                             const fs::path& file)
    {
        EXPECT_TRUE(internals.SerializeTo(document));
        EXPECT_TRUE(document.SaveFile(file.string().c_str()));
        return ReadText(file);
    }
};

constexpr std::uint32_t Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

TEST_F(SkinnedPlugin, TheFactorySkinOpensHeadlessAtItsSizeWithItsColours)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
    EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
    EXPECT_NE(plugin.gui->GetWindowHandle(), nullptr);
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(420, 240));
    ASSERT_TRUE(plugin.Snapshot(Root("editor.png")));
    EXPECT_EQ(plugin.Pixel(4, 236), Opaque(0x1E2530)) << "the background";
    // Gain at 0 dB is half-way: the left of the gain knob's ring shows the value's colour, its
    // right still the empty track.
    EXPECT_EQ(plugin.Pixel(58, 99), Opaque(0xFFAA28)) << "the gain knob's value ring";
    EXPECT_EQ(plugin.Pixel(115, 99), Opaque(0x282E38)) << "the gain knob's track";
}

TEST_F(SkinnedPlugin, TheChunkStoresThePresetSkinBelowTheFactoryTokenAndACopiedBundleLoadsItFromItsOwnFolder)
{
    Serialization::CXmlDataObject document("Chunk");
    {
        CSkinnedPlugin plugin(Root("installed"));
        ASSERT_TRUE(plugin.Open());
        plugin.gui->SelectSkinFile(plugin.Skin("Dark/dark.xml").c_str());
        ASSERT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml"))) << plugin.Log();
        const std::string chunk = Chunk(*plugin.internals, document, Root("chunk.xml"));
        EXPECT_NE(chunk.find("%FACTORY_SKINS_PATH%/Dark/dark.xml"), std::string::npos) << chunk;
        EXPECT_EQ(chunk.find(Root("installed").string()), std::string::npos) << "no absolute path of the installation";
    }
    fs::copy(Root("installed"), Root("copied"), fs::copy_options::recursive);
    fs::remove_all(Root("installed"));

    CSkinnedPlugin copy(Root("copied"));
    ASSERT_TRUE(copy.Open());
    ASSERT_TRUE(copy.Shows(copy.Skin("default.xml")));
    ASSERT_TRUE(copy.internals->DeSerializeFrom(document));
    copy.Run();
    EXPECT_FALSE(copy.gui->IsUsingGlobalSkin());
    EXPECT_TRUE(copy.Shows(copy.Skin("Dark/dark.xml"))) << copy.gui->GetSkinFilePath() << "\n" << copy.Log();
}

TEST_F(SkinnedPlugin, APresetSavedFromTheGUIHoldsNoZoomWhileTheChunkDoesAndLoadingOneKeepsTheZoom)
{
    CSkinnedPlugin plugin(Root("bundle"));
    CScriptedDialogs dialogs;
    plugin.gui->SetDialogs(&dialogs);
    ASSERT_TRUE(plugin.Open());
    plugin.gui->SetSkinZoomPercent(150);
    plugin.Run();
    const fs::path preset = fs::path(plugin.Paths().GetUserPresetsFolder()) / "Mine.preset";
    dialogs.answers = {preset.string()};
    plugin.gui->SavePreset();
    EXPECT_EQ(dialogs.titles, "Save Preset As\n");
    ASSERT_TRUE(fs::exists(preset)) << dialogs.errors;
    const std::string saved = ReadText(preset);
    EXPECT_EQ(saved.find("skinZoom"), std::string::npos) << saved;
    EXPECT_NE(saved.find("useDefault"), std::string::npos) << "the GUI's part is there: " << saved;

    Serialization::CXmlDataObject document("Chunk");
    EXPECT_NE(Chunk(*plugin.internals, document, Root("chunk.xml")).find("skinZoom"), std::string::npos);

    plugin.gui->SetSkinZoomPercent(100);
    plugin.Run();
    EXPECT_TRUE(plugin.gui->LoadPresetFile(preset.string().c_str(), nullptr));
    plugin.Run();
    EXPECT_EQ(plugin.gui->GetSkinZoomPercent(), 100.0);
    EXPECT_FALSE(plugin.gui->IsChangedSincePresetLoaded());
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(420, 240));
}

TEST_F(SkinnedPlugin, AStoredSkinStateIsUntrusted)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open());
    const std::string dark = plugin.Skin("Dark/dark.xml");
    const std::string global = plugin.Skin("default.xml");
    struct Case {
        const char* name;
        std::string stored;
        double zoom;
        std::string shown;
        double zoomAfter;
    } cases[] = {
        {"backslashes", "%FACTORY_SKINS_PATH%/Dark\\dark.xml", 1.25, dark, 125},
        {"climbing out of the folder", "%FACTORY_SKINS_PATH%/../../../../etc/passwd", 1.0, global, 100},
        {"a token without its slash", "%FACTORY_SKINS_PATH%Dark/dark.xml", 1.0, global, 100},
        {"a missing file", "%USER_SKINS_PATH%/gone/skin.xml", 1.0, global, 100},
        {"an absolute path", dark, std::numeric_limits<double>::quiet_NaN(), dark, 100},
        {"a zoom too large", dark, 40.0, dark, 100},
        {"a path longer than any", "%FACTORY_SKINS_PATH%/" + std::string(70000, 'a'), 0.01, global, 100},
    };
    for (const Case& c : cases) {
        plugin.gui->UseGlobalSkin();
        plugin.gui->SetSkinZoomPercent(100);
        plugin.Run();
        Serialization::CMemDataObject state;
        state.WriteInt("version", 1);
        state.WriteBool("useDefault", false);
        state.WriteString("skinFile", c.stored.c_str());
        state.WriteDouble("skinZoom", c.zoom);
        EXPECT_TRUE(plugin.gui->DeSerializeFrom(state)) << c.name;
        plugin.Run();
        EXPECT_TRUE(plugin.Shows(c.shown)) << c.name << ": " << plugin.gui->GetSkinFilePath();
        EXPECT_EQ(plugin.gui->IsUsingGlobalSkin(), c.shown == global) << c.name;
        EXPECT_EQ(plugin.gui->GetSkinZoomPercent(), c.zoomAfter) << c.name;
    }
}

// The product gives its GUI no log of the host's: a stored skin path refused is still told, on the
// standard error, with the path.
TEST_F(SkinnedPlugin, ARefusedStoredSkinPathIsToldWithoutALogOfTheHost)
{
    CSkinnedPlugin plugin(Root("bundle"));
    plugin.gui->SetMessageLog(nullptr);
    for (const char* stored : {"/nowhere/evil.xml", "%USER_SKINS_PATH%/../../nowhere/evil.xml"}) {
        Serialization::CMemDataObject state;
        state.WriteInt("version", 1);
        state.WriteBool("useDefault", false);
        state.WriteString("skinFile", stored);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(plugin.gui->DeSerializeFrom(state));
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(stored), std::string::npos) << told;
        EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin()) << stored;
    }
}

// A skin runs build-time scripts, so a project or preset received from someone else must not name
// one outside the skins the user installed. The skin here writes a file when it loads: from the
// user skins folder it does, from anywhere else it must not, whatever form the path takes.
TEST_F(SkinnedPlugin, AStoredSkinOutsideTheSkinFoldersRunsNothingAndIsNotSavedAgain)
{
    CSkinnedPlugin plugin(Root("bundle"));
    const fs::path mark = Root("mark");
    const fs::path elsewhere = Root("elsewhere");
    const fs::path userSkins = fs::path(plugin.Paths().GetUserSkinsFolder()).parent_path(); // without its separator
    const std::string skin = R"x(<SKIN width="100" height="50" background_color="#000000">
  <VARIABLE id="ran" script="&quot;&quot; + system(&quot;touch ')x" + mark.string() + R"x('&quot;)"/>
</SKIN>)x";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "evil.xml") << skin;
    std::ofstream(userSkins / "mine.xml") << skin;
    fs::create_directory_symlink(elsewhere, userSkins / "link");
    fs::create_symlink(elsewhere / "evil.xml", userSkins / "evil.xml");
    fs::create_directories(userSkins.parent_path() / "Skins-other");
    std::ofstream(userSkins.parent_path() / "Skins-other" / "evil.xml") << skin;
    ASSERT_TRUE(plugin.Open());

    // The control: the same skin from the user's own folder runs, and the chunk names it.
    plugin.gui->SelectSkinFile((userSkins / "mine.xml").string().c_str());
    ASSERT_TRUE(plugin.Shows((userSkins / "mine.xml").string())) << plugin.Log();
    ASSERT_TRUE(fs::exists(mark)) << "the test skin's script did not run: " << plugin.Log();
    Serialization::CXmlDataObject saved("Chunk");
    const std::string chunk = Chunk(*plugin.internals, saved, Root("chunk.xml"));
    const std::string token = "%USER_SKINS_PATH%/mine.xml";
    const std::size_t at = chunk.find(token);
    ASSERT_NE(at, std::string::npos) << chunk;
    plugin.gui->UseGlobalSkin();
    plugin.Run();

    std::string up;
    for (int i = 0; i < 40; ++i)
        up += "../";
    const std::string absolute = (elsewhere / "evil.xml").string();
    const std::string hostile[] = {
        absolute,
        up + absolute.substr(1),
        std::string(absolute).replace(absolute.rfind('/'), 1, "\\"),
        "%USER_SKINS_PATH%/../../elsewhere/evil.xml",
        "%FACTORY_SKINS_PATH%/Gone/../../../../elsewhere/evil.xml",
        "%USER_SKINS_PATH%/link/evil.xml",
        "%USER_SKINS_PATH%/evil.xml",
        (userSkins.parent_path() / "Skins-other" / "evil.xml").string(),
    };
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path);
        fs::remove(mark);
        plugin.log.Clear();
        std::string text = chunk;
        text.replace(at, token.size(), path);
        std::ofstream(Root("hostile.xml")) << text;
        Serialization::CXmlDataObject document("Chunk");
        ASSERT_TRUE(document.LoadFile(Root("hostile.xml").string().c_str()));
        EXPECT_TRUE(plugin.internals->DeSerializeFrom(document));
        plugin.Run();
        EXPECT_FALSE(fs::exists(mark)) << "the skin ran";
        EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
        EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
        EXPECT_NE(plugin.Log().find(path), std::string::npos) << plugin.Log();
        Serialization::CXmlDataObject again("Chunk");
        const std::string resaved = Chunk(*plugin.internals, again, Root("again.xml"));
        EXPECT_EQ(resaved.find("evil"), std::string::npos) << resaved;
    }

    // A preset is read the same way.
    fs::remove(mark);
    const fs::path preset = Root("evil.preset");
    ASSERT_TRUE(plugin.internals->SavePresetFile(preset.string().c_str(), nullptr));
    std::string text = ReadText(preset);
    const std::string useDefault = "useDefault=\"1\"";
    ASSERT_NE(text.find(useDefault), std::string::npos) << text;
    text.replace(text.find(useDefault), useDefault.size(), "useDefault=\"0\" skinFile=\"" + absolute + "\"");
    std::ofstream(preset) << text;
    plugin.internals->LoadPresetFile(preset.string().c_str(), nullptr);
    plugin.Run();
    EXPECT_FALSE(fs::exists(mark)) << "the preset's skin ran";
    EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
    EXPECT_NE(plugin.Log().find(absolute), std::string::npos) << plugin.Log();
}

// The user's own choice in the file dialog loads from anywhere, also when an undo step or a chunk
// saved since names it again in this session.
TEST_F(SkinnedPlugin, ASkinPickedInTheDialogLoadsWhereverItLies)
{
    CSkinnedPlugin plugin(Root("bundle"));
    CScriptedDialogs dialogs;
    plugin.gui->SetDialogs(&dialogs);
    const fs::path own = Root("own") / "skin.xml";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << R"(<SKIN width="100" height="50" background_color="#000000"/>)";
    ASSERT_TRUE(plugin.Open());
    dialogs.answers = {own.string()};
    plugin.gui->ChooseSkinForPreset();
    ASSERT_TRUE(plugin.Shows(own.string())) << plugin.Log();
    Serialization::CMemDataObject state;
    ASSERT_TRUE(plugin.gui->SerializeTo(state));
    plugin.gui->UseGlobalSkin();
    plugin.Run();
    ASSERT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
    EXPECT_TRUE(plugin.gui->DeSerializeFrom(state));
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(own.string())) << plugin.Log();
    EXPECT_FALSE(plugin.gui->IsUsingGlobalSkin());
}

TEST_F(SkinnedPlugin, ASkinThatFailsFallsBackToTheGlobalSkinWithoutAskingWhenNoDisplayCanAsk)
{
    // No dialog program may run from this test, whatever the machine has installed.
    const std::string savedPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", Root("no-programs").string().c_str(), 1);
    struct CRestorePath {
        std::string path;
        ~CRestorePath() { ::setenv("PATH", path.c_str(), 1); }
    } restorePath{savedPath};
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open());
    const fs::path broken = fs::path(plugin.Paths().GetUserSkinsFolder()) / "broken.xml";
    std::ofstream(broken) << "<SKIN><IMAGE_PARAM_KNOB param_id=\"nothing\"/>";
    plugin.gui->SelectSkinFile(broken.string().c_str());
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs()) << "the dialog without a program answers from the queue";
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
    EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
    EXPECT_NE(plugin.Log().find("Could not load skin. Please choose a valid skin file or cancel to load default."),
              std::string::npos)
        << plugin.Log();

    // With someone to ask, the same failure asks for a file, and a cancel falls back the same way.
    CScriptedDialogs dialogs;
    plugin.gui->SetDialogs(&dialogs);
    plugin.gui->SelectSkinFile(broken.string().c_str());
    EXPECT_EQ(dialogs.titles, "Choose skin for current preset\n");
    EXPECT_EQ(dialogs.errors, "Error: Could not load skin. Please choose a valid skin file or cancel to load default.\n");
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
}

TEST_F(SkinnedPlugin, TheGlobalSkinFallsBackToTheFactoryDefaultWhichIsStoredOnlyWhenTheGlobalSkinFailed)
{
    CSkinnedPlugin plugin(Root("bundle"));
    Plugin::CAudioPluginDefaultSettings& settings = plugin.settings->GetDefaultSettings();
    const auto stored = [&] {
        char* path = nullptr;
        settings.GetSkinFile(path);
        std::string text = path ? path : "";
        delete[] path;
        return text;
    };
    const std::string missing = plugin.Skin("Gone/gone.xml");
    settings.SetSkinFile(missing.c_str());
    ASSERT_TRUE(plugin.Open());
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
    EXPECT_EQ(stored(), missing) << "a missing global skin is left as it was";
    plugin.gui->Close();

    const fs::path broken = fs::path(plugin.Paths().GetUserSkinsFolder()) / "broken.xml";
    std::ofstream(broken) << "not a skin";
    settings.SetSkinFile(broken.string().c_str());
    ASSERT_TRUE(plugin.Open());
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
    EXPECT_EQ(stored(), plugin.Skin("default.xml")) << "a global skin that fails is replaced";

    // A preset's own skin becomes the global one on request, without a reload.
    plugin.gui->SelectSkinFile(plugin.Skin("Dark/dark.xml").c_str());
    plugin.gui->SetChangedSincePresetLoaded(false);
    plugin.gui->SaveAsGlobalSkin();
    EXPECT_EQ(stored(), plugin.Skin("Dark/dark.xml"));
    EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
    EXPECT_TRUE(plugin.gui->IsChangedSincePresetLoaded());
    EXPECT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml")));
}

// A message box stays up as long as the user wants: the host's threads must not wait for it.
TEST_F(SkinnedPlugin, AnotherThreadSavesTheStateWhileTheGUIAsksTheUser)
{
    CSkinnedPlugin plugin(Root("bundle"));
    CScriptedDialogs dialogs;
    plugin.gui->SetDialogs(&dialogs);
    const fs::path broken = fs::path(plugin.Paths().GetUserSkinsFolder()) / "broken.xml";
    std::ofstream(broken) << "not a skin";
    std::future_status saved = std::future_status::deferred;
    std::future<bool> save; // finishes after the GUI's call in any case, so a failure cannot hang
    dialogs.whileShown = [&] {
        save = std::async(std::launch::async, [&] {
            Serialization::CMemDataObject state;
            return plugin.gui->SerializeTo(state);
        });
        saved = save.wait_for(TestSupport::kHangLimit);
    };
    ASSERT_TRUE(plugin.Open());
    plugin.gui->SelectSkinFile(broken.string().c_str());
    EXPECT_NE(dialogs.errors, "");
    EXPECT_EQ(saved, std::future_status::ready);
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
}

// The host waits for its calls: a skin that fails to load while the editor opens, a state is
// restored, or the zoom or scale changes, is logged and falls back without asking anyone.
TEST_F(SkinnedPlugin, ASkinThatFailsInAHostsCallFallsBackWithoutAsking)
{
    const auto breakSkin = [](const fs::path& skin) { std::ofstream(skin) << "<SKIN><IMAGE_PARAM_KNOB param_id=\"nothing\"/>"; };
    const auto goodSkin = [](const fs::path& skin) {
        std::ofstream(skin) << R"(<SKIN width="100" height="50" background_color="#000000"/>)";
    };
    struct Case {
        const char* name;
        std::function<void(CSkinnedPlugin&, const fs::path&)> call;
    } cases[] = {
        {"opening the editor",
         [&](CSkinnedPlugin& plugin, const fs::path& skin) {
             breakSkin(skin);
             plugin.gui->SetPresetSkinFile(skin.string().c_str());
             EXPECT_TRUE(plugin.Open());
         }},
        {"a restored state",
         [&](CSkinnedPlugin& plugin, const fs::path& skin) {
             breakSkin(skin);
             EXPECT_TRUE(plugin.Open());
             Serialization::CMemDataObject state;
             state.WriteInt("version", 1);
             state.WriteBool("useDefault", false);
             state.WriteString("skinFile", "%USER_SKINS_PATH%/mine.xml");
             EXPECT_TRUE(plugin.gui->DeSerializeFrom(state));
         }},
        {"a zoom change",
         [&](CSkinnedPlugin& plugin, const fs::path& skin) {
             goodSkin(skin);
             EXPECT_TRUE(plugin.Open());
             plugin.gui->SelectSkinFile(skin.string().c_str());
             EXPECT_TRUE(plugin.Shows(skin.string()));
             breakSkin(skin);
             plugin.gui->SetSkinZoomPercent(150);
         }},
        {"a scale change",
         [&](CSkinnedPlugin& plugin, const fs::path& skin) {
             goodSkin(skin);
             EXPECT_TRUE(plugin.Open());
             plugin.gui->SelectSkinFile(skin.string().c_str());
             EXPECT_TRUE(plugin.Shows(skin.string()));
             breakSkin(skin);
             plugin.gui->SetScaleFactor(2.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkinnedPlugin plugin(Root(c.name));
        CScriptedDialogs dialogs;
        plugin.gui->SetDialogs(&dialogs);
        const fs::path skin = fs::path(plugin.Paths().GetUserSkinsFolder()) / "mine.xml";
        c.call(plugin, skin);
        plugin.Run();
        EXPECT_EQ(dialogs.errors, "");
        EXPECT_EQ(dialogs.titles, "");
        EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
        EXPECT_TRUE(plugin.gui->IsUsingGlobalSkin());
        EXPECT_NE(plugin.Log().find("Could not load skin \"" + skin.string() + "\""), std::string::npos) << plugin.Log();
    }
}

// The factory skin is the last fallback: a broken one is loaded once, its errors told once, and
// "reinstall" is said only when the file is gone (a user's edit is not mended by reinstalling).
TEST_F(SkinnedPlugin, AFactorySkinThatFailsIsToldOnceAndReinstallingOnlyWhenItIsGone)
{
    {
        CSkinnedPlugin plugin(Root("broken"));
        std::ofstream(plugin.Skin("default.xml")) << "<SKIN><IMAGE_PARAM_KNOB param_id=\"nothing\"/></SKIN>";
        EXPECT_TRUE(plugin.Open());
        plugin.Run();
        const std::string log = plugin.Log();
        const std::size_t first = log.find("nothing: Unknown identifier");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("nothing: Unknown identifier", first + 1), std::string::npos) << log;
        const std::size_t told = log.find("Could not load the factory default skin \"" + plugin.Skin("default.xml") + "\": see the errors above.");
        EXPECT_NE(told, std::string::npos) << log;
        // That line names the file: the parser's closing line, which names none, is not repeated.
        EXPECT_EQ(log.find("Could not load", told + 1), std::string::npos) << log;
        EXPECT_EQ(log.find("skin loading failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("reinstall"), std::string::npos) << log;
        EXPECT_EQ(log.find("shows instead"), std::string::npos) << log;
    }
    CSkinnedPlugin plugin(Root("gone"));
    fs::remove(plugin.Skin("default.xml"));
    EXPECT_TRUE(plugin.Open());
    plugin.Run();
    EXPECT_NE(plugin.Log().find("the file is missing. Please reinstall the software."), std::string::npos) << plugin.Log();
}

// At eight times its size the knob's strip of pictures would be taller than any bitmap: it is
// made as large as allowed and the skin shows, with nobody asked.
TEST_F(SkinnedPlugin, AScaleBeyondTheLargestPictureStillShowsTheSkin)
{
    CSkinnedPlugin plugin(Root("bundle"));
    CScriptedDialogs dialogs;
    plugin.gui->SetDialogs(&dialogs);
    ASSERT_TRUE(plugin.Open());
    for (double scale : {8.0, 2.1 * 2.0, 1e-30}) {
        SCOPED_TRACE(scale);
        plugin.gui->SetScaleFactor(scale);
        plugin.Run();
        EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
        EXPECT_EQ(dialogs.errors, "");
        EXPECT_EQ(dialogs.titles, "");
    }
    plugin.gui->SetScaleFactor(8.0);
    plugin.Run();
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(3360, 1920));
    // Above scale 1 the knob's strip comes from its double-size twin, which is what is scaled.
    EXPECT_NE(plugin.Log().find("knob@2x.png\" is scaled by"), std::string::npos) << plugin.Log();
    EXPECT_EQ(plugin.Log().find("Could not load skin"), std::string::npos) << plugin.Log();
}

TEST_F(SkinnedPlugin, ZoomChangesReloadOnceAndTheEditorHearsOfTheNewSize)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open());
    InternalsTesting::CCountingCommand sizeChanged;
    plugin.gui->GetSizeChangedEventProvider().AddListener(&sizeChanged);
    plugin.gui->SetSkinZoomPercent(120);
    plugin.gui->SetSkinZoomPercent(130);
    plugin.gui->SetSkinZoomPercent(150);
    plugin.gui->SetSkinZoomPercent(1000); // refused
    plugin.Run();
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(630, 360));
    EXPECT_EQ(sizeChanged.count, 1);
    plugin.gui->SetScaleFactor(2.0);
    plugin.Run();
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(1260, 720));
    plugin.gui->GetSizeChangedEventProvider().RemoveListener(&sizeChanged);
}

TEST_F(SkinnedPlugin, AClosedGUIHasNoWindowAndOpensAgain)
{
    CSkinnedPlugin plugin(Root("bundle"));
    EXPECT_FALSE(plugin.gui->Open(nullptr));
    EXPECT_EQ(plugin.gui->GetWindowHandle(), nullptr);
    ASSERT_TRUE(plugin.Open());
    plugin.gui->Close();
    EXPECT_EQ(plugin.gui->GetWindowHandle(), nullptr);
    ASSERT_TRUE(plugin.Open());
    EXPECT_NE(plugin.gui->GetWindowHandle(), nullptr);
    EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(420, 240));
}

// Other threads never touch the skin: they post, and the GUI thread runs their requests in order.
TEST_F(SkinnedPlugin, SuspendAndResumeFromAnotherThreadRunOnTheGUIThreadInOrder)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open());
    AppEngine::ISkinModel& model = plugin.gui->GetSkinWidget().GetSkinModel();
    ASSERT_TRUE(model.IsEnabled());
    std::thread([&] {
        plugin.gui->SuspendSkin();
        plugin.gui->ResumeSkin();
        plugin.gui->SuspendSkin();
    }).join();
    EXPECT_TRUE(model.IsEnabled()) << "nothing happened off the GUI thread";
    plugin.Run();
    EXPECT_FALSE(model.IsEnabled()) << "the last request wins";
    plugin.gui->ResumeSkin(); // on the GUI thread: at once
    EXPECT_TRUE(model.IsEnabled());
}

TEST_F(SkinnedPlugin, ARestoreFromAnotherThreadChangesTheChoiceAtOnceAndTheSkinOnTheGUIThread)
{
    CSkinnedPlugin plugin(Root("bundle"));
    ASSERT_TRUE(plugin.Open());
    Serialization::CMemDataObject state;
    state.WriteInt("version", 1);
    state.WriteBool("useDefault", false);
    state.WriteString("skinFile", "%FACTORY_SKINS_PATH%/Dark/dark.xml");
    std::thread([&] { EXPECT_TRUE(plugin.gui->DeSerializeFrom(state)); }).join();
    EXPECT_EQ(plugin.gui->GetSkinFilePath(), plugin.Skin("Dark/dark.xml"));
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml")));
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml"))) << plugin.Log();
}

TEST_F(SkinnedPlugin, ASkinLoadsThePresetItsStringNamesFromTheFirstRootThatHasItAsOneUnmodifiedLoad)
{
    CSkinnedPlugin plugin(Root("bundle"));
    const std::string user = plugin.Paths().GetUserPresetsFolder();
    const std::string factory = plugin.Paths().GetFactoryPresetsFolder();
    auto& gain = plugin.host->inputParams[1];
    gain.SetValue(-6.0);
    ASSERT_TRUE(plugin.internals->SavePresetFile((user + "Quiet.preset").c_str(), nullptr));
    gain.SetValue(0.0);
    const fs::path skin = fs::path(plugin.Paths().GetUserSkinsFolder()) / "loader.xml";
    std::ofstream(skin) << R"(<SKIN width="100" height="50" background_color="#000000">
  <STRING id="chosen" default="Loud.preset"/>
  <ACTION type="LoadPresetFile" id="load" file_path_string_id="chosen" root_path=")"
                        << factory << ";" << user << R"("/>
  <INVISIBLE_ACTION_BUTTON action_id="load" width="100" height="50"/>
</SKIN>)";
    ASSERT_TRUE(plugin.Open());
    plugin.gui->SelectSkinFile(skin.string().c_str());
    ASSERT_TRUE(plugin.Shows(skin.string())) << plugin.Log();
    ASSERT_TRUE(plugin.gui->IsChangedSincePresetLoaded()) << "choosing a skin modifies the preset";

    // The string's value at the click counts, not at the load.
    auto* chosen = plugin.Find<DataModel::Objects::ICaptureString>("chosen");
    ASSERT_NE(chosen, nullptr);
    chosen->SetValue("Quiet.preset");
    plugin.Click(50, 25);
    plugin.Run(); // the load runs on the skin model's thread once the click is over
    EXPECT_DOUBLE_EQ(gain.GetValue(), -6.0);
    EXPECT_FALSE(plugin.gui->IsChangedSincePresetLoaded());
    // The preset shows the global skin: the skin that loaded it goes once its click is over.
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
}

} // namespace

// Whichever allocation fails while the editor opens or closes, the window goes with the close
// (none stays behind with a procedure whose object is gone), and the editor opens again.
TEST_F(SkinnedPlugin, AnEditorThatRunsOutOfMemoryClosesWholeAndOpensAgain)
{
    CSkinnedPlugin plugin(Root("bundle"));
    auto close = [&plugin] {
        plugin.gui->Close();
        plugin.Run();
    };
    long opening = 0;
    long closing = 0;
    {
        TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, false);
        const bool opened = plugin.Open();
        opening = TestSupport::StopCountingHeapCalls();
        ASSERT_TRUE(opened) << plugin.Log();
        closing = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, false, close);
    }
    ASSERT_GT(opening, 64);
    ASSERT_GT(closing, 0);
    ASSERT_TRUE(W::GetChildren(plugin.Parent()).empty());

    // Whatever fails comes out of the calls as bad_alloc, or is told in the log.
    auto failing = [](long k, auto&& step) {
        try {
            TestSupport::WithOneNewFailing(k, step);
        } catch (const std::bad_alloc&) {
        }
    };
    for (long k : TestSupport::NewFailurePoints(opening)) {
        failing(k, [&plugin] { plugin.Open(); });
        close();
        ASSERT_TRUE(W::GetChildren(plugin.Parent()).empty()) << "opening failed at allocation " << k;
    }
    // Closing, every allocation.
    for (long k = 0; k < closing; ++k) {
        ASSERT_TRUE(plugin.Open()) << k;
        failing(k, close);
        close();
        ASSERT_TRUE(W::GetChildren(plugin.Parent()).empty()) << "closing failed at allocation " << k;
    }
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    EXPECT_EQ(plugin.Pixel(4, 236), Opaque(0x1E2530)) << "the background";
}
