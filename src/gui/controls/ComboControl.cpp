// The kit's drop-down list: a button-like face showing the selected item; pressing it opens the
// items in a popup window below it (above when the screen ends), which it drives while holding
// the mouse capture. A choice reports "selection end ok" and then "selection change"; closing
// without a choice reports "selection end cancel". Arrow keys on the closed list change the
// selection and report the change alone.

#include "gui/controls/ControlProcedures.h"
#include "gui/controls/ControlTheme.h"
#include "gui/menus/PopupWindows.h"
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

constexpr int kItemHeight = 22;
constexpr int kMaxVisibleItems = 10;
constexpr int kArrowWidth = 20;
constexpr std::size_t kMaxItems = 100000;
// The function keys have consecutive codes, so F4 is F1 + 3.
constexpr unsigned kF4 = VK::kF1 + 3;

// State of one combo. A non-null popup means that the list is open. The selected item is the one
// reported to the parent, while hotItem is only the highlighted row and becomes the selection
// through Choose; -1 means none for both.
struct CComboState {
    std::vector<std::string> items;
    int selected = -1;
    Platform::NativeFont font = nullptr;
    bool focused = false;
    bool redraw = true;
    WindowHandle popup = nullptr;
    int hotItem = -1;
    // Index of the item in the top row, kept between 0 and Count() - VisibleCount() so that no row
    // of a scrolled list stays empty.
    int firstVisible = 0;

    int Count() const { return static_cast<int>(items.size()); }
    int VisibleCount() const { return std::min(Count(), kMaxVisibleItems); }
};

// The popup holds no items of its own, only the handle of the combo whose state it paints.
struct CComboListState {
    WindowHandle combo = nullptr;
};


// Tests the handle before touching its state, for use after a notification that may have destroyed
// the combo.
CComboState* StateOf(WindowHandle window) { return Windows::IsWindow(window) ? GetState<CComboState>(window) : nullptr; }

// Scrolls just far enough to show the highlighted row. With 30 items, 10 rows and firstVisible 0,
// item 12 gives 12 - 10 + 1 = 3, so items 3 to 12 show. The final clamp also brings a highlight of
// -1 back to row 0.
void EnsureHotVisible(CComboState& state)
{
    if (state.hotItem < state.firstVisible)
        state.firstVisible = state.hotItem;
    if (state.hotItem >= state.firstVisible + state.VisibleCount())
        state.firstVisible = state.hotItem - state.VisibleCount() + 1;
    state.firstVisible = std::clamp(state.firstVisible, 0, std::max(0, state.Count() - state.VisibleCount()));
}

// Closes without telling the parent; the callers choose what to report.
void CloseList(WindowHandle window, CComboState& state)
{
    // The handle is cleared before anything else, because hiding, destroying and releasing the
    // capture can send messages back here. The capture handler then finds no open list and does
    // not report a cancel in the middle of a choice.
    const WindowHandle popup = std::exchange(state.popup, nullptr);
    if (popup != nullptr) {
        PopupWindows::Hide(popup);
        Windows::DestroyWindow(popup);
    }
    if (Windows::GetCapture() == window)
        Windows::ReleaseCapture();
    Invalidate(window);
}

