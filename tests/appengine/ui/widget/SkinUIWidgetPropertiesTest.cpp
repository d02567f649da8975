// Properties of widgets and cells published as model objects: a link drives a widget's size, and
// written values are converted as the properties' types say.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace WidgetPropertiesTest {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using DataModel::Objects::ICaptureParam;

// Opaque red as 0xAARRGGBB. RedRun compares whole pixels, so the alpha byte has to match as well
// as the colour.
constexpr std::uint32_t kRed = 0xFFFF0000u;

// Loads a skin from text into an offscreen widget. The ids go in before LoadString, because a
// property that neither the skin nor this list uses is not published.
struct CPropertiesSkin {
    CPropertiesSkin(const std::string& xml, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(xml.c_str());
    }
    ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<ICaptureParam>(widget.GetModel().GetObjects(), id, true);
    }
    // Redraws first, so a value written since the last drawing shows, then counts the red pixels
    // of row y. The count is a width only while the box under test is the one red thing in that
    // row.
    int RedRun(int y)
    {
        widget.Redraw();
        int count = 0;
        for (int x = 0; x < widget.GetSize().width; ++x)
            count += widget.GetPixel(x, y) == kRed;
        return count;
    }

    // Declared before the widget, which is built from it, so it is also destroyed after the
    // widget.
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

TEST(WidgetProperties, AParameterLinkedToAWidthSizesTheBox)
{
    // The box has no width of its own; the link supplies it. Row 25 is the middle of the skin, and
    // a 20 high box at the top edge would already end at row 19.
    CPropertiesSkin skin(R"(<SKIN width="100" height="50" background_color="#000000">
        <PARAM id="size" min="0" max="100" default="37"/>
        <PARAM_LINK from="size" to="box.width"/>
        <ROW><WIDGET id="box" height="20" background_color="#FF0000"/></ROW></SKIN>)",
                         {});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    EXPECT_EQ(skin.RedRun(25), 37);
    // No id was required for this skin: being the target of the link is enough to publish
    // box.width.
    EXPECT_EQ(skin.Param("box.width")->GetValue(), 37.0);
    skin.Param("size")->SetValue(60);
    EXPECT_EQ(skin.RedRun(25), 60);
}

TEST(WidgetProperties, WrittenValuesAreConvertedAsTheirTypesSay)
{
    CPropertiesSkin skin(R"(<SKIN width="100" height="50" background_color="#000000">
        <ROW id="row" h_offset="3" v_offset="4"><WIDGET id="box" width="10" height="10" background_color="#FF0000"/></ROW>
        <WIDGET width="10" height="10"/></SKIN>)",
                         {"box.width", "row.display", "row.h_margin", "row.h_offset", "row.v_offset"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // Whole-number properties drop the fraction towards zero, so -0.7 reads back as 0 and not -1.
    // The display flag becomes 1 for a nonzero value, so 0.4 is not cut to 0.
    struct {
        const char* id;
        double written, read;
    } cases[] = {
        {"box.width", 1.9, 1}, {"row.display", 0.4, 1}, {"row.h_margin", -0.7, 0}, {"row.h_offset", 9.99, 9},
    };
    for (const auto& c : cases) {
        ICaptureParam* param = skin.Param(c.id);
        ASSERT_NE(param, nullptr) << c.id;
        param->SetValue(c.written);
        EXPECT_EQ(param->GetValue(), c.read) << c.id;
    }
    EXPECT_EQ(skin.Param("row.v_offset")->GetValue(), 4.0); // the other member of the offset stays
}

TEST(WidgetProperties, OnlyElementsWithAnIdentifierPublishAndOnlyWhatTheSkinUses)
{
    CPropertiesSkin skin(R"(<SKIN width="20" height="20"><WIDGET width="10" height="10"/>
        <WIDGET id="named" width="10" height="10"/></SKIN>)",
                         {"named.opacity"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    const AppEngine::IAppObjectsDictionary& objects = skin.widget.GetModel().GetObjects();
    EXPECT_NE(objects.GetObject("named.opacity"), nullptr);
    EXPECT_EQ(objects.GetObject("named.width"), nullptr);
    // The first widget has no id, so its property could only have appeared under a name with
    // nothing before the dot.
    EXPECT_EQ(objects.GetObject(".opacity"), nullptr);
}

} // namespace WidgetPropertiesTest
