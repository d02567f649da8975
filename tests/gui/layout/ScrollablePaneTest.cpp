/*
 * Tests for a scrolling pane in a top-level window: a 100 x 100 pane at (10, 10) holds content 300
 * high in three coloured bands. Input arrives as sent messages, injected mouse events or direct
 * calls. The tests then compare the scroll position, the content's own position, which is the
 * negative of it, and pixels read from the window's back buffer. With 100 pixels visible, the
 * vertical position runs from 0 to 200.
 */
#include "gui/layout/ScrollablePane.h"
#include "gui/WindowTestSupport.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::GUI;
using Widgets::CScrollablePane;
namespace W = Corvel::GUI::Windows;
namespace SR = Widgets::ScrollRequests;

namespace {

// Content in three bands of 100 pixels: red, green, blue from the top.
class CBandedContent : public CWidget {
public:
    explicit CBandedContent(int* destroyed) : m_graphics(), m_destroyed(destroyed) {}
    ~CBandedContent() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    // Paints in content coordinates, so the band seen at a given window row tells how far the
    // content has moved.
    class CBands : public Graphics::C2DGraphicsBase {
    public:
        void Draw(Graphics::IDrawSurface& surface) override
        {
            const double colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int band = 0; band < 3; ++band) {
                surface.GetSource().SetRGB(colours[band][0], colours[band][1], colours[band][2]);
                // An uncleared path would fill the earlier bands again in the new colour.
                surface.GetPath().Clear();
                surface.GetPath().Rectangle(0, band * 100, GetSize().width, 100);
                surface.FillPath();
            }
            surface.GetPath().Clear();
        }
        bool HitTest(const C2DPoint&) override { return true; }
        bool IsTransparent() const override { return false; }
    };
    CBands m_graphics;
    // Null when nobody counts; otherwise the int has to outlive the widget.
    int* m_destroyed;
};

// Red, green, blue bytes of a pixel of the top-level back buffer.
std::uint32_t PanePixel(WindowHandle top, int x, int y)
{
    // Cairo may hold drawing back, so the surface is flushed before its bytes are read.
    cairo_surface_t* buffer = W::GetBackBuffer(top);
    cairo_surface_flush(buffer);
    const unsigned char* row = cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + x * 4, 4);
    // Drops the top byte, leaving 0xRRGGBB as in kRed, kGreen and kBlue.
    return pixel & 0xFFFFFFu;
}

void PaneSnapshot(WindowHandle top, const char* name)
{
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
}

struct CPaneFixture {
    CPaneFixture()
    {
        top = CorvelTest::NewTopLevelWindow(150, 150);
        pane = std::make_unique<CScrollablePane>();
        pane->SetSize(C2DSize(100, 100));
        pane->SetPosition(C2DPoint(10, 10));
        pane->ShowVerticalScrollBar(true);
        pane->SetVerticalLineStep(10);
        EXPECT_TRUE(pane->CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        content = new CBandedContent(&destroyed);
        // 90 leaves the right 10 pixels of the pane to the vertical bar.
        content->SetSize(C2DSize(90, 300));
        EXPECT_TRUE(content->CreateInWidget(*pane));
        // From here the pane owns the content; the plain pointer only looks at it and is no longer
        // valid once the content is replaced.
        pane->SetContent(Core::TOwnership<IWidget>(content, 1));
        W::ProcessMessages();
    }
    ~CPaneFixture()
    {
        // The pane goes first: deleting its content writes to destroyed, a member declared after
        // pane and so gone earlier in the default order. The window goes last, as the pane lives
        // in it.
        pane.reset();
        W::DestroyWindow(top);
    }
    std::uint32_t Pixel(int x, int y)
    {
        // Pending paints are handled first, or the back buffer could still show the state before
        // the scroll.
        W::ProcessMessages();
        return PanePixel(top, x, y);
    }

    WindowHandle top = nullptr;
    std::unique_ptr<CScrollablePane> pane;
    CBandedContent* content = nullptr;
    int destroyed = 0;
};

constexpr std::uint32_t kRed = 0xFF0000u, kGreen = 0x00FF00u, kBlue = 0x0000FFu;

} // namespace

