// The kit's single-line edit box: text, caret and selection in bytes of UTF-8 that always lie
// between whole characters; the view scrolls to keep the caret visible. User edits notify the
// parent (update, then change); text set by a program does not.

#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/controls/ControlProcedures.h"
#include "gui/controls/ControlTheme.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

namespace Corvel::GUI::Controls::Detail {

namespace {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;
namespace VK = Platform::VirtualKeys;
namespace Theme = ControlTheme;

// As much text as the user may type or paste into one box.
constexpr std::size_t kMaxTypedLength = 32767;

// Everything one edit box remembers between messages. The caret is the end of the selection that
// moves, the anchor the end that stays; when they are equal nothing is selected. Both are byte
// offsets no greater than the text's size, so code that shortens the text must keep them within
// it. The scroll is the width of text hidden to the left of the view.
struct CEditState {
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
    double scroll = 0.0;
    Platform::NativeFont font = nullptr;
    bool focused = false;
    bool selecting = false;

    std::size_t SelectionStart() const { return std::min(caret, anchor); }
    std::size_t SelectionEnd() const { return std::max(caret, anchor); }
};

// A context for measuring text in the control's font.
class CMeasure {
public:
    explicit CMeasure(Platform::NativeFont font)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), m_context(cairo_create(m_surface))
    {
        Theme::SelectFont(m_context, font);
    }
    ~CMeasure()
    {
        cairo_destroy(m_context);
        cairo_surface_destroy(m_surface);
    }
    CMeasure(const CMeasure&) = delete;
    CMeasure& operator=(const CMeasure&) = delete;
    double Width(const std::string& text, std::size_t end) const { return Theme::MeasureText(m_context, text.substr(0, end)); }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_context;
};

// The left margin of the text. Painting and the search for a clicked character both use it, so the
// two agree on where each character stands.
double TextLeft(WindowHandle window) { return (Windows::GetStyle(window) & Styles::kClientEdge) != 0 ? Theme::kTextPadding : 2.0; }

// Scrolls the view so that the caret shows and no room is left after the text. Painting does it,
// and so does a click before it looks for the character under the pointer: keys that moved the
// caret in the same burst of input were not painted yet.
void KeepCaretInView(WindowHandle window, CEditState& state, double caretX, double fullWidth)
{
    // Takes the margin off both sides. With an area 96 wide, a caret at 150 and a scroll of 0, the
    // scroll becomes 54, which puts the caret on the right edge; if the text then shrinks to 80,
    // the last step brings the scroll back to 0.
    const double areaWidth = std::max(0.0, Windows::GetWindowRectangle(window).size.width - 2 * TextLeft(window));
    if (caretX - state.scroll > areaWidth)
        state.scroll = caretX - areaWidth;
    if (caretX < state.scroll)
        state.scroll = caretX;
    if (fullWidth - state.scroll < areaWidth)
        state.scroll = std::max(0.0, fullWidth - areaWidth);
}

// The character boundary nearest to x (client coordinates). Widths grow with the offset, so the
// boundaries are searched by halves.
std::size_t OffsetAt(WindowHandle window, CEditState& state, int x)
{
    const CMeasure measure(state.font);
    KeepCaretInView(window, state, measure.Width(state.text, state.caret), measure.Width(state.text, state.text.size()));
    // Turns the window coordinate into a distance from the start of the text, scrolled part
    // included, which is the scale that Width uses.
    const double target = x - TextLeft(window) + state.scroll;
    std::vector<std::size_t> boundaries{0};
    for (std::size_t offset = 0; offset < state.text.size();)
        boundaries.push_back(offset = NextCharacter(state.text, offset));
    // Finds the first boundary whose width reaches the target, or the last boundary if none does.
    // With widths 0, 10, 20, 30 and a target of 14 the search ends at 20; the check after it
    // compares 4 with 6 and steps back to 10. A target left of the text gives offset 0.
    std::size_t low = 0, high = boundaries.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (measure.Width(state.text, boundaries[middle]) < target)
            low = middle + 1;
        else
            high = middle;
    }
    if (low > 0 && target - measure.Width(state.text, boundaries[low - 1]) < measure.Width(state.text, boundaries[low]) - target)
        --low;
    return boundaries[low];
}

// Tells whether something was removed and leaves repainting and notification to the caller, since
// a paste or a typed character goes on changing the text.
bool DeleteSelection(CEditState& state)
{
    if (state.caret == state.anchor)
        return false;
    const std::size_t start = state.SelectionStart();
    state.text.erase(start, state.SelectionEnd() - start);
    state.caret = state.anchor = start;
    return true;
}

// Callers make this their last step, so the parent finds text and caret complete when it reacts to
// the notifications.
void Edited(WindowHandle window)
{
    Invalidate(window);
    NotifyParent(window, Notifications::kEditUpdate);
    NotifyParent(window, Notifications::kEditChange);
}

