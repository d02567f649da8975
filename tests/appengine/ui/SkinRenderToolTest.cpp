// corvel-skinrender run as a skin author runs it: a picture of the skin's size at the scale
// asked, the log on stderr, exit 1 when the load fails.

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, bad, "--out", (folder.Path() / "bad.png").string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::size_t skipped = run.output.find("info: Skipping 'FOO': unknown tag");
    const std::size_t lookup = run.output.find("error: nope: Unknown identifier (object does not exist).");
    const std::size_t fatal = run.output.find("error: Fatal error: skin loading failed");
    EXPECT_TRUE(skipped < lookup && lookup < fatal && fatal != std::string::npos) << run.output;

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good, "--scale", "0"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
}

} // namespace