TEST(ScrollablePane, WheelKeysAndRequestsScrollTheContent)
{
    CPaneFixture f;
    EXPECT_EQ(f.pane->GetScrollInfo(1).max, 300);
    EXPECT_EQ(f.pane->GetScrollInfo(1).page, 100);
    EXPECT_EQ(f.Pixel(20, 105), kRed); // content row 95

    // One notch toward the user scrolls down one line of 10 pixels.
    W::SendMessage(f.pane->GetHandle(), Platform::Messages::kMouseWheel, static_cast<Platform::MessageParam>(0xFF88u) << 16, 0);
    // The high half of the message, 0xFF88, is -120 as a signed 16-bit value, one wheel notch.
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 10);
    EXPECT_EQ(f.content->GetPosition(), C2DPoint(0, -10));
    EXPECT_EQ(f.Pixel(20, 105), kGreen); // content row 105

    // Each entry starts from the result of the one before: 20 + 100 = 120, a track to 150, 150 -
    // 10 = 140, then 300 - 100 = 200 at the bottom, where another line down changes nothing.
    const struct {
        int request;
        int track;
        int expected;
    } requests[] = {
        {SR::kLineDown, 0, 20}, {SR::kPageDown, 0, 120}, {SR::kThumbTrack, 150, 150}, {SR::kLineUp, 0, 140},
        {SR::kBottom, 0, 200},  {SR::kLineDown, 0, 200}, {SR::kEndScroll, 0, 200},  {SR::kTop, 0, 0},
        {SR::kPageUp, 0, 0},
    };
    for (const auto& r : requests) {
        W::SendMessage(f.pane->GetHandle(), Widgets::kVScrollMessage,
                       static_cast<Platform::MessageParam>(r.request) | (static_cast<Platform::MessageParam>(r.track) << 16), 0);
        EXPECT_EQ(f.pane->GetScrollInfo(1).position, r.expected) << r.request;
    }
    f.pane->ScrollVertically(-3); // past the start: nothing moves
    EXPECT_EQ(f.content->GetPosition(), C2DPoint(0, 0));
    f.pane->ScrollHorizontally(5); // content no wider than the pane
    EXPECT_EQ(f.pane->GetScrollInfo(0).position, 0);
}

TEST(ScrollablePane, BarsScrollAndThePaneClips)
{
    CPaneFixture f;
    // The bar lies at x 90 to 99 of the pane; a press below the thumb pages down.
    W::InjectMouse(f.top, Platform::Messages::kLButtonDown, C2DPoint(10 + 95, 10 + 90));
    W::InjectMouse(f.top, Platform::Messages::kLButtonUp, C2DPoint(10 + 95, 10 + 90));
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 100);
    EXPECT_EQ(f.Pixel(20, 15), kGreen);

    // Dragging the thumb (33 pixels long, now at 33) by 34 pixels moves the content by 100.
    W::InjectMouse(f.top, Platform::Messages::kLButtonDown, C2DPoint(10 + 95, 10 + 40));
    W::InjectMouse(f.top, Platform::Messages::kMouseMove, C2DPoint(10 + 95, 10 + 74), Platform::MouseFlags::kLeftButton);
    W::InjectMouse(f.top, Platform::Messages::kLButtonUp, C2DPoint(10 + 95, 10 + 74));
    // The press at 40 hits the thumb, 33 to 65. 200 is also the limit, 300 - 100, so a longer drag
    // would end there too.
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 200);
    EXPECT_EQ(f.Pixel(20, 15), kBlue);
    PaneSnapshot(f.top, "scrollable-pane-bottom");

    // Clipped: nothing of the content outside the pane, and the bar over it.
    EXPECT_NE(f.Pixel(20, 115), kBlue);
    // Without clipping, this point 5 pixels above the pane would show content row 195, which is
    // green.
    EXPECT_NE(f.Pixel(20, 5), kGreen);
    const std::uint32_t bar = f.Pixel(10 + 91, 10 + 5);
    EXPECT_NE(bar, kBlue);
    EXPECT_NE(bar, kGreen);
}

TEST(ScrollablePane, ReplacingOwnedContentDeletesIt)
{
    CPaneFixture f;
    auto* next = new CBandedContent(nullptr);
    next->SetSize(C2DSize(200, 50));
    f.pane->SetContent(Core::TOwnership<IWidget>(next, 1));
    EXPECT_EQ(f.destroyed, 1);
    EXPECT_EQ(f.pane->GetScrollInfo(1).max, 50);
    EXPECT_EQ(f.pane->GetScrollInfo(0).max, 200);
    // 100 less the 10 pixels of the vertical bar, which stays shown.
    EXPECT_EQ(f.pane->GetScrollInfo(0).page, 90);
    f.pane->ShowHorizontalScrollBar(true);
    f.pane->SetHorizontalLineStep(7);
    f.pane->ScrollHorizontally(2);
    EXPECT_EQ(next->GetPosition(), C2DPoint(-14, 0));
}

TEST(ScrollablePane, KeysScrollOnlyAlongShownBars)
{
    CPaneFixture f;
    const auto key = [&](unsigned virtualKey) {
        W::SendMessage(f.pane->GetHandle(), Platform::Messages::kKeyDown, virtualKey, 1);
    };
    key(Platform::VirtualKeys::kDown); // one line of 10
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 10);
    key(Platform::VirtualKeys::kNext); // a page, whatever the line step
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 110);
    // Back from 110 to 10 by a page, then to 0 by a line.
    key(Platform::VirtualKeys::kPrior);
    key(Platform::VirtualKeys::kUp);
    EXPECT_EQ(f.pane->GetScrollInfo(1).position, 0);

    auto* wide = new CBandedContent(nullptr);
    wide->SetSize(C2DSize(400, 50));
    f.pane->SetContent(Core::TOwnership<IWidget>(wide, 1));
    key(Platform::VirtualKeys::kRight); // no horizontal bar: not accepted
    EXPECT_EQ(f.pane->GetScrollInfo(0).position, 0);
    f.pane->ShowHorizontalScrollBar(true);
    key(Platform::VirtualKeys::kRight);
    // No horizontal step was set, and one press moves by 1.
    EXPECT_EQ(f.pane->GetScrollInfo(0).position, 1);
}
