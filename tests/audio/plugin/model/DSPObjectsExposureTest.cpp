// The "dsp." and "midi." objects of a plug-in instance in a skin model that runs on a message loop
// of its own, as the plug-in model and the GUI run theirs.

#include "audio/plugin/InternalsTestSupport.h"
#include "audio/plugin/model/ModelThreadTestSupport.h"

#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/model/DSPObjectsExposure.h"
#include "core/threads/MessageLoop.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace InternalsTesting;
using ModelThreadTesting::CRun;
using ModelThreadTesting::CSignal;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternals;
using Corvel::AppEngine::CSkinModel;
using Corvel::AppEngine::ISkinModel;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::ICaptureParam;

// An instance of the gain filter's internals connected by a host shell, and a skin model on a
// thread of its own holding the exposed objects.
class CExposedInstance {
public:
    // The order matters: the internals are built, the host connects to them and sets them up, and
    // only then does the model's thread create the model and expose the objects. Both command
    // pairs may be null. The filter is passed by pointer, and the test that uses one declares it
    // before the instance so that it lives longer.
    explicit CExposedInstance(AppEngine::ISkinModelExposure* filter = nullptr, Core::ICommand* midiInput = nullptr,
                              Core::ICommand* midiOutput = nullptr, Plugin::CPluginOptions options = {})
        : internals(MakeInternals(options)), host(*internals)
    {
        host.Connect();
        host.Setup();
        OnModelThread([&] {
            model = std::make_unique<CSkinModel>(&loop, &loop, nullptr, nullptr);
            Plugin::ExposeDSPObjects(internals->GetGUIConnections(), *model, filter, &first, &second, midiInput, midiOutput, false);
        });
    }
    // The model goes on the thread that created it and before the members it refers to are
    // destroyed. Resetting an empty pointer does nothing, so a test may already have dropped the
    // model itself.
    ~CExposedInstance()
    {
        OnModelThread([&] { model.reset(); });
    }

    // Static because it runs in the constructor's initializer list, before the members have been
    // constructed.
    static std::unique_ptr<CAudioPluginInternals> MakeInternals(Plugin::CPluginOptions options)
    {
        CAudioPluginCreateParams params;
        params.filter = new CGainFilter();
        params.options = options;
        return std::make_unique<CAudioPluginInternals>(params, "VST3");
    }

    // Runs the body on the model's thread and waits for it to finish. The bodies capture locals by
    // reference and the callers read the results right afterwards, so returning early would leave
    // dangling references. Calls can nest, because Read calls Get from inside its own body; Invoke
    // therefore has to work from the loop's own thread too.
    void OnModelThread(std::function<void()> body) { loop.Invoke(new CRun(std::move(body)), true); }

    std::set<std::string> Names()
    {
        std::set<std::string> names;
        OnModelThread([&] {
            // The iterator is created, walked and destroyed within one call on the model's thread.
            // The names are copied into strings, so the set stays valid whatever the model does
            // later.
            std::unique_ptr<Containers::IConstValueIterator<const char*>> it{model->GetObjects().CreateNamesIterator()};
            for (it->First(); !it->IsDone(); it->Next())
                names.insert(it->GetValue());
        });
        return names;
    }

    // Only the lookup runs on the model's thread. The caller gets a plain pointer into the model,
    // which must not be used once the model is reset.
    template <class I>
    I* Get(const char* id)
    {
        I* object = nullptr;
        OnModelThread([&] { object = ModelThreadTesting::FindObject<I>(*model, id); });
        return object;
    }

    double Read(const char* id)
    {
        // A result of -1 means that no object with this id and interface was found. It can't be
        // confused with a pause switch, which reads 0 or 1.
        double value = -1;
        OnModelThread([&] {
            if (auto* param = Get<IConstCaptureParam>(id))
                value = param->GetValue();
        });
        return value;
    }

