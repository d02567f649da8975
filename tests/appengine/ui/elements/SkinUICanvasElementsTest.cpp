// svg and CANVAS: inline SVG markup drawn as a picture sized by its content or by the element,
// with the element's attributes on the picture's root; canvases without a script engine.

#include "appengine/FakeScriptEngine.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/diagnostics/MessageLog.h"
#include "gui/widgets/LightWidgets.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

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

TEST(SkinUICanvas, WithoutAScriptEngineTheCanvasSucceedsAndLeavesTheLevelsAsTheyWere)
{
    // Inside a widget, a canvas opens no level: the widget after it is still the outer widget's
    // child, and the outer widget still closes at its own end.
    CLoaded skin("<WIDGET width=\"60\" height=\"20\" background_color=\"#0000FF\"><ROW h_align=\"left\">"
                 "<CANVAS render_script=\"FillRect(0, 0, 10, 10);\" width=\"10\" height=\"10\"/>"
                 "<WIDGET width=\"10\" height=\"10\" background_color=\"#FF0000\"/></ROW></WIDGET>"
                 "<WIDGET width=\"10\" height=\"10\" background_color=\"#FF0000\"/>");
    // The skin is built; its load reports the error and so counts as failed.
    EXPECT_FALSE(skin.loaded) << skin.Log();
    EXPECT_EQ(skin.Log(), "error: No script engine available, cannot use script canvas.\n");
    const std::string dump = skin.widget.DumpTree();
    EXPECT_EQ(dump.find("Canvas"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n    CGraphicsLightWidget at 0,5 size 10x10"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n  CGraphicsLightWidget at 60,5 size 10x10"), std::string::npos) << dump;
    // The skin's background shows where a script would draw.
    EXPECT_EQ(skin.widget.GetPixel(65, 5), kRed);
    EXPECT_EQ(skin.widget.GetPixel(5, 10), kRed);
    EXPECT_EQ(skin.widget.GetPixel(15, 10), kBlue);

    // Without a script engine even a canvas with no script is built past, with the same report.
    CLoaded empty("<CANVAS/>");
    EXPECT_NE(empty.widget.GetSkinRoot(), nullptr);
    EXPECT_EQ(empty.Log(), "error: No script engine available, cannot use script canvas.\n");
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
