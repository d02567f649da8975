// Value and link elements of a model file: formula parameters, enumerations, curves, surfaces,
// strings, and the links that make one object follow others, down to a saved state.

#include "appengine/SkinFactoryLoad.h"

#include "core/objects/ClassIds.h"
#include "core/events/Values.h"
#include "datamodel/values/CaptureObjects.h"
#include "math/Constants.h"
#include "serialization/XmlDataObject.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;
using SkinTest::CLoad;

namespace {

std::string Model(const std::string& body)
{
    return "<MODEL>" + body + "</MODEL>";
}

TEST(SkinFactoryValues, FormulaParamFollowsItsVariable)
{
    CLoad load(Model(R"(<PARAM id="a" max="10" default="1"/><FORMULA_PARAM id="twice" formula="a*2"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* twice = load.Get<IConstCaptureParam>("twice");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->GetValue(), 2.0);
    // The object is found through its const interface but not as a writable ICaptureParam, so
    // nothing can set a computed value from outside.
    EXPECT_FALSE(load.Get<ICaptureParam>("twice")) << "a formula is read only";
    // The watch starts after the load, so it counts only what the change of "a" causes: one event,
    // with the value going from 1*2 to 3*2.
    TestSupport::CWatch changed(twice->GetValueChangedEventProvider());
    load.Param("a")->SetValue(3);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(twice->GetValue(), 6.0);
}

TEST(SkinFactoryValues, FormulaVariableThatNamesNothingFailsTheBuildOnly)
{
    CLoad load(Model(R"(<FORMULA_PARAM id="f" formula="ghost+1"/>)"));
    EXPECT_FALSE(load.Parse(false));
    EXPECT_NE(load.Messages(0).find("ghost: Unknown identifier (object does not exist)."), std::string::npos)
        << load.Messages(0);
    // The failed build does not take the parameter away again; it can still be looked up, though
    // its variable was never resolved.
    ASSERT_TRUE(load.Get<IConstCaptureParam>("f"));
}

TEST(SkinFactoryValues, EnumerationParamStartsAtItsDefaultText)
{
    // The texts are numbered from 0, so "Off;On" spans 0 to 1 and the default text "On" becomes
    // the value 1. No min or max is needed.
    CLoad load(Model(R"(<PARAM id="sw" type="enumeration" enum_values="Off;On" default="On"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    ICaptureParam* sw = load.Param("sw");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->GetInfo().GetMax(), 1.0);
    EXPECT_EQ(sw->GetValue(), 1.0);
    // ValueToText hands back an array the caller owns, hence the delete[] after the comparison.
    char* text = nullptr;
    ASSERT_TRUE(sw->GetInfo().GetValueToText());
    sw->GetInfo().GetValueToText()->ValueToText(sw->GetValue(), &text);
    EXPECT_STREQ(text, "On");
    delete[] text;
}

TEST(SkinFactoryValues, CurveSurfaceAndStringLoadSetAndReadBack)
{
    CLoad load(Model(R"(<CURVE id="c" y_default="0.5"/><SURFACE id="s" z_min="-1" z_max="1"/>)"
                     R"(<STRING id="t" default="hello"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* curve = load.Get<ICaptureCurve>("c");
    auto* surface = load.Get<ICaptureSurface>("s");
    auto* text = load.Get<ICaptureString>("t");
    ASSERT_TRUE(curve && surface && text);
    // Both objects start as constants, so the arguments do not matter: the curve gives y_default,
    // and the surface, which has no default here, gives 0 within its range of -1 to 1.
    EXPECT_EQ(curve->GetValue().Evaluate(7), 0.5);
    EXPECT_EQ(surface->GetValue().Evaluate(1, 2), 0.0);
    EXPECT_STREQ(text->GetValue(), "hello");

    // The functions passed in are temporaries that end with their statements, so the values read
    // back further down cannot depend on them staying alive.
    curve->SetValue(Math::CConstantFunction(0.25));
    surface->SetValue(Math::CConstantBinaryFunction(-0.5));
    text->SetValue("world");
    EXPECT_EQ(curve->GetValue().Evaluate(7), 0.25);
    EXPECT_EQ(surface->GetValue().Evaluate(1, 2), -0.5);
    EXPECT_STREQ(text->GetValue(), "world");
}

// A formula curve keeps one function object; a change of its parameter changes what it computes.
TEST(SkinFactoryValues, FormulaCurveAndSurfaceReadTheLiveTree)
{
    CLoad load(Model(R"(<PARAM id="k" max="10" default="2"/><FORMULA_CURVE id="fc" variable="t" formula="t*k"/>)"
                     R"(<FORMULA_SURFACE id="fs" formula="x+y+k"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* curve = load.Get<IConstCaptureCurve>("fc");
    auto* surface = load.Get<IConstCaptureSurface>("fs");
    ASSERT_TRUE(curve && surface);
    // The address is kept from before the change to show that a holder of the function need not
    // fetch it again: at 3 it gives 3*2 = 6, then 3*5 = 15 with k at 5. The surface reads the same
    // k, so 1+2+5 = 8.
    const Math::IFunction* before = &curve->GetValue();
    EXPECT_EQ(before->Evaluate(3), 6.0);
    load.Param("k")->SetValue(5);
    EXPECT_EQ(&curve->GetValue(), before);
    EXPECT_EQ(curve->GetValue().Evaluate(3), 15.0);
    EXPECT_EQ(surface->GetValue().Evaluate(1, 2), 8.0);
}

TEST(SkinFactoryValues, ElementErrorsAreReported)
{
    struct Case {
        const char* body;
        const char* message;
    };
    // A row pairs one faulty element with the text its error must contain; each is loaded into a
    // model of its own, so one row's messages cannot satisfy another. The CURVE_VALUE_PARAM row
    // does name a curve but has no x_param_id, and the last row has valid ends with a broken
    // formula between them.
    const Case cases[] = {
        {R"(<FORMULA_PARAM formula="1"/>)", "Cannot create param, id field is empty."},
        {R"(<FORMULA_PARAM id="f" formula="1+"/>)", "Cannot create param, invalid formula."},
        {R"(<CURVE/>)", "Cannot create curve, id field is empty."},
        {R"(<FORMULA_SURFACE id="s" formula="(("/>)", "Cannot create surface, invalid formula."},
        {R"(<STRING/>)", "Cannot create string, id field is empty."},
        {R"(<PROPERTY/>)", "Cannot create property, id field is empty."},
        {R"(<PARAM_ANIMATOR id="a"/>)", "Cannot create parameter animator, id or param_id field is empty."},
        {R"(<CURVE id="c"/><CURVE_VALUE_PARAM id="v" curve_id="c"/>)", "Cannot create curve, an id field is missing."},
        {R"(<PARAM_LINK to="b"/>)", "PARAM_LINK: invalid link, missing from attribute."},
        {R"(<CURVE_MULTI_LINK from="a"/>)", "CURVE_MULTI_LINK: invalid link, missing to attribute."},
        {R"(<PARAM id="a"/><PARAM id="b"/><PARAM_LINK from="a" to="b" formula="x+"/>)",
         "Cannot create curve for link, invalid formula."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CLoad load(Model(c.body));
        EXPECT_FALSE(load.Parse(false));
        EXPECT_NE(load.Messages(0).find(c.message), std::string::npos) << load.Messages(0);
    }
}

TEST(SkinFactoryLinks, ParamLinkCopiesAndMapsItsSource)
{
    CLoad load(Model(R"(<PARAM id="a" max="1"/><PARAM id="b" min="20" max="20000"/><PARAM id="c" max="1"/>)"
                     R"(<PARAM_LINK from="a" to="b" normalized="true" reverse="true"/>)"
                     R"(<PARAM_LINK from="a" to="c" formula="t*t" variable="t"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    load.Param("a")->SetValue(0.25);
    // With normalized and reverse, 0.25 of the source range becomes 0.75 of the target range: 20 +
    // 0.75 * 19980 = 15005. The second link squares the plain value instead: 0.25 * 0.25 = 0.0625.
    EXPECT_DOUBLE_EQ(load.Param("b")->GetValue(), 15005.0);
    EXPECT_DOUBLE_EQ(load.Param("c")->GetValue(), 0.0625);
}

TEST(SkinFactoryLinks, MultiLinksCombineTheirSources)
{
    CLoad load(Model(R"(<PARAM id="p1" max="1"/><PARAM id="p2" max="1"/><PARAM id="pmax" max="1"/>)"
                     R"(<PARAM_MULTI_LINK from="p1;p2" to="pmax" mux_function="max"/>)"
                     R"(<STRING id="s1" default="A"/><STRING id="s2" default="B"/><STRING id="joined"/>)"
                     R"(<STRING_MULTI_LINK from="s1;s2" to="joined" separator=", "/>)"
                     R"(<CURVE id="c1" y_default="2"/><CURVE id="c2" y_default="3"/><CURVE id="prod"/>)"
                     R"(<CURVE_MULTI_LINK from="c1;c2" to="prod" mux_function="*"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    // Both sources are set after the load, so the maximum has to be worked out again when a source
    // changes; 0.75 wins over 0.25 although it belongs to the second source.
    load.Param("p1")->SetValue(0.25);
    load.Param("p2")->SetValue(0.75);
    EXPECT_EQ(load.Param("pmax")->GetValue(), 0.75);
    load.Get<ICaptureString>("s1")->SetValue("A");
    EXPECT_STREQ(load.Get<ICaptureString>("joined")->GetValue(), "A, B");
    load.Get<ICaptureCurve>("c1")->SetValue(Math::CConstantFunction(4));
    // The product uses the new c1 and the untouched default of c2: 4 * 3 = 12 at any x, since both
    // are constant.
    EXPECT_EQ(load.Get<ICaptureCurve>("prod")->GetValue().Evaluate(0), 12.0);
}

TEST(SkinFactoryLinks, EmptyPieceOfASourceListFailsTheBuildOnly)
{
    CLoad load(Model(R"(<PARAM id="a" max="1"/><PARAM id="b" max="1"/>)"
                     R"(<PARAM_MULTI_LINK from="a;;" to="b"/>)"));
    EXPECT_FALSE(load.Parse(false));
    // The empty piece is looked up like any other identifier, so the message has nothing in front
    // of its colon.
    EXPECT_NE(load.Messages(0).find(": Unknown identifier (object does not exist)."), std::string::npos);
    load.Param("a")->SetValue(0.5);
    // The valid piece of the list is still linked after the failure, so "b" follows "a".
    EXPECT_EQ(load.Param("b")->GetValue(), 0.5);
}

// The difference of two curves, saved with the operation's type and read into a fresh model.
TEST(SkinFactoryLinks, CurveDifferenceTravelsInASavedState)
{
    const std::string sources = R"(<FORMULA_CURVE id="sq" formula="x*x"/><CURVE id="k" y_default="0.1"/>)";
    CLoad saved(Model(sources + R"(<CURVE id="mix" persistent="true"/>)"
                                R"(<CURVE_MULTI_LINK from="sq;k" to="mix" mux_function="-"/>)"));
    ASSERT_TRUE(saved.Parse(false)) << saved.Messages(0);
    auto* mix = saved.Get<ICaptureCurve>("mix");
    ASSERT_TRUE(mix);
    // The order in "from" decides the sign: sq minus k, so 0.5 * 0.5 - 0.1 = 0.15.
    EXPECT_DOUBLE_EQ(mix->GetValue().Evaluate(0.5), 0.15);

    Serialization::CXmlDataObject out("skin_state");
    ASSERT_TRUE(saved.model.SerializeTo(out));
    char* printed = nullptr;
    ASSERT_TRUE(out.PrintToString(printed));
    // PrintToString allocates the text and leaves it to the caller; it is copied into a string
    // first so that the array can be released at once.
    const std::string text(printed);
    delete[] printed;
    EXPECT_NE(text.find(Guids::kFunctionsOperationDifference), std::string::npos) << text;

    // This model has neither the source curves nor the link, so a right value for "mix" can come
    // only from the saved state, which must therefore carry the operation together with its
    // operands.
    CLoad loaded(Model(R"(<CURVE id="mix" persistent="true"/>)"));
    ASSERT_TRUE(loaded.Parse(false)) << loaded.Messages(0);
    Serialization::CXmlDataObject in("skin_state");
    ASSERT_TRUE(in.Parse(text.c_str()));
    EXPECT_TRUE(loaded.model.DeSerializeFrom(in));
    const Math::IFunction& value = loaded.Get<ICaptureCurve>("mix")->GetValue();
    // The type is checked as well as the number: the restored curve is still a difference of two
    // functions, not samples or a constant that happens to agree at 0.5.
    EXPECT_STREQ(value.GetTypeID(), Guids::kFunctionsOperationDifference);
    EXPECT_DOUBLE_EQ(value.Evaluate(0.5), 0.15);
}

} // namespace

namespace {

// The index parameter spans the listed entries; nothing is selected at the start, and the
// parameter's default says the same.
TEST(SkinFactoryValues, PropertySelectorPublishesItsIndex)
{
    CLoad load(Model(R"(<PROPERTY id="p1"/><PROPERTY id="p2"/><PROPERTY id="p3"/>)"
                     R"(<CONST_PROPERTY_SELECTOR id="sel" object_ids="p1;p2;p3"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    ASSERT_TRUE(load.Get<IConstCaptureCustomProperty>("sel"));
    ICaptureParam* index = load.Param("sel.selected_index");
    ASSERT_TRUE(index);
    // The range follows from the list: three entries have the indices 0 to 2, and -1 stands below
    // them for no selection.
    EXPECT_EQ(index->GetInfo().GetMin(), -1.0);
    EXPECT_EQ(index->GetInfo().GetMax(), 2.0);
    EXPECT_EQ(index->GetInfo().GetDefaultValue(), -1.0);
    EXPECT_EQ(index->GetValue(), -1.0);
    index->SetValue(1);
    EXPECT_EQ(index->GetValue(), 1.0);
}

TEST(SkinFactoryValues, PropertySelectorNeedsItsList)
{
    CLoad load(Model(R"(<CONST_PROPERTY_SELECTOR id="sel"/>)"));
    EXPECT_FALSE(load.Parse(false));
    EXPECT_NE(load.Messages(0).find("Cannot create property selector, custom_prop_ids field is empty."), std::string::npos);
}

} // namespace

namespace {

TEST(SkinFactoryValues, ComputedParamsReadTheirSources)
{
    CLoad load(Model(R"(<PARAM id="x" max="10" default="3"/><PARAM id="y" max="10" default="4"/>)"
                     R"(<FORMULA_CURVE id="double" formula="x*2"/><FORMULA_SURFACE id="product" formula="x*y"/>)"
                     R"(<CURVE_VALUE_PARAM id="cv" curve_id="double" x_param_id="x"/>)"
                     R"(<SURFACE_VALUE_PARAM id="sv" surface_id="product" x_param_id="x" y_param_id="y"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* cv = load.Get<IConstCaptureParam>("cv");
    auto* sv = load.Get<IConstCaptureParam>("sv");
    ASSERT_TRUE(cv && sv);
    // The curve parameter evaluates "double" at x, 3*2 = 6, and the surface parameter evaluates
    // "product" at x and y, 3*4 = 12.
    EXPECT_EQ(cv->GetValue(), 6.0);
    EXPECT_EQ(sv->GetValue(), 12.0);
    load.Param("y")->SetValue(5);
    // Only y has moved; the surface parameter must pick that up without a new load: 3*5 = 15.
    EXPECT_EQ(sv->GetValue(), 15.0);
}

TEST(SkinFactoryValues, OverTimeObjectPublishesItsPauseState)
{
    CLoad load(Model(R"(<PARAM id="level" max="1"/>)"
                     R"(<CURVE_FROM_PARAM_OVER_TIME id="history" param_id="level" paused="true"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    ASSERT_TRUE(load.Get<IConstCaptureCurve>("history"));
    // The state is published under the object's id plus the attribute name. The paused attribute
    // sets both its starting value and its default, and the parameter stays writable, so the
    // history can be resumed at run time.
    ICaptureParam* paused = load.Param("history.paused");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->GetInfo().GetDefaultValue(), 1.0);
    EXPECT_EQ(paused->GetValue(), 1.0);
    paused->SetValue(0);
    EXPECT_EQ(paused->GetValue(), 0.0);
}

TEST(SkinFactoryLinks, ParamToStringLinkWritesTheValueText)
{
    CLoad load(Model(R"(<PARAM id="gain" max="10" unit="dB"/><STRING id="label"/>)"
                     R"(<STRING id="raw"/><PARAM_TO_STRING_LINK from="gain" to="label"/>)"
                     R"(<PARAM_TO_STRING_LINK from="gain" to="raw" value_format=".2" content="[{value}]"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    load.Param("gain")->SetValue(2.5);
    // By default the source's own text and unit; the link's format applies to the bare value.
    EXPECT_STREQ(load.Get<ICaptureString>("label")->GetValue(), "2.5 dB");
    // Format .2 turns 2.5 into 2.50, which takes the place of {value} between the brackets; the dB
    // unit does not come along.
    EXPECT_STREQ(load.Get<ICaptureString>("raw")->GetValue(), "[2.50]");
}

} // namespace
