/*
 * Drives a parameter and checks what the strip meter and the linear bar meter make of it: frame
 * indexes, sizes, recorded redraw areas and rendered pixels. The pictures are plain colours built
 * in memory, so the colour of a pixel tells which frame, or which of the empty and filled sets,
 * was drawn. A meter's viewer is connected to the parameter, or to a timer proxy in front of it,
 * and the widget is fitted to its images before sizes or pixels are read. Parameters are declared
 * before the meters connected to them, so they are destroyed after them.
 */
#include "skincontrols/knobs/ImageParamMeter.h"
#include "skincontrols/knobs/LinearSliders.h"

#include "skincontrols/ButtonTestSupport.h"
#include "datamodel/CrossThreadProxyTestSupport.h"
#include "datamodel/proxies/ParamTimerProxy.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CInvalidations;
using CorvelTest::CStoredPixel;

namespace {

// Frame i of a strip is (i * 20, 0, 255 - i * 20): its red channel tells the frame.
std::unique_ptr<Graphics::CDIBBitmap> CountingStrip(int size, int frames, bool vertical = true)
{
    // The frames lie one below the other or side by side, so only one dimension grows with the
    // count: ten frames of 64 make 64 x 640 when vertical.
    auto image = std::make_unique<Graphics::CDIBBitmap>(
        vertical ? Core::C2DSize(size, size * frames) : Core::C2DSize(size * frames, size), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    for (int i = 0; i < frames; ++i) {
        // Keep a strip to at most 13 frames: frame 12 has red 240, but frame 13 would need 260,
        // which wraps to 4 in a byte and reads back as frame 0.
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(i * 20), 0, static_cast<std::uint8_t>(255 - i * 20)};
        Graphics::SetSourceColor(*surface, rgb, 1.0);
        Graphics::FillRectangle(*surface, vertical ? Core::C2DRectangle(0, size * i, size, size)
                                                   : Core::C2DRectangle(size * i, 0, size, size));
    }
    // The drawing is flushed before the image is handed out, so that callers get finished pixels.
    surface->Flush();
    return image;
}

// Turns the picture back into a frame number by undoing the strip's colour rule: red 60 at pixel
// (1, 1) gives 60 / 20 = 3. A meter that draws nothing leaves the white background, whose 255 / 20
// = 12 matches no frame of the ten-frame strip.
int ShownFrame(GUI::ILightWidget& meter, const char* snapshot)
{
    auto picture = CorvelTest::RenderOnWhite(meter, snapshot);
    return CorvelTest::StoredPixel(*picture, 1, 1).red / 20;
}

} // namespace

// A 64 x 640 strip of ten frames makes a 64 x 64 meter; each value shows its frame, drawn from
// its place in the strip.
TEST(ImageParamMeter, ShowsTheFrameOfItsValue)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0);
    auto strip = CountingStrip(64, 10);
    CGUIImageParamMeter meter;
    meter.GetViewer().Connect(&param);
    meter.GetMeterGraphics().SetImagesCount(10);
    meter.GetMeterGraphics().SetImage(InactiveWidget::kActive, *strip, nullptr);
    meter.GetMeterGraphics().SetImage(InactiveWidget::kInactive, *strip, nullptr);
    meter.GetMeterGraphics().FitSizeToImages();
    EXPECT_EQ(meter.GetSize(), Core::C2DSize(64, 64));
    EXPECT_FALSE(meter.IsMouseSensitive()) << "clicks go to the widgets below";
    // The count of positions comes from the images count set above; nothing here sets it on the
    // viewer itself.
    EXPECT_EQ(meter.GetViewer().GetPositionsCount(), 10) << "the parameter moves in the frames' steps";

    // Ten frames leave nine steps between 0 and 1, so 3.0 / 9 falls exactly on frame 3. The value
    // 0.5 lies halfway between frames 4 and 5 (0.5 x 9 = 4.5) and has to show the upper one.
    struct Case {
        double value;
        int frame;
    } cases[] = {{0.0, 0}, {3.0 / 9, 3}, {0.5, 5}, {1.0, 9}};
    for (const Case& c : cases) {
        param.SetValue(c.value);
        // The index and the picture are checked separately: the first shows that the value was
        // mapped, the second that the right part of the strip was drawn.
        EXPECT_EQ(meter.GetMeterGraphics().GetFrame(), c.frame) << c.value;
        EXPECT_EQ(ShownFrame(meter, c.frame == 3 ? "meter-frame-3" : "meter-frame"), c.frame) << c.value;
    }
}