void OpenList(WindowHandle window)
{
    CComboState* state = StateOf(window);
    if (state == nullptr || state->popup != nullptr || state->items.empty())
        return;
    // The parent hears of the opening before the list is measured, so items it adds now are
    // counted in the height. It may also destroy the combo or open the list itself, hence the
    // second look at the state.
    NotifyParent(window, Notifications::kComboDropDown);
    state = StateOf(window);
    if (state == nullptr || state->popup != nullptr)
        return;
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    // The extra 2 is the one-pixel frame above and below: 4 items need 4 * 22 + 2 = 90, and 25
    // items are held to 10 rows, 222.
    const int height = state->VisibleCount() * kItemHeight + 2;
    C2DPoint at = Windows::ClientToScreen(window, C2DPoint(0, size.height));
    // For a combo at y 700, 24 high, on a screen of 768, a list of 90 would end at 814. It then
    // starts at 700 - 90 = 610 and ends at the combo's top edge.
    if (at.y + height > Windows::GetScreenSize().height)
        at = Windows::ClientToScreen(window, C2DPoint(0, -height));
    // With nothing selected the first item is highlighted, so Enter straight after opening chooses
    // item 0.
    state->hotItem = std::max(state->selected, 0);
    state->firstVisible = 0;
    EnsureHotVisible(*state);
    // The combo also travels as the creation parameter, from which ComboListProcedure learns whose
    // items to paint.
    state->popup = Windows::CreateWindow(kComboListClass, Windows::Styles::kPopup, C2DRectangle(at, C2DSize(size.width, height)),
                                         window, window);
    if (state->popup == nullptr)
        return;
    // On a display the list is a popup of its own that holds the pointer; the keyboard stays with
    // the list, which has the focus.
    PopupWindows::Show(state->popup, PopupWindows::EKind::kMenu, PopupWindows::EGrab::kPointer);
    // From here mouse messages over the list or outside it arrive at the combo in its own client
    // coordinates, and ItemAt turns them into rows.
    Windows::SetCapture(window);
    Invalidate(window);
}

// Each notification may destroy the list: the state is looked up again after each.
void Choose(WindowHandle window, int index)
{
    CComboState* state = StateOf(window);
    if (state == nullptr)
        return;
    CloseList(window, *state);
    if (index < 0 || index >= state->Count())
        return;
    // Set before the first notification, so a parent that asks for the selection while handling it
    // gets the new item.
    state->selected = index;
    NotifyParent(window, Notifications::kComboSelectionEndOk);
    if (StateOf(window) == nullptr)
        return;
    // A choice always reports the selection, also of the item already selected, so a gesture
    // begun by "end ok" is always closed.
    NotifyParent(window, Notifications::kComboSelectionChange);
    if (StateOf(window) != nullptr)
        NotifyParent(window, Notifications::kComboCloseUp);
}

// Does nothing on a closed list, so losing the focus, losing the capture and a request to hide can
// all call it, and only the first to find the list open reports.
void Cancel(WindowHandle window)
{
    CComboState* state = StateOf(window);
    if (state == nullptr || state->popup == nullptr)
        return;
    CloseList(window, *state);
    NotifyParent(window, Notifications::kComboSelectionEndCancel);
    if (StateOf(window) != nullptr)
        NotifyParent(window, Notifications::kComboCloseUp);
}

// The item under a point of the list's client area, -1 outside the list.
int ItemAt(WindowHandle window, const CComboState& state, const C2DPoint& client)
{
    if (state.popup == nullptr)
        return -1;
    // The point is relative to the combo, which holds the capture, while the list is a window
    // elsewhere on the screen, so both are compared in screen coordinates. The frame rows at top
    // and bottom belong to no item.
    const C2DPoint screen = Windows::ClientToScreen(window, client);
    const C2DRectangle list = Windows::GetWindowRectangle(state.popup);
    if (screen.x < list.origin.x || screen.x >= list.origin.x + list.size.width || screen.y < list.origin.y + 1 ||
        screen.y >= list.origin.y + list.size.height - 1)
        return -1;
    // With the list at y 724 and firstVisible 3, a pointer at y 770 gives (770 - 724 - 1) / 22 =
    // 2, so item 5.
    const int item = state.firstVisible + (screen.y - list.origin.y - 1) / kItemHeight;
    return item < state.Count() ? item : -1;
}

