/*
 * Drives light widgets and native widgets through the window table: tests inject mouse and key
 * messages or send messages straight to a window, pump the queue, and compare what arrived. The
 * light widget tests mostly share a fixture whose widgets append one line per mouse event to a
 * common log, so a test checks order, receiver and widget coordinates at once. Painting is checked
 * by copying the back buffer, or by drawing into a cairo image, and comparing pixels. The later
 * tests cover windows themselves: adapters made on demand for foreign handles, destruction during
 * dispatch, timers, calls from another thread, placement and reflected control messages. Setup
 * noise has to be pumped and cleared from the log before the events under test.
 */
#include "graphics/CairoDrawSurface.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;

namespace {

// The expected log lines use this exact form, without a space after the comma.
std::string PointText(const C2DPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// A colour widget that writes what its mouse target hears into a log.
class CLoggedWidget : public LightWidgets::CGraphicsLightWidget {
public:
    // Position and size take different paths: the size goes into the graphics, the origin is set
    // on the widget afterwards. The log is held by reference, so it has to outlive the widget.
    CLoggedWidget(std::string name, std::vector<std::string>& log, const C2DRectangle& r, double red, double green, double blue)
        : CGraphicsLightWidget(new CorvelTest::CColorGraphics(red, green, blue, r.size), 1), m_target(std::move(name), log)
    {
        SetPosition(r.origin);
    }
    // Handing out the logging target is what routes the mouse events into the log. They arrive in
    // the widget's own coordinates: with A at 10,10 a pointer at 30,30 is logged as 20,20.
    IMouseTarget& GetWidgetMouseTarget() override { return m_target; }

private:
    struct CTarget : IMouseTarget {
        CTarget(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
        void Log(const char* what, const IMouseEvent& e) { log.push_back(name + " " + what + " " + PointText(e.GetPosition())); }
        void OnLeftButtonDown(const IMouseEvent& e) override { Log("down", e); }
        void OnLeftButtonUp(const IMouseEvent& e) override { Log("up", e); }
        void OnLeftClick(const IMouseEvent& e) override { Log("click", e); }
        void OnLeftDoubleClick(const IMouseEvent& e) override { Log("double", e); }
        void OnRightButtonDown(const IMouseEvent& e) override { Log("rdown", e); }
        void OnRightButtonUp(const IMouseEvent& e) override { Log("rup", e); }
        void OnRightClick(const IMouseEvent& e) override { Log("rclick", e); }
        void OnRightDoubleClick(const IMouseEvent& e) override { Log("rdouble", e); }
        void OnMouseEnter(const IMouseEvent& e) override { Log("enter", e); }
        void OnMouseMove(const IMouseEvent& e) override { Log("move", e); }
        void OnMouseHover(const IMouseEvent& e) override { Log("hover", e); }
        // A leave comes as a plain event without a position, so its line is just the name and the
        // word.
        void OnMouseLeave(const IEvent&) override { log.push_back(name + " leave"); }
        // The result is false for each drag, and the press still goes on to its up and click, as
        // the first test's log shows.
        bool OnMouseDrag(const IMouseEvent& e) override
        {
            Log("drag", e);
            return false;
        }
        void OnMouseWheel(const IMouseWheelEvent&) override { log.push_back(name + " wheel"); }
        std::string name;
        std::vector<std::string>& log;
    } m_target;
};

// A window of the table with an adapter that hosts a white root with widgets A and B.
struct CAdapterFixture {
    // Declared first because the widgets initialized below take a reference to it; members are
    // initialized in the order of declaration.
    std::vector<std::string> log;
    WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    // The widget pointers are borrowed: the adapter takes the root and the root takes A and B.
    // They dangle once the adapter is reset.
    CLoggedWidget* root = new CLoggedWidget("root", log, C2DRectangle(0, 0, 200, 100), 1, 1, 1);
    CLoggedWidget* a = new CLoggedWidget("A", log, C2DRectangle(10, 10, 50, 50), 1, 0, 0);
    CLoggedWidget* b = new CLoggedWidget("B", log, C2DRectangle(100, 10, 50, 50), 0, 0, 1);
    std::unique_ptr<CLightWidgetAdapter> adapter;

    CAdapterFixture()
    {
        root->AddChild(a, true, nullptr);
        // Naming A as the predecessor puts B right after it in the child order.
        root->AddChild(b, true, a);
        // The true flag passes ownership of the root to the adapter; the test of a root it does
        // not own passes false.
        adapter = std::make_unique<CLightWidgetAdapter>(root, true);
        IWidget* host = CWidgetAdapter::FromHandle(top);
        EXPECT_TRUE(adapter->CreateInWidget(*host));
        // Activation and the messages still queued from creation are worked off here, and whatever
        // they logged is dropped, so that a test's log begins with its own first event.
        W::SetActiveWindow(top);
        W::ProcessMessages();
        log.clear();
    }
    ~CAdapterFixture()
    {
        // The adapter goes first, while the window that hosts it still exists, and takes the
        // widget tree with it.
        adapter.reset();
        W::DestroyWindow(top);
    }
    // The point is relative to the top window, and keys names the buttons held during the message.
    // A release therefore passes no flag for the button that has just gone up.
    void Mouse(unsigned message, int x, int y, unsigned keys = 0) { W::InjectMouse(top, message, C2DPoint(x, y), keys); }
};

// Copies the back buffer into a vector without row padding, so the pixel at x, y has index y *
// width + x. A copy is needed because the buffer itself changes with the next paint.
std::vector<std::uint32_t> CopyPixels(WindowHandle window)
{
    cairo_surface_t* buffer = W::GetBackBuffer(window);
    // Cairo may still hold drawing back; the flush brings it into the image memory before that is
    // read directly.
    cairo_surface_flush(buffer);
    const int width = cairo_image_surface_get_width(buffer);
    const int height = cairo_image_surface_get_height(buffer);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    // Rows are copied one by one because the stride may be larger than width * 4 bytes. In a 200
    // pixel wide window, row 20 starts at index 4000.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y * width)],
                    cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer), width * 4u);
    return pixels;
}

// A graphics whose colour can change.
class CPaintedGraphics : public Graphics::C2DGraphicsBase {
public:
    explicit CPaintedGraphics(const C2DSize& size) { SetSize(size); }
    void Draw(Graphics::IDrawSurface& surface) override
    {
        // Red is the one component that varies, so going from 0 to 1 changes each pixel of the
        // rectangle and the pixels can be counted.
        surface.GetSource().SetRGB(red, 0.5, 0.25);
        // The path is emptied before and after, so that neither a leftover path is filled here nor
        // this rectangle by whoever draws next.
        surface.GetPath().Clear();
        surface.GetPath().Rectangle(0, 0, GetSize().width, GetSize().height);
        surface.FillPath();
        surface.GetPath().Clear();
    }
    bool HitTest(const C2DPoint&) override { return true; }
    bool IsTransparent() const override { return false; }
    // Setting this tells nobody; the owner of the graphics has to invalidate the widget for the
    // new colour to be painted.
    double red = 0.0;
};

} // namespace

