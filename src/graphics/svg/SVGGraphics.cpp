/*
 * Turns inline SVG markup into a parsed image and draws it stretched to the graphics' size. One
 * graphics holds the image and keeps a bitmap of it, from which hit tests and the transparency
 * check read their pixels. The other holds markup, root attributes, scale and margins, and writes
 * them into a document that it hands to the first as a new image. Its setters only mark the
 * document as out of date; drawing, hit testing and measuring rebuild it when next needed, so
 * several changes in a row cost one parse.
 */
#include "graphics/svg/SVGGraphics.h"

#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/ImageDrawers.h"
#include "serialization/XmlDataObject.h"

#include <algorithm>
#include <memory>

namespace Corvel::Graphics {

std::string WriteSVGDocument(const Containers::IConstNamedAttributes& attributes, const char* markup, bool withSize,
                             double width, double height)
{
    std::string document = "<svg";
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    if (names && values) {
        // Names and values come from two separate iterators, so they must advance together for
        // each name to meet its own value.
        for (names->First(), values->First(); !names->IsDone() && !values->IsDone(); names->Next(), values->Next()) {
            std::unique_ptr<char[]> escaped(Serialization::EscapeXmlString(values->GetValue()));
            document += " ";
            document += names->GetValue();
            document += "=\"";
            document += escaped ? escaped.get() : "";
            document += "\"";
        }
    }
    if (withSize) {
        Core::CCharString size;
        size.Format(" width=\"%f\" height=\"%f\"", width, height);
        document += size.GetString();
        const char* viewBox = attributes.GetAttribute("viewBox");
        if (viewBox == nullptr || *viewBox == '\0') {
            size.Format(" viewBox=\"0 0 %f %f\"", width, height);
            document += size.GetString();
        }
    }
    document += ">\n";
    document += markup ? markup : "";
    document += "</svg>\n";
    return document;
}

// ---------------------------------------------------------------------------------------------
// CSVGGraphics

CSVGGraphics::~CSVGGraphics()
{
    delete m_image;
}

void CSVGGraphics::SetImage(IConstSVGImage* image)
{
    // Setting the image already held must not delete it, since the pointer stays in use below.
    if (image != m_image)
        delete m_image;
    m_image = image;
    m_imageChanged = true;
    Invalidate();
}

void CSVGGraphics::FitSizeToImage()
{
    if (m_image == nullptr) {
        SetSize(C2DSize());
        return;
    }
    SetSize(C2DSize(RoundToDevicePixel(m_image->GetWidth()), RoundToDevicePixel(m_image->GetHeight())));
}

void CSVGGraphics::Draw(IDrawSurface& surface)
{
    if (m_image == nullptr)
        return;
    const C2DSize size = GetSize();
    // An image without a width or height would divide by zero here. A 50 x 20 image in a 100 x 60
    // graphics is scaled by 2 and 3, so its proportions follow the graphics.
    if (m_image->GetWidth() > 0.0 && m_image->GetHeight() > 0.0)
        surface.GetTransform().Scale(size.width / m_image->GetWidth(), size.height / m_image->GetHeight());
    m_image->Draw(surface);
}

void CSVGGraphics::UpdateHitTestImage() const
{
    const C2DSize size = GetSize();
    // The bitmap stays valid while both the image and the size are the same; the members it
    // updates are mutable because const queries such as IsTransparent come here.
    if (!m_imageChanged && m_hitTestImage.GetSize() == size)
        return;
    m_hitTestImage.SetSize(size);
    m_hitTestImage.Clear();
    std::unique_ptr<IDrawSurface> surface(m_hitTestImage.CreateDrawSurface());
    if (!surface)
        return;
    if (m_image != nullptr && m_image->GetWidth() > 0.0 && m_image->GetHeight() > 0.0) {
        surface->GetTransform().Scale(size.width / m_image->GetWidth(), size.height / m_image->GetHeight());
        m_image->Draw(*surface);
        m_imageChanged = false;
    }
    // Drawing is flushed and the surface released before the bitmap's bits are read directly.
    surface->Flush();
    surface.reset();
    // Stays true when the bits cannot be read.
    m_transparent = true;
    const unsigned char* bits = m_hitTestImage.GetBits();
    if (bits == nullptr)
        return;
    const int stride = GetBitmapStride(m_hitTestImage.GetHandle());
    m_transparent = false;
    // Looks for one pixel whose fourth byte, its alpha, is below 255. With a stride of 40, the
    // pixel at x = 2, y = 3 has it at 3 * 40 + 2 * 4 + 3 = 131. The break leaves only the inner
    // loop; the outer one ends by its own condition.
    for (int x = 0; x < size.width && !m_transparent; ++x)
        for (int y = 0; y < size.height; ++y)
            if (bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + 3] != 255) {
                m_transparent = true;
                break;
            }
}

