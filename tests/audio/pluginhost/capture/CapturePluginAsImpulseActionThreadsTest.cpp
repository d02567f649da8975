/*
 * Drives the capture action with a fake model and fake plug-in values. Execute starts a thread
 * that processes a second instance of the plug-in; when it ends, it posts a call to the model's
 * invoker, and the action counts as capturing until the test runs that call. The fake values are
 * shared by all tests and reset in SetUp, and their onBlock hook runs on the capture thread, where
 * a test can observe or hold it. The next capture number is shared as well, so tests read it first
 * and compare relative to it.
 */
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

CORVEL_REGISTER_CLASS(CaptureTesting::CFakePluginValue, Corvel::DataModel::Objects::IDynamicPropertyValue);

namespace {

namespace fs = std::filesystem;
using namespace CaptureTesting;
using Corvel::Audio::PluginHost::CCapturePluginAsImpulseAction;
using EOutcome = CCapturePluginAsImpulseAction::EOutcome;

class CapturePluginAsImpulseActionThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and hooks from the previous test would otherwise still apply, among them hooks
        // that refer to its dead local variables.
        SFakeValues& values = FakeValues();
        values.response = SResponse();
        values.refuseLoad = false;
        values.states.clear();
        m_documents = fs::temp_directory_path() /
                      ("captures-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_documents);
        // Sends the captures to the test's own folder instead of the user's documents; the folder
        // itself is not created here.
        setenv("XDG_DOCUMENTS_DIR", m_documents.c_str(), 1);
        // The rate and block size are the basis of the numbers the tests expect, such as the
        // progress of a held capture.
        m_model.AddParam("dsp.sample_rate", 8000.0);
        m_model.AddParam("dsp.max_block_size", 256.0);
        m_action.SetPluginPropertyId("plugin");
        m_action.SetSampleRateParamId("dsp.sample_rate");
        m_action.SetMaxBlockSizeParamId("dsp.max_block_size");
        m_action.SetMessageLog(&m_log);
    }
    void TearDown() override { fs::remove_all(m_documents); }

    // With false, the property holds a value that has no plug-in loaded.
    void Load(bool loaded = true) { m_model.property.SetValue(CFakePluginValue(loaded)); }

    // Executes and runs the end the capture thread posts.
    void Capture()
    {
        m_action.Execute();
        // Still true even if the thread has already finished, because only the posted end clears
        // it. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(m_action.IsCapturing());
        ASSERT_TRUE(m_model.invoker.RunNext());
        EXPECT_FALSE(m_action.IsCapturing());
    }

    std::string Documents(int number) const { return (m_documents / ("IRCapture" + std::to_string(number) + ".wav")).string(); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_documents;
    Corvel::CoreUtilities::CMemMessageLog m_log;
    CFakeModel m_model;
    // Declared after the log and the model, so it is destroyed before them and never outlives what
    // it points to.
    CCapturePluginAsImpulseAction m_action;
};

} // namespace

TEST_F(CapturePluginAsImpulseActionThreads, EachCaptureTakesTheNextFreeNumber)
{
    // Atomic because the hook would write it on another thread than the one that reads it here.
    std::atomic<bool> processedOnThisThread{false};
    const std::thread::id thisThread = std::this_thread::get_id();
    FakeValues().response.onBlock = [&processedOnThisThread, thisThread](long long) {
        if (std::this_thread::get_id() == thisThread)
            processedOnThisThread = true;
    };
    Load();
    ASSERT_TRUE(m_action.Connect(m_model));
    const int first = CCapturePluginAsImpulseAction::GetNextCaptureNumber();
    // Taken after Load, so the property's own value is included and only the second instance could
    // change the count.
    const int aliveBefore = FakeValues().alive;
    fs::create_directories(m_documents);
    // Occupies the number the second capture would get, so that one has to skip it.
    std::ofstream(Documents(first + 1)) << "an earlier capture";

    Capture();
    EXPECT_EQ(m_action.GetLastOutcome(), EOutcome::kSaved) << TestSupport::AllMessages(m_log);
    EXPECT_EQ(m_action.GetLastFilePath(), Documents(first));
    // The default response: three samples, one channel.
    EXPECT_EQ(fs::file_size(Documents(first)), 44u + 3u * 4u);
    // The counter simply moves on by one; that this file already exists is only noticed by the
    // next capture.
    EXPECT_EQ(CCapturePluginAsImpulseAction::GetNextCaptureNumber(), first + 1);
    // The second instance is gone with the capture, and it was processed away from this thread.
    EXPECT_EQ(FakeValues().alive, aliveBefore);
    EXPECT_FALSE(processedOnThisThread);

    Capture();
    // If first is 1, the captures go to 1 and 3, file 2 stays as it was, and the next number is 4.
    EXPECT_EQ(m_action.GetLastFilePath(), Documents(first + 2));
    EXPECT_EQ(Read(Documents(first + 1)), "an earlier capture");
    EXPECT_EQ(CCapturePluginAsImpulseAction::GetNextCaptureNumber(), first + 3);
}

