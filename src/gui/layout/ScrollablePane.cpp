/*
 * Shows a content widget through a smaller viewport and scrolls it with two bars that the pane
 * draws itself. Scroll requests from bars, keys, the wheel and native messages end in ScrollTo,
 * which limits the position, moves the content to the negated position and repaints the bar.
 * m_info holds range, page and position per axis, 0 being horizontal and 1 vertical, and the bars
 * work out their thumbs from it on demand. Changes of content, size or bar visibility go through
 * UpdateScrollRanges, which must set range and page before ScrollTo can limit a position.
 */
#include "gui/layout/ScrollablePane.h"

#include "gui/controls/ControlTheme.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Corvel::GUI::Widgets {

namespace {

constexpr std::uint8_t kPaneBackground[3] = {ControlTheme::kFieldBackground.r, ControlTheme::kFieldBackground.g,
                                             ControlTheme::kFieldBackground.b};
constexpr int kMinThumbLength = 8;

struct CThumbGeometry {
    int start;
    int length;
};

// Where the thumb lies along a track of the given length.
CThumbGeometry ComputeThumb(const CScrollablePane::CScrollInfo& info, int track)
{
    // When everything fits, the thumb fills the track. Returning here also keeps the divisions
    // below away from a zero range.
    if (track <= 0 || info.max <= info.page || info.page <= 0)
        return {0, std::max(track, 0)};
    // A track of 100 with a page of 50 in a range of 200 gives a length of 25. Very long content
    // would give almost nothing, so the minimum applies, itself cut to the track because
    // std::clamp needs its lower bound not to exceed the upper.
    const int length = std::clamp(static_cast<int>(static_cast<std::int64_t>(track) * info.page / info.max),
                                  std::min(kMinThumbLength, track), track);
    const int range = info.max - info.page;
    // At position 75 of a range of 150 the thumb of 25 starts at 75 * 75 / 150 = 37. At the last
    // position it ends exactly at the end of the track.
    const int start = static_cast<int>(static_cast<std::int64_t>(track - length) * info.position / range);
    return {start, length};
}

void SetThemeColor(Graphics::IDrawSurface& surface, const ControlTheme::CColor& color)
{
    // The theme's components run from 0 to 255, while the surface takes fractions from 0 to 1.
    surface.GetSource().SetRGB(color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

// Both halves come out unsigned: 0x012C0190 gives 400 as the low word and 300 as the high word.
int LowWord(std::uint64_t value) { return static_cast<int>(value & 0xFFFF); }
int HighWord(std::uint64_t value) { return static_cast<int>((value >> 16) & 0xFFFF); }

} // namespace

// ---- the bars

class CScrollablePane::CBar : public CWidget {
public:
    CBar(CScrollablePane& pane, int axis) : m_pane(pane), m_axis(axis), m_graphics(*this), m_mouse(*this) {}

    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    IMouseTarget& GetMouseTarget() override { return m_mouse; }
    int GetTrackLength() const { return m_axis == 0 ? GetSize().width : GetSize().height; }
    // Nothing is cached, so the thumb follows m_info; the pane has to invalidate the bar after
    // changing it.
    CThumbGeometry GetThumb() const { return ComputeThumb(m_pane.GetScrollInfo(m_axis), GetTrackLength()); }

private:
    class CBarGraphics : public Graphics::C2DGraphicsBase {
    public:
        explicit CBarGraphics(CBar& bar) : m_bar(bar) {}
        void Draw(Graphics::IDrawSurface& surface) override
        {
            const C2DSize size = GetSize();
            SetThemeColor(surface, ControlTheme::kScrollTrough);
            surface.GetPath().Clear();
            surface.GetPath().Rectangle(0, 0, size.width, size.height);
            surface.FillPath();
            const CThumbGeometry thumb = m_bar.GetThumb();
            SetThemeColor(surface, ControlTheme::kScrollThumb);
            // Starts a new path so that the thumb's colour does not fill the trough's rectangle as
            // well.
            surface.GetPath().Clear();
            if (m_bar.m_axis == 0)
                surface.GetPath().Rectangle(thumb.start, 2, thumb.length, size.height - 4);
            else
                surface.GetPath().Rectangle(2, thumb.start, size.width - 4, thumb.length);
            surface.FillPath();
            surface.GetPath().Clear();
        }
        bool HitTest(const C2DPoint&) override { return true; }
        // Draw fills the bar's whole area, so nothing behind it has to show through.
        bool IsTransparent() const override { return false; }

    private:
        CBar& m_bar;
    };

    // A press on the thumb drags it; a press on the track pages toward the pointer.
    class CBarMouseTarget : public CMouseTarget {
    public:
        explicit CBarMouseTarget(CBar& bar) : m_bar(bar) {}
        void OnLeftButtonDown(const IMouseEvent& event) override
        {
            const int p = Along(event);
            const CThumbGeometry thumb = m_bar.GetThumb();
            if (p >= thumb.start && p < thumb.start + thumb.length) {
                m_dragging = true;
                // Remembers where in the thumb it was gripped, so that it does not jump to the
                // pointer on the first move.
                m_grab = p - thumb.start;
                return;
            }
            m_bar.m_pane.HandleScrollRequest(m_bar.m_axis, p < thumb.start ? ScrollRequests::kPageUp : ScrollRequests::kPageDown, 0);
        }
        void OnMouseMove(const IMouseEvent& event) override
        {
            if (!m_dragging)
                return;
            const CScrollInfo& info = m_bar.m_pane.GetScrollInfo(m_bar.m_axis);
            const CThumbGeometry thumb = m_bar.GetThumb();
            const int free = m_bar.GetTrackLength() - thumb.length;
            // There is no free track when the content fits and the thumb fills it; dividing by it
            // would fail.
            if (free <= 0)
                return;
            // The reverse of ComputeThumb: with a track of 100, a thumb of 25 and a range of 150,
            // a pointer at 40 gripping at 5 gives 35 * 150 / 75 = 70.
            const std::int64_t position =
                static_cast<std::int64_t>(Along(event) - m_grab) * (info.max - info.page) / free;
            // The clamp makes the 64-bit value fit an int; ScrollTo then applies the tighter limit
            // of the last position.
            m_bar.m_pane.HandleScrollRequest(m_bar.m_axis, ScrollRequests::kThumbTrack,
                                             static_cast<int>(std::clamp<std::int64_t>(position, 0, info.max)));
        }
        void OnLeftButtonUp(const IMouseEvent&) override
        {
            // Only a release that ends a drag is reported. HandleScrollRequest leaves the position
            // alone for this request.
            if (std::exchange(m_dragging, false))
                m_bar.m_pane.HandleScrollRequest(m_bar.m_axis, ScrollRequests::kEndScroll, 0);
        }

    private:
        int Along(const IMouseEvent& event) const
        {
            return m_bar.m_axis == 0 ? event.GetPosition().x : event.GetPosition().y;
        }
        CBar& m_bar;
        bool m_dragging = false;
        int m_grab = 0;
    };

    CScrollablePane& m_pane;
    int m_axis;
    CBarGraphics m_graphics;
    CBarMouseTarget m_mouse;
};

// ---- the pane

CScrollablePane::CScrollablePane()
    : m_background(kPaneBackground, true),
      m_contentListener(this, &CScrollablePane::OnContentSizeChanged),
      m_mouseTarget(*this),
      m_keyboardTarget(*this)
{
    for (int axis = 0; axis < 2; ++axis) {
        m_bars[axis] = std::make_unique<CBar>(*this, axis);
        // The bars exist from the start, even while hidden, because UpdateScrollRanges and
        // ScrollTo use both without a null check.
        m_bars[axis]->Show(false);
    }
}

CScrollablePane::~CScrollablePane()
{
    // Must come before the bars are reset: it takes the listener off the content and still updates
    // and places the bars.
    SetContent(Core::TOwnership<IWidget>());
    for (auto& bar : m_bars)
        bar.reset();
}

bool CScrollablePane::CreateInWidgetImpl(IWidget& parent)
{
    if (!CreateChildWindow(parent, true, false, 0))
        return false;
    for (auto& bar : m_bars)
        bar->CreateInWidget(*this);
    // Content set before the window existed has no parent yet, as SetContent assigns one only to a
    // created pane.
    if (IWidget* content = m_content.Get()) {
        content->SetParent(*this);
        content->SetPosition(C2DPoint(-m_info[0].position, -m_info[1].position));
    }
    // The bars and the content share a parent, so the bars are raised to stay above the content.
    for (auto& bar : m_bars)
        bar->BringToFront();
    UpdateScrollRanges(GetClientSize(), true);
    return true;
}

void CScrollablePane::SetContent(Core::TOwnership<IWidget> content)
{
    // The listener is removed before the assignment, which may destroy the old content.
    if (IWidget* old = m_content.Get())
        old->GetSizeChangedEventProvider().RemoveListener(&m_contentListener);
    m_content = std::move(content);
    m_info[0].position = 0;
    m_info[1].position = 0;
    if (IWidget* widget = m_content.Get()) {
        widget->GetSizeChangedEventProvider().AddListener(m_contentListener);
        if (IsCreated())
            widget->SetParent(*this);
        widget->SetPosition(C2DPoint(0, 0));
        if (IsCreated())
            for (auto& bar : m_bars)
                bar->BringToFront();
    }
    // Forced, because new content of the same size as the old would otherwise be taken for no
    // change.
    UpdateScrollRanges(GetClientSize(), true);
}

void CScrollablePane::ShowHorizontalScrollBar(bool show)
{
    m_barShown[0] = show;
    m_bars[0]->Show(show);
    // The horizontal bar takes its room from the viewport's height, so the vertical page changes
    // although the content does not; hence the forced update.
    UpdateScrollRanges(GetClientSize(), true);
}

void CScrollablePane::ShowVerticalScrollBar(bool show)
{
    m_barShown[1] = show;
    m_bars[1]->Show(show);
    UpdateScrollRanges(GetClientSize(), true);
}

void CScrollablePane::ScrollHorizontally(int lines) { ScrollByLines(0, lines); }
void CScrollablePane::ScrollVertically(int lines) { ScrollByLines(1, lines); }

void CScrollablePane::ScrollByLines(int axis, int lines)
{
    if (lines == 0)
        return;
    // Computed in 64 bits so that a large line count cannot overflow before ScrollTo limits it.
    ScrollTo(axis, static_cast<std::int64_t>(m_info[axis].position) + static_cast<std::int64_t>(lines) * m_lineStep[axis]);
}

C2DSize CScrollablePane::GetViewportSize(const C2DSize& clientSize) const
{
    // In 64 bits: a client size may be as negative as an int goes.
    const auto room = [](int length, bool bar) {
        return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{length} - (bar ? kBarThickness : 0)));
    };
    // The bars count crosswise: the vertical one narrows the width and the horizontal one lowers
    // the height. The result is never negative.
    return C2DSize(room(clientSize.width, m_barShown[1]), room(clientSize.height, m_barShown[0]));
}

