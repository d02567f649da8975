// What canvas drawings cost besides their edges: the pixels they cover at what their pattern, mask
// and blend mode cost per pixel, SVG images whose filters librsvg would render for many seconds,
// and loops of calls each admitted alone, which the script's time limit ends between calls. What
// is refused is refused by its count of pixels and stops before it draws, so the runs that draw or
// are refused have a limit that only stops a hang, and the runs that the limit must end have one
// far shorter than any of their calls: neither depends on the machine's speed.

#include "appengine/script/ScriptGraphics.h"
#include "appengine/script/ScriptGraphicsObjects.h"
#include "appengine/script/ScriptModelTypes.h"
#include "core/diagnostics/MessageLog.h"
#include "graphics/Bitmap.h"
#include "graphics/ScriptCanvasGraphics.h"
#include "scripting/engine/ASEngine.h"

#include "SkinTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace ScriptGraphicsCostTest {

using namespace Corvel;

std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

class ScriptGraphicsCost : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.ImportNamespace("Zq::Graphics"));
        // What a loop draws on is kept between runs.
        ASSERT_TRUE(host.AddScriptSection("counts", "int drawn = 0; Zq::Graphics::Bitmap@ keptBitmap;"
                                                    "Zq::Graphics::Context@ kept;"));
        ASSERT_TRUE(host.Build(&log));
        host.SetRunTimeLimit(TestSupport::kHangLimit);
    }
    void TearDown() override
    {
        host.Shutdown();
        EXPECT_EQ(AppEngine::ScriptGraphics::GetLiveScriptGraphicsObjects(), 0);
        EXPECT_EQ(AppEngine::ScriptGraphics::GetLiveScriptBitmapPixels(), 0);
    }

    // Runs code on a 400 x 300 canvas; the log's messages.
    std::string RunOnCanvas(const std::string& code)
    {
        log.Clear();
        Graphics::IDrawSurface* previous = Graphics::SetCurrentScriptSurface(surface.get());
        host.Execute(("drawn = 0; Zq::Graphics::Context@ canvas = Zq::Graphics::GetCurrentContext();" + code).c_str(),
                     &log);
        Graphics::SetCurrentScriptSurface(previous);
        std::string text;
        for (const auto& message : log.GetMessages())
            text += std::string(message.text.GetString()) + "\n";
        return text;
    }

    int Drawn()
    {
        int drawn = -1;
        host.Evaluate("return drawn;", &drawn, AngelScript::asTYPEID_INT32);
        return drawn;
    }

    // An SVG document of side pixels holding filter and its content, in the test's folder; by
    // default one rectangle drawn through the filter.
    std::string WriteSVG(const char* name, int side, const std::string& filter, std::string content = "")
    {
        const std::string path = (folder.Path() / name).string();
        const std::string size = std::to_string(side);
        if (content.empty())
            content = "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"red\" filter=\"url(#f)\"/>";
        std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                            << "width=\"" << size << "\" height=\"" << size << "\"><filter id=\"f\">" << filter
                            << "</filter>" << content << "</svg>";
        return path;
    }

    AngelScriptEngine::CASEngine host;
    CoreUtilities::CMemMessageLog log;
    SkinTest::CTempSkinFolder folder;
    Graphics::CDIBBitmap target{Core::C2DSize(400, 300), 32};
    std::unique_ptr<Graphics::IDrawSurface> surface{target.CreateDrawSurface()};
};

