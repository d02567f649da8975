// The skin widget and its data: loading before and after the widget's window exists, the skin's
// one capture over all its controls, the change counter and the history step of a gesture, the
// default right-click action, and the phases that take a skin down.

#include "appengine/ConnectCommands.h"
#include "appengine/ui/OffscreenSkinWidget.h"
#include "gui/WindowTable.h"
#include "gui/WindowTestSupport.h"
#include "platform/X11Input.h"
#include "serialization/MemDataObject.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace Corvel;
using AppEngine::CGUISkinData;
using AppEngine::CGUISkinWidget;
using AppEngine::COffscreenSkinWidget;

// Only gain is persistent, so tests can tell counted changes from uncounted ones; scratch is the
// control case. The 10 x 10 size makes scaling easy to check: at scale 2.0 the skin measures 20 x
// 20.
const char* const kPersistentSkin = R"(<SKIN width="10" height="10" background_color="#FF0000">
  <PARAM id="gain" min="0" max="1" default="0" persistent="true"/>
  <PARAM id="scratch" min="0" max="1" default="0"/>
</SKIN>)";

// Callers use the returned pointer without a check, so the id must name a parameter the loaded
// skin has really made.
DataModel::Objects::ICaptureParam* Param(AppEngine::CSkinModel& model, const char* id)
{
    return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(model.GetObjects(), id, true);
}

// A control's capture, begun and ended by the test.
struct CFakeCapture : Core::IConstCapture {
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return begin; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return end; }
    // Stays false even between a begin and an end, so whatever the skin data says about capturing
    // in these tests comes from the two events alone.
    bool IsCapturing() const override { return false; }
    // Mutable because the const getters above hand out non-const references, through which
    // listeners are added and removed.
    mutable Core::CEventProvider begin, end;
};

// Counts history steps by TakeSnapshot alone; UpdateSnapshot leaves the count as it is. A test
// sets restoring by hand to play a history in the middle of an undo or redo.
struct CFakeHistory : Serialization::IHistoryManager {
    bool CanRedo() const override { return false; }
    bool CanUndo() const override { return false; }
    void Redo() override {}
    void Undo() override {}
    void TakeSnapshot() override { ++steps; }
    void UpdateSnapshot() override {}
    void Clear() override {}
    bool IsRestoring() const override { return restoring; }
    Core::IEventProvider& GetRedoStateChangedEventProvider() override { return redo; }
    Core::IEventProvider& GetUndoStateChangedEventProvider() override { return undo; }
    int steps = 0;
    bool restoring = false;
    Core::CEventProvider redo, undo;
};

TEST(GUISkinData, OverlappingCapturesOfTwoControlsAreOneCaptureOfTheSkin)
{
    CoreUtilities::CMemMessageLog log;
    CFakeCapture knob, slider; // outlive their records
    CGUISkinData data(log);
    data.AddCapturingControl(knob);
    data.AddCapturingControl(slider);
    int begins = 0, ends = 0;
    CorvelTest::CFunctionCommand onBegin([&] { ++begins; }), onEnd([&] { ++ends; });
    data.GetBeginCaptureEventProvider().AddListener(&onBegin);
    data.GetEndCaptureEventProvider().AddListener(&onEnd);

    // The number of open captures goes 1, 2, 1 here and reaches 0 at the slider's end. Only the
    // step from 0 to 1 is told as a begin and only the step back to 0 as an end, so letting go of
    // the knob first leaves the skin capturing.
    knob.begin.Notify();
    slider.begin.Notify();
    knob.end.Notify();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(data.IsCapturing());
    slider.end.Notify();
    EXPECT_EQ(ends, 1);
    slider.end.Notify(); // an end without its begin
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(data.IsCapturing());

    // Removing a control must also stop listening to it: the knob's next begin leaves begins at 1.
    // The second removal checks that an unknown control is accepted without effect.
    data.RemoveCapturingControl(knob);
    data.RemoveCapturingControl(knob); // never twice
    knob.begin.Notify();
    EXPECT_EQ(begins, 1);
    // The commands are declared after data and so are destroyed before it; they are taken off
    // first so that data never holds a pointer to a dead listener.
    data.GetBeginCaptureEventProvider().RemoveListener(&onBegin);
    data.GetEndCaptureEventProvider().RemoveListener(&onEnd);
}

