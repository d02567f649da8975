// Erase-background and print-client: a control with a see-through background shows the picture
// of the window under it.

#include "gui/widgets/NativeWidget.h"
#include "gui/WindowTestSupport.h"

#include "graphics/Graphics2D.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace WindowTablePaintTests {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

// A skin: hosted graphics of one colour over the whole widget.
class CSkinWidget : public CWidget {
public:
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    class CFill : public Graphics::C2DGraphicsBase {
    public:
        void Draw(Graphics::IDrawSurface& surface) override
        {
            surface.GetSource().SetRGB(1, 0, 0);
            surface.GetPath().Clear();
            surface.GetPath().Rectangle(0, 0, GetSize().width, GetSize().height);
            surface.FillPath();
            surface.GetPath().Clear();
        }
        bool HitTest(const C2DPoint&) override { return true; }
        bool IsTransparent() const override { return false; }
    };
    CFill m_graphics;
};

// A control that draws only a blue 4x4 mark at its corner over its parent's picture.
Platform::MessageResult SeeThroughControl(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                          Platform::MessageLParam lParam)
{
    if (message != W::Messages::kPaint)
        return W::DefaultWindowProcedure(window, message, wParam, lParam);
    W::CPaintContext paint;
    if (W::BeginPaint(window, paint)) {
        W::DrawParentBackground(window, paint.context);
        cairo_set_source_rgb(paint.context, 0, 0, 1);
        cairo_rectangle(paint.context, 0, 0, 4, 4);
        cairo_fill(paint.context);
    }
    W::EndPaint(window, paint);
    return 0;
}

// A parent without hosted graphics that prints itself green when asked.
Platform::MessageResult GreenPrinter(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                     Platform::MessageLParam lParam)
{
    if (message == W::Messages::kPrintClient && (lParam & W::kPrintClientArea) != 0) {
        auto* context = reinterpret_cast<cairo_t*>(wParam);
        cairo_set_source_rgb(context, 0, 1, 0);
        cairo_paint(context);
        return 0;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

std::uint32_t Pixel(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    std::uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return pixel;
}

std::uint32_t BackBufferPixel(WindowHandle top, int x, int y)
{
    W::ProcessMessages();
    return Pixel(W::GetBackBuffer(top), x, y);
}

void Snapshot(WindowHandle top, const char* name)
{
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
}

WindowHandle NewControl(WindowHandle parent, const C2DRectangle& rectangle)
{
    return W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::SeeThroughControl", &SeeThroughControl),
                           W::Styles::kChild | W::Styles::kVisible, rectangle, parent, nullptr);
}

} // namespace

// A control over a skin that paints on erase-background shows the skin's red under its own mark;
// without that the skin erases nothing into the control, which stays unpainted there.
TEST(WindowTablePaint, ControlShowsTheSkinUnderItWhenTheSkinPaintsOnErase)
{
    for (const bool paintOnErase : {true, false}) {
        const WindowHandle top = CorvelTest::NewTopLevelWindow(120, 80);
        {
            CSkinWidget skin;
            skin.SetSize(C2DSize(120, 80));
            ASSERT_TRUE(skin.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
            skin.SetPaintOnEraseBackground(paintOnErase);
            ASSERT_NE(NewControl(skin.GetHandle(), C2DRectangle(20, 20, 40, 30)), nullptr);
            W::ProcessMessages();
            Snapshot(top, paintOnErase ? "control-over-skin" : "control-over-skin-no-erase");
            EXPECT_EQ(BackBufferPixel(top, 5, 5), kRed) << "the skin itself";
            EXPECT_EQ(BackBufferPixel(top, 21, 21), kBlue) << "the control's own mark";
            EXPECT_EQ(BackBufferPixel(top, 40, 35), paintOnErase ? kRed : 0u) << "under the control";
            EXPECT_EQ(BackBufferPixel(top, 59, 49), paintOnErase ? kRed : 0u) << "the control's last pixel";
        }
        W::DestroyWindow(top);
    }
}

// A parent that does not erase is asked to print its client area instead; a control without a
// parent has no background to ask for.
TEST(WindowTablePaint, ParentThatDoesNotEraseIsAskedToPrint)
{
    const WindowHandle top = W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::GreenPrinter", &GreenPrinter),
                                             W::Styles::kVisible, C2DRectangle(0, 0, 60, 60), nullptr, nullptr);
    ASSERT_NE(NewControl(top, C2DRectangle(10, 10, 20, 20)), nullptr);
    EXPECT_EQ(BackBufferPixel(top, 20, 20), kGreen);
    EXPECT_EQ(BackBufferPixel(top, 10, 10), kBlue);
    // Printing stays inside the control: the parent's own area was not painted green.
    EXPECT_EQ(BackBufferPixel(top, 5, 5), 0u);
    EXPECT_EQ(BackBufferPixel(top, 30, 30), 0u);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* context = cairo_create(surface);
    EXPECT_FALSE(W::DrawParentBackground(top, context));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    W::DestroyWindow(top);
}

// A skin prints its graphics into a context with something to paint, and nothing into an empty clip.
TEST(WindowTablePaint, SkinPrintsItsGraphicsWhereTheClipAllows)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(40, 40);
    {
        CSkinWidget skin;
        skin.SetSize(C2DSize(40, 40));
        ASSERT_TRUE(skin.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        for (const bool emptyClip : {false, true}) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
            cairo_t* context = cairo_create(surface);
            if (emptyClip) {
                cairo_rectangle(context, 0, 0, 0, 0);
                cairo_clip(context);
            }
            W::SendMessage(skin.GetHandle(), W::Messages::kPrintClient, reinterpret_cast<Platform::MessageParam>(context),
                           W::kPrintClientArea);
            EXPECT_EQ(Pixel(surface, 3, 3), emptyClip ? 0u : kRed);
            cairo_destroy(context);
            cairo_surface_destroy(surface);
        }
    }
    W::DestroyWindow(top);
}

} // namespace WindowTablePaintTests
