// Which plug-ins a stored reference may bring back, as the load-plug-in action sees it: the folder
// of a plug-in the user picks is remembered in the settings and accepted again once a later session
// reads them,
// a reference read aside (a host's restore) loads when it reaches the action, and a reference into a
// folder nobody picked stays missing and is written back as it was read, until the user locates it. Our test plug-in ("Corvel
// Test Programs", built with the tests) is copied into folders of the test's own.

#include "audio/pluginhost/support/LoadPluginActionFixture.h"
#include "SlotActionTestSupport.h"
#include "gui/FileDialogTestSupport.h"

#include "audio/dsp/CoreDSPFilter.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/InternalsTestSupport.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/pluginhost/PluginLocations.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace LoadPluginActionTesting;
namespace fs = std::filesystem;

// The plug-in property's loaders as the example skin declares them: bundles through the VST3 loader.
class CVST3FileLoaders : public Runtime::IClonableNamedObjectsFactory {
public:
    void* CreateObject(const char* name, const char* interfaceId, void*) override
    {
        if (std::string(name ? name : "") != "vst3_file_loader" ||
            !Runtime::Detail::SameGuid(interfaceId, Guids::kIDynamicPropertyValueLoader))
            return nullptr;
        return Runtime::CreateObject(Guids::kCVST3PluginPropertyLoader, Guids::kIDynamicPropertyValueLoader);
    }
    bool DestroyObject(void*, const char*) override { return false; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    IClonableNamedObjectsFactory* Clone() const override { return new CVST3FileLoaders(*this); }
};

class LoadAudioPluginActionFolders : public CLoadPluginActionFixture {
protected:
    void SetUp() override
    {
        std::string base = (fs::temp_directory_path() / "corvel-action-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        m_base = base;
        for (const char* folder : {"picked", "remembered", "elsewhere"}) {
            fs::create_directories(m_base / folder);
            fs::copy(CORVEL_TEST_PROGRAMS_BUNDLE, Bundle(folder), fs::copy_options::recursive);
        }
        m_paths = std::make_unique<InternalsTesting::CTestDataPaths>(fs::path(), fs::path(), m_base / "prefs" / "global.pref");
        PluginProperty().GetWritableInfo().AttachNamedObjectsFactory(&m_loaders, false);
    }
    void TearDown() override
    {
        Destroy();
        PointAt(PluginHost::CParamsMappingTable(1)); // lets the plug-in go before its files
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    fs::path Folder(const char* name) const { return m_base / name; }
    std::string Bundle(const char* folder) const { return (m_base / folder / "Corvel Test Programs.vst3").string(); }

    // The user's settings as a session starts with them: read from the file.
    std::unique_ptr<Plugin::CAudioPluginDefaultSettings> Session()
    {
        auto settings = std::make_unique<Plugin::CAudioPluginDefaultSettings>(*m_paths);
        const Audio::DSP::CParamInfos none;
        settings->Init(none, none);
        return settings;
    }
    // An action connected with those settings, as the skin's factory makes it.
    void ConnectWith(Plugin::IAudioPluginDefaultSettings& settings)
    {
        Create();
        action->SetUserSettings(&settings);
        ASSERT_TRUE(Connect());
    }

    // The stored reference of the bundle in that folder, as a project holds it.
    std::string StoredReference(const char* folder) const
    {
        Audio::VST3Host::CVST3PluginPropertyValue value;
        EXPECT_TRUE(value.LoadPlugin(Bundle(folder), CorvelTest::ZamPlugins::FirstAudioClass(Bundle(folder))));
        return Written(value);
    }
    static std::string Written(const Objects::IDynamicPropertyValue& value)
    {
        Serialization::CXmlDataObject document("Plugin");
        EXPECT_TRUE(value.SerializeTo(document));
        char* text = nullptr;
        EXPECT_TRUE(document.PrintToString(text));
        const std::unique_ptr<char[]> owned(text);
        return text ? text : "";
    }
    // The reference read as a host's restore reads it: aside, off the GUI thread.
    static std::unique_ptr<Audio::VST3Host::CVST3PluginPropertyValue> ReadAside(const std::string& reference)
    {
        auto value = std::make_unique<Audio::VST3Host::CVST3PluginPropertyValue>();
        Serialization::CXmlDataObject document("Plugin");
        EXPECT_TRUE(document.Parse(reference.c_str()));
        const Plugin::CReadAsideScope aside;
        EXPECT_TRUE(value->DeSerializeFrom(document));
        EXPECT_EQ(value->GetPlugin(), nullptr);
        return value;
    }

    fs::path m_base;
    std::unique_ptr<InternalsTesting::CTestDataPaths> m_paths; // the settings' file alone
    CVST3FileLoaders m_loaders;
};

TEST_F(LoadAudioPluginActionFolders, APickedFolderIsRememberedAndReferencesIntoItReopenInALaterSession)
{
    // An earlier session picked a plug-in in "remembered": its settings say so.
    fs::create_directories(m_base / "prefs");
    std::ofstream(m_base / "prefs" / "global.pref")
        << "<GlobalSettings version=\"4\"><userPluginFolders count=\"1\" folder0=\"" + Folder("remembered").string() +
               "\"/></GlobalSettings>";
    const std::string remembered = StoredReference("remembered");
    const auto allowed = [](const fs::path& path) {
        Core::CCharString text(path.c_str());
        return PluginHost::IsStoredModulePathAllowed(text, nullptr);
    };
    EXPECT_FALSE(allowed(Folder("remembered") / "Corvel Test Programs.vst3")) << "not yet in this process";

    // This session: the settings, once read, accept it; the project's reference, read aside as a
    // host restores it, loads once it reaches the action.
    auto settings = Session();
    EXPECT_TRUE(allowed(Folder("remembered") / "Corvel Test Programs.vst3"));
    ConnectWith(*settings);
    PointAt(*ReadAside(remembered));
    EXPECT_TRUE(action->IsPluginLoaded()) << Messages();
    EXPECT_EQ(model.Param(Ids::kError).GetValue(), 0.0);

    // The user picks a plug-in elsewhere: its folder joins the settings, saved for later sessions.
    ASSERT_TRUE(action->LoadChosenFile(Bundle("picked").c_str()));
    EXPECT_TRUE(action->IsPluginLoaded());
    EXPECT_EQ(Session()->GetUserPluginFolders(),
              (std::vector<std::string>{Folder("remembered").string(), Folder("picked").string()}));
    const std::string picked = Written(PluginProperty().GetValue());
    PointAt(*ReadAside(picked));
    EXPECT_TRUE(action->IsPluginLoaded()) << Messages();

    // A reference into a folder nobody picked stays missing, and goes back as it came.
    const std::string elsewhere = StoredReference("elsewhere");
    PointAt(*ReadAside(elsewhere));
    EXPECT_FALSE(action->IsPluginLoaded());
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");
    EXPECT_EQ(model.Param(Ids::kError).GetValue(), 1.0);
    EXPECT_EQ(Written(PluginProperty().GetValue()), elsewhere);

    // The user locates it where it is: its folder is remembered as well, and references into it load.
    SlotActionTesting::CFakeZenity dialog;
    dialog.Answer(Bundle("elsewhere"), 0);
    action->LocateVST3Plugin();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_TRUE(action->IsPluginLoaded()) << Messages();
    EXPECT_EQ(Session()->GetUserPluginFolders().back(), Folder("elsewhere").string());
    PointAt(*ReadAside(elsewhere));
    EXPECT_TRUE(action->IsPluginLoaded()) << Messages();
}

} // namespace
