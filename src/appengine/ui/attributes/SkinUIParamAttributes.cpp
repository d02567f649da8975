// The attributes every parameter control and viewer shares: how the value maps to a position
// (positions, response curve, reverse, zoom, offset, scale), the fine ratio of editable controls,
// and the live settings published as model objects named by the element's "id", a point and the
// setting's name, each only when the skin uses it.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/text/StringFunctions.h"
#include "datamodel/bindings/ParamViewer.h"
#include "datamodel/bindings/PlotViewers.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "math/ResponseCurves.h"
#include "skincontrols/buttons/PushableWidgetState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace Corvel::AppEngine {

using DataModel::Controls::ICurveViewer;
using DataModel::Controls::IParamControl;
using DataModel::Controls::IParamViewer;
using DataModel::Controls::IParamViewerConfig;
using DataModel::Controls::ISurfaceViewer;
using DataModel::Objects::CParamInfo;

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ParamAttributes {

// A null prefix counts as empty, so an element with a single set of attributes uses the plain
// names, while "x_" and "zoom" give "x_zoom".
std::string ParamAttributeName(const char* prefix, const char* name) { return std::string(Core::OrEmpty(prefix)) + name; }

// The largest zoom a skin may publish: at least 1, and finite.
double MaxZoomAttribute(const Containers::IConstNamedAttributes& attributes, const std::string& name)
{
    const double value = GetDoubleAttribute(attributes, name.c_str(), 10.0);
    // NaN has to be caught first, because std::clamp would pass it through and the range would
    // have no usable upper end.
    if (std::isnan(value))
        return 10.0;
    // With the lower bound at 1 the published range, which starts at 1, cannot be reversed: 0.5
    // gives 1, and infinity gives 1e12.
    return std::clamp(value, 1.0, 1e12);
}

// A model value as a positions count: toward zero, within the int range (NaN: continuous).
int PositionsCountOf(double value)
{
    // The test must come before the cast, since converting NaN to int is undefined behaviour and
    // std::clamp does not remove it.
    if (std::isnan(value))
        return -1;
    // For example, 4.9 gives 4, -7 gives -1 and 1e12 gives INT_MAX. Clamping while the value is
    // still a double keeps the cast defined.
    return static_cast<int>(std::clamp(std::trunc(value), -1.0, static_cast<double>(INT_MAX)));
}

// The full identifier of a setting the skin uses ("id.name"); empty without an id or when unused.
std::string UsedSettingId(CSkinModelFactory& factory, const Containers::IConstNamedAttributes& attributes,
                          const std::string& name)
{
    // An element without an id has no name to publish under, so its settings count as unused.
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id))
        return {};
    std::string full = std::string(id) + "." + name;
    // Callers test the result for emptiness before building a descriptor, so an unused setting
    // costs no more than this lookup.
    return factory.IsRequired(full.c_str()) ? full : std::string();
}

} // namespace ParamAttributes

using namespace ParamAttributes;

