// Open commands: native windows are created in the current parent when the skin's open list
// runs, never while the skin is read, and never for a partial build.

#include "appengine/ui/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "gui/LightWidgets.h"
#include "gui/NativeWidget.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace SkinUIOpenCommands {

using namespace Corvel;

struct CRecordedChild : GUI::IChildCreate {
    bool CreateInWidget(GUI::IWidget&) override { return ++inWidget > 0; }
    bool CreateInLightWidget(GUI::ILightWidget& host) override
    {
        lightHost = &host;
        return succeed;
    }
    bool CreateInWindow(GUI::IWindow&) override { return false; }
    GUI::ILightWidget* lightHost = nullptr;
    int inWidget = 0;
    bool succeed = true;
};

TEST(SkinUIOpenCommands, AWindowIsCreatedInItsParentWhenTheOpenListRuns)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    GUI::LightWidgets::CGraphicsLightWidget host(nullptr, 0);
    CRecordedChild child;

    EXPECT_FALSE(handler.QueueOpenWindowCommand(child)); // no parent yet
    AppEngine::CElementState state;
    state.parent.lightWidget = &host;
    handler.SetState(state);
    ASSERT_TRUE(handler.QueueOpenWindowCommand(child));
    EXPECT_EQ(child.lightHost, nullptr); // not while the skin is read

    AppEngine::ISkinWidgetOpenList& list = widget.GetOpenList();
    child.succeed = false;
    EXPECT_FALSE(list.Execute());
    child.succeed = true;
    EXPECT_TRUE(list.Execute()); // tried again until it succeeds once
    EXPECT_EQ(child.lightHost, &host);
    child.lightHost = nullptr;
    EXPECT_TRUE(list.Execute());
    EXPECT_EQ(child.lightHost, nullptr); // opened already
    EXPECT_EQ(child.inWidget, 0);
}

TEST(SkinUIOpenCommands, APartialBuildQueuesNothing)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    GUI::LightWidgets::CGraphicsLightWidget host(nullptr, 0);
    AppEngine::CElementState state;
    state.parent.lightWidget = &host;
    handler.SetState(state);
    handler.OpenSkinRoot(Containers::CNamedAttributes(), true, false);
    CRecordedChild child;
    EXPECT_FALSE(handler.QueueOpenWindowCommand(child));
}

} // namespace SkinUIOpenCommands

namespace SkinUIOpenWidgets {

using namespace Corvel;

// Native widgets stack in markup order: each goes above the one queued before it.
TEST(SkinUIOpenCommands, NativeWidgetsStackInTheOrderTheyWereQueued)
{
    const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(20, 20);
    GUI::IWidget* parent = GUI::CWidgetAdapter::FromHandle(window);
    ASSERT_NE(parent, nullptr);
    GUI::CWidget first, second;
    // A widget that already exists at the top: the first queued goes to the back, below it.
    GUI::CWidget existing;
    ASSERT_TRUE(existing.CreateInWidget(*parent));

    {
        CoreUtilities::CMemMessageLog log;
        AppEngine::CWidgetOpenList openList;
        AppEngine::CElementState state;
        state.parent.widget = parent;
        state.openList = &openList;
        AppEngine::COffscreenSkinWidget skin(log);
        AppEngine::CSkinParser parser(&log);
        AppEngine::CSkinUIElementsHandler handler(log, parser, skin);
        handler.SetState(state);
        ASSERT_TRUE(handler.QueueOpenWidgetCommand(first));
        AppEngine::CElementState next = state;
        next.sibling.widget = &first;
        handler.SetState(next);
        ASSERT_TRUE(handler.QueueOpenWidgetCommand(second));
        EXPECT_TRUE(openList.Execute());
        const std::vector<Platform::WindowHandle> order = GUI::Windows::GetChildren(window);
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0], first.GetHandle());
        EXPECT_EQ(order[1], second.GetHandle());
        EXPECT_EQ(order[2], existing.GetHandle());
    }
    first.Destroy();
    second.Destroy();
    existing.Destroy();
    GUI::Windows::DestroyWindow(window);
}

} // namespace SkinUIOpenWidgets
