/*
 * Lets a test build a tree of solid-colour widgets, render it to a bitmap and check which calls
 * the widgets make on their input manager. Colour widgets paint and hit-test the same rectangle,
 * taken from their current size, so what is seen and what is hit agree. The input manager keeps
 * focus and capture as plain pointers and records other requests in public counters and lists for
 * tests to read. Finding the widget under a point is a separate static search that leaves that
 * state alone.
 */
#pragma once

// A plain colour graphics and an input manager that routes events the way a widget host does,
// for tests of light widgets without a window.

#include "graphics/Graphics2D.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/LightWidgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace CorvelTest {

using namespace Corvel;

class CColorGraphics : public Graphics::C2DGraphicsBase {
public:
    CColorGraphics(double r, double g, double b, const Core::C2DSize& size, int* destroyed = nullptr)
        : m_r(r), m_g(g), m_b(b), m_destroyed(destroyed)
    {
        SetSize(size);
    }
    // Counts destructions through the caller's counter, which must therefore outlive this object;
    // null turns counting off.
    ~CColorGraphics() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    void Draw(Graphics::IDrawSurface& surface) override
    {
        surface.GetSource().SetRGB(m_r, m_g, m_b);
        // Clearing first keeps a path left by earlier drawing out of this fill; clearing
        // afterwards leaves none for the next drawer.
        surface.GetPath().Clear();
        surface.GetPath().Rectangle(0, 0, GetSize().width, GetSize().height);
        surface.FillPath();
        surface.GetPath().Clear();
    }
    bool HitTest(const Core::C2DPoint& point) override
    {
        // The right and bottom edges are excluded: a width of 10 accepts x from 0 to 9.
        return point.x >= 0 && point.y >= 0 && point.x < GetSize().width && point.y < GetSize().height;
    }
    bool IsTransparent() const override { return false; }

private:
    double m_r, m_g, m_b;
    int* m_destroyed;
};

// Draws the widget tree on white at a device scale into a bitmap scale times the root's size.
inline std::unique_ptr<Graphics::CDIBBitmap> RenderOnWhite(GUI::ILightWidget& root, const char* snapshot,
                                                           double scale = 1.0)
{
    const Core::C2DSize size = root.GetSize();
    // The casts drop fractions, so a width of 15 at scale 1.5 gives 22 pixels, not 22.5.
    auto bitmap = std::make_unique<Graphics::CDIBBitmap>(
        Core::C2DSize(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap->CreateDrawSurface());
    surface->GetSource().SetRGB(1, 1, 1);
    surface->Paint();
    // Scaling comes after the white fill, so it affects only the widget tree.
    surface->GetTransform().Scale(scale, scale);
    root.GetRecursiveGraphics().Draw(*surface);
    // Pending drawing has to reach the bitmap before its pixels are written out or returned.
    surface->Flush();
    Snapshot(*bitmap, snapshot);
    return bitmap;
}

// A colour widget owning its graphics.
inline GUI::LightWidgets::CGraphicsLightWidget* NewColorWidget(double r, double g, double b, int width, int height,
                                                               int x = 0, int y = 0, int* destroyed = nullptr)
{
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(
        new CColorGraphics(r, g, b, Core::C2DSize(width, height), destroyed), 1);
    widget->SetPosition(Core::C2DPoint(x, y));
    return widget;
}

class CTestInputManager : public GUI::IInputManager {
public:
    GUI::ILightWidget* SetFocusedWidget(GUI::ILightWidget* widget) override
    {
        GUI::ILightWidget* previous = m_focused;
        if (previous == widget)
            return previous;
        // Stored before the notifications, so a handler that asks for the focused widget already
        // gets the new one. Setting the same widget again returns earlier and sends no events.
        m_focused = widget;
        const GUI::CDummyEvent event;
        if (previous != nullptr)
            previous->GetKeyboardTarget().OnFocusLost(event);
        if (widget != nullptr)
            widget->GetKeyboardTarget().OnFocusGained(event);
        return previous;
    }
    GUI::ILightWidget* GetFocusedWidget() override { return m_focused; }
    void RequestRefresh() override { ++refreshes; }
    GUI::ILightWidget* SetCaptureWidget(GUI::ILightWidget* widget) override
    {
        // Unlike a focus change, this notifies neither widget.
        GUI::ILightWidget* previous = m_capture;
        m_capture = widget;
        return previous;
    }
    GUI::ILightWidget* GetCaptureWidget() override { return m_capture; }
    bool HasCapture(const GUI::ILightWidget* widget) override { return widget != nullptr && widget == m_capture; }
    void SetDragSourceEnabled(bool enabled) override { dragSources += enabled ? 1 : -1; }
    void SetDropTypeRegistered(const char* type, bool registered) override
    {
        // Each registration adds an entry, even for a type already listed, and each removal takes
        // out one; a removal without a match fails the test but lets it continue.
        if (registered)
            dropTypes.push_back(type);
        else if (auto found = std::find(dropTypes.begin(), dropTypes.end(), std::string(type)); found != dropTypes.end())
            dropTypes.erase(found);
        else
            ADD_FAILURE() << "unregistered twice: " << type;
    }
    void OnWidgetRemoved(GUI::ILightWidget* widget) override
    {
        // Drops the pointers without sending a focus-lost event.
        if (m_focused == widget)
            m_focused = nullptr;
        if (m_capture == widget)
            m_capture = nullptr;
        removed.push_back(widget);
    }

    // The deepest shown, mouse-sensitive widget hit at a point of root's coordinates.
    static GUI::ILightWidget* FindWidgetAt(GUI::ILightWidget* root, const Core::C2DPoint& point)
    {
        if (!root->IsShown())
            return nullptr;
        std::unique_ptr<GUI::ILightWidgetIterator> children(root->CreateChildrenIterator());
        // Goes from last child to first, so the last one wins where siblings overlap. Children are
        // tried before the parent's own hit test, so one reaching outside its parent, or inside a
        // mouse-insensitive parent, is still found. With a child at (10, 5), point (30, 20) is
        // tested as (20, 15).
        for (children->Last(); !children->IsDone(); children->Previous()) {
            GUI::ILightWidget* child = children->GetValue();
            const Core::C2DPoint position = child->GetPosition();
            if (GUI::ILightWidget* found =
                    FindWidgetAt(child, Core::C2DPoint(point.x - position.x, point.y - position.y)))
                return found;
        }
        return root->IsMouseSensitive() && root->HitTest(point) ? root : nullptr;
    }

    int refreshes = 0;
    // Net balance of enabling and disabling calls; zero when they match.
    int dragSources = 0;
    std::vector<std::string> dropTypes;
    std::vector<GUI::ILightWidget*> removed;

private:
    GUI::ILightWidget* m_focused = nullptr;
    GUI::ILightWidget* m_capture = nullptr;
};

} // namespace CorvelTest
