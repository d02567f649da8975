// The properties and mouse input of a widget published as model objects named by the element's
// "id", a point and the property name, each only when the skin uses that name.

#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIWidgetEvents.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"

#include <cfloat>

namespace Corvel::AppEngine {

using DataModel::Objects::CParamInfo;

namespace {

// The names of the key codes, in code order.
const char* const kKeyNames = "character;Enter;Space;Tab;Esc;Shift;Alt;Cmd;Ctrl;ArrowUp;ArrowDown;ArrowLeft;ArrowRight;"
                              "PgUp;PgDn;Insert;Delete;Backspace;F1;F2;F3;F4;F5;F6;F7;F8;F9;F10;F11;F12;F13;F14;F15;"
                              "F16;F17;F18;F19;F20;unknown";

CParamInfo ExposedParamInfo(DataModel::EParamType type, double min, double max, double value, const std::string& id)
{
    return CParamInfo(type, min, max, value, id.c_str());
}

} // namespace

// Publishes in groups: hover, position, buttons, wheel, keys, focus, opacity. A group that fails
// ends the method with false, and what was added before it stays in the model. An adapter is made
// only when the skin uses one of its names, so an unused input costs no listener.
bool CSkinUIElementsHandler::ExposeWidgetProperties(GUI::IWidgetBase& widget, const Attributes& attributes, const char* id)
{
    ISkinModel& model = m_modelFactory.GetModel();
    ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
    // With the id "knob" and the property "focus" the name is "knob.focus". The id must not be
    // null, since a string is built from it.
    const auto name = [id](const char* property) { return std::string(id) + "." + property; };
    using W = GUI::IWidgetBase;
    bool result = true;

    // The descriptor of this one is fixed at 0 to 1: unlike the other values, it reads no
    // descriptor attributes from the element.
    if (const std::string n = name("mouse_over"); used.IsExposed(n.c_str())) {
        const CParamInfo info = ExposedParamInfo(DataModel::kParamTypeBoolean, 0, 1, 0, n);
        result = model.AddObject(n.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(
                                     &widget, AsConst(info), [](W* w) { return w->IsMouseOver() ? 1.0 : 0.0; },
                                     &widget.GetMouseOverChangedEventProvider()),
                                 &used, 1);
    }
    if (!result)
        return false;

    // The four position names share one adapter, made when the first used name is met. It stays
    // null when the skin uses none of them.
    CWidgetMousePositionWrapper* position = nullptr;
    const struct {
        const char* property;
        double (CWidgetMousePositionWrapper::*getter)() const;
        // Selects the event: the adapter reports x through its main event and y through a second
        // one, so the wrong flag would leave a value without its updates.
        bool y;
    } positions[] = {{"mouse_position.x", &CWidgetMousePositionWrapper::GetX, false},
                     {"mouse_position.y", &CWidgetMousePositionWrapper::GetY, true},
                     {"mouse_screen_position.x", &CWidgetMousePositionWrapper::GetScreenX, false},
                     {"mouse_screen_position.y", &CWidgetMousePositionWrapper::GetScreenY, true}};
    for (const auto& p : positions) {
        const std::string n = name(p.property);
        if (!used.IsExposed(n.c_str()))
            continue;
        if (!position) {
            position = new CWidgetMousePositionWrapper(widget, GetPixelScale());
            // The adapter is handed to the model before any wrapper points to it, so an early
            // return further down does not leave it without an owner.
            AddOwnedObject(&model, position);
        }
        CParamInfo info = ExposedParamInfo(DataModel::kParamTypeReal, -DBL_MAX, DBL_MAX, 0, n);
        // The call stands before "&& result" so that it runs even after an earlier name has
        // failed; the failure is kept and the loop goes on to the next name.
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, p.property) && result;
        Core::IEventProvider* changed = p.y ? &position->GetYChangedEventProvider() : position;
        result = model.AddObject(n.c_str(), DataModel::CreateConstCaptureValueWrapper(position, AsConst(info), p.getter, changed),
                                 &used, 1) &&
                 result;
    }
    if (!result)
        return false;

