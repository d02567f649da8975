// The element state a nested build continues from: where its cells go in the cell and table
// its element stood in.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/containers/NamedAttributes.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace CollectionPlacement {

using namespace Corvel;

// Items made after the skin is built go where the COLLECTION stands, not after the cells that
// follow it.
TEST(SkinUIElementState, CollectionItemsAddedLaterStayWhereTheCollectionStands)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    // Nothing in the markup refers to items.count, so it is asked for by name before the load; the
    // lookup below needs the object to exist.
    widget.AddRequiredObject("items.count");
    ASSERT_TRUE(widget.LoadString(R"(<SKIN width="60" height="10" background_color="#000000">
      <ROW width="60" height="10" internal_h_align="left">
        <COLLECTION id="items" count="1" max_count="3">
          <WIDGET width="10" height="10" background_color="#FF0000"/>
        </COLLECTION>
        <WIDGET width="10" height="10" background_color="#00FF00"/>
      </ROW></SKIN>)"))
        << SkinTest::LogLines(log, true);
    // With internal_h_align="left" the cells pack from x 0: the single item covers 0..9 and the
    // green cell 10..19.
    EXPECT_EQ(widget.GetPixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(widget.GetPixel(15, 5), 0xFF00FF00u);
    auto* count = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), "items.count", true);
    ASSERT_NE(count, nullptr);
    count->SetValue(3);
    widget.Redraw();
    // Three items now cover 0..29 and push the green cell to 30..39. Had the new cells been
    // appended to the row, x 15 would still be green.
    for (const int x : {5, 15, 25})
        EXPECT_EQ(widget.GetPixel(x, 5), 0xFFFF0000u) << x << "\n" << widget.DumpTree();
    EXPECT_EQ(widget.GetPixel(35, 5), 0xFF00FF00u) << widget.DumpTree();
    // Fewer, then more again: the new item follows the last one that stayed.
    count->SetValue(1);
    // No redraw comes between the two changes, so removal and re-adding are both settled before
    // the next pixel is read. Two items cover 0..19, green follows at 20..29.
    count->SetValue(2);
    widget.Redraw();
    EXPECT_EQ(widget.GetPixel(15, 5), 0xFFFF0000u) << widget.DumpTree();
    EXPECT_EQ(widget.GetPixel(25, 5), 0xFF00FF00u) << widget.DumpTree();
}

} // namespace CollectionPlacement

namespace FontAttributes {

using namespace Corvel;

// One inherited font, the attributes applied to it and the outcome. The parent fields are written
// into the font before the call, height and mode are compared with the same font afterwards, since
// the call changes it in place.
struct CFontCase {
    double scale;
    std::vector<std::pair<const char*, const char*>> attributes;
    int parentHeight, parentMode;
    int height, mode;
    bool warned;
};

TEST(SkinUIElementState, FontAttributesChangeTheInheritedFont)
{
    // Absolute sizes are scaled and rounded (11 * 1.5 = 16.5, so 17), while 33% of 12 = 3.96 is
    // cut to 3. Signed sizes are scaled steps from the parent: 12 - 3 * 2 = 6, and 12 - 7 * 2 = -2
    // stops at 0. Huge numbers stop at 4096. An unreadable font_size leaves font_height to decide.
    const CFontCase cases[] = {
        {1.5, {{"font_size", "11"}}, 12, 0, 17, 0, false},
        {1.0, {{"font_size", "150%"}}, 12, 0, 18, 0, false},
        {1.0, {{"font_size", "33%"}}, 12, 0, 3, 0, false},
        {2.0, {{"font_size", "-3"}}, 12, 0, 6, 0, false},
        {2.0, {{"font_size", "-7"}}, 12, 0, 0, 0, false},
        {1.0, {{"font_size", "big"}, {"font_height", "14"}}, 12, 0, 14, 0, false},
        {1.0, {{"font_size_mode", "character"}, {"font_size", "+1"}}, 12, 0, 13, 1, true},
        {1.0, {{"font_size_mode", "character"}}, 12, 0, 12, 1, false},
        {1.0, {{"font_size", "99999999999"}}, 12, 0, 4096, 0, false},
    };
    for (const CFontCase& c : cases) {
        CoreUtilities::CMemMessageLog log;
        AppEngine::COffscreenSkinWidget widget(log);
        widget.SetScale(c.scale);
        AppEngine::CSkinParser parser(&log);
        AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
        AppEngine::CStateFont font;
        font.height = c.parentHeight;
        font.sizeMode = c.parentMode;
        Containers::CNamedAttributes attributes;
        for (const auto& [name, value] : c.attributes)
            attributes.SetAttribute(name, value);
        handler.CreateFontFromAttributes(font, attributes);
        const std::string what = c.attributes.back().second;
        EXPECT_EQ(font.height, c.height) << what;
        EXPECT_EQ(font.sizeMode, c.mode) << what;
        // Compared in both directions: changing the mode warns when a relative size is applied
        // across the two modes (+1 on a mode 0 parent), but not when the mode changes alone.
        EXPECT_EQ(SkinTest::LogLines(log, false).find("mixing font size modes") != std::string::npos, c.warned) << what;
    }
}

TEST(SkinUIElementState, FontKeywordsAreExactAndUnknownOnesKeepTheInheritedSetting)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    Containers::CNamedAttributes outer;
    outer.SetAttribute("font_face", "DejaVu Serif");
    outer.SetAttribute("font_weight", "bold");
    outer.SetAttribute("font_style", "italic");
    outer.SetAttribute("text_decoration", "underline");
    outer.SetAttribute("font_quality", "no_anti_alias");
    handler.PushElementState(outer, false);
    Containers::CNamedAttributes inner;
    // "Bold" and "oblique" match no keyword, so the inherited 700 and italic stay. "none" is a
    // keyword and clears the underline, while face and quality are not mentioned and pass through.
    inner.SetAttribute("font_weight", "Bold");
    inner.SetAttribute("font_style", "oblique");
    inner.SetAttribute("text_decoration", "none");
    handler.PushElementState(inner, false);
    const AppEngine::CStateFont& font = handler.GetCurrentFont();
    EXPECT_EQ(font.face, "DejaVu Serif");
    EXPECT_EQ(font.weight, 700);
    EXPECT_TRUE(font.italic);
    EXPECT_FALSE(font.underline);
    EXPECT_EQ(font.quality, 3);
    // One pop for each push; after both, the base state's normal weight is back.
    handler.PopElementState();
    handler.PopElementState();
    EXPECT_EQ(handler.GetCurrentFont().weight, 400);
}

} // namespace FontAttributes
