/*
 * Checks a proxy that lets a consumer use an action through two invokers, one for the owner's side
 * and one for the consumer's. Changes of the source action are posted to the consumer's queue;
 * Drain runs the posts and returns how many there were, so the tests decide when the proxy learns
 * of a change. In the other direction, Execute on the proxy runs the source's command at once.
 */
#include "datamodel/proxies/ActionProxy.h"
#include "datamodel/proxies/MutexThreadInvoker.h"

#include "datamodel/CrossThreadProxyTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CProbe;
using ProxyTest::CQueueInvoker;
using ProxyTest::CWatch;

namespace {

// Counts runs, so a test can tell whether a call on the proxy reached the command.
struct CWork {
    int runs = 0;
    void Run() { ++runs; }
};

} // namespace

TEST(ConstActionMTProxy, ExecuteReportsRunningAroundTheRun)
{
    System::CMutexThreadInvoker owner;
    CQueueInvoker consumer;
    CWork work;
    CAction action(new Core::TCommand<CWork>(&work, &CWork::Run), true);
    CConstActionMTProxy proxy(&action, &consumer, &owner);
    std::string log;
    // Asks for the state inside the event, so the log shows what a listener sees: "+" when the run
    // starts and "-" when it ends.
    CProbe running(proxy.GetRunningChangedEventProvider(), [&] { log += proxy.IsRunning() ? "+" : "-"; });
    proxy.Execute();
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(log, "+-");
    EXPECT_EQ(consumer.Drain(), 0); // the source's own reports are ignored while the proxy runs it
    EXPECT_EQ(log, "+-");
}

TEST(ConstActionMTProxy, EnabledFollowsUpdates)
{
    System::CMutexThreadInvoker owner;
    CQueueInvoker consumer;
    CWork work;
    CAction action(new Core::TCommand<CWork>(&work, &CWork::Run), true);
    // Disabled before the proxy exists, so the source sends no change that the proxy could hear.
    action.SetEnabled(false);
    CConstActionMTProxy proxy(&action, &consumer, &owner);
    EXPECT_TRUE(proxy.IsEnabled()); // until the source reports a change
    CWatch enabled(proxy.GetEnabledChangedEventProvider());
    CWatch info(proxy.GetInfo().GetInfoChangedEventProvider());

    // Two changes that end where they began. The proxy is told of both but is expected to notify
    // only once.
    action.SetEnabled(true);
    action.SetEnabled(false);
    action.GetActionInfo().SetName("Go");
    // With updates off, draining the queue marks the changes but notifies nobody; they wait for
    // the Update call below.
    proxy.SetUpdateEnabled(false);
    consumer.Drain();
    EXPECT_EQ(enabled.Count(), 0);
    proxy.SetUpdateEnabled(true);
    proxy.Update();
    EXPECT_FALSE(proxy.IsEnabled());
    // Both changes of the enabled state come out as one notification, and the new name as one on
    // the info.
    EXPECT_EQ(enabled.Count(), 1);
    EXPECT_EQ(info.Count(), 1);
    EXPECT_STREQ(proxy.GetInfo().GetName(), "Go");
    proxy.Update(); // nothing dirty: nothing notified
    EXPECT_EQ(enabled.Count(), 1);
    EXPECT_EQ(info.Count(), 1);

    proxy.Execute(); // disabled: neither runs nor notifies
    EXPECT_EQ(work.runs, 0);
}

TEST(ConstActionMTProxy, SourceRunningIsPostedAndCounted)
{
    System::CMutexThreadInvoker owner;
    CQueueInvoker consumer;
    struct CNested {
        CAction* action = nullptr;
        void Run() {}
    } nested;
    CAction action(new Core::TCommand<CNested>(&nested, &CNested::Run), true);
    CConstActionMTProxy proxy(&action, &consumer, &owner);
    CWatch running(proxy.GetRunningChangedEventProvider());
    action.Execute(); // runs on its own thread: a start and an end are posted
    EXPECT_EQ(consumer.Drain(), 2);
    // Each of the two posts raises one event, and once the end has cancelled the start the proxy
    // is no longer running.
    EXPECT_EQ(running.Count(), 2);
    EXPECT_FALSE(proxy.IsRunning());

    // Without a consumer invoker there is nowhere to post to, so a run of the source raises no
    // event on this proxy.
    CConstActionMTProxy unposted(&action, nullptr, &owner);
    CWatch quiet(unposted.GetRunningChangedEventProvider());
    action.Execute();
    EXPECT_EQ(quiet.Count(), 0);
    // The first proxy still listens to the same action, so the second run filled its queue too;
    // this empties it while that proxy exists.
    consumer.Drain();
}

TEST(ConstActionMTProxy, QueuedPostsOfADestroyedProxyRunNothing)
{
    System::CMutexThreadInvoker owner;
    CQueueInvoker consumer;
    CWork work;
    CAction action(new Core::TCommand<CWork>(&work, &CWork::Run), true);
    {
        // The inner scope destroys the proxy while its posts are still queued; the queue and the
        // action live on.
        CConstActionMTProxy proxy(&action, &consumer, &owner);
        action.Execute();
        action.SetEnabled(false);
    }
    // Two posts from the run and one from the enabled change. They still count as drained, but
    // must not touch the proxy that is gone.
    EXPECT_EQ(consumer.Drain(), 3);
}