// A nested skin counts as open only while the skin around it is; closing the outer skin runs the
// nested skin's closing actions; clearing twice is harmless.
TEST(GUISkinData, ANestedSkinFollowsTheSkinAroundIt)
{
    CoreUtilities::CMemMessageLog log;
    CGUISkinData outer(log);
    int closings = 0;
    CorvelTest::CFunctionCommand closing([&] { ++closings; });
    {
        CGUISkinData inner(log, &outer);
        inner.AddCloseCommand(&closing);
        int changes = 0;
        CorvelTest::CFunctionCommand changed([&] { ++changes; });
        inner.GetOpenChangedEventProvider().AddListener(&changed);
        // The nested skin remembers that it was opened, but its effective state stays closed until
        // the outer one opens. The two SetOpen calls together therefore give one change event, and
        // closing the outer skin gives the second, with no further call on inner.
        inner.SetOpen(true);
        EXPECT_FALSE(inner.IsOpen());
        outer.SetOpen(true);
        EXPECT_TRUE(inner.IsOpen());
        EXPECT_EQ(changes, 1);
        outer.SetOpen(false);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_EQ(changes, 2);
        // Closing and running the closing actions are separate calls. The command was registered
        // on inner but is reached through outer, and it has run exactly once after both.
        outer.RunClosingActions();
        EXPECT_EQ(closings, 1);
        inner.GetOpenChangedEventProvider().RemoveListener(&changed);
        inner.RemoveCloseCommand(&closing);
        inner.Clear();
        inner.Clear();
    }
    // The nested data let go of the outer one when it went.
    outer.RunClosingActions();
    EXPECT_EQ(closings, 1);
}

TEST(GUISkinWidget, ASkinLoadedBeforeTheWindowOpensWithIt)
{
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    ASSERT_TRUE(widget.LoadSkinText(kPersistentSkin, 2.0)) << SkinTest::LogLines(log, true);
    EXPECT_FALSE(widget.IsLoaded()); // built, not shown
    // Being loaded here means built from this source at this scale, whether or not a window shows
    // it; IsLoaded also needs the window. The same skin asked for at 1.0 is not a match, so a host
    // would have to load it again.
    EXPECT_TRUE(widget.IsSkinLoaded(nullptr, 2.0));
    EXPECT_FALSE(widget.IsSkinLoaded(nullptr, 1.0));
    EXPECT_EQ(widget.GetSkinSize(), Core::C2DSize(20, 20));

    // The window is larger than the scaled skin on purpose: the widget must keep the skin's 20 x
    // 20 and not stretch to 40 x 40.
    const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(40, 40);
    ASSERT_TRUE(widget.OpenInWindow(window));
    EXPECT_TRUE(widget.IsLoaded());
    EXPECT_EQ(widget.GetSize(), Core::C2DSize(20, 20));
    // The window goes first: the skin closes with it and stays built.
    GUI::Windows::DestroyWindow(window);
    EXPECT_FALSE(widget.IsLoaded());
    EXPECT_TRUE(widget.IsSkinLoaded(nullptr, 2.0));

    // A failed load leaves nothing loaded at any scale.
    EXPECT_FALSE(widget.LoadSkinText("<SKIN><ROW></SKIN>", 1.0));
    EXPECT_FALSE(widget.IsSkinLoaded(nullptr, 1.0));
    EXPECT_FALSE(widget.IsSkinLoaded("", 2.0));
}

