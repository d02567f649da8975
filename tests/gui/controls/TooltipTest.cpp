// Tooltips: one tooltip shared by two light widgets shows each one's text after the hover wait,
// follows text changes of the area under the mouse, hides on presses unless it stays on clicks,
// and registers its areas once however often its window is made again. A tooltip over a native
// widget without a text shows "No text"; texts with line breaks show on several lines.

#include "gui/ControlKitSupport.h"
#include "gui/GuiTestSupport.h"
#include "core/events/Capture.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/controls/Tooltip.h"
#include "gui/controls/TooltipControl.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace W = Corvel::GUI::Windows;
namespace M = Corvel::Platform::Messages;
namespace TTM = Corvel::GUI::Controls::TooltipMessages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;
using Corvel::DataModel::CCaptureText;
using Corvel::GUI::Widgets::CTooltip;
using Corvel::GUI::Widgets::CTooltipBase;
using Corvel::Platform::WindowHandle;

std::string TipText(CTooltipBase& tip)
{
    Corvel::GUI::Controls::CToolInfo info;
    info.window = W::GetOwner(tip.GetHandle());
    info.id = reinterpret_cast<std::uintptr_t>(info.window);
    char buffer[256] = {};
    info.text = buffer;
    W::SendMessage(tip.GetHandle(), TTM::kGetText, sizeof buffer, reinterpret_cast<Corvel::Platform::MessageLParam>(&info));
    return buffer;
}

bool TipShown(CTooltipBase& tip) { return W::IsWindowVisible(tip.GetHandle()); }

// The hover wait is shortened, so that tests wait for the tip without sleeping long.
void ShortenTipWait(CTooltipBase& tip) { W::SendMessage(tip.GetHandle(), TTM::kSetDelayTime, Corvel::GUI::Controls::kDelayInitial, 5); }

bool WaitForTip(CTooltipBase& tip) { return CorvelTest::PumpUntil([&] { return TipShown(tip); }); }

int ListenersOf(const Corvel::Core::IValueChangedEventProvider& value)
{
    auto* provider = dynamic_cast<Corvel::Core::CEventProvider*>(&value.GetValueChangedEventProvider());
    return provider != nullptr ? provider->GetListenersCount() : -1;
}

// Two light widgets, A (10,10) and B (100,10), 50 px square, in one native window; one tooltip
// made in A, with an area of its own for B.
struct CTooltipFixture : ::testing::Test {
    CTooltipFixture()
    {
        using Corvel::GUI::LightWidgets::CGraphicsLightWidget;
        root = new CGraphicsLightWidget(new CorvelTest::CColorGraphics(1, 1, 1, C2DSize(200, 100)), 1);
        a = new CGraphicsLightWidget(new CorvelTest::CColorGraphics(1, 0, 0, C2DSize(50, 50)), 1);
        a->SetPosition(C2DPoint(10, 10));
        b = new CGraphicsLightWidget(new CorvelTest::CColorGraphics(0, 0, 1, C2DSize(50, 50)), 1);
        b->SetPosition(C2DPoint(100, 10));
        root->AddChild(a, true, nullptr);
        root->AddChild(b, true, a);
        adapter = std::make_unique<Corvel::GUI::CLightWidgetAdapter>(root, true);
        EXPECT_TRUE(adapter->CreateInWidget(*Corvel::GUI::CWidgetAdapter::FromHandle(top)));
        W::SetActiveWindow(top);
        tip.GetTextValue().SetValue("A text");
        EXPECT_TRUE(tip.CreateInLightWidget(*a));
        bText = new CCaptureText("B text");
        EXPECT_TRUE(tip.AddArea(*b, bText, true));
        ShortenTipWait(tip);
        W::ProcessMessages();
    }
    ~CTooltipFixture() override
    {
        tip.Destroy();
        adapter.reset();
        W::DestroyWindow(top);
        W::DestroyWindow(elsewhere);
    }
    void Move(int x, int y, unsigned keys = 0) { W::InjectMouse(top, M::kMouseMove, C2DPoint(x, y), keys); }

    WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    WindowHandle elsewhere = CorvelTest::NewTopLevelWindow(50, 50);
    Corvel::GUI::ILightWidget* root = nullptr;
    Corvel::GUI::ILightWidget* a = nullptr;
    Corvel::GUI::ILightWidget* b = nullptr;
    std::unique_ptr<Corvel::GUI::CLightWidgetAdapter> adapter;
    CCaptureText* bText = nullptr; // owned by its area
    CTooltip tip{0};
};

TEST_F(CTooltipFixture, EachAreaShowsItsOwnTextAfterTheHoverWait)
{
    EXPECT_FALSE(TipShown(tip));
    Move(30, 30);
    ASSERT_TRUE(WaitForTip(tip));
    EXPECT_EQ(TipText(tip), "A text");
    // Below the pointer, in a popup of its own owned by the widgets' window.
    const C2DRectangle shown = W::GetWindowRectangle(tip.GetHandle());
    const C2DPoint pointer = W::ClientToScreen(top, C2DPoint(30, 30));
    EXPECT_EQ(shown.origin.x, pointer.x);
    EXPECT_GT(shown.origin.y, pointer.y);
    EXPECT_EQ(W::GetOwner(tip.GetHandle()), adapter->GetHandle());

    // Onto B: A's tip goes at once, B's comes with the next hover.
    Move(120, 30);
    EXPECT_FALSE(TipShown(tip));
    EXPECT_EQ(TipText(tip), "B text");
    ASSERT_TRUE(WaitForTip(tip));
    W::ProcessMessages(); // lets the tip paint
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(tip.GetHandle(), (std::string(folder) + "/tooltip.png").c_str());

    // Leaving the window hides it.
    W::InjectMouse(elsewhere, M::kMouseMove, C2DPoint(5, 5));
    EXPECT_FALSE(TipShown(tip));
}

