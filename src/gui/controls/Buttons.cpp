/*
 * Wraps the native button control as check box and push button widgets, and ties them to a
 * parameter and an action. Captions, font and style are kept in the widget, sent to the window
 * when there is one and sent again when it is created; the check mark lives only in the window. A
 * click travels from the control to its parent and comes back as a reflected command, which runs
 * the widget's handler first and then the clicked event. The bindings listen for changes in the
 * other direction and must remove their listeners before they go.
 */
#include "gui/controls/Buttons.h"

#include "gui/controls/ControlKit.h"

namespace Corvel::GUI::Widgets {

namespace {
namespace WinMsg = Windows::Messages;
namespace Ctl = Controls::Messages;
namespace Styles = Controls::Styles;

constexpr unsigned kReflectedCommand = Ctl::kReflectBase + Ctl::kCommand;
constexpr unsigned kChildTabStop = Windows::Styles::kChild | Windows::Styles::kTabStop;
} // namespace

// ---- check box

CCheckBoxBase::CCheckBoxBase() { SetSize(C2DSize(13, 13)); }

void CCheckBoxBase::SetText(const char* text)
{
    m_caption = text != nullptr ? text : "";
    if (m_window != nullptr)
        Controls::SetWindowText(m_window, m_caption.c_str());
}

bool CCheckBoxBase::GetCheck() const
{
    return m_window != nullptr && Windows::SendMessage(m_window, Ctl::kGetCheck, 0, 0) == 1;
}

// Without a window the value is dropped, not remembered for later creation.
void CCheckBoxBase::SetCheck(bool checked)
{
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetCheck, checked ? 1 : 0, 0);
}

void CCheckBoxBase::SetButtonStyle(bool pushLike)
{
    m_pushLike = pushLike;
    Controls::SetStyleBits(m_window, Styles::kPushLike, pushLike);
    // The qualified call skips a subclass's override, so a change of style does not read the
    // parameter again.
    CWidgetRoot::InvalidateAll();
}

bool CCheckBoxBase::CreateInWidgetImpl(IWidget& parent)
{
    if (!Controls::CreateNativeControl(*this, 0, Controls::kButtonClass, nullptr, kChildTabStop | Styles::kAutoCheckBox, &parent))
        return false;
    Windows::SendMessage(m_window, Ctl::kSetFont, 0, 0);
    Controls::SetWindowText(m_window, m_caption.c_str());
    Controls::SetStyleBits(m_window, Styles::kPushLike, m_pushLike);
    // This call is virtual: the parameter check box's override takes the mark from its parameter
    // here, the first moment there is a window to hold it.
    InvalidateAll();
    return m_window != nullptr;
}

void CCheckBoxBase::OnNativeEvent(const INativeEvent& event)
{
    CWidget::OnNativeEvent(event);
    if (event.GetMessage() == kReflectedCommand &&
        Controls::GetNotificationCode(event.GetWParam()) == Controls::Notifications::kButtonClicked) {
        GetEventsHandler().OnClicked();
        m_clicked.Notify();
    }
}

// ---- push button

CButton::CButton() { SetSize(C2DSize(75, 23)); }

CButton::~CButton()
{
    // The font is freed after this body runs, so the window is told to let go of its handle first.
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, 0, 0);
}

void CButton::SetText(const char* text)
{
    m_caption = text != nullptr ? text : "";
    if (m_window != nullptr)
        Controls::SetWindowText(m_window, m_caption.c_str());
}

void CButton::SetFont(const Graphics::IFont& font)
{
    // The button keeps its own clone, since the window goes on using the handle after the caller's
    // font may be gone.
    m_font.reset(font.Clone());
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font->GetHandle()), 0);
}

void CButton::SetDefault(bool on)
{
    Controls::SetStyleBits(m_window, Styles::kDefaultPushButton, on);
    InvalidateAll();
    m_default = on;
}

void CButton::Click()
{
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kClick, 0, 0);
}

