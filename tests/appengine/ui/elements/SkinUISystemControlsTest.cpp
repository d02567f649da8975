// The control kit's own push button, check box and drop-down list in a skin: created in the skin's
// window when it opens, sized in skin units, bound to the model's actions and parameters, and
// given the skin's font where a system control takes one.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/ControlKit.h"
#include "gui/controls/DropDownList.h"
#include "gui/windows/Window.h"
#include "gui/windows/WindowTable.h"
#include "platform/windowing/NativeFonts.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Named rather than anonymous: test files are compiled in unity batches.
namespace SystemControlsTest {

using namespace Corvel;
using DataModel::GUIWidgets::CGUISysActionButton;
using DataModel::GUIWidgets::CGUISysParamCheckBox;
using DataModel::GUIWidgets::CGUISysParamDropDownList;
namespace W = GUI::Windows;

// A skin loaded headless whose native widgets a test finds in the order they were created.
struct CSystemSkin {
    explicit CSystemSkin(const std::string& content, double scale = 1.0)
    {
        widget.SetScale(scale);
        widget.SetWindowPresenter([this](GUI::IWindow& window) { windows.push_back(&window); });
        loaded = widget.LoadString(("<SKIN width=\"300\" height=\"200\">" + content + "</SKIN>").c_str());
    }
    // The native widgets of type T in a native parent (default: the skin's own widget).
    template <class T>
    std::vector<T*> Find(GUI::IWidget* parent = nullptr)
    {
        std::vector<T*> found;
        std::unique_ptr<Containers::IIterator<GUI::IWidget>> children(
            (parent ? *parent : widget.GetSkinWidget()).CreateChildrenIterator(false));
        for (children->First(); !children->IsDone(); children->Next())
            if (auto* typed = dynamic_cast<T*>(children->GetValue()))
                found.push_back(typed);
        return found;
    }
    template <class T>
    T& First(GUI::IWidget* parent = nullptr)
    {
        const std::vector<T*> found = Find<T>(parent);
        if (found.empty())
            throw std::runtime_error("no such native widget");
        return *found.front();
    }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id, true);
    }
    std::string Log() const { return SkinTest::LogLines(log, false); }

    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};
    std::vector<GUI::IWindow*> windows;
    bool loaded = false;
};

// The pixel size of the font a native control draws with; 0 without one of its own.
double ControlFontSize(const GUI::IWidget& control)
{
    auto* font = reinterpret_cast<Platform::NativeFont>(
        W::SendMessage(control.GetHandle(), GUI::Controls::Messages::kGetFont, 0, 0));
    return font ? Platform::GetNativeFontPixelSize(font) : 0.0;
}