    // The order of the members is part of the design. The host is constructed from the internals
    // and so comes after them. Destruction runs the other way, which lets the two counters and the
    // loop outlive everything that may still notify them.
    CCountingCommand first;
    CCountingCommand second;
    System::CMessageLoopThread loop;
    std::unique_ptr<CAudioPluginInternals> internals;
    CTestHost host;
    std::unique_ptr<CSkinModel> model;
};

// Builds the list for the gain filter by hand, so that a change in the exposure can't change the
// expectation with it. There are 9 fixed names, 7 for each of the 3 inputs, 8 for the single items
// with their switches and 5 for the output's MIDI setting: 43 in all, or 45 with the CPU meter.
std::set<std::string> ExpectedObjects(bool cpuMeter)
{
    std::set<std::string> ids = {"dsp.sample_rate",       "dsp.max_block_size",     "dsp.connected_inputs_count",
                                 "dsp.connected_outputs_count", "dsp.input_busses_count", "dsp.output_busses_count",
                                 "midi.last_message",     "midi.last_message.channel", "midi.last_message.cc"};
    if (cpuMeter) {
        ids.insert("dsp.load");
        ids.insert("dsp.max_load");
    }
    // Bypass first, then the filter's two parameters.
    for (int i = 0; i < 3; ++i) {
        ids.insert("dsp.input" + std::to_string(i));
        ids.insert("dsp.input" + std::to_string(i) + ".paused");
        for (const char* setting : {"channel", "cc", "min", "max", "enabled"})
            ids.insert("midi.input" + std::to_string(i) + "." + setting);
    }
    // These single items have a pause switch each, but of the four only the output has MIDI
    // settings, which are added below.
    for (const char* single : {"dsp.output0", "dsp.private_output0", "dsp.input_string0", "dsp.output_string0"}) {
        ids.insert(single);
        ids.insert(std::string(single) + ".paused");
    }
    for (const char* setting : {"channel", "cc", "min", "max", "enabled"})
        ids.insert(std::string("midi.output0.") + setting);
    return ids;
}

// Every exposed "dsp." and "midi." object is one of the table's, or a published sub-object of one.
void ExpectExactly(const std::set<std::string>& names, const std::set<std::string>& expected)
{
    for (const std::string& id : expected)
        EXPECT_TRUE(names.count(id)) << id << " is missing";
    for (const std::string& name : names) {
        // rfind with position 0 looks only at the start of the name, so this is a prefix test.
        // Objects of other families are passed over.
        if (name.rfind("dsp.", 0) != 0 && name.rfind("midi.", 0) != 0)
            continue;
        bool known = expected.count(name) > 0;
        // Cuts off the last part of the name until a listed parent is found or no dot is left. An
        // extra object below "midi.last_message" is accepted this way, but one below "midi.input1"
        // is reported, because "midi.input1" itself is not in the list.
        for (std::string parent = name; !known && parent.find('.') != std::string::npos;) {
            parent.erase(parent.rfind('.'));
            known = expected.count(parent) > 0;
        }
        EXPECT_TRUE(known) << name << " is not an object of the tables";
    }
}

TEST(DSPObjectsExposure, TheModelListsExactlyTheTablesObjects)
{
    for (bool cpuMeter : {false, true}) {
        SCOPED_TRACE(cpuMeter ? "with the CPU meter" : "without the CPU meter");
        Plugin::CPluginOptions options;
        options.cpuMeter = cpuMeter;
        CExposedInstance instance(nullptr, nullptr, nullptr, options);
        ExpectExactly(instance.Names(), ExpectedObjects(cpuMeter));
        EXPECT_EQ(instance.Read("dsp.sample_rate"), 48000.0);
        EXPECT_EQ(instance.Read("dsp.input0.paused"), 0.0);
    }
}

