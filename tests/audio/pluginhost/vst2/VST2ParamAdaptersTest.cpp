// The hosted VST2 plug-in's parameters as observable values, on the fake module: every change
// announced once, whichever side made it, and never from inside a block.

#include "HostedVST2.h"
#include "fake/FakeVST2State.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
using namespace CorvelTest;

// Checks how a hosted VST2 plug-in's parameters appear to the host: their description, text,
// change events and capture gestures. The fixture opens a fresh gain plug-in for each test and
// works on it from both sides, through the parameter adapters and through effVendorSpecific
// commands that make the fake act by itself. A watch has to exist before the calls it is to count.
// The bounds test needs no module and builds the adapter directly on an AEffect.
class VST2ParamAdapters : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure here keeps the test body from running, so the helpers below can rely on
        // an open plug-in.
        ASSERT_TRUE(m_hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    }
    CVST2HostParamsAdapter& Params() { return m_hosted.Processor().GetParameters(); }
    // Dereferences without a check, so the index must be below the parameter count.
    CVST2HostParamAdapter& Param(int index) { return *Params().GetAdapter(index); }
    FakeVST2::SState& State() { return FakeVST2::StateOf(m_hosted.Effect()); }
    std::string Text(int index, double value)
    {
        char* text = nullptr;
        Param(index).GetInfo().GetValueToText()->ValueToText(value, &text);
        // The text is an array the caller has to free. The returned string is built before this
        // owner releases it, and a null text becomes an empty string.
        std::unique_ptr<char[]> owned(text);
        return owned ? owned.get() : "";
    }

    VST2::CHostedVST2 m_hosted;
};

TEST_F(VST2ParamAdapters, DescribeTheParametersOnce)
{
    ASSERT_EQ(Params().GetCount(), FakeVST2::kParameterCount);
    EXPECT_EQ(Params().GetItem(FakeVST2::kParameterCount), nullptr);
    EXPECT_STREQ(Param(0).GetInfo().GetName(), "Gain");
    EXPECT_STREQ(Param(0).GetInfo().GetUnit(), "dB");
    EXPECT_STREQ(Param(2).GetInfo().GetName(), "Mix");
    EXPECT_EQ(Param(1).GetInfo().GetMin(), 0.0);
    EXPECT_EQ(Param(1).GetInfo().GetMax(), 1.0);
    EXPECT_EQ(Param(1).GetInfo().GetType(), Corvel::DataModel::kParamTypeReal);
    EXPECT_DOUBLE_EQ(Param(0).GetValue(), 0.5);
}

// The plug-in's own text only for the value it holds; the number otherwise and when it has none.
TEST_F(VST2ParamAdapters, ShowThePluginsTextForItsCurrentValue)
{
    EXPECT_EQ(Text(0, 0.5), "loud");
    // 0.3 is not the held value, and the plug-in can only describe the value it holds, so asking
    // it would wrongly give "loud" again.
    EXPECT_EQ(Text(0, 0.3), "0.30");
    EXPECT_EQ(Text(2, 1.0), "1.00") << "empty display";
    double value = 0;
    EXPECT_TRUE(Param(0).GetInfo().GetValueToText()->TextToValue("0.25", &value));
    EXPECT_EQ(value, 0.25);
    EXPECT_FALSE(Param(0).GetInfo().GetValueToText()->TextToValue("loud", &value));
}

TEST_F(VST2ParamAdapters, AnnounceEachWriteOnceAndNoneForTheHeldValue)
{
    TestSupport::CWatch changes(Param(1).GetValueChangedEventProvider());
    Param(1).SetValue(0.0); // held already
    EXPECT_EQ(changes.Count(), 0);
    Param(1).SetValue(0.4);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_FLOAT_EQ(State().parameters[1], 0.4f);
    // The plug-in holds the float 0.4f, about 0.400000006, which is not equal to the double 0.4.
    // The repeated write must still count as the held value.
    Param(1).SetValue(0.4);
    EXPECT_EQ(changes.Count(), 1);
}

TEST_F(VST2ParamAdapters, CaptureGesturesTravelThroughTheHostOnce)
{
    TestSupport::CWatch begins(Param(0).GetBeginCaptureEventProvider());
    TestSupport::CWatch ends(Param(0).GetEndCaptureEventProvider());
    Param(0).EndCapture();
    EXPECT_EQ(ends.Count(), 0);
    Param(0).BeginCapture();
    // Gestures do not nest: the second begin raises no event, and a single end closes the capture.
    Param(0).BeginCapture();
    EXPECT_EQ(begins.Count(), 1);
    EXPECT_TRUE(Param(0).IsCapturing());
    Param(0).EndCapture();
    EXPECT_EQ(ends.Count(), 1);
    EXPECT_FALSE(Param(0).IsCapturing());

    // The plug-in's own gesture, from its editor.
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kBeginEditNow, 0);
    EXPECT_TRUE(Param(0).IsCapturing());
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kEndEditNow, 0);
    EXPECT_EQ(begins.Count(), 2);
    EXPECT_EQ(ends.Count(), 2);
    // The index is one past the last parameter, so no adapter belongs to it; the test only asks
    // that the call returns.
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kBeginEditNow, FakeVST2::kParameterCount);
}

// From the plug-in's editor thread a change is announced at once; from inside a block it waits
// for the GUI's next call, so that the audio thread never notifies.
TEST_F(VST2ParamAdapters, AnnounceAutomationFromInsideABlockLater)
{
    TestSupport::CWatch changes(Param(2).GetValueChangedEventProvider());
    std::thread editor([&] { m_hosted.Dispatch(effVendorSpecific, FakeVST2::kAutomateNow, 2, nullptr, 0.75f); });
    // Joining first makes the other thread's work visible before the count is read.
    editor.join();
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_DOUBLE_EQ(Param(2).GetValue(), 0.75);

    m_hosted.Processor().Init(48000.0, VST2::BlockSettings(64));
    // This only arms the fake; the change itself happens during the Process call below.
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kAutomateInProcess, 2);
    VST2::SBlock block(2, 2, 64);
    m_hosted.Processor().Process(block.data);
    EXPECT_EQ(changes.Count(), 1);
    // Returns how many parameters it announced and clears their marks, so the next call finds
    // none.
    EXPECT_EQ(Params().NotifyPendingChanges(), 1);
    EXPECT_EQ(changes.Count(), 2);
    EXPECT_EQ(Params().NotifyPendingChanges(), 0);
}

TEST(VST2ParamAdaptersBounds, PluginWithoutOrWithAbsurdParameterCounts)
{
    for (int32 count : {0, -3}) {
        AEffect effect{};
        // A zeroed effect has null function pointers, so building the adapter must not call into
        // the plug-in.
        effect.numParams = count;
        CVST2HostParamsAdapter params(&effect, nullptr);
        EXPECT_EQ(params.GetCount(), 0) << count;
        // Even index 0 is out of range here and must leave nothing pending.
        params.OnAutomate(0);
        EXPECT_EQ(params.NotifyPendingChanges(), 0);
    }
}

} // namespace
