#pragma once

// What the colour map drawers share: a viewer with an X and a Y axis, the colours of its lowest
// and highest values, a sample rate, the opacity, and the extra pixels its zoom asks for.

#include "core/events/Command.h"
#include "graphics/Graphics2D.h"
#include "graphics/HSVColor.h"
#include "skincontrols/plots/PlotSupport.h"

namespace Corvel::DataModel::GUIWidgets {

template <class TViewer>
class TColorMapDrawer : public Graphics::C2DGraphicsBase {
public:
    // The viewer is not owned and outlives the drawer.
    explicit TColorMapDrawer(TViewer& viewer) : m_viewer(viewer)
    {
        m_colors.SetStartColor(m_lowColor);
        m_colors.SetEndColor(m_highColor);
        GetSizeChangedEventProvider().AddListener(&m_extraPixelsCommand);
        m_viewer.GetZoomChangedEventProvider().AddListener(&m_extraPixelsCommand);
    }
    ~TColorMapDrawer() override
    {
        GetSizeChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
        m_viewer.GetZoomChangedEventProvider().RemoveListener(&m_extraPixelsCommand);
    }

    void SetLowColor(const Graphics::CRGBColor& color)
    {
        if (color == m_lowColor)
            return;
        m_lowColor = color;
        m_colors.SetStartColor(color);
        OnColorsChanged();
        m_changed.Notify();
    }
    void SetHighColor(const Graphics::CRGBColor& color)
    {
        if (color == m_highColor)
            return;
        m_highColor = color;
        m_colors.SetEndColor(color);
        OnColorsChanged();
        m_changed.Notify();
    }
    // Samples per pixel on an axis without a positions count.
    void SetSampleRate(float rate)
    {
        if (rate == m_sampleRate)
            return;
        m_sampleRate = rate;
        m_changed.Notify();
    }
    float GetSampleRate() const { return m_sampleRate; }
    // Notified by the colour and sample-rate setters, which take effect at the next draw.
    Core::IEventProvider& GetChangedEventProvider() { return m_changed; }
    double GetXExtraPixels() const { return ExtraPixels(m_viewer.GetXConfig().GetZoom(), GetSize().width); }
    double GetYExtraPixels() const { return ExtraPixels(m_viewer.GetYConfig().GetZoom(), GetSize().height); }
    Core::IEventProvider& GetExtraPixelsChangedEventProvider() { return m_extraPixelsChanged; }

    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override
    {
        m_opacity = opacity;
        return true;
    }
    bool IsTransparent() const override { return false; }

protected:
    // A colour changed: what was drawn with the old one is out of date.
    virtual void OnColorsChanged() {}

    TViewer& m_viewer;
    Graphics::CHSVColorRange m_colors;
    float m_sampleRate = 1.0f;
    double m_opacity = 1.0;

private:
    void NotifyExtraPixels() { m_extraPixelsChanged.Notify(); }

    Graphics::CRGBColor m_lowColor{0, 0, 0};
    Graphics::CRGBColor m_highColor{255, 255, 255};
    Core::CEventProvider m_changed;
    Core::CEventProvider m_extraPixelsChanged;
    Core::TCommand<TColorMapDrawer> m_extraPixelsCommand{this, &TColorMapDrawer::NotifyExtraPixels};
};

} // namespace Corvel::DataModel::GUIWidgets
