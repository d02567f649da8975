// The string fine-edit popup: typed text reaches the value, every way of finishing closes the
// popup, and the value sees exactly one gesture per opening.

#include "gui/ControlKitSupport.h"
#include "gui/dialogs/StringFineEditDialog.h"

#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using DataModel::GUIWidgets::CGUISysStringFineEditDialog;
using DataModel::Objects::CCaptureString;
using Log = std::vector<std::string>;

namespace {

// A named string whose gestures and values are logged, and a popup over it opened at (100, 50)
// as its callers open it: owner, position, creation, show.
struct CPopupFixture {
    CPopupFixture()
        : watch(log, [this] { return std::string(value.GetValue()); })
    {
        value.GetWritableInfo().SetName("Preset name");
        value.SetValue("Warm pad");
        watch.Listen(value);
        popup = std::make_unique<CGUISysStringFineEditDialog>(&value);
        popup->SetOwnerHandle(owner.top);
        popup->SetPosition(C2DPoint(100, 50));
        EXPECT_TRUE(popup->Create(owner.top));
        popup->Show(true);
        W::ProcessMessages();
    }
    ~CPopupFixture()
    {
        popup.reset();
        watch.Stop();
    }
    bool IsOpen() const { return popup->IsCreated(); }

    CControlWindow owner;
    CCaptureString value;
    Log log;
    CorvelTest::TGestureLog<CCaptureString> watch;
    std::unique_ptr<CGUISysStringFineEditDialog> popup;
};

} // namespace

TEST(StringFineEditDialog, OpensAroundItsBoxWhereItIsPutWithTheTextSelected)
{
    CPopupFixture f;
    ASSERT_TRUE(f.IsOpen());
    EXPECT_STREQ(f.popup->GetTitle(), "Preset name");
    EXPECT_EQ(f.popup->GetClientSize(), C2DSize(110, f.popup->GetEditBox().GetSize().height));
    EXPECT_EQ(W::GetWindowRectangle(f.popup->GetHandle()).origin, C2DPoint(100, 50));
    EXPECT_EQ(W::GetFocus(), f.popup->GetEditBox().GetHandle());
    EXPECT_EQ(f.log, Log({"begin"}));
    if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
        W::WriteSnapshot(f.popup->GetHandle(), (std::string(folder) + "/string-fine-edit.png").c_str());

    // The whole text was selected: typing replaces it.
    CControlWindow::Type("Dark");
    EXPECT_STREQ(f.value.GetValue(), "Dark");
    EXPECT_TRUE(f.IsOpen());
}

TEST(StringFineEditDialog, EveryWayOfFinishingClosesWithOneGesture)
{
    enum EFinish { kReturn, kEscape, kFocusElsewhere };
    const struct {
        const char* name;
        EFinish finish;
    } cases[] = {
        {"Return", kReturn},
        {"Escape", kEscape},
        {"a click elsewhere: another window takes the focus", kFocusElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPopupFixture f;
        CControlWindow::Type("ab");
        switch (c.finish) {
        case kReturn:
            W::InjectKey(M::kChar, VK::kReturn);
            break;
        case kEscape:
            W::InjectKey(M::kKeyDown, VK::kEscape);
            break;
        case kFocusElsewhere:
            W::SetFocus(f.owner.top);
            break;
        }
        // Escape travels up to the popup as a posted key.
        if (c.finish == kEscape)
            W::ProcessMessages();
        EXPECT_FALSE(f.IsOpen());
        // Typing committed each change; the one gesture ends with the popup.
        EXPECT_EQ(f.log, Log({"begin", "set a", "set ab", "end"}));
        EXPECT_STREQ(f.value.GetValue(), "ab");
    }
}

TEST(StringFineEditDialog, DeletingAnOpenPopupEndsItsGesture)
{
    // The skin widget deletes the previous popup when it opens the next one.
    CPopupFixture f;
    CControlWindow::Type("x");
    f.popup.reset();
    EXPECT_EQ(f.log, Log({"begin", "set x", "end"}));

    // A second opening of the same popup object registers its listeners once and gestures again.
    CPopupFixture g;
    g.popup->Destroy();
    g.log.clear();
    ASSERT_TRUE(g.popup->Create(g.owner.top));
    W::InjectKey(M::kChar, VK::kReturn);
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(g.log, Log({"begin", "end"}));
}
