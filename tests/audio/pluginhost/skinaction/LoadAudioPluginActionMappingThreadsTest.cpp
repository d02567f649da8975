// Learning and mapped controls with the hosted plug-in on a thread of its own, as its editor is:
// a gesture there reaches the action on the model thread, and listeners that go while the plug-in
// goes on notifying are never run after their deletion (AddressSanitizer and ThreadSanitizer watch).

#include "audio/pluginhost/skinaction/MappingActionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace MappingActionTesting;

class LoadAudioPluginActionMappingThreads : public CMappingActionFixture {
protected:
    // Runs body on a thread of the plug-in's own while this (the model) thread serves what it
    // posts, until body has returned and nothing is left.
    void OnPluginThread(const std::function<void()>& body)
    {
        std::atomic<bool> finished{false};
        std::thread plugin([&] {
            body();
            finished = true;
        });
        while (!finished.load()) {
            model.invoker.RunPending();
            std::this_thread::yield();
        }
        plugin.join();
        model.invoker.RunPending();
    }
};

TEST_F(LoadAudioPluginActionMappingThreads, AGestureOnThePluginsThreadIsLearntIntoTheFirstFreeSlot)
{
    Create();
    CNamedParamsValue plugin("Synth", "Param", 16);
    PointAt(plugin);
    SetMapping({{2, 3}});
    ASSERT_TRUE(Connect());
    action->ToggleLearnMode();

    OnPluginThread([&] { plugin.Param(12).Gesture({10.0, 40.0, 70.0}); });

    EXPECT_EQ(Mapping(), (Pairs{{2, 3}, {1, 12}}));
    EXPECT_EQ(model.Text(Ids::kMessage), "Param 12 mapped to Knob 1");
    EXPECT_EQ(model.Text("slot_name1"), "Param 12");

    // From now on the same gestures move the learnt slot's control.
    OnPluginThread([&] { plugin.Param(12).Gesture({20.0, 90.0}); });
    EXPECT_DOUBLE_EQ(Control(1).GetValue(), 0.9);
    EXPECT_FALSE(Control(1).IsCapturing());
}

TEST_F(LoadAudioPluginActionMappingThreads, ListenersThatGoWhileThePluginNotifiesAreNeverRunAfterwards)
{
    Create();
    CNamedParamsValue first("Synth", "Param", 4);
    CNamedParamsValue second("Other", "Param", 4);
    PointAt(first);
    SetMapping({{1, 0}});
    ASSERT_TRUE(Connect());
    action->ToggleLearnMode();

    std::atomic<bool> stop{false};
    std::atomic<int> gestures{0};
    std::thread editor([&] {
        for (double value = 0.0; !stop.load(); value = value < 100.0 ? value + 1.0 : 0.0) {
            first.Param(0).Gesture({value});
            first.Param(1).Gesture({value});
            ++gestures;
        }
    });
    // The slot changes hands between the two plug-ins while the first one's editor streams
    // gestures: each time its mapped control and learners go with notifications still queued.
    for (int round = 0; round < 20; ++round) {
        const int seen = gestures.load();
        while (gestures.load() < seen + 2) {
            model.invoker.RunPending();
            std::this_thread::yield();
        }
        PointAt(round % 2 == 0 ? second : first);
        if (!action->IsLearnMode())
            action->ToggleLearnMode();
        SetMapping({{1, 0}});
    }
    stop = true;
    editor.join();
    model.invoker.RunPending();

    EXPECT_FALSE(Control(0).IsCapturing());
    // The listeners of the last plug-in are deleted behind the action's back, after it has gone.
    Destroy();
    EXPECT_GT(model.invoker.RunPending(), 0);
}

} // namespace