// The press holds the mouse for A: moves over B still go to A, in A's coordinates, so 120,30
// becomes 110,20. A hears its leave as soon as the pointer is off it, before the move, and the
// release far outside A still counts as a click.
TEST(LightWidgetAdapter, PressOnOneWidgetMoveOntoAnotherAndRelease)
{
    CAdapterFixture f;
    f.Mouse(Msg::kMouseMove, 30, 30);
    f.Mouse(Msg::kLButtonDown, 30, 30, Platform::MouseFlags::kLeftButton);
    f.Mouse(Msg::kMouseMove, 120, 30, Platform::MouseFlags::kLeftButton);
    f.Mouse(Msg::kMouseMove, 125, 35, Platform::MouseFlags::kLeftButton);
    f.Mouse(Msg::kLButtonUp, 125, 35);
    EXPECT_EQ((std::vector<std::string>{"A enter 20,20", "A move 20,20", "A down 20,20", "A leave", "A move 110,20",
                                        "A drag 110,20", "A move 115,25", "A drag 115,25", "A up 115,25",
                                        "A click 115,25"}),
              f.log);
    // B hears of the pointer only with the next move.
    f.log.clear();
    // 126,35 less B's origin 100,10 gives 26,25. The log holds the enter alone, without a move
    // line beside it, unlike the first move onto A above.
    f.Mouse(Msg::kMouseMove, 126, 35);
    EXPECT_EQ((std::vector<std::string>{"B enter 26,25"}), f.log);
    EXPECT_EQ(f.b, f.adapter->GetHotWidget());
}

