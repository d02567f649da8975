/*
 * Tests CGUIXYZoomSelector, where dragging a rectangle sets a zoom and an offset per axis so that
 * the selected part fills the pad. A press opens gestures on the four zoom parameters, drags
 * resize the outline and move the pointer parameters, and the release computes the zooms, then the
 * offsets from the zooms the parameters accepted, and closes the gestures. CZoomPad supplies the
 * pad and its six parameters, and CZoomInvalidated records repaint requests. Other tests cover
 * reset clicks and gestures that end without their release.
 */
#include "skincontrols/pads/XYZoomSelector.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CHosted;
using SkinTest::CMouse;
using TestSupport::CWatch;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
namespace Flags = Corvel::Platform::MouseFlags;

namespace {

// A 201 x 101 zoom pad: pointer parameters 0..1, zooms 1..100 (default 1), offsets -2..2
// (default 0), all at their defaults but the pointer ones.
struct CZoomPad {
    explicit CZoomPad(double maxZoom = 100.0)
    {
        SkinTest::SetRange(px, 0, 1, 0.3);
        SkinTest::SetRange(py, 0, 1, 0.3);
        // The last two arguments are the value and the default. A smaller maxZoom lets a test make
        // the parameter refuse the zoom that a selection asks for.
        for (CCaptureParam* zoom : {&xZoom, &yZoom})
            SkinTest::SetRange(*zoom, 1, maxZoom, 1, 1);
        for (CCaptureParam* offset : {&xOffset, &yOffset})
            SkinTest::SetRange(*offset, -2, 2, 0, 0);
        for (auto* binding : {&pad->GetXBinding(), &pad->GetYBinding()})
            binding->SetPositionsCount(-1);
        pad->SetSize(Core::C2DSize(201, 101));
    }
    // Reads the control through pad, so it cannot be used once a test has released or reset the
    // pad.
    CGUIXYZoomSelectorMouseControl& Mouse() { return pad->GetMouseControl(); }
    // A whole selection in pad pixels with one drag step; equal end points make a click.
    void Select(int x0, int y0, int x1, int y1)
    {
        Mouse().OnLeftButtonDown(CMouse(x0, y0));
        Mouse().OnMouseDrag(CMouse(x1, y1));
        Mouse().OnLeftButtonUp(CMouse(x1, y1));
    }
    // Together with AllCapturing this separates a gesture open on all four zoom parameters, or on
    // none, from one open on only some. The pointer parameters are left out, as they are not part
    // of the gesture.
    bool AnyCapturing() const
    {
        return xZoom.IsCapturing() || yZoom.IsCapturing() || xOffset.IsCapturing() || yOffset.IsCapturing();
    }
    bool AllCapturing() const
    {
        return xZoom.IsCapturing() && yZoom.IsCapturing() && xOffset.IsCapturing() && yOffset.IsCapturing();
    }

    // Declared before the pad, so they are still there to be asked after the pad is destroyed.
    CCaptureParam px, py, xZoom, xOffset, yZoom, yOffset;
    std::unique_ptr<CGUIXYZoomSelector> pad =
        std::make_unique<CGUIXYZoomSelector>(&px, &py, &xZoom, &xOffset, &yZoom, &yOffset);
};

// Every area a graphics asks to repaint.
struct CZoomInvalidated {
    // The listener stays registered for the lifetime of this object, so the graphics must outlive
    // it; declare it after the graphics.
    explicit CZoomInvalidated(Graphics::I2DGraphics& graphics) : m_graphics(graphics)
    {
        m_graphics.GetInvalidateEventProvider().AddListener(m_listener);
    }
    // Without this the graphics would go on calling a listener that no longer exists.
    ~CZoomInvalidated() { m_graphics.GetInvalidateEventProvider().RemoveListener(&m_listener); }
    void Add(const Core::C2DRectangle& area) { areas.push_back(area); }

