/*
 * Shows one popup menu per thread as a stack of levels, the first menu at the bottom and the
 * deepest open sub-menu on top. TrackPopupMenu creates the tracker and opens the first level,
 * which takes the focus and the mouse capture; from then on window messages reach the tracker
 * through the window procedure and light items, scroll, or push and pop levels. Closing has two
 * steps: End stops input and posts a task, then Finish destroys the windows and hands out the
 * answer. The menus report their changes through the MenuTracking functions, so that the levels
 * drop their pointers before items they refer to go away.
 */
#include "gui/menus/MenuTracker.h"

#include "gui/controls/ControlTheme.h"
#include "gui/menus/PopupWindows.h"
#include "gui/windows/WindowClassManager.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Corvel::GUI::Menus {

namespace MenuTrackerDetail {

namespace Msg = Platform::Messages;
namespace VK = Platform::VirtualKeys;
namespace Theme = ControlTheme;
using Windows::WindowHandle;

// The menu's metrics, in pixels.
constexpr int kFrame = 1;           // border line
constexpr int kPadding = 4;         // above the first and below the last item
constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 9;
constexpr int kCheckColumn = 26;    // left of the text: where check marks go
constexpr int kShortcutGap = 32;    // between the longest text and the shortcut column
constexpr int kArrowColumn = 24;    // right of the shortcuts: where sub-menu arrows go
constexpr int kMinWidth = 120;
constexpr double kMaxTextWidth = 480.0;
constexpr double kMaxShortcutWidth = 200.0;
constexpr int kSubMenuOverlap = 2;
// OpenLevel refuses to go deeper than this, so a longer chain of sub-menus stays closed at that
// point and the levels already open keep working.
constexpr std::size_t kMaxDepth = 32;

// One open menu window and its layout, measured once in OpenLevel. For n items, tops holds n + 2
// entries: the item tops, the end of the last item, and the full height with padding and frame.
// For an item, a separator and an item these are 5, 29, 38, 62 and 67, which is why loops over
// items stop at size minus 2.
struct CLevel {
    CNativeMenu* menu = nullptr; // null once the menu changed under the tracker
    WindowHandle window = nullptr;
    int hot = -1;
    std::vector<int> tops; // each item's top in the content, then the content's end
    int scroll = 0;        // how far the content is moved up in a menu taller than the screen
    int textWidth = 0;
    int shortcutX = 0;     // where the shortcut column starts
    C2DRectangle rectangle; // on the screen
};

// The tracker lives on the heap behind t_menuTracker. It is deleted by Finish, or by
// TrackPopupMenu when nothing could be opened, so its handlers never delete it themselves and may
// go on using its fields after End.
class CMenuTracker {
public:
    CMenuTracker(CNativeMenu& menu, WindowHandle owner, std::function<void(const CMenuChoice&)> onClose)
        : m_owner(owner), m_rootMenu(&menu), m_onClose(std::move(onClose))
    {
    }

    bool Open(const C2DPoint& screen);
    void OnMenuChanged(const CNativeMenu* menu, bool structure);
    void OnMenuDestroyed(const CNativeMenu* menu);
    Platform::MessageResult OnMessage(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                      Platform::MessageLParam lParam);
    WindowHandle GetWindow(std::size_t depth) const { return depth < m_levels.size() ? m_levels[depth].window : nullptr; }
    const CLevel* FindLevel(WindowHandle window) const;

private:
    // The place comes from the point for the first menu, or from the parent's item for a sub-menu,
    // where the point is recomputed.
    bool OpenLevel(CNativeMenu& menu, C2DPoint at, const C2DRectangle* besideItem);
    void CloseLevelsFrom(std::size_t depth);
    void OpenSubMenu(std::size_t depth, bool selectFirst);
    void SetHot(std::size_t depth, int item);
    void ScrollTo(CLevel& level, int scroll);
    bool IsSelectable(const CLevel& level, int item) const;
    int NextSelectable(const CLevel& level, int from, int step) const;
    // The deepest level under a screen point and its item there (-1 none).
    bool HitTest(const C2DPoint& screen, std::size_t& depth, int& item) const;
    void OnMouse(WindowHandle window, unsigned message, Platform::MessageLParam lParam);
    void OnKey(unsigned key);
    void Choose(std::size_t depth, int item);
    // The menu closes on the next turn of the queue, not inside the handler of one of its windows.
    void End();
    // Runs from the task that End posts, and the tracker is gone when it returns.
    void Finish();
    void Paint(const CLevel& level, cairo_t* context) const;

