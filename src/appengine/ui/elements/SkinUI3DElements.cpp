// The 3D elements: VIEW_3D, an OpenGL view whose scene the user turns and moves with the mouse,
// and the 3D objects placed in it (COLOR_SURFACE_3D, GRID_3D, XY_CURVES_3D, GL_OBJECT_3D), which
// nest. The handler keeps the open 3D objects on a stack, the view's root at the bottom; a new
// object goes after its parent's earlier children, so that the scene draws in document order.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIPlotSupport.h"
#include "core/text/StringFunctions.h"
#include "datamodel/objects/Action.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/layout/WidgetLayoutCell.h"
#include "gui/opengl/DataObjects3D.h"
#include "gui/opengl/OpenGLWidget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace Corvel::AppEngine {

using DataModel::Objects::CParamInfo;
using GUI::OpenGL::I3DObject;

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace Elements3D {

// What the start of a 3D element pushed, so that its end pops that and no more.
enum ELevel : unsigned { kElementState = 1, kWidgetLevel = 2, k3DObject = 4 };

// A 3D object drawn by a skin script: the render script runs inside the view's drawing, with the
// object's position applied. The script command belongs to the skin model.
class C3DGLScriptObject : public GUI::OpenGL::C3DObjectBase, public virtual Core::IDisconnect {
public:
    // The script may be null, in which case the object takes its place in the scene and draws
    // nothing.
    explicit C3DGLScriptObject(Core::ICommand* renderScript) : m_renderScript(renderScript) {}
    // After this call the object no longer touches the command, so the command may go before the
    // object does.
    void Disconnect() override { m_renderScript = nullptr; }
    // Redraws the view when the object is shown.
    void Invalidate() { NotifyIfVisible(); }

protected:
    void DrawObject() override
    {
        // Null for an object made without a script and after Disconnect, and a redraw can still
        // come in either case.
        if (m_renderScript)
            m_renderScript->Execute();
    }

private:
    // Not owned: the destructor leaves it alone.
    Core::ICommand* m_renderScript;
};

// A finite attribute value, else fallback.
float FiniteFloat(const Containers::IConstNamedAttributes& attributes, const char* name, float fallback)
{
    // The fallback covers three cases: no attribute, a value that is not finite, and a size of
    // 1e30 or more. The limit lies well inside the range of a float, so the cast cannot overflow.
    const double value = GetDoubleAttribute(attributes, name, fallback);
    return std::isfinite(value) && std::fabs(value) < 1e30 ? static_cast<float>(value) : fallback;
}

Graphics::CRGBColor ToRGB(const CColor& color) { return Graphics::CRGBColor{color.red, color.green, color.blue}; }

// Drawing style of a surface: "points" 0, "wireframe" 1, anything else solid (2).
int GetDrawStyleAttribute(const Containers::IConstNamedAttributes& attributes, const char* prefix)
{
    // The prefix may be null, as it is for COLOR_SURFACE_3D, which then reads plain "draw_style";
    // a std::string must not be built from null.
    const std::string name = std::string(Core::OrEmpty(prefix)) + "draw_style";
    if (IsAttributeEqual(attributes, name.c_str(), "points"))
        return DataModel::GUIWidgets::kDrawPoints;
    if (IsAttributeEqual(attributes, name.c_str(), "wireframe"))
        return DataModel::GUIWidgets::kDrawWireframe;
    return DataModel::GUIWidgets::kDrawSolid;
}

} // namespace Elements3D

using namespace Elements3D;

// ---- shared 3D object attributes ----

