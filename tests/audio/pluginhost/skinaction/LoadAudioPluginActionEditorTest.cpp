// The load-plug-in action's editor window, bypass and edit tracking on the window table without a
// display: the show-editor, position, always-on-top and "alive" objects of the skin drive the editor
// window, the user's close and move come back into them, the skin widget's life takes the window
// along, the bypass goes both ways, and edits of the hosted parameters run the state command once
// per edit, reported under the application lock while undo tracking is on.

#include "audio/pluginhost/skinaction/LoadAudioPluginActionEditorSupport.h"

#include "gui/widgets/NativeWidget.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace EditorActionTesting {


// How often a parameter was written inside a gesture.
class CCaptureCounter {
public:
    explicit CCaptureCounter(Objects::CCaptureParam& param) : m_param(param)
    {
        m_param.GetBeginCaptureEventProvider().AddListener(m_begun);
        m_param.GetEndCaptureEventProvider().AddListener(m_ended);
    }
    ~CCaptureCounter()
    {
        m_param.GetBeginCaptureEventProvider().RemoveListener(&m_begun);
        m_param.GetEndCaptureEventProvider().RemoveListener(&m_ended);
    }
    int begun = 0;
    int ended = 0;

private:
    Objects::CCaptureParam& m_param;
    CorvelTest::CFunctionCommand m_begun{[this] { ++begun; }};
    CorvelTest::CFunctionCommand m_ended{[this] { ++ended; }};
};

class LoadAudioPluginActionEditor : public CEditorActionFixture {};

TEST_F(LoadAudioPluginActionEditor, TheShowEditorParameterOpensAndClosesTheEditorWindow)
{
    ConnectWith();
    EXPECT_EQ(EditorWindow(), nullptr) << "closed until the skin asks";

    Param(Ids::kShowEditor).SetValue(1);
    const Platform::WindowHandle window = EditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(W::GetOwner(window), skinWindow);
    EXPECT_TRUE(W::IsWindowVisible(window));
    EXPECT_EQ(W::GetWindowText(window), "Slot 1: Delay");
    EXPECT_EQ(W::GetExStyle(window) & W::ExStyles::kTopMost, 0u);

    Param(Ids::kShowEditor).SetValue(0);
    EXPECT_EQ(EditorWindow(), nullptr);
    EXPECT_FALSE(W::IsWindow(window));
    EXPECT_EQ(*editorLog, (std::vector<std::string>{"open Delay", "close Delay in its window"}));

    // A custom name comes before the plug-in's name; always-on-top makes the window top-most.
    model.String(Ids::kCustomName).SetValue("Lead");
    Param(Ids::kAlwaysOnTop).SetValue(1);
    Param(Ids::kShowEditor).SetValue(1);
    ASSERT_NE(EditorWindow(), nullptr);
    EXPECT_EQ(W::GetWindowText(EditorWindow()), "Slot 1: Lead / Delay");
    EXPECT_NE(W::GetExStyle(EditorWindow()) & W::ExStyles::kTopMost, 0u);
}

TEST_F(LoadAudioPluginActionEditor, APluginWithoutAnEditorOpensNoWindow)
{
    SEditorPluginOptions options;
    options.editor = false;
    ConnectWith(options);
    Param(Ids::kShowEditor).SetValue(1);
    EXPECT_EQ(EditorWindow(), nullptr);
    EXPECT_TRUE(editorLog->empty());
    EXPECT_EQ(Param(Ids::kShowEditor).GetValue(), 1) << "the parameter is the skin's to keep";
}

