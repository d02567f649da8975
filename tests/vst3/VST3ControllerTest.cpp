// The edit controller of the component around a small test filter: parameter layout, values and
// texts, units and program lists, edits reported to the host and the threads they come from.

#include "vst3/VST3PlugTestSupport.h"
#include "vst3/VST3IdleTick.h"
#include "vst3host/EditorFrame.h"
#include "support/HangLimit.h"

#include <glib.h>

#include <atomic>
#include <utility>

using namespace VST3PlugTesting;

TEST(VST3Controller, ParameterIdentifiersFollowTheInternalsLists)
{
    // 3 filter inputs, 1 output: nIn 4 with "Bypass", nOut 1.
    CPlug plug(new CProbeFilter(DSP::CProcessInfo(2, 2), 3));
    CVST3Controller& c = *plug.controller;
    EXPECT_EQ(c.getParameterCount(), 4 + 1 + 2097);
    EXPECT_EQ(c.GetFactoryPresetId(), 5u);
    EXPECT_EQ(c.GetProgramChangeBase(), 6u);
    EXPECT_EQ(c.GetMIDIControllerBase(), 22u);
    ParamID id = 0;
    ASSERT_EQ(c.getMidiControllerAssignment(0, 2, 7, id), kResultOk);
    EXPECT_EQ(id, 22u + 2 * 130 + 7);
    ASSERT_EQ(c.getMidiControllerAssignment(3, 15, ControllerNumbers::kPitchBend, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(c.getParameterCount() - 1)); // the last parameter
    int channel = -1, number = -1;
    ASSERT_TRUE(c.DecodeMIDIControllerParam(id, channel, number));
    EXPECT_EQ(channel, 15);
    EXPECT_EQ(number, 129);
    EXPECT_FALSE(c.DecodeMIDIControllerParam(id + 1, channel, number));
    ASSERT_TRUE(c.DecodeProgramChangeParam(6 + 15, channel));
    EXPECT_EQ(channel, 15);
    EXPECT_FALSE(c.DecodeProgramChangeParam(5, channel));

    struct SCase {
        int32 index;
        const char* title;
        const char* shortTitle;
        int32 flags;
        int32 stepCount;
        UnitID unit;
    };
    const SCase cases[] = {
        {0, "Bypass", "Bypass", ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1, 0},
        {1, "gain", "gain", ParameterInfo::kCanAutomate, 0, 0},
        {3, "extra", "extra", ParameterInfo::kCanAutomate, 0, 0},
        {4, "OUT:peak", "peak", ParameterInfo::kIsReadOnly, 0, 0},
        {5, "Factory Preset", "Preset", ParameterInfo::kIsProgramChange, 0, 0},
        {6, "MIDI Program Change", "MIDI PC", ParameterInfo::kIsList, 127, 1},
        {21, "MIDI Program Change", "MIDI PC", ParameterInfo::kIsList, 127, 16},
        {22, "MIDI Controller", "MIDI Ctrl", 0, 0, 0},
        {2101, "MIDI Controller", "MIDI Ctrl", 0, 0, 0},
    };
    for (const SCase& test : cases) {
        ParameterInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(c.getParameterInfo(test.index, info), kResultOk) << test.index;
        EXPECT_EQ(info.id, static_cast<ParamID>(test.index));
        EXPECT_EQ(Title(info.title), test.title) << test.index;
        EXPECT_EQ(Title(info.shortTitle), test.shortTitle) << test.index;
        EXPECT_EQ(info.flags, test.flags) << test.index;
        EXPECT_EQ(info.stepCount, test.stepCount) << test.index;
        EXPECT_EQ(info.unitId, test.unit) << test.index;
    }
    ParameterInfo info;
    EXPECT_EQ(c.getParameterInfo(2102, info), kResultFalse);
    EXPECT_EQ(c.getParameterInfo(-1, info), kResultFalse);

    // The default is the descriptor's: gain 1 of 0..2.
    ASSERT_EQ(c.getParameterInfo(1, info), kResultOk);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
}

TEST(VST3Controller, ValuesTextsAndUnknownIdentifiers)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    // "gain" 0..2: normalized 0.25 is 0.5.
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(1, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(c.plainParamToNormalized(1, 1.5), 0.75);
    EXPECT_EQ(c.setParamNormalized(1, 0.25), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(1), 0.25);
    EXPECT_DOUBLE_EQ(c.GetInputAdapter(1)->GetValue(), 0.5);

    String128 text = {};
    ASSERT_EQ(c.getParamStringByValue(0, 1.0, text), kResultOk);
    EXPECT_EQ(Title(text), "On");
    String128 typed = {};
    UTF8ToString128("On", typed);
    double normalized = -1;
    ASSERT_EQ(c.getParamValueByString(0, typed, normalized), kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 1.0);
    UTF8ToString128("not a value", typed);
    EXPECT_EQ(c.getParamValueByString(1, typed, normalized), kResultFalse);

    const ParamID pc = c.GetProgramChangeBase() + 3;
    const ParamID cc = c.GetMIDIControllerBase() + 130 + 7;
    EXPECT_EQ(c.setParamNormalized(pc, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(pc), 0.5);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(pc, 1.0), 127.0);
    EXPECT_EQ(c.setParamNormalized(cc, 0.3), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(cc), 0.3);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(cc, 0.3), 0.3);
    // No factory presets here: the choice is kept, and nothing is loaded.
    EXPECT_EQ(c.setParamNormalized(c.GetFactoryPresetId(), 0.7), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(c.GetFactoryPresetId()), 0.7);
    EXPECT_EQ(c.setParamNormalized(c.GetFactoryPresetId(), 1.5), kResultFalse);
    EXPECT_EQ(c.setParamNormalized(100000, 0.5), kResultFalse);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(100000), 0.0);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(100000, 0.4), 0.4);
    EXPECT_EQ(c.getParamStringByValue(cc, 0.5, text), kResultFalse);
    EXPECT_EQ(c.createView("editor"), nullptr);
    EXPECT_EQ(c.setState(nullptr), kInvalidArgument);
    EXPECT_EQ(c.getState(nullptr), kInvalidArgument);
}

