// Pad and XY elements: the XY pad, the zoom select pad, the image joystick, the click pad, the
// scratch pad and the XY curves graph.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIPlotSupport.h"
#include "skincontrols/pads/ImageJoystick.h"
#include "skincontrols/pads/InvisibleParamPad.h"
#include "skincontrols/pads/ScratchPad.h"
#include "skincontrols/pads/XYCurves.h"
#include "skincontrols/pads/XYPads.h"
#include "skincontrols/pads/XYZoomSelector.h"

#include <algorithm>
#include <climits>
#include <string>

namespace Corvel::AppEngine {

// The steps the pad handlers share; named, so that no other source of a batched build sees them.
namespace PadElements {

using namespace DataModel::GUIWidgets;
using DataModel::Controls::CParamControl;
using DataModel::Objects::ICaptureParam;
using PlotElements::CElementValue;

// Queues the connection of the binding named by prefix + "param_id"; false when the element has
// no such attribute (the binding stays unconnected).
bool ConnectAxis(CSkinUIElementsHandler& handler, const CSkinUIElementsHandler::Attributes& attributes,
                 const char* prefix, CParamControl& binding)
{
    // The prefix carries its own underscore: "x_" gives "x_param_id" and "x_zoom_" gives
    // "x_zoom_param_id".
    const std::string name = std::string(prefix) + "param_id";
    if (!attributes.GetAttribute(name.c_str()))
        return false;
    // The true result below means only that the attribute is present and a connection was queued,
    // not that the parameter was found.
    handler.QueueControlConnection<ICaptureParam>(attributes, name.c_str(), binding);
    return true;
}

// Only logs. A pad without parameters is allowed, so callers leave their result unchanged after
// this.
void WarnNotConnected(CSkinUIElementsHandler& handler, const char* axes)
{
    handler.Log(Core::IMessageLog::kWarning, std::string(handler.GetParser().GetCurrentElementName()) +
                                                 ", not connected to any parameter (" + axes + ")");
}

GUI::EModifierKey ReadResetModifier(const CSkinUIElementsHandler::Attributes& attributes)
{
    // Alt is the fallback for a missing attribute and for every value other than "ctrl".
    return IsAttributeEqual(attributes, "reset_modifier_key", "ctrl") ? GUI::kCtrlKey : GUI::kAltKey;
}

// The input of the three pads that share the scratch pad's mouse and keys: the reset modifier,
// the wheel's direction and the keyboard's enabled state.
template <class TPad>
bool ApplyScratchPadInput(CSkinUIElementsHandler& handler, TPad& pad, const CSkinUIElementsHandler::Attributes& attributes)
{
    // TPad must offer GetMouseControl and GetKeyboardControl; the template lets pads without a
    // common interface here share these steps.
    pad.GetMouseControl().SetResetModifierKey(ReadResetModifier(attributes));
    pad.GetMouseControl().SetReverseMouseWheel(IsAttributeEqual(attributes, "reverse_mouse_wheel", "true"));
    return handler.GetModelFactory().ApplyEnabledAttribute(pad.GetKeyboardControl(), attributes, "default_keys_");
}

// The axes of the joystick and the click pad: a connected axis reads its "enabled", an axis
// without parameter is switched off (z also loses its wheel and keys).
template <class TPad>
bool ConnectPadAxes(CSkinUIElementsHandler& handler, TPad& pad, const CSkinUIElementsHandler::Attributes& attributes)
{
    // The table holds references, so changes made through an entry reach the pad's own bindings.
    const struct {
        const char* prefix;
        CParamControl& binding;
    } axes[] = {{"x_", pad.GetXBinding()}, {"y_", pad.GetYBinding()}, {"z_", pad.GetZBinding()}};
    bool result = true;
    bool any = false;
    for (const auto& axis : axes) {
        if (ConnectAxis(handler, attributes, axis.prefix, axis.binding)) {
            any = true;
            // The call comes before "&& result" so that one bad attribute does not keep the
            // remaining axes from being set up.
            result = handler.GetModelFactory().ApplyEnabledAttribute(axis.binding, attributes, axis.prefix) && result;
        } else {
            // Addresses are compared to recognise the z entry, which works because the table and
            // GetZBinding refer to the same object.
            if (&axis.binding == &pad.GetZBinding())
                pad.SetZEnabled(false);
            axis.binding.SetEnabled(false);
        }
    }
    // Runs whether or not an axis was connected, so the reset key, wheel direction and keyboard
    // state are set in either case.
    result = ApplyScratchPadInput(handler, pad, attributes) && result;
    if (!any)
        WarnNotConnected(handler, "x, y or z");
    return result;
}

// Applies each axis's own prefixed attributes, including those of axes that have no parameter.
// Each call is made before the earlier result is combined with it, so all three axes are handled
// even when one fails.
template <class TPad>
bool ApplyPadControlAttributes(CSkinUIElementsHandler& handler, TPad& pad, const CSkinUIElementsHandler::Attributes& attributes)
{
    bool result = handler.ApplyParamControlAttributes(pad.GetXBinding(), attributes, "x_");
    result = handler.ApplyParamControlAttributes(pad.GetYBinding(), attributes, "y_") && result;
    return handler.ApplyParamControlAttributes(pad.GetZBinding(), attributes, "z_") && result;
}

} // namespace PadElements

bool CSkinUIElementsHandler::StartXYParamPad(const Attributes& attributes)
{
    using namespace PadElements;
    // Each handler in this file pushes the element state before it makes its widget, and each
    // element is registered with EndWidget as its end handler. A new handler should keep to that
    // pairing.
    PushElementState(attributes, false);
    auto* pad = new CGUIParamMouseCoordinates();
    // Both axes are connected in separate statements; joined in a single || test, a connected x
    // would keep y from being queued.
    const bool x = ConnectAxis(*this, attributes, "x_", pad->GetXBinding());
    const bool y = ConnectAxis(*this, attributes, "y_", pad->GetYBinding());
    if (!x && !y)
        WarnNotConnected(*this, "x or y");
    bool result = ApplyParamControlAttributes(pad->GetXBinding(), attributes, "x_");
    result = ApplyParamControlAttributes(pad->GetYBinding(), attributes, "y_") && result;
    // Placement is evaluated first and unconditionally, so a pad with a faulty attribute still
    // gets its place in the layout while the false result is passed on.
    return PlotElements::PlaceSizedWidget(*this, *pad, attributes, true) && result;
}

bool CSkinUIElementsHandler::StartXYZoomSelectPad(const Attributes& attributes)
{
    using namespace PadElements;
    PushElementState(attributes, false);
    auto* pad = new CGUIXYZoomSelector();
    // Six bindings driven by one table: position, zoom and offset for each direction. The prefix
    // serves twice, for the "param_id" name in the first loop and for the control attributes in
    // the second.
    const struct {
        const char* prefix;
        CParamControl& binding;
    } bindings[] = {{"x_", pad->GetXBinding()},           {"y_", pad->GetYBinding()},
                    {"x_zoom_", pad->GetXZoomBinding()},   {"y_zoom_", pad->GetYZoomBinding()},
                    {"x_offset_", pad->GetXOffsetBinding()}, {"y_offset_", pad->GetYOffsetBinding()}};
    // The results are ignored, so any of the six may be left out without a warning.
    for (const auto& binding : bindings)
        ConnectAxis(*this, attributes, binding.prefix, binding.binding);
    const std::uint8_t white[3] = {255, 255, 255};
    std::uint8_t color[3];
    // White is handed over as the fallback colour for the selector's rectangle.
    PlotElements::ReadColor(attributes, "color", white, color);
    pad->GetSelectorGraphics().GetRectangle().SetColor(color);
    pad->GetMouseControl().SetResetModifier(ReadResetModifier(attributes));
    bool result = true;
    for (const auto& binding : bindings)
        result = ApplyParamControlAttributes(binding.binding, attributes, binding.prefix) && result;
    return PlotElements::PlaceSizedWidget(*this, *pad, attributes, true) && result;
}

bool CSkinUIElementsHandler::StartXYZImageParamJoystick(const Attributes& attributes)
{
    using namespace PadElements;
    PushElementState(attributes, false);
    auto* joystick = new CGUIImageParamJoystick();
    // Connecting comes first and may switch axes off; the control attributes are applied to the
    // bindings afterwards.
    bool result = ConnectPadAxes(*this, *joystick, attributes);
    result = ApplyPadControlAttributes(*this, *joystick, attributes) && result;
    CImageJoystickGraphics& graphics = joystick->GetJoystickGraphics();
    // A missing thumb picture leaves the joystick without a thumb; it is not an error of the skin.
    if (attributes.GetAttribute("thumb_image"))
        LoadStateImages(attributes, "thumb_image", [&graphics](int look, const Graphics::ISharedBitmap& image) {
            graphics.SetImage(look, image, nullptr);
        });
    const double scale = GetPixelScale();
    // The common margin is the fallback for each direction. With margin 10 and v_margin 4, the
    // horizontal value is 10 and the vertical 4 before scaling; a negative result is raised to 0.
    const int margin = GetIntAttribute(attributes, "margin", 0);
    graphics.SetHMargin(std::max(PlotElements::ScaleToPixels(GetIntAttribute(attributes, "h_margin", margin), scale), 0));
    graphics.SetVMargin(std::max(PlotElements::ScaleToPixels(GetIntAttribute(attributes, "v_margin", margin), scale), 0));
    // The thumb box is in pixels: the pictures are loaded at the pixel scale, the box is not.
    graphics.SetThumbSize(Core::C2DSize(GetIntAttribute(attributes, "thumb_width", -1),
                                        GetIntAttribute(attributes, "thumb_height", -1)));
    // Exposes the joystick's pushed state under the element's attributes; a failure here is
    // reported but does not prevent the placement below.
    result = ExposePushedState(joystick->GetPushableState(), attributes) && result;
    return PlotElements::PlaceSizedWidget(*this, *joystick, attributes, true) && result;
}

bool CSkinUIElementsHandler::StartXYZParamClickPad(const Attributes& attributes)
{
    using namespace PadElements;
    PushElementState(attributes, false);
    auto* pad = new CGUIInvisibleParamPad();
    // Follows the joystick's order of connecting, control attributes, pushed state and placement,
    // but has no pictures, margins or thumb to set.
    bool result = ConnectPadAxes(*this, *pad, attributes);
    result = ApplyPadControlAttributes(*this, *pad, attributes) && result;
    result = ExposePushedState(pad->GetPushableState(), attributes) && result;
    return PlotElements::PlaceSizedWidget(*this, *pad, attributes, true) && result;
}

bool CSkinUIElementsHandler::StartXYZParamScratchPad(const Attributes& attributes)
{
    using namespace PadElements;
    PushElementState(attributes, false);
    auto* pad = new CParamScratchPad();
    // Does not use ConnectPadAxes, because that would disable every binding without a parameter.
    // The three results are stored first so that each connection is attempted; a chained test
    // would stop early.
    const bool x = ConnectAxis(*this, attributes, "x_", pad->GetXBinding());
    const bool y = ConnectAxis(*this, attributes, "y_", pad->GetYBinding());
    const bool z = ConnectAxis(*this, attributes, "z_", pad->GetZBinding());
    // Without z the wheel, keys and fine edit leave z alone; the bindings stay enabled.
    if (!z)
        pad->SetFineEditEnabled(false);
    bool result = ApplyScratchPadInput(*this, *pad, attributes);
    if (!x && !y && !z)
        WarnNotConnected(*this, "x, y or z");
    result = ApplyPadControlAttributes(*this, *pad, attributes) && result;

    // Each row ties an attribute name to the setter and getter of its range, so the loop can treat
    // all three axes alike through member pointers.
    const struct {
        const char* name;
        void (CParamScratchPad::*set)(int);
        int (CParamScratchPad::*get)() const;
    } ranges[] = {{"x_pixel_range", &CParamScratchPad::SetXPixelRange, &CParamScratchPad::GetXPixelRange},
                  {"y_pixel_range", &CParamScratchPad::SetYPixelRange, &CParamScratchPad::GetYPixelRange},
                  {"z_pixel_range", &CParamScratchPad::SetZPixelRange, &CParamScratchPad::GetZPixelRange}};
    for (const auto& range : ranges) {
        const int pixels = GetIntAttribute(attributes, range.name, -1);
        // A missing range and an explicit -1 are treated the same: the pad keeps its own default
        // and no value is exposed for that axis.
        if (pixels == -1)
            continue;
        (pad->*range.set)(PlotElements::ScaleToPixels(pixels, GetPixelScale()));
        CElementValue value;
        // The exposed value carries the same name as the attribute, for example "x_pixel_range".
        value.name = range.name;
        value.max = INT_MAX;
        value.info = CElementValue::kParamInfo;
        // The pad pointer and the member pointer are captured by value. The table and the loop
        // variable end with this function, so a reference to them would dangle if the getter ran
        // later.
        value.get = [pad, get = range.get] { return static_cast<double>((pad->*get)()); };
        // Works in the pad's own units: the attribute was multiplied out to pixels once above, and
        // a value set here is not scaled again. When ToCount refuses the number, the range stays
        // as it was.
        value.set = [pad, set = range.set](double v) {
            int count = 0;
            if (PlotElements::ToCount(v, count))
                (pad->*set)(count);
        };
        result = PlotElements::ExposeElementValue(*this, *pad, attributes, value) && result;
    }
    result = ExposePushedState(pad->GetPushableState(), attributes) && result;
    return PlotElements::PlaceSizedWidget(*this, *pad, attributes, true) && result;
}

bool CSkinUIElementsHandler::StartXYCurvesGraph(const Attributes& attributes)
{
    using namespace PadElements;
    PushElementState(attributes, false);
    auto* graph = new CXYCurvesViewer();
    // Each curve is optional and has its own viewer, so a graph may name one, both or neither.
    if (attributes.GetAttribute("x_curve_id"))
        QueueControlConnection<DataModel::Objects::IConstCaptureCurve>(attributes, "x_curve_id", graph->GetXViewer());
    if (attributes.GetAttribute("y_curve_id"))
        QueueControlConnection<DataModel::Objects::IConstCaptureCurve>(attributes, "y_curve_id", graph->GetYViewer());
    // The viewers' attributes are told apart by a dotted prefix, "x_curve." and "y_curve.", unlike
    // the underscore used for the pad axes.
    bool result = ApplyXYViewerAttributes(graph->GetXViewer(), attributes, "x_curve.");
    result = ApplyXYViewerAttributes(graph->GetYViewer(), attributes, "y_curve.") && result;

    // The getters and setters below refer to this object through the graph, so the graph has to
    // outlive the values exposed from it.
    CXYCurvesGraphics& graphics = graph->GetXYGraphics();
    std::uint8_t textColor[3], color[3];
    // The current text colour is converted first because it is the fallback when the element gives
    // no "color".
    PlotElements::TextColorToRGB(GetTextColor(), textColor);
    PlotElements::ReadColor(attributes, "color", textColor, color);
    graphics.SetColor(color);
    graphics.SetPenStyle(ParseDashStyle(attributes, "pen_style"));
    graphics.SetGraphStyle(IsAttributeEqual(attributes, "graph_style", "curve") ? CXYCurvesGraphics::kCurve
                                                                                : CXYCurvesGraphics::kDots);
    // On unless the skin explicitly says false, whereas the graph style above needs the exact word
    // "curve" to leave its default of dots.
    graphics.SetAntiAlias(!IsAttributeFalse(attributes, "anti_alias"));
    graphics.SetAntiAliasMode(IsAttributeEqual(attributes, "anti_alias_mode", "fast") ? 4 : 6);
    graphics.SetLineWidth(GetPixelScale() * GetFloatAttribute(attributes, "line_width", 1.0f));
    // 1024 positions if nothing is given; a negative count such as -5 becomes 0.
    graphics.SetPositionsCount(std::max(GetIntAttribute(attributes, "positions_count", 1024), 0));

    // The five entries are local, but their functions refer to the graphics object and not to this
    // array. The array size has to match the entries filled in below.
    CElementValue values[5];
    values[0].name = "x_extra_pixels";
    values[0].get = [&graphics] { return graphics.GetXExtraPixels(); };
    values[1].name = "y_extra_pixels";
    values[1].get = [&graphics] { return graphics.GetYExtraPixels(); };
    // These two only report: they get no set function, and the graphics' changed event is supplied
    // so that a new value can be noticed.
    for (CElementValue* extra : {&values[0], &values[1]}) {
        extra->max = INT_MAX;
        extra->changed = &graphics.GetChangedEventProvider();
    }
    values[2].name = "anti_alias";
    values[2].type = DataModel::kParamTypeBoolean;
    values[2].max = 1;
    // The texts follow the numeric values in order, so 0 reads "Off" and 1 reads "On", matching
    // what the getter returns.
    values[2].valueTexts = "Off;On";
    values[2].info = CElementValue::kObjectInfo;
    values[2].get = [&graphics] { return graphics.GetAntiAlias() ? 1.0 : 0.0; };
    // Halfway and above counts as on: 0.5 switches anti-aliasing on and 0.4 switches it off.
    values[2].set = [&graphics](double v) { graphics.SetAntiAlias(v >= 0.5); };
    values[3].name = "graph_style";
    values[3].max = 1;
    values[3].valueTexts = "Dots;Curve";
    values[3].info = CElementValue::kObjectInfo;
    // Hands out the enumerator's own number, so the texts "Dots;Curve" fit only while kDots is 0
    // and kCurve is 1. Reordering the enum would break this pairing.
    values[3].get = [&graphics] { return static_cast<double>(graphics.GetGraphStyle()); };
    values[3].set = [&graphics](double v) {
        graphics.SetGraphStyle(v >= 0.5 ? CXYCurvesGraphics::kCurve : CXYCurvesGraphics::kDots);
    };
    values[4].name = "positions_count";
    values[4].max = INT_MAX;
    values[4].info = CElementValue::kParamInfo;
    values[4].get = [&graphics] { return static_cast<double>(graphics.GetPositionsCount()); };
    // A number that ToCount refuses is dropped and the present count stays.
    values[4].set = [&graphics](double v) {
        int count = 0;
        if (PlotElements::ToCount(v, count))
            graphics.SetPositionsCount(count);
    };
    // Runs after the attributes have been applied, so the getters already give the skin's
    // settings. The loop goes on after a failure, and the exposed values are set up before the
    // graph is placed.
    for (const CElementValue& value : values)
        result = PlotElements::ExposeElementValue(*this, *graph, attributes, value) && result;
    return PlotElements::PlaceSizedWidget(*this, *graph, attributes, false) && result;
}

void CSkinUIElementsHandler::RegisterPadElements()
{
    using H = CSkinUIElementsHandler;
    // A new pad element needs one row here with its start handler; the loop registers the shared
    // end handler with it, so the two cannot get out of step.
    const struct {
        const char* name;
        bool (H::*start)(const Attributes&);
    } elements[] = {{"XY_PARAM_PAD", &H::StartXYParamPad},
                    {"XY_ZOOM_SELECT_PAD", &H::StartXYZoomSelectPad},
                    {"XYZ_IMAGE_PARAM_JOYSTICK", &H::StartXYZImageParamJoystick},
                    {"XYZ_PARAM_CLICK_PAD", &H::StartXYZParamClickPad},
                    {"XYZ_PARAM_SCRATCH_PAD", &H::StartXYZParamScratchPad},
                    {"XY_CURVES_GRAPH", &H::StartXYCurvesGraph}};
    for (const auto& element : elements) {
        m_parser.RegisterElementStartHandler(element.name, this, element.start);
        m_parser.RegisterElementEndHandler(element.name, this, &H::EndWidget);
    }
}

} // namespace Corvel::AppEngine
