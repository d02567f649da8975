// The general settings page: which rows it builds in each mode, the skin path greyed out while the
// preset follows the global skin, the refresh rate as a whole number, and Browse.

#include "audio/plugin/dialogs/GeneralSettingsPane.h"
#include "DialogsTestSupport.h"
#include "gui/FileDialogTestSupport.h"

#include "core/events/Values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Corvel;
using namespace DialogsTesting;
using Audio::Plugin::CGeneralSettingsPane;

namespace {

struct CPaneFixture {
    // The mode is expressed by which value the pane receives: the use-global flag in preset mode,
    // the refresh rate in global mode, and null for the other.
    CPaneFixture(bool presetMode, bool skinShown, bool useGlobal = true)
        : window(720, 540), useGlobalSkin(useGlobal), refreshRate(20.0), skinPath("/no/such/skin.xml"),
          pane(skinPath, presetMode ? static_cast<Core::TIValue<bool>*>(&useGlobalSkin) : nullptr,
               presetMode ? nullptr : static_cast<Core::TIValue<double>*>(&refreshRate))
    {
        // Set before the controls are created, so that the rows are built with this choice in
        // place.
        pane.SetSkinSettingsShown(skinShown);
        pane.SetSize(Core::C2DSize(695, 510));
        EXPECT_TRUE(pane.CreateInWidget(*window.host));
        W::ProcessMessages();
    }
    // A row can be missing in two ways. The check box and the rate box come as pointers, which may
    // be null; the path box and Browse come as references, so for them only the lack of a window
    // handle tells.
    static bool Created(GUI::IWidget* widget) { return widget != nullptr && widget->GetHandle() != nullptr; }
    // Good only for comparing widgets of the same window, so the origin of the coordinates does
    // not matter.
    int Top(GUI::IWidget& widget) { return W::GetWindowRectangle(widget.GetHandle()).origin.y; }

    // The values are declared ahead of the pane that is given them, so they outlive it.
    CControlWindow window;
    Core::TValue<bool> useGlobalSkin;
    Core::TValue<double> refreshRate;
    DataModel::CCaptureText skinPath;
    CGeneralSettingsPane pane;
};

} // namespace