    WindowHandle m_owner;
    CNativeMenu* m_rootMenu; // null once it is destroyed
    std::function<void(const CMenuChoice&)> m_onClose;
    std::vector<CLevel> m_levels;
    // Keeps the answer between Choose and Finish; a change to the chosen menu in that time resets
    // it to nothing chosen.
    CMenuChoice m_choice;
    WindowHandle m_previousFocus = nullptr;
    // Goes from true to false once, in End. From then on OnMessage handles only painting, and a
    // second End posts nothing.
    bool m_running = true;
};

// The thread's menu, which it owns: open, or closed with its answer on the way.
thread_local CMenuTracker* t_menuTracker = nullptr;

// Windows are looked up among the levels, not assumed to belong to one: a window being created has
// no level yet, and one being closed has lost its level already. Messages sent at those moments
// take the default path below.
Platform::MessageResult MenuWindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                            Platform::MessageLParam lParam)
{
    if (t_menuTracker && t_menuTracker->FindLevel(window) != nullptr)
        return t_menuTracker->OnMessage(window, message, wParam, lParam);
    // There is no level to draw for this window, so its paint request is only validated.
    if (message == Windows::Messages::kPaint)
        Windows::ValidateWindow(window);
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

void RegisterMenuClass()
{
    static std::once_flag once;
    // The tracker is per thread but the class registration is shared, so call_once keeps menus
    // opened on several threads from registering it twice.
    std::call_once(once, [] {
        Windows::CWindowClass windowClass;
        windowClass.name = kMenuClass;
        windowClass.procedure = &MenuWindowProcedure;
        windowClass.instance = GetModuleInstance();
        CWindowClassManager::Get().RegisterWindowClass(windowClass);
    });
}

// A context that measures text in the kit's font.
class CMeasureContext {
public:
    // One pixel is enough, because the surface is only there to give cairo a context for measuring
    // and nothing is drawn on it.
    CMeasureContext()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), m_context(cairo_create(m_surface))
    {
        // The same font selection as in Paint; with another one the measured columns would not
        // match the drawn text.
        Theme::SelectFont(m_context, nullptr);
    }
    ~CMeasureContext()
    {
        cairo_destroy(m_context);
        cairo_surface_destroy(m_surface);
    }
    // A copy would destroy the same cairo objects a second time.
    CMeasureContext(const CMeasureContext&) = delete;
    CMeasureContext& operator=(const CMeasureContext&) = delete;
    cairo_t* Get() const { return m_context; }

private:
    // Must stay declared before m_context: members are initialised in declaration order, and the
    // context is created from this surface.
    cairo_surface_t* m_surface;
    cairo_t* m_context;
};

C2DPoint PointOf(Platform::MessageLParam lParam)
{
    // Each half is a signed 16-bit number, since a captured mouse can be left of or above the
    // window. A low half of 0xFFF6 is -10; without the cast it would read as 65526.
    return C2DPoint(static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
}

bool Contains(const C2DRectangle& r, const C2DPoint& p)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the border between two adjoining rectangles is in only one of them.
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width && p.y < r.origin.y + r.size.height;
}

// The pointer leads into m_levels and holds only until a level is opened or closed.
const CLevel* CMenuTracker::FindLevel(WindowHandle window) const
{
    for (const CLevel& level : m_levels)
        if (level.window == window)
            return &level;
    return nullptr;
}

