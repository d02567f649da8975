#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/controls/DropDownList.h"

#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using DataModel::GUIWidgets::CGUISysParamDropDownList;
using DataModel::Objects::CCaptureParam;

namespace {

using Log = std::vector<std::string>;

// A parameter from 0 to 100 in a list at (10, 10), 120 x 24, its gestures and values logged.
struct CListFixture {
    explicit CListFixture(int steps, double value = 0.0)
        : watch(log, [this] {
              const double v = param.GetValue();
              return std::isnan(v) ? std::string("NaN") : std::to_string(static_cast<int>(std::lround(v)));
          })
    {
        param.GetWritableInfo().SetMin(0);
        param.GetWritableInfo().SetMax(100);
        param.GetWritableInfo().SetUnit("%");
        param.SetValue(value);
        list = std::make_unique<CGUISysParamDropDownList>(&param, true);
        list->GetControl().SetPositionsCount(steps);
        list->SetPosition(C2DPoint(10, 10));
        list->SetSize(C2DSize(120, 24));
        EXPECT_TRUE(list->CreateInWidget(*window.host));
        watch.Listen(param);
        W::ProcessMessages();
    }
    ~CListFixture() { list.reset(); }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < list->GetCount(); ++i) {
            std::string text(static_cast<std::size_t>(W::SendMessage(list->GetHandle(), Ctl::kComboGetItemTextLength, i, 0)), '\0');
            W::SendMessage(list->GetHandle(), Ctl::kComboGetItemText, i, reinterpret_cast<Platform::MessageLParam>(text.data()));
            items.push_back(text);
        }
        return items;
    }
    // Opens the list and clicks its item (rows of 22 pixels below the list's bottom edge).
    void ChooseWithMouse(int item)
    {
        window.Click(50, 20);
        EXPECT_EQ(W::SendMessage(list->GetHandle(), Ctl::kComboGetDroppedState, 0, 0), 1);
        window.Click(50, 34 + 1 + item * 22 + 11);
    }
    Log Take() { return std::exchange(log, {}); }

    CControlWindow window{200, 300};
    CCaptureParam param;
    Log log;
    CorvelTest::TGestureLog<CCaptureParam> watch;
    std::unique_ptr<CGUISysParamDropDownList> list;
};

} // namespace

TEST(DropDownListControl, StepsBecomeFormattedItemsAndAChoiceSetsItsPosition)
{
    CListFixture f(5, 60.0); // 0.6 lies nearest to the step 0.5
    EXPECT_EQ(f.Items(), std::vector<std::string>({"0.00 %", "25.00 %", "50.00 %", "75.00 %", "100.00 %"}));
    EXPECT_EQ(f.list->GetSelectedIndex(), 2);

    f.ChooseWithMouse(3);
    EXPECT_EQ(f.Take(), Log({"begin", "set 75", "end"}));
    EXPECT_DOUBLE_EQ(f.list->GetControl().GetPosition(), 0.75);
    EXPECT_EQ(f.list->GetSelectedIndex(), 3);
    EXPECT_EQ(W::SendMessage(f.list->GetHandle(), Ctl::kComboGetDroppedState, 0, 0), 0);
    f.window.Snapshot("drop-down-closed");

    // Choosing the item already selected still closes the gesture it opened.
    f.ChooseWithMouse(3);
    EXPECT_EQ(f.Take(), Log({"begin", "end"}));

    // A change made elsewhere moves the selection and writes nothing back.
    f.param.SetValue(100.0);
    EXPECT_EQ(f.Take(), Log({"set 100"}));
    EXPECT_EQ(f.list->GetSelectedIndex(), 4);

    // Keys on the closed list choose without a gesture begun; Escape on the open list cancels.
    f.list->SetFocus(true);
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kUp);
    EXPECT_EQ(f.Take(), Log({"set 75"}));
    f.window.Click(50, 20);
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kDown);
    f.window.Snapshot("drop-down-open-owner");
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kEscape);
    EXPECT_EQ(f.Take(), Log({}));
    EXPECT_EQ(f.list->GetSelectedIndex(), 3);
    // A click outside the open list cancels it too.
    f.window.Click(50, 20);
    f.window.Click(180, 280);
    EXPECT_EQ(W::SendMessage(f.list->GetHandle(), Ctl::kComboGetDroppedState, 0, 0), 0);
    EXPECT_EQ(f.Take(), Log({}));

    // A new number of steps rebuilds the items around the parameter's position.
    f.list->GetControl().SetPositionsCount(3);
    EXPECT_EQ(f.Items(), std::vector<std::string>({"0.00 %", "50.00 %", "100.00 %"}));
    EXPECT_EQ(f.list->GetSelectedIndex(), 2);
}

