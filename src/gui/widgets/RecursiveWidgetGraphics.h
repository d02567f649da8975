#pragma once

// A native widget and its child windows shown as graphics, e.g. as the picture that follows the
// mouse while a native widget is dragged.

#include "graphics/Graphics2D.h"
#include "gui/widgets/Widget.h"

namespace Corvel::GUI {

class CRecursiveWidgetGraphics : public Graphics::I2DGraphics {
public:
    // widget (not owned) must outlive the graphics.
    explicit CRecursiveWidgetGraphics(IWidget& widget) : m_widget(widget) {}

    void Draw(Graphics::IDrawSurface& surface) override { m_widget.GetDrawer().Draw(surface); }
    bool HitTest(const C2DPoint& point) override { return m_widget.GetDrawer().HitTest(point); }
    // A widget with child windows has them drawn at full strength, for the caller to fade the
    // picture as a whole; a single widget's drawer is offered the opacity times the widget's own.
    // False unless the drawer takes the opacity over.
    bool SetOpacity(double opacity) override;
    C2DSize GetSize() const override { return m_widget.GetSize(); }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_widget.GetSizeChangedEventProvider(); }
    void SetSize(const C2DSize& size) override { m_widget.SetSize(size); }
    bool IsTransparent() const override { return m_widget.IsTransparent(); }
    // The widget redraws itself: nothing is ever notified here.
    Core::TIArgEventProvider<const C2DRectangle&>& GetInvalidateEventProvider() override { return m_invalidate; }

private:
    IWidget& m_widget;
    Core::TArgEventProvider<const C2DRectangle&> m_invalidate;
};

} // namespace Corvel::GUI