// Lays the menu out, finds a place on the screen, creates the window and pushes the level. On
// false nothing was pushed. A successful push may move the vector's storage, so callers must not
// use a CLevel reference from before the call.
bool CMenuTracker::OpenLevel(CNativeMenu& menu, C2DPoint at, const C2DRectangle* besideItem)
{
    if (m_levels.size() >= kMaxDepth || menu.GetItemCount() == 0)
        return false;
    CLevel level;
    level.menu = &menu;
    CMeasureContext measure;
    double textWidth = 0.0;
    double shortcutWidth = 0.0;
    bool hasSubMenu = false;
    int y = kFrame + kPadding;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const CNativeMenuItem& item = *menu.GetItem(i);
        // The top is stored before y moves on, for separators too, so that an index in tops is
        // also the item's position in the menu.
        level.tops.push_back(y);
        if (item.separator) {
            y += kSeparatorHeight;
            continue;
        }
        y += kItemHeight;
        const CMenuLabel label = SplitMenuLabel(item.label);
        textWidth = std::max(textWidth, Theme::MeasureText(measure.Get(), label.text));
        shortcutWidth = std::max(shortcutWidth, Theme::MeasureText(measure.Get(), label.shortcut));
        hasSubMenu = hasSubMenu || item.subMenu != nullptr;
    }
    level.tops.push_back(y);
    level.tops.push_back(y + kPadding + kFrame);
    // Longer text does not widen the menu past the limit; Paint fits it to this width.
    level.textWidth = static_cast<int>(std::ceil(std::min(textWidth, kMaxTextWidth)));
    const int shortcuts = static_cast<int>(std::ceil(std::min(shortcutWidth, kMaxShortcutWidth)));
    level.shortcutX = kFrame + kCheckColumn + level.textWidth + kShortcutGap;
    int width = level.shortcutX + shortcuts + kArrowColumn + kFrame;
    // With no shortcuts and no arrows the gap before them would be empty space. For a text width
    // of 80, shortcutX is 1 + 26 + 80 + 32 = 139 and the width 139 + 0 + 24 + 1 = 164, which
    // becomes 132 here.
    if (shortcuts == 0 && !hasSubMenu)
        width -= kShortcutGap;
    width = std::max(width, kMinWidth);
    const C2DSize screenSize = Windows::GetScreenSize();
    // A menu taller than the screen gets a window of the screen's height, while tops keeps the
    // full height; the difference is what ScrollTo can move through.
    const C2DSize size(std::min(width, screenSize.width), std::min(level.tops.back(), screenSize.height));
    if (besideItem != nullptr) {
        // Right of the parent's item, else left of it; the first item level with the parent's.
        at = C2DPoint(besideItem->origin.x + besideItem->size.width - kSubMenuOverlap, besideItem->origin.y - kPadding - kFrame);
        // With a parent at x 100 and 200 wide, the sub-menu starts at 298. If it is 150 wide on a
        // screen of 400, it would end at 448, so it goes to 100 - 150 + 2 = -48, and the clamp
        // below brings that to 0.
        if (at.x + size.width > screenSize.width)
            at.x = besideItem->origin.x - size.width + kSubMenuOverlap;
    } else {
        // At the point, turned to the left and upward where the screen ends.
        if (at.x + size.width > screenSize.width)
            at.x -= size.width;
        if (at.y + size.height > screenSize.height)
            at.y -= size.height;
    }
    // Catches the cases where neither side has room. The window then covers part of its parent,
    // and HitTest settles which of them the pointer is on.
    at.x = std::clamp(at.x, 0, std::max(0, screenSize.width - size.width));
    at.y = std::clamp(at.y, 0, std::max(0, screenSize.height - size.height));
    level.rectangle = C2DRectangle(at, size);
    // Sub-menu windows belong to the first menu's window, not to the level above them; the first
    // one belongs to the top-level window of whoever asked for the menu.
    const WindowHandle owner = m_levels.empty() ? Windows::GetTopLevelWindow(m_owner) : m_levels.front().window;
    level.window = Windows::CreateWindow(kMenuClass, Windows::Styles::kPopup, level.rectangle, owner, nullptr,
                                         Windows::ExStyles::kTopMost | Windows::ExStyles::kToolWindow);
    if (level.window == nullptr)
        return false;
    m_levels.push_back(std::move(level));
    // Only the first menu grabs the pointer and keyboard. Its window receives the input for the
    // deeper levels too.
    PopupWindows::Show(m_levels.back().window, PopupWindows::EKind::kMenu,
                       m_levels.size() == 1 ? PopupWindows::EGrab::kPointerAndKeyboard : PopupWindows::EGrab::kNone);
    // Where the display put it, which is where the pointer finds it.
    m_levels.back().rectangle = Windows::GetWindowRectangle(m_levels.back().window);
    return true;
}

// Closes the given level and those deeper, from the top of the stack down; depth 0 closes the
// whole menu.
void CMenuTracker::CloseLevelsFrom(std::size_t depth)
{
    while (m_levels.size() > depth) {
        const WindowHandle window = m_levels.back().window;
        // The level goes before its window does. Otherwise the destroy message would find it in
        // m_levels, and closing a sub-menu would end the whole menu.
        m_levels.pop_back();
        PopupWindows::Hide(window);
        Windows::DestroyWindow(window);
    }
    if (!m_levels.empty())
        Windows::InvalidateRectangle(m_levels.back().window, nullptr);
}

