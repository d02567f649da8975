/*
 * Draws a joystick thumb at the positions of two parameters and keeps the widget's drag ranges
 * equal to the track the thumb moves on. A change of either position or of the size reaches
 * OnThumbMoved, which repaints the old and the new thumb area. A change of margin repaints
 * everything and notifies the widget, which recomputes its ranges in UpdatePixelRanges. Drawing,
 * hit testing and repainting share GetThumbPosition, so they agree on where the thumb is.
 */
#include "skincontrols/pads/ImageJoystick.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/knobs/PixelMath.h"

#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

namespace {

constexpr float kMaskThreshold = 0.2f;

// The track along one axis: the size less a margin at both ends.
int TrackLength(int size, int margin)
{
    // Twice a margin may not fit an int, hence the 64 bits. A size of 200 with a margin of 20
    // leaves 160; a margin of 120 gives -40, which is returned as it is.
    return ClampedPixel(static_cast<std::int64_t>(size) - 2 * static_cast<std::int64_t>(margin));
}

} // namespace

CImageJoystickGraphics::CImageJoystickGraphics(const CPushableWidgetState& state, Controls::IParamViewer& xViewer,
                                               Controls::IParamViewer& yViewer)
    : m_images(PushableWidget::kStateCount), m_state(state), m_xViewer(xViewer), m_yViewer(yViewer),
      m_thumbMoved(this, &CImageJoystickGraphics::OnThumbMoved),
      m_stateChanged(this, &CImageJoystickGraphics::OnStateChanged)
{
    m_xViewer.GetPositionChangedEventProvider().AddListener(m_thumbMoved);
    m_yViewer.GetPositionChangedEventProvider().AddListener(m_thumbMoved);
    GetSizeChangedEventProvider().AddListener(m_thumbMoved);
    m_state.GetValueChangedEventProvider().AddListener(m_stateChanged);
    // The first OnThumbMoved repaints this as the old area.
    m_thumbPosition = GetThumbPosition();
}

// The viewers and the state outlive this object, so a command left registered with them would be
// called after its destruction.
CImageJoystickGraphics::~CImageJoystickGraphics()
{
    m_state.GetValueChangedEventProvider().RemoveListener(&m_stateChanged);
    GetSizeChangedEventProvider().RemoveListener(&m_thumbMoved);
    m_yViewer.GetPositionChangedEventProvider().RemoveListener(&m_thumbMoved);
    m_xViewer.GetPositionChangedEventProvider().RemoveListener(&m_thumbMoved);
}

void CImageJoystickGraphics::SetImage(int index, const Graphics::ISharedBitmap& image,
                                      const Graphics::ISharedBitmap* mask)
{
    m_images.SetImage(index, image, mask);
    Invalidate();
}

void CImageJoystickGraphics::SetAlphaImage(int index, const Graphics::ISharedBitmap& image,
                                           const Graphics::ISharedBitmap* mask, int opacity)
{
    m_images.SetAlphaImage(index, image, mask, opacity);
    Invalidate();
}

void CImageJoystickGraphics::SetHMargin(int margin)
{
    if (margin == m_hMargin)
        return;
    m_hMargin = margin;
    // The margin is stored before the notification because the listener reads it back through
    // GetHMargin.
    m_marginsChanged.Notify();
    m_thumbPosition = GetThumbPosition();
    Invalidate();
}

void CImageJoystickGraphics::SetVMargin(int margin)
{
    if (margin == m_vMargin)
        return;
    m_vMargin = margin;
    m_marginsChanged.Notify();
    // A margin change does not pass through OnThumbMoved, so the remembered position is refreshed
    // here for the next move.
    m_thumbPosition = GetThumbPosition();
    Invalidate();
}

Core::C2DSize CImageJoystickGraphics::GetEffectiveThumbSize() const
{
    // Width and height are resolved separately: a set size of -1 by 40 with an image of 30 by 30
    // gives 30 by 40.
    const Core::C2DSize image = m_images.GetImageSize(PushableWidget::kNormal);
    return Core::C2DSize(m_thumbSize.width == -1 ? image.width : m_thumbSize.width,
                         m_thumbSize.height == -1 ? image.height : m_thumbSize.height);
}

Core::C2DPoint CImageJoystickGraphics::GetThumbPosition() const
{
    const Core::C2DSize size = GetSize();
    const Core::C2DSize thumb = GetEffectiveThumbSize();
    const double px = m_xViewer.GetPosition();
    const double py = m_yViewer.GetPosition();
    // Taking off half the thumb puts its centre on the track. With a width of 200, a margin of 20,
    // a thumb of 30 and px 0.5, left is 80 + 20 - 15 = 85 and the centre is at 100.
    const int cx = thumb.width / 2;
    const int cy = thumb.height / 2;
    // In 64 bits: margins set by a skin may be far beyond the widget's size.
    const std::int64_t left = static_cast<std::int64_t>(TruncatedPixel(px * TrackLength(size.width, m_hMargin) + 0.5)) +
                              m_hMargin - cx;
    // Pixels grow downwards while y grows upwards, hence 1 - py. Adding 0.5 before the truncation
    // rounds to the nearest pixel.
    const std::int64_t top =
        static_cast<std::int64_t>(TruncatedPixel((1 - py) * TrackLength(size.height, m_vMargin) + 0.5)) + m_vMargin -
        cy;
    return Core::C2DPoint(ClampedPixel(left), ClampedPixel(top));
}

