#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"
#include "datamodel/values/MTCapture.h"
#include "datamodel/values/MTCaptureParam.h"
#include "datamodel/proxies/MutexThreadInvoker.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "core/threads/MessageLoop.h"
#include "math/Constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CProbe;
using ProxyTest::CQueueInvoker;
using ProxyTest::CWatch;

namespace {

// A shared-metadata owner: values under one mutex invoker.
struct CParamOwner {
    System::CMutexThreadInvoker invoker;
    CMTCaptureParam param{&invoker.GetLock()};
    CParamOwner()
    {
        param.GetWritableInfo().SetMax(100);
        param.SetValue(1);
    }
};

} // namespace

TEST(CaptureObjectMTProxy, PullDrivenWithoutProxyInvoker)
{
    CParamOwner owner;
    CCaptureParamMTProxy proxy(&owner.param, nullptr, &owner.invoker);
    EXPECT_EQ(proxy.GetValue(), 1);
    EXPECT_EQ(proxy.GetInfo().GetMax(), 100);

    double seen = -1;
    CProbe probe(proxy.GetValueChangedEventProvider(), [&] { seen = proxy.GetValue(); });
    CWatch info(proxy.GetInfo().GetInfoChangedEventProvider());
    owner.param.SetValue(5);
    owner.param.GetWritableInfo().SetName("gain");
    EXPECT_EQ(seen, -1); // nothing until the proxy is read
    EXPECT_EQ(proxy.GetValue(), 5);
    EXPECT_EQ(seen, 5);  // listeners ran first, inside the read
    EXPECT_EQ(info.Count(), 1);
    EXPECT_STREQ(proxy.GetInfo().GetName(), "gain");
}

TEST(CaptureObjectMTProxy, GetInfoWithoutProxyInvokerRefreshesSilently)
{
    CParamOwner owner;
    CConstCaptureParamMTProxy proxy(&owner.param, nullptr, &owner.invoker);
    CWatch info(proxy.GetInfo().GetInfoChangedEventProvider());
    owner.param.GetWritableInfo().SetUnit("dB");
    EXPECT_STREQ(proxy.GetInfo().GetUnit(), "dB");
    EXPECT_EQ(info.Count(), 0);
}

TEST(CaptureObjectMTProxy, ProxyInvokerDeliversOnConsumerThread)
{
    CParamOwner owner;
    CQueueInvoker consumer;
    CCaptureParamMTProxy proxy(&owner.param, &consumer, &owner.invoker);
    CWatch changed(proxy.GetValueChangedEventProvider());
    owner.param.SetValue(2);
    owner.param.SetValue(3);
    owner.param.GetWritableInfo().SetName("late");
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_EQ(proxy.GetValue(), 3);          // reads refresh what is dirty at once
    EXPECT_STREQ(proxy.GetInfo().GetName(), ""); // the descriptor waits for Update
    consumer.Drain();
    EXPECT_STREQ(proxy.GetInfo().GetName(), "late");
    EXPECT_EQ(changed.Count(), 0); // the value was already fresh: nothing to announce
    owner.param.SetValue(4);
    EXPECT_EQ(consumer.Drain(), 1); // posts of one burst are merged
    EXPECT_EQ(changed.Count(), 1);
}

TEST(CaptureObjectMTProxy, UpdateDisabledKeepsOldValue)
{
    CParamOwner owner;
    CCaptureParamMTProxy proxy(&owner.param, nullptr, &owner.invoker);
    proxy.SetUpdateEnabled(false);
    owner.param.SetValue(9);
    EXPECT_EQ(proxy.GetValue(), 1);
    proxy.SetValue(7);
    EXPECT_EQ(owner.param.GetValue(), 7);
    proxy.SetUpdateEnabled(true);
    EXPECT_EQ(proxy.GetValue(), 7);
}

TEST(CaptureObjectMTProxy, SetValueRules)
{
    CParamOwner owner;
    CQueueInvoker consumer;
    CCaptureParamMTProxy proxy(&owner.param, &consumer, &owner.invoker);
    CWatch changed(proxy.GetValueChangedEventProvider());
    proxy.SetValue(1); // equal to the copy: reaches the source, no notification
    EXPECT_EQ(changed.Count(), 0);
    proxy.SetValue(NAN); // NaN counts as equal: the source gets the cached number
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_EQ(owner.param.GetValue(), 1);
    proxy.SetValue(6);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(owner.param.GetValue(), 6);
    EXPECT_EQ(consumer.Drain(), 0); // the proxy's own write posts no update
}

TEST(CaptureObjectMTProxy, StringAndCurveEquality)
{
    System::CMutexThreadInvoker invoker;
    CMTCaptureString text(&invoker.GetLock());
    text.SetValue(nullptr);
    CCaptureStringMTProxy textProxy(&text, nullptr, &invoker);
    CWatch textChanged(textProxy.GetValueChangedEventProvider());
    textProxy.SetValue(""); // empty text differs from null
    EXPECT_EQ(textChanged.Count(), 1);
    EXPECT_STREQ(text.GetValue(), "");

    CMTCaptureCurve curve(&invoker.GetLock());
    CCaptureCurveMTProxy curveProxy(&curve, nullptr, &invoker);
    CWatch curveChanged(curveProxy.GetValueChangedEventProvider());
    curveProxy.SetValue(curveProxy.GetValue()); // the object the proxy returned
    EXPECT_EQ(curveChanged.Count(), 0);
    Math::CConstantFunction four(4.0);
    curveProxy.SetValue(four);
    EXPECT_EQ(curveChanged.Count(), 1);
    EXPECT_DOUBLE_EQ(curve.GetValue().Evaluate(0), 4.0);
}

