// The WORKER_MODEL element: what it publishes, and how each way of failing is reported and
// cleaned up (no worker thread outlives a failed element).
#include "appengine/SkinFactoryLoad.h"

#include "appengine/model/WorkerModelExposure.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;
using SkinTest::CLoad;

// The third parameter carries no exposed attribute, so the publishing test can check that it stays
// out of the enclosing model. The defaults 0.25 and "worker" are the values that test reads back
// through "w.gain" and "w.label".
constexpr char kWorkerFile[] = R"(<MODEL>
  <PARAM id="gain" min="0" max="1" default="0.25" exposed="true"/>
  <PARAM id="hidden" min="0" max="1"/>
  <STRING id="label" default="worker" exposed="true"/>
</MODEL>)";

TEST(WorkerModel, PublishesTheWorkerAndItsExposedObjectsThroughProxies)
{
    // The required list also names w.hidden, which the worker does not expose. The load must still
    // succeed and log nothing.
    CLoad load(R"(<MODEL>
  <WORKER_MODEL id="w" src="worker.xml"/>
  <REQUIRED_OBJECTS object_ids="w.gain;w.label;w.hidden"/>
</MODEL>)");
    // The worker file has to be in the folder before Parse, which is when src is followed.
    load.m_folder.Write("worker.xml", kWorkerFile);
    ASSERT_TRUE(load.Parse()) << load.Messages(0);

    auto* worker = load.Get<AppEngine::ISkinModel>("w");
    ASSERT_NE(worker, nullptr);
    EXPECT_STREQ(worker->GetModelPrefix(), "w");
    EXPECT_NE(load.model.GetObjects().GetObject("w")->GetInterface(Guids::kINamedObjectsFactory), nullptr);
    auto* gain = load.Param("w.gain");
    ASSERT_NE(gain, nullptr);
    // The value checks below would pass on the worker's own object too. The cast is what proves
    // that the enclosing model got a proxy and not a pointer to an object that lives on another
    // thread.
    EXPECT_NE(dynamic_cast<DataModel::IProxyValueUpdate*>(gain), nullptr) << "w.gain is a proxy";
    EXPECT_EQ(load.Param("w.gain")->GetValue(), 0.25);
    EXPECT_STREQ(load.Get<DataModel::Objects::IConstCaptureString>("w.label")->GetValue(), "worker");
    EXPECT_EQ(load.model.GetObjects().GetObject("w.hidden"), nullptr) << "only exposed objects are published";
    EXPECT_EQ(load.Messages(0), "");
}

TEST(WorkerModel, EachFailureIsReportedAndLeavesNoThread)
{
    struct Case {
        const char* what;
        const char* element;
        const char* message;
    };
    // Each message is searched for as a part of the log, so a row starts at the file name and
    // leaves out the temporary folder, which changes from run to run.
    const Case cases[] = {
        {"no src", R"(<WORKER_MODEL id="w"/>)", "cannot create worker model, src field is empty"},
        {"empty src", R"(<WORKER_MODEL id="w" src=""/>)", "cannot create worker model, src field is empty"},
        {"missing file", R"(<WORKER_MODEL id="w" src="absent.xml"/>)", "absent.xml': the file did not load"},
        {"unknown imported model", R"(<WORKER_MODEL id="w" src="worker.xml" imported_models="nowhere"/>)",
         "nowhere: Unknown identifier (object does not exist)."},
        {"imported object that is no model", R"(<PARAM id="p"/><WORKER_MODEL id="w" src="worker.xml" imported_models="p"/>)",
         "imported model 'p' is not a model"},
        {"broken worker file", R"(<WORKER_MODEL id="w" src="broken.xml"/>)", "broken.xml': the model was not built"},
        {"worker that includes itself", R"(<WORKER_MODEL id="w" src="self.xml"/>)",
         "self.xml': the file is already being loaded as a worker model (a worker model cannot include itself)"},
        {"two workers that include each other", R"(<WORKER_MODEL id="w" src="ping.xml"/>)",
         "ping.xml': the file is already being loaded as a worker model"},
        {"nesting too deep", R"(<WORKER_MODEL id="w" src="deep0.xml"/>)", "deep4.xml': worker models nest deeper than 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before the load exists and compared after the inner scope has destroyed it, so a
        // thread left by the failed element shows as a difference.
        const long threads = TestSupport::ThreadsOfProcess();
        {
            CLoad load(std::string("<MODEL>") + c.element + "</MODEL>");
            load.m_folder.Write("worker.xml", kWorkerFile);
            // This file is well-formed XML whose link leads to an object that does not exist. It
            // therefore fails while the model is built, which has another message than a file that
            // does not load.
            load.m_folder.Write("broken.xml", R"(<MODEL><PARAM id="a"/><PARAM_LINK from="a" to="nothing"/></MODEL>)");
            load.m_folder.Write("self.xml", R"(<MODEL><PARAM id="x"/><WORKER_MODEL id="again" src="self.xml"/></MODEL>)");
            load.m_folder.Write("ping.xml", R"(<MODEL><WORKER_MODEL id="pong" src="pong.xml"/></MODEL>)");
            load.m_folder.Write("pong.xml", R"(<MODEL><WORKER_MODEL id="ping" src="ping.xml"/></MODEL>)");
            // Writes deep0 to deep4, each holding a worker that loads the next. From w, deep0 is
            // the first level and deep3 the fourth, so deep4 is the fifth and is the one named in
            // the message.
            for (int i = 0; i < 5; ++i)
                load.m_folder.Write("deep" + std::to_string(i) + ".xml",
                                    R"(<MODEL><WORKER_MODEL id="d" src="deep)" + std::to_string(i + 1) + R"(.xml"/></MODEL>)");
            // The chain ends in an empty, valid model, so nothing but the nesting bound can make
            // it fail.
            load.m_folder.Write("deep5.xml", "<MODEL/>");
            EXPECT_FALSE(load.Parse(false));
            EXPECT_NE(load.Messages(0).find(c.message), std::string::npos) << load.Messages(0);
            // A failed element must leave neither its own identifier nor the objects it would have
            // published.
            EXPECT_EQ(load.model.GetObjects().GetObject("w"), nullptr);
            EXPECT_EQ(load.model.GetObjects().GetObject("w.gain"), nullptr);
        }
        EXPECT_EQ(TestSupport::ThreadsOfProcessSettledAt(threads), threads);
    }
}

TEST(WorkerModel, NestingWithinTheBoundBuildsEveryWorker)
{
    const long threads = TestSupport::ThreadsOfProcess();
    {
        // Starting at deep1 makes the chain one shorter than in the failing case: deep1, deep2,
        // deep3 and deep4 are exactly four workers, the deepest nesting allowed.
        CLoad load(R"(<MODEL><WORKER_MODEL id="w" src="deep1.xml"/></MODEL>)");
        for (int i = 1; i < 4; ++i)
            load.m_folder.Write("deep" + std::to_string(i) + ".xml",
                                R"(<MODEL><WORKER_MODEL id="d" src="deep)" + std::to_string(i + 1) + R"(.xml"/></MODEL>)");
        load.m_folder.Write("deep4.xml", R"(<MODEL><PARAM id="leaf" exposed="true"/></MODEL>)");
        ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
        // One thread for each of the four workers, counted while the load is still alive.
        EXPECT_EQ(TestSupport::ThreadsOfProcess(), threads + 4);
    }
    EXPECT_EQ(TestSupport::ThreadsOfProcessSettledAt(threads), threads);
}

} // namespace