    std::vector<Core::C2DRectangle> areas;

private:
    Graphics::I2DGraphics& m_graphics;
    Core::TArgCommand<CZoomInvalidated, const Core::C2DRectangle&> m_listener{this, &CZoomInvalidated::Add};
};

constexpr std::uint8_t kOutlineRed[3] = {255, 0, 0};

} // namespace

// Through the window's own mouse messages, the pad at (10, 10) with a red outline.
TEST(XYZoomSelector, DraggingFrom50_25To149_74ZoomsTheMiddleHalfOfBothAxes)
{
    CZoomPad z;
    z.pad->GetSelectorGraphics().GetRectangle().SetColor(kOutlineRed);
    // The parameters stay with z, but z.pad is now null, so z.Mouse() and z.Select() must not be
    // used from here on.
    CGUIXYZoomSelector* pad = z.pad.release();
    CHosted hosted(pad, 230, 130, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    CWatch xZoomBegins(z.xZoom.GetBeginCaptureEventProvider()), yOffsetEnds(z.yOffset.GetEndCaptureEventProvider());
    hosted.Mouse(Msg::kMouseMove, 60, 35);
    // The pad's corner is at (10, 10), so this is pad pixel (50, 25).
    hosted.Mouse(Msg::kLButtonDown, 60, 35, Flags::kLeftButton);
    hosted.Mouse(Msg::kMouseMove, 100, 60, Flags::kLeftButton);
    hosted.Mouse(Msg::kMouseMove, 159, 84, Flags::kLeftButton);
    EXPECT_TRUE(z.AllCapturing());
    // A drag to the right and down includes both end pixels: 149 - 50 + 1 = 100 wide and 74 - 25 +
    // 1 = 50 high.
    EXPECT_EQ(pad->GetSelectorGraphics().GetSelection(), Core::C2DRectangle(50, 25, 100, 50));
    EXPECT_EQ(hosted.Pixel(60, 35), 0xFFFF0000u) << "the outline's top-left pixel";
    EXPECT_EQ(hosted.Pixel(159, 84), 0xFFFF0000u) << "its bottom-right pixel";
    EXPECT_EQ(hosted.Pixel(100, 60), 0xFFFFFFFFu) << "only the outline is drawn";
    // The pointer is at column 149 of 0..200, and 149/200 = 0.745.
    EXPECT_DOUBLE_EQ(z.px.GetValue(), 0.745) << "the pointer parameters follow the drag";
    hosted.Snapshot("zoom-pad-selecting");
    hosted.Mouse(Msg::kLButtonUp, 159, 84);
    // The zoom is the pad size over the selection size: 201/100 and 101/50.
    EXPECT_DOUBLE_EQ(z.xZoom.GetValue(), 2.01);
    EXPECT_DOUBLE_EQ(z.yZoom.GetValue(), 2.02);
    // The centre lies at (50 + 100/2)/200 = 0.5 of the range, so the offset is (2.01 * 0.5 - 0.5)
    // / 1.01 = 0.5.
    EXPECT_NEAR(z.xOffset.GetValue(), 0.5, 1e-12);
    EXPECT_NEAR(z.yOffset.GetValue(), 0.5, 1e-12);
    EXPECT_EQ(xZoomBegins.Count(), 1);
    EXPECT_EQ(yOffsetEnds.Count(), 1);
    EXPECT_FALSE(z.AnyCapturing());
    EXPECT_EQ(hosted.Pixel(60, 35), 0xFFFFFFFFu) << "the outline is gone after the release";
    hosted.Snapshot("zoom-pad-released");
}

TEST(XYZoomSelector, SelectionsAndTheZoomsTheyGive)
{
    // Dragging left or up leaves out both end pixels: 10 to 5 selects 6..9, 4 pixels. A pointer
    // past the edge is held to the last pixel first, so 100 to 400 selects 100..200, 101 pixels.
    // An extent of a single pixel, as the height in the first case, keeps the zoom instead of
    // giving 101.
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        Core::C2DRectangle selection; // as drawn at the release
        double xZoom, yZoom;
    } cases[] = {
        {"leftwards: neither end pixel inside", 10, 10, 5, 10, Core::C2DRectangle(6, 10, 4, 1), 201.0 / 4, 1.0},
        {"beyond the edges: held to the last pixel", 100, 50, 400, 300, Core::C2DRectangle(100, 50, 101, 51),
         201.0 / 101, 101.0 / 51},
        {"beyond the top-left", 100, 50, -40, -30, Core::C2DRectangle(1, 1, 99, 49), 201.0 / 99, 101.0 / 49},
    };
    for (const Case& c : cases) {
        CZoomPad z;
        CZoomInvalidated invalidated(z.pad->GetSelectorGraphics());
        z.Mouse().OnLeftButtonDown(CMouse(c.x0, c.y0));
        z.Mouse().OnMouseDrag(CMouse(c.x1, c.y1));
        // Forgets the repaints of the press and the drag, so that the area found below was
        // requested by the release, which has to erase the outline.
        invalidated.areas.clear();
        z.Mouse().OnLeftButtonUp(CMouse(c.x1, c.y1));
        EXPECT_NE(std::find(invalidated.areas.begin(), invalidated.areas.end(), c.selection), invalidated.areas.end())
            << c.name;
        EXPECT_DOUBLE_EQ(z.xZoom.GetValue(), c.xZoom) << c.name;
        EXPECT_DOUBLE_EQ(z.yZoom.GetValue(), c.yZoom) << c.name;
        EXPECT_EQ(z.pad->GetSelectorGraphics().GetSelection().size, Core::C2DSize(0, 0)) << c.name;
    }
}