// The text of an item of a drop-down list.
std::string ItemText(const GUI::IWidget& list, int index)
{
    namespace Ctl = GUI::Controls::Messages;
    const auto length = W::SendMessage(list.GetHandle(), Ctl::kComboGetItemTextLength, index, 0);
    if (length < 0)
        return "(none)";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    W::SendMessage(list.GetHandle(), Ctl::kComboGetItemText, index, reinterpret_cast<Platform::MessageLParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

const char* const kModel = R"(<PARAM id="mode" type="enumeration" enum_values="Low;Mid;High" default="Low"/>
<PARAM id="gain" min="0" max="10" default="5" type="integer"/><PARAM id="on" type="boolean" default="0"/>)";

TEST(SkinUISystemControls, ACheckBoxShowsAndTogglesItsParameterAtItsNaturalOrGivenSize)
{
    CSystemSkin skin(std::string(kModel) + R"(<ROW h_margin="0" v_margin="0" spacing="0">
  <SYSTEM_PARAM_CHECKBOX param_id="on" font_size="20"/><SYSTEM_PARAM_CHECKBOX param_id="on" width="50" button_style="true"/>
</ROW>)",
                     2.0);
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::vector<CGUISysParamCheckBox*> boxes = skin.Find<CGUISysParamCheckBox>();
    ASSERT_EQ(boxes.size(), 2u);
    // Its own size (13 x 13) whatever the scale, to the whole skin unit its cell holds; a given
    // width is in skin units, the height stays natural.
    EXPECT_NEAR(boxes[0]->GetSize().width, 13, 1);
    EXPECT_NEAR(boxes[0]->GetSize().height, 13, 1);
    EXPECT_EQ(boxes[1]->GetSize().width, 100);
    EXPECT_NEAR(boxes[1]->GetSize().height, 13, 1);
    // Created in the skin's window when it opened, side by side in the row.
    ASSERT_NE(boxes[0]->GetHandle(), nullptr);
    EXPECT_EQ(W::GetParent(boxes[0]->GetHandle()), skin.widget.GetSkinWidget().GetHandle());
    EXPECT_EQ(boxes[1]->GetPosition().x, boxes[0]->GetPosition().x + boxes[0]->GetSize().width);
    EXPECT_EQ(boxes[1]->GetPosition().y, boxes[0]->GetPosition().y);
    // The system draws check boxes in its own font, not the skin's.
    EXPECT_LT(ControlFontSize(*boxes[0]), 30.0);

    EXPECT_FALSE(boxes[0]->GetCheck());
    skin.Param("on")->SetValue(1.0);
    EXPECT_TRUE(boxes[0]->GetCheck());
    EXPECT_TRUE(boxes[1]->GetCheck());
    // A click on the box: the parameter follows, in one gesture of the skin.
    int gestures = 0;
    struct CCount : Core::ICommand {
        explicit CCount(int& n) : n(n) {}
        void Execute() override { ++n; }
        int& n;
    } counter(gestures);
    Core::ICommand* listener = &counter;
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().AddListener(listener);
    skin.widget.Click(Core::C2DPoint(boxes[1]->GetPosition().x + 5, boxes[1]->GetPosition().y + 5));
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(listener, false);
    EXPECT_EQ(skin.Param("on")->GetValue(), 0.0);
    EXPECT_EQ(gestures, 1);
}

TEST(SkinUISystemControls, ADropDownListListsTheFormattedValuesAndSetsTheChosenOne)
{
    CSystemSkin skin(std::string(kModel) + R"(<COLUMN>
  <SYSTEM_PARAM_DROPDOWN_LIST param_id="mode" font_size="20"/>
  <SYSTEM_PARAM_DROPDOWN_LIST param_id="gain" value_format=".0" content="{value} dB" width="40" height="10"/>
</COLUMN>)",
                     2.0);
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::vector<CGUISysParamDropDownList*> lists = skin.Find<CGUISysParamDropDownList>();
    ASSERT_EQ(lists.size(), 2u);
    // The kit's own size (75 x 23) or the given one, both in skin units.
    EXPECT_EQ(lists[0]->GetSize(), Core::C2DSize(150, 46));
    EXPECT_EQ(lists[1]->GetSize(), Core::C2DSize(80, 20));
    // The skin's font, scaled with the skin (size 20 in a 40-pixel cell).
    EXPECT_GT(ControlFontSize(*lists[0]), 30.0);

    ASSERT_EQ(lists[0]->GetCount(), 3);
    EXPECT_EQ(lists[0]->GetSelectedIndex(), 0);
    EXPECT_EQ(ItemText(*lists[0], 2), "High");
    ASSERT_EQ(lists[1]->GetCount(), 11);
    EXPECT_EQ(ItemText(*lists[1], 10), "10 dB");
    EXPECT_EQ(lists[1]->GetSelectedIndex(), 5);
    // Choosing "High" sets the parameter; the list follows the parameter back.
    lists[0]->GetEventsHandler().OnSelectionChanged(2);
    lists[0]->GetEventsHandler().OnSelectionEndOk();
    EXPECT_EQ(skin.Param("mode")->GetValue(), 2.0);
    skin.Param("gain")->SetValue(7.0);
    EXPECT_EQ(lists[1]->GetSelectedIndex(), 7);
}

