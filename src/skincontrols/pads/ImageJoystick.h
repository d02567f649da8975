#pragma once

// The image joystick: a thumb image inside the widget placed at the positions of an x and a y
// parameter (y from the bottom), dragged with the pointer through the scratch pad's input, which
// also changes a third parameter, z, by wheel, keys and fine edit. Only the thumb is hit; its image
// follows the widget's look.

#include "datamodel/bindings/ParamViewer.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/buttons/PushableWidgetState.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::DataModel::GUIWidgets {

class CImageJoystickGraphics : public Graphics::C2DGraphicsBase {
public:
    // All must outlive the graphics.
    CImageJoystickGraphics(const CPushableWidgetState& state, Controls::IParamViewer& xViewer,
                           Controls::IParamViewer& yViewer);
    ~CImageJoystickGraphics() override;

    // index: the look (PushableWidget::EStateValue); the normal look's image sizes the thumb.
    void SetImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask);
    void SetAlphaImage(int index, const Graphics::ISharedBitmap& image, const Graphics::ISharedBitmap* mask,
                       int opacity);
    // Pixels kept free left and right, top and bottom of the track.
    void SetHMargin(int margin);
    void SetVMargin(int margin);
    int GetHMargin() const { return m_hMargin; }
    int GetVMargin() const { return m_vMargin; }
    Core::IEventProvider& GetMarginsChangedEventProvider() { return m_marginsChanged; }
    // A component of -1 stands for the normal image's; no redraw (set before the widget shows).
    void SetThumbSize(const Core::C2DSize& size) { m_thumbSize = size; }
    // The thumb size with the normal image's in place of -1.
    Core::C2DSize GetEffectiveThumbSize() const;
    // Top-left corner of the thumb: its centre sits at the positions within the margins.
    Core::C2DPoint GetThumbPosition() const;

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;

private:
    void OnThumbMoved();
    void OnStateChanged() { Invalidate(); }

    Core::C2DPoint m_thumbPosition;
    Graphics::CDynamicImageCatalog m_images;
    const CPushableWidgetState& m_state;
    Controls::IParamViewer& m_xViewer;
    Controls::IParamViewer& m_yViewer;
    int m_hMargin = 0;
    int m_vMargin = 0;
    Core::TCommand<CImageJoystickGraphics> m_thumbMoved;
    Core::TCommand<CImageJoystickGraphics> m_stateChanged;
    Core::CEventProvider m_marginsChanged;
    double m_opacity = 1.0;
    Core::C2DSize m_thumbSize;
};

class CGUIImageParamJoystick : public TScratchPadWidget<CScratchPadMouseControl> {
public:
    explicit CGUIImageParamJoystick(Objects::ICaptureParam* x = nullptr, Objects::ICaptureParam* y = nullptr,
                                    Objects::ICaptureParam* z = nullptr);
    ~CGUIImageParamJoystick() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

    // Off: z takes no wheel, keys or fine edit.
    void SetZEnabled(bool enabled) { SetFineEditEnabled(enabled); }
    // The drag ranges become the track: size less both margins, so the thumb follows the pointer.
    void UpdatePixelRanges();

    CImageJoystickGraphics& GetJoystickGraphics() { return m_graphics; }

private:
    CImageJoystickGraphics m_graphics;
    Core::TCommand<CGUIImageParamJoystick> m_rangesCommand;
};

} // namespace Corvel::DataModel::GUIWidgets
