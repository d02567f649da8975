// "Zq::Graphics": registered once per engine with the declarations scripts rely on; bitmaps drawn
// by scripts and saved as PNG; and objects that outlive their surface, which raise a script
// exception instead of reaching freed memory. Every suite runs with native and generic calls.

#include "appengine/script/ScriptGraphics.h"
#include "appengine/script/ScriptGraphicsObjects.h"
#include "appengine/script/ScriptModelTypes.h"
#include "core/diagnostics/MessageLog.h"
#include "graphics/Bitmap.h"
#include "graphics/ImageLoading.h"
#include "graphics/ScriptCanvasGraphics.h"
#include "scripting/engine/ASEngine.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace ScriptGraphicsTest {

using namespace Corvel;

std::string Messages(const CoreUtilities::CMemMessageLog& log)
{
    std::string text;
    for (const auto& message : log.GetMessages())
        text += std::string(message.text.GetString()) + "\n";
    return text;
}

// 0xAARRGGBB of a pixel of a 32-bit bitmap (premultiplied, as stored).
std::uint32_t PixelOf(const Graphics::IBitmap& bitmap, int x, int y)
{
    const Core::C2DSize size = bitmap.GetSize();
    const unsigned char* bits = bitmap.GetBits();
    if (!bits || x < 0 || y < 0 || x >= size.width || y >= size.height)
        return 0;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bits + static_cast<std::size_t>(y) * stride + x * 4, 4);
    return pixel;
}

class ScriptGraphics : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        AppEngine::SetGenericScriptCallsForced(GetParam());
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.ImportNamespace("Zq::Graphics"));
    }
    void TearDown() override
    {
        host.Shutdown();
        AppEngine::SetGenericScriptCallsForced(false);
        // Nothing the scripts made is left behind.
        EXPECT_EQ(AppEngine::ScriptGraphics::GetLiveScriptGraphicsObjects(), 0);
        EXPECT_EQ(AppEngine::ScriptGraphics::GetLiveScriptBitmapPixels(), 0);
    }

    // Runs code in a function of the module; the log's messages of the run.
    std::string Run(const std::string& code)
    {
        log.Clear();
        host.Execute(code.c_str(), &log);
        return Messages(log);
    }

    // Runs code drawing on surface, with a path, transform and clip of its own that end with it;
    // the log's messages of the run.
    std::string RunOn(Graphics::IDrawSurface& surface, const std::string& code)
    {
        cairo_t* cairo = static_cast<cairo_t*>(surface.GetInterface(Graphics::kCairoContextInterfaceId));
        cairo_save(cairo);
        cairo_new_path(cairo);
        Graphics::IDrawSurface* previous = Graphics::SetCurrentScriptSurface(&surface);
        std::string messages = Run(code);
        Graphics::SetCurrentScriptSurface(previous);
        cairo_restore(cairo);
        return messages;
    }

    // The picture a script saved in the test's folder, loaded again.
    std::unique_ptr<Graphics::IBitmap> Saved(const char* name)
    {
        bool alpha = false;
        Graphics::NativeBitmap handle = Graphics::LoadPNGFile((folder.Path() / name).c_str(), &alpha);
        return handle ? std::make_unique<Graphics::CBitmap>(handle) : nullptr;
    }

    std::string PathIn(const char* name) const { return (folder.Path() / name).string(); }

    AngelScriptEngine::CASEngine host;
    CoreUtilities::CMemMessageLog log;
    SkinTest::CTempSkinFolder folder;
};

