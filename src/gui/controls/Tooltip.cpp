/*
 * Shows tips through a native tooltip control that holds a single tool, the owner window. Areas
 * decide which text that tool carries: an area of a light widget puts its text in when the mouse
 * enters it, while an area of a whole widget is active from the start. The targets' mouse events
 * come to the tooltip, which relays moves to the control and switches the tip off and on. Areas
 * outlive the window: its destruction takes their listeners off, and CreateNative registers them
 * again.
 */
#include "gui/controls/Tooltip.h"

#include "gui/controls/ControlKit.h"
#include "gui/controls/TooltipControl.h"

#include <algorithm>

namespace Corvel::GUI::Widgets {

namespace TooltipWidgetDetail {
namespace Msg = Platform::Messages;
namespace TTM = Controls::TooltipMessages;
constexpr int kMaxTipWidth = 4096;
} // namespace TooltipWidgetDetail

// Areas.

CTooltipBase::TTArea::TTArea(CTooltipBase& tooltip, IWidgetBase* target, ILightWidget* lightWidget, const TooltipText* text,
                             bool textOwned)
    : m_text(const_cast<TooltipText*>(text), textOwned ? 1 : 0), m_target(target), m_lightWidget(lightWidget), m_tooltip(tooltip),
      m_active(lightWidget == nullptr)
{
}

CTooltipBase::TTArea::~TTArea() { Disconnect(true); }

// Runs when an area is added while the window exists, and for the whole list when a window is
// created. Target events are handled by the tooltip, but the mouse-over command calls this area,
// because it must know which one was entered or left.
void CTooltipBase::TTArea::Register()
{
    if (m_target != nullptr && m_eventsListener == nullptr) {
        m_eventsListener = new Core::TArgCommand<CTooltipBase, const IEvent&>(&m_tooltip, &CTooltipBase::OnTargetEvent);
        m_target->GetEventProvider().AddListener(m_eventsListener);
    }
    if (m_lightWidget != nullptr && m_mouseOverListener == nullptr) {
        m_mouseOverListener = new Core::TCommand<TTArea>(this, &TTArea::OnMouseOverChanged);
        m_target->GetMouseOverChangedEventProvider().AddListener(m_mouseOverListener);
    }
    // Listening once however often the window is made again.
    if (m_text.IsSet() && !m_textListening) {
        m_text->GetValueChangedEventProvider().AddListener(&m_textCommand);
        m_textListening = true;
    }
}

void CTooltipBase::TTArea::Unregister()
{
    // Only a widget still listened to is reached: once the window went, the widget may have gone.
    if (m_target != nullptr && m_eventsListener != nullptr)
        m_target->GetEventProvider().RemoveListener(m_eventsListener, true);
    if (m_target != nullptr && m_mouseOverListener != nullptr)
        m_target->GetMouseOverChangedEventProvider().RemoveListener(m_mouseOverListener, true);
    if (m_text.IsSet() && m_textListening) {
        // The command is a member of this area, so it must be off the text before the area goes.
        m_text->GetValueChangedEventProvider().RemoveListener(&m_textCommand);
        m_textListening = false;
    }
}

void CTooltipBase::TTArea::Disconnect(bool final)
{
    // Must come before the Reset below, since Unregister still needs the text to take its listener
    // off. When final is false the area keeps its text and can be registered again.
    Unregister();
    // Without a target, Unregister passes over both listeners, so they are deleted here.
    if (m_target == nullptr && final) {
        delete m_eventsListener;
        m_eventsListener = nullptr;
        delete m_mouseOverListener;
        m_mouseOverListener = nullptr;
    }
    if (final)
        m_text.Reset();
}

void CTooltipBase::TTArea::ShowOwnText()
{
    // An area without a text uses the tooltip's own. With neither, the tool keeps the text it had.
    const TooltipText* text = m_text.IsSet() ? m_text.Get() : m_tooltip.GetOwnText();
    if (text != nullptr)
        m_tooltip.SetText(text->GetValue());
}

void CTooltipBase::TTArea::OnTextChanged()
{
    // An inactive area can ignore the change, because its text is read afresh when the mouse next
    // enters.
    if (m_active)
        ShowOwnText();
}

void CTooltipBase::TTArea::OnMouseOverChanged()
{
    const bool over = m_lightWidget == nullptr || m_lightWidget->IsMouseOver();
    if (!over) {
        // The tip of the area being left goes; the next hover may show another.
        m_tooltip.Activate(false);
        m_tooltip.Activate(true);
    }
    m_active = over;
    if (m_active)
        ShowOwnText();
}

// The tooltip.

CTooltipBase::CTooltipBase(const TooltipText* text, int style, bool textOwned)
    : m_eventsTarget(*this, CWidgetBase::GetEventsTarget()), m_style(style), m_font(Graphics::GetDefaultFont().Clone()),
      m_text(const_cast<TooltipText*>(text), textOwned ? 1 : 0)
{
}

CTooltipBase::~CTooltipBase()
{
    // The window goes first, so that its destruction finds every area still there.
    Destroy();
    RemoveAllAreas(true);
    delete m_font;
}

void CTooltipBase::CEventsTarget::OnDestroy(const IEvent& event)
{
    for (TTArea* area : m_tooltip.m_areas)
        area->Unregister();
    m_tooltip.m_ownerWindow = nullptr;
    CWidgetEventsTarget::OnDestroy(event);
}

bool CTooltipBase::HasArea(const IWidgetBase* target) const
{
    return std::any_of(m_areas.begin(), m_areas.end(), [target](const TTArea* area) { return area->GetTarget() == target; });
}

bool CTooltipBase::AddArea(ILightWidget& lightWidget, const TooltipText* text, bool textOwned)
{
    lightWidget.SetMouseSensitive(true);
    auto* area = new TTArea(*this, &lightWidget, &lightWidget, text, textOwned);
    m_areas.push_back(area);
    // Without a window the area just waits in the list until CreateNative registers it.
    if (m_window != nullptr)
        area->Register();
    return true;
}

void CTooltipBase::RemoveAllAreas(bool final)
{
    for (TTArea* area : m_areas)
        area->Disconnect(final);
    if (!final)
        return;
    for (TTArea* area : m_areas)
        delete area;
    m_areas.clear();
}

void CTooltipBase::SetText(const char* text)
{
    if (m_window == nullptr)
        return;
    Controls::CToolInfo info;
    info.flags = Controls::ToolFlags::kIdIsWindow | Controls::ToolFlags::kTransparent;
    info.window = m_ownerWindow;
    // Window and id must be the pair given with kAddTool in CreateNative, as they tell the control
    // which tool gets the text.
    info.id = reinterpret_cast<std::uintptr_t>(m_ownerWindow);
    info.text = text;
    Windows::SendMessage(m_window, TooltipWidgetDetail::TTM::kUpdateTipText, 0, reinterpret_cast<Platform::MessageLParam>(&info));
}

void CTooltipBase::SetFont(const Graphics::IFont& font)
{
    m_fontSet = true;
    // Cloned before the old font is deleted, because the argument may be the very object that
    // GetFont returned.
    Graphics::IFont* clone = font.Clone();
    delete m_font;
    m_font = clone;
    m_adoptedFont = nullptr;
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Controls::Messages::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font->GetHandle()), 0);
}