// Hosts pass the keyboard focus around while a button is held: the press lasts until its own
// release, and the wheel still turns what it is over without a focused widget.
TEST(LightWidgetAdapter, FocusLostDuringAPressKeepsTheDragAndTheWheelFollowsThePointer)
{
    CAdapterFixture f;
    W::SetFocus(f.adapter->GetHandle());
    f.Mouse(Msg::kMouseMove, 30, 30);
    f.Mouse(Msg::kLButtonDown, 30, 30, Platform::MouseFlags::kLeftButton);
    // The focus goes away between press and release. The move and the release that follow must
    // still reach A, with drag and click, as if nothing had happened.
    W::SetFocus(nullptr);
    f.Mouse(Msg::kMouseMove, 30, 20, Platform::MouseFlags::kLeftButton);
    f.Mouse(Msg::kLButtonUp, 30, 20);
    EXPECT_EQ((std::vector<std::string>{"A enter 20,20", "A move 20,20", "A down 20,20", "A move 20,10", "A drag 20,10",
                                        "A up 20,10", "A click 20,10"}),
              f.log);
    f.log.clear();
    // Brings the pointer over B and throws the enter away, so that the wheel line stands alone. No
    // window has the focus at this point.
    f.Mouse(Msg::kMouseMove, 120, 30);
    f.log.clear();
    W::InjectMouse(f.top, Msg::kMouseWheel, C2DPoint(120, 30), 0, 1);
    EXPECT_EQ((std::vector<std::string>{"B wheel"}), f.log);
}

// Escape and the window going away end a held press with the widget's release, once and without
// a click; the press's own release then goes nowhere.
TEST(LightWidgetAdapter, EscapeOrDestroyingTheWindowEndsAHeldPressWithItsRelease)
{
    // Both ways of ending the press get a fresh fixture, since the second one leaves the adapter
    // without its window.
    for (const bool escape : {true, false}) {
        CAdapterFixture f;
        W::SetFocus(f.adapter->GetHandle());
        f.Mouse(Msg::kMouseMove, 120, 30);
        f.Mouse(Msg::kRButtonDown, 120, 30, Platform::MouseFlags::kRightButton);
        // Drops the enter, move and press lines; what follows is just how the press ends.
        f.log.clear();
        if (escape) {
            // Escape releases at the last pointer position, 120,30, hence 20,20 in B. The next
            // move is a plain move without a drag although the button flag is still set, and the
            // real release logs nothing.
            W::InjectKey(Msg::kKeyDown, Platform::VirtualKeys::kEscape);
            f.Mouse(Msg::kMouseMove, 125, 30, Platform::MouseFlags::kRightButton);
            f.Mouse(Msg::kRButtonUp, 125, 30);
            EXPECT_EQ((std::vector<std::string>{"B rup 20,20", "B move 25,20"}), f.log);
        } else {
            // Destroying the window carries no pointer position either, so the release again
            // reports 20,20. The fixture's destructor then resets an adapter whose window is
            // already gone.
            W::DestroyWindow(f.adapter->GetHandle());
            EXPECT_EQ((std::vector<std::string>{"B rup 20,20"}), f.log);
        }
    }
}

