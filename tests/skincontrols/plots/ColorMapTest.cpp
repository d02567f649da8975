/*
 * Tests two colour plots: CGUIColorScaleViewer, which paints the colours of one value axis, and
 * CGUISurfaceColorMap, which paints a function of x and y. The fixtures set up a 0..1 range and a
 * size, RenderPlot paints into a bitmap, and the tests compare stored pixels with the blend
 * between the low and high colours. Further tests check the sample counts, the limits on extreme
 * settings, and that an unchanged repaint does not sample the surface again.
 */
#include "skincontrols/plots/ColorMaps.h"

#include "math/BinaryFunctions.h"
#include "skincontrols/PlotsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Corvel;
using namespace CorvelTest;
using Corvel::DataModel::GUIWidgets::CGUIColorScaleViewer;
using Corvel::DataModel::GUIWidgets::CGUISurfaceColorMap;
using Corvel::DataModel::Objects::CCaptureSurface;
using Corvel::DataModel::Objects::CParamInfo;

namespace {

struct CScaleFixture {
    explicit CScaleFixture(Core::C2DSize size) : scale(&info)
    {
        scale.GetConfig().UpdateFromParamInfo();
        scale.SetSize(size);
    }
    // Declared before the viewer, which is constructed with its address.
    CParamInfo info{DataModel::kParamTypeReal, 0, 1, 0};
    CGUIColorScaleViewer scale;
};

// (x + y) / 2 over 0..1 on every axis.
struct CSurfaceFixture {
    explicit CSurfaceFixture(Core::C2DSize size)
        : surface(&Math::TBinaryFunction<Math::FunctionsLibrary::Average>::GetInstance(), false), map(&surface)
    {
        MakeUnitAxes(surface);
        map.GetViewer().Connect(&surface);
        map.SetSize(size);
    }
    // Declared before the map, so that it outlives the viewer connected to it.
    CCaptureSurface surface;
    CGUISurfaceColorMap map;
};

} // namespace

TEST(ColorScale, BlackToWhiteRunsThroughTheGreysOfTheValues)
{
    CScaleFixture f({201, 10});
    auto bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale");
    EXPECT_EQ(StoredPixel(*bitmap, 0, 5), Rgb(0, 0, 0));
    // Column 100 of 0..200 is the value 0.5, and 0.5 * 255 = 127.5 is stored as 127.
    EXPECT_EQ(StoredPixel(*bitmap, 100, 5), Rgb(127, 127, 127));
    EXPECT_EQ(StoredPixel(*bitmap, 200, 5), Rgb(255, 255, 255));

    f.scale.GetScaleGraphics().SetOrientation(1); // vertical: the maximum at the top
    // The long side now runs down the bitmap, so row 0 is the value 1 and row 200 the value 0.
    f.scale.SetSize({10, 201});
    bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale_vertical");
    EXPECT_EQ(StoredPixel(*bitmap, 5, 0), Rgb(255, 255, 255));
    EXPECT_EQ(StoredPixel(*bitmap, 5, 200), Rgb(0, 0, 0));
}

TEST(ColorScale, PixelsArePremultipliedByTheOpacity)
{
    CScaleFixture f({201, 4});
    f.scale.GetScaleGraphics().SetOpacity(0.5);
    auto bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale_half", false);
    // The first component is the opacity: 0.5 * 255 is stored as 128. White is scaled by it to 128
    // per channel, while black stays 0 and differs only in its opacity.
    EXPECT_EQ(StoredPixel(*bitmap, 200, 1), (CStoredPixel{128, 128, 128, 128}));
    EXPECT_EQ(StoredPixel(*bitmap, 0, 1), (CStoredPixel{128, 0, 0, 0}));
}

TEST(ColorScale, FollowsTheAxisAndTheColours)
{
    CScaleFixture f({101, 4});
    // Created after the fixture has set the size, so only the changes below are counted.
    CInvalidateWatch redraws(*f.scale.GetGraphics());
    f.scale.GetConfig().SetReverse(true);
    EXPECT_EQ(redraws.Count(), 1);
    f.scale.GetScaleGraphics().SetHighColor({255, 0, 0});
    EXPECT_EQ(redraws.Count(), 2);
    auto bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale_reversed");
    // Reversed, the maximum and with it the high colour are on the left.
    EXPECT_EQ(StoredPixel(*bitmap, 0, 1), Rgb(255, 0, 0));
    EXPECT_EQ(StoredPixel(*bitmap, 100, 1), Rgb(0, 0, 0));

    f.scale.GetConfig().SetPositionsCount(2); // two colours blended over the width
    bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale_two");
    // Halfway between the two colours red is about 127.5; the tolerance of 2 leaves room for how
    // the blend rounds.
    EXPECT_TRUE(IsNear(StoredPixel(*bitmap, 50, 1), Rgb(128, 0, 0), 2)) << StoredPixel(*bitmap, 50, 1);
}

TEST(ColorScale, NothingWithoutADescriptorAndAHugeCountStaysBounded)
{
    CGUIColorScaleViewer unbound;
    unbound.SetSize({50, 4});
    auto bitmap = RenderPlot(*unbound.GetGraphics(), "color_scale_unbound");
    // Without a parameter description there is no range to colour, and the white background shows.
    EXPECT_EQ(StoredPixel(*bitmap, 25, 1), Rgb(255, 255, 255));

    CScaleFixture f({100, 4});
    // The count far exceeds the 100 columns, and the last column must still come out as the high
    // colour.
    f.scale.GetConfig().SetPositionsCount(2147483647);
    bitmap = RenderPlot(*f.scale.GetGraphics(), "color_scale_huge");
    EXPECT_TRUE(IsNear(StoredPixel(*bitmap, 99, 1), Rgb(255, 255, 255), 2));
}