    if (const std::string n = name("mouse_down"); used.IsExposed(n.c_str())) {
        // The adapter serves twice in the wrapper below, as the object that is read and as the
        // event that announces a change.
        auto* buttons = new CWidgetMouseButtonsState(widget);
        AddOwnedObject(&model, buttons);
        CParamInfo info = ExposedParamInfo(DataModel::kParamTypeReal, 0, 4, 0, n);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "mouse_down") &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(buttons, AsConst(info),
                                                                           &CWidgetMouseButtonsState::GetState, buttons),
                                 &used, 1);
    }
    if (!result)
        return false;

    const std::string up = name("mouse_wheel_up"), down = name("mouse_wheel_down");
    // Either direction is enough to make the adapter, and both then share it. These are events
    // without a value, so they need no descriptor.
    if (used.IsExposed(up.c_str()) || used.IsExposed(down.c_str())) {
        auto* wheel = new CWidgetMouseWheelEventsWrapper(widget);
        AddOwnedObject(&model, wheel);
        if (used.IsExposed(up.c_str()))
            result = model.AddEventObject(up.c_str(), wheel, &used, 0);
        // Keeps a failure of the up event while still trying the down event.
        if (used.IsExposed(down.c_str()))
            result = model.AddEventObject(down.c_str(), &wheel->GetWheelDownEventProvider(), &used, 0) && result;
    }
    if (!result)
        return false;

    // Presses and releases get separate adapters, so "key_pressed.key" and "key_released.key" each
    // hold their own last key.
    for (const bool released : {false, true}) {
        const char* event = released ? "key_released" : "key_pressed";
        const std::string n = name(event), characters = n + ".characters", key = n + ".key";
        // Any of the three names calls for the adapter: a skin may use the key code alone without
        // the event itself.
        if (!used.IsExposed(n.c_str()) && !used.IsExposed(characters.c_str()) && !used.IsExposed(key.c_str()))
            continue;
        // Both passes read the same "handled_keys", so one list limits presses and releases alike.
        // The attribute may be absent; the constructor takes null.
        auto* keys = new CWidgetKeyEventsWrapper(widget, attributes.GetAttribute("handled_keys"), released);
        AddOwnedObject(&model, keys);
        if (used.IsExposed(n.c_str()) && !model.AddEventObject(n.c_str(), keys, &used, 0))
            return false;
        if (used.IsExposed(characters.c_str())) {
            const DataModel::Objects::CStringInfo info(characters.c_str());
            if (!model.AddObject(characters.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(keys, AsConst(info), &CWidgetKeyEventsWrapper::GetCharacters,
                                                                           &keys->GetCharactersChangedEventProvider()),
                                 &used, 1))
                return false;
        }
        // The range matches the 39 entries of kKeyNames: "character" is 0, "Enter" 1, "F1" 18,
        // "F20" 37 and "unknown" 38. A key added to the list moves the codes after it and needs a
        // new maximum here.
        CParamInfo info = ExposedParamInfo(DataModel::kParamTypeInteger, 0, 38, 0, key);
        info.SetValueToText(new DataModel::Objects::CEnumToText(kKeyNames, 0), true);
        // Whether the key index is used is the model's to check.
        if (!m_modelFactory.ApplyObjectInfoAttributes(info, attributes, (std::string(event) + ".key").c_str()) ||
            (used.IsExposed(key.c_str()) &&
             !model.AddObject(key.c_str(),
                              DataModel::CreateConstCaptureValueWrapper(keys, AsConst(info), &CWidgetKeyEventsWrapper::GetKey,
                                                                        &keys->GetKeyChangedEventProvider()),
                              &used, 1)))
            return false;
    }

    // This one can be written as well: a value of 0.5 or more asks for the focus, and anything
    // lower, such as 0.4, gives it up.
    if (const std::string n = name("focus"); used.IsExposed(n.c_str())) {
        CParamInfo info = ExposedParamInfo(DataModel::kParamTypeBoolean, 0, 1, 0, n);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "focus") &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateCaptureValueWrapper(
                                     &widget, AsConst(info), [](W* w) { return w->HasFocus() ? 1.0 : 0.0; },
                                     [](W* w, double value) { w->SetFocus(value >= 0.5); },
                                     &widget.GetFocusChangedEventProvider()),
                                 &used, 1);
    }
    if (!result)
        return false;

    if (const std::string n = name("opacity"); used.IsExposed(n.c_str())) {
        // The default is the opacity the widget has at this moment, so an opacity set on it after
        // this call does not become the default of the parameter.
        CParamInfo info = ExposedParamInfo(DataModel::kParamTypeReal, 0, 1, widget.GetOpacity(), n);
        result = m_modelFactory.ApplyObjectInfoAttributes(info, attributes, "opacity") &&
                 model.AddObject(n.c_str(),
                                 DataModel::CreateCaptureValueWrapper(
                                     &widget, AsConst(info), [](W* w) { return static_cast<double>(w->GetOpacity()); },
                                     [](W* w, double value) { w->SetOpacity(static_cast<float>(value)); },
                                     &widget.GetOpacityChangedEventProvider()),
                                 &used, 1);
    }
    return result;
}

} // namespace Corvel::AppEngine
