/*
 * Draws widgets from a set of images, from the frames of a film strip or from a plain colour. The
 * image drawers keep an index and an opacity, and pass draws and hit tests to their catalog, which
 * finds the element or ignores the call when the place is empty. The element owns its shares of
 * image and mask and decides how opacity reaches the drawing helpers. A drawer stores its opacity
 * without asking for a repaint, while a new index, frame or colour can trigger one.
 */
#include "graphics/ImageDrawers.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Corvel::Graphics {

namespace {

// Adds 0.5 and truncates.
int RoundedAlphaByte(double value)
{
    return static_cast<int>(value + 0.5);
}

} // namespace

bool IsBrightEnough(const CRGBColor& color, float threshold)
{
    // The weights add up to 4, so the shift by two is the division and white stays at 255. Colour
    // (0, 102, 0) gives 204 >> 2 = 51.
    const int brightness = ((color.red + 2 * color.green + color.blue) >> 2) & 0xFF;
    // The comparison is strict. The factor is slightly more than 1/255, which puts 51 just above
    // 0.2f, while 50 gives about 0.196 and fails.
    return static_cast<float>(brightness) * 0.003921569f > threshold;
}

// ---------------------------------------------------------------------------------------------
// Elements

CImageElement::CImageElement(const ISharedBitmap& image, const ISharedBitmap* mask)
    : m_image(image.CreateSharedBitmap()), m_mask(mask ? mask->CreateSharedBitmap() : nullptr)
{
}

// Both shares were created by the constructor and belong to this element. Without a mask the
// pointer is null, which delete accepts.
CImageElement::~CImageElement()
{
    delete m_image;
    delete m_mask;
}

void CImageElement::DrawPart(IDrawSurface& surface, const C2DDoubleRectangle& source, const C2DDoublePoint& destination,
                             double alpha)
{
    // The translation, source and clip set below must not leak into what the caller draws next, so
    // they are bracketed by a save and a restore.
    surface.SaveState();
    surface.GetTransform().Translate(destination.x, destination.y);
    surface.GetSource().SetBitmap(*m_image, source.x, source.y, kExtendNone, kFilterBilinear);
    surface.GetPath().Clear();
    // The rectangle starts at 0, 0 because the translation has already moved the origin to the
    // destination. Clipping to it limits the paint to the size of the source part, for example one
    // film strip frame.
    surface.GetPath().Rectangle(0, 0, source.width, source.height);
    surface.ClipWithPath();
    surface.PaintWithAlpha(alpha);
    surface.RestoreState();
}

void CNormalImageElement::DrawClipped(IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                                      double opacity)
{
    DrawImageClipped(*GetImage(), surface, source, destination, opacity);
}

void CNormalImageElement::DrawAt(IDrawSurface& surface, const C2DPoint& position, double opacity)
{
    DrawImage(*GetImage(), surface, position, opacity);
}

// The low eight bits of opacity are kept: 255 stays 255, but 256 becomes 0.
CAlphaImageElement::CAlphaImageElement(const ISharedBitmap& image, const ISharedBitmap* mask, int opacity)
    : CImageElement(image, mask), m_opacity(static_cast<std::uint8_t>(opacity & 0xFF))
{
}

int CAlphaImageElement::AlphaByte(double opacity) const
{
    // Multiplies the element's own byte by the caller's factor and rounds: 255 at 0.5 is 127.5 and
    // gives 128, 128 at 0.5 gives 64.
    return RoundedAlphaByte(m_opacity * opacity);
}

void CAlphaImageElement::DrawClipped(IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                                     double opacity)
{
    DrawImageClippedWithAlpha(*GetImage(), surface, source, destination, AlphaByte(opacity));
}

void CAlphaImageElement::DrawAt(IDrawSurface& surface, const C2DPoint& position, double opacity)
{
    DrawImageWithAlpha(*GetImage(), surface, position, AlphaByte(opacity));
}

// ---------------------------------------------------------------------------------------------
// Catalogs

CImageCatalog::CImageCatalog(int count) : m_elements(static_cast<std::size_t>(std::max(count, 0)), nullptr) {}

// The vector holds raw pointers, so the owned elements have to be deleted here; empty places are
// null and need no test.
CImageCatalog::~CImageCatalog()
{
    for (CImageElement* element : m_elements)
        delete element;
}

// Returns null both for an index outside the count and for an empty place, so callers cover the
// two cases with one test.
CImageElement* CImageCatalog::At(int index) const
{
    return index >= 0 && index < GetCount() ? m_elements[static_cast<std::size_t>(index)] : nullptr;
}

