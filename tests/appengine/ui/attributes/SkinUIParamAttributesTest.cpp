// The attributes shared by parameter controls and viewers: what they set in the viewer
// configuration, the prefixes of multi-axis viewers, and the live settings a skin can use as
// model objects.

#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/bindings/ParamViewer.h"
#include "datamodel/bindings/PlotViewers.h"
#include "math/ResponseCurves.h"
#include "skincontrols/buttons/PushableWidgetState.h"

#include "appengine/ui/ControlSkinTestSupport.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>

// Named, not anonymous: the test program is built in unity batches.
namespace ParamAttributesTest {

using namespace Corvel;
using ControlSkinTest::CControlSkin;
using DataModel::Controls::CParamControl;
using DataModel::Controls::CParamViewerConfig;
using DataModel::Objects::CParamInfo;

// A handler over an offscreen skin, to call the attribute steps on bindings of the test's own.
struct CHandler {
    // The order of these members matters: the widget and the parser take the log, and the handler
    // takes all three, so each must be built before its users and destroyed after them.
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};
    AppEngine::CSkinParser parser{&log};
    AppEngine::CSkinUIElementsHandler handler{log, parser, widget};
    Containers::CNamedAttributes attributes;

    // Identifiers the skin uses, ';'-separated.
    void Use(const char* ids) { handler.GetModelFactory().AddIdentifiers(ids); }
    // Nothing clears the attributes between calls, so a later Set works on top of an earlier one.
    void Set(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
            attributes.SetAttribute(name, value);
    }
    // Gives null for an object that can only be read, as well as for one that was never made;
    // ConstParam tells the two apart.
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id, false);
    }
    const DataModel::Objects::IConstCaptureParam* ConstParam(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(widget.GetModel().GetObjects(), id, false);
    }
};

// The configuration a set of attributes should give, built through the configuration's own setters.
struct CExpected {
    // The initial values describe a configuration that no attribute has touched, so each row of
    // the table names only what it changes. The 9 must match the count the test sets before it
    // applies the attributes.
    int positions = 9;
    int curve = DataModel::kResponseCurveLinear;
    bool reversed = false;
    double zoom = 1, offset = 0;
    bool log = false, useCurve = true;
    bool positionsZoom = false;
    int zoomBase = 1, maxPositionsZoom = -1;
};

