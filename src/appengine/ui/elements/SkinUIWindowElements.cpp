// Window and widget elements that open native windows: WINDOW, a top-level window of the skin
// whose content is a WIDGET, and VELDRA_WINDOW, whose content is a skin of its own; their style,
// title, opacity, visibility, modality and position, published as model objects.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/actions/SkinUIOpenCommands.h"
#include "appengine/ui/widget/SkinWindowController.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/windows/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Corvel::AppEngine {

using DataModel::Objects::CParamInfo;

namespace {

// Once its native window exists, the skin's host shows the window on its display.
class CPresentWindowCommand : public Core::TIReturnCommand<bool> {
public:
    // Keeps references only, so the skin and the window must both outlive the command.
    CPresentWindowCommand(ISkinUI& skin, GUI::IWindow& window) : m_skin(skin), m_window(window) {}
    bool Execute() override
    {
        // A null handle means that the native window was not created, for instance because the
        // command ran too early. The command then reports failure and presents nothing.
        if (m_window.GetHandle() == nullptr)
            return false;
        m_skin.PresentWindow(m_window);
        return true;
    }

private:
    ISkinUI& m_skin;
    GUI::IWindow& m_window;
};

// The window's content: the light widgets of the WIDGET inside it, in a native widget that fills
// the window's client area at the content's size.
class COpenContentCommand : public Core::TIReturnCommand<bool> {
public:
    // Holds references to objects that must still exist when the open list runs, which is after
    // the element has been parsed.
    COpenContentCommand(GUI::CLightWidgetAdapter& adapter, GUI::IWindow& window) : m_adapter(adapter), m_window(window) {}
    bool Execute() override
    {
        if (m_window.GetHandle() == nullptr)
            return false;
        // An adapter that already has a native widget is not created again, so running the command
        // a second time only brings the size up to date.
        if (m_adapter.GetHandle() == nullptr && !m_adapter.CreateInWindow(m_window))
            return false;
        // The size is read when the command runs, not when it is queued, so it includes what the
        // content's children added to the root in the meantime.
        m_adapter.SetSize(m_adapter.GetRootWidget()->GetSize());
        return true;
    }

private:
    GUI::CLightWidgetAdapter& m_adapter;
    GUI::IWindow& m_window;
};

// The content of a window takes the element's attributes except those of the window itself,
// under the window's id followed by ".content", and always takes the mouse.
Containers::CNamedAttributes MakeContentAttributes(const Containers::IConstNamedAttributes& attributes)
{
    // Works on a copy, because the window still needs the attributes that are removed below.
    Containers::CNamedAttributes content(attributes);
    // An id of "main" becomes "main.content", which keeps the content's objects apart from the
    // window's own, such as "main.visible". A missing or empty id is left as it is.
    if (const char* id = attributes.GetAttribute("id"); id && *id)
        content.SetAttribute("id", (std::string(id) + ".content").c_str());
    // Left in place, these would act twice, once on the window and once on its content: an opacity
    // of 0.5, for example, would also be read by the content's element.
    for (const char* name : {"display", "visible", "opacity", "h_position", "v_position"})
        content.RemoveAttribute(name);
    content.SetAttribute("mouse_sensitive", "true");
    return content;
}

// "40%" is 0.4, "0.4" too; clamped to 0..1.
double ReadOpacity(const Containers::IConstNamedAttributes& attributes)
{
    // The attribute must be present, since strchr may not be given a null pointer. The caller
    // checks this first.
    const char* text = attributes.GetAttribute("opacity");
    const bool percent = std::strchr(text, '%') != nullptr;
    // The fallbacks 100 and 1 both mean fully opaque, each on its own scale. "150%" gives 1.5 and
    // is then clamped to 1.
    double value = percent ? GetDoubleAttribute(attributes, "opacity", 100.0) * 0.01 : GetDoubleAttribute(attributes, "opacity", 1.0);
    // The clamp would let a NaN through. Infinities are treated the same way, so even a negative
    // one gives an opaque window instead of an invisible one.
    if (!std::isfinite(value))
        value = 1.0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// Builds the whole set of flags from zero and hands it over in one call, so every style has to be
// listed here, including those that are on by default.
void CSkinUIElementsHandler::ApplyWindowStyleAttributes(GUI::CGenericWindow& window, const Attributes& attributes)
{
    using W = GUI::CGenericWindow;
    std::uint32_t flags = 0;
    const auto on = [&](const char* name, bool byDefault, std::uint32_t flag) {
        // A style that is on by default is cleared only by a false value, and one that is off by
        // default is set only by a true value. An unrecognised value therefore leaves the default
        // in force.
        const bool set = byDefault ? !IsAttributeFalse(attributes, name) : IsAttributeTrue(attributes, name);
        if (set)
            flags |= flag;
    };
    on("enable_close", true, W::kEnableClose);
    on("enable_minimize", true, W::kEnableMinimize);
    on("enable_maximize", true, W::kEnableMaximize);
    on("borderless", false, W::kBorderless);
    on("enable_sys_menu", true, W::kEnableSysMenu);
    on("enable_titlebar", true, W::kEnableTitleBar);
    on("floating", false, W::kFloating);
    on("enable_resize", false, W::kEnableResize);
    window.SetFlags(flags);
}

// Creates the window's controller and moves the attributes into it or into the window. It also
// switches the current open list: the controller's Open goes on the enclosing list, and the
// controller's own list is then pushed for the commands that follow. EndWindow has to pop it.
bool CSkinUIElementsHandler::ApplyWindowAttributes(GUI::CGenericWindow& window, const Attributes& attributes)
{
    auto* controller = new CWindowController(window);
    m_modelFactory.GetModel().AddDisconnectable(controller, 1);
    // Visibility and modality are set only when the skin names them, so the controller's own
    // defaults hold otherwise.
    if (attributes.GetAttribute("visible"))
        controller->SetVisible(!IsAttributeFalse(attributes, "visible"));
    if (attributes.GetAttribute("modal"))
        controller->SetModal(IsAttributeTrue(attributes, "modal"));
    // The test for null and empty is also what makes the call to ReadOpacity valid.
    if (const char* opacity = attributes.GetAttribute("opacity"); opacity && *opacity)
        window.SetOpacity(static_cast<float>(ReadOpacity(attributes)));
    window.SetTitle(attributes.GetAttribute("title"));
    // Taken before the controller's list is pushed below. Fetched after that, it would be the
    // controller's own list, and the command that opens the controller would wait on the very list
    // it is meant to open.
    ISkinWidgetOpenList* list = GetCurrentOpenList();
    if (!IsPartialBuild() && list)
        list->AddOpenCommand(new Core::TReturnCommand<CWindowController, bool>(controller, &CWindowController::Open));
    controller->SetHPosition(GetDoubleAttribute(attributes, "h_position", CWindowController::kUnset));
    controller->SetVPosition(GetDoubleAttribute(attributes, "v_position", CWindowController::kUnset));
    controller->SetResetPositionOnClose(IsAttributeTrue(attributes, "reset_position_on_close"));
    // A partial build pushes nothing here, and EndWindow makes the same test before it pops. The
    // two conditions must stay alike, or the stack of lists gets out of step.
    if (!IsPartialBuild())
        PushOpenList(&controller->GetOpenList());
    const char* id = attributes.GetAttribute("id");
    // Comes last because the properties take their starting values from the window and the
    // controller as the attributes above left them. A window without an id has no names to publish
    // under, which counts as success.
    return !id || !*id || ExposeWindowProperties(*controller, window, attributes, id);
}

// Publishes properties as model objects named after the window, such as "main.opacity" for the id
// "main", but only those that the skin's required objects report as exposed. The first failure
// ends the method, and objects added before it stay in the model.
bool CSkinUIElementsHandler::ExposeWindowProperties(CWindowController& controller, GUI::IWindow& window,
                                                    const Attributes& attributes, const char* id)
{
    ISkinModel& model = m_modelFactory.GetModel();
    ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
    const auto name = [id](const char* property) { return std::string(id) + "." + property; };
    using W = GUI::IWindow;
    using C = CWindowController;
    // Covers the on/off properties that live in the controller. It returns true for a property
    // that is not exposed, so callers need to react to real failures only.
    const auto boolean = [&](const char* property, double value, auto getter, auto setter, Core::IEventProvider* changed) {
        const std::string n = name(property);
        if (!used.IsExposed(n.c_str()))
            return true;
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, value, n.c_str());
        return m_modelFactory.ApplyObjectInfoAttributes(info, attributes, property) &&
               model.AddObject(n.c_str(), DataModel::CreateCaptureValueWrapper(&controller, AsConst(info), getter, setter, changed),
                               &used, 1);
    };

    // Focus belongs to the window, not to the controller, so it cannot use the helper above. Its
    // starting value is 0. The parameter carries doubles, and 0.5 and above count as on.
    if (const std::string n = name("focus"); used.IsExposed(n.c_str())) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, 0, n.c_str());
        if (!m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "focus") ||
            !model.AddObject(n.c_str(),
                             DataModel::CreateCaptureValueWrapper(
                                 &window, AsConst(info), [](W* w) { return w->HasFocus() ? 1.0 : 0.0; },
                                 [](W* w, double value) { w->SetFocus(value >= 0.5); }, &window.GetFocusChangedEventProvider()),
                             &used, 1))
            return false;
    }
    // The starting value is read back from the window, so it includes an "opacity" attribute
    // applied earlier. The parameter is a double and the window stores a float, hence the casts.
    if (const std::string n = name("opacity"); used.IsExposed(n.c_str())) {
        CParamInfo info(DataModel::kParamTypeReal, 0, 1, window.GetOpacity(), n.c_str());
        if (!m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "opacity") ||
            !model.AddObject(n.c_str(),
                             DataModel::CreateCaptureValueWrapper(
                                 &window, AsConst(info), [](W* w) { return static_cast<double>(w->GetOpacity()); },
                                 [](W* w, double value) { w->SetOpacity(static_cast<float>(value)); },
                                 &window.GetOpacityChangedEventProvider()),
                             &used, 1))
            return false;
    }
    if (!boolean(
            "visible", controller.IsVisible() ? 1 : 0, [](C* c) { return c->IsVisible() ? 1.0 : 0.0; },
            [](C* c, double value) { c->SetVisible(value >= 0.5); }, &controller.GetVisibleChangedEventProvider()))
        return false;
    // Modality is published without a change event, which is why the last argument is null.
    if (!boolean(
            "modal", controller.IsModal() ? 1 : 0, [](C* c) { return c->IsModal() ? 1.0 : 0.0; },
            [](C* c, double value) { c->SetModal(value >= 0.5); }, nullptr))
        return false;
    // The title is a string object, so it takes a CStringInfo with no range, and its wrapper gets
    // no change event.
    if (const std::string n = name("title"); used.IsExposed(n.c_str())) {
        DataModel::Objects::CStringInfo info(n.c_str());
        if (!m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "title") ||
            !model.AddObject(n.c_str(),
                             DataModel::CreateCaptureValueWrapper(
                                 &window, AsConst(info), [](W* w) -> const char* { return w->GetTitle(); },
                                 [](W* w, const char* title) { w->SetTitle(title); }),
                             &used, 1))
            return false;
    }
    // Pairs each position with its member functions and change event, so that both run through the
    // same loop.
    const struct {
        const char* property;
        const char* displayName;
        double (C::*getter)() const;
        void (C::*setter)(double);
        Core::IEventProvider& changed;
    } positions[] = {{"h_position", "H Position", &C::GetHPosition, &C::SetHPosition, controller.GetHPositionChangedEventProvider()},
                     {"v_position", "V Position", &C::GetVPosition, &C::SetVPosition, controller.GetVPositionChangedEventProvider()}};
    for (const auto& p : positions) {
        const std::string n = name(p.property);
        // Skips to the next position rather than leaving the loop, so "v_position" can be
        // published without "h_position".
        if (!used.IsExposed(n.c_str()))
            continue;
        const double current = (controller.*p.getter)();
        // A position not set yet is described by 0, since kUnset only marks the absence of a
        // value. The upper limit is the largest signed 32-bit integer. The display name is given
        // here, while the object itself is still registered under its full name.
        CParamInfo info(DataModel::kParamTypeInteger, 0, 2147483647.0, current == C::kUnset ? 0 : current, p.displayName);
        // Positions are doubles in the controller, and "%.0f" shows them without decimals, so
        // 120.0 reads "120".
        info.SetValueToText(new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"), true);
        if (!m_modelFactory.ApplyObjectInfoAttributes(info, attributes, p.property) ||
            !model.AddObject(n.c_str(),
                             DataModel::CreateCaptureValueWrapper(&controller, AsConst(info), p.getter, p.setter, &p.changed),
                             &used, 1))
            return false;
    }
    return true;
}

