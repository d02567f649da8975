/*
 * Checks a proxy that repeats a source's notifications to its own listeners, either directly
 * inside the source's Notify or as posts to a consumer. In most tests the consumer is a queue that
 * the test drains by hand, so it decides when a posted notification arrives. The last test uses
 * real message loops and a notifying thread while proxies are created and destroyed.
 */
#include "datamodel/proxies/EventProviderProxy.h"
#include "datamodel/proxies/MutexThreadInvoker.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "core/events/MTEventProvider.h"
#include "core/threads/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Corvel;
using namespace Corvel::DataModel;
using ProxyTest::CProbe;
using ProxyTest::CQueueInvoker;
using ProxyTest::CWatch;

TEST(EventProviderMTProxy, DirectRepeaterWithoutProxyInvoker)
{
    System::CMutexThreadInvoker owner;
    System::CMTEventProvider source;
    CEventProviderMTProxy proxy(&source, nullptr, &owner);
    CWatch heard(proxy);
    source.Notify();
    EXPECT_EQ(heard.Count(), 1);
}

TEST(EventProviderMTProxy, PostsAreNeverMerged)
{
    System::CMutexThreadInvoker owner;
    System::CMTEventProvider source;
    CQueueInvoker consumer;
    CEventProviderMTProxy proxy(&source, &consumer, &owner);
    CWatch early(proxy);
    for (int i = 0; i < 3; ++i)
        source.Notify();
    CWatch late(proxy); // added after the posts: still hears them
    EXPECT_EQ(early.Count(), 0);
    consumer.Drain();
    EXPECT_EQ(early.Count(), 3);
    EXPECT_EQ(late.Count(), 3);

    consumer.current = true; // fired on the consumer's own thread: at once
    source.Notify();
    EXPECT_EQ(early.Count(), 4);
    EXPECT_EQ(consumer.Pending(), 0);
}

TEST(EventProviderMTProxy, DestroyedProxyHearsNothing)
{
    System::CMutexThreadInvoker owner;
    System::CMTEventProvider source;
    CQueueInvoker consumer;
    int heard = 0;
    {
        CEventProviderMTProxy proxy(&source, &consumer, &owner);
        CProbe probe(proxy, [&] { ++heard; });
        source.Notify();
    }
    // The proxy's destructor has taken its listener off the source, so the Notify below reaches
    // nobody. The post queued earlier is still there, and Drain runs it without reaching the
    // probe.
    EXPECT_EQ(source.GetListenersCount(), 0);
    consumer.Drain();
    source.Notify();
    EXPECT_EQ(heard, 0);
}

TEST(EventProviderMTProxyThreads, CreateDestroyOverNotifyingLoop)
{
    System::CMessageLoop worker;
    System::CMessageLoop consumer;
    ASSERT_TRUE(worker.Start(-1.0f));
    ASSERT_TRUE(consumer.Start(-1.0f));
    System::CMTEventProvider source;
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop.load())
            source.Notify();
    });
    std::atomic<int> heard{0};
    for (int i = 0; i < 1000; ++i) {
        CEventProviderMTProxy proxy(&source, &consumer, &worker);
        CProbe probe(proxy, [&] { heard.fetch_add(1); });
        if (i % 50 == 0)
            std::this_thread::yield();
    }
    stop = true;
    // No new posts can come once the notifier has ended, so what the consumer still holds is a
    // finite rest.
    notifier.join();
    // Whatever is still queued on the consumer now runs against dead proxies: harmlessly.
    class CNothing : public Core::ICommand {
    public:
        void Execute() override {}
    } nothing;
    // Invoke waits for the empty command, which runs behind the posts already queued.
    consumer.Invoke(&nothing, false);
    EXPECT_EQ(source.GetListenersCount(), 0);
    consumer.Stop();
    worker.Stop();
}