// Two configurations are built for each row, one from the attributes and one through the setters,
// and must then agree. Any limit a setter applies works on both sides, so the expected values are
// those passed to the setters, not necessarily those stored.
TEST(SkinUIParamAttributes, ViewerAttributesSetTheConfiguration)
{
    // The range starts at 1 rather than 0 because one row uses a logarithmic scale, and zero has
    // no logarithm. The values mapped at the end all lie within 1 to 100.
    const CParamInfo info(DataModel::kParamTypeReal, 1, 100, 1);
    struct Case {
        std::vector<std::pair<const char*, const char*>> attributes;
        CExpected expected;
    } cases[] = {
        {{}, {}}, // absent: the count stays, every other setting its default
        {{{"positions_count", "4"}}, {.positions = 4}},
        {{{"positions_count", "-1"}}, {}}, // -1 leaves the count
        {{{"response_curve", "square"}}, {.curve = DataModel::kResponseCurveSquare}},
        {{{"response_curve", "exp3"}}, {.curve = DataModel::kResponseCurveExp3}},
        {{{"response_curve", "Log"}}, {}}, // keywords are exact
        {{{"reverse", "true"}}, {.reversed = true}},
        {{{"reverse", "1"}}, {.reversed = true}},
        {{{"reverse", "yes"}}, {}},
        {{{"zoom", "2.5"}, {"offset", "0.75"}}, {.zoom = 2.5, .offset = 0.75}},
        {{{"zoom", "0.5"}}, {}}, // a zoom below 1 shows the whole range
        {{{"scale", "log"}}, {.log = true}},
        {{{"scale", "logarithmic"}}, {}},
        {{{"use_parameter_curve", "false"}}, {.useCurve = false}},
        {{{"use_parameter_curve", "no"}}, {}},
        {{{"zoom", "8"}, {"enable_positions_zoom", "true"}, {"positions_zoom_base_factor", "2"}, {"max_positions_zoom", "4"}},
         {.zoom = 8, .positionsZoom = true, .zoomBase = 2, .maxPositionsZoom = 4}},
    };
    for (const Case& c : cases) {
        CHandler h;
        for (const auto& [name, value] : c.attributes)
            h.attributes.SetAttribute(name, value);
        CParamViewerConfig config(&info);
        // A count set beforehand shows whether an absent or -1 positions_count leaves it alone: it
        // must still be 9 afterwards.
        config.SetPositionsCount(9);
        // Unknown keywords such as "Log", "yes" or "logarithmic" are not errors: the call still
        // succeeds and the setting keeps its default.
        EXPECT_TRUE(h.handler.ApplyParamViewerAttributes(config, h.attributes));

        CParamViewerConfig expected(&info);
        expected.SetPositionsCount(c.expected.positions);
        expected.SetResponseCurve(c.expected.curve);
        expected.SetReverse(c.expected.reversed);
        expected.SetZoom(c.expected.zoom);
        expected.SetOffset(c.expected.offset);
        expected.SetLogScale(c.expected.log);
        expected.SetUseParameterCurve(c.expected.useCurve);
        expected.EnablePositionsZoom(c.expected.positionsZoom);
        expected.SetPositionsZoomBaseFactor(c.expected.zoomBase);
        expected.SetMaxPositionsZoom(c.expected.maxPositionsZoom);

        // Names the row in failure messages by its first attribute only, so the two-attribute zoom
        // row appears as "zoom=2.5".
        const std::string name = c.attributes.empty() ? "(none)" : std::string(c.attributes[0].first) + "=" + c.attributes[0].second;
        EXPECT_EQ(config.GetPositionsCount(), expected.GetPositionsCount()) << name;
        // The settings of the positions zoom are compared through this count, which is read from
        // both configurations after the same zoom, base factor and maximum went in.
        EXPECT_EQ(config.GetZoomedPositionsCount(), expected.GetZoomedPositionsCount()) << name;
        EXPECT_EQ(config.IsReversed(), expected.IsReversed()) << name;
        EXPECT_EQ(config.GetZoom(), expected.GetZoom()) << name;
        EXPECT_EQ(config.GetOffset(), expected.GetOffset()) << name;
        EXPECT_EQ(config.IsLogScale(), expected.IsLogScale()) << name;
        EXPECT_EQ(config.IsPositionsZoomEnabled(), expected.IsPositionsZoomEnabled()) << name;
        // The response curve, the scale and the rest show in the mapping itself.
        for (const double value : {1.0, 7.5, 30.0, 64.0, 100.0})
            EXPECT_DOUBLE_EQ(config.ValueToPosition(value, false), expected.ValueToPosition(value, false)) << name << " " << value;
    }
}

// German writes the decimal separator as a comma, so a reader that followed the thread's locale
// would stop at the dot and take "2.5" as 2.
TEST(SkinUIParamAttributes, NumbersAreReadInTheClassicLocaleWhateverTheThreadsLocale)
{
    const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!comma)
        GTEST_SKIP() << "no de_DE locale on this machine";
    // uselocale changes the calling thread only and returns the locale it replaces, which is kept
    // so that it can be put back.
    const locale_t previous = uselocale(comma);
    CHandler h;
    h.Set({{"zoom", "2.5"}, {"offset", "0.25"}});
    CParamViewerConfig config;
    h.handler.ApplyParamViewerAttributes(config, h.attributes);
    // The old locale returns before the German one is freed, because a locale must not be freed
    // while a thread uses it. The checks come afterwards, so a failure cannot leave the thread in
    // the wrong locale.
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(config.GetZoom(), 2.5);
    EXPECT_EQ(config.GetOffset(), 0.25);
}

