/*
 * Turns the raw mouse and key input of a widget into stored values and notifications that other
 * objects can read and follow. Each adapter adds its listeners in the constructor and removes them
 * in the destructor, which therefore still needs the widget alive. A handler with a value stores
 * it first and notifies afterwards, so a getter called from the notification returns the new
 * state. The wheel adapter keeps no value and only passes notches on.
 */
#include "appengine/ui/attributes/SkinUIWidgetEvents.h"

#include "gui/windows/Events.h"

namespace Corvel::AppEngine {

CWidgetMouseButtonsState::CWidgetMouseButtonsState(GUI::IWidgetBase& widget)
    : m_widget(widget), m_buttonListener(this, &CWidgetMouseButtonsState::OnButton),
      m_overListener(this, &CWidgetMouseButtonsState::OnMouseOverChanged)
{
    m_widget.GetMouseButtonEventProvider().AddListener(m_buttonListener);
    m_widget.GetMouseOverChangedEventProvider().AddListener(m_overListener);
}

CWidgetMouseButtonsState::~CWidgetMouseButtonsState()
{
    m_widget.GetMouseButtonEventProvider().RemoveListener(&m_buttonListener);
    m_widget.GetMouseOverChangedEventProvider().RemoveListener(&m_overListener);
}

void CWidgetMouseButtonsState::OnButton(const GUI::IMouseEvent& event)
{
    // The whole state is rebuilt from the event, so left and middle held together give 1 + 4 = 5.
    const int state = (event.IsButtonDown(GUI::kLeftButton) ? 1 : 0) + (event.IsButtonDown(GUI::kRightButton) ? 2 : 0) +
                      (event.IsButtonDown(GUI::kMiddleButton) ? 4 : 0);
    if (state != m_state) {
        m_state = state;
        Notify();
    }
}

void CWidgetMouseButtonsState::OnMouseOverChanged()
{
    // A button released outside the widget leaves no pressed state behind.
    if (!m_widget.IsMouseOver() && !m_widget.HasMouseCapture() && m_state != 0) {
        m_state = 0;
        Notify();
    }
}

// A scale of zero or less becomes 1, so that GetX and GetY can divide by it.
CWidgetMousePositionWrapper::CWidgetMousePositionWrapper(GUI::IWidgetBase& widget, double scale)
    : m_widget(widget), m_scale(scale > 0 ? scale : 1.0), m_moveListener(this, &CWidgetMousePositionWrapper::OnMove)
{
    m_widget.GetMouseMoveEventProvider().AddListener(m_moveListener);
}

CWidgetMousePositionWrapper::~CWidgetMousePositionWrapper()
{
    m_widget.GetMouseMoveEventProvider().RemoveListener(&m_moveListener);
}

double CWidgetMousePositionWrapper::GetScreenX() const
{
    return m_widget.GetAbsolutePosition().x + m_x;
}

double CWidgetMousePositionWrapper::GetScreenY() const
{
    return m_widget.GetAbsolutePosition().y + m_y;
}

void CWidgetMousePositionWrapper::OnMove(const Core::C2DPoint& point)
{
    // Both comparisons come before the stores and both stores before the notifications, so a
    // listener to x already reads the new y.
    const bool xChanged = point.x != m_x;
    const bool yChanged = point.y != m_y;
    m_x = point.x;
    m_y = point.y;
    if (xChanged)
        Notify();
    if (yChanged)
        m_yChanged.Notify();
}

CWidgetMouseWheelEventsWrapper::CWidgetMouseWheelEventsWrapper(GUI::IWidgetBase& widget)
    : m_widget(widget), m_wheelListener(this, &CWidgetMouseWheelEventsWrapper::OnWheel)
{
    m_widget.GetMouseWheelEventProvider().AddListener(m_wheelListener);
}

CWidgetMouseWheelEventsWrapper::~CWidgetMouseWheelEventsWrapper()
{
    m_widget.GetMouseWheelEventProvider().RemoveListener(&m_wheelListener);
}

void CWidgetMouseWheelEventsWrapper::OnWheel(const GUI::IMouseWheelEvent& event)
{
    const int notches = event.GetWheelDelta();
    // One of the two loops runs at most: a delta of 3 notifies up three times, a delta of -2
    // notifies down twice.
    for (int i = 0; i < notches; ++i)
        Notify();
    for (int i = 0; i < -notches; ++i)
        m_down.Notify();
}

CWidgetKeyEventsWrapper::CWidgetKeyEventsWrapper(GUI::IWidgetBase& widget, const char* handledKeys, bool released)
    : m_widget(widget), m_released(released), m_keyListener(this, &CWidgetKeyEventsWrapper::OnKey)
{
    // The filter must exist before Provider() is called, which passes it on. Only "all" leaves it
    // null; a null list becomes an empty one.
    if (!handledKeys || std::string(handledKeys) != "all")
        m_filter = std::make_unique<GUI::CKeyListFilter>(handledKeys ? handledKeys : "");
    Provider().AddListener(m_keyListener);
}

CWidgetKeyEventsWrapper::~CWidgetKeyEventsWrapper() { Provider().RemoveListener(&m_keyListener); }

Core::TIArgEventProvider<const GUI::IKeyEvent&>& CWidgetKeyEventsWrapper::Provider()
{
    return m_released ? m_widget.GetKeyReleasedEventProvider(m_filter.get())
                      : m_widget.GetKeyPressedEventProvider(m_filter.get());
}

void CWidgetKeyEventsWrapper::OnKey(const GUI::IKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Any key other than a character empties the text, so Enter after "a" also reports a change of
    // characters.
    const std::string characters = key == GUI::Keys::kCharacter && event.GetText() ? event.GetText() : "";
    const bool keyChanged = key != m_key;
    const bool charactersChanged = characters != m_characters;
    m_key = key;
    m_characters = characters;
    if (keyChanged)
        m_keyChanged.Notify();
    if (charactersChanged)
        m_charactersChanged.Notify();
    // The key and its characters are up to date before the main event, and a repeated key sends
    // only this one.
    for (int i = 0; i < event.GetRepeatCount(); ++i)
        Notify();
}

} // namespace Corvel::AppEngine