// Queues the window's commands on the enclosing open list in a fixed order: creating the native
// window, presenting it, then opening the controller, which ApplyWindowAttributes adds. Presenting
// fails without a handle, so it must not move ahead of the first.
bool CSkinUIElementsHandler::AddWindow(GUI::CGenericWindow& window, const Attributes& attributes)
{
    // The native window comes first, so that the controller finds it when the list opens it.
    QueueOpenWindowCommand(window);
    if (ISkinWidgetOpenList* list = GetCurrentOpenList(); list && !IsPartialBuild())
        list->AddOpenCommand(new CPresentWindowCommand(m_buildContext, window));
    m_buildContext.AddSystemObject(&window);
    ApplyWindowAttributes(window, attributes);
    // The window takes no place in the layout around it; its content starts a layout of its own.
    AddLayoutCell(nullptr, attributes);
    // Fresh records keep the content from seeing the widget and siblings around the window.
    // EndWindow removes them with its second PopWidgetLevel.
    m_parents.push_back(CParentRecord{});
    m_siblings.push_back(CSiblingRecord{});
    return true;
}

bool CSkinUIElementsHandler::StartWindow(const Attributes& attributes)
{
    return StartWindowWithContent(attributes, &CSkinUIElementsHandler::StartWidget);
}

bool CSkinUIElementsHandler::StartSubSkinWindow(const Attributes& attributes)
{
    // A window given no size takes its nested skin's as the content fits it, after each load of
    // that skin (which comes after the window opened); the window follows its content.
    return StartWindowWithContent(attributes, &CSkinUIElementsHandler::StartSubSkin);
}