// Also takes -1 and other positions out of range, for which GetItem gives null, so callers can
// pass a level's hot item unchecked.
bool CMenuTracker::IsSelectable(const CLevel& level, int item) const
{
    const CNativeMenuItem* entry = level.menu != nullptr ? level.menu->GetItem(item) : nullptr;
    return entry != nullptr && !entry->separator && entry->enabled;
}

// Walks from the given item in steps of 1 or -1 and wraps around at the ends. The start itself is
// tried last, so a single selectable item is found again; an empty or forgotten menu gives -1
// without reaching the division by count.
int CMenuTracker::NextSelectable(const CLevel& level, int from, int step) const
{
    const int count = level.menu != nullptr ? level.menu->GetItemCount() : 0;
    for (int i = 1; i <= count; ++i) {
        // The remainder can be negative in C++, hence the added count: from 0 with step -1 among 5
        // items, -1 % 5 is -1 and becomes 4, the last item.
        const int item = ((from + step * i) % count + count) % count;
        if (IsSelectable(level, item))
            return item;
    }
    return -1;
}

// Lights an item, or none for -1, and scrolls it into view. That scrolling can close the deeper
// levels, but this level's reference stays good because only elements behind it are removed.
void CMenuTracker::SetHot(std::size_t depth, int item)
{
    CLevel& level = m_levels[depth];
    if (level.hot == item)
        return;
    level.hot = item;
    if (item >= 0) {
        // The item comes into view, with the padding around it where there is room.
        const auto index = static_cast<std::size_t>(item);
        const int height = level.rectangle.size.height;
        // In a window 200 high and not scrolled, an item from 300 to 324 ends below 195, so the
        // scroll becomes 324 - 200 + 5 = 129 and the item ends exactly at 195.
        if (level.tops[index] - level.scroll < kFrame + kPadding)
            ScrollTo(level, level.tops[index] - kFrame - kPadding);
        else if (level.tops[index + 1] - level.scroll > height - kFrame - kPadding)
            ScrollTo(level, level.tops[index + 1] - height + kFrame + kPadding);
    }
    Windows::InvalidateRectangle(level.window, nullptr);
}

void CMenuTracker::ScrollTo(CLevel& level, int scroll)
{
    // Zero for a menu that fits its window, which makes each scroll request on it a no-op. A
    // content height of 1000 in a window of 768 allows up to 232.
    const int most = std::max(0, level.tops.back() - level.rectangle.size.height);
    scroll = std::clamp(scroll, 0, most);
    // Leaving here matters beyond saving a repaint: turning the wheel at the end of the range must
    // not close the sub-menus.
    if (scroll == level.scroll)
        return;
    level.scroll = scroll;
    // Deeper menus were placed beside an item that moved.
    for (std::size_t depth = 0; depth < m_levels.size(); ++depth)
        if (&m_levels[depth] == &level)
            CloseLevelsFrom(depth + 1);
    Windows::InvalidateRectangle(level.window, nullptr);
}

// Opens the sub-menu of the level's hot item, so the caller lights the item first. Nothing happens
// when there is no hot item, when it is disabled, or when it has no sub-menu.
void CMenuTracker::OpenSubMenu(std::size_t depth, bool selectFirst)
{
    const CLevel& level = m_levels[depth];
    const CNativeMenuItem* item = level.menu != nullptr ? level.menu->GetItem(level.hot) : nullptr;
    if (item == nullptr || item->subMenu == nullptr || !item->enabled)
        return;
    if (m_levels.size() > depth + 1 && m_levels[depth + 1].menu == item->subMenu)
        return; // open already
    // A level must go directly on top of its parent, so whatever is open beside another item
    // closes first.
    CloseLevelsFrom(depth + 1);
    // The cast is sound because a negative hot item has already led to a null item and a return.
    const std::size_t hot = static_cast<std::size_t>(m_levels[depth].hot);
    // The item's row in screen coordinates. For a window at y 100, an item top of 53 and a scroll
    // of 24, the row starts at 129.
    const C2DRectangle row(m_levels[depth].rectangle.origin.x,
                           m_levels[depth].rectangle.origin.y + m_levels[depth].tops[hot] - m_levels[depth].scroll,
                           m_levels[depth].rectangle.size.width, kItemHeight);
    // The keyboard asks for a first lit item to move on from; the mouse does not, since the
    // pointer is still on the parent's item.
    if (OpenLevel(*item->subMenu, row.origin, &row) && selectFirst)
        SetHot(depth + 1, NextSelectable(m_levels[depth + 1], -1, 1));
}

