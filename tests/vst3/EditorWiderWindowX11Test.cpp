// A host that makes the editor's window wider than the skin, as Ardour's GTK socket does when the
// host's toolbar is wider than the plug-in: the skin stays where it was, at its size, and what it
// leaves of the window shows the skin's background colour, never a black hole.

#include "vst3/EditorWindowsX11TestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// A magenta skin of 240 x 80 whose right 20 pixels are a green column.
constexpr const char* kColumnSkin = R"(<SKIN width="240" height="80" background_color="#C03A8E">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <WIDGET width="220" height="80"/>
    <WIDGET width="20" height="80" background_color="#30A050"/>
  </ROW>
</SKIN>)";
constexpr unsigned long kSkinColour = 0xC03A8E, kColumnColour = 0x30A050;
constexpr int kWiderWidth = 392, kHeight = 80;

class EditorWiderWindowX11 : public EditorWindowsX11 {
protected:
    const char* Skin() const override { return kColumnSkin; }
};

// The GTK host's socket makes the editor's window 392 x 80 around the 240 x 80 skin (the height
// keeps the zoom at 100 %): the green column still ends the skin at 240, and right of it, to the
// window's far corners, the window shows the skin's magenta.
TEST_F(EditorWiderWindowX11, AWindowWiderThanTheSkinShowsTheSkinsBackgroundBesideIt)
{
    CTestHost testHost(m_bundle->Bundle().string());
    ASSERT_TRUE(testHost.IsOpen());
    const unsigned long host = std::stoul(testHost.WindowId());
    ASSERT_TRUE(testHost.RunUntil([&] { return PixelAt(host, 230, 40) == kColumnColour; }, TestSupport::kHangLimitMs))
        << "the skin never showed";

    testHost.Resize(kWiderWidth, kHeight);
    int width = 0, height = 0;
    EXPECT_TRUE(testHost.RunUntil([&] { return EmbeddedSize(testHost.ParentId(), width, height) && width == kWiderWidth; },
                                  TestSupport::kHangLimitMs))
        << "the editor's window is " << width << " wide";
    const struct {
        const char* what;
        int x, y;
        unsigned long colour;
    } points[] = {
        {"the skin's own background", 100, 40, kSkinColour},
        {"the skin's last column, in its place", 235, 40, kColumnColour},
        {"just right of the skin", 241, 40, kSkinColour},
        {"the middle of the rest", 316, 40, kSkinColour},
        {"the window's top right corner", kWiderWidth - 1, 0, kSkinColour},
        {"the window's bottom right corner", kWiderWidth - 1, kHeight - 1, kSkinColour},
    };
    // The loop paints after the resize: the strip's colour is awaited (bounded), then each point read.
    unsigned long seen = 0;
    testHost.RunUntil([&] { return (seen = PixelAt(host, 316, 40)) == kSkinColour; }, TestSupport::kHangLimitMs);
    for (const auto& point : points) {
        SCOPED_TRACE(point.what);
        seen = PixelAt(host, point.x, point.y);
        EXPECT_EQ(seen, point.colour) << std::hex << "at " << std::dec << point.x << ", " << point.y << " the screen shows "
                                      << std::hex << seen;
    }
}

} // namespace EditorWindowsTesting

#endif