void MoveCaret(CEditState& state, std::size_t offset)
{
    // Without Shift the anchor follows and the selection vanishes; with Shift it stays, so keys
    // and clicks extend the selection.
    state.caret = offset;
    if ((Platform::GetThreadModifiers() & Platform::Modifiers::kShift) == 0)
        state.anchor = offset;
}

// Letters, digits, '_' and every byte of a multi-byte character make words; a run of spaces or
// of other signs is a word of its own to a double click.
int CharacterClass(char c)
{
    // Where char is signed, bytes from 0x80 up would be negative and miss the first test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return 0;
    return c == ' ' || c == '\t' ? 1 : 2;
}

// The word at the offset: the run of characters of one class around it (the one before it at the
// end of the text).
void SelectWordAt(CEditState& state, std::size_t offset)
{
    if (state.text.empty())
        return;
    if (offset >= state.text.size())
        offset = PreviousCharacter(state.text, state.text.size());
    const int kind = CharacterClass(state.text[offset]);
    std::size_t start = offset;
    // Stepping by bytes is enough, because every byte of a multi-byte character has class 0. In
    // "ab  cd" an offset of 3 lies in the spaces: start stops at 2 and end at 4, so both spaces
    // are selected.
    while (start > 0 && CharacterClass(state.text[start - 1]) == kind)
        --start;
    std::size_t end = offset;
    while (end < state.text.size() && CharacterClass(state.text[end]) == kind)
        ++end;
    state.anchor = CharacterStart(state.text, start);
    state.caret = end < state.text.size() ? CharacterStart(state.text, end) : end;
}

void Copy(const CEditState& state);
void Paste(WindowHandle window, CEditState& state);

// Control with a letter: the editing shortcuts (the window system types no character for them).
bool OnShortcut(WindowHandle window, CEditState& state, unsigned key)
{
    const unsigned modifiers = Platform::GetThreadModifiers();
    if ((modifiers & Platform::Modifiers::kControl) == 0 || (modifiers & Platform::Modifiers::kAlt) != 0)
        return false;
    switch (key) {
    case 'A':
        state.anchor = 0;
        state.caret = state.text.size();
        Invalidate(window);
        return true;
    case 'C':
        Copy(state);
        return true;
    case 'X':
        // The copy must come first, as DeleteSelection collapses the range it reads. With nothing
        // selected the clipboard and the text stay as they are and the parent hears nothing.
        Copy(state);
        if (DeleteSelection(state))
            Edited(window);
        return true;
    case 'V':
        Paste(window, state);
        return true;
    default:
        return false;
    }
}

void OnKeyDown(WindowHandle window, CEditState& state, unsigned key)
{
    if (OnShortcut(window, state, key))
        return;
    switch (key) {
    case VK::kLeft:
        // A plain arrow key with a selection only collapses it to the side of the arrow: with
        // bytes 2 to 5 selected, Left goes to 2 and Right to 5. With Shift the caret moves on by
        // one character.
        MoveCaret(state, state.caret != state.anchor && (Platform::GetThreadModifiers() & Platform::Modifiers::kShift) == 0
                             ? state.SelectionStart()
                             : PreviousCharacter(state.text, state.caret));
        break;
    case VK::kRight:
        MoveCaret(state, state.caret != state.anchor && (Platform::GetThreadModifiers() & Platform::Modifiers::kShift) == 0
                             ? state.SelectionEnd()
                             : NextCharacter(state.text, state.caret));
        break;
    case VK::kHome:
        MoveCaret(state, 0);
        break;
    case VK::kEnd:
        MoveCaret(state, state.text.size());
        break;
    case VK::kDelete:
        if (!DeleteSelection(state)) {
            const std::size_t next = NextCharacter(state.text, state.caret);
            if (next == state.caret)
                return;
            state.text.erase(state.caret, next - state.caret);
        }
        Edited(window);
        return;
    default:
        return;
    }
    Invalidate(window);
}

void Copy(const CEditState& state)
{
    if (state.caret != state.anchor)
        System::ClipboardUtils::SetText(System::GetClipboard(), state.text.substr(state.SelectionStart(), state.SelectionEnd() - state.SelectionStart()).c_str());
}

