/*
 * Lays out and draws a three by three picture frame. Layout turns the box size and the images' own
 * sizes into one position and one size per index, and Draw, HitTest and GetImageRectangle read
 * those two arrays. Layout runs from SetSize, so a newly set image takes its place in the frame at
 * the next SetSize.
 */
#include "skincontrols/ImageGroupBox.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/knobs/PixelMath.h"

#include <algorithm>
#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// Guards the arrays: 0 to 8 pass, while kImageCount itself is refused.
bool IsImageIndex(int index) { return index >= 0 && index < CImageGroupBoxGraphics::kImageCount; }

// What is left of a length after two others, never negative.
int Remainder(int total, int first, int second)
{
    // Subtracting in 64 bits cannot overflow. A length of 100 with corners of 30 and 30 leaves 40;
    // a length of 50 with the same corners is held at 0 instead of -10.
    return ClampedPixel(std::max<std::int64_t>(static_cast<std::int64_t>(total) - first - second, 0));
}

// Where a piece must start to end flush with the far side: 100 less 30 is 70. Unlike in Remainder,
// no floor of zero is applied here.
int Before(int total, int length) { return ClampedPixel(static_cast<std::int64_t>(total) - length); }

} // namespace

CImageGroupBoxGraphics::CImageGroupBoxGraphics()
{
    SetFillMode(Graphics::CImageGraphics::kDrawRepeat);
}

CImageGroupBoxGraphics::~CImageGroupBoxGraphics() = default;

void CImageGroupBoxGraphics::SetImage(int index, const Graphics::ISharedBitmap& image,
                                      const Graphics::ISharedBitmap* mask)
{
    if (!IsImageIndex(index))
        return;
    m_images[index].SetImage(image, mask);
    Invalidate();
}

void CImageGroupBoxGraphics::SetAlphaImage(int index, const Graphics::ISharedBitmap& image,
                                           const Graphics::ISharedBitmap* mask, int opacity)
{
    if (!IsImageIndex(index))
        return;
    m_images[index].SetAlphaImage(image, mask, opacity);
    Invalidate();
}

void CImageGroupBoxGraphics::SetFillMode(int mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    // The corners are left out because Layout keeps them at their own size, so they have no extra
    // room to fill.
    for (int index : {kTop, kLeft, kCenter, kRight, kBottom})
        m_images[index].SetDrawMode(mode);
    Invalidate();
}

Core::C2DRectangle CImageGroupBoxGraphics::GetImageRectangle(int index) const
{
    if (!IsImageIndex(index))
        return Core::C2DRectangle();
    return Core::C2DRectangle(m_positions[index], m_sizes[index]);
}

void CImageGroupBoxGraphics::SetSize(const Core::C2DSize& size)
{
    // The base has to take the size before Layout, which reads it back through GetSize.
    C2DGraphicsBase::SetSize(size);
    Layout();
}

void CImageGroupBoxGraphics::Layout()
{
    const Core::C2DSize box = GetSize();
    const int W = box.width;
    const int H = box.height;
    std::array<Core::C2DSize, kImageCount> own;
    for (int i = 0; i < kImageCount; ++i) {
        own[i] = m_images[i].GetImageSize();
        m_sizes[i] = own[i];
        m_images[i].SetSize(own[i]);
    }
    auto w = [&own](int i) { return own[i].width; };
    auto h = [&own](int i) { return own[i].height; };
    // For a 100 by 80 box with corners of 10 by 10 and edges 10 thick, the top edge starts at (10,
    // 0) and is 80 wide, the right edge starts at (90, 10), and the centre is 80 by 60 at (10,
    // 10).
    m_positions[kTopLeft] = Core::C2DPoint(0, 0);
    m_positions[kTop] = Core::C2DPoint(w(kTopLeft), 0);
    m_positions[kTopRight] = Core::C2DPoint(Before(W, w(kTopRight)), 0);
    m_positions[kLeft] = Core::C2DPoint(0, h(kTopLeft));
    m_positions[kCenter] = Core::C2DPoint(w(kLeft), h(kTop));
    m_positions[kRight] = Core::C2DPoint(Before(W, w(kRight)), h(kTopRight));
    m_positions[kBottomLeft] = Core::C2DPoint(0, Before(H, h(kBottomLeft)));
    m_positions[kBottom] = Core::C2DPoint(w(kBottomLeft), Before(H, h(kBottom)));
    m_positions[kBottomRight] = Core::C2DPoint(Before(W, w(kBottomRight)), Before(H, h(kBottomRight)));
    m_sizes[kTop] = Core::C2DSize(Remainder(W, w(kTopLeft), w(kTopRight)), h(kTop));
    m_sizes[kLeft] = Core::C2DSize(w(kLeft), Remainder(H, h(kTopLeft), h(kBottomLeft)));
    // The centre is bounded by the edge images, not the corners, so corners larger than the edges
    // are thick overlap it.
    m_sizes[kCenter] = Core::C2DSize(Remainder(W, w(kLeft), w(kRight)), Remainder(H, h(kTop), h(kBottom)));
    m_sizes[kRight] = Core::C2DSize(w(kRight), Remainder(H, h(kTopRight), h(kBottomRight)));
    m_sizes[kBottom] = Core::C2DSize(Remainder(W, w(kBottomLeft), w(kBottomRight)), h(kBottom));
    for (int i = 0; i < kImageCount; ++i)
        m_images[i].SetSize(m_sizes[i]);
}