TEST(GeneralSettingsPane, RowsOfEachMode)
{
    // In the expected columns the check box follows presetMode, the rate row is its opposite, and
    // the skin row follows skinShown alone.
    const struct {
        const char* name;
        bool presetMode, skinShown;
        bool checkBox, skinRow, rateRow;
    } cases[] = {
        {"preset settings", true, true, true, true, false},
        {"preset settings without skin choice", true, false, true, false, false},
        {"global settings", false, true, false, true, true},
        {"global settings without skin choice", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPaneFixture f(c.presetMode, c.skinShown);
        EXPECT_EQ(CPaneFixture::Created(f.pane.GetUseGlobalSkinBox()), c.checkBox);
        EXPECT_EQ(CPaneFixture::Created(&f.pane.GetSkinPathBox()), c.skinRow);
        EXPECT_EQ(CPaneFixture::Created(&f.pane.GetBrowseButton()), c.skinRow);
        EXPECT_EQ(CPaneFixture::Created(f.pane.GetRateBox()), c.rateRow);
        // The check box does not count as content: in "preset settings without skin choice" it is
        // created, yet HasContent has to be false.
        EXPECT_EQ(f.pane.HasContent(), c.skinShown || c.rateRow);
        if (c.checkBox && c.skinRow) {
            EXPECT_LT(f.Top(*f.pane.GetUseGlobalSkinBox()), f.Top(f.pane.GetSkinPathBox()));
        }
        if (c.skinRow) {
            EXPECT_EQ(W::GetWindowRectangle(f.pane.GetSkinPathBox().GetHandle()).size.width, 500);
            // The path box is expected to be 20 high and centred on the button: a button 24 high
            // would put the box 2 below the button's top.
            EXPECT_EQ(f.Top(f.pane.GetSkinPathBox()), f.Top(f.pane.GetBrowseButton()) +
                                                          (f.pane.GetBrowseButton().GetSize().height - 20) / 2)
                << "the path box and Browse share a row";
        }
        if (c.rateRow && c.skinRow) {
            EXPECT_GT(f.Top(*f.pane.GetRateBox()), f.Top(f.pane.GetSkinPathBox()));
        }
    }
}

TEST(GeneralSettingsPane, UseGlobalSkinGreysOutThePathAndBrowse)
{
    CPaneFixture f(true, true, true);
    WriteSnapshot(f.window.top, "general-pane-preset");
    EXPECT_TRUE(f.pane.GetUseGlobalSkinBox()->GetCheck());
    EXPECT_FALSE(f.pane.GetSkinPathBox().IsEnabled());
    EXPECT_FALSE(f.pane.GetBrowseButton().IsEnabled());

    // The flag starts as true, so one click turns it to false and must free both controls without
    // further messages being processed by the test.
    ClickWidget(f.window.top, *f.pane.GetUseGlobalSkinBox());
    EXPECT_FALSE(f.useGlobalSkin.GetValue()) << "the click writes the value given";
    EXPECT_TRUE(f.pane.GetSkinPathBox().IsEnabled());
    EXPECT_TRUE(f.pane.GetBrowseButton().IsEnabled());

    // Set from elsewhere, the value greys them out again.
    f.useGlobalSkin.SetValue(true);
    W::ProcessMessages();
    EXPECT_TRUE(f.pane.GetUseGlobalSkinBox()->GetCheck());
    EXPECT_FALSE(f.pane.GetSkinPathBox().IsEnabled());
}

TEST(GeneralSettingsPane, RefreshRateIsAWholeNumberWithinItsRange)
{
    CPaneFixture f(false, true);
    WriteSnapshot(f.window.top, "general-pane-global");
    auto& box = *f.pane.GetRateBox();
    // The stored 20.0 is shown without decimals.
    EXPECT_STREQ(box.GetText(), "20");
    EXPECT_EQ(box.GetSize().width, 35);
    EXPECT_TRUE(f.pane.GetSkinPathBox().IsEnabled()) << "no use-global control in the global settings";

    // Values outside 1 to 500 are moved to the nearer end, and the box then shows what was stored:
    // 9999 becomes 500 and 0 becomes 1.
    const struct {
        const char* typed;
        double stored;
        const char* shown;
    } cases[] = {{"35", 35.0, "35"}, {"9999", 500.0, "500"}, {"0", 1.0, "1"}};
    // The cases share one box and build on each other, 35, then 500, then 1, so each one has to
    // change the stored value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeInto(f.window.top, box, c.typed);
        EXPECT_DOUBLE_EQ(f.refreshRate.GetValue(), c.stored);
        EXPECT_STREQ(box.GetText(), c.shown);
    }
}

TEST(GeneralSettingsPane, TypedPathAndBrowseWriteTheSkinPath)
{
    CPaneFixture f(false, true);
    // The file does not exist; a typed path is stored all the same.
    TypeInto(f.window.top, f.pane.GetSkinPathBox(), "/skins/typed.xml");
    EXPECT_STREQ(f.skinPath.GetValue(), "/skins/typed.xml");

    {
        // The block ends this fake before the next is made, so PATH is restored and the second one
        // saves the real value, not the first one's folder.
        CFakeFileDialog cancelled("", 1);
        f.pane.Browse();
        // The answer and the logged arguments are looked at only after this wait, because Browse
        // may return before the dialog program has ended.
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
        EXPECT_STREQ(f.skinPath.GetValue(), "/skins/typed.xml") << "a cancel changes nothing";
        EXPECT_EQ(cancelled.Arguments().find("typed.xml"), std::string::npos) << "a missing file is not proposed";
    }

    CFakeFileDialog chooser("/skins/chosen.xml", 0);
    // Placed in the fake's own folder, so that it really exists during Browse and is removed
    // together with the fake.
    const std::string existing = chooser.folder + "/current.xml";
    std::ofstream(existing) << "<SKIN/>";
    f.skinPath.SetValue(existing.c_str());
    f.pane.Browse();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_STREQ(f.skinPath.GetValue(), "/skins/chosen.xml");
    EXPECT_NE(chooser.Arguments().find("current.xml"), std::string::npos) << "an existing file is proposed";
    // The file pattern for XML has to be among the arguments handed to the dialog program.
    EXPECT_NE(chooser.Arguments().find("*.xml"), std::string::npos);
    // The value is already written at this point; the box is checked once pending messages have
    // run.
    W::ProcessMessages();
    EXPECT_STREQ(f.pane.GetSkinPathBox().GetText(), "/skins/chosen.xml");
}