// First applies the skin's fixed attributes to the configuration, then publishes the settings in
// use, so that the published defaults already reflect those attributes. A failure is remembered
// but does not stop the rest, so the remaining settings are still configured and published.
bool CSkinUIElementsHandler::ApplyParamViewerAttributes(IParamViewerConfig& config, const Attributes& attributes,
                                                        const char* prefix)
{
    // The lambda keeps the caller's pointer. Callers may pass the text of a temporary string,
    // which lives until the call ends, so neither the lambda nor the prefix may be stored for
    // later.
    const auto name = [prefix](const char* base) { return ParamAttributeName(prefix, base); };
    // Both a missing attribute and an explicit -1 leave the configuration's own count untouched.
    const int positions = GetIntAttribute(attributes, name("positions_count").c_str(), -1);
    if (positions != -1)
        config.SetPositionsCount(positions);
    config.SetResponseCurve(DataModel::ReadResponseCurveAttribute(attributes, name("response_curve").c_str()));
    config.SetReverse(IsAttributeTrue(attributes, name("reverse").c_str()));
    bool result = true;
    const std::string reverseId = UsedSettingId(m_modelFactory, attributes, name("reverse"));
    if (!reverseId.empty()) {
        // The default is read back from the configuration, so it has to follow the SetReverse call
        // above.
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, config.IsReversed() ? 1 : 0, reverseId.c_str());
        info.SetValueToText(new DataModel::Objects::CEnumToText("normal;reverse", 0), true);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, name("reverse.").c_str());
        auto* wrapper = DataModel::CreateCaptureValueWrapper(&config, AsConst(info), &IParamViewerConfig::IsReversed,
                                                             &IParamViewerConfig::SetReverse,
                                                             &config.GetReverseChangedEventProvider());
        // AddObject stands to the left of the operator on purpose: with the operands swapped, an
        // earlier failure would skip the call and leave the setting unpublished. The same order is
        // kept for the settings below.
        result = m_modelFactory.GetModel().AddObject(reverseId.c_str(), wrapper, &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    // Zoom and offset are set even when the skin gives no attribute, so 1 and 0 replace whatever
    // the configuration held before. A caller with other starting values must set them after this
    // call.
    config.SetZoom(GetDoubleAttribute(attributes, name("zoom").c_str(), 1.0));
    config.SetOffset(GetDoubleAttribute(attributes, name("offset").c_str(), 0.0));
    config.EnablePositionsZoom(IsAttributeTrue(attributes, name("enable_positions_zoom").c_str()));
    config.SetPositionsZoomBaseFactor(GetIntAttribute(attributes, name("positions_zoom_base_factor").c_str(), 1));
    config.SetMaxPositionsZoom(GetIntAttribute(attributes, name("max_positions_zoom").c_str(), -1));
    config.SetLogScale(IsAttributeEqual(attributes, name("scale").c_str(), "log"));
    // On unless the skin explicitly says false, the opposite of the reverse and positions zoom
    // flags, which need an explicit true.
    config.SetUseParameterCurve(!IsAttributeFalse(attributes, name("use_parameter_curve").c_str()));

    ISkinModel& model = m_modelFactory.GetModel();
    ISkinModelExposure* used = &m_modelFactory.GetRequiredObjects();
    using C = IParamViewerConfig;
    const std::string countId = UsedSettingId(m_modelFactory, attributes, name("positions_count"));
    if (!countId.empty()) {
        // A continuous configuration (-1) shows 0: no count of positions.
        CParamInfo info(DataModel::kParamTypeInteger, 0, INT_MAX, std::max(config.GetPositionsCount(), 0), countId.c_str());
        result = m_modelFactory.ApplyParamInfoAttributes(info, attributes, name("positions_count.").c_str()) && result;
        // A count reads as a whole number unless the skin gives its own format.
        if (!attributes.GetAttribute(name("positions_count.value_format").c_str()))
            info.SetValueToText(new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"), true);
        // Reading and writing are not mirror images: a continuous configuration reads as 0, while
        // a written NaN becomes -1 and makes it continuous. A written 7.9 becomes 7.
        auto* wrapper = DataModel::CreateCaptureValueWrapper(
            &config, AsConst(info), [](C* c) { return static_cast<double>(std::max(c->GetPositionsCount(), 0)); },
            [](C* c, double count) { c->SetPositionsCount(PositionsCountOf(count)); }, &config.GetChangedEventProvider());
        result = model.AddObject(countId.c_str(), wrapper, used, 1) && result;
    }
    const std::string zoomId = UsedSettingId(m_modelFactory, attributes, name("zoom"));
    if (!zoomId.empty()) {
        // The range starts at 1, the unzoomed state, and ends at the skin's maximum, 10 if none is
        // given. The zoom attribute was applied above without this limit.
        CParamInfo info(DataModel::kParamTypeReal, 1, MaxZoomAttribute(attributes, name("max_zoom")), config.GetZoom(),
                        zoomId.c_str());
        result = m_modelFactory.ApplyParamInfoAttributes(info, attributes, name("zoom.").c_str()) && result;
        auto* wrapper = DataModel::CreateCaptureValueWrapper(&config, AsConst(info), &C::GetZoom, &C::SetZoom,
                                                             &config.GetZoomChangedEventProvider());
        result = model.AddObject(zoomId.c_str(), wrapper, used, 1) && result;
    }
    const std::string offsetId = UsedSettingId(m_modelFactory, attributes, name("offset"));
    if (!offsetId.empty()) {
        // The offset is a fraction from 0 to 1, and the narrower info reader is used so that the
        // skin cannot change this range.
        CParamInfo info(DataModel::kParamTypeReal, 0, 1, config.GetOffset(), offsetId.c_str());
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, name("offset.").c_str()) && result;
        auto* wrapper = DataModel::CreateCaptureValueWrapper(&config, AsConst(info), &C::GetOffset, &C::SetOffset,
                                                             &config.GetOffsetChangedEventProvider());
        result = model.AddObject(offsetId.c_str(), wrapper, used, 1) && result;
    }
    return result;
}

