#pragma once

// Mouse input of a widget seen as values and events, so that a skin can expose it as model
// objects (id.mouse_down, id.mouse_position.x, id.mouse_wheel_up ...). Each adapter listens to
// one input provider of the widget; the skin model owns it and is destroyed before the widget.

#include "core/events/Command.h"
#include "core/events/Events.h"
#include "gui/windows/Events.h"
#include "gui/widgets/Widget.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

// Pressed buttons as one value: 1 left, 2 right, 4 middle, summed.
class CWidgetMouseButtonsState : public Core::CEventProvider {
public:
    explicit CWidgetMouseButtonsState(GUI::IWidgetBase& widget);
    ~CWidgetMouseButtonsState() override;
    CWidgetMouseButtonsState(const CWidgetMouseButtonsState&) = delete;
    CWidgetMouseButtonsState& operator=(const CWidgetMouseButtonsState&) = delete;
    double GetState() const { return m_state; }

private:
    void OnButton(const GUI::IMouseEvent& event);
    void OnMouseOverChanged();

    GUI::IWidgetBase& m_widget;
    Core::TArgCommand<CWidgetMouseButtonsState, const GUI::IMouseEvent&> m_buttonListener;
    Core::TCommand<CWidgetMouseButtonsState> m_overListener;
    int m_state = 0;
};

// The last mouse position over the widget, in skin units (pixels divided by the scale).
class CWidgetMousePositionWrapper : public Core::CEventProvider {
public:
    CWidgetMousePositionWrapper(GUI::IWidgetBase& widget, double scale);
    ~CWidgetMousePositionWrapper() override;
    CWidgetMousePositionWrapper(const CWidgetMousePositionWrapper&) = delete;
    CWidgetMousePositionWrapper& operator=(const CWidgetMousePositionWrapper&) = delete;
    // The main event tells x changes.
    Core::IEventProvider& GetYChangedEventProvider() { return m_yChanged; }
    double GetX() const { return m_x / m_scale; }
    double GetY() const { return m_y / m_scale; }
    double GetScreenX() const;
    double GetScreenY() const;

private:
    void OnMove(const Core::C2DPoint& point);

    GUI::IWidgetBase& m_widget;
    double m_scale;
    Core::CEventProvider m_yChanged;
    Core::TArgCommand<CWidgetMousePositionWrapper, const Core::C2DPoint&> m_moveListener;
    int m_x = 0;
    int m_y = 0;
};

// One notification per wheel notch: the main event up, the other down.
class CWidgetMouseWheelEventsWrapper : public Core::CEventProvider {
public:
    explicit CWidgetMouseWheelEventsWrapper(GUI::IWidgetBase& widget);
    ~CWidgetMouseWheelEventsWrapper() override;
    CWidgetMouseWheelEventsWrapper(const CWidgetMouseWheelEventsWrapper&) = delete;
    CWidgetMouseWheelEventsWrapper& operator=(const CWidgetMouseWheelEventsWrapper&) = delete;
    Core::IEventProvider& GetWheelDownEventProvider() { return m_down; }

private:
    void OnWheel(const GUI::IMouseWheelEvent& event);

    GUI::IWidgetBase& m_widget;
    Core::CEventProvider m_down;
    Core::TArgCommand<CWidgetMouseWheelEventsWrapper, const GUI::IMouseWheelEvent&> m_wheelListener;
};

// The keys a widget reports, pressed or released: "handled_keys" names them ("all": every key;
// absent: none). The main event is notified once per key event and repeat.
class CWidgetKeyEventsWrapper : public Core::CEventProvider {
public:
    // handledKeys may be null; released: listen to releases instead of presses.
    CWidgetKeyEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys, bool released);
    ~CWidgetKeyEventsWrapper() override;
    CWidgetKeyEventsWrapper(const CWidgetKeyEventsWrapper&) = delete;
    CWidgetKeyEventsWrapper& operator=(const CWidgetKeyEventsWrapper&) = delete;
    Core::IEventProvider& GetKeyChangedEventProvider() { return m_keyChanged; }
    Core::IEventProvider& GetCharactersChangedEventProvider() { return m_charactersChanged; }
    double GetKey() const { return m_key; }
    const char* GetCharacters() const { return m_characters.c_str(); }

private:
    void OnKey(const GUI::IKeyEvent& event);
    Core::TIArgEventProvider<const GUI::IKeyEvent&>& Provider();

    GUI::IWidgetBase& m_widget;
    bool m_released;
    std::unique_ptr<GUI::CKeyListFilter> m_filter; // none: every key
    Core::CEventProvider m_keyChanged;
    Core::CEventProvider m_charactersChanged;
    Core::TArgCommand<CWidgetKeyEventsWrapper, const GUI::IKeyEvent&> m_keyListener;
    std::string m_characters;
    int m_key = GUI::Keys::kOther;
};

} // namespace Corvel::AppEngine
