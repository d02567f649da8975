/*
 * Runs a tooltip window as a message-driven state machine: the window procedure changes the
 * per-window state and calls the helpers above it to measure, place, show, hide and paint the tip.
 * A relayed mouse move starts a timer, and when it fires the tip is laid out and shown if the
 * pointer is still over the tool's window. LayOut breaks the text into lines and stores them with
 * the line height, and painting draws just those stored results. The text, font or width limit may
 * therefore change while the tip is hidden, because each showing lays it out afresh. Hiding ends
 * the wait as well as the visible tip.
 */
#include "gui/controls/TooltipControl.h"

#include "gui/controls/ControlKit.h"
#include "gui/controls/ControlProcedures.h"
#include "gui/controls/ControlTheme.h"
#include "gui/menus/PopupWindows.h"
#include "gui/windows/WindowClassManager.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace Corvel::GUI::Controls {

namespace TooltipDetail {

namespace Msg = Platform::Messages;
namespace TTM = TooltipMessages;
namespace Theme = ControlTheme;
using Windows::WindowHandle;

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 5;
constexpr int kBelowPointer = 20; // the pointer's own height, roughly: the tip starts under it
constexpr int kBalloonRadius = 6;
// SetTipText cuts longer texts to at most this many bytes.
constexpr std::size_t kMaxTextBytes = 32767;
constexpr std::uintptr_t kShowTimer = 1;
// Stands in when a tool is added with a null text; a later update with null empties the text
// instead, and then no tip appears.
constexpr const char* kNoText = "No text";

// Reached through the window handle. At most one of waiting and shown is set: a move starts the
// wait only when both are clear, and the timer clears waiting before the tip shows.
struct CTooltipState {
    bool hasTool = false;
    WindowHandle toolWindow = nullptr;
    std::uintptr_t toolId = 0;
    std::string text;
    bool active = true;
    bool waiting = false; // the hover wait runs
    bool shown = false;
    int initialDelay = -1; // -1: the desktop's hover time
    // Zero or less sets no limit of its own, so the screen's width applies.
    int maxWidth = -1;
    Platform::NativeFont font = nullptr;
    // Written by LayOut and read by PaintTip; stale while the tip is hidden, since a new text does
    // not refresh it until the next showing.
    std::vector<std::string> lines; // as shown
    double lineHeight = 0.0;
};

CTooltipState* TooltipStateOf(WindowHandle window) { return Detail::GetState<CTooltipState>(window); }

// A context that measures in the tooltip's font.
class CTooltipMeasure {
public:
    // One pixel is enough, because the context is used for text metrics and nothing is drawn on
    // it. The surface member must stay declared before the context, which is created from it.
    explicit CTooltipMeasure(Platform::NativeFont font)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), m_context(cairo_create(m_surface))
    {
        Theme::SelectFont(m_context, font);
    }
    ~CTooltipMeasure()
    {
        // cairo_create took its own reference to the surface, so both the context and the surface
        // have to be released.
        cairo_destroy(m_context);
        cairo_surface_destroy(m_surface);
    }
    CTooltipMeasure(const CTooltipMeasure&) = delete;
    CTooltipMeasure& operator=(const CTooltipMeasure&) = delete;
    cairo_t* Get() const { return m_context; }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_context;
};

