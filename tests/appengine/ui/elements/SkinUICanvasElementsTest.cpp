// svg and CANVAS: inline SVG markup drawn as a picture sized by its content or by the element,
// with the element's attributes on the picture's root; canvases drawn by their render scripts, and
// canvases without a script engine.

#include "appengine/FakeScriptEngine.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/diagnostics/MessageLog.h"
#include "graphics/CairoDrawSurface.h"
#include "gui/widgets/LightWidgets.h"

#include "SkinTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Named, so that its helpers stay apart from the other files of a batched build.
namespace CanvasElementsTest {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;

constexpr std::uint32_t kBlack = 0xFF000000u, kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u;

// content at the top-left corner of a black skin of 100 x 100 units.
std::string TopLeftSkin(const std::string& content)
{
    return "<SKIN width=\"100\" height=\"100\" background_color=\"#000000\"><COLUMN width=\"100\" height=\"100\" "
           "internal_v_align=\"top\"><ROW h_align=\"left\">" +
           content + "</ROW></COLUMN></SKIN>";
}

struct CLoaded {
    explicit CLoaded(const std::string& content, double scale = 1.0)
    {
        widget.SetScale(scale);
        loaded = widget.LoadString(TopLeftSkin(content).c_str());
    }
    std::string Log() const { return SkinTest::LogLines(log, false); }

    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

const char* const kBlueSquare = "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#0000FF\"/>";

TEST(SkinUISvg, ARectFilledBlueIsBlueAtItsCentreAtTheSizeOfItsPictureOrOfTheElement)
{
    struct Case {
        const char* attributes;
        double scale;
        int size;  // pixels of the square widget
        int rect;  // pixels of the square picture in it
        int inset; // margin in pixels before the picture
    } cases[] = {
        {"", 1.0, 10, 10, 0},
        {"", 2.0, 20, 20, 0},
        {"scaling=\"3\"", 1.0, 30, 30, 0},
        // A larger element gives the picture more room in its own units; nothing is stretched.
        {"width=\"40\" height=\"40\"", 1.0, 40, 10, 0},
        {"width=\"40\" height=\"40\"", 2.0, 80, 20, 0},
        // The margins are space around the picture, counted in the widget's size.
        {"margin=\"5\"", 1.0, 20, 10, 5},
        {"margin=\"5\"", 2.0, 40, 20, 10},
        {"h_margin=\"5\" v_margin=\"0\"", 1.0, 0, 10, 5},
    };
    for (const Case& c : cases) {
        CLoaded skin(std::string("<svg ") + c.attributes + ">" + kBlueSquare + "</svg>", c.scale);
        SCOPED_TRACE(std::string(c.attributes) + " at " + std::to_string(c.scale));
        ASSERT_TRUE(skin.loaded) << skin.Log();
        EXPECT_EQ(skin.Log(), "");
        const int centre = c.inset + c.rect / 2, last = c.inset + c.rect - 1;
        if (c.size > 0) {
            const std::string dump = skin.widget.DumpTree();
            const std::string size = std::to_string(c.size);
            EXPECT_NE(dump.find("at 0,0 size " + size + "x" + size), std::string::npos) << dump;
            EXPECT_EQ(skin.widget.GetPixel(centre, centre), kBlue);
            EXPECT_EQ(skin.widget.GetPixel(last, last), kBlue);
            EXPECT_EQ(skin.widget.GetPixel(last + 1, centre), kBlack);
            EXPECT_EQ(skin.widget.GetPixel(centre, last + 1), kBlack);
        } else {
            // Margins on one axis only: 20 x 10.
            EXPECT_NE(skin.widget.DumpTree().find("at 0,0 size 20x10"), std::string::npos) << skin.widget.DumpTree();
            EXPECT_EQ(skin.widget.GetPixel(centre, 5), kBlue);
            EXPECT_EQ(skin.widget.GetPixel(last + 1, 5), kBlack);
        }
        if (c.inset > 0) {
            EXPECT_EQ(skin.widget.GetPixel(c.inset - 1, 5 + c.inset / 2), kBlack);
            EXPECT_EQ(skin.widget.GetPixel(c.inset, 5 + c.inset / 2), kBlue);
        }
    }
}

TEST(SkinUISvg, TheElementsAttributesReachThePicturesRoot)
{
    // viewBox and fill are the SVG root's: the 10-unit view shows its left half blue over 40 units.
    CLoaded skin("<svg width=\"40\" height=\"40\" viewBox=\"0 0 10 10\" fill=\"#0000FF\">"
                 "<rect width=\"5\" height=\"10\"/></svg>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(10, 20), kBlue);
    EXPECT_EQ(skin.widget.GetPixel(19, 39), kBlue);
    EXPECT_EQ(skin.widget.GetPixel(21, 20), kBlack);
}

TEST(SkinUISvg, OpacityFadesThePictureOnce)
{
    for (const char* opacity : {"0.5", "50%"}) {
        CLoaded skin(std::string("<svg opacity=\"") + opacity + "\">" + kBlueSquare + "</svg>");
        ASSERT_TRUE(skin.loaded) << skin.Log();
        const std::uint32_t pixel = skin.widget.GetPixel(5, 5);
        // Half of the blue over black; faded twice it would be a quarter.
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 128, 2) << opacity << std::hex << " " << pixel;
        EXPECT_EQ(pixel & 0xFFFF00u, 0u);
    }
}

TEST(SkinUISvg, PictureElementsKeepTheirAttributesAndNesting)
{
    // A group's transform and a nested element's attributes survive being written back.
    CLoaded skin("<svg width=\"20\" height=\"10\"><g transform=\"translate(10,0)\"><rect width=\"10\" height=\"10\" "
                 "style=\"fill:#0000FF\"/></g></svg><WIDGET width=\"10\" height=\"10\" background_color=\"#FF0000\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kBlack);
    EXPECT_EQ(skin.widget.GetPixel(15, 5), kBlue);
    // The svg element closes its own level: the next widget is its sibling in the row.
    EXPECT_EQ(skin.widget.GetPixel(25, 5), kRed);
}

// A skin whose render scripts draw: each canvas runs its script on the canvas surface, in the
// canvas colour and scale.
TEST(SkinUICanvas, ARenderScriptDrawsOnTheCanvasAtItsScale)
{
    const std::string fill = "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.source.SetRGB(1, 0, 0);"
                             "c.path.Rectangle(0, 0, 20, 10); c.FillPath();";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CLoaded skin("<CANVAS width=\"20\" height=\"10\" render_script=\"" + fill + "\"/>", scale);
        ASSERT_TRUE(skin.loaded) << skin.Log();
        EXPECT_EQ(skin.Log(), "");
        const int s = static_cast<int>(scale);
        EXPECT_EQ(skin.widget.GetPixel(10 * s, 5 * s), kRed);
        EXPECT_EQ(skin.widget.GetPixel(20 * s - 1, 10 * s - 1), kRed);
        EXPECT_EQ(skin.widget.GetPixel(20 * s + 1, 5 * s), kBlack);
        EXPECT_EQ(skin.widget.GetPixel(10 * s, 10 * s + 1), kBlack);
    }

    // The script starts in the canvas's text colour; a stroked line has ink on it and none beside.
    CLoaded line("<CANVAS width=\"40\" height=\"20\" text_color=\"#0000FF\" render_script=\""
                 "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext(); c.settings.lineWidth = 2;"
                 "c.path.MoveTo(0, 10); c.path.LineTo(40, 10); c.StrokePath();\"/>");
    ASSERT_TRUE(line.loaded) << line.Log();
    EXPECT_EQ(line.widget.GetPixel(20, 9), kBlue);
    EXPECT_EQ(line.widget.GetPixel(20, 10), kBlue);
    EXPECT_EQ(line.widget.GetPixel(20, 6), kBlack);
    EXPECT_EQ(line.widget.GetPixel(20, 13), kBlack);

    // A gradient's two ends have its two colours.
    CLoaded gradient("<CANVAS width=\"40\" height=\"10\" render_script=\""
                     "Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext();"
                     "Zq::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 40, 0);"
                     "g.AddColorStopRGB(0, 1, 0, 0); g.AddColorStopRGB(1, 0, 0, 1); g.SelectAsSource();"
                     "c.path.Rectangle(0, 0, 40, 10); c.FillPath();\"/>");
    ASSERT_TRUE(gradient.loaded) << gradient.Log();
    EXPECT_EQ(gradient.widget.GetPixel(0, 5) & 0xFFF000F0u, 0xFFF00000u);
    EXPECT_EQ(gradient.widget.GetPixel(39, 5) & 0xFFF000F0u, 0xFF0000F0u);
}

TEST(SkinUICanvas, AContextKeptForTheNextDrawRaisesAScriptExceptionAndTheSkinDrawsOn)
{
    CLoaded skin("<SCRIPT script=\"Zq::Graphics::Context@ kept;\"/>"
                 "<CANVAS width=\"10\" height=\"10\" render_script=\"if (kept is null) @kept = "
                 "Zq::Graphics::GetCurrentContext(); kept.source.SetRGB(1, 0, 0); kept.Paint();\"/>"
                 "<WIDGET width=\"10\" height=\"10\" background_color=\"#0000FF\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kRed);
    skin.widget.Redraw();
    EXPECT_NE(skin.Log().find("Exception: Zq::Graphics: this Context has no surface"), std::string::npos)
        << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kBlack);
    EXPECT_EQ(skin.widget.GetPixel(15, 5), kBlue);
}

// Records the texts drawn on it, as they are handed to cairo.
class CTextRecordingSurface : public Graphics::CairoDrawSurface {
public:
    explicit CTextRecordingSurface(cairo_t* context) : CairoDrawSurface(context) {}
    void WriteText(const char* utf8) override
    {
        texts.emplace_back(utf8 ? utf8 : "");
        CairoDrawSurface::WriteText(utf8);
    }
    std::vector<std::string> texts;
};

// The texts the skin's widgets draw, drawn anew on a surface of size pixels.
std::vector<std::string> TextsDrawn(CLoaded& skin, int width, int height)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* context = cairo_create(image);
    std::vector<std::string> texts;
    {
        CTextRecordingSurface surface(context);
        if (GUI::ILightWidget* root = skin.widget.GetSkinRoot())
            root->GetRecursiveGraphics().Draw(surface);
        texts = surface.texts;
    }
    cairo_destroy(context);
    cairo_surface_destroy(image);
    return texts;
}

// A render script that does not compile (it reads an object it does not require) fails its canvas
// alone: the skin loads, the compiler's error is a warning of the log, and each canvas of that
// script shows the error in one line where it is, in its text colour, cut at its edge; the widget
// beside it draws as before.
TEST(SkinUICanvas, ARenderScriptThatDoesNotCompileShowsItsErrorWhereTheCanvasIsAndTheSkinStays)
{
    CLoaded skin("<COLLECTION id=\"meters\" count=\"2\" max_count=\"2\"><CANVAS width=\"40\" height=\"20\" "
                 "text_color=\"#FFFFFF\" render_script=\"double level = dsp.output0;\"/></COLLECTION>"
                 "<WIDGET width=\"10\" height=\"20\" background_color=\"#FF0000\"/>");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::string log = skin.Log();
    EXPECT_EQ(log.find("error:"), std::string::npos) << log;
    const std::string warning = "No matching symbol 'dsp'";
    const std::size_t told = log.find(warning);
    ASSERT_NE(told, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, told + 1), std::string::npos) << "told once for both items\n" << log;
    const std::size_t start = log.rfind("warning: ", told);
    ASSERT_NE(start, std::string::npos) << log;
    const std::string line = log.substr(start + 9, log.find('\n', told) - start - 9);