bool CMenuTracker::HitTest(const C2DPoint& screen, std::size_t& depth, int& item) const
{
    // Searched from the deepest level, because a sub-menu lies over the edge of its parent and the
    // one on top has to win.
    for (std::size_t d = m_levels.size(); d-- > 0;) {
        const CLevel& level = m_levels[d];
        if (!Contains(level.rectangle, screen))
            continue;
        depth = d;
        item = -1;
        // Adding the scroll turns the position in the window into one in the content, which is
        // what tops is measured in.
        const int y = screen.y - level.rectangle.origin.y + level.scroll;
        for (std::size_t i = 0; i + 2 < level.tops.size(); ++i)
            if (y >= level.tops[i] && y < level.tops[i + 1])
                item = static_cast<int>(i);
        return true;
    }
    return false;
}

// Only notes the answer. The callback runs later, from Finish, once the windows are gone.
void CMenuTracker::Choose(std::size_t depth, int item)
{
    m_choice.menu = m_levels[depth].menu;
    m_choice.position = item;
    End();
}

void CMenuTracker::OnMouse(WindowHandle window, unsigned message, Platform::MessageLParam lParam)
{
    // The first menu's window holds the capture, so the position may be relative to it while the
    // pointer is over another level. Screen coordinates let HitTest compare the point with the
    // levels' rectangles.
    const C2DPoint screen = Windows::ClientToScreen(window, PointOf(lParam));
    std::size_t depth = 0;
    int item = -1;
    const bool inside = HitTest(screen, depth, item);
    switch (message) {
    case Msg::kMouseMove:
    case Msg::kLButtonDown:
    case Msg::kRButtonDown:
    case Msg::kMButtonDown:
    case Msg::kLButtonDblClk:
    case Msg::kRButtonDblClk:
    case Msg::kMButtonDblClk:
        if (!inside) {
            if (message != Msg::kMouseMove)
                End(); // a press elsewhere dismisses the menu
            return;
        }
        // Also true for item -1, the padding above and below the items.
        if (!IsSelectable(m_levels[depth], item)) {
            // Over a separator or a disabled item: the deeper menus stay while their opener is hot.
            if (m_levels.size() <= depth + 1)
                SetHot(depth, -1);
            return;
        }
        // Another item was reached, so the sub-menu of the previous one closes. Moving within the
        // same item leaves its sub-menu open.
        if (m_levels[depth].hot != item)
            CloseLevelsFrom(depth + 1);
        SetHot(depth, item);
        OpenSubMenu(depth, false);
        return;
    case Msg::kLButtonUp:
    case Msg::kRButtonUp:
        // Only an item lit by the mouse or the keyboard is chosen: the release of the press that
        // opened the menu chooses nothing.
        if (inside && item >= 0 && item == m_levels[depth].hot && IsSelectable(m_levels[depth], item) &&
            m_levels[depth].menu->GetItem(item)->subMenu == nullptr)
            Choose(depth, item);
        return;
    default:
        return;
    }
}

void CMenuTracker::OnKey(unsigned key)
{
    if (m_levels.empty())
        return;
    // Keys go to the deepest open menu, whichever window received them.
    const std::size_t depth = m_levels.size() - 1;
    CLevel& level = m_levels[depth];
    switch (key) {
    case VK::kDown:
    case VK::kUp:
        // With nothing lit, Up has to start from 0 to wrap to the last item: among 5 items, 0 - 1
        // gives 4, while starting from -1 would give 3 and miss the last one.
        SetHot(depth, NextSelectable(level, level.hot < 0 && key == VK::kUp ? 0 : level.hot, key == VK::kDown ? 1 : -1));
        return;
    case VK::kHome:
        SetHot(depth, NextSelectable(level, -1, 1));
        return;
    case VK::kEnd:
        SetHot(depth, NextSelectable(level, 0, -1));
        return;
    case VK::kRight:
        OpenSubMenu(depth, true);
        return;
    case VK::kLeft:
    case VK::kEscape:
        // Left on the first menu does nothing; only Escape dismisses it.
        if (depth > 0)
            CloseLevelsFrom(depth);
        else if (key == VK::kEscape)
            End();
        return;
    case VK::kReturn:
    case VK::kSpace: {
        if (!IsSelectable(level, level.hot))
            return;
        if (level.menu->GetItem(level.hot)->subMenu != nullptr)
            OpenSubMenu(depth, true);
        else
            Choose(depth, level.hot);
        return;
    }
    default:
        return;
    }
}

