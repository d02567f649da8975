// Windows larger than the skin: a host that makes the editor's window wider than the skin, as
// Ardour's GTK socket does when the host's toolbar is wider than the plug-in, and the command-line
// host's window sized by the window manager. The skin stays where it was, at its size, and what it
// leaves of the window shows the skin's background colour (also the colour a skin with a
// background picture gives), never a black hole.

#include "vst3/editor/EditorWindowsX11TestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorWindowsTesting {

// A magenta skin of 240 x 80 whose right 20 pixels are a green column.
constexpr const char* kColumnSkin = R"(<SKIN width="240" height="80" background_color="#C03A8E">
  <ROW spacing="0" h_margin="0" v_margin="0">
    <WIDGET width="220" height="80"/>
    <WIDGET width="20" height="80" background_color="#30A050"/>
  </ROW>
</SKIN>)";
// A skin whose background is a blue picture of 240 x 80, and magenta.
constexpr const char* kPictureSkin = R"(<SKIN background_image="back.png" background_color="#C03A8E"/>)";
constexpr unsigned long kSkinColour = 0xC03A8E, kColumnColour = 0x30A050, kPictureColour = 0x2050A0;
constexpr int kSkinWidth = 240, kWiderWidth = 392, kHeight = 80, kTallerHeight = 120;

struct SPoint {
    const char* what;
    int x, y;
    unsigned long colour;
};

class EditorWiderWindowX11 : public EditorWindowsX11 {
protected:
    const char* Skin() const override { return kColumnSkin; }

    // Each point of the window shows its colour, once the last one waited for does (the loop, or
    // the host's process, paints after a resize: bounded).
    using CWait = std::function<bool(const std::function<bool()>&)>;
    void ExpectColours(unsigned long window, const std::vector<SPoint>& points, const CWait& waitUntil)
    {
        const SPoint& last = points.back();
        waitUntil([&] { return PixelAt(window, last.x, last.y) == last.colour; });
        for (const SPoint& point : points) {
            SCOPED_TRACE(point.what);
            const unsigned long seen = PixelAt(window, point.x, point.y);
            EXPECT_EQ(seen, point.colour) << std::hex << "at " << std::dec << point.x << ", " << point.y
                                          << " the screen shows " << std::hex << seen;
        }
    }
};

// The GTK host's socket makes the editor's window 392 x 80 around the skin of 240 x 80 (the height
// keeps the zoom at 100 %), of plain colour or a picture: the skin ends at 240 as before, and right
// of it, to the window's far corners, the window shows the skin's magenta.
TEST_F(EditorWiderWindowX11, AWindowWiderThanTheSkinShowsTheSkinsBackgroundBesideIt)
{
    for (const bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "a background picture and a colour" : "a background colour");
        if (picture) {
            CopyBundle("wider-window-picture", kPictureSkin);
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSkinWidth, kHeight);
            cairo_t* context = cairo_create(image);
            cairo_set_source_rgb(context, 0x20 / 255.0, 0x50 / 255.0, 0xA0 / 255.0);
            cairo_paint(context);
            cairo_destroy(context);
            const cairo_status_t written = cairo_surface_write_to_png(image, (m_bundle->Skin().parent_path() / "back.png").c_str());
            cairo_surface_destroy(image);
            ASSERT_EQ(written, CAIRO_STATUS_SUCCESS);
        }
        const unsigned long skinEnd = picture ? kPictureColour : kColumnColour;
        CTestHost testHost(m_bundle->Bundle().string());
        ASSERT_TRUE(testHost.IsOpen());
        const unsigned long host = std::stoul(testHost.WindowId());
        ASSERT_TRUE(testHost.RunUntil([&] { return PixelAt(host, 230, 40) == skinEnd; }, TestSupport::kHangLimitMs))
            << "the skin never showed";

        testHost.Resize(kWiderWidth, kHeight);
        int width = 0, height = 0;
        EXPECT_TRUE(testHost.RunUntil([&] { return EmbeddedSize(testHost.ParentId(), width, height) && width == kWiderWidth; },
                                      TestSupport::kHangLimitMs))
            << "the editor's window is " << width << " wide";
        ExpectColours(host,
                      {{"the skin's own background", 100, 40, picture ? kPictureColour : kSkinColour},
                       {"the skin's last column, in its place", 235, 40, skinEnd},
                       {"just right of the skin", 241, 40, kSkinColour},
                       {"the window's top right corner", kWiderWidth - 1, 0, kSkinColour},
                       {"the window's bottom right corner", kWiderWidth - 1, kHeight - 1, kSkinColour},
                       {"the middle of the rest", 316, 40, kSkinColour}},
                      [&](const std::function<bool()>& done) { return testHost.RunUntil(done, TestSupport::kHangLimitMs); });
    }
}

// The command-line host's window, which the window manager (or the user through it) makes 392 x 120:
// the editor's window takes that size, the skin stays at its place and size, and the rest of the
// window, right of the skin and below it, shows the skin's magenta.
TEST_F(EditorWiderWindowX11, TheCommandLineHostsWindowSizedByTheWindowManagerShowsTheSkinsBackgroundBesideIt)
{
    BareAndManaged([&](bool) {
        const std::string window = StartHost();
        ASSERT_FALSE(window.empty()) << "the host's window never showed";
        const unsigned long id = std::stoul(window);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return PixelAt(id, 230, 40) == kColumnColour; })) << "the skin never showed";
        X("xdotool windowsize --sync " + window + " " + std::to_string(kWiderWidth) + " " + std::to_string(kTallerHeight));
        ExpectColours(id,
                      {{"the skin's own background", 100, 40, kSkinColour},
                       {"the skin's last column, in its place", 235, 40, kColumnColour},
                       {"just right of the skin", 241, 40, kSkinColour},
                       {"below the skin", 100, kHeight + 1, kSkinColour},
                       {"the window's bottom right corner", kWiderWidth - 1, kTallerHeight - 1, kSkinColour},
                       {"the middle of the rest", 316, 100, kSkinColour}},
                      [](const std::function<bool()>& done) { return TestSupport::WaitFor(done); });
        m_host.reset();
    });
}

} // namespace EditorWindowsTesting

#endif