TEST_P(ScriptGraphics, TheNamespaceIsRegisteredOncePerEngineWithItsDeclarations)
{
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    const AngelScript::asUINT types = engine->GetObjectTypeCount();
    EXPECT_TRUE(host.ImportNamespace("Zq::Graphics"));
    EXPECT_EQ(engine->GetObjectTypeCount(), types);
    EXPECT_STREQ(engine->GetDefaultNamespace(), "");

    // Scripts name the declarations as written, with their default arguments.
    engine->SetDefaultNamespace("Zq::Graphics");
    for (const char* declaration : {"Bitmap@ CreateBitmap(int, int, EPixelFormat)", "Bitmap@ LoadImageFile(const string&)",
                                    "bool SaveImageFile(const Bitmap&, const string&)", "Context@ GetCurrentContext()"}) {
        EXPECT_NE(engine->GetGlobalFunctionByDecl(declaration), nullptr) << declaration;
    }
    engine->SetDefaultNamespace("");
    EXPECT_EQ(Run("Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(10, 20);"
                  "Zq::Graphics::Context@ c = b.BuildContext();"
                  "c.settings.lineWidth = 2; c.settings.blendMode = Zq::Graphics::kDrawOpAdd;"
                  "c.source.SetBitmap(b); c.mask.SetRGBA(0, 0, 0, 1);"
                  "c.font.SelectFontFace(\"DejaVu Sans\"); c.font.SetFontSize(12);"
                  "Zq::Graphics::XYCoordinates size = c.font.GetTextSize(\"Wg\");"
                  "Zq::Graphics::Rectangle extents = c.font.GetTextExtents(\"Wg\", Zq::Graphics::kTextBoundaries);"
                  "if (size.x <= 0 || size.y <= 0 || extents.size.x <= 0 || extents.origin.y >= 0) print(\"no text size\");"
                  "c.transform.Translate(1, 1); c.transform.Scale(2, 2); c.transform.Rotate(90);"
                  "c.path.Text(\"a\"); c.path.NewSubPath(); c.path.Close(); c.path.Clear();"
                  "c.SaveState(); c.WriteText(\"x\"); c.PaintWithAlpha(0.5); c.ClipWithPath(); c.RestoreState();"),
              "");

    // The enums carry cairo's numbers.
    struct {
        const char* name;
        int value;
    } const values[] = {
        {"kDrawOpOver", 2},     {"kDrawOpXor", 11},       {"kDrawOpAdd", 12},          {"kDrawOpMultiply", 14},
        {"kDrawOpDifference", 23}, {"kExtendPad", 3},     {"kFilterGaussian", 5},      {"kFontSlantItalic", 1},
        {"kFontWeightBold", 1}, {"kTextAsTypographicLine", 1}, {"k8Bits", 8},          {"k24Bits", 24},
    };
    for (const auto& v : values) {
        int value = -1;
        ASSERT_TRUE(host.Evaluate((std::string("return int(Zq::Graphics::") + v.name + ");").c_str(), &value,
                                  AngelScript::asTYPEID_INT32, &log))
            << v.name << Messages(log);
        EXPECT_EQ(value, v.value) << v.name;
    }

    // Another engine gets its own registration.
    AngelScriptEngine::CASEngine other;
    ASSERT_TRUE(other.Setup());
    EXPECT_EQ(other.GetEngine()->GetTypeInfoByDecl("Zq::Graphics::Context"), nullptr);
    EXPECT_TRUE(other.ImportNamespace("Zq::Graphics"));
    EXPECT_NE(other.GetEngine()->GetTypeInfoByDecl("Zq::Graphics::Context"), nullptr);
    other.Shutdown();
}

TEST_P(ScriptGraphics, ABitmapDrawnByAScriptIsSavedAsPNGWhateverTheExtension)
{
    const std::string path = PathIn("picture.jpg");
    ASSERT_EQ(Run("Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(10, 20);"
                  "if (b.width != 10 || b.height != 20) print(\"size \" + b.width + \" x \" + b.height);"
                  "Zq::Graphics::Context@ c = b.BuildContext();"
                  "c.source.SetRGB(1, 0, 0); c.path.Rectangle(0, 0, 10, 10); c.FillPath();"
                  // The path stays after a stroke or fill: Clear starts a new figure.
                  "c.path.Clear(); c.path.Rectangle(0, 10, 10, 10);"
                  "Zq::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 10, 0);"
                  "g.AddColorStopRGB(0, 0, 0, 1); g.AddColorStopRGB(1, 0, 1, 0); g.SelectAsSource(); c.FillPath();"
                  "if (!Zq::Graphics::SaveImageFile(b, \"" +
                      path + "\")) print(\"not saved\");"),
              "");
    // What file(1) says of it (scripts/install-deps.sh installs it).
    if (std::system("command -v file > /dev/null") != 0) {
        std::printf("file(1) is missing: the saved file's type is not checked\n");
    } else {
        FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char description[256] = {};
        const std::size_t read = std::fread(description, 1, sizeof description - 1, pipe);
        pclose(pipe);
        EXPECT_NE(std::string(description, read).find("PNG image data, 10 x 20"), std::string::npos) << description;
    }

    const std::unique_ptr<Graphics::IBitmap> saved = Saved("picture.jpg");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(PixelOf(*saved, 5, 5), 0xFFFF0000u);
    // The gradient's two ends have its two colours.
    EXPECT_EQ(PixelOf(*saved, 0, 15) & 0xFFF0F0F0u, 0xFF0000F0u);
    EXPECT_EQ(PixelOf(*saved, 9, 15) & 0xFFF0F0F0u, 0xFF00F000u);

    // Loaded again by its lower-cased extension; an empty path or a missing file gives null.
    std::rename(path.c_str(), PathIn("picture.PNG").c_str());
    EXPECT_EQ(Run("Zq::Graphics::Bitmap@ b = Zq::Graphics::LoadImageFile(\"" + PathIn("picture.PNG") +
                  "\");"
                  "if (b is null || b.width != 10 || b.height != 20) print(\"not loaded\");"
                  "if (Zq::Graphics::LoadImageFile(\"\") !is null) print(\"empty path loaded\");"
                  "if (Zq::Graphics::LoadImageFile(\"" +
                  PathIn("missing.png") + "\") !is null) print(\"missing file loaded\");"),
              "");
}