// A host sets step k of a list or stepped parameter as k / steps: the plain value is step k, and
// its normalization is that very value again, with or without a controller setting on the way.
TEST(VST3Controller, SteppedParametersGiveTheHostBackTheStepItSet)
{
    namespace Objects = Corvel::DataModel::Objects;
    const struct {
        Corvel::DataModel::EParamType type;
        double min, max;
        int steps;
    } cases[] = {
        {0, 0, 1, 1}, {3, 0, 1, 1}, {1, 0, 10, 10}, {1, -12, 12, 24}, {1, 1, 50, 49}, {1, 0, 127, 127}, {1, -3, 997, 1000},
    };
    for (const auto& test : cases) {
        const Objects::CParamInfo info(test.type, test.min, test.max, test.min, "stepped");
        Corvel::Audio::Plugin::CMIDICCSetting setting;
        setting.SetMin(test.min);
        setting.SetMax(test.max);
        const Corvel::Audio::Plugin::IMIDICCSetting* const settings[] = {&setting, nullptr};
        for (const Corvel::Audio::Plugin::IMIDICCSetting* through : settings) {
            SCOPED_TRACE(std::to_string(test.min) + ".." + std::to_string(test.max) + (through ? " with setting" : ""));
            const CVST3ParamAdapter adapter(1, info, through, nullptr);
            ASSERT_EQ(adapter.GetStepCount(), test.steps);
            for (int k = 0; k <= test.steps; ++k) {
                const double normalized = static_cast<double>(k) / test.steps;
                const double plain = adapter.ToPlain(normalized);
                ASSERT_EQ(plain, test.type == 1 ? test.min + k : (k ? test.max : test.min)) << "step " << k;
                ASSERT_EQ(adapter.ToNormalized(plain), normalized) << "step " << k;
            }
        }
    }
}