void DrawCheckMark(cairo_t* context, double x, double middle)
{
    cairo_set_line_width(context, 1.8);
    cairo_move_to(context, x, middle);
    cairo_line_to(context, x + 3.5, middle + 3.5);
    cairo_line_to(context, x + 10, middle - 4);
    cairo_stroke(context);
}

void DrawSubMenuArrow(cairo_t* context, double x, double middle)
{
    cairo_set_line_width(context, 1.5);
    cairo_move_to(context, x, middle - 4);
    cairo_line_to(context, x + 4, middle);
    cairo_line_to(context, x, middle + 4);
    cairo_stroke(context);
}

// Draws the whole window on each paint, from the layout stored in the level and the item states
// read from the menu at that moment.
void CMenuTracker::Paint(const CLevel& level, cairo_t* context) const
{
    const C2DSize size = level.rectangle.size;
    Theme::SetSource(context, Theme::kFieldBackground);
    cairo_paint(context);
    cairo_set_line_width(context, 1.0);
    Theme::SetSource(context, Theme::kBorder);
    // A one-pixel line is centred on its path, so the half-pixel offset puts it on whole pixels
    // instead of smearing it over two.
    cairo_rectangle(context, 0.5, 0.5, size.width - 1.0, size.height - 1.0);
    cairo_stroke(context);
    // The menu was changed or destroyed and its window waits for Finish: an empty frame is drawn,
    // as the items must not be read.
    if (level.menu == nullptr)
        return;
    cairo_save(context);
    cairo_rectangle(context, kFrame, kFrame, size.width - 2 * kFrame, size.height - 2 * kFrame);
    // Keeps partly scrolled items from painting over the border.
    cairo_clip(context);
    Theme::SelectFont(context, nullptr);
    for (int i = 0; i < level.menu->GetItemCount() && static_cast<std::size_t>(i) + 2 < level.tops.size(); ++i) {
        const CNativeMenuItem& item = *level.menu->GetItem(i);
        const double top = level.tops[static_cast<std::size_t>(i)] - level.scroll;
        if (top + kItemHeight < 0 || top > size.height)
            continue;
        if (item.separator) {
            Theme::SetSource(context, Theme::kBorder);
            cairo_move_to(context, kFrame + 1, top + kSeparatorHeight / 2 + 0.5);
            cairo_line_to(context, size.width - kFrame - 1, top + kSeparatorHeight / 2 + 0.5);
            cairo_stroke(context);
            continue;
        }
        const bool hot = i == level.hot;
        if (hot) {
            Theme::SetSource(context, Theme::kFocusBorder);
            cairo_rectangle(context, kFrame, top, size.width - 2 * kFrame, kItemHeight);
            cairo_fill(context);
        }
        // Disabled comes before hot, so a disabled item never gets the selection's text colour.
        const Theme::CColor text = !item.enabled ? Theme::kDisabledText : hot ? Theme::kSelectionText : Theme::kText;
        const double middle = top + kItemHeight / 2.0;
        Theme::SetSource(context, text);
        if (item.checked)
            DrawCheckMark(context, kFrame + 8, middle);
        if (item.subMenu != nullptr)
            DrawSubMenuArrow(context, size.width - kFrame - kArrowColumn / 2.0 - 1, middle);
        const CMenuLabel label = SplitMenuLabel(item.label);
        Theme::DrawTextCentredVertically(context, Theme::FitText(context, label.text, level.textWidth), kFrame + kCheckColumn, top,
                                         kItemHeight);
        if (!label.shortcut.empty()) {
            // Shortcuts are quieter than the text, as desktop menus show them.
            Theme::SetSource(context, hot || !item.enabled ? text : Theme::kDisabledText);
            Theme::DrawTextCentredVertically(context, Theme::FitText(context, label.shortcut, kMaxShortcutWidth), level.shortcutX, top,
                                             kItemHeight);
        }
    }
    // Lifts the clip, so that the scroll marks below are drawn over the items.
    cairo_restore(context);
    // A menu taller than the screen shows where more items wait.
    Theme::SetSource(context, Theme::kText);
    cairo_set_line_width(context, 1.5);
    if (level.scroll > 0) {
        cairo_move_to(context, size.width / 2.0 - 4, kFrame + 6);
        cairo_line_to(context, size.width / 2.0, kFrame + 2);
        cairo_line_to(context, size.width / 2.0 + 4, kFrame + 6);
        cairo_stroke(context);
    }
    if (level.tops.back() - level.scroll > size.height) {
        cairo_move_to(context, size.width / 2.0 - 4, size.height - kFrame - 6);
        cairo_line_to(context, size.width / 2.0, size.height - kFrame - 2);
        cairo_line_to(context, size.width / 2.0 + 4, size.height - kFrame - 6);
        cairo_stroke(context);
    }
}