TEST(SkinUIParamAttributes, EachAxisOfAMultiAxisViewerReadsItsOwnPrefix)
{
    CHandler h;
    h.Use("plot.x_curve.orientation;plot.x_curve.x_zoom;plot.x_curve.y_reverse");
    // The unprefixed x_zoom of 3 and the prefixed orientation are decoys: the zoom must come out
    // as 2 and the viewer vertical.
    h.Set({{"id", "plot"}, {"x_curve.x_zoom", "2"}, {"x_curve.y_reverse", "true"}, {"orientation", "vertical"},
           {"x_curve.orientation", "horizontal"}, {"x_zoom", "3"}});
    DataModel::Controls::CCurveViewer curve;
    // The viewer's prefix goes in front of the axis prefix, so the zoom of the X axis is read from
    // "x_curve." plus "x_zoom".
    ASSERT_TRUE(h.handler.ApplyXYViewerAttributes(curve, h.attributes, "x_curve."));
    EXPECT_EQ(curve.GetXConfig().GetZoom(), 2);
    // Each axis is also checked for the setting given to the other: X has the zoom but is not
    // reversed, Y is reversed but keeps a zoom of 1.
    EXPECT_FALSE(curve.GetXConfig().IsReversed());
    EXPECT_EQ(curve.GetYConfig().GetZoom(), 1);
    EXPECT_TRUE(curve.GetYConfig().IsReversed());
    // The orientation attribute is never prefixed; its model object is.
    EXPECT_TRUE(curve.IsVertical());
    auto* orientation = h.Param("plot.x_curve.orientation");
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->GetValue(), 1);
    // Vertical reads as 1 and horizontal as 0, and a write reaches the viewer at once, without
    // applying the attributes again.
    orientation->SetValue(0);
    EXPECT_FALSE(curve.IsVertical());
    auto* zoom = h.Param("plot.x_curve.x_zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetValue(), 2);
    ASSERT_NE(h.Param("plot.x_curve.y_reverse"), nullptr);
    EXPECT_EQ(h.Param("plot.x_curve.y_reverse")->GetValue(), 1);

    // A second handler starts with no attributes, so nothing given to the curve viewer reaches the
    // surface viewer. Here no prefix is passed and the axis names stand alone.
    CHandler surfaceHandler;
    surfaceHandler.Set({{"z_positions_count", "3"}, {"y_zoom", "4"}, {"orientation", "vertical"}});
    DataModel::Controls::CSurfaceViewer surface;
    // The 7 set here must survive, which shows that z_positions_count changes the Z axis only.
    surface.GetXConfig().SetPositionsCount(7);
    ASSERT_TRUE(surfaceHandler.handler.ApplyXYZViewerAttributes(surface, surfaceHandler.attributes));
    EXPECT_EQ(surface.GetZConfig().GetPositionsCount(), 3);
    EXPECT_EQ(surface.GetXConfig().GetPositionsCount(), 7);
    EXPECT_EQ(surface.GetYConfig().GetZoom(), 4);
    EXPECT_EQ(surface.GetXConfig().GetZoom(), 1);
}

