// The element state a nested build continues from: where its cells go in the cell and table
// its element stood in.

#include "appengine/ConnectCommands.h"
#include "appengine/ui/OffscreenSkinWidget.h"
#include "core/MessageLog.h"
#include "datamodel/CaptureObjects.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

namespace CollectionPlacement {

using namespace Corvel;

// Items made after the skin is built go where the COLLECTION stands, not after the cells that
// follow it.
TEST(SkinUIElementState, CollectionItemsAddedLaterStayWhereTheCollectionStands)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    widget.AddRequiredObject("items.count");
    ASSERT_TRUE(widget.LoadString(R"(<SKIN width="60" height="10" background_color="#000000">
      <ROW width="60" height="10" internal_h_align="left">
        <COLLECTION id="items" count="1" max_count="3">
          <WIDGET width="10" height="10" background_color="#FF0000"/>
        </COLLECTION>
        <WIDGET width="10" height="10" background_color="#00FF00"/>
      </ROW></SKIN>)"))
        << SkinTest::LogLines(log, true);
    EXPECT_EQ(widget.GetPixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(widget.GetPixel(15, 5), 0xFF00FF00u);
    auto* count = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), "items.count", true);
    ASSERT_NE(count, nullptr);
    count->SetValue(3);
    widget.Redraw();
    for (const int x : {5, 15, 25})
        EXPECT_EQ(widget.GetPixel(x, 5), 0xFFFF0000u) << x << "\n" << widget.DumpTree();
    EXPECT_EQ(widget.GetPixel(35, 5), 0xFF00FF00u) << widget.DumpTree();
    // Fewer, then more again: the new item follows the last one that stayed.
    count->SetValue(1);
    count->SetValue(2);
    widget.Redraw();
    EXPECT_EQ(widget.GetPixel(15, 5), 0xFFFF0000u) << widget.DumpTree();
    EXPECT_EQ(widget.GetPixel(25, 5), 0xFF00FF00u) << widget.DumpTree();
}

} // namespace CollectionPlacement