TEST(XYZoomSelector, OffsetsUseTheZoomTheParameterTookAndStayWhereTheZoomStaysOne)
{
    CZoomPad limited(1.5);
    // The selection asks for 201/100 = 2.01, which the parameter cuts to 1.5. The offset must use
    // 1.5: x gets (0.375 - 0.5)/0.5 = -0.25, where 2.01 would give about 0.002.
    limited.Select(0, 0, 99, 49); // centre (0.25, 0.75)
    EXPECT_DOUBLE_EQ(limited.xZoom.GetValue(), 1.5);
    EXPECT_NEAR(limited.xOffset.GetValue(), (1.5 * 0.25 - 0.5) / 0.5, 1e-12);
    EXPECT_NEAR(limited.yOffset.GetValue(), (1.5 * 0.75 - 0.5) / 0.5, 1e-12);

    CZoomPad click;
    // The offset formula divides by zoom - 1, so at a zoom of 1 there is no offset to compute and
    // 0.7 has to survive.
    click.xOffset.SetValue(0.7);
    // The binding holds the view that pixels are read through, so it is set to match the yZoom
    // parameter below.
    click.pad->GetYBinding().SetZoom(4.0);
    click.pad->GetYBinding().SetOffset(0.5);
    click.yZoom.SetValue(4.0);
    click.Select(100, 50, 100, 50);
    EXPECT_DOUBLE_EQ(click.xZoom.GetValue(), 1.0) << "a click keeps the current zooms";
    EXPECT_DOUBLE_EQ(click.xOffset.GetValue(), 0.7) << "a zoom of 1 leaves its offset alone";
    EXPECT_DOUBLE_EQ(click.yZoom.GetValue(), 4.0);
    // The centre of the clicked pixel row, 50.5 pixels down the view from 3/8 to 5/8 of the range.
    const double centre = (1 - 50.5 / 100 + 3 * 0.5) / 4;
    // With centre = 0.49875 this is 1.495/3, about 0.4983: even a click recentres an axis that is
    // zoomed in.
    EXPECT_NEAR(click.yOffset.GetValue(), (4 * centre - 0.5) / 3, 1e-12);
}