TEST(DSPObjectsExposure, AFilterCreatesOnlyWhatItAccepts)
{
    AppEngine::CSkinModelExposure only;
    // One id is accepted. Neither its own ".paused" child nor its neighbour "dsp.input0" comes
    // along with it, so a skin has to name every object it wants.
    only.AddExposedObject("dsp.input1");
    CExposedInstance instance(&only);
    std::set<std::string> names;
    for (const std::string& name : instance.Names())
        if (name.rfind("dsp.", 0) == 0 || name.rfind("midi.", 0) == 0)
            names.insert(name);
    // The last message's mirror is published whatever the filter says; its children are not.
    EXPECT_TRUE(names.count("dsp.input1"));
    EXPECT_TRUE(names.count("midi.last_message"));
    EXPECT_FALSE(names.count("dsp.input1.paused"));
    EXPECT_FALSE(names.count("dsp.input0"));
    EXPECT_FALSE(names.count("midi.last_message.channel"));
    EXPECT_FALSE(names.count("dsp.sample_rate"));
}

TEST(DSPObjectsExposure, AParameterFollowsTheHostOnTheModelThread)
{
    CExposedInstance instance;
    auto* gain = instance.Get<IConstCaptureParam>("dsp.input1");
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->GetInfo().GetName(), "gain");
    CSignal changed;
    bool onModelThread = true;
    // The flag can only go from true to false, so a single event raised on another thread is
    // enough to fail the test.
    CRun check([&] { onModelThread = onModelThread && instance.loop.IsCurrentThread(); });
    instance.OnModelThread([&] {
        gain->GetValueChangedEventProvider().AddListener(&check);
        gain->GetValueChangedEventProvider().AddListener(&changed);
    });
    instance.host.inputParams[1].SetValue(1.25); // as the host's thread does
    // The host's call doesn't wait for the model. The new value arrives there later, so the test
    // waits for the event before it reads.
    ASSERT_TRUE(changed.WaitFor(1));
    EXPECT_EQ(instance.Read("dsp.input1"), 1.25);
    EXPECT_TRUE(onModelThread);
    // The first command given to the exposure hears parameter changes too. The count is a lower
    // bound, as further notices may arrive.
    EXPECT_GE(instance.first.count.load(), 1);
    // Both listeners are locals declared after the instance and are destroyed before it, so they
    // have to be removed while they still exist.
    instance.OnModelThread([&] {
        gain->GetValueChangedEventProvider().RemoveListener(&check);
        gain->GetValueChangedEventProvider().RemoveListener(&changed);
    });
}

TEST(DSPObjectsExposure, ASkinEditReachesTheHostAsOneGesture)
{
    CExposedInstance instance;
    auto* gain = instance.Get<ICaptureParam>("dsp.input1");
    ASSERT_NE(gain, nullptr);
    auto& hostParam = instance.host.inputParams[1];
    std::vector<std::string> seen;
    CRun begin([&] { seen.push_back("begin"); });
    // Records the value as the host sees it during the event, which shows that the parameter
    // already holds the new value when its listeners are called.
    CRun perform([&] { seen.push_back("perform " + std::to_string(hostParam.GetValue())); });
    CRun end([&] { seen.push_back("end"); });
    hostParam.GetBeginCaptureEventProvider().AddListener(&begin);
    hostParam.GetValueChangedEventProvider().AddListener(&perform);
    hostParam.GetEndCaptureEventProvider().AddListener(&end);
    // The host's listeners must run inside this call, because they are removed right after it. The
    // test thread waits meanwhile, so the vector needs no lock.
    instance.OnModelThread([&] {
        gain->BeginCapture();
        gain->SetValue(1.5);
        gain->EndCapture();
    });
    hostParam.GetBeginCaptureEventProvider().RemoveListener(&begin);
    hostParam.GetValueChangedEventProvider().RemoveListener(&perform);
    hostParam.GetEndCaptureEventProvider().RemoveListener(&end);
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "perform " + std::to_string(1.5), "end"}));
    // The edit has reached the host's parameter, but the filter gets its values through the
    // blocks. Its own gain is therefore read only after some have run.
    instance.host.Block(64);
    instance.host.Block(64);
    EXPECT_DOUBLE_EQ(dynamic_cast<CGainFilter&>(*instance.internals->GetFilter()).gain, 1.5);
}