TEST(GUISkinWidget, AGestureThatChangedPersistentValuesIsOneHistoryStep)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget offscreen(log);
    // Must come before the load: nothing else in the skin refers to scratch, and the test later
    // needs the object to exist.
    offscreen.AddRequiredObject("scratch");
    ASSERT_TRUE(offscreen.LoadString(kPersistentSkin)) << SkinTest::LogLines(log, true);
    CGUISkinWidget& widget = offscreen.GetSkinWidget();
    CFakeHistory history;
    widget.SetHistoryManager(&history);
    int widgetChanges = 0, modelChanges = 0;
    CorvelTest::CFunctionCommand onWidget([&] { ++widgetChanges; }), onModel([&] { ++modelChanges; });
    widget.GetWidgetChangedEventProvider().AddListener(&onWidget);
    widget.GetModelChangedEventProvider().AddListener(&onModel);
    CGUISkinData& data = widget.GetData();

    // The capture is begun on the data directly, standing in for a control being dragged. Both
    // values set inside it count as changes, 2 in all, yet EndCapture turns them into one widget
    // change and one history step.
    data.BeginCapture();
    Param(widget.GetModel(), "gain")->SetValue(0.5);
    Param(widget.GetModel(), "gain")->SetValue(0.6);
    EXPECT_EQ(widget.GetStateChangeCount(), 2);
    EXPECT_GE(modelChanges, 1);
    data.EndCapture();
    EXPECT_EQ(widgetChanges, 1);
    EXPECT_EQ(history.steps, 1);

    // A gesture that changed nothing persistent is no step; nor one while the history restores.
    data.BeginCapture();
    // Each capture starts the change count afresh: it was 2 after the first gesture. EndCapture
    // then finds it still 0, since scratch is not persistent, and takes no step.
    EXPECT_EQ(widget.GetStateChangeCount(), 0);
    Param(widget.GetModel(), "scratch")->SetValue(1.0);
    data.EndCapture();
    EXPECT_EQ(history.steps, 1);
    // While the history restores, even a persistent change ends in neither a step nor a widget
    // change, so that an undo cannot record itself as a new step.
    history.restoring = true;
    data.BeginCapture();
    Param(widget.GetModel(), "gain")->SetValue(0.1);
    data.EndCapture();
    EXPECT_EQ(history.steps, 1);
    EXPECT_EQ(widgetChanges, 1);

    // Restoring a state is no change of the user's.
    const int counted = widget.GetStateChangeCount();
    Serialization::CMemDataObject stored;
    ASSERT_TRUE(widget.SerializeTo(stored));
    // Moves gain away from the stored 0.1 so that restoring has something to change. This direct
    // change raises the count above counted, which shows that counting works outside a capture
    // too; the restore back to 0.1 must then leave it at before.
    Param(widget.GetModel(), "gain")->SetValue(0.9);
    const int before = widget.GetStateChangeCount();
    ASSERT_TRUE(widget.DeSerializeFrom(stored));
    EXPECT_DOUBLE_EQ(Param(widget.GetModel(), "gain")->GetValue(), 0.1);
    EXPECT_EQ(widget.GetStateChangeCount(), before);
    EXPECT_GT(before, counted);

    widget.GetWidgetChangedEventProvider().RemoveListener(&onWidget);
    widget.GetModelChangedEventProvider().RemoveListener(&onModel);
    // The history is declared after the offscreen widget and is destroyed first, so the widget
    // must let go of it here.
    widget.SetHistoryManager(nullptr);
}

TEST(GUISkinWidget, TheSkinsRightClickActionComesBeforeTheDefaultOne)
{
    int defaults = 0;
    CorvelTest::CFunctionCommand fallback([&] { ++defaults; });
    for (const bool skinHasOne : {false, true}) {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget offscreen(log);
        offscreen.GetSkinWidget().SetDefaultRightClickAction(&fallback, false);
        const std::string skin = std::string("<SKIN width=\"10\" height=\"10\"") +
                                 (skinHasOne ? " right_click_action=\"\"" : "") + "><ROW/></SKIN>";
        ASSERT_TRUE(offscreen.LoadString(skin.c_str())) << SkinTest::LogLines(log, true);
        // The counter runs on through both passes, so each pass compares with its own start.
        // Without an action in the skin it goes from 0 to 1 by the right click and to 2 by the
        // Ctrl click; the second pass starts at 2 and stays there.
        const int before = defaults;
        offscreen.Click(Core::C2DPoint(5, 5), true);
        EXPECT_EQ(defaults - before, skinHasOne ? 0 : 1) << skinHasOne;
        // A click with Ctrl held is a right click; without it, nothing.
        if (!skinHasOne) {
            Platform::SetThreadModifiers(Platform::Modifiers::kControl);
            offscreen.Click(Core::C2DPoint(5, 5));
            // The modifiers stay set for the thread until changed; left on, they would turn the
            // plain click below into another right click.
            Platform::SetThreadModifiers(0);
            EXPECT_EQ(defaults - before, 2);
            offscreen.Click(Core::C2DPoint(5, 5));
            EXPECT_EQ(defaults - before, 2);
        }
    }
}

} // namespace