Platform::MessageResult CMenuTracker::OnMessage(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                Platform::MessageLParam lParam)
{
    // A closed menu's windows wait for Finish and take no more input.
    if (!m_running && message != Windows::Messages::kPaint)
        return message == Windows::Messages::kDestroy ? 0 : Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    switch (message) {
    case Windows::Messages::kPaint: {
        Windows::CPaintContext paint;
        const CLevel* level = FindLevel(window);
        if (Windows::BeginPaint(window, paint) && level != nullptr)
            Paint(*level, paint.context);
        // Called even when there was no level or BeginPaint failed, so each paint message ends the
        // same way.
        Windows::EndPaint(window, paint);
        return 0;
    }
    case Msg::kKeyDown:
    case Msg::kSysKeyDown:
        OnKey(static_cast<unsigned>(wParam));
        return 0;
    case Msg::kMouseWheel: {
        // The position is on the screen already; three items a notch, as lists scroll.
        std::size_t depth = 0;
        int item = -1;
        if (HitTest(PointOf(lParam), depth, item)) {
            // The upper half is signed, and the division drops anything less than a whole notch.
            // One notch up at scroll 100 gives 100 - 72 = 28; ScrollTo limits the result.
            const int notches = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF) / Platform::kWheelDelta;
            ScrollTo(m_levels[depth], m_levels[depth].scroll - notches * 3 * kItemHeight);
        }
        return 0;
    }
    case Windows::Messages::kCaptureChanged:
        // Another window took the mouse: the menu cannot be driven any more.
        if (m_running && !m_levels.empty() && Windows::GetCapture() != m_levels.front().window)
            End();
        return 0;
    case Windows::Messages::kDestroy:
        // Gone with its owner, or destroyed by someone else: the menu ends.
        for (CLevel& level : m_levels)
            if (level.window == window)
                End();
        return 0;
    case Windows::Messages::kClose:
        End();
        return 0;
    default:
        // Covers the range of mouse messages from move to the last double-click; OnMouse ignores
        // those it has no case for.
        if (message >= Msg::kMouseMove && message <= Msg::kMButtonDblClk) {
            OnMouse(window, message, lParam);
            return 0;
        }
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

// Called for any menu, shown or not. A change of state repaints the levels showing it; a change of
// structure ends the tracking, because the positions in tops no longer match the items.
void CMenuTracker::OnMenuChanged(const CNativeMenu* menu, bool structure)
{
    // Done even after End, since a choice may still be waiting for Finish at this point.
    if (structure && m_choice.menu == menu)
        m_choice = {}; // the chosen item may be gone or another one now
    for (std::size_t depth = 0; depth < m_levels.size(); ++depth) {
        CLevel& level = m_levels[depth];
        if (level.menu != menu)
            continue;
        if (structure) {
            // The items the windows show are gone: nothing below may reach them again.
            for (std::size_t d = depth; d < m_levels.size(); ++d)
                m_levels[d].menu = nullptr;
            End();
            return;
        }
        // An item that was just disabled loses its light, so that Return or a mouse release cannot
        // choose it.
        if (!IsSelectable(level, level.hot))
            level.hot = -1;
        Windows::InvalidateRectangle(level.window, nullptr);
    }
}

// A destroyed sub-menu only closes the menu, and onClose still runs. For the first menu the
// callback is dropped as well.
void CMenuTracker::OnMenuDestroyed(const CNativeMenu* menu)
{
    OnMenuChanged(menu, true);
    if (menu != m_rootMenu)
        return;
    // Whoever asked for the menu let it go: nobody waits for its answer any more.
    m_rootMenu = nullptr;
    m_onClose = nullptr;
    End();
}

bool CMenuTracker::Open(const C2DPoint& screen)
{
    RegisterMenuClass();
    // Read before the window exists, since showing it and the SetFocus below move the focus away.
    m_previousFocus = Windows::GetFocus();
    if (!OpenLevel(*m_rootMenu, screen, nullptr))
        return false;
    const WindowHandle root = m_levels.front().window;
    Windows::SetFocus(root);
    // Comes after the level is pushed: the capture handler compares the capture with the first
    // level's window.
    Windows::SetCapture(root);
    return true;
}

// Safe to call from several places for one closing, as the first call wins. The windows stay up
// until the posted task runs, because the caller is often a handler of one of them.
void CMenuTracker::End()
{
    if (!m_running)
        return;
    m_running = false;
    Windows::PostTask([] {
        if (t_menuTracker)
            t_menuTracker->Finish();
    });
}

void CMenuTracker::Finish()
{
    const WindowHandle root = m_levels.empty() ? nullptr : m_levels.front().window;
    // Released while the window still exists. The capture message this causes is ignored, since
    // m_running is false by now.
    if (root != nullptr && Windows::GetCapture() == root)
        Windows::ReleaseCapture();
    CloseLevelsFrom(0);
    // The focus goes back only if closing left it nowhere; a window that has taken it meanwhile
    // keeps it. The earlier window may also have been destroyed while the menu was open.
    if (Windows::IsWindow(m_previousFocus) && Windows::GetFocus() == nullptr)
        Windows::SetFocus(m_previousFocus);
    // The answer goes out after the tracker: what it runs may open the next menu.
    const std::unique_ptr<CMenuTracker> self(std::exchange(t_menuTracker, nullptr));
    const CMenuChoice choice = m_choice;
    // Empty when the first menu was destroyed, and then no answer is given.
    if (const std::function<void(const CMenuChoice&)> onClose = std::move(m_onClose))
        onClose(choice);
}

} // namespace MenuTrackerDetail