TEST_F(LoadAudioPluginActionEditor, ClosingTheWindowResetsTheParameterUnderTheLockWithoutReopening)
{
    ConnectWith();
    Param(Ids::kShowEditor).SetValue(1);
    const Platform::WindowHandle window = EditorWindow();
    ASSERT_NE(window, nullptr);

    CCaptureCounter captures(Param(Ids::kShowEditor));
    bool lockedWhenWritten = false;
    CorvelTest::CFunctionCommand written([&] { lockedWhenWritten = IsHeldElsewhere(appLock); });
    Param(Ids::kShowEditor).GetValueChangedEventProvider().AddListener(written);
    W::SendMessage(window, W::Messages::kSysCommand, W::kSysCommandClose, 0);
    Param(Ids::kShowEditor).GetValueChangedEventProvider().RemoveListener(&written);

    EXPECT_FALSE(W::IsWindow(window));
    EXPECT_EQ(Param(Ids::kShowEditor).GetValue(), 0);
    EXPECT_TRUE(lockedWhenWritten);
    EXPECT_EQ(captures.begun, 1);
    EXPECT_EQ(captures.ended, 1);
    EXPECT_EQ(*editorLog, (std::vector<std::string>{"open Delay", "close Delay in its window"}))
        << "the action's own write neither reopens nor closes anything";
    EXPECT_FALSE(IsHeldElsewhere(appLock));

    // The next request opens it again.
    Param(Ids::kShowEditor).SetValue(1);
    EXPECT_NE(EditorWindow(), nullptr);
}

TEST_F(LoadAudioPluginActionEditor, PositionsPlaceTheWindowAndAUserMoveIsWrittenBack)
{
    ConnectWith();
    // No position: centred over the skin's window.
    Param(Ids::kShowEditor).SetValue(1);
    const Platform::WindowHandle window = EditorWindow();
    ASSERT_NE(window, nullptr);
    const Core::C2DRectangle opened = W::GetWindowRectangle(window);
    EXPECT_EQ(opened.origin, GUI::ComputeCenteredPosition(opened.size, skinWindow));
    EXPECT_EQ(Param(Ids::kEditorX).GetValue(), kNoPosition) << "placing it is no move of the user's";

    // A position from the skin moves it there.
    Param(Ids::kEditorX).SetValue(120);
    Param(Ids::kEditorY).SetValue(90);
    EXPECT_EQ(W::GetWindowRectangle(window).origin, Core::C2DPoint(120, 90));

    // One beyond the screen brings the window back inside; the parameters keep what the skin wrote.
    const Core::C2DRectangle screen = System::GetDesktopServices().GetVirtualScreen();
    Param(Ids::kEditorX).SetValue(screen.GetRight() + 500);
    const Core::C2DRectangle fitted = W::GetWindowRectangle(window);
    EXPECT_EQ(fitted.GetRight(), screen.GetRight());
    EXPECT_EQ(fitted.GetY(), 90);
    EXPECT_EQ(Param(Ids::kEditorX).GetValue(), screen.GetRight() + 500);

    // The user moves it: both parameters follow, each as one gesture, and the window stays there.
    CCaptureCounter xCaptures(Param(Ids::kEditorX));
    CCaptureCounter yCaptures(Param(Ids::kEditorY));
    const Core::C2DSize size = fitted.size;
    std::vector<Core::C2DPoint> seenByTheSkin;
    CorvelTest::CFunctionCommand xWritten([&] { seenByTheSkin.push_back(W::GetWindowRectangle(window).origin); });
    Param(Ids::kEditorX).GetValueChangedEventProvider().AddListener(xWritten);
    W::MoveWindow(window, Core::C2DRectangle(Core::C2DPoint(33, 44), size));
    Param(Ids::kEditorX).GetValueChangedEventProvider().RemoveListener(&xWritten);
    EXPECT_EQ(seenByTheSkin, std::vector<Core::C2DPoint>{Core::C2DPoint(33, 44)}) << "not moved back half-way";
    EXPECT_EQ(Param(Ids::kEditorX).GetValue(), 33);
    EXPECT_EQ(Param(Ids::kEditorY).GetValue(), 44);
    EXPECT_EQ(xCaptures.ended, 1);
    EXPECT_EQ(yCaptures.ended, 1);
    EXPECT_EQ(W::GetWindowRectangle(window).origin, Core::C2DPoint(33, 44));

    // Reopened, it comes back where the parameters say.
    Param(Ids::kShowEditor).SetValue(0);
    Param(Ids::kShowEditor).SetValue(1);
    ASSERT_NE(EditorWindow(), nullptr);
    EXPECT_EQ(W::GetWindowRectangle(EditorWindow()).origin, Core::C2DPoint(33, 44));
}