TEST(VST3Controller, UnitsAndProgramLists)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    EXPECT_EQ(c.getUnitCount(), 17);
    UnitInfo unit{};
    ASSERT_EQ(c.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(Title(unit.name), "Main Unit");
    EXPECT_EQ(unit.programListId, 1717658484);
    ASSERT_EQ(c.getUnitInfo(5, unit), kResultOk);
    EXPECT_EQ(unit.id, 5);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(Title(unit.name), "MIDI Program Change");
    // The factory presets first, then one list of program changes per MIDI channel, named by the
    // channel units' own list identifiers.
    EXPECT_EQ(c.getProgramListCount(), 17);
    ProgramListInfo channelList{};
    ASSERT_EQ(c.getProgramListInfo(5, channelList), kResultOk);
    EXPECT_EQ(channelList.id, unit.programListId);
    EXPECT_EQ(Title(channelList.name), "MIDI Channel 5");
    EXPECT_EQ(channelList.programCount, 128);
    String128 name = {};
    ASSERT_EQ(c.getProgramName(channelList.id, 127, name), kResultOk);
    EXPECT_EQ(Title(name), "Program 127");
    EXPECT_EQ(c.getProgramName(channelList.id, 128, name), kResultFalse);
    EXPECT_EQ(c.getProgramListInfo(17, channelList), kResultFalse);
    EXPECT_EQ(c.getProgramListInfo(-1, channelList), kResultFalse);
    ProgramListInfo list{};
    ASSERT_EQ(c.getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 1717658484);
    EXPECT_EQ(Title(list.name), "Factory Presets");
    EXPECT_EQ(list.programCount, 0);
    EXPECT_EQ(c.getProgramName(1234, 0, name), kResultFalse);
    // No factory presets here: any index is answered without a name.
    String128 factoryName = {};
    EXPECT_EQ(c.getProgramName(list.id, 0, factoryName), kResultOk);
    EXPECT_EQ(Title(factoryName), "");
    EXPECT_EQ(c.selectUnit(0), kResultOk);
    EXPECT_EQ(c.selectUnit(3), kResultFalse);
    UnitID byBus = 0;
    EXPECT_EQ(c.getUnitByBus(kEvent, kInput, 0, 4, byBus), kResultOk);
    EXPECT_EQ(byBus, 5);
    EXPECT_EQ(c.getProgramInfo(kCtrlProgramChange, 0, "x", name), kNotImplemented);
}

TEST(VST3Controller, AdaptersTellTheHostOfEditsMadeOnThePluginSide)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    CRecordingHandler handler;
    ASSERT_EQ(c.setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 3u); // as handler and as IComponentHandler2
    CVST3ParamAdapter& gain = *c.GetInputAdapter(1);
    InternalsTesting::CCountingCommand listener;
    gain.GetValueChangedEventProvider().AddListener(&listener);

    gain.BeginCapture();
    gain.BeginCapture(); // one gesture, one beginEdit
    gain.SetValue(1.0);
    gain.SetValue(1.0); // unchanged: still told to the host, not to listeners
    gain.EndCapture();
    gain.EndCapture();
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"begin 1", "perform 1 0.5000", "perform 1 0.5000", "end 1"}));
    EXPECT_EQ(listener.count, 0); // 1.0 is the default

    // Values from the host go to listeners only, and only when they change something.
    c.setParamNormalized(1, 0.5);
    EXPECT_EQ(listener.count, 0);
    c.setParamNormalized(1, 0.75);
    EXPECT_EQ(listener.count, 1);
    EXPECT_TRUE(handler.Take().empty());
    gain.GetValueChangedEventProvider().RemoveListener(&listener);

    EXPECT_EQ(c.terminate(), kResultOk);
    EXPECT_EQ(handler.refs, 1u);
    gain.SetValue(0.2); // nobody to tell
    EXPECT_TRUE(handler.Take().empty());
}

TEST(VST3ControllerThreads, EditsFromOtherThreadsWaitForTheUIThread)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    CRecordingHandler handler;
    c.setComponentHandler(&handler);
    CVST3ParamAdapter& gain = *c.GetInputAdapter(1);
    std::thread audio([&] {
        gain.BeginCapture();
        gain.SetValue(2.0);
        gain.EndCapture();
        c.NotifyLatencyChanged();
    });
    audio.join();
    EXPECT_TRUE(handler.Take().empty()); // nothing reached the host from that thread
    c.getParamNormalized(1); // the next call of the UI thread delivers them, in order
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"begin 1", "perform 1 1.0000", "end 1", "restart 8"}));
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    c.terminate();
}