TEST(LightWidgetAdapter, ClicksGoToTheTopSiblingAndEdgesAreOutside)
{
    CAdapterFixture f;
    // C covers 40 to 79 in both directions and so overlaps A, which covers 10 to 59. Added after
    // B, it is the last sibling and lies on top.
    auto* over = new CLoggedWidget("C", f.log, C2DRectangle(40, 40, 40, 40), 0, 1, 0);
    f.root->AddChild(over, true, f.b);
    const struct {
        C2DPoint point;
        const char* expected;
    } cases[] = {
        {C2DPoint(50, 50), "C down 10,10"}, // overlap: the later sibling
        {C2DPoint(10, 30), "root down 10,30"}, // A's left edge is outside A
        {C2DPoint(20, 20), "A down 10,10"},
    };
    // The expected line is searched for instead of comparing the whole log, because enter, leave
    // and click lines may surround it and differ from case to case.
    for (const auto& c : cases) {
        f.log.clear();
        f.Mouse(Msg::kLButtonDown, c.point.x, c.point.y, Platform::MouseFlags::kLeftButton);
        // The button has to come up again before the next case, as a held press would keep the
        // following events at its widget.
        f.Mouse(Msg::kLButtonUp, c.point.x, c.point.y);
        ASSERT_FALSE(f.log.empty());
        const auto found = std::find(f.log.begin(), f.log.end(), std::string(c.expected));
        EXPECT_NE(f.log.end(), found) << c.expected;
    }
    // With C disabled the same point falls through to the sibling below: 50,50 less A's origin
    // 10,10 gives 40,40.
    over->SetEnabled(false);
    f.log.clear();
    f.Mouse(Msg::kLButtonDown, 50, 50, Platform::MouseFlags::kLeftButton);
    EXPECT_NE(f.log.end(), std::find(f.log.begin(), f.log.end(), std::string("A down 40,40")));
}

TEST(LightWidgetAdapter, InvalidatingOneWidgetRepaintsOnlyItsRectangle)
{
    CAdapterFixture f;
    auto* graphics = new CPaintedGraphics(C2DSize(30, 20));
    auto* painted = new LightWidgets::CGraphicsLightWidget(graphics, 1);
    // The rectangle runs from 160,70 up to but not including 190,90. It touches neither A nor B,
    // so the white root is all that lies behind it.
    painted->SetPosition(C2DPoint(160, 70));
    f.root->AddChild(painted, true, f.b);
    // The new widget has to be painted once before the copy, or its first appearance would count
    // as part of the change.
    W::ProcessMessages();
    const std::vector<std::uint32_t> before = CopyPixels(f.top);
    const std::string folder = ::testing::TempDir();
    EXPECT_TRUE(W::WriteSnapshot(f.top, (folder + "adapter-before.png").c_str()));

    graphics->red = 1.0;
    // The new colour shows after this call and the pump that handles the resulting paint.
    painted->InvalidateAll();
    W::ProcessMessages();
    const std::vector<std::uint32_t> after = CopyPixels(f.top);
    EXPECT_TRUE(W::WriteSnapshot(f.top, (folder + "adapter-after.png").c_str()));
    int changed = 0;
    // Compares the two copies over the full 200 x 100 window. A difference outside the widget's
    // rectangle is reported with its coordinates.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (before[static_cast<std::size_t>(y * 200 + x)] != after[static_cast<std::size_t>(y * 200 + x)]) {
                ++changed;
                EXPECT_TRUE(x >= 160 && x < 190 && y >= 70 && y < 90) << x << "," << y;
            }
    // Each of the 600 pixels has to differ, which also catches a repaint that covers less than the
    // whole widget.
    EXPECT_EQ(30 * 20, changed);
    // The adapter paints in its own rectangle of the back buffer: red where A lies.
    EXPECT_EQ(0xFFFF0000u, before[static_cast<std::size_t>(20 * 200 + 20)]);
    // 5,5 lies outside A, where the white root shows.
    EXPECT_EQ(0xFFFFFFFFu, before[static_cast<std::size_t>(5 * 200 + 5)]);
}

