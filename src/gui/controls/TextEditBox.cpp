/*
 * Keeps a native edit control and a bound text value in step. Typed text reaches the value through
 * SetValue, from Commit or straight from an update notification; a change of the value comes back
 * through the listener to InvalidateAll, which rewrites the control's text when it differs.
 * m_modified marks typing that the next Enter or focus loss must commit, and m_refreshing keeps
 * the two directions from calling each other in a loop. The value is held by reference and must
 * outlive the box.
 */
#include "gui/controls/TextEditBox.h"

#include "graphics/Cursors.h"
#include "gui/controls/ControlKit.h"
#include "platform/windowing/NativeCursors.h"

#include <cstring>
#include <vector>

namespace Corvel::GUI::Widgets {

namespace {
namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;
namespace Ctl = Controls::Messages;

constexpr unsigned kEditStyle = Windows::Styles::kChild | Windows::Styles::kTabStop | Controls::Styles::kEditAutoHorizontalScroll;
// Ctrl+C arrives as character 3, C being the third letter.
constexpr std::uint32_t kCopyCharacter = 3;
} // namespace

CTextEditBoxBase::CTextEditBoxBase(Core::TICaptureValue<const char*>& value)
    : m_value(value), m_valueListener(new Core::TCommand<CTextEditBoxBase>(this, &CTextEditBoxBase::InvalidateAll))
{
    m_value.GetValueChangedEventProvider().AddListener(m_valueListener);
    std::unique_ptr<Graphics::ICursor> cursor(Graphics::CreateSystemCursor(Platform::kCursorIBeam));
    SetCursor(cursor.get());
    SetSize(C2DSize(75, 23));
}

CTextEditBoxBase::~CTextEditBoxBase()
{
    // The value may live on after the box, and a listener left on it would call into a destroyed
    // object.
    m_value.GetValueChangedEventProvider().RemoveListener(m_valueListener, true);
    // The control must not keep the font that goes now.
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, 0, 0);
}

const char* CTextEditBoxBase::GetText()
{
    m_textBuffer.clear();
    if (m_window != nullptr) {
        const auto length = Windows::SendMessage(m_window, Ctl::kGetTextLength, 0, 0);
        if (length > 0) {
            // One byte more than the length, for the terminating zero: 5 characters take a buffer
            // of 6.
            std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
            const auto copied = Windows::SendMessage(m_window, Ctl::kGetText, buffer.size(), reinterpret_cast<Platform::MessageLParam>(buffer.data()));
            // A negative count would turn into a huge size, so it is taken as 0.
            m_textBuffer.assign(buffer.data(), static_cast<std::size_t>(std::max<Platform::MessageResult>(0, copied)));
        }
    }
    return m_textBuffer.c_str();
}

void CTextEditBoxBase::SetText(const char* text)
{
    // Without a window the text is dropped; creation fills the control from the value instead.
    if (m_window != nullptr)
        Controls::SetWindowText(m_window, text);
}

void CTextEditBoxBase::SelectAll()
{
    const char* text = m_value.GetValue();
    if (text != nullptr && m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetSelection, 0, static_cast<Platform::MessageLParam>(std::strlen(text)));
}

void CTextEditBoxBase::SetTextColor(const ControlTheme::CColor& color)
{
    if (color == m_textColor)
        return;
    // The control asks for its colours through the reflected colour messages, so storing the
    // colour and repainting is enough.
    m_textColor = color;
    InvalidateAll();
}

void CTextEditBoxBase::SetTextBackgroundColor(const ControlTheme::CColor& color)
{
    if (color == m_textBackgroundColor)
        return;
    m_textBackgroundColor = color;
    InvalidateAll();
}

void CTextEditBoxBase::SetBackgroundColor(const ControlTheme::CColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    InvalidateAll();
}

void CTextEditBoxBase::SetFont(const Graphics::IFont& font)
{
    // The control is given a bare handle, so the box keeps its own clone alive behind it.
    m_font.reset(font.Clone());
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font->GetHandle()), 0);
}

bool CTextEditBoxBase::CreateInWidgetImpl(IWidget& parent)
{
    if (!Controls::CreateNativeControl(*this, m_showEdges ? Controls::kExtendedClientEdge : 0, Controls::kEditClass, nullptr,
                                       kEditStyle, &parent))
        return false;
    Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font ? m_font->GetHandle() : nullptr), 0);
    SetTabStop(true);
    SetText(m_value.GetValue());
    return m_window != nullptr;
}