TEST(DropDownListControl, ASingleItemStandsForPositionZero)
{
    CListFixture f(1, 40.0);
    EXPECT_EQ(f.Items(), std::vector<std::string>({"0.00 %"}));
    EXPECT_EQ(f.list->GetSelectedIndex(), 0);
    f.ChooseWithMouse(0);
    EXPECT_EQ(f.Take(), Log({"begin", "set 0", "end"}));

    // The same for a list with items of its own, and a change with nothing selected sets nothing.
    CGUISysParamDropDownList own(&f.param, false);
    own.SetPosition(C2DPoint(10, 100));
    ASSERT_TRUE(own.CreateInWidget(*f.window.host));
    own.AddItem("Only");
    f.param.SetValue(70.0);
    f.Take();
    EXPECT_EQ(own.GetSelectedIndex(), 0);
    own.GetEventsHandler().OnSelectionEndOk();
    own.GetEventsHandler().OnSelectionChanged(0);
    EXPECT_EQ(f.Take(), Log({"begin", "set 0", "end"}));
    own.SetSelectedIndex(-1);
    own.GetEventsHandler().OnSelectionChanged(own.GetSelectedIndex());
    EXPECT_EQ(f.Take(), Log({}));
}

TEST(DropDownListControl, OpenListLooksLikeThePlainTheme)
{
    CListFixture f(5, 50.0);
    f.window.Click(50, 20);
    W::InjectMouse(f.window.top, M::kMouseMove, C2DPoint(50, 34 + 1 + 3 * 22 + 11));
    W::ProcessMessages();
    // The list is the newest top-level window, under the list's bottom edge.
    const WindowHandle popup = W::WindowFromPoint(C2DPoint(50, 60));
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(W::GetStyle(popup) & W::Styles::kChild, 0u);
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(popup, (std::string(folder) + "/drop-down-list.png").c_str());
    // The hovered row is in the accent, the others on white.
    cairo_surface_t* buffer = W::GetBackBuffer(popup);
    cairo_surface_flush(buffer);
    auto pixel = [&](int x, int y) {
        std::uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer) + x * 4, 4);
        return p & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(3, 1 + 3 * 22 + 2), CorvelTest::Rgb(ControlTheme::kFocusBorder));
    EXPECT_EQ(pixel(3, 1 + 1 * 22 + 2), CorvelTest::Rgb(ControlTheme::kFieldBackground));
    f.window.Click(180, 280); // closes it
}

TEST(DropDownListControl, ItemsFollowAParameterConnectedLater)
{
    CControlWindow window;
    CCaptureParam mode;
    mode.GetWritableInfo().SetType(DataModel::kParamTypeInteger);
    mode.GetWritableInfo().SetMax(2);
    mode.GetWritableInfo().SetValueToText(new DataModel::Objects::CEnumToText("Off;On;Auto", 0), true);
    mode.SetValue(1);
    CGUISysParamDropDownList list(nullptr, true);
    list.SetSize(C2DSize(120, 24));
    ASSERT_TRUE(list.CreateInWidget(*window.host));
    EXPECT_EQ(list.GetCount(), 0); // continuous until a parameter says otherwise

    list.GetControl().Connect(&mode);
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::string text(static_cast<std::size_t>(W::SendMessage(list.GetHandle(), Ctl::kComboGetItemTextLength, i, 0)), '\0');
        W::SendMessage(list.GetHandle(), Ctl::kComboGetItemText, i, reinterpret_cast<Platform::MessageLParam>(text.data()));
        items.push_back(text);
    }
    EXPECT_EQ(items, std::vector<std::string>({"Off", "On", "Auto"})); // "{text_value} {unit}"
    EXPECT_EQ(list.GetSelectedIndex(), 1);
    EXPECT_EQ(list.GetTextViewer().GetParam(), &mode);
    list.GetControl().Disconnect(); // lets go of the parameter with the control
    EXPECT_EQ(list.GetTextViewer().GetParam(), nullptr);
}
