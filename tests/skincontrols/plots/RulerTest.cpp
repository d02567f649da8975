/*
 * Checks where a ruler puts its labels, how many it draws and what the last one reads. The tests
 * bind a ruler to a parameter, set the number of positions and the margin, and render; the label
 * count and the text are read after that render because they describe the last drawing. Label
 * positions are recovered from the bitmap as the first columns of separate runs of ink. The last
 * tests bound the work for extreme counts and origins and try the rulers that take an axis from a
 * curve.
 */
#include "skincontrols/plots/Ruler.h"

#include "skincontrols/PlotsTestSupport.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using namespace CorvelTest;
using Corvel::DataModel::GUIWidgets::CGUIRuler;
using Corvel::DataModel::GUIWidgets::CGUIXCurveRuler;
using Corvel::DataModel::GUIWidgets::CGUIYCurveRuler;
using Corvel::DataModel::Objects::CCaptureCurve;
using Corvel::DataModel::Objects::CParamInfo;

namespace {

// Initialised before main runs, so the environment is registered before googletest starts the
// tests. Googletest takes ownership of it, so it must not be deleted here.
const auto* const kRulerFonts = ::testing::AddGlobalTestEnvironment(new CPinnedFontsEnvironment);

// An integer parameter 0..4 whose labels are one digit wide.
struct CRulerFixture {
    CRulerFixture(Core::C2DSize size, double defaultValue = 0) : info(1, 0, 4, defaultValue), ruler(&info)
    {
        ruler.GetConfig().UpdateFromParamInfo();
        ruler.SetSize(size);
        // Without centring, a label starts at its position, so the first ink column can be
        // compared with the position directly.
        ruler.GetRulerGraphics().SetCenteredLabels(false);
    }
    CParamInfo info;
    CGUIRuler ruler;
};

// The first columns of the runs of dark columns, runs being parted by at least gap white columns.
std::vector<int> InkStarts(const Graphics::IBitmap& bitmap, int gap = 3)
{
    std::vector<int> starts;
    // Starting with a full gap lets ink in column 0 begin a run. With a gap of 3, ink in columns 2
    // to 6 and again from 9 is one run, since just two white columns part it, so a break inside a
    // glyph does not start a label.
    int white = gap;
    for (int x = 0; x < bitmap.GetSize().width; ++x) {
        bool ink = false;
        for (int y = 0; y < bitmap.GetSize().height; ++y)
            ink = ink || IsDark(bitmap, x, y);
        if (ink && white >= gap)
            starts.push_back(x);
        white = ink ? 0 : white + 1;
    }
    return starts;
}

} // namespace

TEST(Ruler, LabelsAtEachStepFromTheDefaultValue)
{
    CRulerFixture f({111, 20});
    f.ruler.GetConfig().SetPositionsCount(5);
    f.ruler.GetRulerGraphics().SetMargin(0);
    auto bitmap = RenderPlot(*f.ruler.GetGraphics(), "ruler_five");
    EXPECT_EQ(f.ruler.GetRulerGraphics().GetLastLabelCount(), 5);
    // At trunc(p x 110 + 0.5), the ink a pixel or two in; the last label starts at the widget's
    // right edge (a label is not moved to fit), so it is not seen.
    const std::vector<int> starts = InkStarts(*bitmap);
    ASSERT_EQ(starts.size(), 4u);
    // These are lower bounds for the ink, which the tolerance lets start up to 4 pixels later.
    // Position 0.25, for example, gives trunc(27.5 + 0.5) = 28, inside the accepted 27 to 31.
    const int expected[] = {0, 27, 55, 82};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(starts[i], expected[i] + 2, 2) << i;
    EXPECT_EQ(f.ruler.GetRulerGraphics().GetTextViewer().GetValue(), std::string("4")); // the last label drawn
}

