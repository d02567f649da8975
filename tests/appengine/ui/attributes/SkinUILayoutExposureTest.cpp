// The settings of layout cells published as model objects: names, ranges, defaults, and writes
// that move what the skin shows.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::ICaptureParam;

// Pixels read back as opaque ARGB, so a skin color written #FF0000 is compared as 0xFFFF0000.
constexpr std::uint32_t kShownRed = 0xFFFF0000u, kShownBlack = 0xFF000000u;

// Loads one skin with the wanted model objects requested up front, and keeps the outcome for the
// test to check. A failed load is a valid result here, since one test below expects it.
struct CExposedSkin {
    CExposedSkin(const std::string& xml, std::initializer_list<const char*> ids)
    {
        // Requests come before the load, so the objects are there for the test even though nothing
        // in the skin text refers to them.
        for (const char* id : ids)
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(xml.c_str());
    }
    const IConstCaptureParam* Const(const char* id)
    {
        return AppEngine::GetTypedObject<IConstCaptureParam>(widget.GetModel().GetObjects(), id, true);
    }
    // Null means either that no object has this id or that the object is only readable:
    // row.h_position is found through Const but not here.
    ICaptureParam* Writable(const char* id)
    {
        return AppEngine::GetTypedObject<ICaptureParam>(widget.GetModel().GetObjects(), id, true);
    }

    // The log stands before the widget because members are built in this order and destroyed in
    // reverse, so it exists for as long as the widget that was given it.
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

TEST(SkinUILayoutExposure, CellSettingsArePublishedWithTheirNamesRangesAndDefaults)
{
    // The attributes feed the table below: min_width="20" becomes the lower bound of row.width,
    // min_spacing and max_spacing give row.spacing its range of 0 to 8, the formula 2*3 reads as
    // 6, and "middle" reads as 1.
    CExposedSkin skin(R"(<SKIN width="100" height="50" background_color="#000000">
      <ROW id="row" h_margin="10" min_width="20" scaling="2*3" spacing="4" min_spacing="0" max_spacing="8"
           h_offset="7" internal_v_align="middle">
        <WIDGET width="10" height="10" background_color="#FF0000"/>
      </ROW></SKIN>)",
                      {"row.h_margin", "row.v_margin", "row.internal_v_align", "row.display", "row.scaling", "row.width",
                       "row.min_width", "row.max_height", "row.h_position", "row.h_offset", "row.layout_type", "row.spacing",
                       "row.reflow", "row.h_align", "row.flex"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, true);
    struct Case {
        const char* id;
        const char* name;
        // A value of -1 marks a row whose current value is not compared; its name and range still
        // are.
        double min, max, value;
    } cases[] = {
        {"row.h_margin", "H Margin", -100, 100, 10},
        {"row.v_margin", "V Margin", -100, 100, 0},
        {"row.internal_v_align", "Internal V-Align", 0, 2, 1},
        {"row.display", "Display", 0, 1, 1},
        {"row.scaling", "Scaling", 0, 100, 6},
        {"row.width", "Width", 20, INT_MAX, -1},
        {"row.min_width", "Min Width", -1, INT_MAX, 20},
        {"row.max_height", "Max Height", -1, INT_MAX, -1},
        {"row.h_position", "H Position", 0, INT_MAX, -1},
        {"row.h_offset", "Horizontal Offset", 0, INT_MAX, 7},
        {"row.layout_type", "Layout", 0, 2, 0},
        {"row.spacing", "Spacing", 0, 8, 4},
        {"row.reflow", "Reflow", 0, 1, 0},
        {"row.h_align", "H Align", 0, 2, 1},
        {"row.flex", "Flex", 0, 100, 0},
    };
    for (const Case& c : cases) {
        const IConstCaptureParam* param = skin.Const(c.id);
        // Stops the test on a missing object, since the next lines dereference it.
        ASSERT_NE(param, nullptr) << c.id;
        const auto& info = param->GetInfo();
        EXPECT_STREQ(info.GetName(), c.name) << c.id;
        EXPECT_EQ(info.GetMin(), c.min) << c.id;
        EXPECT_EQ(info.GetMax(), c.max) << c.id;
        if (c.value >= 0) {
            EXPECT_EQ(param->GetValue(), c.value) << c.id;
        }
    }
    // The offset's default is 0 whatever the attribute said; positions are only read.
    EXPECT_EQ(skin.Const("row.h_offset")->GetInfo().GetDefaultValue(), 0.0);
    EXPECT_EQ(skin.Writable("row.h_position"), nullptr);
    EXPECT_NE(skin.Writable("row.h_margin"), nullptr);
}

TEST(SkinUILayoutExposure, WritingASettingMovesWhatTheSkinShows)
{
    // The row aligns its content left and top, so the 10x10 red widget starts at the corner and
    // covers pixel (2, 2).
    CExposedSkin skin(R"(<SKIN width="100" height="50" background_color="#000000">
      <ROW id="row" internal_h_align="left" internal_v_align="top" width="100" height="50">
        <WIDGET width="10" height="10" v_align="top" background_color="#FF0000"/>
      </ROW></SKIN>)",
                      {"row.h_margin", "row.display"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, true);
    EXPECT_EQ(skin.widget.GetPixel(2, 2), kShownRed) << skin.widget.DumpTree();
    // A left margin of 30 moves the widget to x 30 through 39: pixel (2, 2) falls back to the
    // black background and (32, 2) turns red.
    skin.Writable("row.h_margin")->SetValue(30);
    skin.widget.Redraw();
    EXPECT_EQ(skin.widget.GetPixel(2, 2), kShownBlack);
    EXPECT_EQ(skin.widget.GetPixel(32, 2), kShownRed);
    // Display 0 hides the row, so the pixel that was just red shows the background again.
    skin.Writable("row.display")->SetValue(0);
    skin.widget.Redraw();
    EXPECT_EQ(skin.widget.GetPixel(32, 2), kShownBlack);
}

// The formula "2*" lacks its right operand. The object asked for is the display setting, which has
// nothing to do with scaling, so its absence shows that the bad formula stops the whole cell from
// being published.
TEST(SkinUILayoutExposure, AnInvalidScalingFormulaExposesNothingAndFailsTheLoad)
{
    for (const char* element : {"ROW", "TABLE"}) {
        CExposedSkin skin(std::string("<SKIN width=\"10\" height=\"10\"><") + element +
                              " id=\"cell\" scaling=\"2*\"/></SKIN>",
                          {"cell.display"});
        EXPECT_FALSE(skin.loaded) << element;
        EXPECT_EQ(skin.Const("cell.display"), nullptr) << element;
    }
}

} // namespace