// Pasted text stays on one line: line breaks and other control characters become spaces.
void Paste(WindowHandle window, CEditState& state)
{
    char* text = nullptr;
    if (!System::ClipboardUtils::GetText(System::GetClipboard(), text) || text == nullptr)
        return;
    std::string pasted(text);
    delete[] text;
    // Goes before the room is computed, so the replaced text makes space for the new.
    DeleteSelection(state);
    // A program can set a text longer than the limit; the inner minimum then makes the room 0
    // instead of letting the unsigned subtraction wrap.
    const std::size_t room = kMaxTypedLength - std::min(kMaxTypedLength, state.text.size());
    // Cuts at a character boundary: with room for 7 bytes and characters of 3 bytes each, 6 bytes
    // remain.
    if (pasted.size() > room)
        pasted.resize(CharacterStart(pasted, room));
    for (char& c : pasted)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    state.text.insert(state.caret, pasted);
    state.caret = state.anchor = state.caret + pasted.size();
    Edited(window);
}

void OnCharacter(WindowHandle window, CEditState& state, std::uint32_t c)
{
    switch (c) {
    case 3: // Ctrl+C
        Copy(state);
        return;
    case 24: // Ctrl+X
        Copy(state);
        if (DeleteSelection(state))
            Edited(window);
        return;
    case 22: // Ctrl+V
        Paste(window, state);
        return;
    default:
        break;
    }
    if (c == 8) { // backspace
        if (!DeleteSelection(state)) {
            const std::size_t previous = PreviousCharacter(state.text, state.caret);
            if (previous == state.caret)
                return;
            state.text.erase(previous, state.caret - previous);
            state.caret = state.anchor = previous;
        }
        Edited(window);
        return;
    }
    if (c == 1) { // Ctrl+A
        state.anchor = 0;
        state.caret = state.text.size();
        Invalidate(window);
        return;
    }
    // Other control characters, and what is not a character, are not text.
    if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return;
    // Remembered because the deletion stands even when the character is refused: in a full box,
    // replacing a 1-byte character with a 2-byte one would come to 32768 bytes, so only the
    // deletion happens and is reported.
    const bool deleted = DeleteSelection(state);
    std::string typed;
    AppendUTF8(typed, c);
    if (state.text.size() + typed.size() > kMaxTypedLength) {
        if (deleted)
            Edited(window);
        return;
    }
    state.text.insert(state.caret, typed);
    state.caret = state.anchor = state.caret + typed.size();
    Edited(window);
}

void PaintEdit(WindowHandle window, CEditState& state, cairo_t* context)
{
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const bool enabled = Windows::IsWindowEnabled(window);
    Theme::CColor text = enabled ? Theme::kText : Theme::kDisabledText;
    Theme::CColor background = enabled ? Theme::kFieldBackground : Theme::kWindowBackground;
    Theme::CColor textBackground = background;
    CColorRequest request;
    const WindowHandle parent = Windows::GetParent(window);
    // The parent may choose the colours: a nonzero answer means that the request's colours are to
    // be used. A disabled box asks with the message for static text.
    if (parent != nullptr &&
        Windows::SendMessage(parent, enabled ? Messages::kCtlColorEdit : Messages::kCtlColorStatic,
                             reinterpret_cast<Platform::MessageParam>(&request), reinterpret_cast<Platform::MessageLParam>(window)) != 0) {
        // A disabled box keeps its owner's background but greys its characters.
        if (enabled)
            text = Theme::FromNative(request.textColor);
        background = Theme::FromNative(request.backgroundColor);
        textBackground = Theme::FromNative(request.textBackgroundColor);
    }
    const bool edges = (Windows::GetStyle(window) & Styles::kClientEdge) != 0;
    if (edges) {
        Theme::DrawField(context, size.width, size.height, state.focused, true, background);
    } else {
        Theme::SetSource(context, background);
        cairo_paint(context);
    }
    const double left = TextLeft(window);
    const double inset = edges ? 2.0 : 0.0;
    cairo_save(context);
    cairo_rectangle(context, inset, inset, size.width - 2 * inset, size.height - 2 * inset);
    cairo_clip(context);
    Theme::SelectFont(context, state.font);
    const double caretX = Theme::MeasureText(context, state.text.substr(0, state.caret));
    const double full = Theme::MeasureText(context, state.text);
    // Must come before x is computed, since it may change the scroll that places text, selection
    // and caret.
    KeepCaretInView(window, state, caretX, full);
    const double x = left - state.scroll;
    if (!(textBackground == background)) {
        Theme::SetSource(context, textBackground);
        cairo_rectangle(context, x, 0, full, size.height);
        cairo_fill(context);
    }
    Theme::SetSource(context, text);
    Theme::DrawTextCentredVertically(context, state.text, x, 0, size.height);
    if (state.focused && state.caret != state.anchor) {
        const double from = Theme::MeasureText(context, state.text.substr(0, state.SelectionStart()));
        const double to = Theme::MeasureText(context, state.text.substr(0, state.SelectionEnd()));
        // Draws the whole text again in the selection colour, clipped to the selected strip, so
        // the characters keep exactly the places they had in the first pass.
        cairo_rectangle(context, x + from, 3, to - from, size.height - 6);
        cairo_clip(context);
        Theme::SetSource(context, Theme::kFocusBorder);
        cairo_paint(context);
        Theme::SetSource(context, Theme::kSelectionText);
        Theme::DrawTextCentredVertically(context, state.text, x, 0, size.height);
    } else if (state.focused) {
        Theme::SetSource(context, text);
        cairo_set_line_width(context, 1.0);
        const double at = std::round(x + caretX) + 0.5;
        cairo_move_to(context, at, 4);
        cairo_line_to(context, at, size.height - 4);
        cairo_stroke(context);
    }
    cairo_restore(context);
}

} // namespace