Graphics::IFont& CTooltipBase::GetFont()
{
    // Without a window there is nothing to ask, and the font stays as it is.
    if (m_window == nullptr)
        return *m_font;
    const auto handle = reinterpret_cast<Platform::NativeFont>(Windows::SendMessage(m_window, Controls::Messages::kGetFont, 0, 0));
    // Nothing is rebuilt for a null handle, the handle of m_font or the one adopted earlier.
    // Without the last test, repeated calls would delete the font that an earlier caller may still
    // hold by reference.
    if (handle != nullptr && handle != m_font->GetHandle() && handle != m_adoptedFont) {
        // A font of the control's own description: the control keeps its handle, which a font
        // made on it would delete.
        auto* font = new Graphics::CFont();
        Graphics::ReadFontDescription(handle, font->GetDescription());
        delete m_font;
        m_font = font;
        m_adoptedFont = handle;
    }
    return *m_font;
}

bool CTooltipBase::CreateNative(IWidget& owner)
{
    namespace TTM = TooltipWidgetDetail::TTM;
    // An earlier window goes first, while its areas can still be unregistered. Its destruction
    // clears m_ownerWindow, which is set again further down.
    Destroy();
    Show(false); // the tip shows itself when the mouse rests
    Controls::RegisterTooltipClass();
    const unsigned style = Controls::TooltipStyles::kAlwaysTip | Controls::TooltipStyles::kNoPrefix |
                           (m_style == kBalloonStyle ? Controls::TooltipStyles::kBalloon : 0u);
    if (!Controls::CreateNativeControl(*this, 0, Controls::kTooltipClass, nullptr, style, &owner) || m_window == nullptr)
        return false;
    for (TTArea* area : m_areas)
        area->Register();
    // Unless SetFont was called, the control keeps its own font, and GetFont takes over that
    // font's description.
    if (m_fontSet)
        Windows::SendMessage(m_window, Controls::Messages::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font->GetHandle()), 0);
    m_ownerWindow = owner.GetHandle();
    Controls::CToolInfo info;
    info.flags = Controls::ToolFlags::kIdIsWindow | Controls::ToolFlags::kTransparent;
    info.window = m_ownerWindow;
    info.id = reinterpret_cast<std::uintptr_t>(m_ownerWindow);
    // Stands in until a real text is sent, from m_text just below or from an area on hover. The
    // tool must be added before SetText can update it.
    info.text = "No text";
    Windows::SendMessage(m_window, TTM::kAddTool, 0, reinterpret_cast<Platform::MessageLParam>(&info));
    if (m_text.IsSet())
        SetText(m_text->GetValue());
    Windows::SendMessage(m_window, TTM::kSetMaxTipWidth, 0, TooltipWidgetDetail::kMaxTipWidth);
    return true;
}