void CImageGroupBoxGraphics::Draw(Graphics::IDrawSurface& surface)
{
    for (int i = 0; i < kImageCount; ++i) {
        // The clip is set before the translation because the rectangle is in the box's
        // coordinates. Restoring after each image, drawn or not, keeps clips and offsets from
        // adding up.
        surface.SaveState();
        Graphics::ClipToRectangle(surface, GetImageRectangle(i));
        if (!Graphics::IsClipEmpty(surface)) {
            surface.GetTransform().Translate(m_positions[i].x, m_positions[i].y);
            m_images[i].Draw(surface);
        }
        surface.RestoreState();
    }
}

bool CImageGroupBoxGraphics::HitTest(const Core::C2DPoint& point)
{
    for (int i = 0; i < kImageCount; ++i) {
        const Core::C2DRectangle area = GetImageRectangle(i);
        if (point.x < area.origin.x || point.y < area.origin.y || point.x >= area.GetRight() ||
            point.y >= area.GetBottom())
            continue;
        if (m_images[i].HitTest(Core::C2DPoint(point.x - area.origin.x, point.y - area.origin.y)))
            return true;
    }
    return false;
}

bool CImageGroupBoxGraphics::SetOpacity(double opacity)
{
    bool all = true;
    // The call stands before "&& all" so that the remaining images still get the opacity after one
    // has returned false.
    for (Graphics::CImageGraphics& image : m_images)
        all = image.SetOpacity(opacity) && all;
    return all;
}

bool CImageGroupBoxGraphics::IsTransparent() const
{
    std::array<bool, kImageCount> empty{};
    int emptyCount = 0;
    for (int i = 0; i < kImageCount; ++i) {
        const Core::C2DSize own = m_images[i].GetImageSize();
        // An absent image draws nothing, so it cannot be opaque either.
        if (own.width > 0 && own.height > 0 && m_images[i].IsTransparent())
            return true;
        empty[i] = own.width == 0 || own.height == 0;
        emptyCount += empty[i] ? 1 : 0;
    }
    // From here on the images that are present are opaque, so the answer depends on which ones are
    // missing.
    if (emptyCount == kImageCount)
        return true;
    // Absent edges of no size leave the whole box to the centre, so a centre alone counts as
    // opaque.
    if (emptyCount == kImageCount - 1 && !empty[kCenter])
        return false;
    // A row or column that mixes present and absent images leaves a gap. With just the top right
    // image missing, row 0 is mixed and the result is true; with all nine present nothing is
    // mixed.
    for (int k = 0; k < 3; ++k) {
        const bool rowMixed = empty[3 * k] != empty[3 * k + 1] || empty[3 * k + 1] != empty[3 * k + 2];
        const bool columnMixed = empty[k] != empty[k + 3] || empty[k + 3] != empty[k + 6];
        if (rowMixed || columnMixed)
            return true;
    }
    return false;
}

CGUIImageGroupBox::CGUIImageGroupBox()
{
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIImageGroupBox::~CGUIImageGroupBox()
{
    // Detached here because m_graphics is a member of this class and is already gone when the base
    // destructor runs.
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
