// The skin widget and its data: loading before and after the widget's window exists, the skin's
// one capture over all its controls, the change counter and the history step of a gesture, the
// default right-click action, the phases that take a skin down, the load reports, pre-parsing,
// the skin's timers and the thread its model's work runs on.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/desktop/Desktop.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"
#include "platform/windowing/X11Input.h"
#include "serialization/MemDataObject.h"

#include "SkinTestSupport.h"
#include "support/HangLimit.h"
#include "support/HeapCalls.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::CGUISkinData;
using AppEngine::CGUISkinWidget;
using AppEngine::COffscreenSkinWidget;

const char* const kPersistentSkin = R"(<SKIN width="10" height="10" background_color="#FF0000">
  <PARAM id="gain" min="0" max="1" default="0" persistent="true"/>
  <PARAM id="scratch" min="0" max="1" default="0"/>
</SKIN>)";

DataModel::Objects::ICaptureParam* Param(AppEngine::CSkinModel& model, const char* id)
{
    return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(model.GetObjects(), id, true);
}

// A control's capture, begun and ended by the test.
struct CFakeCapture : Core::IConstCapture {
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return begin; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return end; }
    bool IsCapturing() const override { return false; }
    mutable Core::CEventProvider begin, end;
};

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

    data.RemoveCapturingControl(knob);
    data.RemoveCapturingControl(knob); // never twice
    knob.begin.Notify();
    EXPECT_EQ(begins, 1);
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
        inner.SetOpen(true);
        EXPECT_FALSE(inner.IsOpen());
        outer.SetOpen(true);
        EXPECT_TRUE(inner.IsOpen());
        EXPECT_EQ(changes, 1);
        outer.SetOpen(false);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_EQ(changes, 2);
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
    EXPECT_TRUE(widget.IsSkinLoaded(nullptr, 2.0));
    EXPECT_FALSE(widget.IsSkinLoaded(nullptr, 1.0));
    EXPECT_EQ(widget.GetSkinSize(), Core::C2DSize(20, 20));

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

// A widget made and destroyed with a skin while the system stays out of memory from any of its
// allocations on: its destructor runs to its end with no memory left, and it frees what it made.
// The skin's parse is given its memory: the XML library's own set-up is not ours to test.
TEST(GUISkinWidget, OutOfMemoryFromAnyAllocationOnEndsNoProcessAndLeavesNothing)
{
    auto life = [] {
        CoreUtilities::CMemMessageLog log;
        try {
            CGUISkinWidget widget(log);
            const TestSupport::SAllocationFailures held = TestSupport::HoldAllocationFailures();
            const bool loaded = widget.LoadSkinText(kPersistentSkin, 2.0);
            TestSupport::ResumeAllocationFailures(held);
            EXPECT_TRUE(loaded) << SkinTest::LogLines(log, true);
        } catch (const std::bad_alloc&) {
            // Said to the caller; the widget is gone whole.
        }
    };
    life(); // what the process makes once for every widget
    const long allocations = TestSupport::CountFailableAllocationsIn(life);
    ASSERT_GT(allocations, 10);
    long failed = 0;
    for (long k : TestSupport::NewFailurePoints(allocations)) {
        TestSupport::WithAllocationsOfThreadsFailing(k, -1, life);
        failed += TestSupport::AllocationFailuresTaken() > 0 ? 1 : 0;
    }
    EXPECT_EQ(failed, static_cast<long>(TestSupport::NewFailurePoints(allocations).size()));
    EXPECT_FALSE(TestSupport::HasLeaks()) << "the report above tells where";
}

