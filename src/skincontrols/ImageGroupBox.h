#pragma once

// The image group box: a frame of nine images that follows the widget's size. The four corners
// keep their own size; the top and bottom edges fill the width between the corners, the left and
// right edges the height between them, and the centre the rest (tiled, or stretched on request).

#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/ImageGraphics.h"
#include "gui/widgets/LightWidget.h"

#include <array>

namespace Corvel::DataModel::GUIWidgets {

class CImageGroupBoxGraphics : public Graphics::C2DGraphicsBase {
public:
    // Image indexes, row by row.
    enum : int { kTopLeft, kTop, kTopRight, kLeft, kCenter, kRight, kBottomLeft, kBottom, kBottomRight, kImageCount };

    CImageGroupBoxGraphics();
    ~CImageGroupBoxGraphics() override;

    // An index outside 0..8 is ignored.
    void SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask);
    void SetAlphaImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask,
                       int opacity);
    // CImageGraphics::kDrawRepeat (at construction) or kDrawStretch, for the edges and the centre.
    void SetFillMode(int mode);
    int GetFillMode() const { return m_fillMode; }
    Core::C2DRectangle GetImageRectangle(int index) const;

    // Lays the nine images out.
    void SetSize(const Core::C2DSize& size) override;
    void Draw(Graphics::IDrawSurface& surface) override;
    // Each image is asked at the point within its own rectangle.
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override;

private:
    void Layout();

    std::array<Graphics::CImageGraphics, kImageCount> m_images;
    std::array<Core::C2DPoint, kImageCount> m_positions;
    std::array<Core::C2DSize, kImageCount> m_sizes;
    int m_fillMode = 0;
};

// Insensitive to the mouse: controls framed by it take their own clicks.
class CGUIImageGroupBox : public GUI::CLightWidget {
public:
    CGUIImageGroupBox();
    ~CGUIImageGroupBox() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    CImageGroupBoxGraphics& GetGroupBoxGraphics() { return m_graphics; }

private:
    CImageGroupBoxGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
