#pragma once

// The root light widget of a loaded skin, top-level or nested: it shows the background the skin
// gives it, and a right click (or Ctrl with a click, for one-button pointers) runs the skin's
// right-click action.

#include "gui/widgets/LightWidget.h"

#include <functional>

namespace Corvel::AppEngine {

class CSkinRootWidget : public GUI::CLightWidget {
public:
    explicit CSkinRootWidget(std::function<void()> rightClick);
    ~CSkinRootWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_rightClick; }

    // Owned; takes the root's size.
    void SetBackground(Graphics::I2DGraphics* graphics);

private:
    class CRightClick : public GUI::CMouseTarget {
    public:
        explicit CRightClick(std::function<void()> run) : m_run(std::move(run)) {}
        void OnRightButtonUp(const GUI::IMouseEvent&) override { m_run(); }
        void OnLeftButtonUp(const GUI::IMouseEvent& event) override;

    private:
        std::function<void()> m_run;
    };

    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
    CRightClick m_rightClick;
};

} // namespace Corvel::AppEngine
