// Open commands: native windows are created in the current parent when the skin's open list
// runs, never while the skin is read, and never for a partial build.

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/widgets/NativeWidget.h"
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

namespace SkinUIOpenLists {

using namespace Corvel;

// An open command that succeeds when told to, counting its runs.
struct CCountedOpen : Core::TIReturnCommand<bool> {
    CCountedOpen(int& runs, const bool& succeed) : runs(runs), succeed(succeed) {}
    bool Execute() override
    {
        ++runs;
        return succeed;
    }
    int& runs;
    const bool& succeed;
};

TEST(SkinUIOpenLists, EntriesRunUntilTheySucceedAndAgainAfterAReset)
{
    AppEngine::CWidgetOpenList list;
    EXPECT_TRUE(list.Execute()); // nothing to open
    int firstRuns = 0, secondRuns = 0;
    bool firstSucceeds = true, secondSucceeds = false;
    list.AddOpenCommand(new CCountedOpen(firstRuns, firstSucceeds));
    list.AddOpenCommand(new CCountedOpen(secondRuns, secondSucceeds));
    EXPECT_EQ(firstRuns, 0); // adding runs nothing

    EXPECT_FALSE(list.Execute());
    EXPECT_FALSE(list.Execute()); // the failed one is tried again, the opened one is not
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 2);
    secondSucceeds = true;
    EXPECT_TRUE(list.Execute());
    EXPECT_TRUE(list.Execute());
    EXPECT_EQ(secondRuns, 3);

    list.SetEnabled(false);
    EXPECT_FALSE(list.Execute()); // a disabled list runs nothing
    list.ResetOpened();
    EXPECT_FALSE(list.ExecuteNext()); // disabled: nothing runs
    EXPECT_EQ(firstRuns, 1);
    list.SetEnabled(true);
    EXPECT_TRUE(list.ExecuteNext()); // only the first
    EXPECT_EQ(firstRuns, 2);
    EXPECT_EQ(secondRuns, 3);
    EXPECT_TRUE(list.Execute());
    EXPECT_EQ(secondRuns, 4);
}

// A nested skin's list runs with the list around it: at once when added to an enabled list,
// else when that list runs; enabling and resetting reach it; removing it leaves the others.
TEST(SkinUIOpenLists, NestedListsFollowTheListAroundThem)
{
    AppEngine::CWidgetOpenList parent, child;
    int childRuns = 0, parentRuns = 0;
    bool succeed = true;
    child.AddOpenCommand(new CCountedOpen(childRuns, succeed));
    parent.AddOpenCommand(new CCountedOpen(parentRuns, succeed));

    parent.SetEnabled(false);
    parent.AddChildList(&child);
    EXPECT_EQ(childRuns, 0);
    parent.SetEnabled(false); // passed on to the nested list
    EXPECT_FALSE(child.IsEnabled());
    parent.SetEnabled(true);
    EXPECT_TRUE(child.IsEnabled());
    EXPECT_TRUE(parent.Execute());
    EXPECT_EQ(childRuns, 1);
    EXPECT_TRUE(parent.Execute());
    EXPECT_EQ(childRuns, 1);

    parent.ResetOpened();
    EXPECT_TRUE(parent.Execute());
    EXPECT_EQ(childRuns, 2); // the reset reached the nested list's entries

    AppEngine::CWidgetOpenList late;
    int lateRuns = 0;
    late.AddOpenCommand(new CCountedOpen(lateRuns, succeed));
    parent.AddChildList(&late);
    EXPECT_EQ(lateRuns, 1); // added to an enabled list: run at once

    parent.RemoveChildList(&child);
    parent.RemoveChildList(&late);
    parent.ResetOpened();
    EXPECT_TRUE(parent.Execute());
    EXPECT_EQ(parentRuns, 3);
    EXPECT_EQ(childRuns, 2);
    EXPECT_EQ(parent.GetCount(), 1u);
}

} // namespace SkinUIOpenLists