void CImageJoystickGraphics::Draw(Graphics::IDrawSurface& surface)
{
    surface.SaveState();
    Core::C2DPoint position = GetThumbPosition();
    const Core::C2DSize image = m_images.GetImageSize(PushableWidget::kNormal);
    const Core::C2DSize thumb = GetEffectiveThumbSize();
    // A thumb larger than its image keeps the image at the thumb's bottom right.
    position.x = ClampedPixel(static_cast<std::int64_t>(position.x) + thumb.width - image.width);
    // Bottom right corners coincide: a thumb of 40 at 85 with an image of 30 puts the image at 95.
    position.y = ClampedPixel(static_cast<std::int64_t>(position.y) + thumb.height - image.height);
    // The normal look's image size bounds the drawing in every look.
    Graphics::ClipToRectangle(surface, Core::C2DRectangle(position, image));
    if (!Graphics::IsClipEmpty(surface)) {
        const Core::C2DRectangle clip = Graphics::GetClipBounds(surface);
        // The source is the visible part in the image's own coordinates: an image at -15 with a
        // clip starting at 0 is read from column 15.
        const Core::C2DRectangle source(clip.origin.x - position.x, clip.origin.y - position.y, clip.size.width,
                                        clip.size.height);
        m_images.DrawClipped(m_state.GetValue(), surface, source, clip.origin, m_opacity);
    }
    surface.RestoreState();
}

bool CImageJoystickGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DPoint thumb = GetThumbPosition();
    const Core::C2DPoint d(ClampedPixel(static_cast<std::int64_t>(point.x) - thumb.x),
                           ClampedPixel(static_cast<std::int64_t>(point.y) - thumb.y));
    // Without a set size the current look's image decides the hit. As soon as one component is
    // set, the whole thumb rectangle counts, its right and bottom edges excluded: a width of 30
    // takes 0 to 29.
    if (m_thumbSize.width == -1 && m_thumbSize.height == -1)
        return m_images.HitTest(m_state.GetValue(), d, kMaskThreshold, Core::C2DPoint(0, 0));
    const Core::C2DSize size = GetEffectiveThumbSize();
    return d.x >= 0 && d.y >= 0 && d.x < size.width && d.y < size.height;
}

bool CImageJoystickGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

void CImageJoystickGraphics::OnThumbMoved()
{
    const Core::C2DPoint position = GetThumbPosition();
    const Core::C2DSize thumb = GetEffectiveThumbSize();
    // The remembered position must be replaced last, since it still names the area where the thumb
    // was drawn before.
    Invalidate(Core::C2DRectangle(m_thumbPosition, thumb));
    Invalidate(Core::C2DRectangle(position, thumb));
    m_thumbPosition = position;
}

CGUIImageParamJoystick::CGUIImageParamJoystick(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                               Objects::ICaptureParam* z)
    : TScratchPadWidget(x, y, z), m_graphics(m_state, m_x, m_y),
      m_rangesCommand(this, &CGUIImageParamJoystick::UpdatePixelRanges)
{
    AttachGraphics();
    m_graphics.GetSizeChangedEventProvider().AddListener(m_rangesCommand);
    m_graphics.GetMarginsChangedEventProvider().AddListener(m_rangesCommand);
    // The listeners report later changes only, so the first ranges are set here.
    UpdatePixelRanges();
}

CGUIImageParamJoystick::~CGUIImageParamJoystick()
{
    // Detached here because m_graphics is destroyed before the base class destructor runs.
    DetachGraphics();
    m_graphics.GetMarginsChangedEventProvider().RemoveListener(&m_rangesCommand);
    m_graphics.GetSizeChangedEventProvider().RemoveListener(&m_rangesCommand);
}

void CGUIImageParamJoystick::UpdatePixelRanges()
{
    const Core::C2DSize size = m_graphics.GetSize();
    // TrackLength also places the thumb. Both uses must stay the same, or the thumb would drift
    // away from the pointer during a drag.
    const int xRange = TrackLength(size.width, m_graphics.GetHMargin());
    const int yRange = TrackLength(size.height, m_graphics.GetVMargin());
    SetDragRanges(xRange, yRange);
}

} // namespace Corvel::DataModel::GUIWidgets