bool CSkinUIElementsHandler::Apply3DObjectAttributes(I3DObject& object, const Attributes& attributes)
{
    // A percent sign is not a percentage here: "50%" is 50, held to 1.
    const double opacity = GetDoubleAttribute(attributes, "opacity", 1.0);
    // NaN is tested first because clamp would let it through: its comparisons are false for NaN.
    // Such an opacity counts as fully opaque.
    object.SetOpacity(std::isnan(opacity) ? 1.0f : static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    // Only an explicit false hides the object; an absent attribute leaves it visible.
    object.SetVisible(!IsAttributeFalse(attributes, "visible"));
    object.SetPosition(FiniteFloat(attributes, "x_position", 0.0f), FiniteFloat(attributes, "y_position", 0.0f),
                       FiniteFloat(attributes, "z_position", 0.0f));

    const char* id = attributes.GetAttribute("id");
    // Without an id there is no name to publish under, so the object has its looks and nothing
    // more, and that is a success.
    if (Core::IsStringEmpty(id))
        return true;
    ISkinModel& model = m_modelFactory.GetModel();
    ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
    bool result = true;
    if (const std::string n = std::string(id) + ".opacity"; used.IsExposed(n.c_str())) {
        // The default is read back from the object, so the attributes above must be applied first.
        CParamInfo info(DataModel::kParamTypeReal, 0, 1, object.GetOpacity(), n.c_str());
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "opacity.") &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateCaptureValueWrapper(
                                     &object, AsConst(info), [](I3DObject* o) { return static_cast<double>(o->GetOpacity()); },
                                     [](I3DObject* o, double value) {
                                         // A NaN written through the model leaves the opacity as
                                         // it is; other values are held to 0..1, so 1.7 becomes 1.
                                         if (!std::isnan(value))
                                             o->SetOpacity(static_cast<float>(std::clamp(value, 0.0, 1.0)));
                                     }),
                                 &used, 1);
    }
    if (const std::string n = std::string(id) + ".visible"; used.IsExposed(n.c_str())) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, object.IsVisible() ? 1 : 0, n.c_str());
        info.SetValueToText(new DataModel::Objects::CEnumToText("false;true", 0), true);
        // The earlier result comes last in the chain, so "visible" is still published when
        // "opacity" has failed.
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "visible.") &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateCaptureValueWrapper(
                                     &object, AsConst(info), [](I3DObject* o) { return o->IsVisible() ? 1.0 : 0.0; },
                                     [](I3DObject* o, double value) { o->SetVisible(value >= 0.5); }),
                                 &used, 1) &&
                 result;
    }
    return result;
}

// ---- VIEW_3D ----