// A folder of two files that the "scan" action lists into "files": each run shows in the count.
struct CScanFolder {
    CScanFolder()
    {
        folder.Write("a.txt", "a");
        folder.Write("b.txt", "b");
    }
    std::string Model() const
    {
        return R"(<COLLECTION id="files"><STRING id="$item_id$.name"/></COLLECTION>
<ACTION type="ScanDirectory" id="scan" name="Scan" files_collection_id="files" root_path=")" +
               folder.Path().string() + "\"/>";
    }
    SkinTest::CTempSkinFolder folder;
};

TEST(SkinUISystemControls, AnActionButtonRunsItsActionInTheSkinsFontAndSize)
{
    CScanFolder scan;
    CSystemSkin skin(scan.Model() + R"(<ROW>
  <SYSTEM_ACTION_BUTTON action_id="scan" font_size="20"/>
  <SYSTEM_ACTION_BUTTON action_id="nothing" width="40" height="10"/>
</ROW>)",
                     2.0);
    // The unknown action is reported, and the button is still made.
    EXPECT_FALSE(skin.loaded);
    EXPECT_NE(skin.Log().find("nothing"), std::string::npos) << skin.Log();
    const std::vector<CGUISysActionButton*> buttons = skin.Find<CGUISysActionButton>();
    ASSERT_EQ(buttons.size(), 2u);
    // The kit's own size (75 x 23) or the given one, both in skin units.
    EXPECT_EQ(buttons[0]->GetSize(), Core::C2DSize(150, 46));
    EXPECT_EQ(buttons[1]->GetSize(), Core::C2DSize(80, 20));
    // The skin's font, scaled with the skin (size 20 in a 40-pixel cell).
    EXPECT_GT(ControlFontSize(*buttons[0]), 30.0);
    // Enabled while an action is connected, captioned with its name; without one it stays disabled.
    EXPECT_TRUE(buttons[0]->IsEnabled());
    EXPECT_STREQ(buttons[0]->GetCaption(), "Scan");
    EXPECT_FALSE(buttons[1]->IsEnabled());

    auto* files = AppEngine::GetTypedObject<DataModel::IConstCollection>(skin.widget.GetModel().GetObjects(), "files", true);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetCount(), 0);
    buttons[0]->Click();
    EXPECT_EQ(files->GetCount(), 2);
}

TEST(SkinUISystemControls, ADefaultButtonIsTheDefaultOfItsWindowOrElseOfItself)
{
    CScanFolder scan;
    CSystemSkin skin(scan.Model() + R"(<ROW>
  <SYSTEM_ACTION_BUTTON action_id="scan"/><SYSTEM_ACTION_BUTTON action_id="scan" default_button="true"/>
  <WINDOW visible="true"><WIDGET width="300" height="50"><ROW>
    <SYSTEM_ACTION_BUTTON action_id="scan"/>
    <SYSTEM_ACTION_BUTTON action_id="scan" default_button="true"/>
    <SYSTEM_ACTION_BUTTON action_id="scan"/>
  </ROW></WIDGET></WINDOW>
</ROW>)");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    // The skin's own window here has no default-button manager: the button is default by itself.
    const std::vector<CGUISysActionButton*> outside = skin.Find<CGUISysActionButton>();
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_FALSE(outside[0]->IsDefault());
    EXPECT_TRUE(outside[1]->IsDefault());

    // In a WINDOW every button is registered with the window's manager, which follows their
    // focus; the one the skin names is the default.
    ASSERT_EQ(skin.windows.size(), 1u);
    GUI::CDefaultButtonManager& manager = skin.windows[0]->GetDefaultButtonManager();
    EXPECT_EQ(manager.CountButtons(), 3u);
    auto* chosen = dynamic_cast<CGUISysActionButton*>(manager.GetDefaultButton());
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->IsDefault());
    EXPECT_GT(chosen->GetPosition().x, 0);
    EXPECT_LT(chosen->GetPosition().x, 150);
    auto* files = AppEngine::GetTypedObject<DataModel::IConstCollection>(skin.widget.GetModel().GetObjects(), "files", true);
    ASSERT_NE(files, nullptr);
    chosen->Click();
    EXPECT_EQ(files->GetCount(), 2);
}

} // namespace SystemControlsTest