TEST(Ruler, MiddleOriginDrawsBothWaysAndMarginsShrinkTheAxis)
{
    CRulerFixture f({101, 20}, 2);
    f.ruler.GetConfig().SetPositionsCount(3);
    // A margin of 10 on both sides leaves columns 10 to 90 of 0 to 100. The default value 2 of
    // 0..4 sits in the middle at 50, and one step of half the axis each way reaches 10 and 90.
    f.ruler.GetRulerGraphics().SetMargin(10);
    auto bitmap = RenderPlot(*f.ruler.GetGraphics(), "ruler_margin");
    EXPECT_EQ(f.ruler.GetRulerGraphics().GetLastLabelCount(), 3);
    const std::vector<int> starts = InkStarts(*bitmap);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[0], 10 + 2, 2);
    EXPECT_NEAR(starts[1], 50 + 2, 2);
    EXPECT_NEAR(starts[2], 90 + 2, 2);
    // The label at position 0 reads "0", never "-0".
    f.ruler.GetConfig().SetPositionsCount(2);
    RenderPlot(*f.ruler.GetGraphics(), "ruler_zero");
    EXPECT_EQ(f.ruler.GetRulerGraphics().GetTextViewer().GetValue(), std::string("0"));
}

TEST(Ruler, BlankWithoutADescriptorOrWithOnePosition)
{
    // No parameter is bound at all; rendering must still work and simply count no labels.
    CGUIRuler unbound;
    unbound.SetSize({50, 20});
    RenderPlot(*unbound.GetGraphics(), "ruler_unbound");
    EXPECT_EQ(unbound.GetRulerGraphics().GetLastLabelCount(), 0);

    CRulerFixture f({50, 20});
    // One position gives no step between labels, so the ruler stays blank, including at the
    // origin.
    f.ruler.GetConfig().SetPositionsCount(1);
    RenderPlot(*f.ruler.GetGraphics(), "ruler_one");
    EXPECT_EQ(f.ruler.GetRulerGraphics().GetLastLabelCount(), 0);
}

TEST(Ruler, HugeCountsAndFarOriginsCostAtMostALabelPerPixel)
{
    CParamInfo info(DataModel::kParamTypeReal, 0, 1, 0);
    CGUIRuler ruler(&info);
    ruler.GetConfig().UpdateFromParamInfo();
    ruler.SetSize({100, 20});
    ruler.GetConfig().SetPositionsCount(2147483647);
    RenderPlot(*ruler.GetGraphics(), "ruler_huge");
    // Up to 202 labels are accepted for 100 columns, against the two thousand million the count
    // asks for.
    EXPECT_LE(ruler.GetRulerGraphics().GetLastLabelCount(), 2 * 100 + 2);

    info.SetDefaultValue(1e12); // the origin a trillion widths away
    ruler.GetConfig().UpdateFromParamInfo();
    // Eleven positions make a step of 0.1, so the origin is about 1e13 steps away; walking from it
    // to the widget label by label would not finish in reasonable time.
    ruler.GetConfig().SetPositionsCount(11);
    RenderPlot(*ruler.GetGraphics(), "ruler_far");
    EXPECT_LE(ruler.GetRulerGraphics().GetLastLabelCount(), 2 * 100 + 2);
}

TEST(Ruler, CurveRulersLabelTheCurveAxes)
{
    CCaptureCurve curve;
    curve.GetWritableInfo().GetWritableXInfo().SetMax(4);
    curve.GetWritableInfo().GetWritableYInfo().SetMax(4);
    CGUIXCurveRuler x(&curve);
    CGUIYCurveRuler y(&curve);
    EXPECT_FALSE(x.IsMouseSensitive());
    EXPECT_EQ(x.GetRulerGraphics().GetOrientation(), 0);
    EXPECT_EQ(y.GetRulerGraphics().GetOrientation(), 1);
    x.SetSize({200, 20});
    y.SetSize({40, 200});
    // The x ruler takes its steps from the x configuration and the y ruler from the y one; the
    // different counts, 5 and 3, would show a mix-up.
    x.GetViewer().GetXConfig().SetPositionsCount(5);
    y.GetViewer().GetYConfig().SetPositionsCount(3);
    RenderPlot(*x.GetGraphics(), "curve_xscale");
    RenderPlot(*y.GetGraphics(), "curve_yscale");
    EXPECT_EQ(x.GetRulerGraphics().GetLastLabelCount(), 5);
    EXPECT_EQ(y.GetRulerGraphics().GetLastLabelCount(), 3);
    // Of the four steps about half fit at zoom 2, so roughly three labels remain; the check asks
    // just for fewer than five.
    x.GetViewer().GetXConfig().SetZoom(2); // the zoomed axis shows fewer steps
    RenderPlot(*x.GetGraphics(), "curve_xscale_zoom");
    EXPECT_LT(x.GetRulerGraphics().GetLastLabelCount(), 5);
}