// Below one frame the count counts as one: no division by zero, every value shows the one frame.
TEST(ImageParamMeter, AnImagesCountBelowOneShowsTheOneFrame)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0.7);
    auto strip = CountingStrip(16, 1);
    // The parameter and the strip are shared by the passes while the meter is new in each. The
    // first pass starts at 0.7, the later ones at the 1.0 left by the pass before.
    for (const int count : {1, 0, -4}) {
        CGUIImageParamMeter meter;
        meter.GetViewer().Connect(&param);
        meter.GetMeterGraphics().SetImagesCount(count);
        meter.GetMeterGraphics().SetImage(InactiveWidget::kActive, *strip, nullptr);
        meter.GetMeterGraphics().FitSizeToImages();
        EXPECT_EQ(meter.GetMeterGraphics().GetImagesCount(), 1) << count;
        EXPECT_EQ(meter.GetSize(), Core::C2DSize(16, 16)) << count;
        // The top of the range asks for the last frame, which with one frame is index 0.
        param.SetValue(1.0);
        EXPECT_EQ(meter.GetMeterGraphics().GetFrame(), 0) << count;
        EXPECT_EQ(ShownFrame(meter, "meter-one-frame"), 0) << count;
    }
}

// Disabled, the meter shows its disabled strip; with the same picture nothing is redrawn.
TEST(ImageParamMeter, DisabledShowsTheDisabledStripAndRedrawsOnlyWhenItDiffers)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 1);
    // The frames lie side by side here, 20 x 10 in all, which is why the strip orientation is set
    // to 0 below; the fitted size is then one frame of 10 x 10.
    auto strip = CountingStrip(10, 2, false);
    auto grey = SkinTest::Strip(10, 10, {SkinTest::kGrey, SkinTest::kGrey}, false);
    CGUIImageParamMeter meter;
    meter.GetViewer().Connect(&param);
    meter.GetMeterGraphics().SetStripOrientation(0);
    meter.GetMeterGraphics().SetImage(InactiveWidget::kActive, *strip, nullptr);
    meter.GetMeterGraphics().SetImage(InactiveWidget::kInactive, *strip, nullptr);
    meter.GetMeterGraphics().FitSizeToImages();
    EXPECT_EQ(meter.GetSize(), Core::C2DSize(10, 10));
    {
        // The recorder lives in its own block, so it is gone before the second one starts. Both
        // states hold the same strip at this point: the state does change, but no area is
        // recorded.
        CInvalidations redraws(meter.GetMeterGraphics());
        meter.SetEnabled(false);
        EXPECT_EQ(meter.GetInactiveState().GetValue(), InactiveWidget::kInactive);
        EXPECT_TRUE(redraws.areas.empty());
        // Enabled again so that the disabling further down is a real change of state.
        meter.SetEnabled(true);
    }
    // The grey strip goes in before the second recorder exists, so a redraw caused by the swap
    // itself is not counted with the one from disabling.
    meter.GetMeterGraphics().SetImage(InactiveWidget::kInactive, *grey, nullptr);
    CInvalidations redraws(meter.GetMeterGraphics());
    meter.SetEnabled(false);
    EXPECT_EQ(redraws.areas.size(), 1u);
    auto picture = CorvelTest::RenderOnWhite(meter, "meter-disabled");
    // The stored pixel lists alpha, red, green, blue: opaque mid grey.
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 5, 5), (CStoredPixel{255, 128, 128, 128}));
}

