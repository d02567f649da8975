// The kit's button: a push button (default or not) or an automatic check box, optionally drawn
// like a push button. A click (mouse released over it, Space released, or the click message)
// toggles an automatic check box and tells the parent.

#include "gui/controls/ControlProcedures.h"
#include "gui/controls/ControlTheme.h"

#include <cairo.h>

#include <algorithm>

namespace Corvel::GUI::Controls::Detail {

namespace {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;
namespace Theme = ControlTheme;

// Per-window state of one button, set up and torn down by ManageState in ButtonProcedure. The mark
// lives in checked; pressed only says how the face is drawn and whether releasing the mouse now
// counts as a click.
struct CButtonState {
    std::string text;
    Platform::NativeFont font = nullptr;
    bool checked = false;
    bool pressed = false;  // drawn pushed
    bool tracking = false; // the left button went down on it
    // Set from the first Space press to its release, so repeated key-down messages from a held key
    // change nothing.
    bool spaceDown = false;
    bool hot = false;
    bool focused = false;
};

// The button type is a number inside the mask, so it is compared for equality and not tested as a
// bit.
unsigned TypeOf(WindowHandle window) { return Windows::GetStyle(window) & Styles::kButtonTypeMask; }
bool IsCheckBox(WindowHandle window) { return TypeOf(window) == Styles::kAutoCheckBox; }

// The mark is toggled before the parent hears of the click, so a handler that asks for the check
// state gets the new one. The notification comes last, and no caller reads the state afterwards,
// which matters if the parent destroys the button in response.
void Click(WindowHandle window, CButtonState& state)
{
    if (IsCheckBox(window)) {
        state.checked = !state.checked;
        Invalidate(window);
    }
    NotifyParent(window, Notifications::kButtonClicked);
}

void DrawCaption(cairo_t* context, const CButtonState& state, double x, double width, double height, bool centred,
                 bool enabled)
{
    // The width can be negative on a small control: a box of 12 in a check box 13 wide leaves 13 -
    // 18 - 2 = -7, taken as 0.
    const std::string shown = Theme::FitText(context, state.text, std::max(0.0, width));
    const double textWidth = Theme::MeasureText(context, shown);
    Theme::SetSource(context, enabled ? Theme::kText : Theme::kDisabledText);
    // Rounding starts centred text on a whole pixel: x 6, width 63 and text 40 wide give 17.5,
    // drawn at 18.
    Theme::DrawTextCentredVertically(context, shown, centred ? std::round(x + (width - textWidth) / 2.0) : x, 0, height);
}

void PaintButton(WindowHandle window, const CButtonState& state, cairo_t* context)
{
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const bool enabled = Windows::IsWindowEnabled(window);
    const unsigned style = Windows::GetStyle(window);
    Theme::SetSource(context, Theme::kWindowBackground);
    cairo_paint(context);
    Theme::SelectFont(context, state.font);
    const double pad = Theme::kTextPadding;
    if (!IsCheckBox(window) || (style & Styles::kPushLike) != 0) {
        // A push-like check box has no box to show its mark, so it stays down while checked.
        const bool down = state.pressed || (IsCheckBox(window) && state.checked);
        Theme::DrawButtonFace(context, 0, 0, size.width, size.height, state.hot, down, state.focused,
                              TypeOf(window) == Styles::kDefaultPushButton, enabled);
        // Two extra pixels of height move the centred caption down by one, so it follows the
        // pushed face.
        DrawCaption(context, state, pad, size.width - 2 * pad, size.height + (down ? 2 : 0), true, enabled);
        return;
    }
    // The box shrinks to fit a small control, keeping one pixel spare but never going below 1: a
    // 13 by 13 control allows at most 12.
    const double box = std::min<double>(Theme::kCheckBoxSize, std::max(1, std::min(size.width, size.height) - 1));
    const double top = std::floor((size.height - box) / 2.0);
    // The half-pixel offset centres the one-pixel outline on pixel middles, so its outer edge runs
    // exactly from 0 to box and the line stays sharp.
    Theme::RoundedRectangle(context, 0.5, top + 0.5, box - 1, box - 1, Theme::kCornerRadius);
    if (state.checked && enabled)
        Theme::SetSource(context, Theme::kFocusBorder);
    else
        Theme::SetSource(context, state.pressed ? Theme::kButtonPressed : Theme::kFieldBackground);
    // The path is kept, because the outline below strokes the same rectangle.
    cairo_fill_preserve(context);
    cairo_set_line_width(context, 1.0);
    Theme::SetSource(context, state.checked && enabled ? Theme::kFocusBorder : (state.hot ? Theme::kFocusBorder : Theme::kBorder));
    cairo_stroke(context);
    if (state.checked) {
        Theme::SetSource(context, enabled ? Theme::kCheckMark : Theme::kDisabledText);
        cairo_set_line_width(context, 2.0);
        // The tick scales with the box: for a box of 12 it runs from (2.64, top + 6.24) through
        // (5.04, top + 8.64) to (9.36, top + 3.6).
        cairo_move_to(context, box * 0.22, top + box * 0.52);
        cairo_line_to(context, box * 0.42, top + box * 0.72);
        cairo_line_to(context, box * 0.78, top + box * 0.30);
        cairo_stroke(context);
    }
    const double textX = box + 6;
    DrawCaption(context, state, textX, size.width - textX - 2, size.height, false, enabled);
    if (state.focused && enabled) {
        // The ring goes round the caption, or round the box when there is no caption. The cap
        // makes a long caption's ring end at the control's right edge: textX - 2 plus size.width -
        // textX + 2 is size.width.
        const double width = state.text.empty() ? box + 2
                                                : std::min(Theme::MeasureText(context, state.text) + 4, size.width - textX + 2);
        const double ringX = state.text.empty() ? -1 : textX - 2;
        Theme::DrawFocusRing(context, ringX, 1, width, size.height - 2);
    }
}

} // namespace

Platform::MessageResult ButtonProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                        Platform::MessageLParam lParam)
{
    if (message == Msg::kCreate || message == WinMsg::kNcDestroy)
        return ManageState<CButtonState>(window, message);
    CButtonState* state = GetState<CButtonState>(window);
    // Messages can arrive when there is no state, before creation or after the final destroy
    // message; they get the default handling.
    if (state == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    switch (message) {
    case Messages::kSetText: {
        const char* text = reinterpret_cast<const char*>(lParam);
        state->text = text != nullptr ? text : "";
        Invalidate(window);
        return 1;
    }
    case Messages::kGetCheck:
        return state->checked ? 1 : 0;
    case Messages::kSetCheck:
        // Only 1 marks the box; any other value clears it. The parent is not notified, so setting
        // the mark from code is never taken for a user's click.
        if (state->checked != (wParam == 1)) {
            state->checked = wParam == 1;
            Invalidate(window);
        }
        return 0;
    case Messages::kGetState:
        // The flags combine: checked and focused without being pressed gives 1 | 8 = 9.
        return (state->checked ? 1 : 0) | (state->pressed ? 0x4 : 0) | (state->focused ? 0x8 : 0);
    case Messages::kClick:
        Click(window, *state);
        return 0;
    case Msg::kGetDlgCode:
        if (IsCheckBox(window))
            return DialogCodes::kButton;
        return DialogCodes::kButton |
               (TypeOf(window) == Styles::kDefaultPushButton ? DialogCodes::kDefPushButton : DialogCodes::kUndefPushButton);
    case WinMsg::kSetFocus:
        state->focused = true;
        Invalidate(window);
        return 0;
    case WinMsg::kKillFocus:
        state->focused = false;
        // Losing the focus drops a half-finished Space press, so a release arriving later does not
        // click.
        state->pressed = state->spaceDown = false;
        Invalidate(window);
        return 0;
    case Msg::kLButtonDown:
        if (Windows::GetFocus() != window)
            Windows::SetFocus(window);
        // The capture brings the moves and the release here even when the pointer has left the
        // button.
        Windows::SetCapture(window);
        state->tracking = state->pressed = true;
        Invalidate(window);
        return 0;
    case Msg::kMouseMove: {
        const C2DSize size = Windows::GetWindowRectangle(window).size;
        // The coordinates are signed 16-bit halves. With the mouse captured, the pointer may be
        // left of or above the button: 0xFFFF must read as -1, not 65535.
        const int x = static_cast<std::int16_t>(lParam & 0xFFFF), y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        const bool inside = x >= 0 && y >= 0 && x < size.width && y < size.height;
        // During a press the face follows the pointer: dragging out lifts it and dragging back
        // pushes it again.
        if (state->tracking && inside != state->pressed) {
            state->pressed = inside;
            Invalidate(window);
        }
        if (inside != state->hot) {
            state->hot = inside;
            Invalidate(window);
            // A leave message is asked for on each entry, since without capture no further move
            // arrives to clear the highlight.
            if (inside)
                Windows::TrackMouseLeave(window);
        }
        return 0;
    }
    case Msg::kMouseLeave:
        if (state->hot) {
            state->hot = false;
            Invalidate(window);
        }
        return 0;
    case Msg::kLButtonUp: {
        if (!state->tracking)
            return 0;
        // The outcome is saved before the flags are cleared. Releasing outside the button leaves
        // it false, which is how a user backs out of a click.
        const bool clicked = state->pressed;
        state->tracking = state->pressed = false;
        if (Windows::GetCapture() == window)
            Windows::ReleaseCapture();
        Invalidate(window);
        if (clicked)
            Click(window, *state);
        return 0;
    }
    case Msg::kKeyDown:
        if (wParam == Platform::VirtualKeys::kSpace && !state->spaceDown) {
            state->spaceDown = state->pressed = true;
            Invalidate(window);
        }
        return 0;
    case Msg::kKeyUp:
        if (wParam == Platform::VirtualKeys::kSpace && state->spaceDown) {
            state->spaceDown = state->pressed = false;
            Invalidate(window);
            Click(window, *state);
        }
        return 0;
    default:
        return AnswerCommonMessage(window, message, wParam, lParam, *state,
                                   [&](cairo_t* context) { PaintButton(window, *state, context); });
    }
}

} // namespace Corvel::GUI::Controls::Detail