// The halves are signed: over a list opened above the combo y is negative, and 0xFFFB must read as
// -5.
C2DPoint PointOf(Platform::MessageLParam lParam)
{
    return C2DPoint(static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
}

void SelectByKey(WindowHandle window, CComboState& state, int index)
{
    // With nothing selected both arrows land on the first item: Up asks for -2, clamped to 0, and
    // Down asks for 0. At either end the clamped index equals the selection, and nothing is
    // reported.
    index = std::clamp(index, 0, state.Count() - 1);
    if (state.Count() == 0 || index == state.selected)
        return;
    state.selected = index;
    Invalidate(window);
    // Last, because the parent may destroy the combo while handling it; OnKeyDown returns without
    // touching the state again.
    NotifyParent(window, Notifications::kComboSelectionChange);
}

void OnKeyDown(WindowHandle window, CComboState& state, unsigned key)
{
    // The key code says nothing of Alt, so it is read from the thread's modifiers. Alt with an
    // arrow opens a closed list and, on an open one, takes the highlighted item.
    const bool alt = (Platform::GetThreadModifiers() & Platform::Modifiers::kAlt) != 0;
    if (state.popup != nullptr) {
        switch (key) {
        case VK::kUp:
        case VK::kDown:
            if (alt) {
                Choose(window, state.hotItem);
                return;
            }
            // On an open list the arrows move only the highlight; the selection and the parent
            // wait for Choose.
            state.hotItem = std::clamp(state.hotItem + (key == VK::kUp ? -1 : 1), 0, state.Count() - 1);
            EnsureHotVisible(state);
            Invalidate(state.popup);
            return;
        case VK::kReturn:
        case kF4:
            Choose(window, state.hotItem);
            return;
        case VK::kEscape:
            Cancel(window);
            return;
        default:
            // Other keys are swallowed while the list is open, so Home or Space cannot change the
            // selection behind it.
            return;
        }
    }
    switch (key) {
    case VK::kUp:
    case VK::kDown:
        if (alt)
            OpenList(window);
        else
            SelectByKey(window, state, state.selected + (key == VK::kUp ? -1 : 1));
        return;
    case VK::kHome:
        SelectByKey(window, state, 0);
        return;
    case VK::kEnd:
        SelectByKey(window, state, state.Count() - 1);
        return;
    case VK::kSpace:
    case kF4:
        OpenList(window);
        return;
    default:
        return;
    }
}

void DrawArrow(cairo_t* context, double x, double y, bool enabled)
{
    Theme::SetSource(context, enabled ? Theme::kText : Theme::kDisabledText);
    cairo_set_line_width(context, 1.5);
    // A downward chevron 8 wide and 4 high, centred on (x, y).
    cairo_move_to(context, x - 4, y - 2);
    cairo_line_to(context, x, y + 2);
    cairo_line_to(context, x + 4, y - 2);
    cairo_stroke(context);
}

void PaintCombo(WindowHandle window, const CComboState& state, cairo_t* context)
{
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const bool enabled = Windows::IsWindowEnabled(window);
    Theme::SetSource(context, Theme::kWindowBackground);
    cairo_paint(context);
    // The face stays pushed in for as long as the list is open.
    Theme::DrawButtonFace(context, 0, 0, size.width, size.height, false, state.popup != nullptr, state.focused, false, enabled);
    Theme::SelectFont(context, state.font);
    if (state.selected >= 0 && state.selected < state.Count()) {
        // The caption is cut to fit before the arrow's strip at the right.
        const double width = size.width - Theme::kTextPadding - kArrowWidth;
        Theme::SetSource(context, enabled ? Theme::kText : Theme::kDisabledText);
        Theme::DrawTextCentredVertically(context, Theme::FitText(context, state.items[static_cast<std::size_t>(state.selected)], width),
                                         Theme::kTextPadding + 2, 0, size.height);
    }
    DrawArrow(context, size.width - kArrowWidth / 2.0, size.height / 2.0, enabled);
}

// Runs for the popup but reads the combo's state through the stored handle, looked up at each
// paint. The background is filled before that lookup, so the popup is painted plain even if its
// combo is gone.
void PaintList(WindowHandle popup, cairo_t* context)
{
    const CComboListState* list = GetState<CComboListState>(popup);
    const CComboState* state = list != nullptr ? StateOf(list->combo) : nullptr;
    const C2DSize size = Windows::GetWindowRectangle(popup).size;
    Theme::SetSource(context, Theme::kFieldBackground);
    cairo_paint(context);
    if (state == nullptr)
        return;
    Theme::SelectFont(context, state->font);
    for (int row = 0; row < state->VisibleCount(); ++row) {
        const int item = state->firstVisible + row;
        if (item >= state->Count())
            break;
        // Rows begin below the one-pixel frame: row 3 starts at 1 + 66 = 67. ItemAt subtracts the
        // same 1, so the two must change together or clicks will miss the highlighted row.
        const double top = 1 + row * kItemHeight;
        if (item == state->hotItem) {
            Theme::SetSource(context, Theme::kFocusBorder);
            cairo_rectangle(context, 1, top, size.width - 2, kItemHeight);
            cairo_fill(context);
        }
        Theme::SetSource(context, item == state->hotItem ? Theme::kSelectionText : Theme::kText);
        Theme::DrawTextCentredVertically(context,
                                         Theme::FitText(context, state->items[static_cast<std::size_t>(item)], size.width - 2.0 * Theme::kTextPadding - 2),
                                         Theme::kTextPadding + 2, top, kItemHeight);
    }
    cairo_set_line_width(context, 1.0);
    Theme::SetSource(context, Theme::kBorder);
    // Half-pixel coordinates make the line cover exactly the outermost pixels, which the rows
    // leave free.
    cairo_rectangle(context, 0.5, 0.5, size.width - 1.0, size.height - 1.0);
    cairo_stroke(context);
}

} // namespace