TEST_P(ScriptGraphics, AnArcIsInDegreesAndStaysInThePathAfterItsStroke)
{
    ASSERT_EQ(Run("Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(100, 100);"
                  "Zq::Graphics::Context@ c = b.BuildContext();"
                  "c.source.SetRGB(1, 0, 0); c.settings.lineWidth = 2;"
                  "c.path.Arc(50, 50, 20, 0, 90); c.StrokePath();"
                  // The stroke kept the arc: the fill closes it into a quarter pie.
                  "c.path.LineTo(50, 50); c.source.SetRGB(0, 0, 1); c.FillPath();"
                  // Without a mask PaintWithMask paints like Paint.
                  "Zq::Graphics::Bitmap@ m = Zq::Graphics::CreateBitmap(4, 4);"
                  "Zq::Graphics::Context@ mc = m.BuildContext(); mc.source.SetRGB(0, 1, 0); mc.PaintWithMask();"
                  "Zq::Graphics::SaveImageFile(b, \"" +
                  PathIn("arc.png") + "\"); Zq::Graphics::SaveImageFile(m, \"" + PathIn("mask.png") + "\");"),
              "");
    const std::unique_ptr<Graphics::IBitmap> arc = Saved("arc.png");
    ASSERT_NE(arc, nullptr);
    // Degrees: 0 to 90 runs clockwise on screen from (70,50) to (50,70); the pie lies between.
    EXPECT_EQ(PixelOf(*arc, 60, 60), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(*arc, 40, 40), 0u);
    EXPECT_EQ(PixelOf(*arc, 60, 40), 0u);
    const std::unique_ptr<Graphics::IBitmap> mask = Saved("mask.png");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(PixelOf(*mask, 2, 2), 0xFF00FF00u);
}

TEST_P(ScriptGraphics, ObjectsThatOutliveTheirSurfaceRaiseAScriptExceptionInstead)
{
    const struct {
        const char* code;
        const char* exception;
    } cases[] = {
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); Zq::Graphics::Context@ c = b.BuildContext();"
         "@b = null; c.Paint();",
         "the Bitmap this Context draws into was released"},
        {"Zq::Graphics::DrawPath@ p; { Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4);"
         "@p = b.BuildContext().path; } p.MoveTo(1, 1);",
         "the Bitmap this Context draws into was released"},
        {"Zq::Graphics::DrawPatternSelect@ s; { Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4);"
         "@s = b.BuildContext().source; } s.SetRGB(1, 0, 0);",
         "the Bitmap this Context draws into was released"},
        {"Zq::Graphics::DrawPattern@ p; { Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4);"
         "@p = b.BuildContext().patterns.NewRGB(1, 0, 0); } p.SelectAsSource();",
         "the Bitmap this Context draws into was released"},
        {"Zq::Graphics::GetCurrentContext().Paint();", "GetCurrentContext draws only during the render call"},
        {"Zq::Graphics::GetCurrentContext().path.MoveTo(0, 0);", "GetCurrentContext draws only during the render call"},
        // Sizes outside the graphics module's limits, and depths it has no format for.
        {"Zq::Graphics::CreateBitmap(0, 5);", "a size of 0 x 5 pixels is refused"},
        {"Zq::Graphics::CreateBitmap(5, -1);", "a size of 5 x -1 pixels is refused"},
        {"Zq::Graphics::CreateBitmap(16385, 1);", "a size of 16385 x 1 pixels is refused"},
        {"Zq::Graphics::CreateBitmap(4, 4, Zq::Graphics::EPixelFormat(7));", "no pixel format of 7 bits"},
        // Restores never pass the script's own saves; saves are bounded.
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); b.BuildContext().RestoreState();", "RestoreState without a SaveState"},
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); Zq::Graphics::Context@ c = b.BuildContext(); for (int i = 0; i < 2000; i++) "
         "c.SaveState();",
         "SaveState nested deeper than 1024 states"},
        // Numbers cairo would keep as an error for good, or would not expect.
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); Zq::Graphics::Context@ c = b.BuildContext(); double inf = 1e308 * 10;"
         "c.path.LineTo(inf - inf, 0);",
         "a number that is not finite"},
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); b.BuildContext().transform.Scale(0, 1);", "Scale by zero"},
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); b.BuildContext().settings.blendMode = Zq::Graphics::BlendMode(99);",
         "99 is not a BlendMode"},
        {"Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(4, 4); b.BuildContext().patterns.NewRGB(0, 0, 0).SetExtend(Zq::Graphics::PatternExtend(-1));",
         "-1 is not a PatternExtend"},
    };
    for (const auto& c : cases) {
        const std::string messages = Run(c.code);
        EXPECT_NE(messages.find("Exception: Zq::Graphics:"), std::string::npos) << c.code << "\n" << messages;
        EXPECT_NE(messages.find(c.exception), std::string::npos) << c.code << "\n" << messages;
    }
    // A bitmap over the budget of all scripts' bitmaps is refused, and the refusal frees nothing
    // the scripts still hold.
    EXPECT_NE(Run("array<Zq::Graphics::Bitmap@> all; for (int i = 0; i < 5; i++) "
                  "all.insertLast(Zq::Graphics::CreateBitmap(4096, 4096));")
                  .find("would hold more than 64 M pixels"),
              std::string::npos);
}