namespace {

class CSelfDestroyingWidget : public CWidget {
public:
    void OnNativeEvent(const INativeEvent& event) override
    {
        if (event.GetMessage() == W::Messages::kApp) {
            // The window goes while its own message is still being dispatched. The result is set
            // after that, and the base handler is skipped because it would work on a window that
            // no longer exists. The 7 is just a value the sender can recognize.
            Destroy();
            event.SetResult(7);
            return;
        }
        CWidget::OnNativeEvent(event);
    }
};

// The counterpart for a window that belongs to no framework class: the destruction happens in the
// plain window procedure, below the adapter that dispatches the message. Other messages get the
// default handling.
Platform::MessageResult DestroyOnAppProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                              Platform::MessageLParam lParam)
{
    if (message == W::Messages::kApp) {
        W::DestroyWindow(window);
        return 3;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace

TEST(NativeWidget, WidgetDestroyingItsWindowInItsOwnHandlerIsSafe)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    IWidget* host = CWidgetAdapter::FromHandle(top);
    auto widget = std::make_unique<CSelfDestroyingWidget>();
    widget->SetSize(C2DSize(10, 10));
    ASSERT_TRUE(widget->CreateInWidget(*host));
    const WindowHandle window = widget->GetHandle();
    // The result set after the destruction must still come back to the sender, and the widget must
    // know that it has no window any more.
    EXPECT_EQ(7, W::SendMessage(window, W::Messages::kApp, 0, 0));
    EXPECT_FALSE(widget->IsCreated());
    EXPECT_FALSE(W::IsWindow(window));
    // The widget object outlives its window and is deleted here on its own, before the host window
    // goes.
    widget.reset();
    W::DestroyWindow(top);
}

TEST(NativeWidget, AdapterOfAForeignWindowGoesAfterTheOutermostDispatch)
{
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::DestroyOnApp";
    windowClass.procedure = &DestroyOnAppProcedure;
    W::RegisterWindowClass(windowClass);
    // The registry is shared by the whole process and may hold adapters of other windows, so the
    // test compares with this count and not with zero.
    const std::size_t adapters = CObjectAdapterRegistry::Get().Count();
    const WindowHandle foreign = W::CreateWindow("CorvelTest::DestroyOnApp", 0, C2DRectangle(0, 0, 10, 10), nullptr, nullptr);
    // Asking for the widget of an unknown window creates its adapter, which adds one to the
    // registry. Asking again returns the same object.
    IWidget* adapter = CWidgetAdapter::FromHandle(foreign);
    ASSERT_NE(nullptr, adapter);
    EXPECT_EQ(adapter, CWidgetAdapter::FromHandle(foreign));
    EXPECT_EQ(adapters + 1, CObjectAdapterRegistry::Get().Count());
    int events = 0;
    CorvelTest::CFunctionCommand destroyed([&] { ++events; });
    // The destroy event belongs to another interface of the same object, hence the cast. The
    // counter shows that the event comes exactly once.
    dynamic_cast<ISystemObject*>(adapter)->GetDestroyEventProvider().AddListener(destroyed);
    // The window's own procedure destroys it while the adapter dispatches the message.
    EXPECT_EQ(3, W::SendMessage(foreign, W::Messages::kApp, 0, 0));
    EXPECT_EQ(1, events);
    EXPECT_EQ(adapters, CObjectAdapterRegistry::Get().Count());
    // The handle no longer names a window, so no new adapter may be made for it.
    EXPECT_EQ(nullptr, CWidgetAdapter::FromHandle(foreign));
}

TEST(NativeWidget, TimerAddedBeforeCreationFiresAfterIt)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    CWidget widget;
    int ticks = 0;
    CorvelTest::CFunctionCommand tick([&] { ++ticks; });
    widget.GetTimerProvider().AddTimer(5, &tick);
    // Pumping without a window must bring no tick: the timer is only remembered until the widget
    // is created.
    EXPECT_FALSE(CorvelTest::PumpUntil([&] { return ticks > 0; }, 20));
    ASSERT_TRUE(widget.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    // Waiting for two ticks shows that the timer repeats.
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return ticks >= 2; }));
    // The command is a local declared after the widget and is destroyed before it, so the timer
    // must let go of it here.
    widget.GetTimerProvider().RemoveTimer(&tick, false);
    widget.Destroy();
    W::DestroyWindow(top);
}

