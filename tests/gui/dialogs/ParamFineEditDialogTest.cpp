// The parameter fine-edit dialog, opened over a control's binding the way knobs open it: hidden,
// created, placed, topmost, shown. Typed input goes to the focused edit box.

#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/dialogs/ParamFineEditDialog.h"

#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ParamViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using DataModel::Controls::CParamControl;
using DataModel::GUIWidgets::CGUISysParamFineEditDialog;
using DataModel::Objects::CCaptureParam;
using Log = std::vector<std::string>;

namespace {

// The parameter's value as a bound parameter box shows it.
std::string FormattedValue(CCaptureParam& param)
{
    // A throwaway edit box bound to the same parameter produces the expected text, so the tests do
    // not repeat the number format or the unit.
    DataModel::GUIWidgets::CGUISysParamTextEditBox reference(&param);
    return reference.GetControl().GetValue();
}

// A parameter from 0 to 10 whose gestures and values are logged under its name.
struct CFineEditParam {
    CFineEditParam(const char* name, Log& log, double value)
        : watch(log, [this] { return std::to_string(static_cast<int>(std::lround(param.GetValue()))); }, name)
    {
        param.GetWritableInfo().SetName(name);
        param.GetWritableInfo().SetMin(0);
        param.GetWritableInfo().SetMax(10);
        param.SetValue(value);
        // Listening starts after the name, range and first value are set, so that set-up leaves no
        // entries in the log.
        watch.Listen(param);
    }
    // Declared before the watch, so it is built first and destroyed last: the watch's lambda reads
    // this value through the captured this pointer. Values are logged rounded to whole numbers, so
    // 5.0 appears as "5".
    CCaptureParam param;
    CorvelTest::TGestureLog<CCaptureParam> watch;
};

struct CFineEditFixture {
    explicit CFineEditFixture(bool connected = true)
    {
        if (connected)
            control.Connect(&cutoff.param);
    }
    // The dialog holds a pointer to the control and was created under the owner window, so it goes
    // while both still exist.
    ~CFineEditFixture() { dialog.reset(); }
    // As a knob opens it for the E key: at the knob's corner on the screen.
    template <class Dialog = CGUISysParamFineEditDialog>
    bool Open()
    {
        // The template argument lets a test open a derived dialog through the same steps.
        dialog = std::make_unique<Dialog>(&control);
        dialog->Show(false);
        // The result is kept, not acted on: a dialog that refuses creation still gets the
        // position, topmost and show calls that follow, and has to bear them.
        const bool created = dialog->Create(owner.top);
        dialog->SetPosition(C2DPoint(140, 90));
        dialog->SetTopMost();
        dialog->Show(true);
        W::ProcessMessages();
        return created;
    }
    bool IsOpen() const { return dialog->IsCreated(); }
    // Hands over the entries and leaves the log empty, so each check sees just what happened since
    // the previous Take.
    Log Take() { return std::exchange(log, {}); }

    // Comes before the parameter, whose watch takes a reference to it. The control in turn follows
    // the parameter it connects to, so it is destroyed before it.
    Log log;
    CFineEditParam cutoff{"Cutoff", log, 2};
    CParamControl control;
    CControlWindow owner;
    std::unique_ptr<CGUISysParamFineEditDialog> dialog;
};

} // namespace

TEST(ParamFineEditDialog, TypingAValueAndReturnSetsItInOneGestureAndCloses)
{
    CFineEditFixture f;
    ASSERT_TRUE(f.Open());
    // Opening alone begins the gesture; no value is set until something is committed.
    EXPECT_EQ(f.Take(), Log({"begin Cutoff"}));
    EXPECT_STREQ(f.dialog->GetTitle(), "Cutoff");
    // Guards the next comparison: two empty strings would be equal too, so the reference text must
    // contain the 2 that was set.
    EXPECT_NE(FormattedValue(f.cutoff.param).find('2'), std::string::npos);
    EXPECT_EQ(f.dialog->GetEditBox().GetText(), FormattedValue(f.cutoff.param));
    EXPECT_EQ(W::GetFocus(), f.dialog->GetEditBox().GetHandle());
    // The window is exactly as high as its edit box, so the title checked above takes no room in
    // it.
    EXPECT_EQ(W::GetWindowRectangle(f.dialog->GetHandle()), C2DRectangle(140, 90, 110, f.dialog->GetEditBox().GetSize().height));
    EXPECT_NE(W::GetExStyle(f.dialog->GetHandle()) & W::ExStyles::kToolWindow, 0u);
    EXPECT_NE(W::GetExStyle(f.dialog->GetHandle()) & W::ExStyles::kTopMost, 0u);
    // A picture is written just when the variable names a folder; otherwise the test leaves no
    // files behind.
    if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
        W::WriteSnapshot(f.dialog->GetHandle(), (std::string(folder) + "/param-fine-edit.png").c_str());

    // The whole text is selected: "5" replaces it.
    CControlWindow::Type("5");
    // Typing stays in the box. The parameter hears of it at the commit, where the set has to come
    // before the end of the gesture.
    EXPECT_EQ(f.Take(), Log({}));
    CControlWindow::Type("\r");
    EXPECT_EQ(f.Take(), Log({"set Cutoff 5", "end Cutoff"}));
    EXPECT_DOUBLE_EQ(f.cutoff.param.GetValue(), 5.0);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.control.IsCapturing());
}