bool CSkinUIElementsHandler::StartView3D(const Attributes& attributes)
{
    using GUI::OpenGL::CGUI3DObjectViewer;
    // Comes before the check for an outer view, because the end of either kind of view pops this
    // state again.
    PushElementState(attributes, false);
    if (!m_3DObjects.empty()) {
        Log(Core::IMessageLog::kError, "Cannot instantiate a 3D viewer within another");
        // Its end pops its own level of cells, and the objects inside it go nowhere.
        m_cells.push_back(GetCurrentCell());
        // The null entry makes Open3DObject refuse the children of the inner view. Without it they
        // would be added to the outer scene.
        m_3DObjects.push_back(nullptr);
        // There is no kWidgetLevel here, since no widget was added; the end then leaves the widget
        // levels of the outer view alone.
        m_3DElementLevels.push_back(kElementState | k3DObject);
        return false;
    }
    auto* root = new GUI::OpenGL::C3DCompositeObject();
    // The root lies at the bottom of the stack while the view is open, so that the first objects
    // inside find it as their parent.
    m_3DObjects.push_back(root);
    // The skin owns the view once it is placed, which every path below reaches.
    auto* viewer = new CGUI3DObjectViewer(root);

    viewer->SetXRatio(FiniteFloat(attributes, "x_ratio", 1.0f));
    viewer->SetYRatio(FiniteFloat(attributes, "y_ratio", 1.0f));
    viewer->SetZRatio(FiniteFloat(attributes, "z_ratio", 1.0f));
    // These six are kept in variables because each is used twice, as the current view and as the
    // default that a reset returns to. Without attributes the scene is only moved by -2 along z.
    const float tx = FiniteFloat(attributes, "transform.tx", 0.0f);
    const float ty = FiniteFloat(attributes, "transform.ty", 0.0f);
    const float tz = FiniteFloat(attributes, "transform.tz", -2.0f);
    const float rx = FiniteFloat(attributes, "transform.rx", 0.0f);
    const float ry = FiniteFloat(attributes, "transform.ry", 0.0f);
    const float rz = FiniteFloat(attributes, "transform.rz", 0.0f);
    viewer->SetTx(tx);
    viewer->SetTy(ty);
    viewer->SetTz(tz);
    viewer->SetRx(rx);
    viewer->SetRy(ry);
    viewer->SetRz(rz);
    // The user's reset returns to the skin's view.
    viewer->SetDefaultTx(tx);
    viewer->SetDefaultTy(ty);
    viewer->SetDefaultTz(tz);
    viewer->SetDefaultRx(rx);
    viewer->SetDefaultRy(ry);
    viewer->SetDefaultRz(rz);

    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    const double scale = GetPixelScale();
    // A side of -1 means that the layout decides; it becomes 0 here, so that the marker is not
    // scaled as if it were a length.
    const C2DSize pixels(PlotElements::ScaleSide(width == -1 ? 0 : width, scale),
                         PlotElements::ScaleSide(height == -1 ? 0 : height, scale));
    viewer->SetSize(pixels);

    bool result = true;
    const char* id = attributes.GetAttribute("id");
    // Publishing comes after the ratios, turns and moves are set, because it takes their current
    // values as the defaults of the parameters.
    if (!Core::IsStringEmpty(id))
        result = ExposeView3DProperties(*viewer, attributes, id);
    // The call stands first so that the base attributes are applied even when publishing has
    // failed; the view must still reach AddWidget below.
    result = ApplyWidgetBaseAttributes(*viewer, attributes, true) && result;
    C2DSize cell(0, 0);
    // The cell is worked out from the whole pixels, not taken from the attribute, so it matches
    // what the view really covers. At a scale of 0.5 a width of 101 gives 50.5, rounded to 51
    // pixels, and so a cell of 102. A scale that is not positive leaves the cell at 0 by 0 and
    // avoids the division.
    if (scale > 0)
        cell = C2DSize(static_cast<int>(std::round(pixels.width / scale)), static_cast<int>(std::round(pixels.height / scale)));
    // The two comparisons use the attributes and not the pixels, since a written 0 and an absent
    // side both come out as 0 pixels.
    result = AddWidget(viewer, attributes, cell, width == -1, height == -1, true, true) && result;
    // Pushed last, after the element state, the 3D object and the widget that it stands for; the
    // end tag reads it to know what to pop.
    m_3DElementLevels.push_back(kElementState | kWidgetLevel | k3DObject);
    return result;
}

