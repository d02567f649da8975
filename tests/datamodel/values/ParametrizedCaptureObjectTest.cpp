// Formula objects bound late to other model objects: values written into every leaf of a name,
// captures merged over the bound objects, bindings replaced and dropped.

#include "datamodel/values/ParametrizedCaptureObject.h"
#include "math/Constants.h"
#include "math/FormulaBuilder.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;

namespace {

// Returns null if the builder gives no formula. The callers own the result.
CParametrizedCaptureParam* NewFormulaParam(const char* text)
{
    ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
    auto* formula = builder.BuildParametrized(text);
    return formula ? new CParametrizedCaptureParam(formula) : nullptr;
}

// The maximum is raised before the write, as a new param's range would clamp the value to 0. The
// caller owns the result.
CCaptureParam* NewRangeParam(double value)
{
    auto* param = new CCaptureParam();
    param->GetWritableInfo().SetMax(100);
    param->SetValue(value);
    return param;
}

TEST(ParametrizedCaptureObject, NameUsedThreeTimesTakesOneChange)
{
    // Bound objects outlive the bindings, as the model disconnects formulas first.
    std::unique_ptr<CCaptureParam> a(NewRangeParam(2));
    std::unique_ptr<CParametrizedCaptureParam> formula(NewFormulaParam("a*a+a"));
    ASSERT_TRUE(formula);
    // Writes 2 into all three uses of the name: 2*2+2 = 6.
    formula->ConnectParameter("a", *a);
    EXPECT_EQ(formula->GetValue(), 6.0);
    TestSupport::CWatch changed(formula->GetValueChangedEventProvider());
    a->SetValue(3);
    // One event for the whole name, not one per use. All three uses hold the new value by then,
    // since 3*3+3 = 12.
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(formula->GetValue(), 12.0);
}

TEST(ParametrizedCaptureObject, CapturesOfBoundObjectsMergeIntoOne)
{
    std::unique_ptr<CCaptureParam> a(NewRangeParam(1)), b(NewRangeParam(2));
    std::unique_ptr<CParametrizedCaptureParam> formula(NewFormulaParam("a+b"));
    formula->ConnectParameter("a", *a);
    formula->ConnectParameter("b", *b);
    TestSupport::CWatch begun(formula->GetBeginCaptureEventProvider());
    TestSupport::CWatch ended(formula->GetEndCaptureEventProvider());
    a->BeginCapture();
    b->BeginCapture();
    EXPECT_EQ(begun.Count(), 1);
    // b is still capturing, so the merged end has to wait for it.
    a->EndCapture();
    EXPECT_EQ(ended.Count(), 0);
    b->EndCapture();
    EXPECT_EQ(ended.Count(), 1);
    EXPECT_FALSE(formula->IsCapturing()) << "the formula's own capture state is not the merged one";
}

TEST(ParametrizedCaptureObject, RebindingAndDisconnectStopTheOldListeners)
{
    std::unique_ptr<CCaptureParam> first(NewRangeParam(1)), second(NewRangeParam(2));
    std::unique_ptr<CParametrizedCaptureParam> formula(NewFormulaParam("a*10"));
    formula->ConnectParameter("a", *first);
    // Binding the name again replaces the first binding: the count stays at 1 and the value is
    // 2*10 = 20.
    formula->ConnectParameter("a", *second);
    EXPECT_EQ(formula->GetBindingCount(), 1);
    EXPECT_EQ(formula->GetValue(), 20.0);
    // A listener left on the old object would turn the value into 50.
    first->SetValue(5);
    EXPECT_EQ(formula->GetValue(), 20.0);

    second->BeginCapture();
    // Disconnects in the middle of a capture, so the write and the end that follow test that
    // nothing from second reaches the formula any more.
    formula->Disconnect();
    // Attached after Disconnect, so it counts only what arrives later.
    TestSupport::CWatch changed(formula->GetValueChangedEventProvider());
    second->SetValue(7);
    second->EndCapture();
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_EQ(formula->GetValue(), 20.0) << "the formula keeps the last values written";
}

TEST(ParametrizedCaptureObject, CurveFormulaTakesABoundCurve)
{
    CCaptureCurve bound;
    ::CParametrizedFunctionFormulaBuilder builder("x");
    // g is just a name in the formula until ConnectCurve binds it, and x is the variable given to
    // the builder. With the constant 4 bound, the curve gives 4+1 = 5 at 0.
    CParametrizedCaptureCurve curve(builder.BuildParametrized("g(x)+1"));
    bound.SetValue(Math::CConstantFunction(4));
    curve.ConnectCurve("g", bound);
    EXPECT_EQ(curve.GetValue().Evaluate(0), 5.0);
    TestSupport::CWatch changed(curve.GetValueChangedEventProvider());
    // Replacing the function inside the bound curve reaches the formula without a new
    // ConnectCurve: one event, and 1+1 = 2.
    bound.SetValue(Math::CConstantFunction(1));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(curve.GetValue().Evaluate(0), 2.0);
}

} // namespace