TEST(NativeWidgetThreads, ShowAndEnableFromAnotherThreadNotifyOnTheWindowThread)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    CWidget widget;
    widget.SetSize(C2DSize(10, 10));
    ASSERT_TRUE(widget.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    const Platform::ThreadId gui = Platform::GetCurrentThreadId();
    std::vector<Platform::ThreadId> notified;
    CorvelTest::CFunctionCommand listener([&] { notified.push_back(Platform::GetCurrentThreadId()); });
    widget.GetVisibilityChangedEventProvider().AddListener(listener);
    widget.GetEnabledChangedEventProvider().AddListener(listener);
    // The window thread waits in join and handles no messages meanwhile, so both calls have to
    // return without waiting for it. Their notifications are delivered by the pumping below.
    std::thread([&] {
        widget.Show(false);
        widget.SetEnabled(false);
    }).join();
    // Waits for both notifications and for the window to be really hidden, since they may arrive
    // at different moments of the pumping.
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return notified.size() == 2 && !W::IsWindowVisible(widget.GetHandle()); }));
    EXPECT_EQ((std::vector<Platform::ThreadId>{gui, gui}), notified);
    EXPECT_FALSE(widget.IsShown());
    EXPECT_FALSE(widget.IsEnabled());
    // The listener is destroyed before the widget, so both registrations end here.
    widget.GetVisibilityChangedEventProvider().RemoveListener(&listener);
    widget.GetEnabledChangedEventProvider().RemoveListener(&listener);
    widget.Destroy();
    W::DestroyWindow(top);
}

TEST(WindowPlacement, CenterOverOwnerOrScreenAndStayInside)
{
    // The owner's centre is 100 + 500 = 600 and 50 + 300 = 350. A 300 x 200 window placed around
    // it starts at 600 - 150 = 450 and 350 - 100 = 250; a 1200 x 700 one starts at 0,0.
    const WindowHandle owner = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, C2DRectangle(100, 50, 1000, 600), nullptr, nullptr);
    const WindowHandle window = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, C2DRectangle(0, 0, 300, 200), owner, nullptr);
    IWidget* widget = CWidgetAdapter::FromHandle(window);
    const struct {
        C2DSize size;
        C2DPoint expected;
    } cases[] = {
        {C2DSize(300, 200), C2DPoint(450, 250)},
        {C2DSize(1200, 700), C2DPoint(0, 0)}, // left of and above the owner, then back on the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ComputeCenteredPosition(c.size, owner));
    // Without an owner the screen is the reference: (1920 - 300) / 2 = 810 and (1080 - 200) / 2 =
    // 440.
    EXPECT_EQ(C2DPoint(810, 440), ComputeCenteredPosition(C2DSize(300, 200), nullptr)); // on the 1920 x 1080 screen
    // An owned window is its own top-level window; the search does not go on to the owner.
    EXPECT_EQ(window, GetTopLevelWindowHandle(*widget));
    EXPECT_FALSE(IsInActiveWindow(*widget));
    W::SetActiveWindow(window);
    EXPECT_TRUE(IsInActiveWindow(*widget));
    EXPECT_TRUE(IsFrameworkWindow(window));
    // Destroying the owner takes the owned window with it.
    W::DestroyWindow(owner);
    EXPECT_FALSE(W::IsWindow(window));
}

