// The skin's saved state: taken from the live model, applied to it and to every later load, and
// marshalled to the skin's own thread when another thread asks.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/WindowTestSupport.h"
#include "serialization/MemDataObject.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace SkinUIState {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using CModelState = COffscreenSkinWidget::CModelState;

// The one parameter has range 0 to 1 and default 0, so a 0 read back means that no saved value was
// applied.
const char* const kPersistentSkin = R"(<SKIN width="10" height="10">
  <PARAM id="gain" min="0" max="1" default="0" persistent="true"/>
</SKIN>)";

DataModel::Objects::ICaptureParam* Gain(COffscreenSkinWidget& widget)
{
    return AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), "gain", true);
}

// Yields -1 when the state has no "gain" entry. That lies outside the parameter's range, so a
// missing entry cannot pass for a saved value.
double SavedGain(const CModelState& state)
{
    for (const auto& entry : state.GetParams())
        if (std::string(entry.GetName().GetString()) == "gain")
            return entry.GetValue();
    return -1.0;
}

TEST(SkinUIState, SavedStateFollowsTheModelAndOutlivesAReload)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    ASSERT_TRUE(widget.LoadString(kPersistentSkin)) << SkinTest::LogLines(log, true);
    Gain(widget)->SetValue(0.7);
    CModelState state;
    ASSERT_TRUE(widget.SaveState(state));
    EXPECT_DOUBLE_EQ(SavedGain(state), 0.7);

    // Moved away from 0.7 after the save, so the check below passes through the restore and not
    // because the value was left alone.
    Gain(widget)->SetValue(0.1);
    ASSERT_TRUE(widget.RestoreState(state));
    EXPECT_DOUBLE_EQ(Gain(widget)->GetValue(), 0.7);
    // A reload starts from what the user left.
    Gain(widget)->SetValue(0.4);
    // Nothing saves the state between the change to 0.4 and this load, so the load itself has to
    // take the live value along. 0.7 here would mean the last restored state was used, 0 the
    // default.
    ASSERT_TRUE(widget.LoadString(kPersistentSkin));
    EXPECT_DOUBLE_EQ(Gain(widget)->GetValue(), 0.4);
}

TEST(SkinUIState, TheStateTravelsThroughAStream)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    ASSERT_TRUE(widget.LoadString(kPersistentSkin)) << SkinTest::LogLines(log, true);
    Gain(widget)->SetValue(0.6);
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(widget.SerializeTo(stream));
    int version = 0;
    EXPECT_TRUE(stream.ReadInt("version", version));
    EXPECT_EQ(version, 2);

    CoreUtilities::CMemMessageLog otherLog;
    COffscreenSkinWidget other(otherLog);
    // A second widget with its own model starts at 0, so 0.6 can reach it through the stream
    // alone.
    ASSERT_TRUE(other.LoadString(kPersistentSkin));
    ASSERT_TRUE(other.DeSerializeFrom(stream));
    EXPECT_DOUBLE_EQ(Gain(other)->GetValue(), 0.6);
    // A complete stream without a state clears the saved one: the skin is back at its defaults.
    Serialization::CMemDataObject empty;
    ASSERT_TRUE(other.DeSerializeFrom(empty));
    EXPECT_DOUBLE_EQ(Gain(other)->GetValue(), 0.0);
}

TEST(SkinUIStateThreads, AnotherThreadSavesAndRestoresThroughTheSkinsThread)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    ASSERT_TRUE(widget.LoadString(kPersistentSkin)) << SkinTest::LogLines(log, true);
    Gain(widget)->SetValue(0.25);

    // Set before the other thread starts: its calls are carried out by this thread's loop and are
    // refused when none is running, as the next test shows.
    GUI::Windows::SetQueueServed(true);
    std::atomic<bool> done{false};
    bool saved = false, restored = false;
    double seen = -1.0;
    std::thread host([&] {
        CModelState state;
        saved = widget.SaveState(state);
        seen = SavedGain(state);
        // The entries are edited in place, 0.25 to 0.75, so the restore carries a value the model
        // did not hold before.
        for (auto& entry : const_cast<std::list<CModelState::CParamEntry>&>(state.GetParams()))
            entry.SetValue(0.75);
        restored = widget.RestoreState(state);
        // Told through the loop, which then looks at the condition again.
        struct CDone : Core::ICommand {
            explicit CDone(std::atomic<bool>& done) : done(done) {}
            void Execute() override { done = true; }
            std::atomic<bool>& done;
        };
        widget.GetThreadInvoker().InvokeAsync(new CDone(done), true);
    });
    // Pumping has to come before the join. The host thread waits inside SaveState and RestoreState
    // for this thread, so joining first would leave each waiting for the other.
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return done.load(); }));
    host.join();
    GUI::Windows::SetQueueServed(false);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(restored);
    EXPECT_DOUBLE_EQ(seen, 0.25);
    EXPECT_DOUBLE_EQ(Gain(widget)->GetValue(), 0.75);
}

TEST(SkinUIStateThreads, WithoutALoopOnTheSkinsThreadAnotherThreadIsRefused)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    ASSERT_TRUE(widget.LoadString(kPersistentSkin));
    // Starts as true, so the false expected below must come from the refused call.
    bool saved = true;
    std::thread([&] {
        CModelState state;
        saved = widget.SaveState(state);
    }).join();
    // This thread sits in join() and serves no queue, so the call has to return with a failure
    // instead of waiting.
    EXPECT_FALSE(saved);
    EXPECT_NE(SkinTest::LogLines(log, false).find("cannot be saved or restored now"), std::string::npos);
}

} // namespace SkinUIState