// Takes ownership of element in either case. With a bad index it is deleted at once, otherwise the
// previous element of that place is deleted and the new one stored.
void CImageCatalog::Replace(int index, CImageElement* element)
{
    if (index < 0 || index >= GetCount()) {
        delete element;
        return;
    }
    delete m_elements[static_cast<std::size_t>(index)];
    m_elements[static_cast<std::size_t>(index)] = element;
}

void CImageCatalog::SetImage(int index, const ISharedBitmap& image, const ISharedBitmap* mask)
{
    // Checked before the allocation, so a bad index does not create bitmap shares just for Replace
    // to delete them.
    if (index >= 0 && index < GetCount())
        Replace(index, new CNormalImageElement(image, mask));
}

void CImageCatalog::SetAlphaImage(int index, const ISharedBitmap& image, const ISharedBitmap* mask, int opacity)
{
    if (index >= 0 && index < GetCount())
        Replace(index, new CAlphaImageElement(image, mask, opacity));
}

ISharedBitmap* CImageCatalog::GetImage(int index) const
{
    CImageElement* element = At(index);
    return element ? element->GetImage() : nullptr;
}

C2DSize CImageCatalog::GetImageSize(int index) const
{
    ISharedBitmap* image = GetImage(index);
    return image ? image->GetSize() : C2DSize();
}

bool CImageCatalog::HitTest(int index, const C2DPoint& point, float threshold, const C2DPoint& origin) const
{
    CImageElement* element = At(index);
    if (element == nullptr)
        return false;
    // From here on the point is relative to the top left corner of the image.
    const C2DPoint p(point.x - origin.x, point.y - origin.y);
    // When there is a mask it decides alone: a point beyond the mask misses even if the image is
    // larger. The bounds test also has to come before the pixel is read.
    if (const ISharedBitmap* mask = element->GetMask()) {
        const C2DSize size = mask->GetSize();
        if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height)
            return false;
        return IsBrightEnough(GetPixelColor(*mask, p), threshold);
    }
    const C2DSize size = element->GetImage()->GetSize();
    // The right and bottom edges are exclusive: an image 10 wide is hit at x from 0 to 9.
    return p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height;
}

bool CImageCatalog::IsTransparent(int index) const
{
    CImageElement* element = At(index);
    // An empty place draws nothing, so it counts as transparent.
    return element == nullptr || element->IsTransparent();
}

bool CImageCatalog::IsSameImage(int first, int second) const
{
    ISharedBitmap* a = GetImage(first);
    ISharedBitmap* b = GetImage(second);
    // Handles are compared because each element holds its own share object, so the pointers differ
    // even for one native bitmap. An empty place equals nothing, not even another empty one.
    return a != nullptr && b != nullptr && a->GetHandle() == b->GetHandle();
}

void CImageCatalog::DrawPart(int index, IDrawSurface& surface, const C2DDoubleRectangle& source,
                             const C2DDoublePoint& destination, double alpha) const
{
    if (CImageElement* element = At(index))
        element->DrawPart(surface, source, destination, alpha);
}

void CImageCatalog::DrawClipped(int index, IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                                double opacity) const
{
    if (CImageElement* element = At(index))
        element->DrawClipped(surface, source, destination, opacity);
}

void CDynamicImageCatalog::SetCount(int count)
{
    const std::size_t newCount = static_cast<std::size_t>(std::max(count, 0));
    // Shrinking the vector would drop the raw pointers without freeing them, so the surplus goes
    // first: from 5 places to 2, elements 2, 3 and 4 are deleted.
    for (std::size_t i = newCount; i < m_elements.size(); ++i)
        delete m_elements[i];
    m_elements.resize(newCount, nullptr);
}

