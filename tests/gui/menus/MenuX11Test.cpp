// Menus and tooltips on X, under a private Xvfb: their popups get X windows of their own that the
// window manager leaves alone, a click sent by xdotool chooses a sub-menu item through the menu's
// hold on the pointer, xdotool's Escape dismisses the menu, and the hold ends with the menu.

#include "gui/ControlKitSupport.h"
#include "gui/MenuTestSupport.h"
#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/X11HostTestSupport.h"
#include "gui/controls/ControlKit.h"
#include "gui/menus/Menu.h"
#include "gui/controls/Tooltip.h"
#include "gui/controls/TooltipControl.h"
#include "gui/x11/X11DesktopServices.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

namespace {

namespace W = Corvel::GUI::Windows;
namespace Menus = Corvel::GUI::Menus;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Platform::WindowHandle;

// Drives menus, a drop-down list and a tooltip through two connections to one X server: the host
// under test works through m_x, while the checks ask the server through the base fixture's
// m_display. Xlib buffers requests per connection, so a test syncs one side before the other
// relies on what it did. Input comes from xdotool as a separate process, started without waiting,
// and the toolkit's loop must keep running until that input arrives.
class MenuX11Test : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be tested
        // here before s_server is used.
        if (IsSkipped())
            return;
        m_x = std::make_unique<Corvel::Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_x);
        m_services = std::make_unique<Corvel::GUI::CX11DesktopServices>(*m_x, *m_host);
        // The owner is moved before it is attached, so its X window is first made for the final
        // rectangle.
        m_owner = std::make_unique<CorvelTest::CControlWindow>(200, 120);
        W::MoveWindow(m_owner->top, C2DRectangle(40, 30, 200, 120));
        ASSERT_TRUE(m_host->Attach(m_owner->top));
        CorvelTest::SettleHost(*m_host, 50);
    }

    void TearDown() override
    {
        // Members go in the reverse of the order SetUp made them, because the host and the
        // services were built on references to m_x. After a skipped SetUp the pointers are null
        // and the resets do nothing.
        m_owner.reset();
        m_services.reset();
        m_host.reset();
        m_x.reset();
        CXDisplayTest::TearDown();
    }

    // Runs a command on the test's display beside the loop that runs meanwhile.
    std::future<int> RunAsync(const std::string& command)
    {
        // The DISPLAY prefix applies to this one shell command and leaves the test process's
        // environment as it was.
        const std::string line = "DISPLAY=" + s_server->GetDisplayName() + " " + command;
        // std::system blocks until the command ends, hence the separate thread. The line is
        // captured by value because the local string is gone by the time the thread may read it.
        // The future's destructor waits for the command, so a test that leaves early does not
        // leave it running.
        return std::async(std::launch::async, [line] { return std::system(line.c_str()); });
    }

    // Returns false and leaves viewable unchanged when the attributes can't be read, so callers
    // start viewable at false.
    bool IsOverrideRedirect(Corvel::Platform::X11Window window, bool& viewable)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            return false;
        // IsViewable needs the window and its ancestors to be mapped, not merely created.
        viewable = attributes.map_state == IsViewable;
        return attributes.override_redirect != 0;
    }

    // Declared first because the host and services below refer to it, and members are destroyed in
    // reverse order.
    std::unique_ptr<Corvel::Platform::CX11Display> m_x;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
    std::unique_ptr<Corvel::GUI::CX11DesktopServices> m_services;
    std::unique_ptr<CorvelTest::CControlWindow> m_owner;
};