TEST(SkinUIParamAttributes, ViewerSettingsArePublishedOnlyWhenUsed)
{
    CHandler h;
    // Being named here is what gets a setting published; the id attribute below supplies the "k"
    // in front of each name.
    h.Use("k.positions_count;k.zoom;k.offset");
    h.Set({{"id", "k"}, {"max_zoom", "4"}, {"zoom", "2"}});
    CParamViewerConfig config;
    config.SetPositionsCount(5);
    ASSERT_TRUE(h.handler.ApplyParamViewerAttributes(config, h.attributes));

    auto* count = h.Param("k.positions_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetValue(), 5); // the count kept, as the configuration holds it
    EXPECT_EQ(count->GetInfo().GetType(), DataModel::kParamTypeInteger);
    EXPECT_EQ(count->GetInfo().GetMax(), INT_MAX);
    char* text = nullptr;
    // The converter is checked before it is called, since the next line goes through the pointer.
    ASSERT_NE(count->GetInfo().GetValueToText(), nullptr);
    count->GetInfo().GetValueToText()->ValueToText(5, &text);
    EXPECT_STREQ(text, "5"); // a whole number
    // The text is allocated with new[] by the converter and belongs to the caller, who must
    // release it.
    delete[] text;
    count->SetValue(3);
    EXPECT_EQ(config.GetPositionsCount(), 3);
    // Hostile writes stay within what a configuration holds.
    count->SetValue(1e300);
    EXPECT_EQ(config.GetPositionsCount(), INT_MAX);
    count->SetValue(std::numeric_limits<double>::quiet_NaN());
    // NaN turns into -1, a continuous viewer without fixed positions, whereas a number too large
    // is held at INT_MAX.
    EXPECT_EQ(config.GetPositionsCount(), -1);
    EXPECT_EQ(count->GetValue(), 0); // continuous shows no count

    auto* zoom = h.Param("k.zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->GetInfo().GetMin(), 1);
    // The range ends at the max_zoom attribute, and the default is the zoom the skin asked for, 2,
    // rather than the lowest value.
    EXPECT_EQ(zoom->GetInfo().GetMax(), 4);
    EXPECT_EQ(zoom->GetInfo().GetDefaultValue(), 2);
    int zoomEvents = 0;
    ControlSkinTest::CCall counter([&] { ++zoomEvents; });
    zoom->GetValueChangedEventProvider().AddListener(counter);
    // The change is made on the configuration, not through the model object, to show that the
    // object follows it and announces it once.
    config.SetZoom(3);
    EXPECT_EQ(zoom->GetValue(), 3);
    EXPECT_EQ(zoomEvents, 1);
    // The counter is declared after the handler and so is destroyed first; it must be off the list
    // before that.
    zoom->GetValueChangedEventProvider().RemoveListener(&counter);

    auto* offset = h.Param("k.offset");
    ASSERT_NE(offset, nullptr);
    offset->SetValue(0.5);
    EXPECT_EQ(config.GetOffset(), 0.5);

    // Without an id, or unused, nothing is made.
    CHandler quiet;
    quiet.Use("k.offset");
    CParamViewerConfig other;
    // A missing id is no error: the viewer is still configured, and the call succeeds without
    // making an object.
    EXPECT_TRUE(quiet.handler.ApplyParamViewerAttributes(other, quiet.attributes));
    EXPECT_EQ(quiet.Param("k.offset"), nullptr);
    // The same handler now has an id, so the offset it was told about is made, while the zoom,
    // never named in Use, still is not.
    quiet.Set({{"id", "k"}});
    EXPECT_TRUE(quiet.handler.ApplyParamViewerAttributes(other, quiet.attributes));
    EXPECT_NE(quiet.Param("k.offset"), nullptr);
    EXPECT_EQ(quiet.Param("k.zoom"), nullptr);
}

// The zoom range starts at 1, so a maximum of 0 or -3 would leave it empty, and "nan" or "inf"
// would leave it without a usable end.
TEST(SkinUIParamAttributes, MaxZoomOfAbsurdValuesStaysAUsableRange)
{
    for (const char* text : {"0", "-3", "nan", "inf"}) {
        CHandler h;
        h.Use("k.zoom");
        h.Set({{"id", "k"}, {"max_zoom", text}});
        CParamViewerConfig config;
        ASSERT_TRUE(h.handler.ApplyParamViewerAttributes(config, h.attributes)) << text;
        const auto* zoom = h.Param("k.zoom");
        ASSERT_NE(zoom, nullptr) << text;
        // NaN fails this comparison too, since it is not greater than or equal to anything.
        EXPECT_GE(zoom->GetInfo().GetMax(), 1) << text;
        EXPECT_TRUE(std::isfinite(zoom->GetInfo().GetMax())) << text;
    }
}

TEST(SkinUIParamAttributes, FineRatioOfAnEditableControl)
{
    // A null text stands for an absent attribute, which gives the default ratio of 10. A ratio of
    // 0 is raised to 1.
    for (const auto& [text, ratio] : std::vector<std::pair<const char*, int>>{{nullptr, 10}, {"4", 4}, {"0", 1}}) {
        CParamControl control; // outlives the skin that follows its gestures
        CHandler h;
        if (text)
            h.Set({{"fine_ratio", text}});
        EXPECT_TRUE(h.handler.ApplyParamControlAttributes(control, h.attributes));
        EXPECT_EQ(control.GetFineFactor(), ratio) << (text ? text : "absent");
    }
    CParamControl x;
    CHandler h;
    // With the prefix "x_" the ratio must be 3; the 7 under the bare name belongs to no prefixed
    // control.
    h.Set({{"x_fine_ratio", "3"}, {"fine_ratio", "7"}});
    h.handler.ApplyParamControlAttributes(x, h.attributes, "x_");
    EXPECT_EQ(x.GetFineFactor(), 3);
}

// The values the test works with, 0.25, 0.5 and 0.75, lie on quarters, where five evenly spaced
// steps from 0 to 1 fall.
const char* const kGainKnob = R"(<SKIN width="40" height="40">
  <PARAM id="gain" min="0" max="1" default="0.5"/>
  <IMAGE_PARAM_KNOB id="k" param_id="gain" image="knob.png" images_count="5" max_zoom="4"/>
</SKIN>)";

TEST(SkinUIParamAttributes, ValueOfAControlIsAPositionThatEditsItsParameterInOneGesture)
{
    CControlSkin skin;
    // The strip holds one 20x20 image for each color, five in all as images_count says, and has to
    // be on disk before the skin that names it is loaded.
    ControlSkinTest::WriteStrip(skin.Folder() / "knob.png", {20, 20}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF});
    skin.widget.AddRequiredObject("k.value");
    skin.widget.AddRequiredObject("k.pushed");
    ASSERT_TRUE(skin.Load(kGainKnob)) << skin.Log();

    auto* value = skin.Param("k.value");
    ASSERT_NE(value, nullptr);
    // A position, not an integer: 0.75 is three quarters of the way, not 1.
    EXPECT_EQ(value->GetInfo().GetType(), DataModel::kParamTypeReal);
    // The starting value comes from the parameter's default of 0.5, which over a range of 0 to 1
    // is also the position.
    EXPECT_EQ(value->GetValue(), 0.5);
    value->SetValue(0.75);
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 0.75);

    int changes = 0;
    ControlSkinTest::CCall counter([&] { ++changes; });
    value->GetValueChangedEventProvider().AddListener(counter);
    // This time the parameter is written, so the change travels the other way: the control's value
    // follows and its listeners hear it once.
    skin.Param("gain")->SetValue(0.25);
    EXPECT_EQ(value->GetValue(), 0.25);
    EXPECT_EQ(changes, 1);
    value->GetValueChangedEventProvider().RemoveListener(&counter);

    // A gesture through the model object is the parameter's gesture and the skin's.
    value->BeginCapture();
    EXPECT_TRUE(skin.Param("gain")->IsCapturing());
    EXPECT_TRUE(skin.widget.GetCaptures().IsCapturing());
    value->EndCapture();
    EXPECT_FALSE(skin.Param("gain")->IsCapturing());
    EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing());

    // id.pushed follows the press and cannot be written.
    EXPECT_EQ(skin.Param("k.pushed"), nullptr);
    const auto* pushed = skin.ConstParam("k.pushed");
    ASSERT_NE(pushed, nullptr);
    EXPECT_STREQ(pushed->GetInfo().GetName(), "Pushed");
    std::vector<double> seen;
    // Recording the value at each event, rather than counting events, also fixes their order:
    // pressed first, then released.
    ControlSkinTest::CCall watcher([&] { seen.push_back(pushed->GetValue()); });
    pushed->GetValueChangedEventProvider().AddListener(watcher);
    // The press lands in the middle of the 40x40 skin, and the drag ends at its top edge.
    skin.widget.Drag({20, 20}, {20, 0});
    pushed->GetValueChangedEventProvider().RemoveListener(&watcher);
    EXPECT_EQ(seen, (std::vector<double>{1, 0})) << skin.widget.DumpTree() << skin.Value("gain");
}

