#pragma once

// The example package's plug-in instance with the real skin GUI, its data folder laid out as an
// installed bundle (the package's skins under "Skins"), and a top-level window of the window table
// to open the GUI in, as an editor would; no display is needed.

#include "audio/plugin/InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "core/diagnostics/MessageLog.h"
#include "gui/windows/WindowTable.h"
#include "platform/windowing/WindowMessages.h"
#include "packager/PackageWriter.h"
#include "player/PackageKey.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace SkinnedPluginTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace fs = std::filesystem;
namespace W = Corvel::GUI::Windows;

inline fs::path TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / ("skinned plugin " + std::to_string(::getpid()));
}

// A test with a folder of its own below TempRoot(), named for the test, emptied before and after it.
class CTestFolderFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = TempRoot() / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root;
};

inline std::string ReadText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The folders of one installation below a root of its own.
class CBundlePaths : public Plugin::IAudioPluginDataPath {
public:
    explicit CBundlePaths(const fs::path& root)
    {
        const auto folder = [&](const fs::path& path) {
            fs::create_directories(path);
            return path.string() + "/";
        };
        m_data = folder(root / "data");
        m_skins = folder(root / "data" / "Skins");
        m_presets = folder(root / "data" / "Presets");
        m_userData = folder(root / "user");
        m_userSkins = folder(root / "user" / "Skins");
        m_userPresets = folder(root / "user" / "Presets");
        m_defaultSkin = m_skins + "default.xml";
        m_preferences = folder(root / "preferences");
        m_globalPreferences = m_preferences + "global.pref";
    }
    const char* GetModelFile() const override { return ""; }
    const char* GetSharedModelFile() const override { return ""; }
    const char* GetGlobalModelFile() const override { return ""; }
    const char* GetManualFile() const override { return ""; }
    const char* GetAboutFile() const override { return ""; }
    const char* GetDefaultSkinFile() const override { return m_defaultSkin.c_str(); }
    const char* GetDataFolder() const override { return m_data.c_str(); }
    const char* GetFactoryPresetsFolder() const override { return m_presets.c_str(); }
    const char* GetSkinsFolder() const override { return m_skins.c_str(); }
    const char* GetLegalFolder() const override { return m_data.c_str(); }
    const char* GetGlobalPreferencesFile() const override { return m_globalPreferences.c_str(); }
    const char* GetUserPreferencesFolder() const override { return m_preferences.c_str(); }
    const char* GetUserDataFolder() const override { return m_userData.c_str(); }
    const char* GetUserPresetsFolder() const override { return m_userPresets.c_str(); }
    const char* GetUserSkinsFolder() const override { return m_userSkins.c_str(); }
    const char* GetPluginIdentifier() const override { return "Corvel Examples_Tone Shaper_Stereo"; }

private:
    std::string m_data, m_skins, m_presets, m_userData, m_userSkins, m_userPresets, m_defaultSkin, m_preferences,
        m_globalPreferences;
};

class CBundleSettings : public Plugin::CAudioPluginInternalsBase::IStaticSettings {
public:
    explicit CBundleSettings(const fs::path& root) : m_paths(root), m_defaults(m_paths) {}
    void Init(const Audio::DSP::IConstParamInfos& inputs, const Audio::DSP::IConstParamInfos& outputs) override { m_defaults.Init(inputs, outputs); }
    Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    CBundlePaths m_paths;
    Plugin::CAudioPluginDefaultSettings m_defaults;
};

// Answers file choices from a list and records the errors shown.
class CScriptedDialogs : public Plugin::ISkinGUIDialogs {
public:
    void ShowError(const char* caption, const char* message) override
    {
        errors += std::string(caption) + ": " + message + "\n";
        if (whileShown)
            whileShown();
    }
    // Answers at once, as a user who answers at once.
    void ChooseFile(const char* title, const char*, const char*, const char*, bool,
                    std::function<void(const std::string&)> onChosen) override
    {
        titles += std::string(title) + "\n";
        std::string chosen;
        if (!answers.empty()) {
            chosen = answers.front();
            answers.erase(answers.begin());
        }
        onChosen(chosen);
    }
    std::function<void()> whileShown;
    std::vector<std::string> answers;
    std::string errors;
    std::string titles;
};

// The example package, written once for the whole program.
inline const fs::path& PackageFolder()
{
    static const fs::path folder = [] {
        const fs::path path = TempRoot() / "package";
        fs::remove_all(path);
        char key[PluginsFilters::kPackageKeyTextLength + 1];
        PluginsFilters::GetPackageKeyText(key);
        PluginsFilters::Packager::CPackageJob job;
        std::string error;
        const std::string example = CORVEL_EXAMPLE_PACKAGE_DIR;
        PluginsFilters::Packager::ReadDescriptionFile((example + "/description.xml").c_str(), job.project, error);
        job.scriptPath = example + "/default.cxx";
        job.outputFolder = path.string();
        job.packageKey = key;
        PluginsFilters::Packager::WritePackage(job, error);
        return path;
    }();
    return folder;
}