TEST(DSPObjectsExposure, APauseSwitchFreezesItsProxy)
{
    CExposedInstance instance;
    auto* pause = instance.Get<ICaptureParam>("dsp.input1.paused");
    auto* gain = instance.Get<IConstCaptureParam>("dsp.input1");
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(gain, nullptr);
    instance.OnModelThread([&] { pause->SetValue(1); });
    EXPECT_EQ(instance.Read("dsp.input1.paused"), 1.0);
    // The host changes the parameter while its proxy is paused. The test relies on the gain not
    // being 0.75 beforehand, since the check below only asks that the proxy shows something else.
    instance.host.inputParams[1].SetValue(0.75);
    // Three ticks of the model's timers pass without the value moving.
    CSignal ticks;
    // The timer runs on the loop that the model was given for its own work, so waiting for its
    // ticks gives the model several chances to pick up the change.
    instance.OnModelThread([&] { instance.loop.AddTimer(50, &ticks); });
    ASSERT_TRUE(ticks.WaitFor(3));
    instance.OnModelThread([&] { instance.loop.RemoveTimer(&ticks, false); });
    EXPECT_NE(instance.Read("dsp.input1"), 0.75);
    CSignal changed;
    // The listener is added in the same call that lifts the pause, and before it, so the event
    // that brings the proxy up to date can't be missed.
    instance.OnModelThread([&] {
        gain->GetValueChangedEventProvider().AddListener(&changed);
        pause->SetValue(0);
    });
    ASSERT_TRUE(changed.WaitFor(1));
    // The value set during the pause is not lost. The proxy catches up without another change from
    // the host.
    EXPECT_EQ(instance.Read("dsp.input1"), 0.75);
    instance.OnModelThread([&] { gain->GetValueChangedEventProvider().RemoveListener(&changed); });
}

TEST(MIDIObjectsExposure, SettingsAreEditableAndHeardByTheirListener)
{
    CCountingCommand midiInput;
    CCountingCommand midiOutput;
    // Input and output settings get separate counters, so that an edit on one side that is
    // reported to the other can be noticed.
    CExposedInstance instance(nullptr, &midiInput, &midiOutput);
    auto& controller = instance.internals->GetMIDIController();
    auto* inputCC = instance.Get<ICaptureParam>("midi.input1.cc");
    auto* outputCC = instance.Get<ICaptureParam>("midi.output0.cc");
    auto* channel = instance.Get<IConstCaptureParam>("midi.input1.channel");
    auto* enabled = instance.Get<IConstCaptureParam>("midi.input1.enabled");
    auto* minimum = instance.Get<IConstCaptureParam>("midi.input1.min");
    auto* lastChannel = instance.Get<IConstCaptureParam>("midi.last_message.channel");
    ASSERT_TRUE(inputCC && outputCC && channel && enabled && minimum && lastChannel);
    // Every object of a setting shares the setting's change event, so a model timer tick that falls
    // between the set and the check (a loaded machine) may report the change once more through a
    // sibling object: the listener hears the change at least once, and only on its own side.
    instance.OnModelThread([&] { inputCC->SetValue(21); });
    // The edit goes straight to the controller's setting: the new number is there as soon as the
    // call on the model's thread has returned.
    EXPECT_EQ(controller.GetInputSettings().GetItem(1)->GetControlNumber(), 21);
    EXPECT_GE(midiInput.count.load(), 1);
    EXPECT_EQ(midiOutput.count.load(), 0);
    instance.OnModelThread([&] { outputCC->SetValue(22); });
    EXPECT_EQ(controller.GetOutputSettings().GetItem(0)->GetControlNumber(), 22);
    EXPECT_GE(midiOutput.count.load(), 1);

    // The names are built from the parameter's own name, so the setting of input 1 is shown as
    // belonging to "gain".
    EXPECT_STREQ(channel->GetInfo().GetName(), "gain Channel");
    EXPECT_EQ(channel->GetInfo().GetMax(), 16);
    EXPECT_STREQ(minimum->GetInfo().GetName(), "gain min");
    EXPECT_EQ(minimum->GetInfo().GetMax(), 2.0) << "the parameter's own range";
    // The channel of the last message starts at 1, while the channel of a setting may also be 0.
    EXPECT_EQ(lastChannel->GetInfo().GetMin(), 1);
    EXPECT_EQ(lastChannel->GetInfo().GetDefaultValue(), 1);
    const std::pair<double, const char*> texts[] = {{0, "Off"}, {1, "On"}};
    for (const auto& [value, text] : texts) {
        char* written = nullptr;
        // ValueToText allocates the text and leaves it to the caller, who has to release it with
        // delete[].
        enabled->GetInfo().GetValueToText()->ValueToText(value, &written);
        EXPECT_STREQ(written, text);
        delete[] written;
    }
    char* written = nullptr;
    channel->GetInfo().GetValueToText()->ValueToText(7, &written);
    EXPECT_STREQ(written, "7");
    delete[] written;
}