TEST(SurfaceColorMap, ColoursOfAKnownSurfaceAtCornersAndCentre)
{
    CSurfaceFixture f({101, 101});
    auto bitmap = RenderPlot(*f.map.GetGraphics(), "surface_map");
    EXPECT_EQ(StoredPixel(*bitmap, 0, 100), Rgb(0, 0, 0));         // x 0, y 0
    EXPECT_EQ(StoredPixel(*bitmap, 100, 0), Rgb(255, 255, 255));   // x 1, y 1
    // The mean of 1 and 0 is 0.5, the same grey of 127 as at the centre.
    EXPECT_EQ(StoredPixel(*bitmap, 100, 100), Rgb(127, 127, 127)); // x 1, y 0
    EXPECT_EQ(StoredPixel(*bitmap, 0, 0), Rgb(127, 127, 127));     // x 0, y 1
    EXPECT_EQ(StoredPixel(*bitmap, 50, 50), Rgb(127, 127, 127));
}

TEST(SurfaceColorMap, SampleCountsFromRatePositionsAndOrientation)
{
    CSurfaceFixture f({100, 50});
    f.map.GetDrawer().SetSampleRate(0.5f);
    RenderPlot(*f.map.GetGraphics(), "surface_map_half_rate");
    // Half a sample per pixel: 100 by 50 becomes 50 by 25.
    EXPECT_EQ(f.map.GetDrawer().GetSampledSize(), Core::C2DSize(50, 25));

    // Position counts take precedence over the sample rate, which is still 0.5 here.
    f.map.GetViewer().GetXConfig().SetPositionsCount(11);
    f.map.GetViewer().GetYConfig().SetPositionsCount(5);
    RenderPlot(*f.map.GetGraphics(), "surface_map_counts");
    EXPECT_EQ(f.map.GetDrawer().GetSampledSize(), Core::C2DSize(11, 5));
    // A vertical orientation swaps the axes, so the 11 positions of x now run down the bitmap.
    f.map.GetDrawer().SetOrientation(1);
    RenderPlot(*f.map.GetGraphics(), "surface_map_vertical");
    EXPECT_EQ(f.map.GetDrawer().GetSampledSize(), Core::C2DSize(5, 11));
}

TEST(SurfaceColorMap, PremultipliedLowColourWithoutASurface)
{
    CGUISurfaceColorMap map;
    map.SetSize({20, 20});
    map.GetDrawer().SetLowColor({200, 100, 0});
    map.GetDrawer().SetOpacity(0.5);
    auto bitmap = RenderPlot(*map.GetGraphics(), "surface_map_unconnected", false);
    // With no surface connected the low colour fills the area, scaled by the opacity: 200 and 100
    // become 100 and 50 under an opacity of 128.
    EXPECT_EQ(StoredPixel(*bitmap, 10, 10), (CStoredPixel{128, 100, 50, 0}));
}

TEST(SurfaceColorMap, HostileRatesAndSizesAreBounded)
{
    // Zero, a negative rate and NaN give no usable sample count, and 1e30 asks for more than an
    // int can hold.
    for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        SCOPED_TRACE(rate);
        CSurfaceFixture f({40, 40});
        f.map.GetDrawer().SetSampleRate(rate);
        RenderPlot(*f.map.GetGraphics(), "surface_map_hostile");
        const Core::C2DSize sampled = f.map.GetDrawer().GetSampledSize();
        // Multiplied as double, since the product of two int sizes could overflow and pass the
        // check by mistake.
        EXPECT_LE(static_cast<double>(sampled.width) * sampled.height, 1024.0 * 1024.0);
    }
}

TEST(SurfaceColorMap, UnchangedRepaintSamplesNothingAgain)
{
    CSurfaceFixture f({64, 64});
    // Painting the average first means that the samples counted later come from replacing the
    // surface, not from a first paint.
    RenderPlot(*f.map.GetGraphics(), "surface_map_first");
    int evaluations = 0;
    // A surface that counts its evaluations replaces the average.
    struct CCounting : Math::IBinaryFunction {
        explicit CCounting(int& count) : calls(count) {}
        // The comma operator counts the call and then returns x. The method is const, but it may
        // still change the int that the reference refers to.
        double Evaluate(double x, double) const override { return ++calls, x; }
        // A clone shares the counter by reference, so evaluations are counted whichever copy the
        // surface uses.
        IBinaryFunction* Clone() const override { return new CCounting(calls); }
        const char* GetTypeID() const override { return ""; }
        bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
        bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
        int& calls;
    } counting(evaluations);
    f.surface.SetValue(counting);
    RenderPlot(*f.map.GetGraphics(), "surface_map_counting");
    // One evaluation per pixel of the 64 by 64 plot, 4096 in all.
    EXPECT_EQ(evaluations, 64 * 64);
    RenderPlot(*f.map.GetGraphics(), "surface_map_again");
    EXPECT_EQ(evaluations, 64 * 64);
    f.map.GetDrawer().SetHighColor({255, 0, 0}); // the colours changed: sampled again
    RenderPlot(*f.map.GetGraphics(), "surface_map_recoloured");
    // The new colour costs one more full pass, 8192 in total, although the surface itself did not
    // change.
    EXPECT_EQ(evaluations, 2 * 64 * 64);
}
