#pragma once

// The scratch pad: an invisible area that changes up to three parameters at once by relative
// movement. Dragging moves X with the horizontal and Y with the vertical movement, the wheel
// moves Z; the keys move X (left, right), Y (up, down, page keys) and Z ('+', '-'); the reset
// gestures set all three to their defaults. Each axis follows the knob's rules.

#include "datamodel/bindings/ParamViewer.h"
#include "graphics/Graphics2D.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/text/FineEditDialogs.h"
#include "skincontrols/buttons/PushableWidgetState.h"

namespace Corvel::DataModel::GUIWidgets {

// Draws nothing; hit inside its bounds.
class C2DEmptyGraphics : public Graphics::C2DGraphicsBase {
public:
    void Draw(Graphics::IDrawSurface&) override {}
    bool HitTest(const Core::C2DPoint& point) override;
};

// The three axes of a pad's input.
struct CScratchPadAxes {
    Controls::IParamControl& x;
    Controls::IParamControl& y;
    Controls::IParamControl& z;
};

class CScratchPadMouseControl : public GUI::CMouseTarget {
public:
    // next: the widget's own default mouse target; state may be null.
    CScratchPadMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget, const CScratchPadAxes& axes,
                            CPushableWidgetState* state);
    ~CScratchPadMouseControl() override;

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    bool OnMouseDrag(const GUI::IMouseEvent& event) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& event) override;

    void SetResetModifierKey(GUI::EModifierKey key) { m_resetModifier = key; }
    void SetReverseMouseWheel(bool reverse) { m_reverseWheel = reverse; }
    void SetXPixelRange(int pixels) { m_xRange = pixels; }
    void SetYPixelRange(int pixels) { m_yRange = pixels; }
    void SetZPixelRange(int pixels) { m_zRange = pixels; }
    double GetXPixelRange() const { return m_xRange; }
    double GetYPixelRange() const { return m_yRange; }
    double GetZPixelRange() const { return m_zRange; }
    void SetFineEditEnabled(bool enabled) { m_fineEditEnabled = enabled; }
    CFineEditDialogSlot& GetFineEditDialog() { return m_dialog; }

protected:
    void ApplyFine(bool fine);
    Core::C2DPoint ToScreen(const Core::C2DPoint& local) const;

    GUI::ILightWidget& m_widget;
    CScratchPadAxes m_axes;
    CPushableWidgetState* m_state;
    bool m_dragging = false;
    bool m_fineAtLastEvent = false;
    bool m_resetting = false; // the right button's gesture is open
    GUI::EModifierKey m_resetModifier = GUI::kAltKey;
    bool m_reverseWheel = false;
    Core::C2DPoint m_anchor;
    Core::C2DPoint m_lastPoint;
    double m_startX = 0.0;
    double m_startY = 0.0;
    double m_xRange = 40.0;
    double m_yRange = 40.0;
    double m_zRange = 40.0;
    bool m_fineEditEnabled = true;
    CFineEditDialogSlot m_dialog;
};

class CScratchPadKeyboardControl : public GUI::CKeyboardTarget, public Core::CEnable {
public:
    CScratchPadKeyboardControl(GUI::IKeyboardTarget& next, GUI::ILightWidget& widget, const CScratchPadAxes& axes);
    ~CScratchPadKeyboardControl() override;

    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    void SetXPixelRange(int pixels) { m_xRange = pixels; }
    void SetYPixelRange(int pixels) { m_yRange = pixels; }
    void SetZPixelRange(int pixels) { m_zRange = pixels; }
    void SetFineEditEnabled(bool enabled) { m_fineEditEnabled = enabled; }
    CFineEditDialogSlot& GetFineEditDialog() { return m_dialog; }

private:
    void EndKeyGestures();
    void MoveSteps(Controls::IParamControl& axis, int count, double range);
    void MovePages(Controls::IParamControl& axis, int count, double range);
    void ApplyFine(bool fine);

    GUI::ILightWidget& m_widget;
    CScratchPadAxes m_axes;
    double m_xRange = 40.0;
    double m_yRange = 40.0;
    double m_zRange = 40.0;
    bool m_fineEditEnabled = true;
    CFineEditDialogSlot m_dialog;
    bool m_keyGesture = false; // the moving keys began gestures
};

// What every pad widget shares: three bound parameters, the pushed look, and the scratch pad's
// mouse and keyboard input over them. TMouse: the pad's mouse control (a CScratchPadMouseControl).
template <class TMouse>
class TScratchPadWidget : public GUI::CLightWidget {
public:
    TScratchPadWidget(Objects::ICaptureParam* x, Objects::ICaptureParam* y, Objects::ICaptureParam* z)
        : m_x(x), m_y(y), m_z(z), m_state(*this),
          m_mouse(CLightWidget::GetWidgetMouseTarget(), *this, CScratchPadAxes{m_x, m_y, m_z}, &m_state),
          m_keyboard(CLightWidget::GetWidgetKeyboardTarget(), *this, CScratchPadAxes{m_x, m_y, m_z})
    {
        SetAutoFocus(true);
    }

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboard; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouse; }

    Controls::CParamControl& GetXBinding() { return m_x; }
    Controls::CParamControl& GetYBinding() { return m_y; }
    Controls::CParamControl& GetZBinding() { return m_z; }
    CPushableWidgetState& GetPushableState() { return m_state; }
    TMouse& GetMouseControl() { return m_mouse; }
    CScratchPadKeyboardControl& GetKeyboardControl() { return m_keyboard; }

protected:
    void SetFineEditEnabled(bool enabled)
    {
        m_mouse.SetFineEditEnabled(enabled);
        m_keyboard.SetFineEditEnabled(enabled);
    }
    // Mouse and keys move by the same number of pixels a full range.
    void SetDragRanges(int xPixels, int yPixels)
    {
        m_mouse.SetXPixelRange(xPixels);
        m_keyboard.SetXPixelRange(xPixels);
        m_mouse.SetYPixelRange(yPixels);
        m_keyboard.SetYPixelRange(yPixels);
    }

    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_z;
    CPushableWidgetState m_state;
    TMouse m_mouse;
    CScratchPadKeyboardControl m_keyboard;
};

class CParamScratchPad : public TScratchPadWidget<CScratchPadMouseControl> {
public:
    CParamScratchPad(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                     Objects::ICaptureParam* z = nullptr);
    ~CParamScratchPad() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    void SetXPixelRange(int pixels);
    void SetYPixelRange(int pixels);
    void SetZPixelRange(int pixels);
    // The mouse control's ranges, rounded.
    int GetXPixelRange() const;
    int GetYPixelRange() const;
    int GetZPixelRange() const;
    using TScratchPadWidget::SetFineEditEnabled;

private:
    C2DEmptyGraphics m_graphics;
};

} // namespace Corvel::DataModel::GUIWidgets