// A level written on the audio thread reaches the meter through a timer proxy: the picture moves
// at the GUI timer's tick, on the GUI thread, never at the write.
TEST(ImageParamMeter, FollowsAnAudioLevelAtTheGuiTimersTick)
{
    CCaptureParam level;
    SkinTest::SetRange(level, 0, 1, 0);
    // A timer moved by hand lets the test decide when the tick happens, so both sides of it can be
    // checked without waiting.
    ProxyTest::CFakeTimerProvider timers;
    DataModel::Objects::CConstCaptureParamTimerProxy proxy(&level, &timers);
    CGUIImageParamMeter meter;
    meter.GetViewer().Connect(&proxy);
    meter.GetMeterGraphics().SetImagesCount(10);
    std::thread audio([&] { level.SetValue(1.0); });
    // Joining first makes sure that the write is complete. Frame 0 afterwards therefore means that
    // the new level is held back until the tick, not that it has yet to be written.
    audio.join();
    EXPECT_EQ(meter.GetMeterGraphics().GetFrame(), 0);
    timers.Tick();
    EXPECT_EQ(meter.GetMeterGraphics().GetFrame(), 9);
}

namespace {

// A bar of empty (yellow) and filled (blue) pictures, the disabled ones grey and green.
struct CLinearMeter {
    // The param and the pictures are declared before the meter, so the meter is built last and
    // destroyed first. The margins and all four pictures are in place before the size is fitted; a
    // test that adds a thumb later has to fit again.
    CLinearMeter(int width, int height, bool horizontal, int before = 0, int after = 0)
        : empty(SkinTest::Solid(width, height, SkinTest::kYellow)),
          filled(SkinTest::Solid(width, height, SkinTest::kBlue)),
          disabledEmpty(SkinTest::Solid(width, height, SkinTest::kGrey)),
          disabledFilled(SkinTest::Solid(width, height, SkinTest::kGreen))
    {
        SkinTest::SetRange(param, 0, 1, 0);
        meter.GetViewer().Connect(&param);
        CMultiBitmapLinearDrawer& bar = meter.GetMeterGraphics().GetBar();
        bar.SetHorizontal(horizontal);
        bar.SetMarginBefore(before);
        bar.SetMarginAfter(after);
        // Index 1 holds the pictures of the enabled meter and index 0 those of the disabled one.
        bar.GetEmptyImages().SetImage(1, *empty, nullptr);
        bar.GetFilledImages().SetImage(1, *filled, nullptr);
        bar.GetEmptyImages().SetImage(0, *disabledEmpty, nullptr);
        bar.GetFilledImages().SetImage(0, *disabledFilled, nullptr);
        meter.GetMeterGraphics().FitSizeToImages();
    }
    // Along the bar: 'f' filled, 'e' empty, per pixel (horizontal: left to right; vertical: top
    // to bottom), read in the middle across.
    std::string Read(const char* snapshot)
    {
        // Rendered once for the whole line; the loop below only samples the result.
        auto picture = CorvelTest::RenderOnWhite(meter, snapshot);
        const Core::C2DSize size = meter.GetSize();
        const bool horizontal = meter.GetMeterGraphics().GetBar().IsHorizontal();
        std::string line;
        for (int i = 0; i < (horizontal ? size.width : size.height); ++i) {
            const CStoredPixel p = horizontal ? CorvelTest::StoredPixel(*picture, i, size.height / 2)
                                              : CorvelTest::StoredPixel(*picture, size.width / 2, i);
            // Blue is filled and yellow is empty; a pixel of another colour becomes '?', so a
            // wrong or blended picture fails the comparison and shows where it is.
            line += p == CStoredPixel{255, 0, 0, 255} ? 'f' : p == CStoredPixel{255, 255, 255, 0} ? 'e' : '?';
        }
        return line;
    }
    // Builds the expected line with the filled part first, as in a horizontal bar that is not
    // reversed: Run(2, 3) is "ffeee". Vertical and reversed bars start with the empty part, so
    // their tests join the strings themselves.
    static std::string Run(int filled, int empty) { return std::string(filled, 'f') + std::string(empty, 'e'); }

