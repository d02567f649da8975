#pragma once

// The bar of linear meters and sliders: a "filled" image set shown from the start of the bar up to
// the position and an "empty" set beyond it, with end margins that switch as a whole, and an
// optional thumb centred on the position that never leaves the graphics.

#include "core/events/Command.h"
#include "datamodel/bindings/ParamViewer.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/Widget.h"

namespace Corvel::DataModel::GUIWidgets {

class CMultiBitmapLinearDrawer : public Graphics::C2DGraphicsBase {
public:
    CMultiBitmapLinearDrawer() = default;

    // Each setter redraws the bar only when the value changes.
    void SetHorizontal(bool horizontal);
    bool IsHorizontal() const { return m_horizontal; }
    void SetStateIndex(int index);
    // Pixels at the position-0 end (left, or bottom) and at the position-1 end (right, or top).
    void SetMarginBefore(int pixels);
    void SetMarginAfter(int pixels);
    int GetMarginBefore() const { return m_marginBefore; }
    int GetMarginAfter() const { return m_marginAfter; }
    void SetPosition(float position);
    float GetPosition() const { return m_position; }
    void SetReverse(bool reverse);

    Graphics::CDynamicImageCatalog& GetEmptyImages() { return m_emptyImages; }
    Graphics::CDynamicImageCatalog& GetFilledImages() { return m_filledImages; }
    Core::C2DSize GetMaxImageSize() const;
    void FitSizeToImages() { SetSize(GetMaxImageSize()); }
    // The part of the bar drawn with the filled images.
    Core::C2DRectangle GetFilledRect() const;
    // The track: the bar's length between its margins.
    int GetTrackLength() const;

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override;

private:
    // Where the filled part ends, counted from the start end.
    int GetBoundary() const;
    void DrawSegment(Graphics::IDrawSurface& surface, const Graphics::CImageCatalog& images,
                     const Core::C2DRectangle& area, int sourceShift) const;

    Graphics::CDynamicImageCatalog m_emptyImages;
    Graphics::CDynamicImageCatalog m_filledImages;
    float m_position = 0.0f;
    int m_stateIndex = 0;
    bool m_reverse = false;
    bool m_horizontal = false;
    int m_marginBefore = 0;
    int m_marginAfter = 0;
    double m_opacity = 1.0;
};

// The bar and thumb of a linear meter (N = 2 looks: disabled, enabled) or slider (N = 4: the
// widget's states), following a binding's position and reverse flag and the widget's state.
template <int N>
class TGUISkinParamLinearMeterGraphics : public Graphics::C2DGraphicsBase {
public:
    ~TGUISkinParamLinearMeterGraphics() override;

    // -1: the middle of the bar, or of the thumb's largest image, across the axis.
    void SetBarCenter(const Core::C2DPoint& center) { m_barCenter = center; }
    void SetThumbCenter(const Core::C2DPoint& center) { m_thumbCenter = center; }
    CMultiBitmapLinearDrawer& GetBar() { return m_bar; }
    Graphics::CMultiImageDrawer& GetThumb() { return m_thumb; }
    // Fits bar and thumb to their images and the graphics to hold both.
    void FitSizeToImages();

    // Top-left corners of the bar and of the thumb in the graphics.
    Core::C2DPoint GetBarOrigin() const;
    Core::C2DPoint GetThumbOrigin() const;
    // Holds the bar and the thumb at both ends.
    Core::C2DSize GetNaturalSize() const;

    // An explicit length stretches the bar, never the thumb.
    void SetSize(const Core::C2DSize& size) override;
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double) override { return false; }
    bool IsTransparent() const override;

    void OnPositionChanged();
    void OnStateChanged();

protected:
    // Both must outlive the graphics.
    TGUISkinParamLinearMeterGraphics(Controls::IParamViewer& viewer,
                                     const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state);
    virtual int StateToIndex(GUI::IWidgetBase::EWidgetState state) const = 0;
    // The instance's constructor runs this, once StateToIndex answers.
    void Start();

private:
    Core::C2DPoint BarCenter() const;
    Core::C2DPoint ThumbCenter() const;
    Core::C2DSize ThumbSize() const { return m_thumb.GetMaxImageSize(); }
    // The thumb's overhang before and after the bar along the axis.
    int OverhangBefore() const;
    int OverhangAfter() const;
    void InvalidateThumb();
    void InvalidateArea(Core::C2DRectangle area);

    Core::C2DPoint m_barCenter{-1, -1};
    Core::C2DPoint m_thumbCenter{-1, -1};
    CMultiBitmapLinearDrawer m_bar;
    Graphics::CMultiImageDrawer m_thumb;
    Controls::IParamViewer& m_viewer;
    const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& m_state;
    Core::TCommand<TGUISkinParamLinearMeterGraphics> m_positionCommand;
    Core::TCommand<TGUISkinParamLinearMeterGraphics> m_stateCommand;
    bool m_reverseSeen = false;
};

// Index 1 while enabled, 0 while disabled.
class CGUIImageParamLinearMeterGraphics : public TGUISkinParamLinearMeterGraphics<2> {
public:
    CGUIImageParamLinearMeterGraphics(Controls::IParamViewer& viewer,
                                      const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
        : TGUISkinParamLinearMeterGraphics(viewer, state)
    {
        Start();
    }

protected:
    int StateToIndex(GUI::IWidgetBase::EWidgetState state) const override
    {
        return state != GUI::IWidgetBase::kDisabled ? 1 : 0;
    }
};

// The widget's state is the index: disabled, normal, focus, hover.
class CSkinParamLinearSliderGraphics : public TGUISkinParamLinearMeterGraphics<4> {
public:
    CSkinParamLinearSliderGraphics(Controls::IParamViewer& viewer,
                                   const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
        : TGUISkinParamLinearMeterGraphics(viewer, state)
    {
        Start();
    }

protected:
    int StateToIndex(GUI::IWidgetBase::EWidgetState state) const override { return state; }
};

extern template class TGUISkinParamLinearMeterGraphics<2>;
extern template class TGUISkinParamLinearMeterGraphics<4>;

} // namespace Corvel::DataModel::GUIWidgets
