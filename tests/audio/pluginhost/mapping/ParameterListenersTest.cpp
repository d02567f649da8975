// The listeners on hosted plug-in parameters: a mapped control follows the plug-in's gestures
// through the normalised position and only them, learners ask to be mapped until it works, and a
// listener is deleted only after the notifications already posted for it.

#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/mapping/MappedParameter.h"
#include "audio/pluginhost/mapping/ParamLearner.h"
#include "audio/pluginhost/mapping/ParameterListenerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MappingTesting;
using Corvel::Audio::PluginHost::CMappedParameter;
using Corvel::Audio::PluginHost::CParameterListener;
using Corvel::Audio::PluginHost::CParamLearner;
using CaptureTesting::CQueueInvoker;

// The plug-in's parameter runs linearly over [0, 100]; the skin's control over [0, 4] on a
// square-root curve, so a value is never copied across unchanged.
struct SCutoffKnobPair {
    CThreadSafeParam parameter{"Cutoff", 0.0, 100.0};
    CThreadSafeParam control{"Knob 1", 0.0, 4.0, new CSquareRootPositionMapper(0.0, 4.0)};
};

// Position p of the plug-in's parameter puts the control at 4 p².
double KnobValueAtCutoff(double parameterValue)
{
    const double position = parameterValue / 100.0;
    return 4.0 * position * position;
}

TEST(MappedParameter, FollowsAPluginGestureThroughTheNormalisedPosition)
{
    SCutoffKnobPair pair;
    CQueueInvoker invoker;
    CGestureRecorder control(pair.control);
    CMappedParameter mapped(&invoker, &pair.parameter, &pair.control);

    pair.parameter.BeginCapture();
    EXPECT_EQ(control.begins, 0) << "the notification is posted, not run where it came";
    invoker.RunPending();
    EXPECT_TRUE(mapped.IsFollowing());
    for (double value : {25.0, 64.0, 100.0}) {
        pair.parameter.SetValue(value);
        EXPECT_EQ(invoker.RunPending(), 1);
    }
    pair.parameter.EndCapture();
    invoker.RunPending();

    EXPECT_EQ(control.begins, 1);
    EXPECT_EQ(control.ends, 1);
    ASSERT_EQ(control.values.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(control.values[i], KnobValueAtCutoff(std::vector<double>{25.0, 64.0, 100.0}[i]), 1e-12);
    EXPECT_FALSE(mapped.IsFollowing());
    EXPECT_FALSE(pair.control.IsCapturing());

    // The plug-in's automation, outside a gesture, leaves the control where it is.
    pair.parameter.SetValue(10.0);
    invoker.RunPending();
    EXPECT_EQ(control.values.size(), 3u);
}

TEST(MappedParameter, TakesTheValueThePluginHasWhenTheNotificationRuns)
{
    SCutoffKnobPair pair;
    CQueueInvoker invoker;
    CGestureRecorder control(pair.control);
    CMappedParameter mapped(&invoker, &pair.parameter, &pair.control);

    pair.parameter.Gesture({10.0, 20.0, 50.0});
    invoker.RunPending();

    EXPECT_EQ(control.begins, 1);
    EXPECT_EQ(control.ends, 1);
    ASSERT_FALSE(control.values.empty());
    EXPECT_NEAR(control.values.back(), KnobValueAtCutoff(50.0), 1e-12);
}

TEST(MappedParameter, JoinsAGestureInProgressAndEndsOnlyItsOwnOnDisconnect)
{
    SCutoffKnobPair pair;
    CQueueInvoker invoker;
    CGestureRecorder control(pair.control);

    pair.parameter.BeginCapture();
    CMappedParameter joining(&invoker, &pair.parameter, &pair.control);
    EXPECT_TRUE(joining.IsFollowing());
    EXPECT_TRUE(pair.control.IsCapturing());
    EXPECT_EQ(control.begins, 1);

    joining.Disconnect();
    EXPECT_FALSE(pair.control.IsCapturing()) << "a control left captured would swallow the user's next edit";
    EXPECT_EQ(control.ends, 1);
    EXPECT_EQ(joining.GetParameter(), nullptr);
    EXPECT_EQ(joining.GetControl(), nullptr);
    joining.Disconnect();
    EXPECT_EQ(control.ends, 1);
    pair.parameter.EndCapture();
    EXPECT_EQ(invoker.CountPending(), 0u) << "a disconnected listener posts nothing";

    // The user drags the control itself: the gesture is not the listener's to end.
    pair.control.BeginCapture();
    CMappedParameter idle(&invoker, &pair.parameter, &pair.control);
    EXPECT_FALSE(idle.IsFollowing());
    idle.Disconnect();
    EXPECT_TRUE(pair.control.IsCapturing());
}

// Logs its notifications and its deletion, in order.
class CLoggingParameterListener : public CParameterListener {
public:
    CLoggingParameterListener(Corvel::System::IThreadInvoker* invoker, Objects::ICaptureParam* parameter, std::vector<std::string>& log)
        : CParameterListener(invoker, parameter), m_log(log)
    {
    }
    ~CLoggingParameterListener() override { m_log.push_back("deleted"); }
    void OnBeginCapture() override { m_log.push_back("begin"); }
    void OnValueChanged() override { m_log.push_back("value"); }
    void OnEndCapture() override { m_log.push_back("end"); }

private:
    std::vector<std::string>& m_log;
};

// Takes nothing: what it is handed is deleted at once, as a GUI thread's invoker does once its
// window is gone.
class CListenerRefusingInvoker : public Corvel::System::IThreadInvoker {
public:
    bool Invoke(Corvel::Core::ICommand* command, bool owned) override { return InvokeAsync(command, owned); }
    bool InvokeAsync(Corvel::Core::ICommand* command, bool owned) override
    {
        if (owned)
            delete command;
        return false;
    }
    bool IsCurrentThread() const override { return true; }
};

TEST(ParameterListener, IsDeletedAfterTheNotificationsAlreadyPosted)
{
    CThreadSafeParam parameter("Gain", 0.0, 1.0);
    CQueueInvoker invoker;
    std::vector<std::string> log;

    CParameterListener::DisconnectAndDelete(new CLoggingParameterListener(&invoker, &parameter, log));
    parameter.Gesture({0.5});
    EXPECT_EQ(invoker.RunPending(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"deleted"});

    log.clear();
    auto* listener = new CLoggingParameterListener(&invoker, &parameter, log);
    parameter.Gesture({0.25});
    CParameterListener::DisconnectAndDelete(listener);
    parameter.SetValue(0.75);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(invoker.RunPending(), 4);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "value", "end", "deleted"}));
}

