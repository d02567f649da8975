// The hosting action types reach the plug-in's skin GUI: a skin of a connected GUI gets an action for
// each element name, and the names go when the GUI is disconnected.

#include "audio/pluginhost/FakeAudioPlugin.h"

#include "audio/plugin/gui/GUIPluginSkinWidget.h"
#include "audio/plugin/gui/SkinActionTypes.h"
#include "audio/pluginhost/SkinPluginEditor.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"
#include "core/diagnostics/MessageLog.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace fs = std::filesystem;

// The element names whose actions host a plug-in.
const char* const kHostingActionTypes[] = {"load_plugin_action", "PluginHost::ShowPluginMenu"};

std::string WriteSkin(const std::string& name, const std::string& actions)
{
    const fs::path path = fs::path(std::getenv("HOME")) / "hosting-skins" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "<SKIN width=\"40\" height=\"20\">" << actions << "</SKIN>";
    return path.string();
}

TEST(LoadAudioPluginActionRegistration, EachHostingElementNameIsRegistered)
{
    const auto types = Plugin::GetSkinActionTypes();
    for (const char* name : kHostingActionTypes) {
        const auto found = std::find_if(types.begin(), types.end(), [name](const auto& type) { return type.first == name; });
        ASSERT_NE(found, types.end()) << name;
        std::unique_ptr<AppEngine::ICustomActionFactory> factory(found->second(nullptr, nullptr, nullptr));
        ASSERT_NE(factory, nullptr) << name;
        Containers::CNamedAttributes attributes;
        std::unique_ptr<AppEngine::ICustomAction> action(factory->CreateAction(attributes));
        EXPECT_NE(dynamic_cast<Audio::PluginHost::CLoadAudioPluginAction*>(action.get()), nullptr) << name;
    }
}

TEST(LoadAudioPluginActionRegistration, ASkinOfAConnectedGUIGetsTheActionOfEachName)
{
    PluginHostTesting::CFakeAudioPlugin plugin("Host");
    CoreUtilities::CMemMessageLog log;
    Plugin::CGUIPluginSkinWidget widget(log);
    Plugin::CSkinPluginEditor editor(widget, &plugin);

    // Each action is used by a button: the engine makes only the objects a skin uses.
    std::string actions;
    for (size_t i = 0; i < std::size(kHostingActionTypes); ++i)
        actions += "<ACTION type=\"" + std::string(kHostingActionTypes[i]) + "\" id=\"hosting" + std::to_string(i) +
                   "\" plugin_name_string_id=\"hosted_name\"/><INVISIBLE_ACTION_BUTTON action_id=\"hosting" +
                   std::to_string(i) + "\" width=\"10\" height=\"10\"/>";
    const std::string skin = WriteSkin("actions.xml", "<STRING id=\"hosted_name\"/>" + actions);
    editor.SetSkinFile(skin.c_str());
    editor.GetGUI().BuildSkin(nullptr);
    for (size_t i = 0; i < std::size(kHostingActionTypes); ++i) {
        const std::string id = "hosting" + std::to_string(i);
        EXPECT_NE(widget.GetSkinModel().GetObjects().GetObject(id.c_str()), nullptr)
            << kHostingActionTypes[i] << "\n" << TestSupport::AllMessages(log);
    }
    EXPECT_EQ(TestSupport::AllMessages(log).find("unknown action type"), std::string::npos) << TestSupport::AllMessages(log);

    // Disconnected, the GUI withdraws the types: a skin built now does not know them.
    editor.SetConnections(nullptr);
    log.Clear();
    editor.GetGUI().BuildSkin(nullptr);
    EXPECT_NE(TestSupport::AllMessages(log).find("unknown action type \"load_plugin_action\""), std::string::npos)
        << TestSupport::AllMessages(log);
}

} // namespace
