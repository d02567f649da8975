#pragma once

// Custom widgets of skins: objects from a custom widget factory that draw into a device context and
// answer input themselves, made into light widgets. The wrapper's graphics draws and sizes through
// the object's drawing handler; its mouse and keyboard handlers offer each event to the object's
// handlers first and fall back to the widget's default targets.
//
// The operations through which the skin's element handler connects a custom widget to the GUI and
// the model come with that handler.

#include "core/events/Connect.h"
#include "core/Geometry.h"
#include "gui/widgets/LightWidget.h"
#include "platform/windowing/DeviceContext.h"

namespace Corvel::AppEngine {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

class ICustomWidgetGraphicsHandler {
public:
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual void Draw(Platform::CDeviceContext* dc) = 0;
    virtual bool IsTransparent() = 0;
    virtual bool HitTest(int x, int y) = 0;
    virtual ~ICustomWidgetGraphicsHandler() = default;
};

// The mouse target's operations; each answers whether it handled the event.
class ICustomWidgetMouseHandler {
public:
    virtual bool OnLeftButtonDown(const GUI::IMouseEvent& event) = 0;
    virtual bool OnLeftButtonUp(const GUI::IMouseEvent& event) = 0;
    virtual bool OnLeftClick(const GUI::IMouseEvent& event) = 0;
    virtual bool OnLeftDoubleClick(const GUI::IMouseEvent& event) = 0;
    virtual bool OnRightButtonDown(const GUI::IMouseEvent& event) = 0;
    virtual bool OnRightButtonUp(const GUI::IMouseEvent& event) = 0;
    virtual bool OnRightClick(const GUI::IMouseEvent& event) = 0;
    virtual bool OnRightDoubleClick(const GUI::IMouseEvent& event) = 0;
    virtual bool OnMouseEnter(const GUI::IMouseEvent& event) = 0;
    virtual bool OnMouseMove(const GUI::IMouseEvent& event) = 0;
    virtual bool OnMouseHover(const GUI::IMouseEvent& event) = 0;
    virtual bool OnMouseLeave(const GUI::IEvent& event) = 0;
    virtual bool OnMouseDrag(const GUI::IMouseEvent& event) = 0;
    virtual bool OnMouseWheel(const GUI::IMouseWheelEvent& event) = 0;
    virtual ~ICustomWidgetMouseHandler() = default;
};

class ICustomWidgetKeyboardHandler {
public:
    virtual bool AcceptsKey(const GUI::IKeyEvent& event) = 0;
    virtual bool OnKeyDown(const GUI::IKeyEvent& event) = 0;
    virtual bool OnKeyUp(const GUI::IKeyEvent& event) = 0;
    virtual void OnFocusGained(const GUI::IEvent& event) = 0;
    virtual void OnFocusLost(const GUI::IEvent& event) = 0;
    virtual ~ICustomWidgetKeyboardHandler() = default;
};

class ICustomWidget {
public:
    virtual void Disconnect() = 0;
    // Each may be null.
    virtual ICustomWidgetGraphicsHandler* GetGraphicsHandler() = 0;
    virtual ICustomWidgetKeyboardHandler* GetKeyboardHandler() = 0;
    virtual ICustomWidgetMouseHandler* GetMouseHandler() = 0;
    virtual ~ICustomWidget() = default;
};

// How a custom widget asks for repaints and size updates.
class IAppGuiNotifier {
public:
    virtual void Invalidate(int x, int y, int width, int height) = 0;
    virtual void UpdateSize() = 0;
    virtual ~IAppGuiNotifier() = default;
};

class CCustomWidgetGraphics : public Graphics::C2DGraphicsBase {
public:
    explicit CCustomWidgetGraphics(ICustomWidget* widget) : m_widget(widget) {}

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool IsTransparent() const override;
    // The custom drawing cannot apply an opacity: the light widget composes it.
    bool SetOpacity(double) override { return false; }
    void SetSize(const C2DSize& size) override;

private:
    ICustomWidgetGraphicsHandler* GetHandler() const { return m_widget ? m_widget->GetGraphicsHandler() : nullptr; }

    ICustomWidget* m_widget;
};

class CCustomWidgetMouseHandler : public GUI::CMouseTarget {
public:
    CCustomWidgetMouseHandler(ICustomWidget* widget, GUI::IMouseTarget* next) : CMouseTarget(next), m_widget(widget) {}

    void OnLeftButtonDown(const GUI::IMouseEvent& event) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& event) override;
    void OnLeftClick(const GUI::IMouseEvent& event) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& event) override;
    void OnRightButtonDown(const GUI::IMouseEvent& event) override;
    void OnRightButtonUp(const GUI::IMouseEvent& event) override;
    void OnRightClick(const GUI::IMouseEvent& event) override;
    void OnRightDoubleClick(const GUI::IMouseEvent& event) override;
    void OnMouseEnter(const GUI::IMouseEvent& event) override;
    void OnMouseMove(const GUI::IMouseEvent& event) override;
    void OnMouseHover(const GUI::IMouseEvent& event) override;
    void OnMouseLeave(const GUI::IEvent& event) override;
    bool OnMouseDrag(const GUI::IMouseEvent& event) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& event) override;

private:
    ICustomWidgetMouseHandler* GetHandler() const { return m_widget ? m_widget->GetMouseHandler() : nullptr; }

    ICustomWidget* m_widget;
};

class CCustomWidgetKeyboardHandler : public GUI::CKeyboardTarget {
public:
    CCustomWidgetKeyboardHandler(ICustomWidget* widget, GUI::IKeyboardTarget* next)
        : CKeyboardTarget(next), m_widget(widget)
    {
    }

    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    // A custom handler's answer is final.
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusGained(const GUI::IEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

private:
    ICustomWidgetKeyboardHandler* GetHandler() const { return m_widget ? m_widget->GetKeyboardHandler() : nullptr; }

    ICustomWidget* m_widget;
};

// Repaints reach the wrapper only through IAppGuiNotifier::Invalidate: the graphics is not attached.
class CCustomWidgetWrapper : public GUI::CLightWidget, public IAppGuiNotifier, public Core::IDisconnect {
public:
    // Owns widget.
    explicit CCustomWidgetWrapper(ICustomWidget* widget);
    ~CCustomWidgetWrapper() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_mouseHandler; }
    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_keyboardHandler; }

    void Invalidate(const Core::C2DRectangle& area) override { GUI::CLightWidget::Invalidate(area); }
    void Invalidate(int x, int y, int width, int height) override;
    // The drawing handler's size; a negative width or height keeps the current one.
    void UpdateSize() override;
    void Disconnect() override;

private:
    ICustomWidget* m_widget;
    CCustomWidgetGraphics m_graphics;
    CCustomWidgetMouseHandler m_mouseHandler;
    CCustomWidgetKeyboardHandler m_keyboardHandler;
};

} // namespace Corvel::AppEngine