bool CTooltipBase::CreateInWidgetImpl(IWidget& parent)
{
    parent.SetMouseSensitive(true);
    // A second creation in the same parent reuses its area. The area borrows m_text without owning
    // it, as the false says.
    if (!HasArea(&parent))
        m_areas.push_back(new TTArea(*this, &parent, nullptr, m_text.Get(), false));
    return CreateNative(parent);
}

bool CTooltipBase::CreateInLightWidgetImpl(ILightWidget& host)
{
    // With the old window gone, AddArea leaves the registering to CreateNative. The old tip is
    // gone even if the host turns out to have no parent widget.
    Destroy();
    IWidget* owner = host.GetParentWidget();
    if (owner == nullptr)
        return false;
    const bool added = !HasArea(&host);
    if (added)
        AddArea(host, m_text.Get(), false);
    const bool created = CreateNative(*owner);
    return added && created;
}

void CTooltipBase::Relay(unsigned message)
{
    Controls::CRelayedMessage relayed;
    // The event may have come from a light widget, but the tool is known by the owner window, so
    // that one is named.
    relayed.window = m_ownerWindow;
    relayed.message = message;
    Windows::SendMessage(m_window, TooltipWidgetDetail::TTM::kRelayEvent, 0, reinterpret_cast<Platform::MessageLParam>(&relayed));
}

void CTooltipBase::Activate(bool active)
{
    Windows::SendMessage(m_window, TooltipWidgetDetail::TTM::kActivate, active ? 1 : 0, 0);
}

void CTooltipBase::OnTargetEvent(const IEvent& event)
{
    namespace Msg = TooltipWidgetDetail::Msg;
    switch (event.GetNativeEvent().GetMessage()) {
    case Msg::kMouseMove:
        Relay(Msg::kMouseMove);
        return;
    case Msg::kLButtonDown:
    case Msg::kRButtonDown:
    case Msg::kMButtonDown:
        // With m_showOnClick off, a press hides the tip until the button is released. With it on,
        // the tip stays active and the press is relayed as a move.
        Activate(m_showOnClick);
        if (m_showOnClick)
            Relay(Msg::kMouseMove);
        return;
    case Msg::kLButtonUp:
    case Msg::kRButtonUp:
    case Msg::kMButtonUp:
        Activate(true);
        return;
    case Msg::kMouseLeave:
        // Switching off hides the tip on show; switching on again lets the next hover bring one
        // up.
        Activate(false);
        Activate(true);
        return;
    default:
        return;
    }
}

} // namespace Corvel::GUI::Widgets