    EXPECT_EQ(TextsDrawn(skin, 100, 100), (std::vector<std::string>{line, line})) << log;
    // Ink in each canvas, from its left edge and within its height; none below it; the widget
    // after the canvases is red.
    for (const int left : {0, 40}) {
        int inked = 0, firstColumn = 40, lastColumn = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                if ((skin.widget.GetPixel(left + x, y) & 0xFFFFFFu) != 0) {
                    ++inked;
                    firstColumn = std::min(firstColumn, x);
                    lastColumn = std::max(lastColumn, x);
                }
        EXPECT_GT(inked, 20) << "canvas at " << left;
        EXPECT_LE(firstColumn, 6) << "canvas at " << left;
        EXPECT_GE(lastColumn, 30) << "the line is cut at the canvas's edge, at " << left;
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(skin.widget.GetPixel(left + x, 21), kBlack) << x;
    }
    EXPECT_EQ(skin.widget.GetPixel(85, 10), kRed);
}

} // namespace CanvasElementsTest

namespace CanvasElementsTest {

// An engine that compiles everything and hands out no render scripts.
class CQuietEngine : public AppEngineTest::CAcceptingScriptEngine {
};

class CQuietEngineFactory : public AppEngine::IAppScriptEngineFactory {
public:
    AppEngine::IAppScriptEngine* CreateScriptEngine() override { return new CQuietEngine(); }
};

class CNoEngineFactory : public AppEngine::IAppScriptEngineFactory {
public:
    AppEngine::IAppScriptEngine* CreateScriptEngine() override { return nullptr; }
};

TEST(SkinUICanvas, WithoutAScriptEngineTheCanvasSucceedsAndLeavesTheLevelsAsTheyWere)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget skin(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, skin);
    CNoEngineFactory engines;
    handler.GetModelFactory().SetScriptEngineFactory(&engines);
    handler.RegisterElementHandlers();
    GUI::LightWidgets::CGraphicsLightWidget host(nullptr, 0);
    AppEngine::CElementState state;
    state.parent.lightWidget = &host;
    handler.SetState(state);

