// The pass that reads a skin before building it: every element the skin may use is known to it,
// and a 3D view with a kept viewpoint has its transform values published.

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace PreParseTest {

using namespace Corvel;

// Every user-interface element that a skin may contain.
const char* const kElements[] = {
    "LOAD_FONT", "COLUMN", "ROW", "CELL", "LAYER_STACK", "TABLE", "TABLE_ROW", "IMAGE_GROUP_BOX", "WINDOW", "WIDGET",
    "CANVAS", "VELDRA_WINDOW", "VELDRA_WIDGET", "svg", "TEXT", "TEXT_FIELD", "TEXT_EDIT_BOX", "IMAGE",
    "IMAGE_PARAM_BUTTON", "IMAGE_PARAM_TOGGLE_SWITCH", "INVISIBLE_PARAM_TOGGLE_SWITCH", "IMAGE_PARAM_SLIDER",
    "INVISIBLE_PARAM_SLIDER", "IMAGE_PARAM_METER", "IMAGE_PARAM_LINEAR_METER", "IMAGE_PARAM_KNOB", "INVISIBLE_PARAM_KNOB",
    "IMAGE_PARAM_MENU_BUTTON", "INVISIBLE_PARAM_MENU_BUTTON", "XYZ_PARAM_SCRATCH_PAD", "XYZ_IMAGE_PARAM_JOYSTICK",
    "XYZ_PARAM_CLICK_PAD", "XY_PARAM_PAD", "XY_ZOOM_SELECT_PAD", "PARAM_TEXT", "PARAM_TEXT_EDIT_BOX",
    "INVISIBLE_PARAM_BUTTON", "PARAM_TEXT_CONTROL", "PARAM_TOOLTIP", "TOOLTIP", "RULER", "COLOR_SCALE", "GRID",
    "CURVE_GRAPH", "XY_CURVES_GRAPH", "CURVE_GRID", "CURVE_XSCALE", "CURVE_YSCALE", "CURVE_OVER_TIME_COLOR_MAP",
    "SURFACE_COLORMAP_2DPLOT", "IMAGE_ACTION_BUTTON", "INVISIBLE_ACTION_BUTTON", "POPUP_MENU", "MENU_ITEM",
    "MENU_SEPARATOR", "FILE_SELECT_MENU", "VIEW_3D", "XY_CURVES_3D", "COLOR_SURFACE_3D", "GRID_3D", "GL_OBJECT_3D",
    "COLLECTION", "FOREACH", "SYSTEM_PARAM_CHECKBOX", "SYSTEM_PARAM_DROPDOWN_LIST", "SYSTEM_ACTION_BUTTON",
};

// Whatever else an element without attributes reports, neither pass skips it as unknown.
TEST(SkinUIPreParse, EveryElementIsKnownToBothPasses)
{
    for (const char* element : kElements) {
        CoreUtilities::CMemMessageLog log;
        AppEngine::COffscreenSkinWidget widget(log);
        widget.LoadString((std::string("<SKIN width=\"10\" height=\"10\"><") + element + "/></SKIN>").c_str());
        const std::string lines = SkinTest::LogLines(log, true);
        EXPECT_EQ(lines.find("unknown tag"), std::string::npos) << element << "\n" << lines;
    }
}

TEST(SkinUIPreParse, AView3DWithAKeptViewpointPublishesItsTransform)
{
    const struct {
        const char* attributes;
        bool published;
    } cases[] = {
        {R"(id="v" persistent_viewpoint="true")", true},
        {R"(id="v" persistent_viewpoint="1")", true},
        {R"(id="v")", false},
        {R"(id="v" persistent_viewpoint="false")", false},
        {R"(id="" persistent_viewpoint="true")", false},
    };
    for (const auto& c : cases) {
        CoreUtilities::CMemMessageLog log;
        AppEngine::COffscreenSkinWidget widget(log);
        widget.LoadString((std::string("<SKIN width=\"10\" height=\"10\"><VIEW_3D ") + c.attributes +
                           " drop_target_ids=\"t\"/></SKIN>")
                              .c_str());
        const AppEngine::ISkinModelExposure& used = *widget.GetModel().GetRequiredObjectsFilter();
        for (const char* value : {"tx", "ty", "tz", "rx", "ry", "rz"}) {
            const std::string id = std::string("v.transform.") + value;
            EXPECT_EQ(used.IsExposed(id.c_str()), c.published) << c.attributes << " " << id;
        }
        // Its drag and drop is read like any widget's.
        EXPECT_TRUE(used.IsExposed("t")) << c.attributes;
        EXPECT_TRUE(used.IsExposed("alive")) << c.attributes;
    }
}

} // namespace PreParseTest