// Builds the window, then runs the start handler of its content as if that were an element nested
// in it. This leaves two levels and two element states open, one pair for the window and one for
// the content, and EndWindow closes both.
bool CSkinUIElementsHandler::StartWindowWithContent(const Attributes& attributes,
                                                    bool (CSkinUIElementsHandler::*startContent)(const Attributes&))
{
    PushElementState(attributes, true);
    auto* window = new GUI::CGenericWindow();
    window->SetHideOnClose(true);
    // The style is set before AddWindow queues the creation of the native window, so the flags are
    // in place when it opens.
    ApplyWindowStyleAttributes(*window, attributes);
    AddWindow(*window, attributes);
    const Containers::CNamedAttributes content = MakeContentAttributes(attributes);
    const bool result = (this->*startContent)(content);
    // The content is a tree of light widgets of its own, shown in the window by a native widget.
    if (GUI::ILightWidget* root = GetCurrentParent().lightWidget) {
        auto* adapter = new GUI::CLightWidgetAdapter(root, false);
        m_buildContext.AddSystemObject(adapter);
        // This is no longer the list AddWindow started with, because ApplyWindowAttributes has
        // pushed the controller's since. The content is therefore opened after the window exists,
        // as its command requires.
        if (ISkinWidgetOpenList* list = GetCurrentOpenList(); list && !IsPartialBuild())
            list->AddOpenCommand(new COpenContentCommand(*adapter, *window));
    }
    return result;
}