// An installation at root: the package's skins copied into its data folder's "Skins" unless it
// already has them (a bundle copied elsewhere keeps its own).
class CSkinnedPlugin {
    PluginsFilters::CTavPlayerProject m_project; // outlives the player that plays it

public:
    explicit CSkinnedPlugin(const fs::path& root) : m_root(root)
    {
        const fs::path skins = root / "data" / "Skins";
        if (!fs::exists(skins / "default.xml")) {
            fs::create_directories(skins);
            fs::copy(fs::path(CORVEL_EXAMPLE_PACKAGE_DIR) / "skins", skins,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        settings = std::make_unique<CBundleSettings>(root);
        m_project.SetDataFolder(PackageFolder().string().c_str());
        EXPECT_TRUE(m_project.LoadPackage());
        gui = new Plugin::CAudioPluginSkinGUI();
        gui->SetMessageLog(&log);
        Plugin::CAudioPluginCreateParams params;
        params.filter = new PluginsFilters::CQuenvoPlayer(m_project);
        params.productInfo = &m_project.metadata.productInfo;
        params.packageInfo = &m_project.metadata.packageInfo;
        params.defaultOutputDataRate = m_project.configuration.defaultOutputDataRate;
        params.pluginGUI = gui; // owned by the internals
        PluginsFilters::GetPlayerPluginOptions(params.options);
        internals = std::make_unique<Plugin::CAudioPluginInternalsBase>(params, "VST3", *settings);
        host = std::make_unique<InternalsTesting::CTestHost>(*internals);
        host->Connect();
        host->Setup(48000.0, 512);
    }
    ~CSkinnedPlugin()
    {
        gui->Close();
        host.reset();
        internals.reset();
        if (m_parent)
            W::DestroyWindow(m_parent);
    }
    CSkinnedPlugin(const CSkinnedPlugin&) = delete;
    CSkinnedPlugin& operator=(const CSkinnedPlugin&) = delete;

    const Plugin::IAudioPluginDataPath& Paths() const { return settings->GetDataPath(); }
    std::string Skin(const char* relative) const { return std::string(Paths().GetSkinsFolder()) + relative; }

    W::WindowHandle Parent() const { return m_parent; }
    // Opens the GUI in a top-level window of the window table, as an editor's view would.
    bool Open()
    {
        if (!m_parent)
            m_parent = W::CreateWindow(ParentClass(), W::Styles::kVisible, Core::C2DRectangle(0, 0, 800, 600), nullptr, nullptr);
        const bool opened = gui->Open(m_parent);
        W::ProcessMessages();
        return opened;
    }
    // Runs what was posted to the GUI thread (this one) and draws.
    void Run() { W::ProcessMessages(); }
    // 0xAARRGGBB of a pixel of the editor's window.
    std::uint32_t Pixel(int x, int y)
    {
        W::ProcessMessages();
        cairo_surface_t* surface = m_parent ? W::GetBackBuffer(m_parent) : nullptr;
        if (!surface)
            return 0;
        cairo_surface_flush(surface);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
        return pixel;
    }
    // The whole skin drawn again, as when the host uncovers the editor.
    void Redraw()
    {
        if (W::WindowHandle window = static_cast<W::WindowHandle>(gui->GetWindowHandle())) {
            W::InvalidateRectangle(window, nullptr);
            W::UpdateWindow(window);
        }
        W::ProcessMessages();
    }
    // A click at a pixel of the editor's window.
    void Click(int x, int y)
    {
        namespace M = Platform::Messages;
        const Core::C2DPoint at(x, y);
        W::InjectMouse(m_parent, M::kMouseMove, at, 0, 0);
        W::InjectMouse(m_parent, M::kLButtonDown, at, Platform::MouseFlags::kLeftButton, 0);
        W::InjectMouse(m_parent, M::kLButtonUp, at, 0, 0);
        W::ProcessMessages();
    }
    // An object of the loaded skin's model, or null.
    template <class I>
    I* Find(const char* id)
    {
        Runtime::IDynamicObject* entry = gui->GetSkinWidget().GetSkinModel().GetObjects().GetObject(id);
        return entry ? static_cast<I*>(entry->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
    }
    bool Snapshot(const fs::path& path)
    {
        W::ProcessMessages();
        return m_parent && W::WriteSnapshot(m_parent, path.string().c_str());
    }
    bool Shows(const std::string& path) { return gui->GetSkinWidget().IsSkinLoaded(path.c_str(), gui->GetEffectiveScale()); }
    std::string Log() const
    {
        std::string text;
        for (const auto& message : log.GetMessages())
            text += std::string(message.text.GetString()) + "\n";
        return text;
    }

    CoreUtilities::CMemMessageLog log;
    Plugin::CAudioPluginSkinGUI* gui = nullptr; // owned by the internals
    std::unique_ptr<CBundleSettings> settings;
    std::unique_ptr<Plugin::CAudioPluginInternalsBase> internals;
    std::unique_ptr<InternalsTesting::CTestHost> host;

private:
    static const char* ParentClass()
    {
        static const bool registered = [] {
            W::CWindowClass windowClass;
            windowClass.name = "Corvel::TestEditorFrame";
            windowClass.procedure = &W::DefaultWindowProcedure;
            return W::RegisterWindowClass(windowClass);
        }();
        (void)registered;
        return "Corvel::TestEditorFrame";
    }

    fs::path m_root;
    W::WindowHandle m_parent = nullptr;
};

} // namespace SkinnedPluginTesting