// Walks a table of the view's numbers and then one of its texts, publishing the names the skin
// uses. A failure is remembered and returned at the end, while the remaining names still get their
// turn.
bool CSkinUIElementsHandler::ExposeView3DProperties(GUI::OpenGL::COpenGLWidget& viewer, const Attributes& attributes,
                                                    const char* id)
{
    using V = GUI::OpenGL::COpenGLWidget;
    ISkinModel& model = m_modelFactory.GetModel();
    ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
    const bool persistent = IsAttributeTrue(attributes, "persistent_viewpoint");

    // A parameter over a value of the view; writes are held to the descriptor's range, so that
    // the scene never leaves what the skin allows. The turns and moves change with the user's
    // gestures; the skin may give the moves another range and default.
    struct CViewValue {
        const char* name;
        double min, max;
        float (V::*get)() const;
        void (V::*set)(float);
        Core::IEventProvider* changed; // null: a ratio, which has no event
        // True for the moves, whose range and default are read by ApplyRangeAttributes under the
        // name itself; the others read descriptor attributes under the name and a dot.
        bool ranged;
    };
    // The order matters: the loop below takes the fourth entry as the first of the turns and
    // moves, so a new ratio placed before it needs the index there changed.
    const CViewValue values[] = {
        {"x_ratio", 0, 1, &V::GetXRatio, &V::SetXRatio, nullptr, false},
        {"y_ratio", 0, 1, &V::GetYRatio, &V::SetYRatio, nullptr, false},
        {"z_ratio", 0, 1, &V::GetZRatio, &V::SetZRatio, nullptr, false},
        {"transform.rx", -180, 180, &V::GetRx, &V::SetRx, &viewer.GetRxChangedEventProvider(), false},
        {"transform.ry", -180, 180, &V::GetRy, &V::SetRy, &viewer.GetRyChangedEventProvider(), false},
        {"transform.rz", -180, 180, &V::GetRz, &V::SetRz, &viewer.GetRzChangedEventProvider(), false},
        {"transform.tx", -10, 10, &V::GetTx, &V::SetTx, &viewer.GetTxChangedEventProvider(), true},
        {"transform.ty", -10, 10, &V::GetTy, &V::SetTy, &viewer.GetTyChangedEventProvider(), true},
        {"transform.tz", -20, 0, &V::GetTz, &V::SetTz, &viewer.GetTzChangedEventProvider(), true},
    };
    bool result = true;
    for (const CViewValue& value : values) {
        // Happens once, when the loop gets to "transform.rx" and before any value with a capture
        // is wrapped. It stands ahead of the test for used names, so gestures are followed even if
        // the skin uses none of these values.
        if (&value == &values[3])
            FollowGestures(viewer.GetCapture()); // the user's turns and moves are the skin's gestures
        const std::string n = std::string(id) + "." + value.name;
        if (!used.IsExposed(n.c_str()))
            continue;
        CParamInfo info(DataModel::kParamTypeReal, value.min, value.max, (viewer.*value.get)(), n.c_str());
        const bool described = value.ranged ? m_modelFactory.ApplyRangeAttributes(info, attributes, value.name)
                                            : m_modelFactory.ApplyObjectInfoAttributes(
                                                  info, attributes, (std::string(value.name) + ".").c_str());
        // A skin may give the two limits in reverse order, say 5 and -5. They are sorted because
        // std::clamp requires the lower one first.
        const double min = std::min(info.GetMin(), info.GetMax());
        const double max = std::max(info.GetMin(), info.GetMax());
        // Copied out of the table for the lambdas, which live on in the model after the table, a
        // local of this method, is gone.
        const auto get = value.get;
        const auto set = value.set;
        auto* wrapper = DataModel::CreateCaptureValueWrapper(
            &viewer, AsConst(info), [get](V* v) { return static_cast<double>((v->*get)()); },
            [set, min, max](V* v, double written) {
                // NaN is dropped and the view stays as it was. Other values are held to the sorted
                // limits: with the default range of "transform.rx", 200 becomes 180.
                if (!std::isnan(written))
                    (v->*set)(static_cast<float>(std::clamp(written, min, max)));
            },
            value.changed, value.changed ? &viewer.GetCapture() : nullptr);
        result = described && model.AddObject(n.c_str(), wrapper, &used, 1) && result;
        // Only turns and moves are kept, as they are the entries with an event, and only those the
        // skin uses, since unused names have left the loop body above.
        if (persistent && value.changed)
            m_modelFactory.AddPersistentObject(n.c_str());
    }

    // The driver's texts, known once the view has its context.
    const struct {
        const char* name;
        const char* (V::*get)() const;
    } texts[] = {{"vendor", &V::GetGLVendor}, {"renderer", &V::GetGLRenderer}, {"version", &V::GetGLVersion}};
    // Read-only, and read from the view at each request, so a text asked for early can differ from
    // the one asked for later. No change event is attached.
    for (const auto& text : texts) {
        const std::string n = std::string(id) + "." + text.name;
        if (!used.IsExposed(n.c_str()))
            continue;
        DataModel::Objects::CStringInfo info(n.c_str());
        const auto get = text.get;
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, (std::string(text.name) + ".").c_str()) &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(&viewer, AsConst(info),
                                                                           [get](V* v) { return (v->*get)(); }),
                                 &used, 1) &&
                 result;
    }
    return result;
}

// Needs nothing of its own: the flags pushed by StartView3D tell the shared end what to undo, for
// a placed view as well as for a refused inner one.
bool CSkinUIElementsHandler::EndView3D() { return End3DObject(); }

// ---- 3D objects ----

// An object binds only the model objects the skin names: a grid axis without a descriptor, a
// curve or surface without data draw their empty look.

