// The component handler given to a hosted plug-in's controller (Debian's ZamDelay): edits of the
// plug-in's own editor reach the parameter collection, the processing and the skin's listeners;
// gestures capture; a handler cleared before its collection goes does nothing any more.

#include "audio/pluginhost/vst3/VST3ComponentHandler.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

// At this rate one millisecond is 48 samples, so the delays of 100 and 200 ms set below must show
// up at samples 4800 and 9600.
constexpr double kHandlerTestRate = 48000.0;

// Searches by display name and returns the first match. A missing name is recorded as a failure
// and yields nullptr without ending the test, hence the ASSERT_NE on the adapter the tests go on
// using.
CVST3HostParamAdapter* AdapterNamed(CVST3HostParamsAdapter& params, const char* name)
{
    for (int i = 0; i < params.GetCount(); ++i)
        if (std::string(params.GetAdapter(i)->GetInfo().GetName()) == name)
            return params.GetAdapter(i);
    // ADD_FAILURE and not a fatal assertion: those return without a value, which a function
    // returning a pointer cannot do.
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

// Where the loudest sample of an impulse's answer lies.
long EchoPosition(CVST3ProcessingCore& core)
{
    // 24000 zeros are half a second, well over the longest delay set here (9600 samples), so
    // nothing stored earlier can be taken for the new echo.
    Zam::RunMono(core, std::vector<float>(24000, 0.0f), 512); // the previous echo dies out
    // The window has to be longer than the longest delay expected: 9600 plus its tolerance fits in
    // 12000.
    std::vector<float> impulse(12000, 0.0f);
    // With the impulse at index 0, the index of the loudest output sample is the delay itself.
    impulse[0] = 1.0f;
    const std::vector<float> output = Zam::RunMono(core, impulse, 512);
    // Magnitudes are compared, so an echo with inverted sign counts too. Silent output gives
    // position 0, which fails both expectations.
    return std::max_element(output.begin(), output.end(),
                            [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - output.begin();
}

TEST(VST3ComponentHandler, AnEditOfThePluginsEditorReachesTheProcessingAndTheListenersOnce)
{
    // An empty path skips the test instead of failing it, so machines without the plug-in can
    // still run the suite.
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kHandlerTestRate, 512));
    IEditController* controller = hosted.parts->controller.Get();
    // The collection gets the same core that EchoPosition runs, which is what lets a parameter
    // change be measured in the sound.
    CVST3HostParamsAdapter params(controller, hosted.core.get());
    auto handler = TInterfacePtr<CVST3ComponentHandler>::Adopt(CVST3ComponentHandler::Create(&params));
    ASSERT_TRUE(handler->AttachTo(controller));

    // No feedback and a fully wet mix leave a single delayed copy of the impulse; a dry part would
    // put a peak at sample 0. With sync off, Time alone sets the delay.
    AdapterNamed(params, "Feedback")->SetValue(0.0);
    AdapterNamed(params, "Dry/Wet")->SetValue(1.0);
    AdapterNamed(params, "Sync BPM")->SetValue(0.0);
    CVST3HostParamAdapter* time = AdapterNamed(params, "Time");
    ASSERT_NE(time, nullptr);
    time->SetValue(100.0);
    // The starting point, 100 * 48 = 4800, shows that the 9600 found later comes from the edit.
    ASSERT_NEAR(EchoPosition(*hosted.core), 4800, 8);

    // What the plug-in's editor does when the user turns its knob: gesture, new value in its
    // controller, the edit reported, gesture over.
    const ParamID id = time->GetDescription().id;
    // The watches start after the SetValue calls above, so they count only what the handler
    // causes.
    TestSupport::CWatch changed(time->GetValueChangedEventProvider());
    TestSupport::CWatch began(time->GetBeginCaptureEventProvider());
    TestSupport::CWatch ended(time->GetEndCaptureEventProvider());
    // Controller and handler speak in normalized values, while the adapter's GetValue and SetValue
    // use plain ones, here 200.
    const double normalized = time->PlainToNormalized(200.0);
    EXPECT_EQ(handler->beginEdit(id), kResultOk);
    EXPECT_TRUE(time->IsCapturing());
    // The controller takes the value first because performEdit only reports an edit the plug-in
    // has already made.
    ASSERT_EQ(controller->setParamNormalized(id, normalized), kResultOk);
    EXPECT_EQ(handler->performEdit(id, normalized), kResultOk);
    EXPECT_EQ(handler->endEdit(id), kResultOk);
    EXPECT_FALSE(time->IsCapturing());
    EXPECT_EQ(began.Count(), 1);
    EXPECT_EQ(ended.Count(), 1);
    // One change for the whole gesture: beginning and ending it raise their own events and must
    // not count as a change of value.
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_NEAR(time->GetValue(), 200.0, 0.5);
    // Nothing here hands the value to the core directly, so an echo at 200 * 48 = 9600 proves that
    // performEdit passed it on.
    EXPECT_NEAR(EchoPosition(*hosted.core), 9600, 8);

    // The plug-in moved its values itself: everyone showing one reads again.
    EXPECT_EQ(handler->restartComponent(kParamValuesChanged), kResultOk);
    // The event is raised although this parameter's value is the same as before; the flag does not
    // say which values moved.
    EXPECT_EQ(changed.Count(), 2);
    // A latency change says nothing about parameter values, so the count stays at 2.
    EXPECT_EQ(handler->restartComponent(kLatencyChanged), kResultOk);
    EXPECT_EQ(changed.Count(), 2);

    // The controller belongs to hosted, which is declared before params and so outlives it.
    // Clearing first makes later calls through the handler harmless once the collection is gone.
    handler->Clear();
    params.DetachController();
}

TEST(VST3ComponentHandler, UnknownIdentifiersOptionalCallsAndAClearedHandlerChangeNothing)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kHandlerTestRate, 512));
    CVST3HostParamsAdapter params(hosted.parts->controller.Get(), hosted.core.get());
    auto handler = TInterfacePtr<CVST3ComponentHandler>::Adopt(CVST3ComponentHandler::Create(&params));
    ASSERT_TRUE(handler->AttachTo(hosted.parts->controller.Get()));
    std::vector<int32> restarts;
    handler->SetRestartListener([&](int32 flags) { restarts.push_back(flags); });

    // Every view the plug-in may ask for, and nothing else.
    EXPECT_TRUE(TInterfacePtr<IComponentHandler2>::Query(static_cast<IComponentHandler*>(handler.Get())));
    // A controller is given its handler as an IComponentHandler, so the queries start from that
    // view, as a plug-in's would.
    EXPECT_TRUE(TInterfacePtr<IUnitHandler>::Query(static_cast<IComponentHandler*>(handler.Get())));
    EXPECT_TRUE(TInterfacePtr<FUnknown>::Query(static_cast<IComponentHandler*>(handler.Get())));
    // Starts out non-null, so the check below proves that a refused query writes nullptr.
    void* none = &restarts;
    EXPECT_EQ(handler->queryInterface(IEditController::iid, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);

    CVST3HostParamAdapter* time = AdapterNamed(params, "Time");
    ASSERT_NE(time, nullptr);
    TestSupport::CWatch changed(time->GetValueChangedEventProvider());
    constexpr ParamID kUnknown = 0x7FFFFFF0;
    // Unknown identifiers are answered with kResultOk: the plug-in sees no error, and the counts
    // below show that nothing happened.
    EXPECT_EQ(handler->beginEdit(kUnknown), kResultOk);
    EXPECT_EQ(handler->performEdit(kUnknown, 0.5), kResultOk);
    // The identifier is valid here, so only the value can be the reason for ignoring the edit. NaN
    // compares false with everything, so a plain range comparison may not catch it.
    EXPECT_EQ(handler->performEdit(time->GetDescription().id, std::nan("")), kResultOk);
    EXPECT_EQ(handler->endEdit(kUnknown), kResultOk);
    EXPECT_EQ(handler->requestOpenEditor(kEditorViewType), kNotImplemented);
    EXPECT_EQ(handler->setDirty(1), kResultOk);
    EXPECT_EQ(handler->startGroupEdit(), kResultOk);
    EXPECT_EQ(handler->finishGroupEdit(), kResultOk);
    EXPECT_EQ(handler->notifyUnitSelection(0), kResultOk);
    EXPECT_EQ(handler->restartComponent(kIoChanged), kResultOk);
    // The listener gets the flags as the plug-in passed them, once per call.
    EXPECT_EQ(restarts, std::vector<int32>{kIoChanged});
    // Covers all the calls since the watch was made, the kIoChanged restart included: that one
    // goes to the restart listener and not to the parameters.
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_FALSE(time->IsCapturing());

    // Cleared (the plug-in adapter goes first): a plug-in that still calls changes nothing.
    handler->Clear();
    // These calls use a known identifier and a valid value, which before Clear would capture and
    // notify as in the first test.
    EXPECT_EQ(handler->beginEdit(time->GetDescription().id), kResultOk);
    EXPECT_EQ(handler->performEdit(time->GetDescription().id, 0.5), kResultOk);
    EXPECT_EQ(handler->restartComponent(kParamValuesChanged), kResultOk);
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_FALSE(time->IsCapturing());
    params.DetachController();
}

} // namespace
