// The kit's tab strip: a row of titled tabs above a framed page area. A click or an arrow key on
// another tab asks the parent first (selection changing, which may refuse), then selects it and
// tells the parent (selection change). Selecting by message notifies nothing.

#include "gui/controls/ControlProcedures.h"
#include "gui/controls/ControlTheme.h"

#include <cairo.h>

#include <algorithm>
#include <vector>

namespace Corvel::GUI::Controls::Detail {

namespace {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;
namespace Theme = ControlTheme;

constexpr int kTabPadding = 12;
constexpr int kMaxTabWidth = 200;
constexpr std::size_t kMaxTabs = 1000;

// While titles is not empty, selected is a valid index: the first insertion sets it to 0, later
// ones shift it, and clearing the strip puts it back to -1. hot is the tab under the mouse, -1 for
// none.
struct CTabState {
    std::vector<std::string> titles;
    int selected = -1;
    int hot = -1;
    Platform::NativeFont font = nullptr;
    bool focused = false;
};


// Left edges of the tabs and the right edge of the last one.
std::vector<double> TabEdges(const CTabState& state)
{
    // Measuring text needs a context and TabAt has none, so a one-pixel surface serves. The font
    // must be the one PaintTabs selects, or clicks would not match the drawn tabs.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(surface);
    Theme::SelectFont(context, state.font);
    // n titles give n + 1 edges, with tab i between edges[i] and edges[i + 1]. A title 50.3 pixels
    // wide gives 51 + 24 = 75, so the first tab runs from 2 to 77; one 300 wide is capped at 200
    // and ends at 202.
    std::vector<double> edges{2.0};
    for (const std::string& title : state.titles)
        edges.push_back(edges.back() + std::min<double>(kMaxTabWidth, std::ceil(Theme::MeasureText(context, title)) + 2 * kTabPadding));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return edges;
}

int TabAt(const CTabState& state, int x, int y)
{
    if (y < 0 || y >= Theme::kTabHeight)
        return -1;
    const std::vector<double> edges = TabEdges(state);
    // A shared edge belongs to the tab on its right, so two neighbours cannot both match. With no
    // titles there is a single edge and the loop does not run.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
        if (x >= edges[i] && x < edges[i + 1])
            return static_cast<int>(i);
    return -1;
}

Platform::MessageResult NotifyTab(WindowHandle window, unsigned code)
{
    const WindowHandle parent = Windows::GetParent(window);
    // Without a parent nobody can refuse, and 0 lets Choose go on.
    if (parent == nullptr)
        return 0;
    // The header can live on the stack because SendMessage returns after the parent has handled
    // it.
    CNotifyHeader header{window, 0, code};
    return Windows::SendMessage(parent, Messages::kNotify, 0, reinterpret_cast<Platform::MessageLParam>(&header));
}

// A user's choice: the parent may refuse it while the old page is still shown.
void Choose(WindowHandle window, CTabState& state, int index)
{
    // Also stops the -1 that TabAt gives for a click beside the tabs, and a click on the selected
    // tab, which notifies nothing.
    if (index < 0 || index >= static_cast<int>(state.titles.size()) || index == state.selected)
        return;
    if (NotifyTab(window, Notifications::kTabSelectionChanging) != 0)
        return;
    // The parent's handler may have destroyed the control.
    CTabState* current = GetState<CTabState>(window);
    // The state reference may dangle by now, so the fresh pointer is used. The index is checked
    // again because the handler may also have removed tabs.
    if (current == nullptr || index >= static_cast<int>(current->titles.size()))
        return;
    current->selected = index;
    Invalidate(window);
    // Sent last: the parent finds the new selection when it asks, and as its handler may destroy
    // the control, nothing here touches the state afterwards.
    NotifyTab(window, Notifications::kTabSelectionChange);
}

void PaintTabs(WindowHandle window, const CTabState& state, cairo_t* context)
{
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const bool enabled = Windows::IsWindowEnabled(window);
    Theme::SetSource(context, Theme::kWindowBackground);
    cairo_paint(context);
    cairo_set_line_width(context, 1.0);
    // The page frame below the strip.
    Theme::SetSource(context, Theme::kBorder);
    // The half-pixel offsets put one-pixel lines on whole pixels. The bottom line falls at
    // size.height - 0.5, just inside the window.
    cairo_rectangle(context, 0.5, Theme::kTabHeight - 0.5, size.width - 1.0, size.height - Theme::kTabHeight);
    cairo_stroke(context);
    Theme::SelectFont(context, state.font);
    const std::vector<double> edges = TabEdges(state);
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double x = edges[i], width = edges[i + 1] - edges[i];
        const bool selected = static_cast<int>(i) == state.selected;
        if (selected || static_cast<int>(i) == state.hot) {
            Theme::SetSource(context, selected ? Theme::kFieldBackground : Theme::kButtonHover);
            // The fill reaches down to kTabHeight and so covers the frame's top line under this
            // tab.
            cairo_rectangle(context, x, 1, width, Theme::kTabHeight - 1);
            cairo_fill(context);
        }
        if (selected) {
            Theme::SetSource(context, Theme::kBorder);
            cairo_move_to(context, x + 0.5, Theme::kTabHeight);
            cairo_line_to(context, x + 0.5, 0.5);
            cairo_line_to(context, x + width - 0.5, 0.5);
            cairo_line_to(context, x + width - 0.5, Theme::kTabHeight);
            cairo_stroke(context);
            // The accent marks the chosen tab, as a plain light theme does.
            Theme::SetSource(context, enabled ? Theme::kFocusBorder : Theme::kBorder);
            cairo_rectangle(context, x + 1, Theme::kTabHeight - 3, width - 2, 3);
            cairo_fill(context);
        }
        // Takes off the padding that TabEdges added: a tab capped at 200 leaves 176 for its title.
        const std::string shown = Theme::FitText(context, state.titles[i], width - 2 * kTabPadding);
        Theme::SetSource(context, enabled ? Theme::kText : Theme::kDisabledText);
        const double textWidth = Theme::MeasureText(context, shown);
        Theme::DrawTextCentredVertically(context, shown, std::round(x + (width - textWidth) / 2.0), 0, Theme::kTabHeight - 2);
        if (selected && state.focused && enabled)
            Theme::DrawFocusRing(context, x + 3, 3, width - 6, Theme::kTabHeight - 8);
    }
}

} // namespace

