// Worker skin models: a model that runs on the thread of its own message loop.

#include "appengine/model/WorkerSkinModel.h"
#include "core/events/Command.h"
#include "core/threads/Thread.h"
#include "datamodel/values/CaptureObjects.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Corvel;
using AppEngine::CWorkerSkinModel;

namespace {

// Notes on which thread the model's enabled flag changed, and that it did.
struct CWorkerEnableProbe {
    // The probe listens from construction to destruction, so it has to be made before the change
    // it is to see and must go before the worker. The tests get this by declaring it after the
    // worker.
    explicit CWorkerEnableProbe(CWorkerSkinModel& worker)
        : m_worker(worker), m_listener(this, &CWorkerEnableProbe::OnChanged)
    {
        worker.GetModel().GetEnabledChangedEventProvider().AddListener(m_listener);
    }
    ~CWorkerEnableProbe() { m_worker.GetModel().GetEnabledChangedEventProvider().RemoveListener(&m_listener); }
    // The listener holds this object's address, so a copy would be called back on the original.
    CWorkerEnableProbe(const CWorkerEnableProbe&) = delete;
    CWorkerEnableProbe& operator=(const CWorkerEnableProbe&) = delete;

    void OnChanged()
    {
        // Stored before the event is set, so a test that wakes from the wait reads the thread of
        // the change it waited for.
        onLoopThread.store(m_worker.GetLoop().IsCurrentThread());
        changed.Set();
    }

    CWorkerSkinModel& m_worker;
    Core::TCommand<CWorkerEnableProbe> m_listener;
    std::atomic<bool> onLoopThread{false};
    System::CEvent changed{false};
};

// Deletes a worker from a command that runs on the worker's own loop. The event belongs to the
// waiting test, not to the worker, so it can still be set after the delete and tells that the
// destructor has returned.
class CDestroyWorker : public Core::ICommand {
public:
    CDestroyWorker(CWorkerSkinModel* worker, System::CEvent& done) : m_worker(worker), m_done(done) {}
    void Execute() override
    {
        delete m_worker;
        m_done.Set();
    }

private:
    CWorkerSkinModel* m_worker;
    System::CEvent& m_done;
};

} // namespace

TEST(WorkerSkinModelThreads, HundredWorkersBuildStartAndGo)
{
    for (int i = 0; i < 100; ++i) {
        auto worker = std::make_unique<CWorkerSkinModel>();
        // Built before its loop runs.
        auto* param = new DataModel::Objects::CCaptureParam();
        ASSERT_TRUE(worker->GetModel().AddObject("p", param, nullptr, 1));
        CWorkerEnableProbe probe(*worker);
        worker->Start();
        ASSERT_TRUE(probe.changed.Wait(TestSupport::kHangLimitMs));
        EXPECT_TRUE(probe.onLoopThread.load());
        // Clears the signal of the enable. The zero wait below can then succeed only if the
        // disable happened before Disconnect returned.
        probe.changed.Reset();
        worker->Disconnect();
        EXPECT_TRUE(probe.changed.Wait(0)) << "Disconnect waits for the disable";
        EXPECT_FALSE(worker->GetModel().IsEnabled());
    }
}

TEST(WorkerSkinModelThreads, DisconnectBeforeStartKeepsTheModelDisabled)
{
    CWorkerSkinModel worker;
    // Starts the loop alone, without the worker's Start, so Disconnect meets a running thread and
    // a model that was never enabled.
    ASSERT_TRUE(worker.GetLoop().Start(-1.0f));
    worker.Disconnect();
    EXPECT_FALSE(worker.GetModel().IsEnabled());

    CWorkerEnableProbe probe(worker);
    worker.Start();
    // A repeated Start must not need a second Disconnect: the single one below has to leave the
    // model disabled.
    worker.Start();
    ASSERT_TRUE(probe.changed.Wait(TestSupport::kHangLimitMs));
    worker.Disconnect();
    EXPECT_FALSE(worker.GetModel().IsEnabled());
}

TEST(WorkerSkinModelThreads, NeverStartedWorkerOnlyDestroysItsMembers)
{
    auto worker = std::make_unique<CWorkerSkinModel>();
    // No loop runs here, so Disconnect has to return without waiting for a thread to carry out the
    // disable.
    worker->Disconnect();
    EXPECT_FALSE(worker->GetModel().IsEnabled());
    worker.reset();
}

TEST(WorkerSkinModelThreads, DestroyedFromItsOwnLoopThread)
{
    for (int i = 0; i < 10; ++i) {
        // A raw pointer, because the command posted below deletes the worker. After that call this
        // thread must not touch it.
        auto* worker = new CWorkerSkinModel();
        ASSERT_TRUE(worker->GetModel().AddObject("p", new DataModel::Objects::CCaptureParam(), nullptr, 1));
        worker->Start();
        System::CEvent handedOver(false);
        ASSERT_TRUE(worker->GetLoop().InvokeAsync(new CDestroyWorker(worker, handedOver), true));
        ASSERT_TRUE(handedOver.Wait(TestSupport::kHangLimitMs));
    }
    // The event is set from the loop thread itself, which is therefore still running when the test
    // wakes. This wait is static because no worker object is left to ask.
    CWorkerSkinModel::WaitForHandedOverDestructions();
}