bool CButton::CreateInWidgetImpl(IWidget& parent)
{
    if (!Controls::CreateNativeControl(*this, 0, Controls::kButtonClass, nullptr, kChildTabStop | Styles::kPushButton, &parent))
        return false;
    Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font ? m_font->GetHandle() : nullptr), 0);
    Controls::SetWindowText(m_window, m_caption.c_str());
    // The window is created as a plain push button, so a default state set earlier has to be
    // applied now.
    if (m_default)
        SetDefault(true);
    return m_window != nullptr;
}

// Focus gives and takes the default state, so losing it also clears a default set by SetDefault.
// Click and double-click notifications end here; everything else goes on to CWidget.
void CButton::OnNativeEvent(const INativeEvent& event)
{
    switch (event.GetMessage()) {
    case WinMsg::kSetFocus:
        SetDefault(true);
        break;
    case WinMsg::kKillFocus:
        SetDefault(false);
        break;
    case Platform::Messages::kKeyDown:
        if (event.GetWParam() == Platform::VirtualKeys::kReturn)
            Click();
        break;
    case kReflectedCommand: {
        const unsigned code = Controls::GetNotificationCode(event.GetWParam());
        if (code == Controls::Notifications::kButtonClicked) {
            OnClicked();
            m_clicked.Notify();
            return;
        }
        if (code == Controls::Notifications::kButtonDoubleClicked)
            return;
        break;
    }
    default:
        break;
    }
    CWidget::OnNativeEvent(event);
}

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

// ---- parameter check box

CGUISysParamCheckBox::CGUISysParamCheckBox(ICaptureParam* param)
    : m_control(param), m_positionListener(this, &CGUISysParamCheckBox::InvalidateAll), m_handler(*this)
{
    m_control.GetPositionChangedEventProvider().AddListener(&m_positionListener);
}

CGUISysParamCheckBox::~CGUISysParamCheckBox()
{
    // The listener is declared after m_control and so is destroyed first; left registered, it
    // would be a dangling entry in the provider.
    m_control.GetPositionChangedEventProvider().RemoveListener(&m_positionListener);
}

void CGUISysParamCheckBox::InvalidateAll()
{
    // Exactly 0.5 counts as unmarked, 0.7 as marked. SetCheck sends no click back, so following
    // the parameter never writes to it.
    const bool wanted = m_control.GetPosition() > 0.5;
    if (GetCheck() != wanted)
        SetCheck(wanted);
    CWidgetRoot::InvalidateAll();
}

void CGUISysParamCheckBox::CHandler::OnClicked()
{
    // The control has toggled its mark already: its state is the user's choice.
    CParamControl& control = m_owner.m_control;
    control.BeginCapture();
    // If this change calls InvalidateAll, the mark already agrees with the new position and is
    // left alone.
    control.SetPosition(m_owner.GetCheck() ? 1.0 : 0.0);
    control.EndCapture();
}

// ---- action button

CGUISysActionButton::CGUISysActionButton(IConstAction* action)
    : m_control(action), m_enabledListener(this, &CGUISysActionButton::OnEnabledChanged),
      m_captionListener(this, &CGUISysActionButton::OnInfoChanged)
{
    m_control.GetEnabledChangedEventProvider().AddListener(&m_enabledListener);
    m_control.GetInfoChangedEventProvider().AddListener(&m_captionListener);
    // The listeners report only later changes, so the present state and caption are fetched once
    // here.
    SetEnabled(m_control.IsEnabled());
    OnInfoChanged();
}

CGUISysActionButton::~CGUISysActionButton()
{
    m_control.GetEnabledChangedEventProvider().RemoveListener(&m_enabledListener);
    m_control.GetInfoChangedEventProvider().RemoveListener(&m_captionListener);
}

void CGUISysActionButton::OnInfoChanged()
{
    // Without an action the caption stays as it was.
    if (IConstAction* action = m_control.GetAction())
        SetText(action->GetInfo().GetName());
}

void CGUISysActionButton::OnClicked()
{
    // Enabled is asked again at the click, because Click() from code reaches the control even
    // while its window is disabled.
    if (IConstAction* action = m_control.GetAction(); action != nullptr && m_control.IsEnabled())
        action->Execute();
}

} // namespace Corvel::DataModel::GUIWidgets