// The range is the content, the page the visible area; a position beyond the new end comes back
// to it, so that no blank area is left showing.
void CScrollablePane::UpdateScrollRanges(const C2DSize& clientSize, bool force)
{
    const C2DSize contentSize = m_content.Get() ? m_content.Get()->GetSize() : C2DSize(0, 0);
    // Without force only a new content size counts. Callers that change the viewport must pass
    // true.
    if (!force && contentSize == m_contentSize)
        return;
    m_contentSize = contentSize;
    const C2DSize viewport = GetViewportSize(clientSize);
    m_info[1].max = std::max(0, contentSize.height);
    m_info[1].page = viewport.height;
    m_info[0].max = std::max(0, contentSize.width);
    m_info[0].page = viewport.width;
    // Passing the present position back in applies the new limits: at 300 with a page of 200,
    // content shrinking from 500 to 400 moves it to 200.
    for (int axis = 0; axis < 2; ++axis)
        ScrollTo(axis, m_info[axis].position);
    PlaceBars(clientSize);
}

void CScrollablePane::PlaceBars(const C2DSize& clientSize)
{
    const C2DSize viewport = GetViewportSize(clientSize);
    // The bars end where the viewport does, which leaves the corner between them free when both
    // are shown.
    m_bars[0]->SetPosition(C2DPoint(0, viewport.height));
    m_bars[0]->SetSize(C2DSize(viewport.width, kBarThickness));
    m_bars[1]->SetPosition(C2DPoint(viewport.width, 0));
    m_bars[1]->SetSize(C2DSize(kBarThickness, viewport.height));
    for (auto& bar : m_bars)
        bar->InvalidateAll();
}

