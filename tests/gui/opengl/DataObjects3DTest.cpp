// The 3D objects that draw data values: how much of the data they read for one drawing, with the
// counts of positions that skins and parameters set kept within bounds, and when they redraw.

#include "gui/opengl/DataObjects3D.h"
#include "math/Constants.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::GUIWidgets;

namespace {

int g_evaluations = 0;

// A surface of height 0.5 that counts its evaluations.
class CCountedSurface : public Math::CConstantBinaryFunction {
public:
    CCountedSurface() : CConstantBinaryFunction(0.5) {}
    double Evaluate(double x, double y) const override
    {
        ++g_evaluations;
        return CConstantBinaryFunction::Evaluate(x, y);
    }
    Math::IBinaryFunction* Clone() const override { return new CCountedSurface(*this); }
};

class CCountedCurve : public Math::CConstantFunction {
public:
    CCountedCurve() : CConstantFunction(0.5) {}
    double Evaluate(double x) const override
    {
        ++g_evaluations;
        return CConstantFunction::Evaluate(x);
    }
    Math::IFunction* Clone() const override { return new CCountedCurve(*this); }
};

struct CChangeCounter {
    int count = 0;
    void Count() { ++count; }
};

} // namespace

TEST(DataObjects3D, ColorSurfaceReadsOneColumnAtATimeWithinTheMeshBound)
{
    Objects::CCaptureSurface surface(new CCountedSurface(), true);
    C3DColorSurface object(&surface);
    struct CCase {
        int xCount;
        int yCount;
        int evaluations;
    };
    // No count: a 128 x 128 mesh; 2 x positions: one column of 127 quads; counts of 1 draw
    // nothing; a skin's huge count is held to the bound.
    for (const CCase& c : {CCase{-1, -1, 128 * 128}, CCase{2, -1, 2 * 128}, CCase{1, -1, 0}, CCase{5, 1, 0},
                           CCase{1000000, 3, kMax3DMeshPositions * 3}}) {
        object.GetSurfaceViewer().GetXConfig().SetPositionsCount(c.xCount);
        object.GetSurfaceViewer().GetYConfig().SetPositionsCount(c.yCount);
        g_evaluations = 0;
        object.Draw();
        EXPECT_EQ(g_evaluations, c.evaluations) << c.xCount << " x " << c.yCount;
    }
}

TEST(DataObjects3D, XYZCurvesCapTheirPositionsAndRedrawOnlyWhenVisible)
{
    Objects::CCaptureCurve xCurve(new CCountedCurve(), true);
    Objects::CCaptureCurve yCurve(new CCountedCurve(), true);
    C3DXYZCurves object(&xCurve, &yCurve);
    EXPECT_EQ(object.GetPositionsCount(), 1024);
    object.SetPositionsCount(50000000);
    EXPECT_EQ(object.GetPositionsCount(), kMax3DCurvePositions);

    // Each point reads both curves: 2 segment ends and, for the band, 3 curve points.
    object.SetPositionsCount(2);
    g_evaluations = 0;
    object.Draw();
    EXPECT_EQ(g_evaluations, 2 * (2 + 3));
    object.SetPositionsCount(1);
    g_evaluations = 0;
    object.Draw();
    EXPECT_EQ(g_evaluations, 0);

    CChangeCounter changes;
    Core::TCommand<CChangeCounter> listener(&changes, &CChangeCounter::Count);
    object.GetChangedEventProvider().AddListener(&listener);
    object.SetVisible(false);
    object.SetColor(Graphics::CRGBColor{10, 20, 30});
    xCurve.SetValue(Math::CConstantFunction(0.25)); // data changes of a hidden object: no redraw
    EXPECT_EQ(changes.count, 1);
    object.SetVisible(true);
    EXPECT_EQ(object.GetColor(), (Graphics::CRGBColor{10, 20, 30}));
    xCurve.SetValue(Math::CConstantFunction(0.75));
    EXPECT_EQ(changes.count, 3);
    object.GetChangedEventProvider().RemoveListener(&listener);
}