// The skin in the window names its objects under the content's id, as the parse pass will.
bool CSkinUIElementsHandler::PreParseSubSkinWindow(const Attributes& attributes)
{
    // Uses the same function as the parse pass, so both arrive at the same names: a window
    // "editor" yields "editor.content" in each.
    return PreParseSubSkin(MakeContentAttributes(attributes));
}

// Undoes StartWindowWithContent, one handler closing what two start handlers opened.
bool CSkinUIElementsHandler::EndWindow()
{
    // Mirrors the push in ApplyWindowAttributes. Popping in a partial build would remove a list
    // that belongs to an enclosing element.
    if (!IsPartialBuild())
        PopOpenList();
    // The first pair closes the content, the second the window. In each the widget level goes
    // before the element state, the reverse of the order in which they were pushed.
    PopWidgetLevel();
    PopElementState();
    PopWidgetLevel();
    PopElementState();
    return true;
}

// Both elements can share EndWindow because both start through StartWindowWithContent and leave
// the same levels open.
void CSkinUIElementsHandler::RegisterWindowElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("WINDOW", this, &H::StartWindow);
    m_parser.RegisterElementEndHandler("WINDOW", this, &H::EndWindow);
    m_parser.RegisterElementStartHandler("VELDRA_WINDOW", this, &H::StartSubSkinWindow);
    m_parser.RegisterElementEndHandler("VELDRA_WINDOW", this, &H::EndWindow);
}

} // namespace Corvel::AppEngine