// Adds what an editable control needs on top of the shared viewer attributes: the fine ratio, a
// writable position and gesture tracking. The prefix is passed on, so the attributes of a prefixed
// control keep one naming scheme.
bool CSkinUIElementsHandler::ApplyParamControlAttributes(IParamControl& control, const Attributes& attributes,
                                                         const char* prefix)
{
    bool result = ApplyParamViewerAttributes(control, attributes, prefix);
    // The ratio is 10 unless the skin gives another one.
    control.SetFineFactor(GetIntAttribute(attributes, ParamAttributeName(prefix, "fine_ratio").c_str(), 10));
    const std::string valueId = UsedSettingId(m_modelFactory, attributes, ParamAttributeName(prefix, "value"));
    if (!valueId.empty()) {
        // A real position, not an integer: a skin that writes 0.25 means a quarter of the way.
        CParamInfo info(DataModel::kParamTypeReal, 0, 1, control.GetPosition(), valueId.c_str());
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, ParamAttributeName(prefix, "value.").c_str()) && result;
        // The wrapper reads and writes the position, not the parameter's own value, so response
        // curve and reversal stay the control's concern.
        auto* wrapper = DataModel::CreateCaptureValueWrapper(
            &control, AsConst(info), [](IParamControl* c) { return c->GetPosition(); },
            [](IParamControl* c, double position) { c->SetPosition(position); }, &control.GetPositionChangedEventProvider(),
            &control);
        result = m_modelFactory.GetModel().AddObject(valueId.c_str(), wrapper, &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    // Done whether or not the value is published, because a control can be dragged without the
    // skin using its name.
    FollowGestures(control);
    return result;
}

// The counterpart of ApplyParamControlAttributes for displays. It passes no prefix, sets no fine
// ratio and follows no gestures.
bool CSkinUIElementsHandler::ApplyParamMeterAttributes(IParamViewer& viewer, const Attributes& attributes)
{
    bool result = ApplyParamViewerAttributes(viewer, attributes, nullptr);
    const std::string valueId = UsedSettingId(m_modelFactory, attributes, "value");
    if (!valueId.empty()) {
        // The position is published read-only, and the descriptor stays constant because no info
        // attributes are applied to it.
        const CParamInfo info(DataModel::kParamTypeReal, 0, 1, viewer.GetPosition(), valueId.c_str());
        auto* wrapper = DataModel::CreateConstCaptureValueWrapper(&viewer, AsConst(info), &IParamViewer::GetPosition,
                                                                  &viewer.GetPositionChangedEventProvider());
        result = m_modelFactory.GetModel().AddObject(valueId.c_str(), wrapper, &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    return result;
}

// Treats the two axes as independent viewer configurations by extending the prefix. An empty
// prefix gives names such as "x_zoom" and "y_zoom"; a prefix "a_" gives "a_x_zoom" and "a_y_zoom".
// The published identifiers follow the same pattern, so the axes cannot clash.
bool CSkinUIElementsHandler::ApplyXYViewerAttributes(ICurveViewer& viewer, const Attributes& attributes, const char* prefix)
{
    bool result = ApplyParamViewerAttributes(viewer.GetXConfig(), attributes, ParamAttributeName(prefix, "x_").c_str());
    // The second axis is configured even if the first one failed, because the call comes before
    // the earlier result is tested.
    result = ApplyParamViewerAttributes(viewer.GetYConfig(), attributes, ParamAttributeName(prefix, "y_").c_str()) && result;
    viewer.SetVertical(IsAttributeEqual(attributes, "orientation", "vertical"));
    const std::string name = ParamAttributeName(prefix, "orientation");
    const std::string orientationId = UsedSettingId(m_modelFactory, attributes, name);
    if (!orientationId.empty()) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, viewer.IsVertical() ? 1 : 0, orientationId.c_str());
        info.SetValueToText(new DataModel::Objects::CEnumToText("horizontal;vertical", 0), true);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, (name + ".").c_str()) && result;
        auto* wrapper = DataModel::CreateCaptureValueWrapper(&viewer, AsConst(info), &ICurveViewer::IsVertical,
                                                             &ICurveViewer::SetVertical,
                                                             &viewer.GetDisplayChangedEventProvider());
        result = m_modelFactory.GetModel().AddObject(orientationId.c_str(), wrapper, &m_modelFactory.GetRequiredObjects(),
                                                     1) &&
                 result;
    }
    return result;
}

