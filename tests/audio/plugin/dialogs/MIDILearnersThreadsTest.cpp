// A learner fed through the GUI-side view of the last message: a burst of control changes from
// another thread reaches the view's timer thread as a handful of notifications, and the learner
// ends with the last message of the burst.

#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"
#include "core/threads/MessageLoop.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace Corvel::Audio::Plugin;
using CorvelTest::CFunctionCommand;
using Clock = std::chrono::steady_clock;

constexpr int kBurstMessages = 1000;
constexpr auto kBurstLength = std::chrono::milliseconds(200);

MIDICCMessageData BurstMessage(int i) { return MIDICCMessageData{1 + i % 16, i % 128, i % 100}; }

TEST(MIDILearnerThreads, ABurstFromAnotherThreadReachesTheTimerThreadInAFewNotifications)
{
    Corvel::System::CMessageLoopThread gui;
    CMIDICCMessage received;
    CMIDICCSetting setting;
    std::unique_ptr<CConstMIDICCMessageTimerProxy> view;
    std::unique_ptr<CMIDILearner> learner;

    std::mutex mutex;
    std::condition_variable learned;
    bool done = false;
    int changedNotifications = 0;
    bool offThread = false;
    const MIDICCMessageData last = BurstMessage(kBurstMessages - 1);
    CFunctionCommand onViewChanged([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++changedNotifications;
        offThread = offThread || !gui.IsCurrentThread();
    });
    CFunctionCommand onSettingChanged([&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (setting.GetChannel() == last.channel && setting.GetControlNumber() == last.controlNumber) {
            done = true;
            learned.notify_all();
        }
    });
    CFunctionCommand setUp([&] {
        view = std::make_unique<CConstMIDICCMessageTimerProxy>(received, gui);
        view->GetChangedEventProvider().AddListener(&onViewChanged);
        learner = std::make_unique<CMIDILearner>(*view, setting, true);
        setting.GetChangedEventProvider().AddListener(&onSettingChanged);
    });
    ASSERT_TRUE(gui.Invoke(&setUp, false));

    // The messages are spread over the burst's length, as a controller moved by hand sends them.
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        for (int i = 0; i < kBurstMessages; ++i) {
            while (Clock::now() < start + kBurstLength * i / kBurstMessages)
                std::this_thread::yield();
            received.SetMessage(BurstMessage(i), false);
        }
    });
    sender.join();
    const auto sent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(learned.wait_for(lock, TestSupport::kHangLimit, [&] { return done; }));
    }

    CFunctionCommand tearDown([&] {
        setting.GetChangedEventProvider().RemoveListener(&onSettingChanged);
        learner.reset();
        view->GetChangedEventProvider().RemoveListener(&onViewChanged);
        view.reset();
    });
    ASSERT_TRUE(gui.Invoke(&tearDown, false));

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(offThread);
    // One notification per 50 ms period of the view, and one more for the tick after the last
    // message; a slow machine stretches the burst, and with it the count.
    const int allowed = static_cast<int>(sent.count() / 50) + 2;
    EXPECT_LE(changedNotifications, allowed) << kBurstMessages << " messages in " << sent.count() << " ms";
    EXPECT_GE(changedNotifications, 1);
    RecordProperty("notifications", changedNotifications);
    RecordProperty("burst_ms", static_cast<int>(sent.count()));
}

} // namespace