bool CSVGGraphics::HitTest(const C2DPoint& point)
{
    UpdateHitTestImage();
    const C2DSize size = m_hitTestImage.GetSize();
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    return IsBrightEnough(GetPixelColor(m_hitTestImage, point), 0.2f);
}

bool CSVGGraphics::IsTransparent() const
{
    UpdateHitTestImage();
    return m_transparent;
}

// ---------------------------------------------------------------------------------------------
// CSVGSourceGraphics

void CSVGSourceGraphics::MarkForRebuild()
{
    m_rebuild = true;
    Invalidate();
}

void CSVGSourceGraphics::SetSource(const char* markup, const Containers::IConstNamedAttributes* attributes)
{
    m_markup = markup ? markup : "";
    m_attributes.RemoveAllAttributes();
    if (attributes != nullptr)
        m_attributes.Assign(*attributes);
    MarkForRebuild();
}

void CSVGSourceGraphics::SetScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    MarkForRebuild();
}

void CSVGSourceGraphics::SetHorizontalMargin(double margin)
{
    if (margin == m_horizontalMargin)
        return;
    m_horizontalMargin = margin;
    MarkForRebuild();
}

void CSVGSourceGraphics::SetVerticalMargin(double margin)
{
    if (margin == m_verticalMargin)
        return;
    m_verticalMargin = margin;
    MarkForRebuild();
}

std::string CSVGSourceGraphics::GetDocumentText(bool withSize) const
{
    const C2DSize size = GetSize();
    // A scale of 0 or less would divide by zero: the document keeps the graphics' pixels.
    const double scale = m_scale > 0.0 ? m_scale : 1.0;
    // The size is in document units: 210 pixels wide with a margin of 5 at scale 2 gives (210 -
    // 10) / 2 = 100.
    return WriteSVGDocument(m_attributes, m_markup.c_str(), withSize, (size.width - 2.0 * m_horizontalMargin) / scale,
                            (size.height - 2.0 * m_verticalMargin) / scale);
}

// withSize counts only when a rebuild is due; otherwise the document stays as the earlier call
// built it.
void CSVGSourceGraphics::Rebuild(bool withSize) const
{
    if (!m_rebuild)
        return;
    const std::string document = GetDocumentText(withSize);
    // The inner graphics takes ownership and deletes the previous image. A document that is
    // refused or does not parse gives null, and nothing is drawn.
    m_inner.SetImage(CreateSVGImage(document.c_str()));
    m_inner.Invalidate();
    m_rebuild = false;
}

void CSVGSourceGraphics::FitSizeToContent()
{
    // Built without a size, so that the image reports the document's own dimensions rather than
    // ones derived from the current graphics.
    Rebuild(false);
    m_inner.FitSizeToImage();
    const C2DSize inner = m_inner.GetSize();
    // An inner width of 100 at scale 2 with a margin of 5 gives 200 + 10 = 210. A changed size
    // marks the document for another rebuild, this time with its size when drawn.
    SetSize(C2DSize(RoundToDevicePixel(inner.width * m_scale) + RoundToDevicePixel(2.0 * m_horizontalMargin),
                    RoundToDevicePixel(inner.height * m_scale) + RoundToDevicePixel(2.0 * m_verticalMargin)));
}

void CSVGSourceGraphics::SetSize(const C2DSize& size)
{
    const bool changed = !(size == GetSize());
    if (changed) {
        m_rebuild = true;
        // Margins wider than the graphics leave an inner size of 0, not a negative one.
        m_inner.SetSize(C2DSize(std::max(size.width - RoundToDevicePixel(2.0 * m_horizontalMargin), 0),
                                std::max(size.height - RoundToDevicePixel(2.0 * m_verticalMargin), 0)));
    }
    C2DGraphicsBase::SetSize(size);
    if (changed)
        Invalidate();
}

void CSVGSourceGraphics::Draw(IDrawSurface& surface)
{
    Rebuild(true);
    // The margins are applied before the inner graphics adds its scaling, so they stay in the
    // surface's units and are not stretched with the image.
    surface.GetTransform().Translate(m_horizontalMargin, m_verticalMargin);
    m_inner.Draw(surface);
}

bool CSVGSourceGraphics::HitTest(const C2DPoint& point)
{
    Rebuild(true);
    return m_inner.HitTest(point);
}

bool CSVGSourceGraphics::SetOpacity(double opacity)
{
    Rebuild(true);
    return m_inner.SetOpacity(opacity);
}

bool CSVGSourceGraphics::IsTransparent() const
{
    Rebuild(true);
    return m_inner.IsTransparent();
}

} // namespace Corvel::Graphics