TEST(SkinUIParamAttributes, TheSkinSeesOneGestureAcrossItsControlsAndForgetsThemAtUnload)
{
    CControlSkin skin;
    ControlSkinTest::WriteStrip(skin.Folder() / "knob.png", {20, 20}, {0xFF0000, 0x00FF00});
    ASSERT_TRUE(skin.Load(R"(<SKIN width="40" height="20"><PARAM id="a" default="0.5"/><PARAM id="b" default="0.5"/>
      <ROW><IMAGE_PARAM_KNOB param_id="a" image="knob.png"/><IMAGE_PARAM_KNOB param_id="b" image="knob.png"/></ROW></SKIN>)"))
        << skin.Log();
    const AppEngine::CSkinCaptures& captures = skin.widget.GetCaptures();
    // One capture source for each of the two knobs.
    EXPECT_EQ(captures.GetSourcesCount(), 2u);
    int begins = 0, ends = 0;
    ControlSkinTest::CCall onBegin([&] { ++begins; }), onEnd([&] { ++ends; });
    captures.GetBeginCaptureEventProvider().AddListener(onBegin);
    captures.GetEndCaptureEventProvider().AddListener(onEnd);
    // The knobs are 20 wide and stand side by side, so x 10 is the middle of the first and x 30 of
    // the second. The drags follow one another without overlapping, and each counts as a gesture
    // of its own.
    skin.widget.Drag({10, 10}, {10, 0});
    skin.widget.Drag({30, 10}, {30, 0});
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(captures.IsCapturing());
    // The counters are locals that go away before the skin does, so they must leave its lists
    // first.
    captures.GetBeginCaptureEventProvider().RemoveListener(&onBegin);
    captures.GetEndCaptureEventProvider().RemoveListener(&onEnd);
    // Unloading destroys the controls, so the skin must stop following their captures; the
    // captures object itself stays readable.
    skin.widget.Unload();
    EXPECT_EQ(captures.GetSourcesCount(), 0u);
}

// The skin's gesture lasts from the first control's start to the last control's end, so its
// listeners hear one begin and one end.
TEST(SkinUIParamAttributes, OverlappingGesturesOfTwoControlsAreOneGestureOfTheSkin)
{
    Core::CCapture first, second; // outlive the skin that follows them
    AppEngine::CSkinCaptures skin;
    skin.Add(first);
    skin.Add(second);
    int begins = 0, ends = 0;
    ControlSkinTest::CCall onBegin([&] { ++begins; }), onEnd([&] { ++ends; });
    skin.GetBeginCaptureEventProvider().AddListener(onBegin);
    skin.GetEndCaptureEventProvider().AddListener(onEnd);
    first.BeginCapture();
    second.BeginCapture();
    // One of the two captures is still open here, so the skin is still capturing and no end has
    // been announced.
    first.EndCapture();
    EXPECT_TRUE(skin.IsCapturing());
    second.EndCapture();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    skin.Remove(first);
    first.BeginCapture(); // no longer followed
    EXPECT_FALSE(skin.IsCapturing());
    skin.Remove(first); // twice: nothing
    skin.GetBeginCaptureEventProvider().RemoveListener(&onBegin);
    skin.GetEndCaptureEventProvider().RemoveListener(&onEnd);
}

TEST(SkinUIParamAttributes, MeterValueIsReadOnlyAndFollowsTheViewer)
{
    CHandler h;
    h.Use("m.value;m.positions_count");
    h.Set({{"id", "m"}, {"positions_count", "3"}});
    DataModel::Controls::CParamViewer viewer;
    ASSERT_TRUE(h.handler.ApplyParamMeterAttributes(viewer, h.attributes));
    EXPECT_EQ(viewer.GetPositionsCount(), 3);
    // A meter only displays, so its value is found through the read-only interface and not through
    // the writable one.
    EXPECT_EQ(h.Param("m.value"), nullptr);
    const auto* value = h.ConstParam("m.value");
    ASSERT_NE(value, nullptr);
    DataModel::Objects::CCaptureParam level;
    // A maximum of 1 makes levels and positions share one scale, which lets the checks below
    // compare them directly.
    level.GetWritableInfo().SetMax(1);
    viewer.Connect(&level);
    level.SetValue(1.0);
    EXPECT_EQ(value->GetValue(), 1.0);
    level.SetValue(0.3); // three positions: the nearest is the middle
    // The value is the position shown, not the level itself: of 0, 0.5 and 1, the middle is 0.2
    // away from 0.3 and the start is 0.3 away.
    EXPECT_EQ(value->GetValue(), 0.5);
    // The level was declared after the viewer and is destroyed before it, so the viewer has to let
    // go of it first.
    viewer.Connect(nullptr);
}

} // namespace ParamAttributesTest