// cairo's time grows with the turns of an arc, the size in pixels of what it draws and the segments
// of a path, and a script's budget cannot stop it: the arguments are bounded before cairo sees them.
TEST_P(ScriptGraphics, ArgumentsThatWouldHoldCairoForeverAreBoundedFirst)
{
    const char* const bitmap = "Zq::Graphics::Bitmap@ b = Zq::Graphics::CreateBitmap(100, 100);"
                               "Zq::Graphics::Context@ c = b.BuildContext();";
    const struct {
        const char* code;
        const char* exception; // null: none
    } cases[] = {
        {"c.path.Arc(10, 10, 1e300, 0, 90);", "a radius longer than 262144 pixels"},
        {"c.path.ArcNegative(10, 10, -1e300, 0, 90);", "a radius longer than 262144 pixels"},
        {"c.transform.Scale(1000, 1000); c.path.Arc(10, 10, 300, 0, 90);", "a radius longer than 262144 pixels"},
        {"c.path.MoveTo(1e300, 0);", "a point lies more than 262144 pixels"},
        {"c.path.MoveTo(0, 0); c.path.CurveTo(0, 0, 0, -3e5, 10, 10);", "a point lies more than 262144 pixels"},
        {"c.path.MoveTo(0, 0); for (int i = 0; i < 100; i++) c.path.RelLineTo(1e4, 0);", "a point lies more than 262144 pixels"},
        {"c.path.Rectangle(0, 0, 1e6, 10);", "a point lies more than 262144 pixels"},
        {"c.transform.Translate(-1e9, 0);", "a point lies more than 262144 pixels"},
        {"c.settings.lineWidth = 1e12;", "a line width longer than 262144 pixels"},
        {"c.patterns.NewRadialGradient(0, 0, 1e30, 5, 5, 1);", "a radius longer than 262144 pixels"},
        {"c.transform.Scale(1e-200, 1e-200);", "Scale to a unit below"},
        {"c.transform.Scale(1e5, 1e5); c.transform.Scale(1e5, 1);", "Scale to a unit below"},
        {"c.path.RelLineTo(1, 1);", "a relative step without a current point"},
        {"for (int i = 0; i < 200000; i++) c.path.LineTo(i % 100, 5);", "a path of more than 100000 segments"},
        {"for (int i = 0; i < 20000; i++) c.path.Arc(50, 50, 10, 0, 720);", "a path of more than 100000 segments"},
        {"string s = \"x\"; for (int i = 0; i < 12; i++) s += s; c.path.Text(s);", "a path of more than 100000 segments"},
        // Glyphs are drawn as pictures of the font's size in pixels.
        {"c.font.SetFontSize(1e5);", "a font size above 1024 pixels"},
        {"c.font.SetFontSize(100); c.transform.Scale(100, 100); c.WriteText(\"Wg\");", "a font size above 1024 pixels"},
        {"c.font.SetFontSize(100); c.transform.Scale(100, 100); c.font.GetTextSize(\"Wg\");", "a font size above 1024 pixels"},
        {"c.font.SetFontSize(500); string s = \"abcdefghij\"; for (int i = 0; i < 5; i++) s += s; c.WriteText(s);",
         "a text whose glyphs would cover more than 64 M pixels"},
        // Within the bounds: a full path, cleared, takes as many again.
        {"for (int i = 0; i < 60000; i++) c.path.LineTo(i % 100, 5); c.path.Clear();"
         "for (int i = 0; i < 60000; i++) c.path.LineTo(i % 100, 5); c.StrokePath();",
         nullptr},
        {"c.transform.Scale(0.001, 0.001); c.path.Arc(5e4, 5e4, 2e4, 0, 1e300); c.StrokePath();", nullptr},
    };
    for (const auto& c : cases) {
        const std::string messages = Run(std::string(bitmap) + c.code);
        if (c.exception) {
            EXPECT_NE(messages.find(c.exception), std::string::npos) << c.code << "\n" << messages;
        } else {
            EXPECT_EQ(messages, "") << c.code;
        }
    }
}