TEST(ParameterListener, WithoutAWorkingInvokerRunsAndGoesAtOnce)
{
    CThreadSafeParam parameter("Gain", 0.0, 1.0);
    std::vector<std::string> log;

    auto* direct = new CLoggingParameterListener(nullptr, &parameter, log);
    parameter.SetValue(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"value"});
    CParameterListener::DisconnectAndDelete(direct);
    EXPECT_EQ(log, (std::vector<std::string>{"value", "deleted"}));

    // Nothing posted can come any more: the listener goes (and does not leak).
    log.clear();
    CListenerRefusingInvoker refusing;
    CParameterListener::DisconnectAndDelete(new CLoggingParameterListener(&refusing, &parameter, log));
    EXPECT_EQ(log, std::vector<std::string>{"deleted"});
    parameter.SetValue(0.25);
    EXPECT_EQ(log.size(), 1u);
}

// Answers the learners with the answer of the moment and keeps what it was asked.
struct SLearnerOwner {
    bool Learn(int index)
    {
        asked.push_back(index);
        return answer;
    }
    bool answer = false;
    std::vector<int> asked;
};

TEST(ParamLearner, AsksOnEveryTouchUntilTheParameterIsMapped)
{
    CThreadSafeParam parameter("Resonance", 0.0, 1.0);
    CQueueInvoker invoker;
    SLearnerOwner owner;
    Corvel::Core::TArgReturnCommand<SLearnerOwner, bool, int> learn(&owner, &SLearnerOwner::Learn);
    CParamLearner learner(&invoker, &parameter, &learn, 12, true);
    CParamLearner mapped(&invoker, &parameter, &learn, 13, false);

    // No free slot: the learner stays armed and tries again at the next touch.
    parameter.BeginCapture();
    parameter.SetValue(0.5);
    EXPECT_TRUE(owner.asked.empty());
    invoker.RunPending();
    EXPECT_EQ(owner.asked, (std::vector<int>{12, 12}));
    EXPECT_TRUE(learner.IsArmed());

    owner.answer = true;
    parameter.EndCapture();
    parameter.Gesture({0.25});
    invoker.RunPending();
    EXPECT_EQ(owner.asked, (std::vector<int>{12, 12, 12}));
    EXPECT_FALSE(learner.IsArmed());
    EXPECT_EQ(learner.GetIndex(), 12);

    // A learner that goes may outlive its owner: what was queued for it asks nothing.
    owner.asked.clear();
    auto* going = new CParamLearner(&invoker, &parameter, &learn, 14, true);
    parameter.Gesture({0.75});
    CParameterListener::DisconnectAndDelete(going);
    invoker.RunPending();
    EXPECT_TRUE(owner.asked.empty());
}

} // namespace
