// Actions over member functions: run at once, or posted to an invoker with the gesture in
// progress held open until the work has run.

#include "GUITestSupport.h"

#include "audio/plugin/gui/ActionWrappers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using DataModel::Objects::TActionWrapper;
using DataModel::Objects::TConstAsyncActionWrapper;
using GUITesting::CCountingCommand;
using GUITesting::CQueueInvoker;

class CTarget {
public:
    void Run() { ++runs; }
    void RunAndWatch() { runningDuringRun = watched->IsRunning(); }
    bool CanRun() const { return allowed; }
    void SetAllowed(bool value) { allowed = value; }
    Core::IEventProvider& GetAllowedChanged() { return allowedChanged; }

    int runs = 0;
    bool allowed = true;
    bool runningDuringRun = false;
    DataModel::Objects::IConstAction* watched = nullptr;
    Core::CEventProvider allowedChanged;
};

TEST(ActionWrapper, ExecuteRunsAtOnceAndAnnouncesRunningAroundIt)
{
    CTarget target;
    TActionWrapper<CTarget> action(&target, &CTarget::RunAndWatch);
    target.watched = &action;
    CCountingCommand running;
    action.GetRunningChangedEventProvider().AddListener(&running);
    action.Execute();
    EXPECT_TRUE(target.runningDuringRun);
    EXPECT_FALSE(action.IsRunning());
    EXPECT_EQ(running.count, 2);
    action.GetRunningChangedEventProvider().RemoveListener(&running);
}

TEST(ActionWrapper, EnabledStateFollowsTestSetterAndObjectEvent)
{
    CTarget target;
    {
        // Neither test nor setter: the wrapper's own flag, announced once.
        TActionWrapper<CTarget> plain(&target, &CTarget::Run);
        CCountingCommand changed;
        plain.GetEnabledChangedEventProvider().AddListener(&changed);
        EXPECT_TRUE(plain.IsEnabled());
        plain.SetEnabled(false);
        plain.SetEnabled(false);
        EXPECT_FALSE(plain.IsEnabled());
        EXPECT_EQ(changed.count, 1);
        plain.GetEnabledChangedEventProvider().RemoveListener(&changed);
    }
    {
        // With setter and event the object's own event reports the change, once.
        TActionWrapper<CTarget> full(&target, &CTarget::Run, &CTarget::CanRun, &CTarget::GetAllowedChanged, &CTarget::SetAllowed);
        CCountingCommand changed;
        full.GetEnabledChangedEventProvider().AddListener(&changed);
        full.SetEnabled(false);
        EXPECT_FALSE(target.allowed);
        EXPECT_EQ(changed.count, 0);
        target.allowedChanged.Notify();
        EXPECT_EQ(changed.count, 1);
        target.allowed = true;
        EXPECT_TRUE(full.IsEnabled());
        full.GetEnabledChangedEventProvider().RemoveListener(&changed);
    }
    // The wrapper took its listener off the object's event when it went.
    EXPECT_EQ(target.allowedChanged.GetListenersCount(), 0);
}

class AsyncAction : public ::testing::Test {
protected:
    AsyncAction()
    {
        action = std::make_unique<TConstAsyncActionWrapper<CTarget>>(invoker, &target, &CTarget::Run, nullptr, nullptr, &capture);
        action->GetRunningChangedEventProvider().AddListener(&running);
        capture.GetEndCaptureEventProvider().AddListener(&captureEnds);
    }
    ~AsyncAction() override
    {
        if (action)
            action->GetRunningChangedEventProvider().RemoveListener(&running);
        capture.GetEndCaptureEventProvider().RemoveListener(&captureEnds);
    }

    CTarget target;
    CQueueInvoker invoker;
    GUITesting::CNestingCapture capture;
    CCountingCommand running;
    CCountingCommand captureEnds;
    std::unique_ptr<TConstAsyncActionWrapper<CTarget>> action;
};

TEST_F(AsyncAction, TwoExecutionsStayPendingTogetherAndEachRunsOnce)
{
    action->Execute();
    action->Execute();
    EXPECT_EQ(target.runs, 0);
    EXPECT_TRUE(action->IsRunning());
    EXPECT_EQ(running.count, 1);
    EXPECT_EQ(invoker.RunPending(), 2);
    EXPECT_EQ(target.runs, 2);
    EXPECT_FALSE(action->IsRunning());
    EXPECT_EQ(running.count, 2);
}

TEST_F(AsyncAction, GestureInProgressStaysOpenUntilTheWorkHasRun)
{
    capture.BeginCapture();
    action->Execute();
    capture.EndCapture();
    EXPECT_TRUE(capture.IsCapturing());
    invoker.RunPending();
    EXPECT_FALSE(capture.IsCapturing());

    // Without a gesture nothing is begun or ended.
    captureEnds.count = 0;
    action->Execute();
    invoker.RunPending();
    EXPECT_EQ(captureEnds.count, 0);
}

TEST_F(AsyncAction, RefusedPostLeavesNothingPending)
{
    invoker.SetRefusing(true);
    capture.BeginCapture();
    action->Execute();
    capture.EndCapture();
    EXPECT_FALSE(action->IsRunning());
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_EQ(running.count, 2);
}

TEST_F(AsyncAction, QueuedRunsOfADestroyedActionDoNothing)
{
    capture.BeginCapture();
    action->Execute();
    action->Execute();
    capture.EndCapture();
    action->GetRunningChangedEventProvider().RemoveListener(&running);
    action.reset();
    // The gesture held open for the cancelled runs is closed with the action.
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_EQ(invoker.RunPending(), 2);
    EXPECT_EQ(target.runs, 0);
}

// Executions from other threads (MIDI triggers, a host's thread) while the GUI thread owns the
// invoker: counts stay whole, the member runs on the GUI thread only, listeners hear the running
// state there.
TEST(AsyncActionThreads, ExecutionsFromManyThreadsRunOnceEachOnTheInvokersThread)
{
    CTarget target;
    CQueueInvoker invoker;
    TConstAsyncActionWrapper<CTarget> action(invoker, &target, &CTarget::Run);
    CCountingCommand running;
    action.GetRunningChangedEventProvider().AddListener(&running);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                action.Execute();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(running.count, 0); // announced on the GUI thread, not on the callers'
    EXPECT_TRUE(action.IsRunning());
    invoker.RunPending();
    EXPECT_EQ(target.runs, kThreads * kEach);
    EXPECT_FALSE(action.IsRunning());
    EXPECT_EQ(running.count, 2);
    action.GetRunningChangedEventProvider().RemoveListener(&running);
}

TEST(AsyncActionThreads, ActionDestroyedWhileAnotherThreadQueuesWork)
{
    CTarget target;
    CQueueInvoker invoker;
    auto action = std::make_unique<TConstAsyncActionWrapper<CTarget>>(invoker, &target, &CTarget::Run);
    std::thread caller([&] {
        for (int i = 0; i < 100; ++i)
            action->Execute();
    });
    caller.join();
    action.reset();
    invoker.RunPending();
    EXPECT_EQ(target.runs, 0);
}

} // namespace