TEST_F(MenuX11Test, AnXdotoolClickChoosesASubMenuItemAndEscapeDismissesTheMenu)
{
    Corvel::GUI::CPopupMenu popup;
    popup.AddItem("Open", nullptr);
    auto* more = new Corvel::GUI::CMenu("More");
    for (const char* name : {"First", "Second", "Third"})
        more->AddItem(name, nullptr);
    popup.AddSubMenu(*more, true);
    CorvelTest::CMenuScript script;
    std::future<int> xdotool;
    bool popupWindow = false;
    bool viewable = false;
    // Posted before the menu opens, since OpenMenuAndWait returns only once the menu has ended. An
    // ASSERT in here leaves just the lambda, and xdotool then stays without a result to wait for.
    script.Post([&] {
        const WindowHandle root = Menus::MenuTracking::GetMenuWindow(0);
        const Corvel::Platform::X11Window xRoot = m_host->GetXWindow(root);
        ASSERT_NE(xRoot, 0u);
        popupWindow = IsOverrideRedirect(xRoot, viewable);
        CorvelTest::MenuPointAt(0, 1); // the sub-menu opens, so that its place is known
        const WindowHandle sub = Menus::MenuTracking::GetMenuWindow(1);
        ASSERT_NE(m_host->GetXWindow(sub), 0u);
        // Item 2 is "Third", counting from 0. Its centre is in the sub-menu's own coordinates,
        // while xdotool's mousemove without a window takes screen coordinates.
        const C2DPoint at = W::ClientToScreen(sub, CorvelTest::MenuItemCentre(sub, 2));
        // Waiting for the command here would hold up the loop that has to handle its click.
        xdotool = RunAsync("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    });
    // The result is the position within the sub-menu: 2 for "Third", although "More" itself is at
    // position 1 of the popup.
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(popup, m_owner->top, C2DPoint(60, 50)), 2);
    // Calling get() on a future without a shared state is undefined, so a script that stopped
    // early must end the test here.
    ASSERT_TRUE(xdotool.valid());
    EXPECT_EQ(xdotool.get(), 0);
    EXPECT_TRUE(popupWindow) << "the window manager must leave a menu alone";
    EXPECT_TRUE(viewable);

    script.Post([&] { xdotool = RunAsync("xdotool key Escape"); });
    // Leaving the menu without a choice gives -1, which can't be confused with position 0.
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(popup, m_owner->top, C2DPoint(60, 50)), -1);
    EXPECT_EQ(xdotool.get(), 0);
    // The menu's hold on the pointer ended with it: another program may take it now.
    m_x->Sync();
    // The grab comes from m_display, a different client from m_x, so a hold still in place would
    // give AlreadyGrabbed instead of GrabSuccess.
    EXPECT_EQ(XGrabPointer(m_display, DefaultRootWindow(m_display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    XUngrabPointer(m_display, CurrentTime);
    XFlush(m_display);
}

TEST_F(MenuX11Test, AMenuOfAnEditorEmbeddedInAHostsWindowOpensWhereXShowsTheEditor)
{
    // The host's window at (100, 60) on the screen, where the whole menu fits beside the point.
    XSetWindowAttributes attributes{};
    // With a border width of 0, the inside of the window starts exactly at (100, 60), which the
    // expected menu position depends on.
    const Window foreign = XCreateWindow(m_display, DefaultRootWindow(m_display), 100, 60, 220, 140, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, 0, &attributes);
    XMapWindow(m_display, foreign);
    // The server must have created the window before the host names it as a parent over its own
    // connection, as requests from two connections have no fixed order.
    XSync(m_display, False);
    CorvelTest::CControlWindow editor(200, 120);
    ASSERT_TRUE(m_host->Attach(editor.top, foreign));
    CorvelTest::SettleHost(*m_host, 50);
    Corvel::GUI::CPopupMenu popup;
    popup.AddItem("Open", nullptr);
    popup.AddItem("Close", nullptr);
    CorvelTest::CMenuScript script;
    std::future<int> xdotool;
    int menuX = 0;
    int menuY = 0;
    script.Post([&] {
        const WindowHandle root = Menus::MenuTracking::GetMenuWindow(0);
        Window child = 0;
        // Maps the menu window's top left corner to root coordinates, so the position is the
        // server's answer and not the toolkit's own idea of it.
        XTranslateCoordinates(m_display, m_host->GetXWindow(root), DefaultRootWindow(m_display), 0, 0, &menuX, &menuY, &child);
        const C2DPoint at = W::ClientToScreen(root, CorvelTest::MenuItemCentre(root, 1));
        xdotool = RunAsync("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    });
    // The conversion must include the foreign window's place: (100, 60) plus (10, 10) gives the
    // (110, 70) expected below.
    const C2DPoint inEditor = W::ClientToScreen(editor.top, C2DPoint(10, 10));
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(popup, editor.top, inEditor), 1);
    EXPECT_EQ(xdotool.get(), 0);
    EXPECT_EQ(menuX, 110);
    EXPECT_EQ(menuY, 70);
    // Destroying an X window destroys its children too, so the editor is detached before its
    // parent goes.
    m_host->Detach(editor.top);
    XDestroyWindow(m_display, foreign);
    XFlush(m_display);
}

TEST_F(MenuX11Test, ADropDownListOpensItsItemsInAPopupXWindowWhereAnXdotoolClickChoosesOne)
{
    namespace Ctl = Corvel::GUI::Controls;
    Ctl::RegisterControlClasses();
    const WindowHandle combo = W::CreateWindow(Ctl::kComboBoxClass, W::Styles::kChild | W::Styles::kVisible | Ctl::Styles::kComboDropDownList,
                                               C2DRectangle(10, 10, 120, 24), m_owner->top, nullptr);
    ASSERT_NE(combo, nullptr);
    for (const char* item : {"One", "Two", "Three"})
        W::SendMessage(combo, Ctl::Messages::kComboAddString, 0, reinterpret_cast<Corvel::Platform::MessageLParam>(item));
    W::SetFocus(combo);
    // Taken while the list is closed: opening must add exactly one X window, and the count must
    // return to this value after the choice.
    const std::size_t before = m_host->GetXWindows().size();
    W::SendMessage(combo, Ctl::Messages::kComboShowDropDown, 1, 0);
    const auto windows = m_host->GetXWindows();
    ASSERT_EQ(windows.size(), before + 1);
    WindowHandle list = nullptr;
    // Picks the one window that isn't the owner's, which works because the owner is the only other
    // window attached to the host.
    for (Corvel::Platform::X11Window xWindow : windows)
        if (m_host->FindWindow(xWindow) != m_owner->top)
            list = m_host->FindWindow(xWindow);
    ASSERT_NE(list, nullptr);
    // Sends the list's pending requests to the server before m_display asks about its window.
    m_x->Sync();
    bool viewable = false;
    EXPECT_TRUE(IsOverrideRedirect(m_host->GetXWindow(list), viewable));
    // The last of the three items, at the bottom of the list.
    const C2DRectangle r = W::GetWindowRectangle(list);
    // Aims at the middle of the list's width and 12 pixels above its bottom edge, in screen
    // coordinates.
    std::future<int> xdotool = RunAsync("xdotool mousemove " + std::to_string(r.origin.x + r.size.width / 2) + " " +
                                        std::to_string(r.origin.y + r.size.height - 12) + " click 1");
    // Runs the host's loop so that the click is delivered, until the selection is 2, the position
    // of "Three", or the time limit ends the wait.
    EXPECT_TRUE(m_host->RunUntil([&] { return W::SendMessage(combo, Ctl::Messages::kComboGetCurrentSelection, 0, 0) == 2; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(xdotool.get(), 0);
    EXPECT_EQ(W::SendMessage(combo, Ctl::Messages::kComboGetDroppedState, 0, 0), 0);
    EXPECT_EQ(m_host->GetXWindows().size(), before);
    W::DestroyWindow(combo);
}

TEST_F(MenuX11Test, ATooltipShowsInAPopupXWindowAndGoesWhenHidden)
{
    Corvel::GUI::Widgets::CTooltip tip(0);
    tip.GetTextValue().SetValue("A tip on X");
    ASSERT_TRUE(tip.CreateInWidget(*m_owner->host));
    W::SendMessage(tip.GetHandle(), Corvel::GUI::Controls::TooltipMessages::kSetDelayTime, Corvel::GUI::Controls::kDelayInitial, 5);
    // With --window the point counts from the owner's X window, so the pointer lands over the
    // owner wherever that is on the screen.
    std::future<int> xdotool =
        RunAsync("xdotool mousemove --window " + std::to_string(m_host->GetXWindow(m_owner->top)) + " 20 20");
    ASSERT_TRUE(m_host->RunUntil([&] { return W::IsWindowVisible(tip.GetHandle()); }, TestSupport::kHangLimitMs));
    EXPECT_EQ(xdotool.get(), 0);
    const Corvel::Platform::X11Window xTip = m_host->GetXWindow(tip.GetHandle());
    ASSERT_NE(xTip, 0u);
    m_x->Sync();
    bool viewable = false;
    EXPECT_TRUE(IsOverrideRedirect(xTip, viewable));
    EXPECT_TRUE(viewable);
    // A press hides the tip, and its X window goes with it.
    W::InjectMouse(m_owner->top, Corvel::Platform::Messages::kLButtonDown, C2DPoint(20, 20), Corvel::Platform::MouseFlags::kLeftButton);
    EXPECT_FALSE(W::IsWindowVisible(tip.GetHandle()));
    // An id of 0 means the handle no longer has an X window, so the tip's window is gone from the
    // host and not just hidden.
    EXPECT_EQ(m_host->GetXWindow(tip.GetHandle()), 0u);
    // Completes the press, so the owner isn't left with a button down when the tip is destroyed.
    W::InjectMouse(m_owner->top, Corvel::Platform::Messages::kLButtonUp, C2DPoint(20, 20));
    tip.Destroy();
}

} // namespace