bool TrackPopupMenu(CNativeMenu& menu, const C2DPoint& screen, Windows::WindowHandle owner,
                    std::function<void(const CMenuChoice&)> onClose)
{
    using MenuTrackerDetail::t_menuTracker;
    // Refuses also while a closed menu still has its answer to deliver, because the pointer is
    // cleared only in Finish.
    if (t_menuTracker) {
        std::fprintf(stderr, "Corvel: a menu is open already; another one is not shown meanwhile\n");
        return false;
    }
    // Set before Open, so that messages arriving while the window is shown and takes the focus
    // already find the tracker.
    t_menuTracker = new MenuTrackerDetail::CMenuTracker(menu, owner, std::move(onClose));
    if (t_menuTracker->Open(screen))
        return true;
    // A failed Open leaves no level behind, so there are no windows to close. The pointer is
    // cleared before the object is deleted.
    delete std::exchange(t_menuTracker, nullptr);
    return false;
}

namespace MenuTracking {

// Reaches only the calling thread's tracker, so a menu has to be changed on the thread that shows
// it.
void OnMenuChanged(const CNativeMenu* menu, bool structure)
{
    if (MenuTrackerDetail::t_menuTracker)
        MenuTrackerDetail::t_menuTracker->OnMenuChanged(menu, structure);
}

void OnMenuDestroyed(const CNativeMenu* menu)
{
    if (MenuTrackerDetail::t_menuTracker)
        MenuTrackerDetail::t_menuTracker->OnMenuDestroyed(menu);
}

bool IsTracking() { return MenuTrackerDetail::t_menuTracker != nullptr; }

Windows::WindowHandle GetMenuWindow(int depth)
{
    if (!MenuTrackerDetail::t_menuTracker || depth < 0)
        return nullptr;
    return MenuTrackerDetail::t_menuTracker->GetWindow(static_cast<std::size_t>(depth));
}

C2DRectangle GetItemRectangle(Windows::WindowHandle menuWindow, int position)
{
    const MenuTrackerDetail::CLevel* level =
        MenuTrackerDetail::t_menuTracker ? MenuTrackerDetail::t_menuTracker->FindLevel(menuWindow) : nullptr;
    // The two extra entries in tops are not items: with 3 items there are 5 entries, and position
    // 3 is turned away because 3 + 2 reaches 5.
    if (level == nullptr || position < 0 || static_cast<std::size_t>(position) + 2 >= level->tops.size())
        return {};
    const auto index = static_cast<std::size_t>(position);
    // The top is negative for an item scrolled out above the window. The height comes from the
    // next top, so it is 24 for an item and 9 for a separator.
    return C2DRectangle(MenuTrackerDetail::kFrame, level->tops[index] - level->scroll,
                        level->rectangle.size.width - 2 * MenuTrackerDetail::kFrame, level->tops[index + 1] - level->tops[index]);
}

} // namespace MenuTracking

} // namespace Corvel::GUI::Menus
