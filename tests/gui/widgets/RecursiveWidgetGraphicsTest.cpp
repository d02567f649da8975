/*
 * Draws a widget together with its child windows through one graphics object and reads the pixels
 * back. A 20x20 red light widget sits in a child window of a 60x40 top-level window, and the
 * graphics must report and change the size of the top-level widget.
 */
#include "graphics/Bitmap.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/widgets/RecursiveWidgetGraphics.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace Corvel;
using Corvel::Core::C2DSize;
namespace W = Corvel::GUI::Windows;

TEST(RecursiveWidgetGraphics, ShowsTheWidgetWithItsChildWindowsAtTheWidgetsSize)
{
    const Platform::WindowHandle top = CorvelTest::NewTopLevelWindow(60, 40);
    const std::uint8_t red[3] = {255, 0, 0};
    auto* light = new GUI::LightWidgets::CGraphicsLightWidget(new Graphics::CColorDrawer(red, true), 1);
    light->SetSize(C2DSize(20, 20));
    auto adapter = std::make_unique<GUI::CLightWidgetAdapter>(light, true);
    GUI::IWidget& widget = *GUI::CWidgetAdapter::FromHandle(top);
    ASSERT_TRUE(adapter->CreateInWidget(widget));

    GUI::CRecursiveWidgetGraphics graphics(widget);
    EXPECT_EQ(graphics.GetSize(), C2DSize(60, 40));
    Graphics::CDIBBitmap picture(C2DSize(60, 40), 32);
    {
        // The surface is flushed and then released at the end of this scope, before the pixels are
        // read.
        std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
        graphics.Draw(*surface);
        surface->Flush();
    }
    // The child window's red square lies over the top-level window's own drawing.
    const Graphics::CRGBColor kRed{255, 0, 0};
    EXPECT_EQ(Graphics::GetPixelColor(picture, Core::C2DPoint(10, 10)), kRed);
    EXPECT_EQ(Graphics::GetPixelColor(picture, Core::C2DPoint(19, 19)), kRed);
    // (40, 30) lies outside the 20x20 child, so the parent's own drawing shows there.
    EXPECT_NE(Graphics::GetPixelColor(picture, Core::C2DPoint(40, 30)), kRed);
    // Faded as a whole by the caller, with its child windows at full strength.
    EXPECT_FALSE(graphics.SetOpacity(0.5));

    // Resizing the graphics resizes the widget itself.
    graphics.SetSize(C2DSize(30, 30));
    EXPECT_EQ(widget.GetSize(), C2DSize(30, 30));
    // The child goes before the window that holds it.
    adapter.reset();
    W::DestroyWindow(top);
}