TEST(GUISkinWidget, AGestureThatChangedPersistentValuesIsOneHistoryStep)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget offscreen(log);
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
    EXPECT_EQ(widget.GetStateChangeCount(), 0);
    Param(widget.GetModel(), "scratch")->SetValue(1.0);
    data.EndCapture();
    EXPECT_EQ(history.steps, 1);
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
    Param(widget.GetModel(), "gain")->SetValue(0.9);
    const int before = widget.GetStateChangeCount();
    ASSERT_TRUE(widget.DeSerializeFrom(stored));
    EXPECT_DOUBLE_EQ(Param(widget.GetModel(), "gain")->GetValue(), 0.1);
    EXPECT_EQ(widget.GetStateChangeCount(), before);
    EXPECT_GT(before, counted);

    widget.GetWidgetChangedEventProvider().RemoveListener(&onWidget);
    widget.GetModelChangedEventProvider().RemoveListener(&onModel);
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
        const int before = defaults;
        offscreen.Click(Core::C2DPoint(5, 5), true);
        EXPECT_EQ(defaults - before, skinHasOne ? 0 : 1) << skinHasOne;
        // A click with Ctrl held is a right click; without it, nothing.
        if (!skinHasOne) {
            Platform::SetThreadModifiers(Platform::Modifiers::kControl);
            offscreen.Click(Core::C2DPoint(5, 5));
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
        ++told;
    });
    widget.GetModelChangedEventProvider().AddListener(&onModel);
    DataModel::Objects::ICaptureParam* gain = Param(widget.GetModel(), "gain");
    std::thread writer([gain] { gain->SetValue(0.25); });
    writer.join();
    EXPECT_TRUE(GUI::Windows::RunMessagesUntil([&] { return told.load() > 0; }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(elsewhere.load());
    widget.GetModelChangedEventProvider().RemoveListener(&onModel);
}

} // namespace

namespace {

// The skin's window opacity reaches the top-level window, never below alpha 35 of 255.
TEST(GUISkinWidget, WindowOpacityMakesTheTopLevelWindowTranslucentWithinBounds)
{
    namespace W = GUI::Windows;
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
        const Platform::WindowHandle top = W::GetTopLevelWindow(widget.GetHandle());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ((W::GetExStyle(top) & W::ExStyles::kLayered) != 0, c.layered) << c.value;
        EXPECT_EQ(W::GetLayeredAlpha(top), c.alpha) << c.value;
        EXPECT_DOUBLE_EQ(widget.GetWindowOpacity(), c.reads) << c.value;
    }
}

} // namespace

namespace {

// Records the message boxes asked for instead of showing them.
class CRecordingDesktop : public CorvelTest::CNullDesktop {
public:
    CRecordingDesktop() : m_previous(System::SetDesktopServices(this)) {}
    ~CRecordingDesktop() override { System::SetDesktopServices(m_previous); }
    CRecordingDesktop(const CRecordingDesktop&) = delete;
    CRecordingDesktop& operator=(const CRecordingDesktop&) = delete;

    int ShowMessage(void* parent, const char* text, const char* caption, int) override
    {
        boxes.push_back(std::string(caption) + ": " + text);
        owners.push_back(parent);
        return System::kMessageBoxOK;
    }

