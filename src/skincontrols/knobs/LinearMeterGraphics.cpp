/*
 * Draws a bar whose filled and empty pictures meet at the parameter's position, plus a thumb
 * centred on that position. The drawer works in the bar's own coordinates; the template around it
 * lines up the centres of bar and thumb and adds room where the thumb sticks out past the bar.
 * Position, reverse and state events arrive through two commands, which update both parts and
 * invalidate the areas affected. Positions grow upwards on a vertical bar while y grows downwards,
 * so vertical layouts put the after margin first. A derived class has to call Start from its
 * constructor.
 */
#include "skincontrols/knobs/LinearMeterGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Corvel::DataModel::GUIWidgets {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace {

// Rounds halves up, in single precision like the pictures' own arithmetic.
int RoundBarPixels(float value)
{
    // NaN and infinities give 0, and the clamp keeps the value inside int's range, since
    // converting an out-of-range float is undefined. For example 2.5 becomes 3.0 and yields 3,
    // while 2.4 becomes 2.9 and yields 2.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(value + 0.5f, -1.0e9f, 1.0e9f)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CMultiBitmapLinearDrawer

void CMultiBitmapLinearDrawer::SetHorizontal(bool horizontal)
{
    if (horizontal != m_horizontal) {
        m_horizontal = horizontal;
        Invalidate();
    }
}

void CMultiBitmapLinearDrawer::SetStateIndex(int index)
{
    if (index != m_stateIndex) {
        m_stateIndex = index;
        Invalidate();
    }
}

void CMultiBitmapLinearDrawer::SetMarginBefore(int pixels)
{
    if (pixels != m_marginBefore) {
        m_marginBefore = pixels;
        Invalidate();
    }
}

void CMultiBitmapLinearDrawer::SetMarginAfter(int pixels)
{
    if (pixels != m_marginAfter) {
        m_marginAfter = pixels;
        Invalidate();
    }
}

void CMultiBitmapLinearDrawer::SetPosition(float position)
{
    if (position != m_position) {
        m_position = position;
        Invalidate();
    }
}

void CMultiBitmapLinearDrawer::SetReverse(bool reverse)
{
    if (reverse != m_reverse) {
        m_reverse = reverse;
        Invalidate();
    }
}

C2DSize CMultiBitmapLinearDrawer::GetMaxImageSize() const
{
    C2DSize largest(0, 0);
    for (const Graphics::CImageCatalog* images : {&m_emptyImages, &m_filledImages})
        for (int i = 0; i < images->GetCount(); ++i) {
            const C2DSize size = images->GetImageSize(i);
            largest.width = std::max(largest.width, size.width);
            largest.height = std::max(largest.height, size.height);
        }
    return largest;
}

int CMultiBitmapLinearDrawer::GetTrackLength() const
{
    const C2DSize size = GetSize();
    return (m_horizontal ? size.width : size.height) - m_marginBefore - m_marginAfter;
}

int CMultiBitmapLinearDrawer::GetBoundary() const
{
    const C2DSize size = GetSize();
    // At either end the boundary takes in or leaves out a whole margin. With a length of 100 and
    // margins of 10 before and 6 after, position 0 gives 0, 0.25 gives 10 + 21 = 31 and 1 gives
    // 100.
    if (m_position <= 0.0f)
        return 0;
    if (m_position >= 1.0f)
        return m_horizontal ? size.width : size.height;
    return m_marginBefore + RoundBarPixels(static_cast<float>(GetTrackLength()) * m_position);
}

C2DRectangle CMultiBitmapLinearDrawer::GetFilledRect() const
{
    const C2DSize size = GetSize();
    const int length = m_horizontal ? size.width : size.height;
    // Margins larger than the bar can push the boundary outside it, hence the clamp; the inner max
    // keeps its upper limit from falling below 0, which std::clamp requires.
    const int boundary = std::clamp(GetBoundary(), 0, std::max(length, 0));
    // From the start end to the boundary, or from the boundary to the far end when reversed.
    const int start = m_reverse ? boundary : 0;
    const int extent = m_reverse ? length - boundary : boundary;
    if (m_horizontal)
        return C2DRectangle(start, 0, extent, size.height);
    // The offset counts from the bottom and is turned into a distance from the top: length 100 and
    // boundary 31 give y = 69 and height 31, or y = 0 and height 69 when reversed.
    return C2DRectangle(0, length - start - extent, size.width, extent);
}

void CMultiBitmapLinearDrawer::DrawSegment(Graphics::IDrawSurface& surface, const Graphics::CImageCatalog& images,
                                           const C2DRectangle& area, int sourceShift) const
{
    if (area.size.width <= 0 || area.size.height <= 0)
        return;
    // The picture is read at the coordinates it is drawn to, so a moving boundary uncovers more of
    // a picture that itself stays put; only sourceShift changes this match.
    const C2DRectangle source(area.origin.x + sourceShift, area.origin.y, area.size.width, area.size.height);
    images.DrawClipped(m_stateIndex, surface, source, area.origin, m_opacity);
}

void CMultiBitmapLinearDrawer::Draw(Graphics::IDrawSurface& surface)
{
    const C2DSize size = GetSize();
    const int length = GetTrackLength();
    const int filledLength = RoundBarPixels(static_cast<float>(length) * m_position);
    // Reversing swaps the two sets and nothing else, so the boundary stays where it is and the
    // code below can treat the start part as filled.
    const Graphics::CImageCatalog& filled = m_reverse ? m_emptyImages : m_filledImages;
    const Graphics::CImageCatalog& empty = m_reverse ? m_filledImages : m_emptyImages;
    // The comparisons are exact on purpose of the margins' all-or-nothing look: the start margin
    // switches as soon as the position leaves 0, the end margin only at exactly 1.
    const Graphics::CImageCatalog& startMargin = m_position != 0.0f ? filled : empty;
    const Graphics::CImageCatalog& endMargin = m_position == 1.0f ? filled : empty;
    const int mb = m_marginBefore;
    const int ma = m_marginAfter;
    if (m_horizontal) {
        // A filled picture wider than the bar shows its right part.
        const int shift = std::max(0, filled.GetImageSize(m_stateIndex).width - size.width);
        DrawSegment(surface, startMargin, C2DRectangle(0, 0, mb, size.height), 0);
        DrawSegment(surface, filled, C2DRectangle(mb, 0, filledLength, size.height), shift);
        DrawSegment(surface, empty, C2DRectangle(mb + filledLength, 0, length - filledLength, size.height), 0);
        DrawSegment(surface, endMargin, C2DRectangle(size.width - ma, 0, ma, size.height), 0);
    } else {
        // With height 100, margins of 10 before and 6 after and position 0.25, the track is 84 and
        // the filled part 21, so the four segments start at y = 0, 6, 69 and 90.
        DrawSegment(surface, endMargin, C2DRectangle(0, 0, size.width, ma), 0);
        DrawSegment(surface, empty, C2DRectangle(0, ma, size.width, length - filledLength), 0);
        DrawSegment(surface, filled, C2DRectangle(0, ma + length - filledLength, size.width, filledLength), 0);
        DrawSegment(surface, startMargin, C2DRectangle(0, size.height - mb, size.width, mb), 0);
    }
}

bool CMultiBitmapLinearDrawer::HitTest(const C2DPoint& point)
{
    const C2DSize image = m_emptyImages.GetImageSize(m_stateIndex);
    bool askEmpty;
    if (m_horizontal)
        askEmpty = RoundBarPixels(static_cast<float>(image.width) * m_position) <= point.x;
    else
        askEmpty = point.y < RoundBarPixels(static_cast<float>(image.height) * m_position);
    const Graphics::CImageCatalog& images = askEmpty ? m_emptyImages : m_filledImages;
    return images.HitTest(m_stateIndex, point, 0.2f, C2DPoint(0, 0));
}

bool CMultiBitmapLinearDrawer::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool CMultiBitmapLinearDrawer::IsTransparent() const
{
    return m_emptyImages.IsTransparent(m_stateIndex) || m_filledImages.IsTransparent(m_stateIndex);
}

// ---------------------------------------------------------------------------------------------
// TGUISkinParamLinearMeterGraphics

template <int N>
TGUISkinParamLinearMeterGraphics<N>::TGUISkinParamLinearMeterGraphics(
    Controls::IParamViewer& viewer, const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
    : m_viewer(viewer), m_state(state), m_positionCommand(this, &TGUISkinParamLinearMeterGraphics::OnPositionChanged),
      m_stateCommand(this, &TGUISkinParamLinearMeterGraphics::OnStateChanged)
{
    m_bar.GetEmptyImages().SetCount(N);
    m_bar.GetFilledImages().SetCount(N);
    m_thumb.GetCatalog().SetCount(N);
    // The first values are not read here: StateToIndex is still pure virtual while this
    // constructor runs, so Start fetches them later.
    m_viewer.GetPositionChangedEventProvider().AddListener(m_positionCommand);
    m_viewer.GetReverseChangedEventProvider().AddListener(m_positionCommand);
    m_state.GetValueChangedEventProvider().AddListener(m_stateCommand);
}

template <int N>
TGUISkinParamLinearMeterGraphics<N>::~TGUISkinParamLinearMeterGraphics()
{
    m_viewer.GetPositionChangedEventProvider().RemoveListener(&m_positionCommand);
    m_viewer.GetReverseChangedEventProvider().RemoveListener(&m_positionCommand);
    m_state.GetValueChangedEventProvider().RemoveListener(&m_stateCommand);
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::Start()
{
    OnStateChanged();
    OnPositionChanged();
}

template <int N>
C2DPoint TGUISkinParamLinearMeterGraphics<N>::BarCenter() const
{
    const C2DSize size = m_bar.GetSize();
    // Picks the middle pixel of an odd size and the left or upper of the two middle ones of an
    // even size: 15 and 16 both give 7. An empty size gives -1 / 2 = 0.
    return C2DPoint(m_barCenter.x == -1 ? (size.width - 1) / 2 : m_barCenter.x,
                    m_barCenter.y == -1 ? (size.height - 1) / 2 : m_barCenter.y);
}

template <int N>
C2DPoint TGUISkinParamLinearMeterGraphics<N>::ThumbCenter() const
{
    const C2DSize size = ThumbSize();
    return C2DPoint(m_thumbCenter.x == -1 ? (size.width - 1) / 2 : m_thumbCenter.x,
                    m_thumbCenter.y == -1 ? (size.height - 1) / 2 : m_thumbCenter.y);
}

// Before means left or top here, unlike the margins, which count from the position-0 end; hence a
// vertical bar compares the thumb's upper part with the after margin.
template <int N>
int TGUISkinParamLinearMeterGraphics<N>::OverhangBefore() const
{
    const C2DPoint t = ThumbCenter();
    return m_bar.IsHorizontal() ? std::max(0, t.x - m_bar.GetMarginBefore())
                                : std::max(0, t.y - m_bar.GetMarginAfter());
}

template <int N>
int TGUISkinParamLinearMeterGraphics<N>::OverhangAfter() const
{
    const C2DPoint t = ThumbCenter();
    const C2DSize thumb = ThumbSize();
    return m_bar.IsHorizontal() ? std::max(0, thumb.width - 1 - t.x - m_bar.GetMarginAfter())
                                : std::max(0, thumb.height - 1 - t.y - m_bar.GetMarginBefore());
}

// Along the axis the bar starts after the thumb's overhang; across it, both centres go on one line
// at the larger of the two offsets. A bar 9 high centred at 4 and a thumb 15 high centred at 7
// give the bar y = 3 and the thumb y = 0.
template <int N>
C2DPoint TGUISkinParamLinearMeterGraphics<N>::GetBarOrigin() const
{
    const C2DPoint c = BarCenter();
    const C2DPoint t = ThumbCenter();
    if (m_bar.IsHorizontal())
        return C2DPoint(std::max(0, t.x - m_bar.GetMarginBefore()), std::max(t.y, c.y) - c.y);
    return C2DPoint(std::max(t.x, c.x) - c.x, std::max(0, t.y - m_bar.GetMarginAfter()));
}

template <int N>
C2DPoint TGUISkinParamLinearMeterGraphics<N>::GetThumbOrigin() const
{
    const C2DPoint c = BarCenter();
    const C2DPoint t = ThumbCenter();
    const C2DPoint bar = GetBarOrigin();
    // The centre moves from the first to the last pixel of the track, one step fewer than its
    // length: a track of 101 with a before margin of 10 puts it at bar pixel 10 for position 0 and
    // 110 for position 1.
    const float track = static_cast<float>(m_bar.GetTrackLength() - 1);
    const float p = m_bar.GetPosition();
    if (m_bar.IsHorizontal())
        return C2DPoint(RoundBarPixels(track * p) - t.x + m_bar.GetMarginBefore() + bar.x, std::max(t.y, c.y) - t.y);
    return C2DPoint(std::max(t.x, c.x) - t.x,
                    RoundBarPixels(track * (1.0f - p)) - t.y + m_bar.GetMarginAfter() + bar.y);
}

template <int N>
C2DSize TGUISkinParamLinearMeterGraphics<N>::GetNaturalSize() const
{
    const C2DSize bar = m_bar.GetSize();
    const C2DSize thumb = ThumbSize();
    const C2DPoint c = BarCenter();
    const C2DPoint t = ThumbCenter();
    if (m_bar.IsHorizontal()) {
        // Adds the larger reach on each side of the common centre line. Heights of 9 and 15
        // centred at 4 and 7 need max(5, 8) + max(4, 7) = 15.
        const int across = std::max(bar.height - c.y, thumb.height - t.y) + std::max(c.y, t.y);
        const int along = bar.width + (thumb.width != 0 ? OverhangBefore() + OverhangAfter() : 0);
        return C2DSize(along, across);
    }
    const int across = std::max(bar.width - c.x, thumb.width - t.x) + std::max(c.x, t.x);
    const int along = bar.height + (thumb.height != 0 ? OverhangBefore() + OverhangAfter() : 0);
    return C2DSize(across, along);
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::FitSizeToImages()
{
    m_bar.FitSizeToImages();
    m_thumb.FitSizeToImages();
    C2DGraphicsBase::SetSize(GetNaturalSize());
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::SetSize(const C2DSize& size)
{
    C2DGraphicsBase::SetSize(size);
    const C2DSize thumb = ThumbSize();
    C2DSize bar = m_bar.GetSize();
    if (m_bar.IsHorizontal()) {
        const int overhangs = thumb.width != 0 ? OverhangBefore() + OverhangAfter() : 0;
        // Undoes the sum in GetNaturalSize: a width of 200 with overhangs of 3 and 3 leaves 194
        // for the bar. Its height stays as it was, and a width below the overhangs gives 0.
        bar.width = std::max(0, size.width - overhangs);
    } else {
        const int overhangs = thumb.height != 0 ? OverhangBefore() + OverhangAfter() : 0;
        bar.height = std::max(0, size.height - overhangs);
    }
    m_bar.SetSize(bar);
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::Draw(Graphics::IDrawSurface& surface)
{
    const C2DPoint bar = GetBarOrigin();
    surface.GetTransform().Translate(bar.x, bar.y);
    m_bar.Draw(surface);
    surface.GetTransform().Translate(-bar.x, -bar.y);
    const C2DPoint thumb = GetThumbOrigin();
    surface.GetTransform().Translate(thumb.x, thumb.y);
    m_thumb.Draw(surface);
    surface.GetTransform().Translate(-thumb.x, -thumb.y);
}

template <int N>
bool TGUISkinParamLinearMeterGraphics<N>::HitTest(const C2DPoint& point)
{
    const C2DPoint bar = GetBarOrigin();
    if (m_bar.HitTest(C2DPoint(point.x - bar.x, point.y - bar.y)))
        return true;
    const C2DPoint thumb = GetThumbOrigin();
    return m_thumb.HitTest(C2DPoint(point.x - thumb.x, point.y - thumb.y));
}

template <int N>
bool TGUISkinParamLinearMeterGraphics<N>::IsTransparent() const
{
    // A thumb that reaches past the bar leaves parts of the graphics the bar does not cover, so
    // opaque bar pictures alone are not enough.
    const C2DSize natural = GetNaturalSize();
    const C2DSize bar = m_bar.GetSize();
    return m_bar.IsTransparent() || natural.width > bar.width || natural.height > bar.height;
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::InvalidateArea(C2DRectangle area)
{
    if (area.size.width > 0 && area.size.height > 0)
        Invalidate(area);
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::InvalidateThumb()
{
    InvalidateArea(C2DRectangle(GetThumbOrigin(), ThumbSize()));
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::OnPositionChanged()
{
    // The thumb's old place and the old filled part are both computed from the bar's position, so
    // they have to be taken before the new one is set.
    InvalidateThumb();
    const C2DRectangle oldFilled = m_bar.GetFilledRect();
    const bool oldReverse = m_reverseSeen;
    const double position = m_viewer.GetPosition();
    m_bar.SetPosition(std::isfinite(position) ? static_cast<float>(position) : 0.0f);
    m_bar.SetReverse(m_viewer.IsReversed());
    m_reverseSeen = m_viewer.IsReversed();
    InvalidateThumb();
    const C2DPoint bar = GetBarOrigin();
    // A reverse change exchanges the pictures on both sides of the boundary, margins included, so
    // the whole bar is repainted.
    if (oldReverse != m_reverseSeen) {
        InvalidateArea(C2DRectangle(bar, m_bar.GetSize()));
        return;
    }
    // Only the strip between the old and the new boundary changes picture: one edge of the filled
    // part moved, the other stayed.
    const C2DRectangle newFilled = m_bar.GetFilledRect();
    C2DRectangle strip;
    if (m_bar.IsHorizontal()) {
        const int oldRight = oldFilled.origin.x + oldFilled.size.width;
        const int newRight = newFilled.origin.x + newFilled.size.width;
        // Comparing the origins tells which edge moved. On a bar 100 wide without margins, going
        // from 0.25 to 0.5 moves the right edge from 25 to 50; reversed, it is the left edge that
        // moves from 25 to 50. Either way the strip starts at 25 and is 25 wide.
        const int from = oldFilled.origin.x != newFilled.origin.x ? oldFilled.origin.x : oldRight;
        const int to = oldFilled.origin.x != newFilled.origin.x ? newFilled.origin.x : newRight;
        strip = C2DRectangle(std::min(from, to), 0, std::abs(to - from), newFilled.size.height);
    } else {
        const int oldBottom = oldFilled.origin.y + oldFilled.size.height;
        const int newBottom = newFilled.origin.y + newFilled.size.height;
        const int from = oldFilled.origin.y != newFilled.origin.y ? oldFilled.origin.y : oldBottom;
        const int to = oldFilled.origin.y != newFilled.origin.y ? newFilled.origin.y : newBottom;
        strip = C2DRectangle(0, std::min(from, to), newFilled.size.width, std::abs(to - from));
    }
    strip.origin.x += bar.x;
    strip.origin.y += bar.y;
    InvalidateArea(strip);
}

template <int N>
void TGUISkinParamLinearMeterGraphics<N>::OnStateChanged()
{
    const int index = StateToIndex(m_state.GetValue());
    m_bar.SetStateIndex(index);
    m_thumb.SetImageIndex(index);
    // The thumb's area is that of its largest image and does not depend on the state, so one call
    // after the switch covers both the old and the new picture.
    InvalidateThumb();
    InvalidateArea(C2DRectangle(GetBarOrigin(), m_bar.GetSize()));
}

template class TGUISkinParamLinearMeterGraphics<2>;
template class TGUISkinParamLinearMeterGraphics<4>;

} // namespace Corvel::DataModel::GUIWidgets
