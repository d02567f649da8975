// Work that a hosted plug-in hands to the model thread from threads of its own: it runs there while
// the action holds the same plug-in, and is dropped once the plug-in changed, the action
// disconnected or the action is gone (the invoker outlives them all with the command queued).

#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include "core/threads/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// Runs a function, for work handed to a message loop.
class CRunFunction : public Core::ICommand {
public:
    explicit CRunFunction(std::function<void()> function) : m_function(std::move(function)) {}
    void Execute() override { m_function(); }

private:
    std::function<void()> m_function;
};

class LoadAudioPluginActionThreads : public CLoadPluginActionFixture {
protected:
    // Enough to overlap the model thread's reconnections; bounded, so that the queue stays small.
    static constexpr int kPostsPerThread = 2000;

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
    EXPECT_EQ(model.invoker.CountPending(), 0u);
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
    std::vector<std::thread> plugins;
    for (int t = 0; t < 2; ++t)
        plugins.emplace_back([&] {
            for (int i = 0; i < kPostsPerThread; ++i)
                action->RunOnModelThread(command);
        });
    for (int i = 0; i < 50; ++i) {
        action->Disconnect();
        model.invoker.RunPending();
        ASSERT_TRUE(Connect());
        PointAtFakePlugin(i % 2 ? "Odd" : "Even");
        model.invoker.RunPending();
    }
    for (std::thread& plugin : plugins)
        plugin.join();
    Destroy();
    model.invoker.RunPending();
    EXPECT_EQ(command.runsElsewhere, 0);
}

// The same with the framework's own message loop as the model thread, which runs what is posted at
// once: the action reconnects, changes plug-ins and is destroyed there while plug-in threads post.
TEST_F(LoadAudioPluginActionThreads, ARealMessageLoopNeverRunsWorkOfAGoneAction)
{
    Destroy();
    System::CMessageLoop loop;
    ASSERT_TRUE(loop.Start(0.0f));
    model.modelThread = &loop;
    CCountingCommand onLoop{loop};
    auto onModelThread = [&loop](std::function<void()> work) {
        CRunFunction run(std::move(work));
        ASSERT_TRUE(loop.Invoke(&run, false));
    };
    onModelThread([this] {
        Create();
        PointAtFakePlugin("Looped");
        Connect();
    });

    std::vector<std::thread> plugins;
    for (int t = 0; t < 2; ++t)
        plugins.emplace_back([&] {
            for (int i = 0; i < kPostsPerThread; ++i)
                action->RunOnModelThread(onLoop);
        });
    for (int i = 0; i < 20; ++i)
        onModelThread([this, i] {
            action->Disconnect();
            Connect();
            PointAtFakePlugin(i % 2 ? "Odd" : "Even");
        });
    for (std::thread& plugin : plugins)
        plugin.join();
    // Queued work of the action is still in the loop when it goes.
    action->RunOnModelThread(onLoop);
    onModelThread([this] { Destroy(); });
    CRunFunction last([] {});
    ASSERT_TRUE(loop.Invoke(&last, false));
    loop.Stop();
    model.modelThread = nullptr;
    EXPECT_EQ(onLoop.runsElsewhere, 0);
}

} // namespace