namespace {

// A persistent value changed on another thread is told to the owner on the widget's own thread.
TEST(GUISkinWidgetThreads, AModelChangeOnAnotherThreadIsToldOnTheWidgetsThread)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget offscreen(log);
    ASSERT_TRUE(offscreen.LoadString(kPersistentSkin)) << SkinTest::LogLines(log, true);
    CGUISkinWidget& widget = offscreen.GetSkinWidget();
    const std::thread::id widgetThread = std::this_thread::get_id();
    std::atomic<int> told{0};
    std::atomic<bool> elsewhere{false};
    CorvelTest::CFunctionCommand onModel([&] {
        if (std::this_thread::get_id() != widgetThread)
            elsewhere = true;
        // Raised after elsewhere is set, so once the waiting loop sees told above 0, the thread
        // check of that call is already recorded.
        ++told;
    });
    widget.GetModelChangedEventProvider().AddListener(&onModel);
    DataModel::Objects::ICaptureParam* gain = Param(widget.GetModel(), "gain");
    std::thread writer([gain] { gain->SetValue(0.25); });
    // The value is fully set before any message is handled, so the notification has to wait for
    // the widget's thread, and the loop below is what delivers it. The 5000 limit keeps a lost
    // notification from hanging the test.
    writer.join();
    EXPECT_TRUE(GUI::Windows::RunMessagesUntil([&] { return told.load() > 0; }, 5000));
    EXPECT_FALSE(elsewhere.load());
    widget.GetModelChangedEventProvider().RemoveListener(&onModel);
}

} // namespace

namespace {

// The skin's window opacity reaches the top-level window, never below alpha 35 of 255.
TEST(GUISkinWidget, WindowOpacityMakesTheTopLevelWindowTranslucentWithinBounds)
{
    namespace W = GUI::Windows;
    // The expected alphas follow 35 + 220 * opacity: 50% gives 35 + 110 = 145. Opacity is clamped
    // to 1, so 250% acts as 1, and a fully opaque window is not layered at all. The floor applies
    // to the window only: at 0% the widget still reads 0.0 while the alpha is 35.
    const struct {
        const char* value;
        bool layered;
        int alpha;
        double reads;
    } cases[] = {{"0%", true, 35, 0.0}, {"50%", true, 145, 0.5}, {"1", false, 255, 1.0}, {"250%", false, 255, 1.0}};
    for (const auto& c : cases) {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget offscreen(log);
        ASSERT_TRUE(offscreen.LoadString(
            (std::string("<SKIN width=\"10\" height=\"10\" window.opacity=\"") + c.value + "\"><ROW/></SKIN>").c_str()))
            << SkinTest::LogLines(log, true);
        CGUISkinWidget& widget = offscreen.GetSkinWidget();
        // Opacity is a property of the top-level window, so the style and alpha are read there and
        // not from the widget's own handle.
        const Platform::WindowHandle top = W::GetTopLevelWindow(widget.GetHandle());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ((W::GetExStyle(top) & W::ExStyles::kLayered) != 0, c.layered) << c.value;
        EXPECT_EQ(W::GetLayeredAlpha(top), c.alpha) << c.value;
        EXPECT_DOUBLE_EQ(widget.GetWindowOpacity(), c.reads) << c.value;
    }
}

} // namespace