    CCaptureParam param;
    std::unique_ptr<Graphics::CDIBBitmap> empty, filled, disabledEmpty, disabledFilled;
    CGUIImageParamLinearMeter meter;
};

} // namespace

// Without margins the whole bar is track: 0.75 x 100 = 75 pixels.
TEST(ImageParamLinearMeter, AtThreeQuartersIsFilledToSeventyFiveOfAHundredPixels)
{
    CLinearMeter m(100, 10, true);
    EXPECT_FALSE(m.meter.IsMouseSensitive());
    m.param.SetValue(0.75);
    EXPECT_EQ(m.Read("linear-meter-at-0.75"), CLinearMeter::Run(75, 25));
}

TEST(ImageParamLinearMeter, MarginsSwitchAsAWholeAndReverseSwapsTheSets)
{
    CLinearMeter h(120, 20, true, 10, 10);
    struct Case {
        double position;
        std::string line;
    } cases[] = {
        {0.0, CLinearMeter::Run(0, 120)},
        {0.004, CLinearMeter::Run(10, 110)}, // no track filled, but the start margin is
        {0.5, CLinearMeter::Run(60, 60)},
        {1.0, CLinearMeter::Run(120, 0)},
    };
    for (const Case& c : cases) {
        h.param.SetValue(c.position);
        EXPECT_EQ(h.Read("linear-meter-horizontal"), c.line) << c.position;
    }
    h.param.SetValue(0.25);
    h.meter.GetViewer().SetReverse(true);
    // Reversed: the position counts from the right, the geometry stays.
    EXPECT_EQ(h.meter.GetViewer().GetPosition(), 0.75);
    // Value 0.75 is position 0.25 when reversed, so the boundary is at 10 + 25 = 35. The sets are
    // swapped around it: 35 empty pixels, then 85 filled ones.
    h.param.SetValue(0.75);
    EXPECT_EQ(h.Read("linear-meter-reversed"), std::string(35, 'e') + std::string(85, 'f'));

    CLinearMeter v(20, 120, false, 10, 10);
    // The same 35 pixels are filled, but counted from the bottom, so reading from the top meets
    // the 85 empty ones first.
    v.param.SetValue(0.25);
    EXPECT_EQ(v.Read("linear-meter-vertical"), std::string(85, 'e') + std::string(35, 'f'));
}