TEST(XYZoomSelector, ThePointerParametersTakeTheValuesUnderThePointerInTheZoomedView)
{
    CZoomPad z;
    // At zoom 2 the view spans 1/2 of the range and begins at offset * (zoom - 1) / zoom = 0.25.
    z.pad->GetXBinding().SetZoom(2.0);
    z.pad->GetXBinding().SetOffset(0.5); // the view shows 0.25 .. 0.75
    struct Case {
        int x;
        double value;
    } cases[] = {{0, 0.25}, {100, 0.5}, {200, 0.75}};
    for (const Case& c : cases) {
        z.Mouse().OnMouseMove(CMouse(c.x, 50));
        // Column 100 of 0..200 is halfway across the view: 0.25 + 0.5 * 0.5 = 0.5.
        EXPECT_NEAR(z.px.GetValue(), c.value, 1e-12) << c.x;
    }
    EXPECT_NEAR(z.py.GetValue(), 0.5, 1e-12);
}

TEST(XYZoomSelector, AViewFarOutsideTheRangeHoldsTheReleaseWithoutOverflow)
{
    // Offsets this large put the view far beyond what pixel coordinates can hold, in both
    // directions.
    for (double offset : {1e12, -1e12, 1e300}) {
        CZoomPad z;
        z.pad->GetXBinding().SetZoom(2.0);
        z.pad->GetXBinding().SetOffset(offset);
        z.Select(100, 50, 150, 60);
        EXPECT_FALSE(z.AnyCapturing()) << offset;
        // The two bounds together also rule out NaN, which fails both comparisons.
        EXPECT_GE(z.xZoom.GetValue(), 1.0) << offset;
        EXPECT_LE(z.xZoom.GetValue(), 100.0) << offset;
    }
}

TEST(XYZoomSelector, ResetClicksPutTheFourZoomParametersBackAndLeaveThePointerOnes)
{
    CZoomPad z;
    z.pad->GetMouseControl().SetResetModifier(GUI::kCtrlKey);
    // None of these values is a default, so isReset cannot be true before a reset has happened.
    auto zoomed = [&z] {
        z.xZoom.SetValue(3);
        z.yZoom.SetValue(3);
        z.xOffset.SetValue(0.5);
        z.yOffset.SetValue(0.5);
    };
    auto isReset = [&z] {
        return z.xZoom.GetValue() == 1 && z.yZoom.GetValue() == 1 && z.xOffset.GetValue() == 0 &&
               z.yOffset.GetValue() == 0;
    };
    zoomed();
    CWatch begins(z.xZoom.GetBeginCaptureEventProvider());
    // The reset click does all its work on the press: it opens and closes its gesture there and
    // starts no selection, so the release has nothing left to do.
    z.Mouse().OnLeftButtonDown(CMouse(30, 30, {GUI::kCtrlKey}));
    EXPECT_TRUE(isReset());
    EXPECT_FALSE(z.AnyCapturing());
    EXPECT_FALSE(z.Mouse().IsSelecting());
    z.Mouse().OnLeftButtonUp(CMouse(30, 30));
    // One begin after the release as well, so letting go did not open a second gesture.
    EXPECT_EQ(begins.Count(), 1);

    z.Mouse().OnLeftButtonDown(CMouse(30, 30, {GUI::kAltKey}));
    EXPECT_TRUE(z.Mouse().IsSelecting()) << "Alt is no reset key when the key is Ctrl";
    z.Mouse().OnLeftButtonUp(CMouse(30, 30));

    zoomed();
    z.px.SetValue(0.9);
    // The right button opens the gestures on the press, but the values change only on the release.
    z.Mouse().OnRightButtonDown(CMouse(30, 30));
    EXPECT_TRUE(z.AllCapturing());
    EXPECT_FALSE(isReset()) << "the reset comes with the release";
    z.Mouse().OnRightButtonUp(CMouse(30, 30));
    EXPECT_TRUE(isReset());
    EXPECT_FALSE(z.AnyCapturing());
    EXPECT_DOUBLE_EQ(z.px.GetValue(), 0.9);

    zoomed();
    // The zoom parameters are away from their defaults again, so a release that reset without a
    // press would show.
    z.Mouse().OnRightButtonUp(CMouse(30, 30));
    EXPECT_FALSE(isReset()) << "a release whose press was elsewhere is not a click";
}