Platform::MessageResult ComboProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                       Platform::MessageLParam lParam)
{
    if (message == Msg::kCreate || message == WinMsg::kNcDestroy)
        return ManageState<CComboState>(window, message);
    CComboState* state = GetState<CComboState>(window);
    if (state == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    switch (message) {
    case Messages::kComboAddString: {
        // A full list refuses the item with an error code; otherwise the answer is the new item's
        // index.
        if (state->items.size() >= kMaxItems)
            return kComboErrorSpace;
        const char* text = reinterpret_cast<const char*>(lParam);
        state->items.emplace_back(text != nullptr ? text : "");
        if (state->popup != nullptr)
            Invalidate(state->popup);
        return state->Count() - 1;
    }
    case Messages::kComboGetItemTextLength:
    case Messages::kComboGetItemText: {
        // A negative index becomes a huge unsigned number in this comparison and is refused too.
        if (wParam >= state->items.size())
            return kComboError;
        const std::string& item = state->items[wParam];
        if (message == Messages::kComboGetItemTextLength)
            return static_cast<Platform::MessageResult>(item.size());
        // The length answered above leaves out the closing zero and the copy includes it: an item
        // of 3 characters needs a buffer of 4.
        return CopyText(item, item.size() + 1, lParam);
    }
    case Messages::kComboGetCount:
        return state->Count();
    case Messages::kComboGetCurrentSelection:
        return state->selected;
    case Messages::kComboSetCurrentSelection: {
        // Read as signed so that -1 clears the selection. With 3 items, index 3 clears it as well.
        // Clearing answers kComboError even when it was intended, and no change is reported to the
        // parent.
        const auto index = static_cast<std::int64_t>(wParam);
        const int previous = state->selected;
        state->selected = index >= 0 && index < state->Count() ? static_cast<int>(index) : -1;
        if (state->selected != previous)
            Invalidate(window);
        return state->selected >= 0 ? state->selected : kComboError;
    }
    case Messages::kComboResetContent:
        // CloseList and not Cancel: emptying the list from code sends the parent no notification.
        // The indices are reset because they would point into an empty list.
        if (state->popup != nullptr)
            CloseList(window, *state);
        state->items.clear();
        state->selected = state->hotItem = -1;
        Invalidate(window);
        return 0;
    case Messages::kComboInitStorage:
        // The request is capped at the item limit, so an enormous count cannot reserve enormous
        // memory.
        state->items.reserve(std::min<std::size_t>(wParam, kMaxItems));
        return static_cast<Platform::MessageResult>(state->items.capacity());
    case Messages::kComboShowDropDown:
        // Takes the same paths as the user's gestures, so the parent gets the same notifications.
        if (wParam != 0)
            OpenList(window);
        else
            Cancel(window);
        return 1;
    case Messages::kComboGetDroppedState:
        return state->popup != nullptr ? 1 : 0;
    case Messages::kSetRedraw:
        // Turning drawing back on does not repaint by itself; the caller has to invalidate the
        // window.
        state->redraw = wParam != 0;
        return 0;
    case Msg::kGetDlgCode:
        // While open the list needs Enter and Escape itself, which a dialog would otherwise use
        // for its own buttons; closed, it asks only for the arrows.
        return state->popup != nullptr ? DialogCodes::kWantAllKeys : DialogCodes::kWantArrows;
    case WinMsg::kSetFocus:
        state->focused = true;
        Invalidate(window);
        return 0;
    case WinMsg::kKillFocus:
        state->focused = false;
        Invalidate(window);
        // Cancel comes last, since its notifications may destroy the combo and the state with it.
        Cancel(window);
        return 0;
    case Msg::kLButtonDown:
        if (state->popup != nullptr) {
            // A press on the combo's own face is outside the list and gives -1, so pressing the
            // face again closes it.
            const int item = ItemAt(window, *state, PointOf(lParam));
            if (item >= 0)
                Choose(window, item);
            else
                Cancel(window);
            return 0;
        }
        if (Windows::GetFocus() != window)
            Windows::SetFocus(window);
        // OpenList takes only the window and looks up the state itself, so nothing held from
        // before the focus change is used.
        OpenList(window);
        return 0;
    case Msg::kMouseMove:
        if (state->popup != nullptr) {
            const int item = ItemAt(window, *state, PointOf(lParam));
            // Off the rows the last highlight stays, so Enter still has an item to choose.
            if (item >= 0 && item != state->hotItem) {
                state->hotItem = item;
                Invalidate(state->popup);
            }
        }
        return 0;
    case Msg::kMouseWheel:
        if (state->popup != nullptr) {
            // The high half is the signed wheel distance. Rolling up is positive and goes towards
            // the start: two notches from firstVisible 5 give 3. Less than a full notch divides to
            // 0 and does not scroll.
            const int notches = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF) / Platform::kWheelDelta;
            state->firstVisible = std::clamp(state->firstVisible - notches, 0, std::max(0, state->Count() - state->VisibleCount()));
            Invalidate(state->popup);
        }
        return 0;
    case Msg::kKeyDown:
        OnKeyDown(window, *state, static_cast<unsigned>(wParam));
        return 0;
    case WinMsg::kCaptureChanged:
        // Another window took the mouse: the open list cannot be driven any more.
        if (state->popup != nullptr && Windows::GetCapture() != window)
            Cancel(window);
        return 0;
    case WinMsg::kDestroy:
        // The popup goes with its combo, directly and without Cancel, so no notifications leave a
        // window that is being destroyed.
        if (state->popup != nullptr) {
            PopupWindows::Hide(state->popup);
            Windows::DestroyWindow(std::exchange(state->popup, nullptr));
        }
        return 0;
    case WinMsg::kPaint:
        if (!state->redraw) {
            // Marking the window as painted stops the same paint from being asked for again while
            // drawing is off.
            Windows::ValidateWindow(window);
            return 0;
        }
        [[fallthrough]];
    default:
        return AnswerCommonMessage(window, message, wParam, lParam, *state,
                                   [&](cairo_t* context) { PaintCombo(window, *state, context); });
    }
}

// The popup only paints. It handles no mouse or keys here, since the combo has the capture and the
// focus.
Platform::MessageResult ComboListProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                           Platform::MessageLParam lParam)
{
    if (message == Msg::kCreate) {
        // The state has to exist before the combo's handle can be stored in it. Until then
        // PaintList finds no combo and draws only the background.
        ManageState<CComboListState>(window, message);
        const auto* params = reinterpret_cast<const Windows::CCreateParams*>(lParam);
        if (CComboListState* state = GetState<CComboListState>(window); state != nullptr && params != nullptr)
            state->combo = static_cast<WindowHandle>(params->createParam);
        return 0;
    }
    if (message == WinMsg::kNcDestroy)
        return ManageState<CComboListState>(window, message);
    if (message == WinMsg::kPaint) {
        Paint(window, [&](cairo_t* context) { PaintList(window, context); });
        return 0;
    }
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace Corvel::GUI::Controls::Detail