// Extends the two-axis scheme with a "z_" prefix. It handles axis settings alone and reads no
// orientation.
bool CSkinUIElementsHandler::ApplyXYZViewerAttributes(ISurfaceViewer& viewer, const Attributes& attributes,
                                                      const char* prefix)
{
    bool result = ApplyParamViewerAttributes(viewer.GetXConfig(), attributes, ParamAttributeName(prefix, "x_").c_str());
    result = ApplyParamViewerAttributes(viewer.GetYConfig(), attributes, ParamAttributeName(prefix, "y_").c_str()) && result;
    return ApplyParamViewerAttributes(viewer.GetZConfig(), attributes, ParamAttributeName(prefix, "z_").c_str()) && result;
}

bool CSkinUIElementsHandler::ExposePushedState(DataModel::GUIWidgets::CPushableWidgetState& state,
                                               const Attributes& attributes)
{
    // Both a missing id and an unused name end here with true, since there is nothing to publish
    // and nothing has failed.
    const std::string pushedId = UsedSettingId(m_modelFactory, attributes, "pushed");
    if (pushedId.empty())
        return true;
    using S = DataModel::GUIWidgets::CPushableWidgetState;
    CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, state.IsPushed() ? 1 : 0, "Pushed");
    info.SetValueToText(new DataModel::Objects::CEnumToText("up;down", 0), true);
    // The constant wrapper lets a skin react to the button going up or down without being able to
    // push it.
    auto* wrapper = DataModel::CreateConstCaptureValueWrapper(&state, AsConst(info), &S::IsPushed,
                                                              &state.GetPushedChangedEventProvider());
    return m_modelFactory.GetModel().AddObject(pushedId.c_str(), wrapper, &m_modelFactory.GetRequiredObjects(), 1);
}

// Registers the control with the build context and queues the matching removal as a disconnect
// command, so the two stay paired. The command keeps references, not copies, so both the control
// and the context must still exist when it runs.
void CSkinUIElementsHandler::FollowGestures(const Core::IConstCapture& control)
{
    struct CStopFollowing : Core::ICommand {
        CStopFollowing(ISkinUI& skin, const Core::IConstCapture& control) : skin(skin), control(control) {}
        void Execute() override { skin.RemoveCapturingControl(control); }
        ISkinUI& skin;
        const Core::IConstCapture& control;
    };
    m_buildContext.AddCapturingControl(control);
    // Queued right after the registration, so that a registered control cannot be left without its
    // removal.
    AddDisconnectCommand(new CStopFollowing(m_buildContext, control));
}

} // namespace Corvel::AppEngine
