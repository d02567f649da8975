/*
 * Checks how an application's custom widget is fitted into the light widget tree: its input
 * handlers, its size, its drawing through a device context and its repaint requests. One
 * configurable fake plays the widget and its three handlers, and offers or withholds each handler
 * by a flag. The fake and the recording default targets write to the same list of strings, so the
 * order of entries shows who was called and when. The list is declared first in each test because
 * the fake still writes to it from its destructor.
 */
#include "gui/widgets/CustomWidgetWrapper.h"
#include "gui/GuiTestSupport.h"

#include "graphics/DeviceBridge.h"
#include "graphics/GraphicsTestSupport.h"
#include "graphics/Offscreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::AppEngine;
using CorvelTest::CStoredPixel;

namespace {

// A custom widget that fills its area with the device context's brush and records input.
class CTestCustomWidget : public ICustomWidget,
                          public ICustomWidgetGraphicsHandler,
                          public ICustomWidgetKeyboardHandler,
                          public ICustomWidgetMouseHandler {
public:
    CTestCustomWidget(bool graphics, bool keyboard, bool mouse, std::vector<std::string>& log)
        : m_graphics(graphics), m_keyboard(keyboard), m_mouse(mouse), m_log(log)
    {
    }
    ~CTestCustomWidget() override { m_log.push_back("deleted"); }

    void Disconnect() override { m_log.push_back("disconnect"); }
    // A null handler is how the fake says that it does not support drawing, keyboard or mouse; the
    // flags are fixed at construction.
    ICustomWidgetGraphicsHandler* GetGraphicsHandler() override { return m_graphics ? this : nullptr; }
    ICustomWidgetKeyboardHandler* GetKeyboardHandler() override { return m_keyboard ? this : nullptr; }
    ICustomWidgetMouseHandler* GetMouseHandler() override { return m_mouse ? this : nullptr; }

    int GetWidth() override { return reportedWidth; }
    int GetHeight() override { return reportedHeight; }
    // The setters log without touching the reported size, so a test can tell a size pushed by the
    // wrapper from one read back from the handler.
    void SetWidth(int width) override { m_log.push_back("width " + std::to_string(width)); }
    void SetHeight(int height) override { m_log.push_back("height " + std::to_string(height)); }
    // The fill is 4 by 4 at the handler's own origin, smaller than the reported 20 by 10, so the
    // pixels around it show both where the origin was moved to and that the rest is left alone.
    void Draw(Platform::CDeviceContext* dc) override
    {
        dc->SetBrushColor(Platform::MakeDeviceColor(0, 0, 255));
        dc->FillRectangle(0, 0, 4, 4);
    }
    // Both answers are the opposite of what the wrapper must give at (0, 0) when there is no
    // drawing handler, so passing the call on to the fake by mistake would fail that test.
    bool IsTransparent() override { return false; }
    bool HitTest(int x, int y) override { return x < 2 && y < 2; }

    // The keyboard answers are mixed on purpose of the fallback check: key down is reported as
    // handled, key up as not handled, and AcceptsKey contradicts the default target, which returns
    // true.
    bool AcceptsKey(const GUI::IKeyEvent&) override { return false; }
    bool OnKeyDown(const GUI::IKeyEvent&) override { return true; }
    bool OnKeyUp(const GUI::IKeyEvent&) override { return false; }
    void OnFocusGained(const GUI::IEvent&) override { m_log.push_back("custom focus"); }
    void OnFocusLost(const GUI::IEvent&) override {}

    bool OnLeftButtonDown(const GUI::IMouseEvent&) override { return Handle("left down", true); }
    bool OnLeftButtonUp(const GUI::IMouseEvent&) override { return Handle("left up", false); }
    bool OnLeftClick(const GUI::IMouseEvent&) override { return false; }
    bool OnLeftDoubleClick(const GUI::IMouseEvent&) override { return false; }
    bool OnRightButtonDown(const GUI::IMouseEvent&) override { return false; }
    bool OnRightButtonUp(const GUI::IMouseEvent&) override { return false; }
    bool OnRightClick(const GUI::IMouseEvent&) override { return false; }
    bool OnRightDoubleClick(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseEnter(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseMove(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseHover(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseLeave(const GUI::IEvent&) override { return false; }
    bool OnMouseDrag(const GUI::IMouseEvent&) override { return Handle("drag", true); }
    bool OnMouseWheel(const GUI::IMouseWheelEvent&) override { return false; }

    // Public so that a test can change what the handler reports between two size updates.
    int reportedWidth = 20;
    int reportedHeight = 10;

private:
    // Logs the call and returns the fixed answer; true keeps the event from the default target,
    // false lets it through.
    bool Handle(const char* what, bool handled)
    {
        m_log.push_back(what);
        return handled;
    }

    bool m_graphics, m_keyboard, m_mouse;
    std::vector<std::string>& m_log;
};

// The default targets of the wrapped widget, seen through a widget kind that records them.
class CRecordingDefaults : public GUI::CMouseTarget, public GUI::CKeyboardTarget {
public:
    explicit CRecordingDefaults(std::vector<std::string>& log) : m_log(log) {}
    void OnLeftButtonDown(const GUI::IMouseEvent&) override { m_log.push_back("default left down"); }
    void OnLeftButtonUp(const GUI::IMouseEvent&) override { m_log.push_back("default left up"); }
    // Returns false and logs nothing, so a true result for a drag can come from the custom handler
    // alone.
    bool OnMouseDrag(const GUI::IMouseEvent&) override { return false; }
    bool AcceptsKey(const GUI::IKeyEvent&) override { return true; }
    void OnKeyUp(const GUI::IKeyEvent&) override { m_log.push_back("default key up"); }
    void OnKeyDown(const GUI::IKeyEvent&) override { m_log.push_back("default key down"); }

private:
    std::vector<std::string>& m_log;
};

} // namespace

TEST(CustomWidgetWrapper, HandlersGoFirstAndFallBackToTheDefaultTargets)
{
    std::vector<std::string> log;
    CRecordingDefaults defaults(log);
    // The test keeps ownership: the three adapters below borrow the pointer, and the widget is
    // deleted at the end, after the log has been compared, so "deleted" is not among the expected
    // entries.
    auto* custom = new CTestCustomWidget(true, true, true, log);
    CCustomWidgetGraphics graphics(custom);
    CCustomWidgetMouseHandler mouse(custom, &defaults);
    CCustomWidgetKeyboardHandler keyboard(custom, &defaults);

    const GUI::CDragDropMouseEvent event(GUI::C2DPoint(1, 1), 0);
    mouse.OnLeftButtonDown(event);
    mouse.OnLeftButtonUp(event);
    EXPECT_TRUE(mouse.OnMouseDrag(event));
    // The key event is built on the native event, which is therefore a named object that outlives
    // it. The same event serves for key down and key up, since the method called decides which
    // handler runs.
    const GUI::CWin32NativeEvent native(nullptr, Platform::Messages::kKeyDown, Platform::VirtualKeys::kReturn, 1);
    const GUI::CWin32KeyEvent key(native);
    keyboard.OnKeyDown(key);
    keyboard.OnKeyUp(key);
    EXPECT_FALSE(keyboard.AcceptsKey(key)); // the custom answer is final
    // Left down and drag are handled by the custom widget, so no default entry follows them. Left
    // up is logged by the custom widget and then by the default. The custom key methods log
    // nothing: key down leaves no trace because it was handled, and key up shows just the
    // default's entry.
    EXPECT_EQ(log, (std::vector<std::string>{"left down", "left up", "default left up", "drag", "default key up"}));
    delete custom;
}

TEST(CustomWidgetWrapper, SizesThroughTheDrawingHandler)
{
    std::vector<std::string> log;
    CCustomWidgetWrapper wrapper(new CTestCustomWidget(true, false, false, log));
    wrapper.UpdateSize();
    EXPECT_EQ(wrapper.GetSize(), GUI::C2DSize(20, 10));
    // Drops anything logged so far, so the comparison below covers SetSize alone.
    log.clear();
    // A negative dimension is clamped to 0 before it is stored and before it is passed on: -5 by
    // 12 becomes 0 by 12 in the wrapper and "width 0" in the handler.
    wrapper.SetSize(GUI::C2DSize(-5, 12));
    EXPECT_EQ(wrapper.GetSize(), GUI::C2DSize(0, 12));
    EXPECT_EQ(log, (std::vector<std::string>{"width 0", "height 12"}));
    wrapper.Disconnect();
    EXPECT_EQ(log.back(), "disconnect");
}

TEST(CustomWidgetWrapper, KeepsTheCurrentDimensionTheHandlerLeavesOpen)
{
    std::vector<std::string> log;
    auto* custom = new CTestCustomWidget(true, false, false, log);
    CCustomWidgetWrapper wrapper(custom);
    wrapper.UpdateSize();
    // A reported -1 means no opinion on that dimension. Each dimension is decided separately: the
    // width stays at the 20 taken over by the first update, while the height becomes 40.
    custom->reportedWidth = -1;
    custom->reportedHeight = 40;
    wrapper.UpdateSize();
    EXPECT_EQ(wrapper.GetSize(), GUI::C2DSize(20, 40));
}

TEST(CustomWidgetWrapper, WithoutDrawingHandlerIsTransparentNeverHitAndDrawsNothing)
{
    std::vector<std::string> log;
    {
        // The wrapper owns its widget, and the inner scope destroys it before the log is checked.
        // "deleted" as the sole entry also proves that SetSize did not call the handler's size
        // setters.
        CCustomWidgetWrapper wrapper(new CTestCustomWidget(false, false, false, log));
        EXPECT_TRUE(wrapper.GetGraphics()->IsTransparent());
        EXPECT_FALSE(wrapper.GetGraphics()->HitTest(GUI::C2DPoint(0, 0)));
        wrapper.SetSize(GUI::C2DSize(5, 5));
        Graphics::CDIBBitmap bitmap(GUI::C2DSize(5, 5), 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
        wrapper.GetRecursiveGraphics().Draw(*surface);
        // The bitmap keeps its initial zero pixels, alpha included; a call to the fake's Draw
        // would have left blue here.
        EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 0, 0), (CStoredPixel{0, 0, 0, 0}));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));
}

TEST(CustomWidgetWrapper, DrawsIntoTheDeviceContextAtItsPlaceInTheTree)
{
    std::vector<std::string> log;
    std::unique_ptr<GUI::LightWidgets::CGraphicsLightWidget> root(CorvelTest::NewColorWidget(1, 1, 1, 20, 20));
    auto* wrapper = new CCustomWidgetWrapper(new CTestCustomWidget(true, false, false, log));
    wrapper->UpdateSize();
    wrapper->SetPosition(GUI::C2DPoint(5, 6));
    root->AddChild(wrapper, true, nullptr);

    Graphics::CDIBBitmap bitmap(GUI::C2DSize(20, 20), 32);
    Platform::CDeviceContext dc;
    // Selecting the bitmap makes it the target of the device context. The test releases whatever
    // SelectBitmap hands back, here and when the bitmap is deselected below.
    Graphics::DeleteNativeBitmap(dc.SelectBitmap(bitmap.GetHandle()));
    {
        // The surface draws on the device context, so it is flushed and destroyed in this scope,
        // before the bitmap is taken out of the context and its pixels are read.
        std::unique_ptr<Graphics::IAdaptedDrawSurface> surface(Graphics::CreateAdaptedDrawSurface(&dc));
        ASSERT_NE(surface, nullptr);
        root->GetRecursiveGraphics().Draw(*surface);
        surface->Flush();
    }
    Graphics::DeleteNativeBitmap(dc.SelectBitmap(nullptr));
    CorvelTest::Snapshot(bitmap, "gui-custom-widget");
    // With the wrapper at (5, 6), the 4 by 4 fill covers (5, 6) to (8, 9), the two corners checked
    // first. The columns at 4 and 9 are just outside and keep the root's white, although x = 9 is
    // still within the wrapper's 20 by 10 area.
    EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 5, 6), (CStoredPixel{255, 0, 0, 255}));
    EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 8, 9), (CStoredPixel{255, 0, 0, 255}));
    EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 4, 6), (CStoredPixel{255, 255, 255, 255}));
    EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 9, 6), (CStoredPixel{255, 255, 255, 255}));

    // Repaints come through the notifier, in the parent's coordinates.
    std::vector<GUI::C2DRectangle> areas;
    struct CLog {
        std::vector<GUI::C2DRectangle>* areas;
        void Add(const GUI::C2DRectangle& r) { areas->push_back(r); }
    } sink{&areas};
    Core::TArgCommand<CLog, const GUI::C2DRectangle&> listener(&sink, &CLog::Add);
    root->GetInvalidatedAreaEventProvider().AddListener(listener);
    // The rectangle is given in the widget's own coordinates and arrives moved by its position:
    // (1, 1) plus (5, 6) gives (6, 7), with the 2 by 2 size unchanged.
    static_cast<IAppGuiNotifier*>(wrapper)->Invalidate(1, 1, 2, 2);
    // The root was declared before the listener and so outlives it; the listener is removed before
    // it goes out of scope.
    root->GetInvalidatedAreaEventProvider().RemoveListener(&listener);
    EXPECT_EQ(areas, (std::vector<GUI::C2DRectangle>{GUI::C2DRectangle(6, 7, 2, 2)}));
}
