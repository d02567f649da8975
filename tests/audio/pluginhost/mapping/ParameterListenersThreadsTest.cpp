// The listeners on hosted plug-in parameters with the plug-in on a thread of its own: its gestures
// reach the skin's control on the model thread, and a listener deleted while the plug-in goes on
// notifying is never run after its deletion (AddressSanitizer and ThreadSanitizer watch).

#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/mapping/MappedParameter.h"
#include "audio/pluginhost/mapping/ParameterListenerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace MappingTesting;
using Corvel::Audio::PluginHost::CMappedParameter;
using Corvel::Audio::PluginHost::CParameterListener;
using CaptureTesting::CQueueInvoker;

// Posted by the plug-in's thread after its last change: once it has run, so has everything the
// thread's changes posted before it.
struct SPluginThreadFinished {
    void Run() { finished = true; }
    bool finished = false;
};

// Runs what is posted on this (the model) thread until the plug-in's thread says it is done.
void ServeUntilPluginThreadFinished(CQueueInvoker& invoker, SPluginThreadFinished& marker)
{
    while (!marker.finished)
        ASSERT_TRUE(invoker.RunNext()) << "the plug-in's thread posted nothing for a minute";
}

TEST(ParameterListenerThreads, GesturesOfThePluginsThreadMoveTheControlOnTheModelThread)
{
    constexpr int kGestures = 50;
    CThreadSafeParam parameter("Cutoff", 0.0, 100.0);
    CThreadSafeParam control("Knob 1", 0.0, 1.0);
    CQueueInvoker invoker;
    CGestureRecorder recorder(control);
    CMappedParameter mapped(&invoker, &parameter, &control);
    SPluginThreadFinished marker;
    Corvel::Core::TCommand<SPluginThreadFinished> finish(&marker, &SPluginThreadFinished::Run);

    std::thread plugin([&] {
        for (int g = 0; g < kGestures; ++g)
            parameter.Gesture({10.0, 50.0, 100.0 - g});
        invoker.InvokeAsync(&finish, false);
    });
    ServeUntilPluginThreadFinished(invoker, marker);
    plugin.join();

    EXPECT_EQ(recorder.begins, kGestures);
    EXPECT_EQ(recorder.ends, kGestures);
    EXPECT_EQ(recorder.foreignThreadNotifications, 0);
    EXPECT_FALSE(control.IsCapturing());
    EXPECT_NEAR(control.GetValue(), (100.0 - (kGestures - 1)) / 100.0, 1e-12);
}

TEST(ParameterListenerThreads, AListenerDeletedMidStreamIsNeverRunAfterwards)
{
    CThreadSafeParam parameter("Cutoff", 0.0, 100.0);
    CThreadSafeParam control("Knob 1", 0.0, 1.0);
    CQueueInvoker invoker;
    SPluginThreadFinished marker;
    Corvel::Core::TCommand<SPluginThreadFinished> finish(&marker, &SPluginThreadFinished::Run);
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};

    std::thread plugin([&] {
        for (double value = 0.0; !stop.load(); value = value < 100.0 ? value + 1.0 : 0.0) {
            parameter.Gesture({value});
            ++changes;
        }
        invoker.InvokeAsync(&finish, false);
    });
    // Listeners come and go while the notifications stream in; each deletion is queued behind the
    // posts it may still have, which the sanitizers check.
    for (int round = 0; round < 40; ++round) {
        auto* mapped = new CMappedParameter(&invoker, &parameter, &control);
        const int seen = changes.load();
        while (changes.load() < seen + 2)
            ASSERT_TRUE(invoker.RunNext());
        CParameterListener::DisconnectAndDelete(mapped);
    }
    stop = true;
    ServeUntilPluginThreadFinished(invoker, marker);
    plugin.join();
    invoker.RunPending();
    EXPECT_FALSE(control.IsCapturing());
}

} // namespace