namespace {

C2DSize LargestImageSize(const CImageCatalog& catalog)
{
    // Width and height are maximised separately, so the result may match no single image: 10 x 40
    // and 30 x 20 give 30 x 40. Empty places add 0 x 0.
    C2DSize largest;
    for (int i = 0; i < catalog.GetCount(); ++i) {
        const C2DSize size = catalog.GetImageSize(i);
        largest.width = std::max(largest.width, size.width);
        largest.height = std::max(largest.height, size.height);
    }
    return largest;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CMultiImageDrawer

void CMultiImageDrawer::Draw(IDrawSurface& surface)
{
    const C2DSize size = GetSize();
    // The source rectangle has the widget's size, not the image's.
    m_catalog.DrawClipped(m_index, surface, C2DRectangle(0, 0, size.width, size.height), C2DPoint(0, 0), m_opacity);
}

bool CMultiImageDrawer::HitTest(const C2DPoint& point)
{
    return m_catalog.HitTest(m_index, point, 0.2f, C2DPoint(0, 0));
}

bool CMultiImageDrawer::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool CMultiImageDrawer::IsTransparent() const
{
    return m_catalog.IsTransparent(m_index);
}

void CMultiImageDrawer::SetImageIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    Invalidate();
}

C2DSize CMultiImageDrawer::GetMaxImageSize() const
{
    return LargestImageSize(m_catalog);
}

void CMultiImageDrawer::FitSizeToImages()
{
    SetSize(GetMaxImageSize());
}

// ---------------------------------------------------------------------------------------------
// CMultiFilmStripDrawer

C2DDoublePoint CMultiFilmStripDrawer::FrameOffset() const
{
    const C2DSize image = m_catalog.GetImageSize(m_imageIndex);
    // Dividing as double keeps frame starts fractional: in a strip 100 high with 3 frames, frame 1
    // starts at 33.33. SetFrameCount keeps the divisor at 1 or more.
    const double count = m_frameCount;
    if (m_vertical != 0)
        return {0.0, m_frameIndex * static_cast<double>(image.height) / count};
    return {m_frameIndex * static_cast<double>(image.width) / count, 0.0};
}

void CMultiFilmStripDrawer::Draw(IDrawSurface& surface)
{
    const C2DSize size = GetSize();
    const C2DDoublePoint offset = FrameOffset();
    // The widget's size is taken as the size of one frame, cut from the strip at the frame's
    // offset.
    m_catalog.DrawPart(m_imageIndex, surface, C2DDoubleRectangle{offset.x, offset.y, static_cast<double>(size.width),
                                                                  static_cast<double>(size.height)},
                       C2DDoublePoint(0.0, 0.0), m_opacity);
}

bool CMultiFilmStripDrawer::HitTest(const C2DPoint& point)
{
    const C2DSize size = GetSize();
    // Tested before the shift below; otherwise a point outside the widget could land on a
    // neighbouring frame and count as a hit.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    const C2DDoublePoint offset = FrameOffset();
    // The offset is truncated to whole pixels: with a frame start of 33.33, the point y = 5 is
    // looked up at 38.
    const C2DPoint moved(point.x + static_cast<int>(offset.x), point.y + static_cast<int>(offset.y));
    return m_catalog.HitTest(m_imageIndex, moved, 0.2f, C2DPoint(0, 0));
}

bool CMultiFilmStripDrawer::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool CMultiFilmStripDrawer::IsTransparent() const
{
    return m_catalog.IsTransparent(m_imageIndex);
}

void CMultiFilmStripDrawer::SetImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    const int old = m_imageIndex;
    m_imageIndex = index;
    // Places on one native bitmap are treated as looking alike, so no repaint is requested. The
    // index has changed all the same, and hit tests use the new place's mask.
    if (!m_catalog.IsSameImage(index, old))
        Invalidate();
}

void CMultiFilmStripDrawer::SetFrameIndex(int index)
{
    if (index == m_frameIndex)
        return;
    m_frameIndex = index;
    Invalidate();
}

void CMultiFilmStripDrawer::SetFrameCount(int count)
{
    m_frameCount = std::max(count, 1);
}

void CMultiFilmStripDrawer::FitSizeToImages()
{
    // Starts from the largest strip and divides the stacking direction by the frame count. This is
    // integer division: height 100 with 3 frames gives a widget 33 high.
    C2DSize size = LargestImageSize(m_catalog);
    if (m_vertical != 0)
        size.height /= m_frameCount;
    else
        size.width /= m_frameCount;
    SetSize(size);
}

// ---------------------------------------------------------------------------------------------
// CColorDrawer

CColorDrawer::CColorDrawer(const std::uint8_t rgb[3], bool mouseSensitive) : m_mouseSensitive(mouseSensitive)
{
    std::memcpy(m_color, rgb, 3);
}

void CColorDrawer::SetColor(const std::uint8_t rgb[3])
{
    // Setting the same colour again causes no repaint. rgb must point to at least three bytes.
    if (std::memcmp(m_color, rgb, 3) == 0)
        return;
    std::memcpy(m_color, rgb, 3);
    Invalidate();
}

void CColorDrawer::GetColor(std::uint8_t rgb[3]) const
{
    std::memcpy(rgb, m_color, 3);
}

void CColorDrawer::Draw(IDrawSurface& surface)
{
    SetSourceColor(surface, m_color, m_opacity);
    const C2DSize size = GetSize();
    FillRectangle(surface, C2DRectangle(0, 0, size.width, size.height));
}

bool CColorDrawer::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

} // namespace Corvel::Graphics
