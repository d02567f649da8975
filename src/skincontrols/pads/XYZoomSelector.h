#pragma once

// The zoom select pad: dragging with the left button selects a region (drawn as an outline); the
// release sets the x and y zooms and offsets that make the region fill the pad. A right click, or a
// left click with the reset modifier, resets the four. Like the XY pad it also reports the pointer
// position through its x and y parameters, read in the zoomed view of those bindings.

#include "datamodel/bindings/ParamViewer.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/pads/XYPads.h"

#include <cstdint>

namespace Corvel::Graphics {

// A one-pixel outline over the whole size; nothing when 0 x 0. Never hit.
class C2DRectangleGraphics : public C2DGraphicsBase {
public:
    C2DRectangleGraphics();

    // rgb: red, green, blue bytes; redraws only when the colour changes.
    void SetColor(const std::uint8_t rgb[3]);
    const std::uint8_t* GetColor() const { return m_color; }

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint&) override { return false; }
    bool SetOpacity(double opacity) override;

private:
    std::uint8_t m_color[3] = {255, 255, 255};
    double m_opacity = 1.0;
};

} // namespace Corvel::Graphics

namespace Corvel::DataModel::GUIWidgets {

// The selection outline at its place in the pad; the whole pad is hit.
class CGUIXYZoomSelectorGraphics : public Graphics::C2DGraphicsBase {
public:
    CGUIXYZoomSelectorGraphics();
    ~CGUIXYZoomSelectorGraphics() override;

    // Redraws where the outline was and where it is now; an empty rectangle removes it.
    void SetSelection(const Core::C2DRectangle& selection);
    Core::C2DRectangle GetSelection() const { return Core::C2DRectangle(m_origin, m_rectangle.GetSize()); }
    Graphics::C2DRectangleGraphics& GetRectangle() { return m_rectangle; }

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override { return m_rectangle.SetOpacity(opacity); }

private:
    void OnRectangleInvalidated(const Core::C2DRectangle& area) { Invalidate(area); }

    Graphics::C2DRectangleGraphics m_rectangle;
    Core::TArgCommand<CGUIXYZoomSelectorGraphics, const Core::C2DRectangle&> m_rectangleInvalidated;
    Core::C2DPoint m_origin;
};

// The four bindings the selection sets, in the order they are handled.
struct CZoomBindings {
    Controls::IParamControl& xZoom;
    Controls::IParamControl& yZoom;
    Controls::IParamControl& xOffset;
    Controls::IParamControl& yOffset;
};

class CGUIXYZoomSelectorMouseControl : public CMouseCoordinatesMouseControl {
public:
    CGUIXYZoomSelectorMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget,
                                   CGUIXYZoomSelectorGraphics& graphics, Controls::IParamControl& x,
                                   Controls::IParamControl& y, const CZoomBindings& zoom);
    // A gesture still open ends.
    ~CGUIXYZoomSelectorMouseControl() override;

    // A key code of IMouseEvent::IsModifierKeyDown (Alt by default).
    void SetResetModifier(int key) { m_resetModifier = key; }
    bool IsSelecting() const { return m_selecting; }

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    bool OnMouseDrag(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseLeave(const GUI::IEvent& event) override;

    // Ends the gestures of a press whose release will not come (the pad lost the mouse capture
    // or the focus): the zoom stays as it was and the outline goes.
    void AbandonGestures();

private:
    void BeginAll();
    void EndAll();
    void ResetAll();
    void ApplySelection(const Core::C2DPoint& end);
    // Called by every event that comes after a release the pad may have missed.
    void AbandonIfReleaseLost();

    GUI::ILightWidget& m_widget;
    CGUIXYZoomSelectorGraphics& m_graphics;
    CZoomBindings m_zoom;
    Core::C2DPoint m_start;
    bool m_selecting = false;
    bool m_resetting = false; // the right button's gesture is open
    int m_resetModifier = GUI::kAltKey;
};

class CGUIXYZoomSelector : public GUI::CLightWidget {
public:
    explicit CGUIXYZoomSelector(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                                Objects::ICaptureParam* xZoom = nullptr, Objects::ICaptureParam* xOffset = nullptr,
                                Objects::ICaptureParam* yZoom = nullptr, Objects::ICaptureParam* yOffset = nullptr);
    ~CGUIXYZoomSelector() override;

    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    Controls::CParamControl& GetXBinding() { return m_x; }
    Controls::CParamControl& GetYBinding() { return m_y; }
    Controls::CParamControl& GetXZoomBinding() { return m_xZoom; }
    Controls::CParamControl& GetYZoomBinding() { return m_yZoom; }
    Controls::CParamControl& GetXOffsetBinding() { return m_xOffset; }
    Controls::CParamControl& GetYOffsetBinding() { return m_yOffset; }
    CGUIXYZoomSelectorGraphics& GetSelectorGraphics() { return m_graphics; }
    CGUIXYZoomSelectorMouseControl& GetMouseControl() { return m_mouse; }

private:
    void OnFocusChanged();

    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_xZoom;
    Controls::CParamControl m_yZoom;
    Controls::CParamControl m_xOffset;
    Controls::CParamControl m_yOffset;
    CGUIXYZoomSelectorGraphics m_graphics;
    CGUIXYZoomSelectorMouseControl m_mouse;
    Core::TCommand<CGUIXYZoomSelector> m_focusCommand;
};

} // namespace Corvel::DataModel::GUIWidgets