TEST(VST3ControllerThreads, LatencyTimerReportsThroughTheUIThread)
{
    CPlug plug;
    CRecordingHandler handler;
    plug.controller->setComponentHandler(&handler);
    plug.Start();
    handler.Take();
    plug.filter->SetLatency(16);
    plug.Start(44100.0);
    // The component's 100 ms timer queues the restart; each call of the UI thread may deliver it.
    std::vector<std::string> calls;
    const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (calls.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        plug.controller->getParamNormalized(0);
        calls = handler.Take();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"restart 8"}));
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    plug.controller->terminate();
}

// A host that holds a lock of its own around each call that may change what it runs (processing
// set-up, activation, processing, parameter and state loads), its handler taking that lock too,
// and no run loop, but a GLib main loop on its UI thread: while the values wait to be read again,
// neither the component's timer (run here on a thread of its own, as often as it gets to) nor any
// of those calls tells the host anything. The host's GLib main loop tells it, on the UI thread
// only: run by another thread it tells nothing, and the host's next call on its UI thread does.
TEST(VST3ControllerThreads, OnlyTheHostsUIThreadHearsOfNewValuesAndNeverInsideItsCalls)
{
    CHostLock lock;
    CLockingHandler handler(lock); // outlives the plug-in, which lets go of it as it ends
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    const auto runMainLoop = [] {
        for (int round = 0; round < 100 && g_main_context_iteration(nullptr, FALSE); ++round) {
        }
    };
    const std::vector<std::string> restart{"restart " + std::to_string(kParamValuesChanged)};
    ASSERT_EQ(c.setComponentHandler(&handler), kResultOk);
    auto chunk = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(plug.plug->getState(chunk.Get()), kResultOk);
    runMainLoop();
    ASSERT_EQ(handler.Take(), std::vector<std::string>{});
    // The host's main loop answers on its UI thread: the plug-in learns that it has a way there.
    c.GetNotifier().RestartComponent(kParamValuesChanged);
    runMainLoop();
    ASSERT_EQ(handler.Take(), restart);

    c.GetNotifier().RestartComponent(kParamValuesChanged);
    std::atomic<bool> hostDone{false};
    std::thread timer([&] {
        do
            plug.plug->NotifyLatencyChange();
        while (!hostDone.load());
    });
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    for (int round = 0; round < 20; ++round) {
        lock.Locked([&] {
            EXPECT_EQ(plug.plug->setupProcessing(setup), kResultOk);
            EXPECT_EQ(plug.plug->setActive(kTBoolTrue), kResultOk);
            EXPECT_EQ(plug.plug->setProcessing(kTBoolTrue), kResultOk);
            EXPECT_EQ(c.setParamNormalized(1, 0.25 + round / 100.0), kResultOk);
            chunk->Rewind();
            EXPECT_EQ(plug.plug->setState(chunk.Get()), kResultOk);
            chunk->Rewind();
            EXPECT_EQ(c.setComponentState(chunk.Get()), kResultOk);
            EXPECT_EQ(plug.plug->setProcessing(kTBoolFalse), kResultOk);
            EXPECT_EQ(plug.plug->setActive(kTBoolFalse), kResultOk);
        });
    }
    hostDone = true;
    timer.join();
    EXPECT_EQ(handler.Take(), std::vector<std::string>{}) << "told from another thread or inside a call";

    std::thread(runMainLoop).join();
    EXPECT_EQ(handler.Take(), std::vector<std::string>{}) << "told from a thread other than the UI thread";
    (void)c.getParamNormalized(1);
    EXPECT_EQ(handler.Take(), restart);

    // Values another thread changed: the host's main loop on the UI thread tells it, once.
    std::thread([&] { c.GetNotifier().RestartComponent(kParamValuesChanged); }).join();
    runMainLoop();
    EXPECT_EQ(handler.Take(), restart);
    runMainLoop();
    EXPECT_EQ(handler.Take(), std::vector<std::string>{});
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// With the host context's run loop, the idle tick tells the host what the UI thread, other threads
// and the audio thread queued, each once the host's call has returned; a user's edit on the UI
// thread still goes at once, and the tick leaves the run loop at terminate.
TEST(VST3ControllerThreads, TheContextsRunLoopTicksForWhatWaits)
{
    auto runLoop = TInterfacePtr<Corvel::Tools::VST3Host::CRunLoop>::Adopt(Corvel::Tools::VST3Host::CRunLoop::Create());
    CRunLoopContext context(runLoop.Get());
    CRecordingHandler handler; // outlives the plug-in, which lets go of it as it ends
    CPlug plug;
    ASSERT_EQ(plug.plug->initialize(&context), kResultOk);
    EXPECT_EQ(runLoop->GetHandlerCount(), 1u);
    plug.controller->setComponentHandler(&handler);
    CVST3ParamAdapter& gain = *plug.controller->GetInputAdapter(1);

    plug.controller->NotifyLatencyChanged();
    plug.controller->GetNotifier().SetDirty();
    plug.controller->getParamNormalized(1); // the tick tells them, not the host's calls
    EXPECT_TRUE(handler.Take().empty());
    EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1);
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"restart 8", "dirty"}));

    std::thread([&] {
        gain.BeginCapture();
        gain.SetValue(2.0);
        gain.EndCapture();
    }).join();
    EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1);
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"begin 1", "perform 1 1.0000", "end 1"}));

    // The audio thread makes no system call for it: the component's timer wakes the tick.
    std::thread([&] {
        const CVST3HostNotifier::CAudioThread audio;
        gain.SetValue(0.5);
    }).join();
    plug.plug->NotifyLatencyChange();
    EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1);
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"perform 1 0.2500"}));

    gain.SetValue(1.0);
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"perform 1 0.5000"}));
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());

    EXPECT_EQ(plug.plug->terminate(), kResultOk);
    EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
}