TEST_F(LoadAudioPluginActionEditor, WhileTheSkinIsNotAliveTheWindowWaitsHidden)
{
    ConnectWith();
    Param("alive").SetValue(0);
    Param(Ids::kEditorX).SetValue(70);
    Param(Ids::kEditorY).SetValue(60);
    Param(Ids::kShowEditor).SetValue(1);
    const Platform::WindowHandle window = EditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(W::IsWindowVisible(window));
    EXPECT_NE(W::GetWindowRectangle(window).origin, Core::C2DPoint(70, 60)) << "not placed while not alive";

    Param("alive").SetValue(1);
    EXPECT_TRUE(W::IsWindowVisible(window));
    EXPECT_EQ(W::GetWindowRectangle(window).origin, Core::C2DPoint(70, 60));
}

TEST_F(LoadAudioPluginActionEditor, TheWindowGoesWithTheSkinWidgetAndComesBackWithIt)
{
    ConnectWith();
    Param(Ids::kShowEditor).SetValue(1);
    ASSERT_NE(EditorWindow(), nullptr);

    skinWidget.Destroy();
    EXPECT_EQ(EditorWindow(), nullptr);
    EXPECT_EQ(editorLog->back(), "close Delay in its window");
    EXPECT_EQ(Param(Ids::kShowEditor).GetValue(), 1) << "still to be shown when the skin is back";

    ASSERT_TRUE(skinWidget.CreateInWidget(*GUI::CWidgetAdapter::FromHandle(skinWindow)));
    ASSERT_NE(EditorWindow(), nullptr);
    EXPECT_EQ(W::GetOwner(EditorWindow()), skinWindow);
    EXPECT_TRUE(W::IsWindowVisible(EditorWindow()));

    // Hidden by the skin: a new widget brings nothing back.
    Param(Ids::kShowEditor).SetValue(0);
    skinWidget.Destroy();
    ASSERT_TRUE(skinWidget.CreateInWidget(*GUI::CWidgetAdapter::FromHandle(skinWindow)));
    EXPECT_EQ(EditorWindow(), nullptr);
}

TEST_F(LoadAudioPluginActionEditor, BypassGoesToTheProcessorAndComesBackFromIt)
{
    for (const bool bypassEvent : {true, false}) {
        SCOPED_TRACE(bypassEvent ? "processor with a bypass event" : "processor asked every 100 ms");
        SEditorPluginOptions options;
        options.bypassEvent = bypassEvent;
        CBypassProcessor& processor = ConnectWith(options).Processor();

        Param(Ids::kBypass).SetValue(1);
        EXPECT_TRUE(processor.IsBypassed());
        Param(Ids::kBypass).SetValue(0);
        EXPECT_FALSE(processor.IsBypassed());

        // The plug-in bypasses itself (from its own editor or thread).
        std::thread([&processor] { processor.SetBypass(true); }).join();
        if (bypassEvent) {
            EXPECT_EQ(Param(Ids::kBypass).GetValue(), 0) << "only on the model thread";
            model.invoker.RunPending();
            EXPECT_EQ(Param(Ids::kBypass).GetValue(), 1);
        } else {
            EXPECT_TRUE(CorvelTest::PumpUntil([&] { return Param(Ids::kBypass).GetValue() == 1; }, TestSupport::kHangLimitMs));
        }
        Destroy();
        EXPECT_EQ(W::GetNextTimerDelay(), -1) << "no poll outlives the plug-in";
    }
}