bool CSkinUIElementsHandler::Open3DObject(I3DObject* object)
{
    // The parent is null in two cases: outside any view, and directly inside a refused inner view,
    // which left a null on the stack.
    I3DObject* parent = m_3DObjects.empty() ? nullptr : m_3DObjects.back();
    if (!parent || !parent->AddObject(object, nullptr)) {
        Log(Core::IMessageLog::kError, "Cannot create 3D Object outside of a 3D Viewer");
        // This method takes over the object whatever happens. After false it is already deleted,
        // so a caller must return without touching it.
        delete object;
        // Zero tells the end of the element to pop nothing. Each start pushes one entry on every
        // path, or the end tags would no longer pair with their elements.
        m_3DElementLevels.push_back(0);
        return false;
    }
    // From here on the object is the parent of the elements nested in it, until its own end tag.
    m_3DObjects.push_back(object);
    m_3DElementLevels.push_back(k3DObject);
    return true;
}

bool CSkinUIElementsHandler::End3DObject()
{
    // An end without an entry changes nothing and is not an error.
    if (m_3DElementLevels.empty())
        return true;
    const unsigned levels = m_3DElementLevels.back();
    m_3DElementLevels.pop_back();
    // The object only leaves the stack of open parents; it is not deleted and stays in the scene.
    if ((levels & k3DObject) && !m_3DObjects.empty())
        m_3DObjects.pop_back();
    if (levels & kWidgetLevel)
        PopWidgetLevel();
    // The element state is the first thing StartView3D pushes, so it is the last to be popped.
    if (levels & kElementState)
        PopElementState();
    return true;
}

bool CSkinUIElementsHandler::StartColorSurface3D(const Attributes& attributes)
{
    using namespace DataModel::GUIWidgets;
    // Made without data; the connection by "surface_id" is queued below. The object is opened
    // before it is set up, because a refused one is deleted at once.
    auto* surface = new C3DColorSurface(nullptr);
    if (!Open3DObject(surface))
        return false;
    bool result = Apply3DObjectAttributes(*surface, attributes);
    if (!Core::IsStringEmpty(attributes.GetAttribute("surface_id")))
        QueueControlConnection<DataModel::Objects::IConstCaptureSurface>(attributes, "surface_id", surface->GetSurfaceViewer());
    result = ApplyXYZViewerAttributes(surface->GetSurfaceViewer(), attributes) && result;
    surface->SetStartColor(ToRGB(GetColorAttribute(attributes, "low_color", CColor{0, 0, 0})));
    surface->SetEndColor(ToRGB(GetColorAttribute(attributes, "high_color", CColor{255, 255, 255})));
    // The null prefix makes it read plain "draw_style".
    surface->SetDrawStyle(GetDrawStyleAttribute(attributes, nullptr));

    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id))
        return result;
    if (const std::string n = std::string(id) + ".draw_style"; m_modelFactory.IsRequired(n.c_str())) {
        // The parameter offers wireframe (1) and solid (2) only. A surface the skin draws as
        // points has style 0, which max lifts to 1 to keep the default inside the range.
        CParamInfo info(DataModel::kParamTypeInteger, kDrawWireframe, kDrawSolid,
                        std::max<int>(surface->GetDrawStyle(), kDrawWireframe), n.c_str());
        info.SetValueToText(new DataModel::Objects::CEnumToText("wireframe;solid", kDrawWireframe), true);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "draw_style.") &&
                 m_modelFactory.GetModel().AddObject(
                     n.c_str(),
                     DataModel::CreateCaptureValueWrapper(
                         surface, AsConst(info), [](C3DColorSurface* s) { return static_cast<double>(s->GetDrawStyle()); },
                         [](C3DColorSurface* s, double value) {
                             // The middle between the two styles decides: 1.4 gives wireframe, 1.5
                             // gives solid, and NaN changes nothing.
                             if (!std::isnan(value))
                                 s->SetDrawStyle(value < 1.5 ? kDrawWireframe : kDrawSolid);
                         }),
                     &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    return result;
}