TEST_F(CapturePluginAsImpulseActionThreads, TheSecondInstanceGetsThePlayersSetUp)
{
    struct SCase {
        const char* name;
        bool withBlockSize;
        bool withChannelCounts;
        Corvel::Audio::Plugin::CDSPStateInfo expected;
    };
    // Where the model has no such parameters, the connected counts are expected as -1 and the bus
    // counts as 0.
    const SCase cases[] = {
        {"block size only", true, false, {8000.0, 256, -1, -1, 0, 0}},
        {"no block size: the capture's own", false, false, {8000.0, 4096, -1, -1, 0, 0}},
        {"all counts", true, true, {8000.0, 256, 2, 1, 1, 1}},
    };
    Load();
    // The order of the cases matters: the parameters added for the last one stay in the model, so
    // cases without channel counts must come before it.
    for (const SCase& c : cases) {
        if (c.withChannelCounts) {
            // A fractional count is cut off, not rounded: 2.9 has to arrive as 2.
            m_model.AddParam("dsp.connected_inputs_count", 2.9);
            m_model.AddParam("dsp.connected_outputs_count", 1.0);
            m_model.AddParam("dsp.input_busses_count", 1.0);
            m_model.AddParam("dsp.output_busses_count", 1.0);
        }
        m_action.SetMaxBlockSizeParamId(c.withBlockSize ? "dsp.max_block_size" : "");
        // Connects again for each case, after the ids and parameters have changed.
        ASSERT_TRUE(m_action.Connect(m_model)) << c.name;
        // Drops the states of earlier captures, so that exactly one is expected below and index 0
        // belongs to this case.
        FakeValues().states.clear();
        Capture();
        ASSERT_EQ(FakeValues().states.size(), 1u) << c.name;
        const Corvel::Audio::Plugin::CDSPStateInfo& state = FakeValues().states[0];
        EXPECT_EQ(state.sampleRate, c.expected.sampleRate) << c.name;
        EXPECT_EQ(state.maxBlockSize, c.expected.maxBlockSize) << c.name;
        EXPECT_EQ(state.connectedInputsCount, c.expected.connectedInputsCount) << c.name;
        EXPECT_EQ(state.connectedOutputsCount, c.expected.connectedOutputsCount) << c.name;
        EXPECT_EQ(state.inputBussesCount, c.expected.inputBussesCount) << c.name;
        EXPECT_EQ(state.outputBussesCount, c.expected.outputBussesCount) << c.name;
    }
}

