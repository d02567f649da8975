// Work that a hosted plug-in hands to the model thread from threads of its own: it runs there while
// the action holds the same plug-in, and is dropped once the plug-in changed, the action
// disconnected or the action is gone (the invoker outlives them all with the command queued).

#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace LoadPluginActionTesting;

// Counts its runs and where they happened.
class CCountingCommand : public Core::ICommand {
public:
    explicit CCountingCommand(const System::IThreadInvoker& modelThread) : m_modelThread(modelThread) {}
    void Execute() override
    {
        ++runs;
        if (!m_modelThread.IsCurrentThread())
            ++runsElsewhere;
    }
    std::atomic<int> runs{0};
    std::atomic<int> runsElsewhere{0};

private:
    const System::IThreadInvoker& m_modelThread;
};

class LoadAudioPluginActionThreads : public CLoadPluginActionFixture {
protected:
    void SetUp() override
    {
        Create();
        PointAtFakePlugin("Threads");
        ASSERT_TRUE(Connect());
    }
    // Posts the command from a thread of the plug-in's own, count times.
    void PostFromPluginThread(Core::ICommand& command, int count = 1)
    {
        std::thread plugin([&] {
            for (int i = 0; i < count; ++i)
                action->RunOnModelThread(command);
        });
        plugin.join();
    }

    CCountingCommand command{model.invoker};
};

TEST_F(LoadAudioPluginActionThreads, WorkFromAnotherThreadRunsOnTheModelThread)
{
    PostFromPluginThread(command, 3);
    EXPECT_EQ(command.runs, 0);
    EXPECT_EQ(model.invoker.RunPending(), 3);
    EXPECT_EQ(command.runs, 3);
    EXPECT_EQ(command.runsElsewhere, 0);

    // On the model thread itself it runs at once.
    action->RunOnModelThread(command);
    EXPECT_EQ(command.runs, 4);
    EXPECT_EQ(model.invoker.GetPendingCount(), 0u);
}

TEST_F(LoadAudioPluginActionThreads, WorkQueuedBeforeThePluginChangesIsDropped)
{
    PostFromPluginThread(command);
    PointAtFakePlugin("Successor");
    PostFromPluginThread(command);
    EXPECT_EQ(model.invoker.RunPending(), 2);
    EXPECT_EQ(command.runs, 1) << "only what was posted for the successor";
}

TEST_F(LoadAudioPluginActionThreads, WorkQueuedBeforeDisconnectOrDestructionIsDropped)
{
    PostFromPluginThread(command);
    action->Disconnect();
    // Nothing is posted while disconnected: there is no model thread to post to.
    PostFromPluginThread(command);
    EXPECT_EQ(model.invoker.RunPending(), 1);
    EXPECT_EQ(command.runs, 0);

    ASSERT_TRUE(Connect());
    PostFromPluginThread(command, 2);
    Destroy();
    EXPECT_EQ(model.invoker.RunPending(), 2);
    EXPECT_EQ(command.runs, 0);
}

TEST_F(LoadAudioPluginActionThreads, PostingWhileTheModelThreadReconnects)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> plugins;
    for (int t = 0; t < 2; ++t)
        plugins.emplace_back([&] {
            while (!stop)
                action->RunOnModelThread(command);
        });
    for (int i = 0; i < 50; ++i) {
        action->Disconnect();
        model.invoker.RunPending();
        ASSERT_TRUE(Connect());
        PointAtFakePlugin(i % 2 ? "Odd" : "Even");
        model.invoker.RunPending();
    }
    stop = true;
    for (std::thread& plugin : plugins)
        plugin.join();
    Destroy();
    model.invoker.RunPending();
    EXPECT_EQ(command.runsElsewhere, 0);
}

} // namespace