bool CSkinUIElementsHandler::StartGrid3D(const Attributes& attributes)
{
    auto* grid = new DataModel::GUIWidgets::C3DGrid(nullptr, nullptr, nullptr);
    if (!Open3DObject(grid))
        return false;
    bool result = Apply3DObjectAttributes(*grid, attributes);
    const char* const prefixes[] = {"x_", "y_", "z_"};
    // The axes are independent: each applies its attributes before the earlier result is
    // considered, so a failure on x does not leave y and z without their settings.
    for (int axis = 0; axis < 3; ++axis) {
        DataModel::Controls::CParamViewerConfig& config = grid->GetConfig(axis);
        result = ApplyParamViewerAttributes(config, attributes, prefixes[axis]) && result;
        // The names are "x_param_info_id", "y_param_info_id" and "z_param_info_id".
        const std::string name = std::string(prefixes[axis]) + "param_info_id";
        if (Core::IsStringEmpty(attributes.GetAttribute(name.c_str())))
            continue; // an axis of its own, 0 to 1
        PlotElements::QueueParamInfoConnection(*this, attributes, name.c_str(), config);
    }
    return result;
}

bool CSkinUIElementsHandler::StartXYCurves3D(const Attributes& attributes)
{
    using DataModel::GUIWidgets::C3DXYZCurves;
    auto* curves = new C3DXYZCurves(nullptr, nullptr);
    if (!Open3DObject(curves))
        return false;
    bool result = Apply3DObjectAttributes(*curves, attributes);
    // Each curve is connected by itself, so a skin may give just one of the two.
    for (const auto& [name, viewer] : {std::pair{"x_curve_id", &curves->GetXCurveViewer()}, {"y_curve_id", &curves->GetYCurveViewer()}})
        if (!Core::IsStringEmpty(attributes.GetAttribute(name)))
            QueueControlConnection<DataModel::Objects::IConstCaptureCurve>(attributes, name, *viewer);
    // Both curves read the same set of attributes from this one element, kept apart by the
    // prefixes "x_curve." and "y_curve.".
    result = ApplyXYViewerAttributes(curves->GetXCurveViewer(), attributes, "x_curve.") && result;
    result = ApplyXYViewerAttributes(curves->GetYCurveViewer(), attributes, "y_curve.") && result;
    const std::uint32_t text = GetTextColor();
    // The text colour has red in its low byte: 0x00FF8040 gives red 0x40, green 0x80 and blue
    // 0xFF. It serves when the element has no colour of its own.
    const CColor textColor{static_cast<std::uint8_t>(text & 0xFF), static_cast<std::uint8_t>((text >> 8) & 0xFF),
                           static_cast<std::uint8_t>((text >> 16) & 0xFF)};
    curves->SetColor(ToRGB(GetColorAttribute(attributes, "color", textColor)));
    // The object holds the count to what it can draw.
    curves->SetPositionsCount(std::max(GetIntAttribute(attributes, "positions_count", 1024), 0));

    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id))
        return result;
    if (const std::string n = std::string(id) + ".positions_count"; m_modelFactory.IsRequired(n.c_str())) {
        // The default is the count read back from the object, not the attribute, so it already
        // includes any limit the object has set.
        CParamInfo info(DataModel::kParamTypeInteger, 0, INT_MAX, curves->GetPositionsCount(), n.c_str());
        result = m_modelFactory.ApplyRangeAttributes(info, attributes, "positions_count") &&
                 m_modelFactory.GetModel().AddObject(
                     n.c_str(),
                     DataModel::CreateCaptureValueWrapper(
                         curves, AsConst(info), [](C3DXYZCurves* c) { return static_cast<double>(c->GetPositionsCount()); },
                         [](C3DXYZCurves* c, double value) {
                             int count = 0;
                             // A value that is not finite leaves the count unchanged; 2.5 is
                             // rounded to 3 and a negative value becomes 0.
                             if (PlotElements::ToCount(value, count))
                                 c->SetPositionsCount(count);
                         }),
                     &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    return result;
}

bool CSkinUIElementsHandler::StartGLObject3D(const Attributes& attributes)
{
    // An object that cannot be placed is never made, so its script is not compiled either.
    if (m_3DObjects.empty()) {
        Log(Core::IMessageLog::kError, "Cannot create 3D Object outside of a 3D Viewer");
        // The returns ahead of Open3DObject push the empty entry themselves, because End3DObject
        // takes one off for this element too.
        m_3DElementLevels.push_back(0);
        return false;
    }
    // Only an engine the skin already has: this element makes none.
    IAppScriptEngine* engine = m_modelFactory.GetExistingScriptEngine();
    if (!engine || !engine->RequireNamespace("OpenGL")) {
        Log(Core::IMessageLog::kError, "no script engine available, cannot use script.");
        m_3DElementLevels.push_back(0);
        // Without an engine the object is left out and the error logged, but the element does not
        // count as failed, unlike the cases below.
        return true;
    }
    const char* code = attributes.GetAttribute("render_script");
    if (Core::IsStringEmpty(code)) {
        Log(Core::IMessageLog::kError, "render_script attribute is empty");
        m_3DElementLevels.push_back(0);
        return false;
    }
    // Comes before the script is made, so that what the element requires is already requested when
    // the script is compiled.
    m_modelFactory.AddScriptRequires(attributes.GetAttribute("requires"));
    const char* id = attributes.GetAttribute("id");
    // A prototype item of a collection compiles nothing: its object draws nothing.
    Core::ICommand* script = m_modelFactory.CreateScriptCommand(
        *engine, attributes, "render_script", Core::OrEmpty(id),
        std::string("render script of ") + (Core::IsStringEmpty(id) ? "GL_OBJECT_3D" : id));
    // A null script is accepted only when the factory is not compiling; the object is then made
    // with no script and still takes its place in the scene.
    if (!script && !m_modelFactory.IsNoCompile()) {
        Log(Core::IMessageLog::kError, "render_script could not be compiled");
        m_3DElementLevels.push_back(0);
        return false;
    }
    ISkinModel& model = m_modelFactory.GetModel();
    // Handed over before Open3DObject, so the command has its owner even if the object is refused
    // and deleted.
    if (script)
        AddOwnedObject(&model, script);
    auto* object = new C3DGLScriptObject(script);
    if (!Open3DObject(object))
        return false;
    bool result = Apply3DObjectAttributes(*object, attributes);
    // The model owns the command and the scene holds the object, so the object is registered for
    // Disconnect, which clears its pointer to the command. This must come after Open3DObject has
    // succeeded, or the model would keep a pointer to a deleted object.
    model.AddDisconnectable(object, 0);
    if (Core::IsStringEmpty(id))
        return result;
    if (const std::string n = std::string(id) + ".Invalidate"; m_modelFactory.IsRequired(n.c_str())) {
        // Lets the skin ask for a redraw by calling "id.Invalidate", for instance after changing
        // something the script draws from. The command points straight at the object.
        auto* action = new DataModel::Objects::CAction(new Core::TCommand<C3DGLScriptObject>(object, &C3DGLScriptObject::Invalidate), true);
        action->GetActionInfo().SetName("Invalidate");
        result = model.AddObject(n.c_str(), static_cast<DataModel::Objects::IConstActionWrapper*>(action),
                                 &m_modelFactory.GetRequiredObjects(), 1) &&
                 result;
    }
    return result;
}

void CSkinUIElementsHandler::Register3DElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("VIEW_3D", this, &H::StartView3D);
    m_parser.RegisterElementEndHandler("VIEW_3D", this, &H::EndView3D);
    // The four objects differ only in their start. They share one end, which works from the flags
    // their start pushed and needs no knowledge of the type.
    const struct {
        const char* name;
        bool (H::*start)(const Attributes&);
    } objects[] = {{"XY_CURVES_3D", &H::StartXYCurves3D},
                   {"COLOR_SURFACE_3D", &H::StartColorSurface3D},
                   {"GRID_3D", &H::StartGrid3D},
                   {"GL_OBJECT_3D", &H::StartGLObject3D}};
    // Start and end are registered as a pair: a start without its end would leave an entry on the
    // stack of levels, and later end tags would pop the wrong one.
    for (const auto& object : objects) {
        m_parser.RegisterElementStartHandler(object.name, this, object.start);
        m_parser.RegisterElementEndHandler(object.name, this, &H::End3DObject);
    }
}

} // namespace Corvel::AppEngine