TEST_F(CapturePluginAsImpulseActionThreads, NoPluginNoCapture)
{
    const int first = CCapturePluginAsImpulseAction::GetNextCaptureNumber();
    const int aliveBefore = FakeValues().alive;
    // Nothing loaded in the property: nothing happens at all.
    Load(false);
    // Connecting succeeds with no plug-in loaded; it is Execute that then does nothing.
    ASSERT_TRUE(m_action.Connect(m_model));
    m_action.Execute();
    EXPECT_FALSE(m_action.IsCapturing());
    // A second instance whose plug-in does not load: said in the log.
    Load(true);
    // Set after the property's value was loaded, so only the second instance made by Execute is
    // refused.
    FakeValues().refuseLoad = true;
    m_action.Execute();
    EXPECT_FALSE(m_action.IsCapturing());
    EXPECT_NE(TestSupport::AllMessages(m_log).find("did not load"), std::string::npos) << TestSupport::AllMessages(m_log);
    EXPECT_EQ(FakeValues().alive, aliveBefore + 1); // the property's own value only
    // An attempt that fails uses up no number and does not even create the documents folder.
    EXPECT_EQ(CCapturePluginAsImpulseAction::GetNextCaptureNumber(), first);
    EXPECT_FALSE(fs::exists(m_documents));

    // Without the property or the sample rate the action is not connected.
    m_action.SetSampleRateParamId("dsp.nothing");
    EXPECT_FALSE(m_action.Connect(m_model));
    m_action.SetSampleRateParamId("dsp.sample_rate");
    m_action.SetPluginPropertyId("");
    EXPECT_FALSE(m_action.Connect(m_model));
    // The earlier connection is gone after a failed Connect, although the property still holds a
    // loaded plug-in.
    m_action.Execute();
    EXPECT_FALSE(m_action.IsCapturing());
}

TEST_F(CapturePluginAsImpulseActionThreads, CancelledCaptureWritesNothing)
{
    // One promise reports that the capture reached block 40, the other holds it there, so the
    // checks between them do not depend on timing.
    std::promise<void> started;
    std::promise<void> go;
    // A shared future can be copied, and so can the hook that captures it; a plain future can only
    // be moved.
    std::shared_future<void> going = go.get_future().share();
    FakeValues().response.endless = true;
    FakeValues().response.onBlock = [&started, going](long long block) {
        // Compared for equality because a promise can be set only once; a second set_value would
        // throw.
        if (block == 40) { // past the warm-up: the impulse is in
            started.set_value();
            going.wait();
        }
    };
    Load();
    ASSERT_TRUE(m_action.Connect(m_model));
    const int first = CCapturePluginAsImpulseAction::GetNextCaptureNumber();
    m_action.Execute();
    started.get_future().wait();
    EXPECT_TRUE(m_action.IsCapturing());
    // 40 of 31 + 938 blocks (one second and thirty at 8000 Hz in blocks of 256).
    EXPECT_NEAR(m_action.GetProgress(), 40.0 / 969.0, 1e-6);
    // Cancelled while the thread is held, so the request is in place before it processes another
    // block.
    m_action.Cancel();
    go.set_value();
    // A cancelled capture posts its end like any other, and the outcome is read after that has
    // run.
    ASSERT_TRUE(m_model.invoker.RunNext());
    EXPECT_FALSE(m_action.IsCapturing());
    EXPECT_EQ(m_action.GetLastOutcome(), EOutcome::kCancelled);
    EXPECT_EQ(CCapturePluginAsImpulseAction::GetNextCaptureNumber(), first);
    // Whether the folder was made is left open; only a file in it would be wrong.
    EXPECT_TRUE(!fs::exists(m_documents) || fs::is_empty(m_documents));
}

TEST_F(CapturePluginAsImpulseActionThreads, AnActionThatGoesDuringACaptureWaitsForItsThread)
{
    std::promise<void> started;
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    FakeValues().response.endless = true;
    FakeValues().response.onBlock = [&started, going](long long block) {
        if (block == 40) {
            started.set_value();
            going.wait();
        }
    };
    Load();
    const int aliveBefore = FakeValues().alive;
    // An action of the test's own, as the fixture's cannot be destroyed in the middle of a test.
    auto action = std::make_unique<CCapturePluginAsImpulseAction>();
    action->SetPluginPropertyId("plugin");
    action->SetSampleRateParamId("dsp.sample_rate");
    ASSERT_TRUE(action->Connect(m_model));
    action->Execute();
    started.get_future().wait();
    // The thread must be released before the reset: the destructor waits for it, and with the hook
    // still blocked neither would ever continue.
    go.set_value();
    action.reset();
    // Checked before the posted end runs, so the second instance must already be gone when the
    // destructor returns.
    EXPECT_EQ(FakeValues().alive, aliveBefore);
    // The end it posted finds no action.
    ASSERT_TRUE(m_model.invoker.RunNext());
}