TEST(DSPObjectsRealTime, BlocksAllocateNothingWithTheModelAttached)
{
    CExposedInstance instance;
    // Maps controller 7 to input 1, so that the message sent below also drives a parameter and the
    // mapping is part of what is measured.
    auto& setting = *instance.internals->GetMIDIController().GetInputSettings().GetItem(1);
    setting.SetMIDIEnabled(true);
    setting.SetType(0);
    setting.SetControlNumber(7);
    // One block runs before the counting starts, so whatever the first block sets up is not
    // counted.
    instance.host.Block(256);
    // The status byte 0xB0 is a control change on the first channel; 7 is the controller and 30
    // its value.
    const MIDI::CMIDIEvent cc = CTestHost::Message(0xB0, 7, 30); // the last message's mirror hears it
    // Counts on this thread only, because the model's thread runs at the same time and is allowed
    // to allocate.
    const long heapCalls = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, true, [&] {
        for (int b = 0; b < 200; ++b) {
            instance.host.inputParams[2].SetValue(b % 7); // heard by the model's proxy
            // Mixes the cases. Every third block is empty and every fifth carries the message, so
            // at b = 0, 15, 30 and so on an empty block carries an event. The parameter set above
            // takes a new value each time.
            instance.host.Block(b % 3 ? 256 : 0, b % 5 ? nullptr : &cc, b % 5 ? 0 : 1);
        }
    });
    EXPECT_EQ(heapCalls, 0);
    EXPECT_EQ(instance.Read("midi.last_message.cc"), 7.0) << "the blocks' control change reached the mirror";
}

// The host and the audio side change values on their threads while the model reads them on its
// own; the model goes while they still change.
TEST(DSPObjectsThreads, ProxiesFollowChangesFromOtherThreads)
{
    // Held by pointer so that the test can choose the moment of destruction, after both threads
    // have been joined.
    auto instance = std::make_unique<CExposedInstance>();
    CSignal changed;
    auto* gain = instance->Get<IConstCaptureParam>("dsp.input2");
    ASSERT_NE(gain, nullptr);
    instance->OnModelThread([&] { gain->GetValueChangedEventProvider().AddListener(&changed); });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Runs through 0 to 49.5 in steps of 0.5 without a pause, until the test has dropped the
        // model.
        for (int i = 0; !stop.load(); ++i)
            instance->host.inputParams[2].SetValue((i % 100) * 0.5);
    });
    std::thread blocks([&] {
        for (int i = 0; i < 200 && !stop.load(); ++i)
            instance->host.Block(64);
    });
    // This has to be an EXPECT. An ASSERT would leave the function with both threads still
    // joinable, and destroying such a std::thread ends the program.
    EXPECT_TRUE(changed.WaitFor(3));
    blocks.join();
    instance->OnModelThread([&] { gain->GetValueChangedEventProvider().RemoveListener(&changed); });
    // The writer is still running here, so the model and its proxies are destroyed while the host
    // keeps changing the parameter they follow.
    instance->OnModelThread([&] { instance->model.reset(); });
    stop = true;
    // The writer uses the instance, so it has to finish before the instance is destroyed.
    writer.join();
    instance.reset();
}

} // namespace