void CScrollablePane::ScrollTo(int axis, std::int64_t position)
{
    CScrollInfo& info = m_info[axis];
    // The last position shows the end of the content at the end of the page; it is 0 when the
    // content fits.
    const std::int64_t last = std::max(0, info.max - info.page);
    const int clamped = static_cast<int>(std::clamp<std::int64_t>(position, 0, last));
    IWidget* content = m_content.Get();
    const C2DPoint wanted(-m_info[0].position, -m_info[1].position);
    // The content's actual place is compared too, so content that was moved by other means is put
    // back even if the position stays the same.
    if (clamped == info.position && (!content || content->GetPosition() == wanted))
        return;
    info.position = clamped;
    if (content)
        content->SetPosition(C2DPoint(-m_info[0].position, -m_info[1].position));
    m_bars[axis]->InvalidateAll();
}

// Returns whether the position really changed, so a request at the end of the range gives false.
bool CScrollablePane::HandleScrollRequest(int axis, int request, int trackPosition)
{
    const CScrollInfo& info = m_info[axis];
    std::int64_t position = info.position;
    switch (request) {
    case ScrollRequests::kLineUp: position -= m_lineStep[axis]; break;
    case ScrollRequests::kLineDown: position += m_lineStep[axis]; break;
    case ScrollRequests::kPageUp: position -= info.page; break;
    case ScrollRequests::kPageDown: position += info.page; break;
    case ScrollRequests::kThumbTrack: position = trackPosition; break;
    case ScrollRequests::kTop: position = 0; break;
    // Deliberately past the end: ScrollTo brings it back to the range minus the page.
    case ScrollRequests::kBottom: position = info.max; break;
    default: return false; // thumb position, end of scroll
    }
    // info refers to the live entry that ScrollTo modifies, so the old value has to be copied
    // first.
    const int old = info.position;
    ScrollTo(axis, position);
    return info.position != old;
}