TEST_F(CTooltipFixture, TheActiveAreasTextChangesTheTipAtOnceAndOnlyThatOne)
{
    Move(120, 30);
    ASSERT_TRUE(WaitForTip(tip));
    bText->SetValue("B changed");
    EXPECT_EQ(TipText(tip), "B changed");
    EXPECT_TRUE(TipShown(tip));
    tip.GetTextValue().SetValue("A changed"); // A is not under the mouse
    EXPECT_EQ(TipText(tip), "B changed");
}

TEST_F(CTooltipFixture, APressHidesTheTipUntilReleaseAndMoveUnlessItStaysOnClicks)
{
    namespace MF = Corvel::Platform::MouseFlags;
    Move(30, 30);
    ASSERT_TRUE(WaitForTip(tip));
    W::InjectMouse(top, M::kLButtonDown, C2DPoint(30, 30), MF::kLeftButton);
    EXPECT_FALSE(TipShown(tip));
    Move(32, 30, MF::kLeftButton);
    W::ProcessMessages();
    EXPECT_FALSE(TipShown(tip)) << "no tip while the button is down";
    W::InjectMouse(top, M::kLButtonUp, C2DPoint(32, 30));
    Move(33, 30);
    EXPECT_TRUE(WaitForTip(tip));

    tip.SetShowOnClick(true);
    W::InjectMouse(top, M::kLButtonDown, C2DPoint(33, 30), MF::kLeftButton);
    EXPECT_TRUE(TipShown(tip));
    W::InjectMouse(top, M::kLButtonUp, C2DPoint(33, 30));
    EXPECT_TRUE(TipShown(tip));
}

TEST_F(CTooltipFixture, MakingTheWindowAgainRegistersEveryAreaOnce)
{
    EXPECT_EQ(ListenersOf(*bText), 1);
    EXPECT_EQ(ListenersOf(tip.GetTextValue()), 1); // A's area shows the tooltip's own text
    // The area of A exists already: false, though the window is made again.
    EXPECT_FALSE(tip.CreateInLightWidget(*a));
    EXPECT_NE(tip.GetHandle(), nullptr);
    EXPECT_EQ(tip.GetAreaCount(), 2u);
    EXPECT_EQ(ListenersOf(*bText), 1);
    EXPECT_EQ(ListenersOf(tip.GetTextValue()), 1);
    ShortenTipWait(tip);
    Move(120, 30);
    ASSERT_TRUE(WaitForTip(tip));
    EXPECT_EQ(TipText(tip), "B text");
    tip.Destroy();
    EXPECT_EQ(ListenersOf(*bText), 0);
}

TEST(Tooltip, ANativeWidgetsTipWithoutTextShowsNoTextAndLineBreaksMakeLines)
{
    CorvelTest::CControlWindow window(200, 100);
    CTooltipBase tip(nullptr, CTooltipBase::kBalloonStyle, false);
    // Before the window: nothing to send to, and the font stays the default one.
    tip.SetText("ignored");
    Corvel::Graphics::IFont& before = tip.GetFont();
    EXPECT_NE(before.GetHandle(), nullptr);
    ASSERT_TRUE(tip.CreateInWidget(*window.host));
    EXPECT_EQ(tip.GetFont().GetHandle(), tip.GetFont().GetHandle()) << "asking twice keeps the font";
    // The wait is the desktop's hover time.
    const unsigned hoverTime = W::GetHoverTime();
    W::SetHoverTime(5);
    W::InjectMouse(window.top, M::kMouseMove, C2DPoint(20, 20));
    ASSERT_TRUE(WaitForTip(tip));
    W::SetHoverTime(hoverTime);
    EXPECT_EQ(TipText(tip), "No text");
    const int oneLine = W::GetWindowRectangle(tip.GetHandle()).size.height;
    // A larger font set on the shown tip makes it taller, and the tooltip answers with it.
    Corvel::Graphics::CFont large;
    large.GetDescription().SetSize(26, large.GetDescription().GetSizeUnit());
    tip.SetFont(large);
    EXPECT_GT(W::GetWindowRectangle(tip.GetHandle()).size.height, oneLine);
    EXPECT_EQ(tip.GetFont().GetDescription().GetSize(), 26);
    tip.SetFont(Corvel::Graphics::GetDefaultFont());

    tip.SetText("First line\nSecond line\nThird, the longest line of the three");
    const C2DSize three = W::GetWindowRectangle(tip.GetHandle()).size;
    EXPECT_GE(three.height, oneLine * 2);
    EXPECT_GT(three.width, 150);
    W::ProcessMessages();
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(tip.GetHandle(), (std::string(folder) + "/tooltip-lines.png").c_str());
    tip.Destroy();
}

TEST(Tooltip, ALightWidgetWithoutAHostGetsNoTip)
{
    Corvel::GUI::LightWidgets::CGraphicsLightWidget lone(new CorvelTest::CColorGraphics(1, 1, 1, C2DSize(10, 10)), 1);
    CTooltip tip(0);
    EXPECT_FALSE(tip.CreateInLightWidget(lone));
    EXPECT_EQ(tip.GetHandle(), nullptr);
}

} // namespace