// Edits of the hosted plug-in's parameters, on the model thread: "b" begins an edit of a parameter,
// "c" changes it, "e" ends the edit (the digit is the parameter).
struct SEditCase {
    const char* name;
    bool trackUndo;
    std::vector<std::string> steps;
    std::vector<std::string> expected;
};

void RunEditSteps(CBypassProcessor& processor, const std::vector<std::string>& steps)
{
    double value = 0.1;
    for (const std::string& step : steps) {
        Objects::ICaptureParam& param = *processor.GetParams().GetItem(step[1] - '0');
        if (step[0] == 'b')
            param.BeginCapture();
        else if (step[0] == 'c')
            param.SetValue(value += 0.1);
        else
            param.EndCapture();
    }
}

TEST_F(LoadAudioPluginActionEditor, EachEditRunsTheStateCommandOnceAndReportsItsEndUnderTheLock)
{
    const std::vector<SEditCase> cases = {
        {"one edit", true, {"b0", "c0", "c0", "c0", "e0"}, {"free", "locked"}},
        {"two overlapping edits", true, {"b0", "b1", "c0", "c1", "e0", "c1", "e1"}, {"free", "locked"}},
        {"two edits one after the other", true, {"b0", "c0", "e0", "b1", "c1", "e1"}, {"free", "locked", "free", "locked"}},
        {"an edit that never ends", true, {"b0", "c0", "c0"}, {"free"}},
        {"an edit without changes", true, {"b0", "e0"}, {}},
        {"an end without a beginning", true, {"e0", "b0", "c0", "e0"}, {"free", "locked"}},
        {"without undo tracking", false, {"b0", "b1", "c0", "c1", "e1", "e0"}, {"free"}},
        {"without undo tracking, one edit after the other", false, {"b0", "c0", "e0", "b1", "c1", "e1"}, {"free", "free"}},
    };
    for (const SEditCase& edit : cases) {
        // The skin's choice counts from the connection on, not only once it changes.
        for (const bool setBeforeConnect : {false, true}) {
            SCOPED_TRACE(std::string(edit.name) + (setBeforeConnect ? ", set before the connection" : ", set after it"));
            stateCommands.clear();
            model.Param(Ids::kTrackUndo).SetValue(setBeforeConnect && !edit.trackUndo ? 0 : 1);
            CBypassProcessor& processor = ConnectWith().Processor();
            model.Param(Ids::kTrackUndo).SetValue(edit.trackUndo ? 1 : 0);
            RunEditSteps(processor, edit.steps);
            EXPECT_EQ(stateCommands, edit.expected);
            Destroy();
        }
    }
}

TEST_F(LoadAudioPluginActionEditor, AnEditStillOpenAtItsReportKeepsItsChangeForItsOwnEnd)
{
    CBypassProcessor& processor = ConnectWith().Processor();
    // The first edit ends on another thread; its report is queued when the next edit begins.
    std::thread([&processor] { RunEditSteps(processor, {"b0", "c0", "e0"}); }).join();
    RunEditSteps(processor, {"b1", "c1"});
    model.invoker.RunPending();
    EXPECT_EQ(stateCommands, (std::vector<std::string>{"free"})) << "nothing to report while an edit runs";
    RunEditSteps(processor, {"e1"});
    EXPECT_EQ(stateCommands, (std::vector<std::string>{"free", "locked"}));
}

TEST_F(LoadAudioPluginActionEditor, QueuedReportsOfAReleasedPluginAreDropped)
{
    CBypassProcessor& processor = ConnectWith().Processor();
    std::thread([&processor] { RunEditSteps(processor, {"b0", "c0", "e0"}); }).join();
    EXPECT_GT(model.invoker.CountPending(), 0u);
    Destroy();
    model.invoker.RunPending();
    EXPECT_TRUE(stateCommands.empty());
}

} // namespace EditorActionTesting