    std::vector<std::string> boxes;
    std::vector<void*> owners;

private:
    System::IDesktopServices* m_previous;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

TEST(GUISkinWidget, ALoadIsReportedInTheBoxTheSkinAsksFor)
{
    const struct {
        const char* attributes;
        bool loads;
        const char* box; // the caption and the first line; null: no box
    } cases[] = {
        {"", true, nullptr},
        {R"(show_info="true")", true, "Veldra Info: Information logged while loading the skin:"},
        {R"(log_file_path="/etc/corvel.log")", true, "Veldra Warning: There were warnings while loading the skin:"},
        {R"(log_file_path="/etc/corvel.log" show_warnings="false")", true, nullptr},
        {R"(right_click_action="nope")", false, "Veldra Loading Error: There were errors while loading the skin:"},
        {R"(right_click_action="nope" show_messages="false")", false, nullptr},
    };
    for (const auto& c : cases) {
        CRecordingDesktop desktop;
        CoreUtilities::CMemMessageLog log;
        CGUISkinWidget widget(log);
        const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(40, 40);
        ASSERT_TRUE(widget.OpenInWindow(window));
        const std::string skin = std::string("<SKIN width=\"10\" height=\"10\" ") + c.attributes + "><ROW/></SKIN>";
        EXPECT_EQ(widget.LoadSkinText(skin.c_str(), 1.0), c.loads) << c.attributes << SkinTest::LogLines(log, true);
        if (!c.box) {
            EXPECT_TRUE(desktop.boxes.empty()) << c.attributes << ": " << desktop.boxes.front();
        } else {
            ASSERT_EQ(desktop.boxes.size(), 1u) << c.attributes;
            EXPECT_TRUE(StartsWith(desktop.boxes[0], c.box)) << desktop.boxes[0];
            EXPECT_EQ(desktop.owners[0], window) << "owned by the top-level window";
        }
        // The report's own lines stay out of the owner's log.
        EXPECT_EQ(SkinTest::LogLines(log, true).find("Skin loading successful"), std::string::npos);
        widget.UnloadSkin();
        GUI::Windows::DestroyWindow(window);
    }
}

TEST(GUISkinWidget, TheReportGoesToTheSkinsLogFileWhateverTheBoxes)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("skin.xml", R"(<SKIN width="10" height="10" show_messages="false"
        log_file_path="load.log" right_click_action="nope"><ROW/></SKIN>)");
    CRecordingDesktop desktop;
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    EXPECT_FALSE(widget.LoadSkin(skin.c_str(), 1.0));
    EXPECT_TRUE(desktop.boxes.empty());
    const std::string written = SkinTest::ReadText(folder.Path() / "load.log");
    EXPECT_NE(written.find("There were errors while loading skin.xml:"), std::string::npos) << written;
    EXPECT_NE(written.find("nope: Unknown identifier"), std::string::npos) << written;
    // A second load starts the file over.
    folder.Write("skin.xml", R"(<SKIN width="10" height="10" log_file_path="load.log" show_info="true"><ROW/></SKIN>)");
    EXPECT_TRUE(widget.LoadSkin(skin.c_str(), 1.0)) << SkinTest::LogLines(log, true);
    const std::string rewritten = SkinTest::ReadText(folder.Path() / "load.log");
    EXPECT_EQ(rewritten.find("nope"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("Skin loading successful"), std::string::npos) << rewritten;
}

TEST(GUISkinWidget, APreParsedFileIsBuiltOnTheModelItsOwnerFilled)
{
    SkinTest::CTempSkinFolder folder;
    const std::string path = folder.Write("skin.xml", R"(<SKIN width="10" height="10" right_click_action="$MENU$"><ROW/></SKIN>)");
    CRecordingDesktop desktop;
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget offscreen(log); // for its window and input
    offscreen.LoadString("<SKIN width=\"10\" height=\"10\"><ROW/></SKIN>");
    CGUISkinWidget& widget = offscreen.GetSkinWidget();
    ASSERT_TRUE(widget.IsLoaded());

    widget.SetDefine("MENU", "host.menu");
    AppEngine::ISkinModelExposure* exposure = widget.PreParseSkin(path.c_str());
    ASSERT_NE(exposure, nullptr) << SkinTest::LogLines(log, true);
    EXPECT_FALSE(widget.IsLoaded()) << "the skin shown went first";
    EXPECT_EQ(widget.GetPreParsedPath(), path);
    EXPECT_TRUE(exposure->IsExposed("host.menu"));
    EXPECT_FALSE(exposure->IsExposed("host.other"));

    // What the owner publishes after the pre-parse is what the skin is built on.
    int runs = 0;
    CorvelTest::CFunctionCommand run([&] { ++runs; });
    DataModel::Objects::CAction menu(&run, false);
    ASSERT_TRUE(widget.GetModel().AddObject("host.menu", static_cast<DataModel::Objects::IConstAction*>(&menu), exposure, 0));
    ASSERT_TRUE(widget.LoadSkin(path.c_str(), 1.0)) << SkinTest::LogLines(log, true);
    EXPECT_TRUE(widget.IsSkinLoaded(path.c_str(), 1.0));
    EXPECT_TRUE(widget.GetPreParsedPath().empty());
    EXPECT_EQ(SkinTest::LogLines(log, true).find("Pre-Parsing the model...\ninfo: Pre-Parsing"), std::string::npos)
        << "pre-parsed once";
    offscreen.Click(Core::C2DPoint(5, 5), true);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(desktop.boxes.empty());

    // A file that is not well-formed gives nothing, says so, and is not remembered.
    const std::string broken = folder.Write("broken.xml", "<SKIN><ROW></SKIN>");
    EXPECT_EQ(widget.PreParseSkin(broken.c_str()), nullptr);
    EXPECT_TRUE(widget.GetPreParsedPath().empty());
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(desktop.boxes[0], "Veldra Loading Error: There were errors while loading broken.xml:"))
        << desktop.boxes[0];
    EXPECT_EQ(widget.PreParseSkin(nullptr), nullptr);
}

TEST(GUISkinWidget, TheSkinModelKnowsItsWidgetThreadAndPropertyInitializer)
{
    struct CInitFactory : DataModel::Objects::ICustomPropertyInitFactory {
        DataModel::Objects::ICustomPropertyInit* CreateCustomPropertyInit() override { return nullptr; }
    } first, second;
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log, &first);
    EXPECT_EQ(widget.GetModel().GetCustomPropertyInitFactory(), &first);
    widget.SetPropertyInitializer(&second);
    EXPECT_EQ(widget.GetModel().GetCustomPropertyInitFactory(), &second);

