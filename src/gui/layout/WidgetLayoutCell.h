#pragma once

// Leaf cells that hold a widget: placing the cell moves and resizes the widget, the display state
// shows or hides it, and while auto layout is on the cell follows the widget's own size (until
// the skin presets one). Being groups, they lay child cells out inside the widget.

#include "gui/layout/LayoutGroup.h"
#include "gui/widgets/Widget.h"

namespace Corvel::GUI {

class CWidgetCellBase : public Layout::CGroupLayoutCell {
public:
    ~CWidgetCellBase() override;

    virtual void ShowWidget(bool show);
    virtual bool IsWidgetShown() const { return m_widgetShown; }

    void SetPresetSize(const C2DSize& size) override;
    void SetAutoLayout(bool enable, bool now) override;
    void UpdateVisibility() override;
    void UpdateSize() override;
    void Place(const Core::C2DDoublePoint& origin, const C2DPoint& position) override;

protected:
    CWidgetCellBase(IObject& widget, std::int32_t hMargin, std::int32_t vMargin, std::int32_t spacing,
                    Layout::ELayoutType type);
    // Outer size minus the client area; none for light widgets.
    virtual C2DSize GetWidgetBorder() const { return C2DSize(0, 0); }

private:
    // Pixels to cell units: each component divided by the absolute scaling.
    C2DSize DivideByScaling(const C2DSize& pixels) const;
    void OnWidgetSizeChanged();

    Core::ICommand* m_sizeListener = nullptr;
    IObject& m_widget;
    bool m_presetSizeSet = false;
    bool m_widgetShown;
    bool m_resizingWidget = false;
};

// A native widget (a child window).
class CWidgetLayoutCell : public CWidgetCellBase {
public:
    CWidgetLayoutCell(IWidget& widget, std::int32_t hMargin, std::int32_t vMargin, std::int32_t spacing,
                      Layout::ELayoutType type)
        : CWidgetCellBase(widget, hMargin, vMargin, spacing, type), m_widget(widget)
    {
    }
    IWidget& GetWidget() const { return m_widget; }

protected:
    C2DSize GetWidgetBorder() const override;

private:
    IWidget& m_widget;
};

// A windowless widget; its size is the size of its graphics.
class CLightWidgetLayoutCell : public CWidgetCellBase {
public:
    CLightWidgetLayoutCell(ILightWidget& widget, std::int32_t hMargin, std::int32_t vMargin, std::int32_t spacing,
                           Layout::ELayoutType type);
    ILightWidget& GetWidget() const { return m_widget; }

private:
    ILightWidget& m_widget;
};

} // namespace Corvel::GUI