Platform::MessageResult TabProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                     Platform::MessageLParam lParam)
{
    // These two messages go to ManageState before the state is looked up. Other messages that find
    // no state get the default handling below.
    if (message == Msg::kCreate || message == WinMsg::kNcDestroy)
        return ManageState<CTabState>(window, message);
    CTabState* state = GetState<CTabState>(window);
    if (state == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    const int count = static_cast<int>(state->titles.size());
    switch (message) {
    case Messages::kTabInsertItem: {
        const auto* item = reinterpret_cast<const CTabItem*>(lParam);
        if (item == nullptr || state->titles.size() >= kMaxTabs)
            return -1;
        // A position past the end appends: with 3 tabs, 9 becomes 3.
        const int index = static_cast<int>(std::min<Platform::MessageParam>(wParam, static_cast<Platform::MessageParam>(count)));
        state->titles.insert(state->titles.begin() + index, item->text != nullptr ? item->text : "");
        // The first tab becomes the selected one; a tab inserted before it moves it along.
        if (state->selected < 0)
            state->selected = 0;
        else if (index <= state->selected)
            ++state->selected;
        Invalidate(window);
        return index;
    }
    case Messages::kTabDeleteAllItems:
        state->titles.clear();
        state->selected = state->hot = -1;
        Invalidate(window);
        return 1;
    case Messages::kTabGetItemCount:
        return count;
    case Messages::kTabGetCurrentSelection:
        return state->selected;
    case Messages::kTabSetCurrentSelection: {
        // Read as signed, so that a -1 sent in the parameter is refused and not taken for a huge
        // index.
        const auto index = static_cast<std::int64_t>(wParam);
        if (index < 0 || index >= count)
            return -1;
        // A strip with tabs has a selection, so a result of -1 can only mean that the index was
        // refused.
        const int previous = state->selected;
        state->selected = static_cast<int>(index);
        Invalidate(window);
        return previous;
    }
    // Claims the arrow keys for the kKeyDown case below; a dialog would otherwise use them to move
    // the focus.
    case Msg::kGetDlgCode:
        return DialogCodes::kWantArrows;
    case WinMsg::kSetFocus:
    case WinMsg::kKillFocus:
        state->focused = message == WinMsg::kSetFocus;
        Invalidate(window);
        return 0;
    case Msg::kLButtonDown: {
        // Both halves of lParam are signed 16-bit coordinates: 0xFFFF is -1, just outside the
        // window, and not 65535.
        const int index = TabAt(*state, static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
        if (index >= 0 && Windows::GetFocus() != window)
            Windows::SetFocus(window);
        Choose(window, *state, index);
        return 0;
    }
    case Msg::kMouseMove: {
        const int index = TabAt(*state, static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
        // Repaints when the mouse crosses to another tab, not at every move. While hot stays -1 no
        // leave message is needed, as there is no highlight to clear.
        if (index != state->hot) {
            state->hot = index;
            Invalidate(window);
            Windows::TrackMouseLeave(window);
        }
        return 0;
    }
    case Msg::kMouseLeave:
        if (state->hot >= 0) {
            state->hot = -1;
            Invalidate(window);
        }
        return 0;
    case Msg::kKeyDown:
        // The selection stops at both ends and does not wrap. In an empty strip selected is -1 and
        // count is 0, so neither key does anything.
        if (wParam == Platform::VirtualKeys::kLeft && state->selected > 0)
            Choose(window, *state, state->selected - 1);
        else if (wParam == Platform::VirtualKeys::kRight && state->selected + 1 < count)
            Choose(window, *state, state->selected + 1);
        return 0;
    default:
        return AnswerCommonMessage(window, message, wParam, lParam, *state,
                                   [&](cairo_t* context) { PaintTabs(window, *state, context); });
    }
}

} // namespace Corvel::GUI::Controls::Detail
