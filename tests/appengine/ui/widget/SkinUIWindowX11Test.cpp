// A skin's WINDOW on a real X server: the skin's host presents the window on its display once it
// exists, and the model's visibility maps and unmaps it. Skips with the reason without Xvfb.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "gui/windows/WindowRoot.h"
#include "gui/X11HostTestSupport.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;

class SkinUIWindowX11 : public CorvelTest::CX11HostTest {};

TEST_F(SkinUIWindowX11, AWindowOfTheSkinShowsOnTheDisplay)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget skin(log);
    std::vector<GUI::IWindow*> presented;
    // Shown, the window reaches the display by itself: the presenter only records it.
    skin.SetWindowPresenter([&](GUI::IWindow& window) { presented.push_back(&window); });
    skin.AddRequiredObject("w.visible");
    ASSERT_TRUE(skin.LoadString(R"(<SKIN width="40" height="40">
  <WINDOW id="w" title="Skin Window Test" h_position="10" v_position="10">
    <WIDGET width="80" height="60" background_color="#FF0000"/>
  </WINDOW>
</SKIN>)")) << SkinTest::LogLines(log, false);
    ASSERT_EQ(presented.size(), 1u);
    m_host->Pump();
    m_x->Sync();
    const std::string tree = Run("xwininfo -root -tree");
    // The window's line: its title, its class (the module's name) and its size.
    const std::size_t titled = tree.find("\"Skin Window Test\": (");
    ASSERT_NE(titled, std::string::npos) << tree;
    const std::string line = tree.substr(titled, tree.find('\n', titled) - titled);
    EXPECT_NE(line.find(")  80x60+"), std::string::npos) << line;

    const std::string id = std::to_string(m_host->GetXWindow(presented[0]->GetHandle()));
    EXPECT_NE(Run("xwininfo -id " + id).find("Map State: IsViewable"), std::string::npos);
    auto* visible =
        AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(skin.GetModel().GetObjects(), "w.visible", true);
    ASSERT_NE(visible, nullptr);
    visible->SetValue(0.0);
    m_host->Pump();
    m_x->Sync();
    EXPECT_NE(Run("xwininfo -id " + id).find("Map State: IsUnMapped"), std::string::npos);

    skin.Unload();
}

} // namespace
