// corvel-skinrender run as a skin author runs it: a picture of the skin's size at the scale
// asked, the log on stderr, exit 1 when the load fails.

#include "SkinTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' || header[2] != 'N')
        return {0, 0};
    const auto be = [&](int at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
               (std::uint32_t{header[at + 2]} << 8) | header[at + 3];
    };
    return {be(16), be(20)};
}

// The 0xRRGGBB colour of a pixel of a PNG file; 0 when it cannot be read.
std::uint32_t PngPixel(const std::filesystem::path& path, int x, int y)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    std::uint32_t pixel = 0;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        std::memcpy(&pixel, row + x * 4, 4);
    }
    cairo_surface_destroy(image);
    return pixel & 0xFFFFFF;
}

TEST(SkinRenderTool, RendersAtTheScaleAskedAndFailsWithTheLoad)
{
    SkinTest::CTempSkinFolder folder;
    const std::string good = folder.Write("good.xml", R"(<SKIN width="200" height="100" background_color="#000000">
  <ROW><WIDGET width="50" height="100" background_color="#FF0000"/><WIDGET width="150" height="100" background_color="#00FF00"/></ROW>
</SKIN>)");
    const std::string out = (folder.Path() / "good.png").string();
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good, "--scale", "2", "--dump-tree", "--out", out});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PngSize(out), (std::pair<std::uint32_t, std::uint32_t>(400, 200)));
    EXPECT_NE(run.output.find("CGraphicsLightWidget at 100,0 size 300x200"), std::string::npos) << run.output;

    const std::string bad = folder.Write("bad.xml", R"(<SKIN width="200" height="100" right_click_action="nope">
  <ROW><FOO/><WIDGET width="50" height="100" background_color="#FF0000"/></ROW>
</SKIN>)");
    const std::filesystem::path badPicture = folder.Path() / "bad.png";
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, bad, "--out", badPicture.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // What was built is drawn all the same: the red widget (centred in its row) that follows the
    // unknown element.
    EXPECT_EQ(PngSize(badPicture), (std::pair<std::uint32_t, std::uint32_t>(200, 100)));
    EXPECT_EQ(PngPixel(badPicture, 100, 50), 0xFF0000u);
    const std::size_t skipped = run.output.find("info: Skipping 'FOO': unknown tag");
    const std::size_t lookup = run.output.find("error: nope: Unknown identifier (object does not exist).");
    const std::size_t fatal = run.output.find("error: Fatal error: skin loading failed");
    EXPECT_TRUE(skipped < lookup && lookup < fatal && fatal != std::string::npos) << run.output;

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good, "--scale", "0"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
}

} // namespace
