// The example skin that hosts one plug-in (tests/audio/pluginhost/data/HostedPluginSlot.xml, the
// documented copy is docs/skin-examples/hosting.xml) in a plug-in's skin GUI: its action type is
// known, it names an empty slot, and it takes a Debian VST3 plug-in through its property's file
// loader as "Load VST3..." does. (This skin GUI has no dsp.* set-up objects, which the action reports.)

#include "audio/pluginhost/FakeAudioPlugin.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include "audio/plugin/gui/GUIPluginSkinWidget.h"
#include "audio/pluginhost/SkinPluginEditor.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace HostedPluginExampleSkin {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace Objects = Corvel::DataModel::Objects;
namespace fs = std::filesystem;

// The skin beside the example package's pictures, in a folder of the test's own HOME.
std::string InstallExampleSkin()
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "example-hosting-skin";
    fs::create_directories(folder);
    const fs::path pictures = fs::path(CORVEL_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "package" / "skins";
    for (const char* picture : {"knob.png", "knob@2x.png", "switch.png", "switch@2x.png"})
        fs::copy_file(pictures / picture, folder / picture, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(CORVEL_TEST_DATA_DIR) / "HostedPluginSlot.xml", folder / "HostedPluginSlot.xml",
                  fs::copy_options::overwrite_existing);
    return (folder / "HostedPluginSlot.xml").string();
}

// The example skin in the skin GUI of a plug-in of the tests' own.
class CExampleSkin {
public:
    explicit CExampleSkin(const std::string& path) : m_editor(m_widget, &m_host)
    {
        m_editor.SetSkinFile(path.c_str());
        m_editor.GetGUI().BuildSkin(nullptr);
    }
    template <class I>
    I* Object(const char* id)
    {
        Runtime::IDynamicObject* object = m_widget.GetSkinModel().GetObjects().GetObject(id);
        return object ? static_cast<I*>(object->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
    }
    std::string Text(const char* id)
    {
        auto* string = Object<Objects::IConstCaptureString>(id);
        return string ? Core::OrEmpty(string->GetValue()) : "<missing " + std::string(id) + ">";
    }
    double Value(const char* id)
    {
        auto* param = Object<Objects::IConstCaptureParam>(id);
        return param ? param->GetValue() : -1.0;
    }
    std::string Messages() const { return TestSupport::AllMessages(m_log); }
    Runtime::IDynamicObject* Find(const char* id) { return m_widget.GetSkinModel().GetObjects().GetObject(id); }

private:
    PluginHostTesting::CFakeAudioPlugin m_host{"Host"};
    CoreUtilities::CMemMessageLog m_log;
    Plugin::CGUIPluginSkinWidget m_widget{m_log};
    Plugin::CSkinPluginEditor m_editor;
};

TEST(HostedPluginExampleSkin, ShowsAnEmptySlotAndTakesAVST3PluginThroughItsFileLoader)
{
    const std::string skinPath = InstallExampleSkin();
    CExampleSkin skin(skinPath);
    EXPECT_EQ(skin.Messages().find("unknown action type"), std::string::npos) << skin.Messages();
    EXPECT_EQ(skin.Messages().find("missing"), std::string::npos) << skin.Messages();
    EXPECT_EQ(skin.Text("slot_name"), "No Plug-in");
    EXPECT_EQ(skin.Value("slot_loaded"), 0);
    EXPECT_EQ(skin.Value("slot_error"), 0);

    const std::string bundle = CorvelTest::ZamPlugins::Bundle("ZamEQ2");
    if (bundle.empty())
        GTEST_SKIP() << CorvelTest::ZamPlugins::kMissingMessage;
    Runtime::IDynamicObject* property = skin.Find("dsp.input_property0");
    ASSERT_NE(property, nullptr);
    auto* loader = static_cast<DataModel::IFileLoader*>(property->GetInterface(DataModel::Ids::kIFileLoader));
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(loader->LoadFile(bundle.c_str())) << skin.Messages();
    EXPECT_EQ(skin.Text("slot_name"), "ZamEQ2");
    EXPECT_EQ(skin.Value("slot_loaded"), 1);
    EXPECT_EQ(skin.Value("slot_error"), 0);
}

} // namespace HostedPluginExampleSkin