// An arc of many turns keeps one turn and the remainder: the same picture from a path of a few
// curves. The contexts of one render call share their canvas path's count.
TEST_P(ScriptGraphics, AnArcOfManyTurnsKeepsOneTurnAndTheRemainder)
{
    Graphics::CDIBBitmap target(Core::C2DSize(100, 100), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    ASSERT_NE(surface, nullptr);
    auto* cairo = static_cast<cairo_t*>(surface->GetInterface(Graphics::kCairoContextInterfaceId));
    ASSERT_NE(cairo, nullptr);
    const auto pathElements = [&] {
        cairo_path_t* path = cairo_copy_path(cairo);
        const int count = path->num_data;
        cairo_path_destroy(path);
        return count;
    };
    Graphics::IDrawSurface* previous = Graphics::SetCurrentScriptSurface(surface.get());
    const struct {
        const char* arc;
        int maxElements;
    } arcs[] = {
        {"Arc(50, 50, 20, 0, 1e7)", 64},
        {"ArcNegative(50, 50, 20, 1e7, -1e7)", 64},
        {"Arc(50, 50, 20, 1e300, -1e300)", 64},
    };
    for (const auto& arc : arcs) {
        cairo_new_path(cairo);
        EXPECT_EQ(Run(std::string("Zq::Graphics::GetCurrentContext().path.") + arc.arc + ";"), "") << arc.arc;
        EXPECT_LE(pathElements(), arc.maxElements) << arc.arc;
    }
    cairo_new_path(cairo);
    EXPECT_EQ(Run("Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, 0);"
                  "c.settings.lineWidth = 4; c.path.Arc(50, 50, 20, 30, 30 + 3600 * 1000); c.StrokePath();"),
              "");
    // Every quarter of the circle is drawn, and nothing off it.
    for (const auto& [x, y] : {std::pair{70, 50}, std::pair{50, 70}, std::pair{30, 50}, std::pair{50, 30}})
        EXPECT_EQ(PixelOf(target, x, y), 0xFFFF0000u) << x << "," << y;
    EXPECT_EQ(PixelOf(target, 50, 50), 0u);
    // A second context of the same render call continues the first one's count.
    EXPECT_NE(Run("Zq::Graphics::Context@ a = Zq::Graphics::GetCurrentContext();"
                  "Zq::Graphics::Context@ b = Zq::Graphics::GetCurrentContext(); a.path.Clear();"
                  "for (int i = 0; i < 60000; i++) { a.path.LineTo(1, 1); b.path.LineTo(2, 2); }")
                  .find("a path of more than 100000 segments"),
              std::string::npos);
    Graphics::SetCurrentScriptSurface(previous);
}

// cairo flattens curves and arcs by their length in pixels, and intersects every drawing with the
// clips in force: a canvas path is bounded by the segments cairo makes of it and by its length in
// pixels of the target, clips included, with tighter bounds for the clips. Scripts that would hold
// cairo for many seconds within a bound on the number of calls end at once with an exception;
// ordinary drawing within the bounds still draws.
TEST_P(ScriptGraphics, CanvasPathsAreBoundedByTheWorkCairoDoesForThem)
{
    Graphics::CDIBBitmap target(Core::C2DSize(400, 300), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    ASSERT_NE(surface, nullptr);
    const std::string context = "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, 0);";
    const struct {
        const char* code;
        const char* exception; // null: none
    } cases[] = {
        {"c.path.MoveTo(200, 150); for (int i = 0; i < 33000; i++) { double s = i % 2 == 0 ? 1 : -1;"
         " c.path.CurveTo(200 + s * 250000, -250000, 200 - s * 250000, 250000, 200, 150); } c.StrokePath();",
         "a path longer than 4000000 pixels"},
        {"c.transform.Scale(100, 100); c.path.MoveTo(2, 1.5);"
         "for (int i = 0; i < 33000; i++) c.path.CurveTo(2 + i % 2, 1, 2, 2 + i % 3, 2, 1.5); c.FillPath();",
         "a path of more than 100000 segments"},
        {"for (int i = 0; i < 9999; i++) c.path.Arc(250200, 150, 250000, 0, 360); c.StrokePath();",
         "a path longer than 4000000 pixels"},
        {"for (int i = 0; i < 9999; i++) { c.path.NewSubPath(); c.path.Arc(200, 150, 3000, i, i + 360); } c.FillPath();",
         "a path of more than 100000 segments"},
        {"c.path.MoveTo(0, 0); for (int i = 0; i < 99998; i++) c.path.LineTo(i % 2 == 0 ? 400 : 0, (i * 37) % 300);"
         "c.ClipWithPath(); c.ClipWithPath(); c.Paint();",
         "a path longer than 4000000 pixels"},
        {"c.path.MoveTo(0, 0); for (int i = 0; i < 2500; i++) c.path.LineTo(i % 2 == 0 ? 3 : 0, (i * 37) % 3);"
         "c.ClipWithPath(); c.ClipWithPath(); c.Paint();",
         "clips of more than 2000 segments"},
        {"for (int i = 0; i < 30; i++) { c.path.Clear(); c.path.Rectangle(i, i, 300, 200); c.path.Arc(200, 150, 9000, 0, 360);"
         " c.ClipWithPath(); }",
         "clips of more than 2000 segments"},
        {"c.path.MoveTo(0, 0); c.path.LineTo(200000, 0); c.path.LineTo(200000, 10); c.path.Close();"
         "c.path.MoveTo(0, 0); for (int i = 0; i < 18; i++) { c.path.LineTo(200000, 20); c.path.Close(); } c.StrokePath();",
         "a path longer than 4000000 pixels"},
        // Within the bounds: a spectrum of 4096 points, circles, a text and a clip for each of many
        // cells, each taken back by its RestoreState.
        {"c.path.MoveTo(0, 300); for (int i = 0; i < 4096; i++) c.path.LineTo(i * 400.0 / 4096, 80 + (i * 37) % 140);"
         "c.StrokePath(); c.path.Clear();"
         "for (int i = 0; i < 200; i++) { c.path.NewSubPath(); c.path.Arc(20 + i % 20 * 18, 20 + i / 20 * 25, 8, 0, 360); }"
         "c.FillPath(); c.path.Clear(); c.path.MoveTo(10, 290); c.path.Text(\"Spectrum 20 Hz - 20 kHz\"); c.FillPath();"
         "for (int i = 0; i < 1000; i++) { c.SaveState(); c.path.Clear(); c.path.Rectangle(i % 40 * 10, i / 40 * 10, 8, 8);"
         " c.ClipWithPath(); c.Paint(); c.RestoreState(); }",
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string messages = RunOn(*surface, context + c.code);
        if (c.exception) {
            EXPECT_NE(messages.find(c.exception), std::string::npos) << c.code << "\n" << messages;
        } else {
            EXPECT_EQ(messages, "") << c.code;
            EXPECT_EQ(PixelOf(target, 395, 245), 0xFFFF0000u) << "the last cell was painted";
        }
    }
}

// Points for the canvas cases: count random points in a square of side pixels at (100, 50), a
// star of count points each joined to the one about half a turn on, a zigzag of count lines from
// side to side, a spiral of count points and a plot of count random levels.
std::string RandomLine(int count, int side)
{
    return "uint s = 7; c.path.MoveTo(100, 50); for (int i = 0; i < " + std::to_string(count) +
           "; i++) { s = s * 1103515245 + 12345; double x = 100 + (s >> 8) % " + std::to_string(side * 100) +
           " / 100.0; s = s * 1103515245 + 12345; c.path.LineTo(x, 50 + (s >> 8) % " + std::to_string(side * 100) +
           " / 100.0); }";
}

std::string StarLine(int count)
{
    const std::string n = std::to_string(count);
    return "for (int i = 0; i < " + n + "; i++) { double a = 6.283185307 * ((i * (" + n + " / 2 - 1)) % " + n + ") / " +
           n + "; c.path.LineTo(200 + 140 * cos(a), 150 + 140 * sin(a)); }";
}

// From side to side of a strip of width pixels, down (no crossings) or at scattered heights.
std::string ZigzagLine(int count, int width, bool scattered)
{
    const std::string y = scattered ? "(i * 37) % 300" : "300.0 * i / " + std::to_string(count);
    return "for (int i = 0; i < " + std::to_string(count) + "; i++) c.path.LineTo(i % 2 == 0 ? 0 : " +
           std::to_string(width) + ", " + y + ");";
}

std::string SpiralLine(int count)
{
    return "for (int i = 0; i < " + std::to_string(count) + "; i++) c.path.LineTo(200 + 140.0 * i / " +
           std::to_string(count) + " * cos(i * 0.05), 150 + 140.0 * i / " + std::to_string(count) + " * sin(i * 0.05));";
}

std::string PlotLine(int count)
{
    return "uint s = 3; for (int i = 0; i < " + std::to_string(count) + "; i++) { s = s * 1103515245 + 12345;"
           " c.path.LineTo(400.0 * i / " + std::to_string(count) + ", 80 + (s >> 8) % 14000 / 100.0); }";
}

int CountPaintedPixels(const Graphics::IBitmap& bitmap)
{
    int painted = 0;
    for (int y = 0; y < bitmap.GetSize().height; ++y)
        for (int x = 0; x < bitmap.GetSize().width; ++x)
            painted += PixelOf(bitmap, x, y) != 0 ? 1 : 0;
    return painted;
}

// Within the bounds on segments and length, edges that cross each other in a small area hold
// cairo's sweep for seconds: such paths end at once with an exception naming the bound, while
// ordinary drawings, some with thousands of edges, still draw.
TEST_P(ScriptGraphics, PathsWhoseEdgesCrossTooOftenEndWithAnExceptionAndOrdinaryOnesDraw)
{
    Graphics::CDIBBitmap target(Core::C2DSize(400, 300), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    ASSERT_NE(surface, nullptr);
    const std::string context = "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, 0);";
    const std::string tooOften = "a path whose edges are too many or cross too often to draw within 0.5 s";
    const std::string clipsTooOften = "clips whose edges are too many or cross too often to draw within 0.1 s";
    const struct {
        std::string code;
        std::string exception; // empty: none
    } cases[] = {
        {RandomLine(30000, 200) + "c.FillPath();", tooOften},
        {RandomLine(30000, 200) + "c.StrokePath();", tooOften},
        {RandomLine(30000, 20) + "c.FillPath();", tooOften},
        {RandomLine(10000, 200) + "c.settings.lineWidth = 8; c.StrokePath();", tooOften},
        {StarLine(10001) + "c.FillPath();", tooOften},
        {StarLine(3001) + "c.StrokePath();", tooOften},
        {ZigzagLine(20000, 40, true) + "c.FillPath();", tooOften},
        {SpiralLine(99000) + "c.StrokePath();", tooOften},
        {PlotLine(65536) + "c.StrokePath();", tooOften},
        {StarLine(1999) + "c.ClipWithPath(); for (int i = 0; i < 100; i++) c.Paint();", clipsTooOften},
        // A clip of more than one rectangle makes cairo intersect every fill and stroke with it,
        // in time that grows much faster with their crossings: these paths alone would draw.
        {"c.path.Arc(200, 150, 100, 0, 360); c.ClipWithPath(); c.path.Clear();" + RandomLine(3000, 200) + "c.FillPath();",
         tooOften},
        {"for (int i = 0; i < 200; i++) c.path.Rectangle(10 + i % 20 * 19, 10 + i / 20 * 14, 15.5, 10.5);"
         "c.ClipWithPath(); c.path.Clear();" + RandomLine(3000, 200) + "c.StrokePath();",
         tooOften},
        {StarLine(1001) + "c.ClipWithPath(); c.path.Clear(); c.path.Rectangle(0, 0, 10, 10); c.FillPath();", clipsTooOften},
        // Ordinary drawings.
        {"c.path.Rectangle(50.5, 50.5, 300, 200); c.ClipWithPath(); c.path.Clear();" + RandomLine(3000, 200) +
             "c.FillPath();",
         ""},
        {"c.SaveState(); c.path.Arc(200, 150, 100, 0, 360); c.ClipWithPath(); c.RestoreState(); c.path.Clear();" +
             RandomLine(3000, 200) + "c.FillPath();",
         ""},
        {"c.path.Arc(200, 150, 140, 0, 360); c.ClipWithPath(); c.path.Clear();"
         "for (int i = 0; i < 25; i++) { c.path.MoveTo(4, 12 + i * 12); c.path.Text(\"Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71\"); }"
         "c.FillPath();",
         ""},
        {PlotLine(4096) + "c.settings.lineWidth = 8; c.StrokePath();", ""},
        {"for (int i = 0; i < 2000; i++) { c.path.Rectangle(i % 50 * 8, i / 50 * 7.5, 6, 5); c.path.NewSubPath();"
         " c.path.Arc(i % 50 * 8 + 3, i / 50 * 7.5 + 2.5, 2, 0, 360); } c.FillPath(); c.settings.lineWidth = 8; c.StrokePath();",
         ""},
        {"for (int i = 0; i < 25; i++) { c.path.MoveTo(4, 12 + i * 12); c.path.Text(\"Gain 0.0 dB  Cutoff 1000 Hz  Q 0.71\"); }"
         "c.FillPath(); c.settings.lineWidth = 4; c.StrokePath();",
         ""},
        {"Zq::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 400, 300); g.AddColorStopRGB(0, 1, 0, 0);"
         "g.AddColorStopRGB(1, 0, 0, 1); g.SelectAsSource(); c.path.Arc(200, 150, 140, 0, 360); c.FillPath();",
         ""},
        {RandomLine(1000, 200) + "c.StrokePath(); c.FillPath();", ""},
        {StarLine(1001) + "c.FillPath(); c.StrokePath();", ""},
        {ZigzagLine(9000, 400, false) + "c.FillPath(); c.StrokePath();", ""},
        {SpiralLine(20000) + "c.settings.lineWidth = 3; c.StrokePath();", ""},
        {"c.path.Arc(200, 150, 140, 0, 360); c.ClipWithPath(); c.path.Clear(); for (int i = 0; i < 200; i++) {"
         " c.path.Rectangle(i % 20 * 20, i / 20 * 30, 16, 24); c.FillPath(); c.path.Clear(); }",
         ""},
    };
    for (const auto& c : cases) {
        cairo_t* cairo = static_cast<cairo_t*>(surface->GetInterface(Graphics::kCairoContextInterfaceId));
        cairo_save(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cairo);
        cairo_restore(cairo);
        const std::string messages = RunOn(*surface, context + c.code);
        surface->Flush();
        const std::string shape = c.code.substr(0, 100);
        if (c.exception.empty()) {
            EXPECT_EQ(messages, "") << shape;
            EXPECT_GT(CountPaintedPixels(target), 2000) << shape;
        } else {
            EXPECT_NE(messages.find(c.exception), std::string::npos) << shape << "\n" << messages;
        }
    }
}

TEST_P(ScriptGraphics, AContextKeptFromAnEarlierRenderCallNeverReachesTheNewSurface)
{
    Graphics::CDIBBitmap target(Core::C2DSize(8, 8), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(host.AddScriptSection("canvas", "Zq::Graphics::Context@ kept;"
                                                "void Render() { @kept = Zq::Graphics::GetCurrentContext(); kept.Paint(); }"
                                                "void Later() { kept.source.SetRGB(1, 0, 0); kept.Paint(); }"));
    ASSERT_TRUE(host.Build(&log)) << Messages(log);

    Graphics::IDrawSurface* previous = Graphics::SetCurrentScriptSurface(surface.get());
    EXPECT_EQ(Run("Render();"), "");
    Graphics::SetCurrentScriptSurface(previous);
    // The next render call draws on a surface at the same address: the kept context is stale all the same.
    previous = Graphics::SetCurrentScriptSurface(surface.get());
    EXPECT_NE(Run("Later();").find("GetCurrentContext draws only during the render call"), std::string::npos);
    Graphics::SetCurrentScriptSurface(previous);
    EXPECT_EQ(PixelOf(target, 4, 4), 0xFF000000u) << "only the first call painted (black)";
    EXPECT_EQ(Run("@kept = null;"), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptGraphics, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Generic" : "Native"; });

} // namespace ScriptGraphicsTest