TEST(XYZoomSelector, TheOutlineColourRedrawsOnlyWhenItChanges)
{
    Graphics::C2DRectangleGraphics rectangle;
    rectangle.SetSize(Core::C2DSize(10, 5));
    // Watches only after the size is set, so the repaint that a resize may ask for is not counted.
    CZoomInvalidated invalidated(rectangle);
    rectangle.SetColor(kOutlineRed);
    // The same colour a second time must not ask for another repaint.
    rectangle.SetColor(kOutlineRed);
    ASSERT_EQ(invalidated.areas.size(), 1u);
    EXPECT_EQ(invalidated.areas[0], Core::C2DRectangle(0, 0, 10, 5));
}

// The window going inactive, or losing the mouse capture, takes the release away from the pad:
// the gesture must still end, with the zoom as it was.
TEST(XYZoomSelector, ASelectionWhoseReleaseIsLostEndsItsGestureAndChangesNoZoom)
{
    enum { kDeactivated, kCaptureLost } ways[] = {kDeactivated, kCaptureLost};
    for (auto way : ways) {
        CZoomPad z;
        CGUIXYZoomSelector* pad = z.pad.release();
        CHosted hosted(pad, 230, 130, Core::C2DPoint(10, 10));
        ASSERT_TRUE(hosted.created);
        // A second window to take the focus, and later the button release that the pad never gets.
        const GUI::WindowHandle other = CorvelTest::NewTopLevelWindow(50, 50);
        hosted.Mouse(Msg::kMouseMove, 60, 35);
        hosted.Mouse(Msg::kLButtonDown, 60, 35, Flags::kLeftButton);
        hosted.Mouse(Msg::kMouseMove, 100, 60, Flags::kLeftButton);
        // Makes sure that there is an open gesture to lose; otherwise the checks below would prove
        // nothing.
        ASSERT_TRUE(z.AllCapturing());
        if (way == kDeactivated) {
            W::SetFocus(other); // the pad's window loses the keyboard focus
        } else {
            // What the pad's window does when it loses the capture; the pointer then moves on.
            hosted.adapter->OnMouseCaptureLost();
            // The pointer keeps moving after the loss, which must neither resume the selection nor
            // draw the outline again.
            hosted.Mouse(Msg::kMouseMove, 110, 70);
        }
        W::ProcessMessages();
        EXPECT_FALSE(z.AnyCapturing()) << way;
        EXPECT_FALSE(pad->GetMouseControl().IsSelecting()) << way;
        EXPECT_DOUBLE_EQ(z.xZoom.GetValue(), 1.0) << way;
        EXPECT_EQ(hosted.Pixel(60, 35), 0xFFFFFFFFu) << "no outline stays: " << way;
        // The late release goes to the other window and must not complete the zoom.
        W::InjectMouse(other, Msg::kLButtonUp, Core::C2DPoint(5, 5));
        EXPECT_DOUBLE_EQ(z.xZoom.GetValue(), 1.0) << way;
        W::DestroyWindow(other);
    }
}

TEST(XYZoomSelector, ASecondPressOrTheEndOfThePadEndsTheOpenGesture)
{
    CZoomPad z;
    CWatch ends(z.xZoom.GetEndCaptureEventProvider());
    z.Mouse().OnLeftButtonDown(CMouse(10, 10));
    // A press without a release in between first closes the open gestures and then opens its own,
    // so begins and ends stay balanced.
    z.Mouse().OnLeftButtonDown(CMouse(20, 20));
    EXPECT_EQ(ends.Count(), 1) << "the first press's gesture ended";
    EXPECT_TRUE(z.AllCapturing());
    // The right button ends a running selection in the same way before it opens its own gestures.
    z.Mouse().OnRightButtonDown(CMouse(20, 20));
    EXPECT_EQ(ends.Count(), 2);
    // Destroying the pad must end the right button's open gestures, as the parameters live on and
    // would otherwise stay capturing.
    z.pad.reset();
    EXPECT_FALSE(z.AnyCapturing());
}