    ASSERT_TRUE(widget.LoadSkinText("<SKIN width=\"10\" height=\"10\"><ROW/></SKIN>", 1.0)) << SkinTest::LogLines(log, true);
    Runtime::IConstDynamicObjectsDictionary& objects = widget.GetModel().GetObjects();
    Runtime::IDynamicObject* self = objects.GetObject("corvelUI.widget");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->GetInterface(AppEngine::kIWidgetId), static_cast<GUI::IWidget*>(&widget));
    Runtime::IDynamicObject* thread = objects.GetObject("corvelUI.model_thread");
    ASSERT_NE(thread, nullptr);
    auto* refresh = static_cast<System::IRefreshTime*>(thread->GetInterface(AppEngine::kIRefreshTimeId));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->GetRefreshTime(), 50);

    // Opened in a window, the host widget does not take the focus for itself.
    const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(40, 40);
    ASSERT_TRUE(widget.OpenInWindow(window));
    EXPECT_FALSE(widget.IsAutoFocus());
    widget.UnloadSkin();
    EXPECT_EQ(objects.GetObject("corvelUI.widget"), nullptr);
    GUI::Windows::DestroyWindow(window);
}

} // namespace

namespace {

const char* const kTimerSkin = R"(<SKIN width="10" height="10" %s><TIMER id="tick" refresh_time_ms="10"/></SKIN>)";

std::string TimerSkin(const char* attributes)
{
    std::string skin(kTimerSkin);
    skin.replace(skin.find("%s"), 2, attributes);
    return skin;
}

// The skin's timers tick while it is open, on the window's timers or, with a refresh priority, on
// a thread of their own; either way their commands run on the widget's thread.
TEST(GUISkinWidgetThreads, TimersTickOnTheWidgetsThreadAtEveryRefreshPriority)
{
    const struct {
        const char* attributes;
        int priority;
    } cases[] = {{"", 0}, {R"(refresh_priority="normal")", 1}, {R"(refresh_priority="high")", 2}, {R"(refresh_priority="idle")", 0}};
    for (const auto& c : cases) {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget offscreen(log);
        offscreen.AddRequiredObject("tick.elapsed");
        ASSERT_TRUE(offscreen.LoadString(TimerSkin(c.attributes).c_str())) << SkinTest::LogLines(log, true);
        CGUISkinWidget& widget = offscreen.GetSkinWidget();
        EXPECT_EQ(widget.GetRefreshPriority(), c.priority) << c.attributes;
        const std::thread::id widgetThread = std::this_thread::get_id();
        std::atomic<int> ticks{0};
        std::atomic<bool> elsewhere{false};
        CorvelTest::CFunctionCommand onTick([&] {
            if (std::this_thread::get_id() != widgetThread)
                elsewhere = true;
            ++ticks;
        });
        auto* elapsed = AppEngine::GetTypedObject<Core::IEventProvider>(widget.GetModel().GetObjects(), "tick.elapsed", true);
        ASSERT_NE(elapsed, nullptr);
        elapsed->AddListener(&onTick);
        EXPECT_TRUE(GUI::Windows::RunMessagesUntil([&] { return ticks.load() >= 3; }, TestSupport::kHangLimitMs)) << c.attributes;
        EXPECT_FALSE(elsewhere.load()) << c.attributes;
        elapsed->RemoveListener(&onTick);
    }
}

TEST(GUISkinWidget, ARefreshPriorityLastsAsLongAsItsSkin)
{
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    ASSERT_TRUE(widget.LoadSkinText(TimerSkin(R"(refresh_priority="high")").c_str(), 1.0)) << SkinTest::LogLines(log, true);
    EXPECT_EQ(widget.GetRefreshPriority(), 2);
    widget.SetRefreshPriority(2); // the same: nothing changes
    EXPECT_EQ(widget.GetRefreshPriority(), 2);
    ASSERT_TRUE(widget.LoadSkinText(TimerSkin("").c_str(), 1.0)) << SkinTest::LogLines(log, true);
    EXPECT_EQ(widget.GetRefreshPriority(), 0);
}

// Work posted to the skin's model from any thread runs on the widget's thread: what came before
// the skin opened runs as it opens, what comes later as the widget's thread serves its queue.
TEST(GUISkinWidgetThreads, WorkPostedToTheModelRunsOnTheWidgetsThread)
{
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    ASSERT_TRUE(widget.LoadSkinText("<SKIN width=\"10\" height=\"10\"><ROW/></SKIN>", 1.0)) << SkinTest::LogLines(log, true);
    System::IThreadInvoker* invoker = widget.GetModel().GetThreadInvoker();
    ASSERT_NE(invoker, nullptr);
    const std::thread::id widgetThread = std::this_thread::get_id();
    std::atomic<int> runs{0};
    std::atomic<bool> elsewhere{false};
    const auto post = [&] {
        invoker->InvokeAsync(new CorvelTest::CFunctionCommand([&] {
                                 if (std::this_thread::get_id() != widgetThread)
                                     elsewhere = true;
                                 ++runs;
                             }),
                             true);
    };
    std::thread early(post);
    early.join();
    EXPECT_EQ(runs.load(), 0) << "the skin is not open yet";
    const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(40, 40);
    ASSERT_TRUE(widget.OpenInWindow(window));
    EXPECT_EQ(runs.load(), 1);

    std::thread late(post);
    late.join();
    EXPECT_TRUE(GUI::Windows::RunMessagesUntil([&] { return runs.load() == 2; }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(elsewhere.load());
    GUI::Windows::DestroyWindow(window);
}

} // namespace

namespace {

// Moved under another top-level window, the skin takes its translucency along and gives the
// window it left its own back; the skin's open list runs again for the new window.
TEST(GUISkinWidget, AMoveToAnotherTopLevelWindowTakesTheSkinsOpacityAlong)
{
    namespace W = GUI::Windows;
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    ASSERT_TRUE(widget.LoadSkinText(R"(<SKIN width="10" height="10" window.opacity="50%"><ROW/></SKIN>)", 1.0))
        << SkinTest::LogLines(log, true);
    const Platform::WindowHandle first = CorvelTest::NewTopLevelWindow(40, 40);
    const Platform::WindowHandle second = CorvelTest::NewTopLevelWindow(40, 40);
    ASSERT_TRUE(widget.OpenInWindow(first));
    EXPECT_EQ(W::GetLayeredAlpha(first), 145);
    // A window the skin asks for after it opened is opened with the next top-level window.
    struct COpen : Core::TIReturnCommand<bool> {
        explicit COpen(int& runs) : runs(runs) {}
        bool Execute() override { return ++runs > 0; }
        int& runs;
    };
    int opened = 0;
    widget.GetData().GetOpenList().AddOpenCommand(new COpen(opened));

    ASSERT_TRUE(W::SetParent(widget.GetHandle(), second));
    widget.InvalidateAll();
    W::ProcessMessages();
    EXPECT_EQ(W::GetTopLevelWindow(widget.GetHandle()), second);
    EXPECT_TRUE(W::GetExStyle(second) & W::ExStyles::kLayered);
    EXPECT_EQ(W::GetLayeredAlpha(second), 145);
    EXPECT_FALSE(W::GetExStyle(first) & W::ExStyles::kLayered);
    EXPECT_EQ(W::GetLayeredAlpha(first), 255);
    EXPECT_EQ(opened, 1);
    widget.UnloadSkin();
    W::DestroyWindow(first);
    W::DestroyWindow(second);
}

} // namespace

namespace {

// A row of 8 x 10 items at scale 2, as many as items.count says.
const char* const kItemsSkin = R"(<SKIN background_color="#000000">
  <REQUIRED_OBJECTS object_ids="items.count"/>
  <ROW spacing="0" h_margin="0" v_margin="0">
    <WIDGET width="4" height="10" background_color="#0000FF"/>
    <COLLECTION id="items" count="1" max_count="5">
      <WIDGET width="8" height="10" background_color="#FF0000"/>
    </COLLECTION>
  </ROW>
</SKIN>)";

} // namespace

// An open skin that lays itself out anew (a collection's count changed) gives the widget, and so
// the window that holds it, its new size, and says so; a closed one waits for its next opening.
TEST(GUISkinWidget, TheWidgetTakesTheSizeAnOpenSkinLaysItselfOutTo)
{
    CoreUtilities::CMemMessageLog log;
    CGUISkinWidget widget(log);
    ASSERT_TRUE(widget.LoadSkinText(kItemsSkin, 2.0)) << SkinTest::LogLines(log, true);
    int told = 0;
    Core::CFunctionCommand count([&] { ++told; });
    widget.GetSizeChangedEventProvider().AddListener(&count);
    const Platform::WindowHandle window = CorvelTest::NewTopLevelWindow(200, 40);
    ASSERT_TRUE(widget.OpenInWindow(window));
    EXPECT_EQ(widget.GetSize(), Core::C2DSize(24, 20));
    DataModel::Objects::ICaptureParam* items = Param(widget.GetModel(), "items.count");
    ASSERT_NE(items, nullptr);
    for (const int n : {4, 0, 5, 2}) {
        const int before = told;
        items->SetValue(n);
        GUI::Windows::ProcessMessages();
        EXPECT_EQ(widget.GetSkinSize(), Core::C2DSize(8 + 16 * n, 20)) << n;
        EXPECT_EQ(widget.GetSize(), widget.GetSkinSize()) << n;
        EXPECT_EQ(GUI::Windows::GetWindowRectangle(widget.GetHandle()).size, widget.GetSkinSize()) << n;
        EXPECT_GT(told, before) << n;
    }
    GUI::Windows::DestroyWindow(window);
    const int closed = told;
    items->SetValue(3);
    GUI::Windows::ProcessMessages();
    EXPECT_EQ(told, closed) << "a closed skin told a size";
    widget.GetSizeChangedEventProvider().RemoveListener(&count);
}
