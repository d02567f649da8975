// The skin-drawn editor of a hosted plug-in without one of its own: the skin sees the plug-in it
// is connected to (its parameters among the skin's objects), and a skin file set for it replaces
// the global skin.

#include "FakeAudioPlugin.h"

#include "audio/plugin/gui/GUITestSupport.h"

#include "audio/pluginhost/SkinPluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using PluginHostTesting::CFakeAudioPlugin;
namespace Plugin = Corvel::Audio::Plugin;

namespace SkinEditorTesting {

// A skin that names the third input parameter (counted from 0): it loads only over a plug-in that
// has one.
std::string WriteThirdParameterSkin()
{
    const std::filesystem::path path = std::filesystem::path(std::getenv("HOME")) / "hosted" / "generic.xml";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << R"(<SKIN><INVISIBLE_PARAM_KNOB param_id="dsp.input2" width="10" height="10"/></SKIN>)";
    return path.string();
}

} // namespace SkinEditorTesting

TEST(SkinPluginEditor, TheSkinSeesThePluginItIsConnectedTo)
{
    CFakeAudioPlugin threeParams("Three", 2, 2, 3);
    CFakeAudioPlugin twoParams("Two", 1, 1, 2);
    GUITesting::CTestSkinWidget widget;
    Plugin::CSkinPluginEditor editor(widget, &threeParams);
    const std::string skin = SkinEditorTesting::WriteThirdParameterSkin();
    editor.SetSkinFile(skin.c_str());

    const auto& connections = editor.GetGUI().GetConnections();
    EXPECT_EQ(connections.GetProductInfo(), &threeParams.GetProductInfo());
    EXPECT_EQ(connections.GetProcessInfo(), &threeParams.GetAudioProcessor().GetProcessInfo());
    EXPECT_EQ(connections.GetInputParams(), &threeParams.GetAudioProcessor().GetParams());
    EXPECT_TRUE(editor.GetGUI().BuildSkin(nullptr));

    // The same plug-in again keeps the skin that shows it.
    const int unloads = widget.unloads;
    editor.SetConnections(&threeParams);
    EXPECT_EQ(widget.unloads, unloads);
    EXPECT_TRUE(widget.IsSkinLoaded(skin.c_str(), editor.GetGUI().GetEffectiveScale()));

    editor.SetConnections(&twoParams);
    EXPECT_EQ(editor.GetPlugin(), &twoParams);
    EXPECT_EQ(connections.GetProductInfo(), &twoParams.GetProductInfo());
    EXPECT_FALSE(editor.GetGUI().BuildSkin(nullptr)) << "the skin names a parameter the plug-in lacks";

    editor.SetConnections(nullptr);
    EXPECT_EQ(connections.GetProductInfo(), nullptr);
    EXPECT_EQ(connections.GetInputParams(), nullptr);
}

TEST(SkinPluginEditor, ASkinFileReplacesTheGlobalSkin)
{
    Plugin::CSkinPluginEditor editor;
    EXPECT_TRUE(editor.GetGUI().IsUsingGlobalSkin());
    editor.SetSkinFile("/skins/hosted/../generic/./skin.xml");
    EXPECT_FALSE(editor.GetGUI().IsUsingGlobalSkin());
    EXPECT_EQ(editor.GetGUI().GetSkinFilePath(), "/skins/generic/skin.xml");

    // The editor is the GUI's: a closed GUI has no size, scaling is its answer.
    Plugin::IPluginEditor& pluginEditor = editor.GetEditor();
    EXPECT_EQ(pluginEditor.GetSize().width, editor.GetGUI().GetSize().width);
    EXPECT_EQ(&pluginEditor.GetSizeChangedEventProvider(), &editor.GetGUI().GetSizeChangedEventProvider());
    EXPECT_TRUE(pluginEditor.SetScale(1.0));
}
