/*
 * Registers the window classes of the kit, makes control windows for widgets, and holds the
 * helpers the control procedures share. CreateNativeControl is the main path: it makes sure the
 * classes exist, creates a window in the state the widget already has, attaches the widget and
 * then sends the text as a message. The Detail part gives the procedures one property name for
 * their per-window state, notices to the parent, and UTF-8 steps that take byte offsets and land
 * on character boundaries.
 */
#include "gui/controls/ControlKit.h"

#include "gui/controls/ControlProcedures.h"
#include "gui/windows/WindowClassManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Corvel::GUI::Controls {

void RegisterControlClasses()
{
    static std::once_flag once;
    // A second thread waits here until the first has finished, so the classes are in place
    // whenever this returns; that lets each creation call it without any setup beforehand.
    std::call_once(once, [] {
        // The edit box selects a word on a double click; the others take a quick second click
        // as the press it is.
        const struct {
            const char* name;
            Windows::WindowProcedure procedure;
            unsigned style;
        } classes[] = {{kEditClass, &Detail::EditProcedure, Windows::ClassStyles::kDoubleClicks},
                       {kButtonClass, &Detail::ButtonProcedure, 0},
                       {kComboBoxClass, &Detail::ComboProcedure, 0},
                       {kComboListClass, &Detail::ComboListProcedure, 0},
                       {kTabClass, &Detail::TabProcedure, 0}};
        for (const auto& c : classes) {
            Windows::CWindowClass windowClass;
            windowClass.name = c.name;
            windowClass.procedure = c.procedure;
            windowClass.style = c.style;
            windowClass.instance = GetModuleInstance();
            CWindowClassManager::Get().RegisterWindowClass(windowClass);
        }
    });
}

bool CreateNativeControl(CWidget& widget, unsigned extendedStyle, const char* className, const char* text,
                         unsigned style, IWidget* parent)
{
    RegisterControlClasses();
    if (widget.GetHandle() != nullptr)
        widget.Destroy();
    // The caller's visible and disabled bits are dropped: the widget's own state decides both.
    style &= ~(Windows::Styles::kVisible | Windows::Styles::kDisabled);
    if (widget.IsShown())
        style |= Windows::Styles::kVisible;
    if (!widget.IsEnabled())
        style |= Windows::Styles::kDisabled;
    if ((extendedStyle & kExtendedClientEdge) != 0)
        style |= Styles::kClientEdge;
    const C2DRectangle rectangle(widget.GetAbsolutePosition(), widget.GetSize());
    const WindowHandle window =
        Windows::CreateWindow(className, style, rectangle, parent != nullptr ? parent->GetHandle() : nullptr, nullptr);
    // The widget's former window is already destroyed by now, so a failure does not bring it back.
    if (window == nullptr)
        return false;
    widget.AttachWindow(window);
    if (text != nullptr && *text != '\0')
        SetWindowText(window, text);
    return true;
}

bool SetWindowText(WindowHandle window, const char* text)
{
    return Windows::SendMessage(window, Messages::kSetText, 0, reinterpret_cast<Platform::MessageLParam>(text)) != 0;
}

void SetStyleBits(WindowHandle window, unsigned bits, bool on)
{
    if (window == nullptr)
        return;
    // Reads, changes and writes back, so the other bits survive: 0x1001 with bit 0x0001 turned off
    // becomes 0x1000.
    const unsigned style = Windows::GetStyle(window);
    Windows::SetStyle(window, on ? (style | bits) : (style & ~bits));
}

namespace Detail {

const char* StatePropertyName()
{
    // Static because the caller gets a pointer into the string; GetState and ManageState must also
    // look under the same name.
    static const Core::CCharString name = GetModuleScopedName("_Corvel_GUI_ControlKitState_");
    return name.GetString();
}

// The id half stays 0, so the parent tells its controls apart by the handle in lParam; kEditChange
// (0x0300) arrives as wParam 0x03000000.
void NotifyParent(WindowHandle window, unsigned code)
{
    const WindowHandle parent = Windows::GetParent(window);
    if (parent != nullptr)
        Windows::SendMessage(parent, Messages::kCommand, MakeCommandParam(0, code), reinterpret_cast<Platform::MessageLParam>(window));
}

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

std::size_t CharacterStart(const std::string& text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    // The end of the text counts as a boundary and is never read. In "aé" (3 bytes) offset 2 moves
    // back to 1, while 3 stays.
    while (offset > 0 && offset < text.size() && IsContinuation(text[offset]))
        --offset;
    return offset;
}

std::size_t PreviousCharacter(const std::string& text, std::size_t offset)
{
    // An offset inside a character first moves to that character's start, then one character back:
    // in "aé", 3 gives 1 but 2 gives 0.
    offset = CharacterStart(text, offset);
    if (offset == 0)
        return 0;
    do
        --offset;
    while (offset > 0 && IsContinuation(text[offset]));
    return offset;
}

std::size_t NextCharacter(const std::string& text, std::size_t offset)
{
    offset = CharacterStart(text, offset);
    if (offset >= text.size())
        return text.size();
    do
        ++offset;
    while (offset < text.size() && IsContinuation(text[offset]));
    return offset;
}

void AppendUTF8(std::string& text, std::uint32_t c)
{
    // The value's range sets the length, one to four bytes, with six bits in each byte after the
    // first: U+20AC becomes E2 82 AC.
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

Platform::MessageResult CopyText(const std::string& text, Platform::MessageParam bufferSize, Platform::MessageLParam buffer)
{
    char* out = reinterpret_cast<char*>(buffer);
    if (out == nullptr || bufferSize == 0)
        return 0;
    // One byte is kept for the NUL; the zero check above keeps the subtraction from wrapping. "aé"
    // into 3 bytes leaves room for 2, which would split the é, so only "a" is copied and 1
    // returned.
    const std::size_t count = CharacterStart(text, std::min<std::size_t>(bufferSize - 1, text.size()));
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return static_cast<Platform::MessageResult>(count);
}

} // namespace Detail

} // namespace Corvel::GUI::Controls