TEST(ParamFineEditDialog, EveryOtherWayOutEndsTheGestureAndKeepsTheValue)
{
    // Each case runs on a fresh fixture. The expected logs include "begin Cutoff" because nothing
    // is taken between opening and finishing. Of the four ways out, the click elsewhere is the one
    // that sets a value.
    enum EFinish { kUnreadableAndReturn, kEscape, kClickElsewhere, kDeleted };
    const struct {
        const char* name;
        EFinish finish;
        Log expected;
    } cases[] = {
        {"a text that does not read as a value", kUnreadableAndReturn, {"begin Cutoff", "end Cutoff"}},
        {"Escape drops the typing", kEscape, {"begin Cutoff", "end Cutoff"}},
        {"a click elsewhere commits the typing", kClickElsewhere, {"begin Cutoff", "set Cutoff 7", "end Cutoff"}},
        {"the opener deletes the open dialog", kDeleted, {"begin Cutoff", "end Cutoff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFineEditFixture f;
        ASSERT_TRUE(f.Open());
        switch (c.finish) {
        case kUnreadableAndReturn:
            CControlWindow::Type("warm\r");
            break;
        case kEscape:
            CControlWindow::Type("7");
            // Escape is sent as a key-down message, not as a typed character like Return in the
            // case above.
            CControlWindow::Key(M::kKeyDown, VK::kEscape);
            break;
        case kClickElsewhere:
            CControlWindow::Type("7");
            // The click is followed by an explicit change of focus to the host window, and the
            // queue is then run so that the dialog can commit 7 and close before the checks.
            f.owner.Click(5, 5);
            W::SetFocus(f.owner.host->GetHandle());
            W::ProcessMessages();
            break;
        case kDeleted:
            f.dialog.reset();
            break;
        }
        EXPECT_EQ(f.Take(), c.expected);
        // After the deletion case the pointer is null and IsOpen would dereference it, hence the
        // null test first.
        EXPECT_TRUE(f.dialog == nullptr || !f.IsOpen());
        EXPECT_FALSE(f.control.IsCapturing());
    }
}

TEST(ParamFineEditDialog, TheBoxFollowsTheControlToAnotherParameter)
{
    CFineEditFixture f;
    // Writes to the fixture's log under its own name, so one list shows the order of events across
    // both parameters.
    CFineEditParam resonance("Resonance", f.log, 8);
    ASSERT_TRUE(f.Open());
    f.control.Connect(&resonance.param);
    EXPECT_EQ(f.dialog->GetEditBox().GetText(), FormattedValue(resonance.param));
    // The gesture moved with the control.
    EXPECT_EQ(f.Take(), Log({"begin Cutoff", "end Cutoff", "begin Resonance"}));
    // The range 0 to -1 selects the whole text, so the typed 3 replaces the old value instead of
    // being inserted into it.
    W::SendMessage(f.dialog->GetEditBox().GetHandle(), GUI::Controls::Messages::kSetSelection, 0, -1);
    CControlWindow::Type("3\r");
    EXPECT_EQ(f.Take(), Log({"set Resonance 3", "end Resonance"}));
    EXPECT_DOUBLE_EQ(f.cutoff.param.GetValue(), 2.0);
    // resonance was declared after the fixture and is destroyed before it, so the control has to
    // let go of it here.
    f.control.Disconnect();
}

TEST(ParamFineEditDialog, WithoutParameterTheBoxIsEmptyAndChangesNothing)
{
    CFineEditFixture f(false);
    ASSERT_TRUE(f.Open());
    EXPECT_STREQ(f.dialog->GetTitle(), "");
    EXPECT_STREQ(f.dialog->GetEditBox().GetText(), "");
    CControlWindow::Type("4\r");
    EXPECT_FALSE(f.IsOpen());
    // The parameter is watched even though the control is not connected to it, so a stray gesture
    // or value would show up in this log.
    EXPECT_EQ(f.Take(), Log({}));
    EXPECT_DOUBLE_EQ(f.cutoff.param.GetValue(), 2.0);
}

namespace {
// Returns no widget for the dialog's content, which makes Create fail.
class CDialogWithoutContent : public CGUISysParamFineEditDialog {
public:
    using CGUISysParamFineEditDialog::CGUISysParamFineEditDialog;
    IWidget* GetWidget() const override { return nullptr; }
};
} // namespace

TEST(ParamFineEditDialog, ARefusedDialogLeavesNoGestureOpen)
{
    CFineEditFixture f;
    EXPECT_FALSE(f.Open<CDialogWithoutContent>());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.control.IsCapturing());
    EXPECT_FALSE(f.cutoff.param.IsCapturing());
    // Deleting the dialog before taking the log brings whatever its destructor does to the gesture
    // into the count.
    f.dialog.reset();
    const Log log = f.Take();
    // Compares counts, not exact entries: a refused dialog may never begin a gesture or may begin
    // and end it, but it must not leave one open.
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin Cutoff"), std::count(log.begin(), log.end(), "end Cutoff"));
}