void CTextEditBoxBase::Commit()
{
    // Cleared first, because SetValue may run listeners that ask IsModified.
    m_modified = false;
    m_value.SetValue(GetText());
}

void CTextEditBoxBase::OnNativeEvent(const INativeEvent& event)
{
    switch (event.GetMessage()) {
    case WinMsg::kSetFocus:
        m_value.BeginCapture();
        CWidget::OnNativeEvent(event);
        event.SetResult(0);
        return;
    case WinMsg::kKillFocus:
        // Comes before EndCapture, so that the last change still falls inside the capture begun on
        // focus.
        if (m_modified)
            Commit();
        m_value.EndCapture();
        CWidget::OnNativeEvent(event);
        return;
    case Msg::kChar:
        OnCharacter(event);
        return;
    case Ctl::kReflectBase + Ctl::kCommand:
        // Edits by keys that type no character (Delete, the Control shortcuts) count too.
        if (Controls::GetNotificationCode(event.GetWParam()) == Controls::Notifications::kEditUpdate) {
            m_modified = true;
            // With change on type, typing "ab" sets the value to "a" and then to "ab"; without it
            // the flag waits for Commit.
            if (m_changeOnType)
                m_value.SetValue(GetText());
        }
        CWidget::OnNativeEvent(event);
        return;
    case Ctl::kReflectBase + Ctl::kCtlColorEdit:
    case Ctl::kReflectBase + Ctl::kCtlColorStatic: {
        // lParam names the control that asks. For another control the request stays unfilled and
        // the answer is 0.
        if (reinterpret_cast<WindowHandle>(event.GetLParam()) != m_window) {
            event.SetResult(0);
            return;
        }
        if (auto* request = reinterpret_cast<Controls::CColorRequest*>(event.GetWParam())) {
            request->textColor = ControlTheme::ToNative(m_textColor);
            request->textBackgroundColor = ControlTheme::ToNative(m_textBackgroundColor);
            request->backgroundColor = ControlTheme::ToNative(m_backgroundColor);
        }
        event.SetResult(1);
        return;
    }
    default:
        CWidget::OnNativeEvent(event);
        return;
    }
}

void CTextEditBoxBase::OnCharacter(const INativeEvent& event)
{
    const auto character = static_cast<std::uint32_t>(event.GetWParam());
    if (character == Platform::VirtualKeys::kReturn) {
        // Enter never reaches the control: it commits and starts a new gesture.
        if (m_modified)
            Commit();
        // The focus stays in the box, so a capture must be open again for the EndCapture that
        // focus loss will call.
        m_value.EndCapture();
        m_value.BeginCapture();
        event.SetResult(0);
        CWidgetRoot::InvalidateAll();
        m_enter.Notify();
        return;
    }
    if (character == Platform::VirtualKeys::kTab) {
        event.SetResult(0);
        CWidgetRoot::InvalidateAll();
        return;
    }
    // Copying changes nothing, so it must not forget the typing before it.
    if (character != kCopyCharacter)
        m_modified = true;
    CWidget::OnNativeEvent(event);
    // This is the root's repaint and not the override below, which would put the value's old text
    // back over typing that is not committed yet.
    CWidgetRoot::InvalidateAll();
}

void CTextEditBoxBase::InvalidateAll()
{
    CWidgetRoot::InvalidateAll();
    if (m_refreshing)
        return;
    // SetText may raise an update notification that sets the value, whose listener calls this
    // method again; the flag ends that loop.
    m_refreshing = true;
    const std::string native = GetText();
    const char* current = m_value.GetValue();
    // Without a window the control has no text to compare; creation sets it.
    if (m_window != nullptr && (current == nullptr || native != current))
        SetText(current);
    m_refreshing = false;
}

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

// The holder is the first base, so the control exists before the box binds to it and still exists
// when the box's destructor removes its listener.
CGUISysStringEditBox::CGUISysStringEditBox(ICaptureString* string)
    : Core::THolder<CStringControl>(string), CTextEditBoxBase(GetHeld())
{
    SetChangeOnType(true);
}

CGUISysParamTextEditBox::CGUISysParamTextEditBox(ICaptureParam* param)
    : Core::THolder<CParamTextControl>(param), CTextEditBoxBase(GetHeld())
{
    // Half-typed text such as "1." stays in the box until Commit, and the parameter does not see
    // it.
    SetChangeOnType(false);
}

} // namespace Corvel::DataModel::GUIWidgets