// Each hostile drawing is refused with an exception naming what it costs; the ordinary ones beside
// them draw.
TEST_F(ScriptGraphicsCost, CostlyDrawingsAreRefusedAndOrdinaryOnesDraw)
{
    const std::string pixels = "a drawing whose pixels would take more than 0.5 s";
    const std::string filters = "LoadImageFile: the SVG image's filters would take too long";
    const std::string gradient = "Zq::Graphics::GradientDrawPattern@ g = c.patterns.NewRadialGradient(500, 500, 0, 500, "
                                 "500, 700); for (int i = 0; i < 20000; i++) g.AddColorStopRGB(i / 20000.0, i % 2, 0, 1);";
    const struct {
        const char* name;
        std::string code;
        std::string message; // empty: drawn without one
        int drawn;           // calls that drew (none when refused)
    } cases[] = {
        {"a fill with a gradient of 20000 stops on 2048 x 2048",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(2048, 2048); Zq::Graphics::Context@ c = b.BuildContext();" + gradient +
             "g.SelectAsSource(); c.path.Rectangle(0, 0, 2048, 2048); c.FillPath(); drawn++;",
         pixels, 0},
        {"a stroke with a gradient of 20000 stops on 1024 x 1024",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(1024, 1024); Zq::Graphics::Context@ c = b.BuildContext();" + gradient +
             "g.SelectAsSource(); c.settings.lineWidth = 20; c.path.Arc(512, 512, 400, 0, 360); c.StrokePath(); drawn++;",
         pixels, 0},
        {"a mask of 20000 stops painted on 1024 x 1024",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(1024, 1024); Zq::Graphics::Context@ c = b.BuildContext();" + gradient +
             "g.SelectAsMask(); c.PaintWithMask(); drawn++;",
         pixels, 0},
        {"an HSL blend painted on 4096 x 4096",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4096, 4096); Zq::Graphics::Context@ c = b.BuildContext();"
         "c.settings.blendMode = Zq::Graphics::BlendMode(25); c.Paint(); drawn++;",
         pixels, 0},
        {"a bitmap selected a sixteenth of its size with the best filter, painted at full size",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(2048, 2048); canvas.transform.Scale(1 / 16.0, 1 / 16.0);"
         "canvas.source.SetBitmap(b, 0, 0, Zq::Graphics::kExtendRepeat, Zq::Graphics::kFilterBest);"
         "canvas.transform.Scale(16, 16); canvas.Paint(); drawn++;",
         pixels, 0},
        {"300 fills of an empty path", "for (int i = 0; i < 300; i++) { canvas.FillPath(); drawn++; }",
         "", 300},
        {"an SVG image of 8000 x 8000 through a turbulence of 10 octaves",
         "Zq::Graphics::LoadImageFile(\"" +
             WriteSVG("turbulence.svg", 8000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"10\"/>") +
             "\"); drawn++;",
         filters, 0},
        {"an SVG image of 8000 x 8000 through a blur of 2000",
         "Zq::Graphics::LoadImageFile(\"" + WriteSVG("blur.svg", 8000, "<feGaussianBlur stdDeviation=\"2000\"/>") +
             "\"); drawn++;",
         filters, 0},
        {"an SVG image of 2000 x 2000 whose sheet filters 30 rectangles through a turbulence",
         "Zq::Graphics::LoadImageFile(\"" +
             WriteSVG("sheet.svg", 2000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"2\"/>",
                      "<style>rect { filter: url(#f) }</style>" + Repeat("<rect width=\"2000\" height=\"2000\"/>", 30)) +
             "\"); drawn++;",
         filters, 0},
        {"an SVG image of 2000 x 2000 that uses a filtered rectangle 30 times",
         "Zq::Graphics::LoadImageFile(\"" +
             WriteSVG("uses.svg", 2000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"2\"/>",
                      "<defs><rect id=\"r\" width=\"2000\" height=\"2000\" filter=\"url(#f)\"/></defs>" +
                          Repeat("<use xlink:href=\"#r\"/>", 30)) +
             "\"); drawn++;",
         filters, 0},
        // Ordinary drawings.
        {"a gradient of 2 stops filling 2048 x 2048",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(2048, 2048); Zq::Graphics::Context@ c = b.BuildContext();"
         "Zq::Graphics::GradientDrawPattern@ g = c.patterns.NewRadialGradient(500, 500, 0, 500, 500, 700);"
         "g.AddColorStopRGB(0, 1, 0, 0); g.AddColorStopRGB(1, 0, 0, 1); g.SelectAsSource();"
         "c.path.Rectangle(0, 0, 2048, 2048); c.FillPath(); drawn++;",
         "", 1},
        {"a multiplying paint and an HSL one on the canvas",
         "canvas.source.SetRGB(0.5, 0.2, 0.9); canvas.settings.blendMode = Zq::Graphics::kDrawOpMultiply; canvas.Paint();"
         "canvas.settings.blendMode = Zq::Graphics::BlendMode(25); canvas.Paint(); drawn++;",
         "", 1},
        {"a bitmap a sixteenth of its size with a good filter",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(2048, 2048); canvas.transform.Scale(1 / 16.0, 1 / 16.0);"
         "canvas.source.SetBitmap(b, 0, 0); canvas.Paint(); drawn++;",
         "", 1},
        {"an SVG image of 200 x 200 with a blur",
         "Zq::Graphics::Bitmap@ b = Zq::Graphics::LoadImageFile(\"" +
             WriteSVG("shadow.svg", 200, "<feGaussianBlur stdDeviation=\"4\"/>") + "\"); drawn += b.width / 200;",
         "", 1},
    };
    for (const auto& c : cases) {
        const std::string messages = RunOnCanvas(c.code);
        if (c.message.empty())
            EXPECT_EQ(messages, "") << c.name;
        else
            EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << "\n" << messages;
        EXPECT_EQ(Drawn(), c.drawn) << c.name;
    }
}

// Loops of calls each admitted alone, on what an earlier run made: the run's limit, far shorter than
// one call, passes in the first call, and the loop ends there, before its next call. Were the
// limit read only by the script's own steps, hundreds of calls would come first.
TEST_F(ScriptGraphicsCost, LoopsOfAdmittedDrawingsEndAtTheCallThatPassesTheTimeLimit)
{
    const struct {
        const char* name;
        std::string made;
        std::string loop;
    } cases[] = {
        {"300 fills of a star of 1001 edges on 1024 x 1024",
         "@keptBitmap = Zq::Graphics::CreateBitmap(1024, 1024); @kept = keptBitmap.BuildContext();"
         "for (int i = 0; i < 1001; i++) { double a = 6.283185307 * ((i * 499) % 1001) / 1001;"
         " kept.path.LineTo(512 + 500 * cos(a), 512 + 500 * sin(a)); }",
         "for (int i = 0; i < 300; i++) { kept.FillPath(); drawn++; }"},
        {"300 paints of 400 x 300 with a gradient of 2000 stops",
         "@keptBitmap = Zq::Graphics::CreateBitmap(400, 300); @kept = keptBitmap.BuildContext();"
         "Zq::Graphics::GradientDrawPattern@ g = kept.patterns.NewLinearGradient(0, 0, 400, 300);"
         "for (int i = 0; i < 2000; i++) g.AddColorStopRGB(i / 2000.0, i % 2, 0, 1); g.SelectAsSource();",
         "for (int i = 0; i < 300; i++) { kept.Paint(); drawn++; }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetRunTimeLimit(TestSupport::kHangLimit);
        ASSERT_EQ(RunOnCanvas(c.made), "");
        // A microsecond: not even a thousand of the pixels a call covers are drawn in it.
        host.SetRunTimeLimit(std::chrono::microseconds(1));
        const std::string messages = RunOnCanvas(c.loop);
        EXPECT_NE(messages.find("script timed out"), std::string::npos) << messages;
        host.SetRunTimeLimit(TestSupport::kHangLimit);
        EXPECT_LE(Drawn(), 1);
    }
}

} // namespace ScriptGraphicsCostTest