// The boundary moves from 10 + 30 = 40 to 10 + 31 = 41, so only the column at x = 40 changes, over
// the full height of 20. The recorder is created after the first value is set, which keeps that
// larger move out of the list.
TEST(ImageParamLinearMeter, AMoveRedrawsTheStripBetweenTheBoundariesAndTheThumb)
{
    CLinearMeter m(120, 20, true, 10, 10);
    m.param.SetValue(0.3);
    CInvalidations redraws(m.meter.GetMeterGraphics());
    m.param.SetValue(0.31);
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(redraws.areas.empty());
    EXPECT_EQ(redraws.areas.back(), Core::C2DRectangle(40, 0, 1, 20));
    EXPECT_EQ(redraws.areas.size(), 1u) << "no thumb: no thumb areas";
    redraws.areas.clear();
    // Neither the value nor the margin differs from what is already set, so nothing may be
    // redrawn.
    m.param.SetValue(0.31);
    m.meter.GetMeterGraphics().GetBar().SetMarginBefore(10);
    EXPECT_TRUE(redraws.areas.empty());

    // Vertical bars count from the bottom; a reversed bar keeps its geometry and moves the other
    // edge of its filled part.
    struct Case {
        bool horizontal;
        bool reverse;
        Core::C2DRectangle strip;
    } cases[] = {{false, false, {0, 79, 20, 1}}, {true, true, {40, 0, 1, 20}}, {false, true, {0, 79, 20, 1}}};
    // On the vertical bar the boundary goes from 120 - 40 = 80 up to 79, which leaves row 79 to
    // redraw. The reversed cases use 0.7 and 0.69 to reach the same positions 0.3 and 0.31, and so
    // the same strips.
    for (const Case& c : cases) {
        CLinearMeter other(c.horizontal ? 120 : 20, c.horizontal ? 20 : 120, c.horizontal, 10, 10);
        other.meter.GetViewer().SetReverse(c.reverse);
        other.param.SetValue(c.reverse ? 0.7 : 0.3);
        CInvalidations moved(other.meter.GetMeterGraphics());
        other.param.SetValue(c.reverse ? 0.69 : 0.31);
        EXPECT_EQ(moved.areas, std::vector<Core::C2DRectangle>{c.strip}) << c.horizontal << c.reverse;
    }

    // Disabling changes the pictures at once.
    m.meter.SetEnabled(false);
    // This recorder still watches the first meter and was empty before the disabling; the moves of
    // the other meters went to recorders of their own.
    EXPECT_FALSE(redraws.areas.empty());
    auto picture = CorvelTest::RenderOnWhite(m.meter, "linear-meter-disabled");
    // At 0.31 the first 41 pixels are filled: x = 5 shows the disabled filled green, x = 100 the
    // disabled empty grey.
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 5, 10), (CStoredPixel{255, 0, 255, 0}));
    EXPECT_EQ(CorvelTest::StoredPixel(*picture, 100, 10), (CStoredPixel{255, 128, 128, 128}));
}

// A 21 x 21 thumb on a 120 x 11 bar: the graphics holds it at both ends.
TEST(LinearMeterGraphics, TheThumbStaysInsideAndALengthStretchesOnlyTheBar)
{
    // Half the thumb, 10 pixels, hangs over each end of the bar, and (21 - 11) / 2 = 5 over each
    // side. That puts the bar at (10, 5) and makes the whole 120 + 20 = 140 by 21.
    CLinearMeter m(120, 11, true);
    auto thumb = SkinTest::Solid(21, 21, SkinTest::kRed);
    auto& graphics = m.meter.GetMeterGraphics();
    graphics.GetThumb().GetCatalog().SetImage(1, *thumb, nullptr);
    // The fixture fitted the size before there was a thumb, so it has to be fitted again.
    graphics.FitSizeToImages();
    EXPECT_EQ(graphics.GetBarOrigin(), Core::C2DPoint(10, 5));
    EXPECT_EQ(graphics.GetNaturalSize(), Core::C2DSize(140, 21));
    EXPECT_EQ(m.meter.GetSize(), Core::C2DSize(140, 21));
    EXPECT_EQ(graphics.GetThumbOrigin(), Core::C2DPoint(0, 0));
    m.param.SetValue(1.0);
    // The thumb's centre runs over the bar's pixels 0 to 119. At the far end the thumb covers 119
    // to 139, the last column of the 140.
    EXPECT_EQ(graphics.GetThumbOrigin(), Core::C2DPoint(119, 0));
    EXPECT_TRUE(graphics.IsTransparent()) << "the overhangs show the background";

    m.meter.SetSize(Core::C2DSize(220, 40));
    // The overhangs keep their 20 pixels, so the bar gets 220 - 20 = 200. The extra height does
    // not make it thicker.
    EXPECT_EQ(graphics.GetBar().GetSize(), Core::C2DSize(200, 11));

    // Without a thumb there is no overhang, and the bar takes the full length of 90.
    CLinearMeter plain(120, 11, true);
    plain.meter.SetSize(Core::C2DSize(90, 11));
    EXPECT_EQ(plain.meter.GetMeterGraphics().GetNaturalSize(), Core::C2DSize(90, 11));
    EXPECT_EQ(plain.meter.GetMeterGraphics().GetBar().GetSize(), Core::C2DSize(90, 11));
}