// Breaks a paragraph between words where it is wider than maxWidth; words are measured once each,
// so that a long text costs its length, not its length squared.
void WrapParagraph(cairo_t* context, const std::string& paragraph, double maxWidth, std::vector<std::string>& lines)
{
    // An empty paragraph measures no wider than the limit and is pushed as it is, so blank lines
    // in the text survive.
    if (maxWidth <= 0.0 || Theme::MeasureText(context, paragraph) <= maxWidth) {
        lines.push_back(paragraph);
        return;
    }
    // The running width is the sum of word and space widths. With a limit of 100, a space of 4 and
    // words of 40, 50 and 30, the first two make 94 and share a line; the third would make 128, so
    // it starts a new line at 30.
    const double space = Theme::MeasureText(context, " ");
    std::string line;
    double width = 0.0;
    std::size_t start = 0;
    // The comparison includes the end position so that a trailing space still yields its empty
    // last word. The loop ends because start becomes size + 1 after the last word.
    while (start <= paragraph.size()) {
        std::size_t end = paragraph.find(' ', start);
        if (end == std::string::npos)
            end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        const double wordWidth = Theme::MeasureText(context, word);
        // The check for an empty line lets a word wider than the limit take a line of its own
        // instead of pushing an empty line first.
        if (!line.empty() && width + space + wordWidth > maxWidth) {
            lines.push_back(line);
            line.clear();
            width = 0.0;
        }
        width += (line.empty() ? 0.0 : space) + wordWidth;
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    lines.push_back(line);
}

// Recomputes lines and lineHeight from the text and font, then resizes the window around them. It
// must run before the tip is placed or painted.
void LayOut(WindowHandle window, CTooltipState& state)
{
    CTooltipMeasure measure(state.font);
    cairo_font_extents_t font;
    cairo_font_extents(measure.Get(), &font);
    state.lineHeight = std::ceil(font.ascent + font.descent);
    const C2DSize screen = Windows::GetScreenSize();
    // The padding on both sides is taken off, so a screen 1920 wide leaves 1904 for text. The
    // lower bounds here and below keep at least one pixel and one line on a tiny screen.
    const double widest = std::max(1.0, screen.width - 2.0 * kPaddingX);
    // With a screen 1080 high and lines of 17, (1080 - 10) / 17 is 62.9, which gives 62 lines.
    const auto maxLines = static_cast<std::size_t>(std::max(1.0, (screen.height - 2.0 * kPaddingY) / std::max(1.0, state.lineHeight)));
    state.lines.clear();
    std::size_t start = 0;
    while (start <= state.text.size() && state.lines.size() < maxLines) {
        std::size_t end = state.text.find('\n', start);
        if (end == std::string::npos)
            end = state.text.size();
        std::string paragraph = state.text.substr(start, end - start);
        // Texts with CR LF line ends would otherwise carry the CR into the drawn line.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        WrapParagraph(measure.Get(), paragraph, state.maxWidth > 0 ? std::min<double>(state.maxWidth, widest) : widest, state.lines);
        start = end + 1;
    }
    // The loop checks the count between paragraphs, so the last one wrapped can overshoot the
    // limit.
    if (state.lines.size() > maxLines)
        state.lines.resize(maxLines);
    double width = 0.0;
    for (std::string& line : state.lines) {
        // Only a word wider than the screen is cut, between whole characters.
        line = Theme::FitText(measure.Get(), line, widest);
        width = std::max(width, Theme::MeasureText(measure.Get(), line));
    }
    // Two lines of height 17 whose widest measures 120.3 give 121 + 16 = 137 by 34 + 10 = 44.
    const C2DSize size(static_cast<int>(std::ceil(width)) + 2 * kPaddingX,
                       static_cast<int>(state.lines.size() * state.lineHeight) + 2 * kPaddingY);
    // Only the size changes here; the position is kept, so a tip that is already showing grows or
    // shrinks from its top left corner.
    C2DRectangle rectangle = Windows::GetWindowRectangle(window);
    rectangle.size = size;
    Windows::MoveWindow(window, rectangle);
}

// Fills pointer with the screen position whenever the tool's window exists, even if the answer is
// false. The right and bottom edges count as outside.
bool PointerOverTool(const CTooltipState& state, C2DPoint& pointer)
{
    if (!Windows::IsWindow(state.toolWindow))
        return false;
    pointer = Windows::GetCursorPosition();
    const C2DPoint origin = Windows::ClientToScreen(state.toolWindow, C2DPoint(0, 0));
    const C2DSize size = Windows::GetWindowRectangle(state.toolWindow).size;
    return pointer.x >= origin.x && pointer.y >= origin.y && pointer.x < origin.x + size.width && pointer.y < origin.y + size.height;
}

// Covers both phases, the running wait and the visible tip, and does nothing when neither is on,
// so callers need not check first.
void HideTip(WindowHandle window, CTooltipState& state)
{
    if (state.waiting) {
        Windows::KillTimer(window, kShowTimer);
        state.waiting = false;
    }
    if (state.shown) {
        state.shown = false;
        PopupWindows::Hide(window);
    }
}

// Everything is checked again because the text, the activation or the pointer may have changed
// during the wait. Giving up here leaves waiting and shown clear, so the next relayed move starts
// a new wait.
void ShowTip(WindowHandle window, CTooltipState& state)
{
    C2DPoint pointer;
    if (!state.active || !state.hasTool || state.text.empty() || !PointerOverTool(state, pointer))
        return;
    LayOut(window, state);
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const C2DSize screen = Windows::GetScreenSize();
    C2DPoint at(pointer.x, pointer.y + kBelowPointer);
    // On a screen 1080 high with the pointer at 1050, a tip 44 high would end at 1114, so it moves
    // up to 1050 - 44 - 4 = 1002.
    if (at.y + size.height > screen.height)
        at.y = pointer.y - size.height - 4; // above the pointer where the screen ends
    // The inner max keeps the upper bound from going below zero for a tip larger than the screen,
    // as std::clamp needs ordered bounds.
    at.x = std::clamp(at.x, 0, std::max(0, screen.width - size.width));
    at.y = std::clamp(at.y, 0, std::max(0, screen.height - size.height));
    Windows::MoveWindow(window, C2DRectangle(at, size));
    state.shown = true;
    PopupWindows::Show(window, PopupWindows::EKind::kToolTip);
}

void PaintTip(WindowHandle window, const CTooltipState& state, cairo_t* context)
{
    const C2DSize size = Windows::GetWindowRectangle(window).size;
    const bool balloon = (Windows::GetStyle(window) & TooltipStyles::kBalloon) != 0;
    Theme::SetSource(context, Theme::kFieldBackground);
    cairo_paint(context);
    // The half pixel offsets centre the one pixel border on whole pixels, so it is drawn sharp.
    Theme::RoundedRectangle(context, 0.5, 0.5, size.width - 1.0, size.height - 1.0, balloon ? kBalloonRadius : Theme::kCornerRadius);
    Theme::SetSource(context, Theme::kWindowBackground);
    // Keeps the path, which the stroke below uses again for the border.
    cairo_fill_preserve(context);
    cairo_set_line_width(context, 1.0);
    Theme::SetSource(context, Theme::kBorder);
    cairo_stroke(context);
    Theme::SelectFont(context, state.font);
    Theme::SetSource(context, Theme::kText);
    for (std::size_t i = 0; i < state.lines.size(); ++i)
        Theme::DrawTextCentredVertically(context, state.lines[i], kPaddingX, kPaddingY + i * state.lineHeight, state.lineHeight);
}

// A tool is known by its window and id together; the flags and rectangle of the info play no part.
bool IsTool(const CTooltipState& state, const CToolInfo* info)
{
    return info != nullptr && state.hasTool && info->window == state.toolWindow && info->id == state.toolId;
}

void SetTipText(WindowHandle window, CTooltipState& state, const char* text)
{
    std::string value = text != nullptr ? text : "";
    if (value.size() > kMaxTextBytes)
        value.resize(Detail::CharacterStart(value, kMaxTextBytes));
    // An unchanged text costs no new layout or repaint.
    if (value == state.text)
        return;
    state.text = std::move(value);
    // A hidden tip needs no layout now, as ShowTip does it.
    if (!state.shown)
        return;
    if (state.text.empty()) {
        HideTip(window, state);
        return;
    }
    LayOut(window, state);
    Detail::Invalidate(window);
}

Platform::MessageResult TooltipProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                         Platform::MessageLParam lParam)
{
    // Comes before the state lookup, since at creation there is no state yet to find.
    if (message == Msg::kCreate || message == Windows::Messages::kNcDestroy)
        return Detail::ManageState<CTooltipState>(window, message);
    CTooltipState* state = TooltipStateOf(window);
    if (state == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    switch (message) {
    // Adding again replaces the earlier tool and its text.
    case TTM::kAddTool: {
        const auto* info = reinterpret_cast<const CToolInfo*>(lParam);
        if (info == nullptr)
            return 0;
        // One tool: the whole window it explains.
        state->hasTool = true;
        state->toolWindow = info->window;
        state->toolId = info->id;
        SetTipText(window, *state, info->text != nullptr ? info->text : kNoText);
        return 1;
    }
    case TTM::kUpdateTipText: {
        const auto* info = reinterpret_cast<const CToolInfo*>(lParam);
        if (IsTool(*state, info))
            SetTipText(window, *state, info->text);
        return 0;
    }
    case TTM::kGetText: {
        const auto* info = reinterpret_cast<const CToolInfo*>(lParam);
        if (!IsTool(*state, info))
            return 0;
        return Detail::CopyText(state->text, wParam, reinterpret_cast<Platform::MessageLParam>(info->text));
    }
    // Activating does not show anything by itself; it lets the next relayed move start the wait.
    case TTM::kActivate:
        state->active = wParam != 0;
        if (!state->active)
            HideTip(window, *state);
        return 0;
    case TTM::kSetDelayTime:
        // Both kinds set the same initial delay and other kinds are ignored. Values are capped at
        // a minute, so 90000 becomes 60000, and a negative one restores the desktop's time.
        if (wParam == kDelayInitial || wParam == kDelayAutomatic)
            state->initialDelay = lParam < 0 ? -1 : static_cast<int>(std::min<Platform::MessageLParam>(lParam, 60000));
        return 0;
    // Applies from the next layout on; a tip that is already showing keeps its lines.
    case TTM::kSetMaxTipWidth: {
        const int previous = state->maxWidth;
        state->maxWidth = static_cast<int>(std::clamp<Platform::MessageLParam>(lParam, -1, 1 << 20));
        return previous;
    }
    case TTM::kRelayEvent: {
        const auto* relayed = reinterpret_cast<const CRelayedMessage*>(lParam);
        if (relayed == nullptr)
            return 0;
        switch (relayed->message) {
        case Msg::kMouseMove:
            // The wait starts with the first move over the tool; moving on does not restart it.
            if (state->active && state->hasTool && !state->shown && !state->waiting) {
                state->waiting = true;
                Windows::SetTimer(window, kShowTimer,
                                  state->initialDelay < 0 ? Windows::GetHoverTime() : static_cast<unsigned>(state->initialDelay));
            }
            return 0;
        case Msg::kLButtonDown:
        case Msg::kRButtonDown:
        case Msg::kMButtonDown:
            // A press during the wait cancels it too, so the tip does not pop up right after a
            // click.
            HideTip(window, *state);
            return 0;
        default:
            return 0;
        }
    }
    case Windows::Messages::kTimer:
        if (wParam == kShowTimer) {
            // Stopping the timer at its first tick makes the wait run once.
            Windows::KillTimer(window, kShowTimer);
            state->waiting = false;
            ShowTip(window, *state);
        }
        return 0;
    case Messages::kSetFont:
        state->font = reinterpret_cast<Platform::NativeFont>(wParam);
        if (state->shown)
            LayOut(window, *state);
        return 0;
    case Messages::kGetFont:
        // Answers the default font when none was set, so callers get a font they can measure with.
        return reinterpret_cast<Platform::MessageResult>(state->font != nullptr ? state->font : Platform::GetDefaultGuiFont());
    case Windows::Messages::kNcHitTest:
        return Windows::kHitTransparent;
    case Windows::Messages::kPaint:
        Detail::Paint(window, [&](cairo_t* context) { PaintTip(window, *state, context); });
        return 0;
    case Windows::Messages::kDestroy:
        // Stops the timer and hides the tip while the state still exists; the state itself is
        // dealt with at kNcDestroy.
        HideTip(window, *state);
        return 0;
    default:
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

} // namespace TooltipDetail

void RegisterTooltipClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Windows::CWindowClass windowClass;
        windowClass.name = kTooltipClass;
        windowClass.procedure = &TooltipDetail::TooltipProcedure;
        windowClass.instance = GetModuleInstance();
        CWindowClassManager::Get().RegisterWindowClass(windowClass);
    });
}

} // namespace Corvel::GUI::Controls