namespace {

// A window procedure is a plain function without room for test state, so it records into this
// global. It has to be cleared before the messages under test.
std::vector<unsigned> g_controlMessages;

Platform::MessageResult ControlProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                         Platform::MessageLParam lParam)
{
    // A reflected message arrives as its own number plus 0xBC00: 0x0111 becomes 0xBD11 and 0x0138
    // becomes 0xBD38. The answer 0x55 lets the sender tell that the control replied.
    if (message >= 0xBC00) {
        g_controlMessages.push_back(message);
        return 0x55;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace

TEST(NativeWidget, ControlNotificationsAreReflectedToTheControl)
{
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::Control";
    windowClass.procedure = &ControlProcedure;
    W::RegisterWindowClass(windowClass);
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    CWidget parent;
    parent.SetSize(C2DSize(40, 40));
    ASSERT_TRUE(parent.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    const WindowHandle control = W::CreateWindow("CorvelTest::Control", W::Styles::kChild, C2DRectangle(0, 0, 5, 5),
                                                 parent.GetHandle(), nullptr);
    g_controlMessages.clear();
    // Control messages carry the control's handle in the last parameter, and the parent finds the
    // control to reflect to by it.
    const auto controlParam = reinterpret_cast<Platform::MessageLParam>(control);
    W::SendMessage(parent.GetHandle(), 0x0111, 1, controlParam);
    // A colour message of a control without a framework widget is not reflected.
    EXPECT_EQ(0, W::SendMessage(parent.GetHandle(), 0x0138, 0, controlParam));
    EXPECT_EQ((std::vector<unsigned>{0xBD11}), g_controlMessages);
    // With a widget link the control answers the colour message itself.
    CWidget controlWidget;
    controlWidget.AttachWindow(control);
    // Puts the recording procedure back on the window after the attach, so that the reflected
    // message lands in the log.
    W::SetWindowProcedure(control, &ControlProcedure);
    EXPECT_EQ(0x55, W::SendMessage(parent.GetHandle(), 0x0138, 0, controlParam));
    EXPECT_EQ((std::vector<unsigned>{0xBD11, 0xBD38}), g_controlMessages);
    // The link is cut before the parent takes the control window down, while the widget object
    // still exists as a local.
    controlWidget.DetachWindow();
    parent.Destroy();
    W::DestroyWindow(top);
}

TEST(NativeWidget, ReleasingAllAdaptersGivesForeignWindowsBackTheirProcedure)
{
    W::CWindowClass windowClass;
    windowClass.name = "CorvelTest::Control";
    windowClass.procedure = &ControlProcedure;
    W::RegisterWindowClass(windowClass);
    const WindowHandle foreign = W::CreateWindow("CorvelTest::Control", 0, C2DRectangle(0, 0, 5, 5), nullptr, nullptr);
    ASSERT_NE(nullptr, CWidgetAdapter::FromHandle(foreign));
    EXPECT_TRUE(IsFrameworkWindow(foreign));
    // Creating the adapter has put another procedure in front of the window's own one.
    EXPECT_NE(&ControlProcedure, W::GetWindowProcedure(foreign));
    // Clears the whole registry, so the count afterwards is zero and not an earlier value. Adapter
    // pointers obtained before must not be used again.
    CObjectAdapterRegistry::Get().ReleaseAll();
    EXPECT_FALSE(IsFrameworkWindow(foreign));
    EXPECT_EQ(&ControlProcedure, W::GetWindowProcedure(foreign));
    EXPECT_EQ(0u, CObjectAdapterRegistry::Get().Count());
    W::DestroyWindow(foreign);
}

TEST(LightWidgetAdapter, RootItDoesNotOwnOutlivesItWithoutPointersBack)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    std::vector<std::string> log;
    // Lives on the stack, so an adapter that deleted it would corrupt the test; the false flag
    // below leaves it with the test.
    CLoggedWidget root("root", log, C2DRectangle(0, 0, 40, 40), 1, 1, 1);
    auto adapter = std::make_unique<CLightWidgetAdapter>(&root, false);
    ASSERT_TRUE(adapter->CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    // Gives the adapter a focused widget, so that its destruction has a reference to the root to
    // forget.
    root.SetFocus(true);
    adapter.reset();
    EXPECT_EQ(nullptr, root.GetParentWidget());
    EXPECT_EQ(nullptr, root.GetInputManager());
    root.InvalidateAll(); // reaches nobody
    // With neither parent nor input manager left, asking for the focus must do nothing harmful.
    root.SetFocus(true);
    W::DestroyWindow(top);
}

TEST(LightWidgetAdapter, RecursiveDrawerDrawsTheWindowTreeOntoASurface)
{
    CAdapterFixture f;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    cairo_t* context = cairo_create(image);
    {
        // The wrapper ends with this block, before the image is read and the context it draws on
        // is destroyed.
        Graphics::CairoDrawSurface surface(context);
        CWidgetAdapter::FromHandle(f.top)->GetDrawer().Draw(surface);
    }
    cairo_surface_flush(image);
    // The stride counts bytes, so it is applied to the byte pointer first; x then counts whole 32
    // bit pixels.
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image))[x];
    };
    // The points lie in A, in B, and at 80,80 in the root alone, so the drawing went from the
    // window through the hosted adapter down to the light widgets.
    EXPECT_EQ(0xFFFF0000u, pixel(20, 20));
    EXPECT_EQ(0xFF0000FFu, pixel(120, 20));
    EXPECT_EQ(0xFFFFFFFFu, pixel(80, 80));
    cairo_destroy(context);
    cairo_surface_destroy(image);
}