    // Inside a widget, a canvas opens no level: the widget after it is still the outer widget's
    // child, and the outer widget still closes at its own end.
    parser.ParseString(R"(<WIDGET width="60" height="20"><CANVAS render_script="Draw();" width="10" height="10"/>
<WIDGET width="10" height="10"/></WIDGET>)");
    EXPECT_EQ(SkinTest::LogLines(log, false), "error: No script engine available, cannot use script canvas.\n");
    EXPECT_EQ(handler.GetCurrentParent().lightWidget, &host);
    std::unique_ptr<GUI::ILightWidgetIterator> outer(host.CreateChildrenIterator());
    outer->First();
    ASSERT_FALSE(outer->IsDone());
    std::unique_ptr<GUI::ILightWidgetIterator> inner(outer->GetValue()->CreateChildrenIterator());
    int children = 0;
    for (inner->First(); !inner->IsDone(); inner->Next())
        ++children;
    EXPECT_EQ(children, 1) << "the canvas made no widget";

    // Without a script engine even a canvas with no script is built past, with the same report.
    log.Clear();
    parser.ParseString("<CANVAS/>");
    EXPECT_EQ(SkinTest::LogLines(log, false), "error: No script engine available, cannot use script canvas.\n");
}

TEST(SkinUICanvas, WithAScriptEngineACanvasIsAWidgetOfItsSizeHitAndFadedAsItsAttributesSay)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget skin(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, skin);
    CQuietEngineFactory engines;
    handler.GetModelFactory().SetScriptEngineFactory(&engines);
    handler.RegisterElementHandlers();
    GUI::LightWidgets::CGraphicsLightWidget host(nullptr, 0);
    AppEngine::CElementState state;
    state.parent.lightWidget = &host;
    handler.SetState(state);
    handler.GetModelFactory().GetRequiredObjects().AddExposedObject("pad.Invalidate");

    EXPECT_FALSE(parser.ParseString(R"(<CANVAS id="pad" requires="level;mix" render_script="Draw();" scaling="2" width="10" height="20" mouse_sensitive="true">
  <CANVAS render_script="Draw();" script_handles_opacity="1"/>
  <CANVAS render_script=""/>
</CANVAS>)"));
    EXPECT_EQ(SkinTest::LogLines(log, false), "error: render_script attribute is empty\n");
    // Every level the canvases opened is closed again.
    EXPECT_EQ(handler.GetCurrentParent().lightWidget, &host);
    EXPECT_DOUBLE_EQ(handler.GetPixelScale(), 1.0);

    std::vector<GUI::ILightWidget*> canvases;
    for (GUI::ILightWidget* parent = &host;;) {
        std::unique_ptr<GUI::ILightWidgetIterator> children(parent->CreateChildrenIterator());
        children->First();
        if (children->IsDone())
            break;
        parent = children->GetValue();
        canvases.push_back(parent);
    }
    ASSERT_EQ(canvases.size(), 2u) << "the inner canvas is the outer one's child; the failed one made nothing";
    Graphics::I2DGraphics& outer = *canvases[0]->GetGraphics();
    Graphics::I2DGraphics& inner = *canvases[1]->GetGraphics();
    EXPECT_EQ(outer.GetSize(), Core::C2DSize(20, 40));
    EXPECT_TRUE(outer.HitTest({0, 0}));
    EXPECT_TRUE(outer.HitTest({19, 39}));
    EXPECT_FALSE(inner.HitTest({0, 0}));
    // Without "script_handles_opacity" the widget fades the canvas; with it the script does.
    EXPECT_FALSE(outer.SetOpacity(0.5));
    EXPECT_TRUE(inner.SetOpacity(0.5));

    // The objects the script reads are made for scripts; pad.Invalidate redraws the canvas.
    AppEngine::ISkinModelExposure& forScripts = handler.GetModelFactory().GetExposedObjects();
    EXPECT_TRUE(forScripts.IsExposed("level"));
    EXPECT_TRUE(forScripts.IsExposed("mix"));
    auto* invalidate = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(
        handler.GetModelFactory().GetModel().GetObjects(), "pad.Invalidate", false);
    ASSERT_NE(invalidate, nullptr);
    invalidate->Execute();
}

} // namespace CanvasElementsTest