TEST(CaptureObjectMTProxy, CaptureForwardingAndSync)
{
    CParamOwner owner;
    CQueueInvoker consumer;
    CCaptureParamMTProxy proxy(&owner.param, &consumer, &owner.invoker);
    CWatch sourceBegin(owner.param.GetBeginCaptureEventProvider());
    CWatch begin(proxy.GetBeginCaptureEventProvider());
    CWatch end(proxy.GetEndCaptureEventProvider());
    proxy.BeginCapture();
    proxy.BeginCapture();
    proxy.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
    EXPECT_EQ(sourceBegin.Count(), 1); // the source absorbs the second begin itself
    EXPECT_EQ(consumer.Drain(), 0);

    owner.param.BeginCapture(); // a capture of the source's own
    consumer.Drain();
    EXPECT_TRUE(proxy.IsCapturing());
    EXPECT_EQ(begin.Count(), 2);
    owner.param.EndCapture();
    owner.param.BeginCapture();
    consumer.Drain(); // end and begin before the sync ran: nothing changes
    EXPECT_EQ(end.Count(), 1);
    EXPECT_TRUE(proxy.IsCapturing());
}

TEST(CaptureObjectMTProxy, IsCapturingWithoutProxyInvokerSyncs)
{
    CParamOwner owner;
    CConstCaptureParamMTProxy proxy(&owner.param, nullptr, &owner.invoker);
    CWatch begin(proxy.GetBeginCaptureEventProvider());
    owner.param.BeginCapture();
    EXPECT_TRUE(proxy.IsCapturing());
    EXPECT_TRUE(proxy.IsCapturing());
    EXPECT_EQ(begin.Count(), 1);
}

TEST(CaptureObjectMTProxy, QueuedPostsOfADestroyedProxyRunNothing)
{
    CParamOwner owner;
    CQueueInvoker consumer;
    int heard = 0;
    {
        CConstCaptureParamMTProxy proxy(&owner.param, &consumer, &owner.invoker);
        CProbe probe(proxy.GetValueChangedEventProvider(), [&] { ++heard; });
        owner.param.SetValue(50);
        owner.param.BeginCapture();
        EXPECT_EQ(consumer.Pending(), 2);
    }
    EXPECT_EQ(consumer.Drain(), 2); // they run, harmlessly
    EXPECT_EQ(heard, 0);
    owner.param.SetValue(60); // disconnected: nothing is posted
    EXPECT_EQ(consumer.Pending(), 0);
}

TEST(CaptureObjectMTProxyThreads, CreateDestroyOverNotifyingLoop)
{
    System::CMessageLoop worker;
    ASSERT_TRUE(worker.Start(-1.0f));
    System::CMutexThreadInvoker owner;
    CMTCaptureParam param(&owner.GetLock());
    param.GetWritableInfo().SetMax(1e9);
    CQueueInvoker consumer;

    // The worker changes the source as fast as it can while proxies come and go here.
    std::atomic<bool> stop{false};
    std::atomic<int> value{0};
    class CSpin : public Core::ICommand {
    public:
        CSpin(CMTCaptureParam& param, std::atomic<bool>& stop, std::atomic<int>& value)
            : m_param(param), m_stop(stop), m_value(value)
        {
        }
        void Execute() override
        {
            while (!m_stop.load())
                m_param.SetValue(++m_value);
            m_param.SetValue(999999999);
        }

    private:
        CMTCaptureParam& m_param;
        std::atomic<bool>& m_stop;
        std::atomic<int>& m_value;
    } spin(param, stop, value);
    worker.InvokeAsync(&spin, false);

    int heard = 0;
    for (int i = 0; i < 1000; ++i) {
        CCaptureParamMTProxy proxy(&param, &consumer, &owner);
        CProbe probe(proxy.GetValueChangedEventProvider(), [&] { ++heard; });
        (void)proxy.GetValue();
        if (i % 3 == 0)
            consumer.Drain();
        if (i % 100 == 0)
            proxy.SetValue(i);
    }
    stop = true;
    CQueueInvoker idle;
    System::CMessageLoop* loop = &worker;
    // Wait for the worker to finish its last set.
    class CNothing : public Core::ICommand {
    public:
        void Execute() override {}
    } nothing;
    loop->Invoke(&nothing, false);
    consumer.Drain();
    CCaptureParamMTProxy last(&param, &idle, &owner);
    EXPECT_EQ(last.GetValue(), 999999999);
    worker.Stop();
}

namespace {

// An invoker that refuses every post and, as the invoker contract says, deletes what it owns.
class CRefusingPostInvoker : public System::IThreadInvoker {
public:
    bool Invoke(Core::ICommand* command, bool owned) override { return InvokeAsync(command, owned); }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        ++refused;
        if (owned)
            delete command;
        return false;
    }
    bool IsCurrentThread() const override { return false; }
    int refused = 0;
};

} // namespace

// A post refused (an editor whose window is gone) is released once, by the invoker, and the
// pending flag lets the next change post again.
TEST(PostingGuard, ARefusedPostIsReleasedOnceAndClearsItsPendingFlag)
{
    CRefusingPostInvoker invoker;
    DataModel::Detail::CPostingGuard guard;
    class CTarget : public Core::ICommand {
    public:
        void Execute() override { ++runs; }
        int runs = 0;
    } target;
    std::atomic<bool> pending { false };
    EXPECT_FALSE(guard.Post(invoker, target, &pending));
    EXPECT_FALSE(pending.load());
    EXPECT_FALSE(guard.Post(invoker, target, &pending));
    EXPECT_EQ(invoker.refused, 2);
    EXPECT_EQ(target.runs, 0);
}