// The idle tick serves its clients (a view waiting to ask for a size) only once it was woken, each
// once per tick, and not one that went meanwhile, even when another client takes it away in its
// own turn; unbound, it says no tick comes.
TEST(VST3Controller, TheIdleTickServesItsClientsOnceWokenAndNotOnceGone)
{
    struct CClient : CVST3IdleTick::IClient {
        void OnIdleTick() override
        {
            ++served;
            if (removeOther != nullptr)
                tick->RemoveClient(std::exchange(removeOther, nullptr));
        }
        int served = 0;
        CVST3IdleTick* tick = nullptr;
        CVST3IdleTick::IClient* removeOther = nullptr;
    };
    CVST3HostNotifier notifier;
    CVST3IdleTick tick(notifier);
    CClient first, second;
    tick.AddClient(&first);
    tick.AddClient(&second);
    tick.AddClient(&first); // once only
    EXPECT_FALSE(tick.Wake());

    auto runLoop = TInterfacePtr<Corvel::Tools::VST3Host::CRunLoop>::Adopt(Corvel::Tools::VST3Host::CRunLoop::Create());
    ASSERT_TRUE(tick.Bind(runLoop.Get()));
    EXPECT_EQ(runLoop->RunOnce(50), 0);
    EXPECT_TRUE(tick.Wake());
    EXPECT_TRUE(tick.Wake()); // two wakes before the tick make one tick
    EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1);
    EXPECT_EQ(runLoop->RunOnce(50), 0);
    EXPECT_EQ(first.served, 1);
    EXPECT_EQ(second.served, 1);

    first.tick = &tick;
    first.removeOther = &second;
    tick.Wake();
    EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1);
    EXPECT_EQ(first.served, 2);
    EXPECT_EQ(second.served, 1) << "served after it was taken away";
    tick.RemoveClient(&first);
    tick.Wake();
    runLoop->RunOnce(TestSupport::kHangLimitMs);
    EXPECT_EQ(first.served, 2);
    tick.Unbind(runLoop.Get());
    EXPECT_FALSE(tick.Wake());
}