// Not forced, so a notification that leaves the size as it was does nothing.
void CScrollablePane::OnContentSizeChanged() { UpdateScrollRanges(GetClientSize(), false); }

void CScrollablePane::OnNativeEvent(const INativeEvent& event)
{
    switch (event.GetMessage()) {
    case Platform::Messages::kSize: {
        CWidget::OnNativeEvent(event);
        const auto lParam = static_cast<std::uint64_t>(event.GetLParam());
        // Takes the new client size from the message itself, after the base class has handled it.
        // Forced, since the page changes while the content stays the same.
        UpdateScrollRanges(C2DSize(LowWord(lParam), HighWord(lParam)), true);
        event.SetResult(0);
        return;
    }
    case kVScrollMessage:
    case kHScrollMessage: {
        const auto wParam = static_cast<std::uint64_t>(event.GetWParam());
        // The request is in the low word and the thumb position in the high word, which limits it
        // to 65535; the pane's own bars pass a full int instead.
        HandleScrollRequest(event.GetMessage() == kHScrollMessage ? 0 : 1, LowWord(wParam), HighWord(wParam));
        event.SetResult(0);
        return;
    }
    default:
        CWidget::OnNativeEvent(event);
    }
}

// A delta of 2 scrolls by -2 lines, towards the top. The lower limit on the delta keeps the
// negation from overflowing for the smallest int. Without a vertical bar the base class gets the
// event.
void CScrollablePane::CPaneMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    if (!m_pane.HasVerticalScrollBar()) {
        CMouseTarget::OnMouseWheel(event);
        return;
    }
    // Turning the wheel away from the user scrolls up.
    m_pane.ScrollVertically(-std::max(event.GetWheelDelta(), -std::numeric_limits<int>::max()));
}

// Scroll keys are claimed only while the bar of their axis is shown; otherwise they are declined
// here without asking the base class.
bool CScrollablePane::CPaneKeyboardTarget::AcceptsKey(const IKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case Keys::kArrowLeft:
    case Keys::kArrowRight: return m_pane.HasHorizontalScrollBar();
    case Keys::kArrowUp:
    case Keys::kArrowDown:
    case Keys::kPageUp:
    case Keys::kPageDown: return m_pane.HasVerticalScrollBar();
    default: return CKeyboardTarget::AcceptsKey(event);
    }
}

void CScrollablePane::CPaneKeyboardTarget::OnKeyDown(const IKeyEvent& event)
{
    // A held arrow key may arrive as one event with a count: a count of 3 scrolls three line
    // steps. The page keys move one page per event.
    const int repeat = event.GetRepeatCount();
    switch (event.GetKeyCode()) {
    case Keys::kArrowUp: m_pane.ScrollVertically(-repeat); break;
    case Keys::kArrowDown: m_pane.ScrollVertically(repeat); break;
    case Keys::kArrowLeft: m_pane.ScrollHorizontally(-repeat); break;
    case Keys::kArrowRight: m_pane.ScrollHorizontally(repeat); break;
    case Keys::kPageUp: m_pane.HandleScrollRequest(1, ScrollRequests::kPageUp, 0); break;
    case Keys::kPageDown: m_pane.HandleScrollRequest(1, ScrollRequests::kPageDown, 0); break;
    default: CKeyboardTarget::OnKeyDown(event);
    }
}

} // namespace Corvel::GUI::Widgets