Platform::MessageResult EditProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                      Platform::MessageLParam lParam)
{
    if (message == Msg::kCreate || message == WinMsg::kNcDestroy)
        return ManageState<CEditState>(window, message);
    CEditState* state = GetState<CEditState>(window);
    // Messages can arrive before the state is created or after it is gone; the default procedure
    // answers those.
    if (state == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    switch (message) {
    case Messages::kSetText: {
        const char* text = reinterpret_cast<const char*>(lParam);
        state->text = text != nullptr ? text : "";
        // Old offsets may lie beyond the new text, so caret, anchor and scroll start again from 0.
        state->caret = state->anchor = 0;
        state->scroll = 0.0;
        Invalidate(window);
        return 1;
    }
    case Messages::kGetSelection:
        // Start goes in the low 16 bits and end in the next 16: 3 to 8 gives 524291. Each is
        // capped at 65535, so a large start cannot spill into the end's half.
        return static_cast<Platform::MessageResult>(std::min<std::size_t>(state->SelectionStart(), 0xFFFF) |
                                                    (std::min<std::size_t>(state->SelectionEnd(), 0xFFFF) << 16));
    case Messages::kSetSelection: {
        // A negative start drops the selection at the caret, and a negative end means the end of
        // the text; 0 and -1 together select everything. Offsets inside a character move back to
        // its start.
        const auto start = static_cast<std::int64_t>(wParam);
        if (start < 0) {
            state->anchor = state->caret;
        } else {
            const std::size_t end = lParam < 0 ? state->text.size() : static_cast<std::size_t>(lParam);
            state->anchor = CharacterStart(state->text, static_cast<std::size_t>(start));
            state->caret = CharacterStart(state->text, end);
        }
        Invalidate(window);
        return 0;
    }
    case Msg::kGetDlgCode:
        return DialogCodes::kWantChars | DialogCodes::kWantArrows | DialogCodes::kHasSetSel;
    case WinMsg::kSetFocus:
        state->focused = true;
        Invalidate(window);
        return 0;
    case WinMsg::kKillFocus:
        state->focused = false;
        // A drag ends with the focus; the selection itself stays and is painted again when the
        // focus returns.
        state->selecting = false;
        Invalidate(window);
        return 0;
    case Msg::kLButtonDown: {
        if (Windows::GetFocus() != window)
            Windows::SetFocus(window);
        MoveCaret(*state, OffsetAt(window, *state, static_cast<std::int16_t>(lParam & 0xFFFF)));
        state->selecting = true;
        // With the capture, moves and the release still arrive when the pointer leaves the box, so
        // the drag can go on and end there.
        Windows::SetCapture(window);
        Invalidate(window);
        return 0;
    }
    case Msg::kLButtonDblClk:
        if (Windows::GetFocus() != window)
            Windows::SetFocus(window);
        SelectWordAt(*state, OffsetAt(window, *state, static_cast<std::int16_t>(lParam & 0xFFFF)));
        Invalidate(window);
        return 0;
    case Msg::kMouseMove:
        if (state->selecting) {
            // Sets the caret directly, because MoveCaret would pull the anchor along without
            // Shift. The cast keeps the sign of the low 16 bits: 0xFFFB means 5 units left of the
            // box, not 65531.
            state->caret = OffsetAt(window, *state, static_cast<std::int16_t>(lParam & 0xFFFF));
            Invalidate(window);
        }
        return 0;
    case Msg::kLButtonUp:
        state->selecting = false;
        // The capture may have passed to another window meanwhile, and that one keeps it.
        if (Windows::GetCapture() == window)
            Windows::ReleaseCapture();
        return 0;
    case Msg::kKeyDown:
        OnKeyDown(window, *state, static_cast<unsigned>(wParam));
        return 0;
    case Msg::kChar:
        OnCharacter(window, *state, static_cast<std::uint32_t>(wParam));
        return 0;
    default:
        return AnswerCommonMessage(window, message, wParam, lParam, *state,
                                   [&](cairo_t* context) { PaintEdit(window, *state, context); });
    }
}

} // namespace Corvel::GUI::Controls::Detail
