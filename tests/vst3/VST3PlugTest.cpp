// The component, its edit controller and its block processing, in this process, around a small
// test filter: parameter layout, MIDI from parameters, buses and IO configurations, state chunks,
// streams and host notifications.

#include "audio/plugin/InternalsTestSupport.h"
#include "audio/dsp/MIDIMessageFields.h"
#include "vst3/VST3Controller.h"
#include "vst3/VST3MIDITarget.h"
#include "vst3/VST3Plug.h"
#include "vst3/VST3TransportInfo.h"
#include "vst3/interfaces/String128.h"
#include "vst3host/EventList.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParameterChanges.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using namespace CorvelExt::VST3Plugin;
using Corvel::Tools::VST3Host::CEventList;
using Corvel::Tools::VST3Host::CMemoryStream;
using Corvel::Tools::VST3Host::CParameterChanges;
namespace DSP = Corvel::Audio::DSP;
namespace MIDI = Corvel::Audio::MIDI;

namespace {

// The internals' gain filter ("gain", "offset" and any extra inputs; output "peak") with a
// process descriptor of the test's choice, a latency that can change, and a record of the MIDI
// events of the last block.
class CProbeFilter : public InternalsTesting::CGainFilter {
public:
    // The info is the bus layout the component sees. The count includes "gain" and "offset", so
    // with the default 2 the identifiers run Bypass 0, gain 1, offset 2 and peak 3; a count of 3
    // puts "extra" at 3 and moves peak to 4.
    explicit CProbeFilter(DSP::CProcessInfo info = DSP::CProcessInfo(2, 2), int paramsCount = 2)
        : CGainFilter(0.0, paramsCount), m_probeInfo(std::move(info))
    {
    }
    // The copy takes the process info and the recorded events with it. Tests read the events of
    // the filter they passed in, not those of a clone.
    IFilter* Clone() const override { return new CProbeFilter(*this); }
    DSP::IProcessInfo* GetProcessInfo() const override { return &m_probeInfo; }
    // Sets the base class's field and tells nobody. The tests follow it with a new Start(), whose
    // set-up makes the new value count.
    void SetLatency(int latency) { m_latency = latency; }

    // The bytes are widened to int, so they compare directly with literals such as 0xB0 and print
    // as numbers when a check fails.
    struct SEvent {
        double time;
        int status, data1, data2;
    };
    std::vector<SEvent> events;

protected:
    bool AcceptsMIDIEvents() const override { return true; }
    void ProcessBlock(const DSP::FilterProcessData& data) override
    {
        // Without this, events of earlier blocks would stay in the list, and the tests that
        // compare its whole content would fail. The null check in the loop condition covers blocks
        // without MIDI input.
        events.clear();
        for (int i = 0; data.midiInput && i < data.midiInput->GetCount(); ++i) {
            const MIDI::IConstMIDIEvent* event = data.midiInput->GetItem(i);
            const unsigned char* bytes = event->GetData();
            // Three bytes are taken whatever the message length. For program change and channel
            // pressure the third has no meaning, so the comparison in the MIDI test skips it.
            events.push_back({event->GetTimeStamp(), bytes[0], bytes[1], bytes[2]});
        }
        // The gain runs just where each output has an input to read from. With more outputs than
        // inputs the buffers stay as they were handed in.
        if (data.outputs->GetCount() <= data.inputs->GetCount())
            CGainFilter::ProcessBlock(data);
    }

private:
    // Mutable because GetProcessInfo() is const and yet hands out a non-const pointer to this
    // member.
    mutable DSP::CProcessInfo m_probeInfo;
};

// Records what the plug-in tells its host, and on which thread.
class CRecordingHandler : public IComponentHandler, public IComponentHandler2 {
public:
    // Answers both handler interfaces from one object. A controller that keeps both therefore
    // holds two references, which the refs checks count.
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<IComponentHandler>(this, iid, obj) || AnswerInterface<IComponentHandler2>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is there to be inspected. It starts at 1 for the test's own hold, and release()
    // does not delete, because the tests create the handler on the stack.
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    tresult beginEdit(ParamID id) override { return Record("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        // Four fixed decimals make the text predictable: a gain of 1.0 in 0..2 is told as 0.5 and
        // recorded as "perform 1 0.5000".
        char text[64];
        std::snprintf(text, sizeof text, "perform %u %.4f", id, value);
        return Record(text);
    }
    tresult endEdit(ParamID id) override { return Record("end " + std::to_string(id)); }
    tresult restartComponent(int32 flags) override { return Record("restart " + std::to_string(flags)); }
    // Recorded without its argument. The three calls below leave no trace, so they cannot disturb
    // an expected list of calls.
    tresult setDirty(TBool) override { return Record("dirty"); }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    // Returns the calls since the last Take() and leaves the list empty, so each check sees just
    // its own stretch of the test. The thread list is not emptied and covers the handler's whole
    // life.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(calls, {});
    }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    std::atomic<uint32> refs{1};

private:
    // Call and thread are added under one lock, because calls could arrive from a thread other
    // than the test's; finding that out is what the thread list is for.
    tresult Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        return kResultOk;
    }
    std::mutex m_lock;
};

// Stereo (by default) host buffers and the per-block host objects.
class CBlock {
public:
    // Builds the host's side of one process call. The data points into this object's own members,
    // so a block has to be used where it was constructed; a copy would still refer to the first
    // one's buffers.
    CBlock(int inputChannels = 2, int outputChannels = 2, int frames = 64) : m_frames(frames)
    {
        Allocate(m_in, m_inPointers, inputChannels);
        Allocate(m_out, m_outPointers, outputChannels);
        // The pointer array is taken after Allocate() has filled it. Taken earlier, it could
        // dangle, since push_back may move the array.
        inputBus = {inputChannels, 0, {m_inPointers.data()}};
        outputBus = {outputChannels, 0, {m_outPointers.data()}};
        changes = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(64, 16));
        outputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(64, 16));
        events = TInterfacePtr<CEventList>::Adopt(CEventList::Create(64));
        outputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(64));
        // Resets the whole structure first, so fields not set below keep their defaults instead of
        // stray values.
        data = {};
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = changes.Get();
        data.outputParameterChanges = outputChanges.Get();
        data.inputEvents = events.Get();
        data.outputEvents = outputEvents.Get();
    }
    // The samples survive NewBlock(), so one call is enough for a series of blocks with constant
    // input.
    void FillInput(float value)
    {
        for (auto& channel : m_in)
            std::fill(channel.begin(), channel.end(), value);
    }
    // Points may be added in any time order; the MIDI test adds offset 10 before offset 0 for the
    // same parameter.
    void AddPoint(ParamID id, int32 offset, double value)
    {
        // An output of both calls, first the queue's index and then the point's. Neither is needed
        // here.
        int32 index = 0;
        changes->addParameterData(id, index)->addPoint(offset, value, index);
    }
    // Prepares the block for another process call. Old points and events would otherwise be played
    // again, and old output changes would be counted with the new ones. Audio samples and
    // numSamples stay as they are.
    void NewBlock()
    {
        changes->Clear();
        outputChanges->Clear();
        events->Clear();
        outputEvents->Clear();
        outputBus.silenceFlags = 0;
    }
    float In(int channel, int frame) const { return m_in[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frame)]; }
    float Out(int channel, int frame) const { return m_out[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frame)]; }
    // For filling an output with a marker before processing. Keep the size: the host pointers
    // refer to this storage, and growing the vector could move it.
    std::vector<float>& OutChannel(int channel) { return m_out[static_cast<std::size_t>(channel)]; }

    AudioBusBuffers inputBus{};
    AudioBusBuffers outputBus{};
    TInterfacePtr<CParameterChanges> changes;
    TInterfacePtr<CParameterChanges> outputChanges;
    TInterfacePtr<CEventList> events;
    TInterfacePtr<CEventList> outputEvents;
    ProcessData data{};

private:
    void Allocate(std::vector<std::vector<float>>& channels, std::vector<float*>& pointers, int count)
    {
        // All channels are created at their final size before any address is taken, so the
        // pointers below stay valid. With 0 frames the vectors are empty and their data pointers
        // may be null.
        channels.assign(static_cast<std::size_t>(count), std::vector<float>(static_cast<std::size_t>(m_frames), 0.0f));
        for (auto& channel : channels)
            pointers.push_back(channel.data());
    }
    int m_frames;
    std::vector<std::vector<float>> m_in, m_out;
    std::vector<float*> m_inPointers, m_outPointers;
};

// One component over a probe filter, released at the end.
class CPlug {
public:
    // Holds one reference on the component, from new, and one on the controller, from
    // queryInterface. The bare filter pointer is kept for looking into the running filter; no test
    // deletes it.
    explicit CPlug(CProbeFilter* filter = new CProbeFilter()) : filter(filter)
    {
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.filter = filter;
        plug = new CVST3Plug(params);
        void* obj = nullptr;
        EXPECT_EQ(plug->queryInterface(IEditController::iid, &obj), kResultOk);
        // The void pointer holds the address of the IEditController part. It has to become that
        // type first and then the class, because the controller has several interfaces and their
        // addresses can differ.
        controller = static_cast<CVST3Controller*>(static_cast<IEditController*>(obj));
    }
    // The controller goes first, then the component. The component's count must reach 0, so a test
    // that forgets to release an interface of the component fails here.
    ~CPlug()
    {
        if (controller) {
            controller->terminate();
            controller->release();
        }
        if (plug) {
            EXPECT_EQ(plug->release(), 0u);
        }
    }
    CPlug(const CPlug&) = delete;
    CPlug& operator=(const CPlug&) = delete;

    // setupProcessing, setActive and setProcessing as a host starts its engine.
    void Start(double rate = 48000.0, int32 maxBlock = 64)
    {
        // The order matters to a component: set-up while preparing, then activation, then
        // processing. A failed ASSERT leaves just this function, not the calling test. The latency
        // tests call Start() a second time to apply a changed set-up.
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
        ASSERT_EQ(plug->setActive(kTBoolTrue), kResultOk);
        ASSERT_EQ(plug->setProcessing(kTBoolTrue), kResultOk);
    }

    CProbeFilter* filter;
    CVST3Plug* plug = nullptr;
    CVST3Controller* controller = nullptr;
};

std::string Title(const String128 text)
{
    // Host strings are 16-bit; as UTF-8 they can be compared with plain literals.
    return String128ToUTF8(text).GetString();
}

} // namespace

TEST(VST3Controller, ParameterIdentifiersFollowTheInternalsLists)
{
    // 3 filter inputs, 1 output: nIn 4 with "Bypass", nOut 1.
    CPlug plug(new CProbeFilter(DSP::CProcessInfo(2, 2), 3));
    // Identifiers equal indices: 0 Bypass, 1 to 3 inputs, 4 output, 5 factory preset, 6 to 21
    // program change per channel, 22 to 2101 controllers. After the output come 1 + 16 + 16 * 130
    // = 2097 parameters, 2102 in all.
    CVST3Controller& c = *plug.controller;
    EXPECT_EQ(c.getParameterCount(), 4 + 1 + 2097);
    EXPECT_EQ(c.GetFactoryPresetId(), 5u);
    EXPECT_EQ(c.GetProgramChangeBase(), 6u);
    EXPECT_EQ(c.GetMIDIControllerBase(), 22u);
    ParamID id = 0;
    // Channels count from 0 and each takes 130 numbers: 0 to 127 for controllers, 128 for pressure
    // and 129 for pitch bend. Channel 2, CC 7 is 22 + 260 + 7 = 289.
    ASSERT_EQ(c.getMidiControllerAssignment(0, 2, 7, id), kResultOk);
    EXPECT_EQ(id, 22u + 2 * 130 + 7);
    ASSERT_EQ(c.getMidiControllerAssignment(3, 15, ControllerNumbers::kPitchBend, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(c.getParameterCount() - 1)); // the last parameter
    // Decoding must undo the assignment: 2101 - 22 = 2079 = 15 * 130 + 129. Starting at -1 shows
    // whether the outputs were written at all. The identifier after it, 2102, is outside the
    // range.
    int channel = -1, number = -1;
    ASSERT_TRUE(c.DecodeMIDIControllerParam(id, channel, number));
    EXPECT_EQ(channel, 15);
    EXPECT_EQ(number, 129);
    EXPECT_FALSE(c.DecodeMIDIControllerParam(id + 1, channel, number));
    // 21 is the last program change parameter, channel 15. 5 is the factory preset, directly below
    // the range, and must not decode as a channel.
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
    // Takes the first and last of the longer groups, where an index error would show. The program
    // change for channel n sits in unit n + 1, so index 6 is in unit 1 and index 21 in unit 16.
    const SCase cases[] = {
        {0, "Bypass", "Bypass", ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1, 0},
        {1, "gain", "gain", ParameterInfo::kCanAutomate, 0, 0},
        {3, "extra", "extra", ParameterInfo::kCanAutomate, 0, 0},
        {4, "OUT:peak", "peak", ParameterInfo::kIsReadOnly, 0, 0},
        {5, "Factory Preset", "Preset", ParameterInfo::kIsProgramChange, 0, 0},
        {6, "MIDI Program Change", "MIDI PC", ParameterInfo::kIsProgramChange | ParameterInfo::kIsList, 127, 1},
        {21, "MIDI Program Change", "MIDI PC", ParameterInfo::kIsProgramChange | ParameterInfo::kIsList, 127, 16},
        {22, "MIDI Controller", "MIDI Ctrl", 0, 0, 0},
        {2101, "MIDI Controller", "MIDI Ctrl", 0, 0, 0},
    };
    for (const SCase& test : cases) {
        ParameterInfo info;
        // Fills the structure with a pattern, so a field that getParameterInfo() forgets to write
        // fails the comparison instead of passing as a lucky zero.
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
    // One past the last index, and one before the first.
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
    // Plain to normalized divides by the range: 1.5 / 2 = 0.75.
    EXPECT_DOUBLE_EQ(c.plainParamToNormalized(1, 1.5), 0.75);
    EXPECT_EQ(c.setParamNormalized(1, 0.25), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(1), 0.25);
    // The controller speaks in normalized values and the adapter in plain ones, so 0.25 set by the
    // host reads as 0.5 here.
    EXPECT_DOUBLE_EQ(c.GetInputAdapter(1)->GetValue(), 0.5);

    String128 text = {};
    ASSERT_EQ(c.getParamStringByValue(0, 1.0, text), kResultOk);
    EXPECT_EQ(Title(text), "On");
    String128 typed = {};
    UTF8ToString128("On", typed);
    // Starts outside 0..1, so a call that reports success without writing a value is noticed.
    double normalized = -1;
    ASSERT_EQ(c.getParamValueByString(0, typed, normalized), kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 1.0);
    UTF8ToString128("not a value", typed);
    EXPECT_EQ(c.getParamValueByString(1, typed, normalized), kResultFalse);

    // Channel 3's program change and channel 1's CC 7, that is 6 + 3 = 9 and 22 + 130 + 7 = 159.
    // No filter input stands behind them, yet the controller must return what the host last set.
    const ParamID pc = c.GetProgramChangeBase() + 3;
    const ParamID cc = c.GetMIDIControllerBase() + 130 + 7;
    EXPECT_EQ(c.setParamNormalized(pc, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(pc), 0.5);
    // A program change has 127 steps, so 1.0 is program 127. Controllers have no plain unit, and
    // their values pass through unchanged.
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(pc, 1.0), 127.0);
    EXPECT_EQ(c.setParamNormalized(cc, 0.3), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(cc), 0.3);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(cc, 0.3), 0.3);
    // No factory presets here: the choice is kept, and nothing is loaded.
    EXPECT_EQ(c.setParamNormalized(c.GetFactoryPresetId(), 0.7), kResultOk);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(c.GetFactoryPresetId()), 0.7);
    // Preset choices outside 0..1 are refused. Unknown identifiers are refused on setting, read as
    // 0, and have their values passed through by the conversion.
    EXPECT_EQ(c.setParamNormalized(c.GetFactoryPresetId(), 1.5), kResultFalse);
    EXPECT_EQ(c.setParamNormalized(100000, 0.5), kResultFalse);
    EXPECT_DOUBLE_EQ(c.getParamNormalized(100000), 0.0);
    EXPECT_DOUBLE_EQ(c.normalizedParamToPlain(100000, 0.4), 0.4);
    EXPECT_EQ(c.getParamStringByValue(cc, 0.5, text), kResultFalse);
    EXPECT_EQ(c.createView("editor"), nullptr);
    // The controller has no state of its own to store. The component's chunk carries the parameter
    // values, and setState() on the component brings them back to the controller.
    EXPECT_EQ(c.setState(nullptr), kNotImplemented);
    EXPECT_EQ(c.getState(nullptr), kNotImplemented);
}

TEST(VST3Controller, UnitsAndProgramLists)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    // The main unit and one for each of the 16 MIDI channels.
    EXPECT_EQ(c.getUnitCount(), 17);
    UnitInfo unit{};
    ASSERT_EQ(c.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(Title(unit.name), "Main Unit");
    // The main unit and the program list must name the same number, since that is how a host finds
    // the list belonging to the unit. The list is checked against it below.
    EXPECT_EQ(unit.programListId, 1717658484);
    ASSERT_EQ(c.getUnitInfo(5, unit), kResultOk);
    EXPECT_EQ(unit.id, 5);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(Title(unit.name), "MIDI Program Change");
    EXPECT_EQ(c.getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(c.getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 1717658484);
    EXPECT_EQ(Title(list.name), "Factory Presets");
    EXPECT_EQ(list.programCount, 0);
    EXPECT_EQ(c.getProgramListInfo(1, list), kResultFalse);
    String128 name = {};
    EXPECT_EQ(c.getProgramName(1234, 0, name), kResultFalse);
    // No factory presets here: any index is answered without a name.
    EXPECT_EQ(c.getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(Title(name), "");
    // Just the main unit can be selected; the channel units are there for grouping the program
    // changes.
    EXPECT_EQ(c.selectUnit(0), kResultOk);
    EXPECT_EQ(c.selectUnit(3), kResultFalse);
    UnitID byBus = 0;
    // Channel 4 of the event input belongs to unit 5, one higher because unit 0 is the main unit.
    EXPECT_EQ(c.getUnitByBus(kEvent, kInput, 0, 4, byBus), kResultOk);
    EXPECT_EQ(byBus, 5);
    EXPECT_EQ(c.getProgramInfo(kCtrlProgramChange, 0, "x", name), kNotImplemented);
}

// Follows an edit in both directions: changes made through the adapter go to the host as a
// gesture, while changes made by the host go to listeners and are not sent back.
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

    // Captures nest. The outermost pair is told to the host, so two begins and two ends come out
    // as one of each.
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
    // Normalized 0.75 is plain 1.5, a real change from 1.0, so the listener hears it once. Nothing
    // may go back to the handler, or host and plug-in would answer each other's changes.
    c.setParamNormalized(1, 0.75);
    EXPECT_EQ(listener.count, 1);
    EXPECT_TRUE(handler.Take().empty());
    // The listener is destroyed before the plug, so it has to be taken out of the provider while
    // it still exists.
    gain.GetValueChangedEventProvider().RemoveListener(&listener);

    // Drops both references to the handler, from 3 back to the test's own 1. The handler is
    // declared after the plug and dies first, so the controller must have let go of it by then.
    EXPECT_EQ(c.terminate(), kResultOk);
    EXPECT_EQ(handler.refs, 1u);
    gain.SetValue(0.2); // nobody to tell
    EXPECT_TRUE(handler.Take().empty());
}

// Handler calls are meant for the UI thread. Edits made elsewhere are queued and handed over by
// the next controller call from the UI thread.
TEST(VST3ControllerThreads, EditsFromOtherThreadsWaitForTheUIThread)
{
    CPlug plug;
    CVST3Controller& c = *plug.controller;
    CRecordingHandler handler;
    c.setComponentHandler(&handler);
    CVST3ParamAdapter& gain = *c.GetInputAdapter(1);
    // A whole gesture and a latency change, so that the order of the queue can be checked as well
    // as its content.
    std::thread audio([&] {
        gain.BeginCapture();
        gain.SetValue(2.0);
        gain.EndCapture();
        c.NotifyLatencyChanged();
    });
    audio.join();
    EXPECT_TRUE(handler.Take().empty()); // nothing reached the host from that thread
    c.getParamNormalized(1); // the next call of the UI thread delivers them, in order
    // Gain 2.0 of 0..2 is normalized 1.0. The 8 in the restart call is the interface's flag for a
    // changed latency.
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"begin 1", "perform 1 1.0000", "end 1", "restart 8"}));
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    // Releases the handler before it goes out of scope; the plug's destructor runs after the
    // handler's and would be too late.
    c.terminate();
}

// Restores state on this thread while another one processes and automates the same parameter. It
// checks that both kinds of call keep succeeding and that no partial state is left afterwards.
TEST(VST3ComponentThreads, StateRestoredWhileTheAudioThreadProcesses)
{
    CPlug plug;
    // The value in the saved chunk. It differs from both automated values, so the final check can
    // tell a restored gain from an automated one.
    plug.controller->setParamNormalized(1, 0.8);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(plug.plug->getState(stream.Get()), kResultOk);
    plug.Start();
    // A listener on the parameter, as the editor's model would have, heard from both threads.
    std::atomic<int> heard{0};
    class CHeard : public Corvel::Core::ICommand {
    public:
        explicit CHeard(std::atomic<int>& count) : m_count(count) {}
        void Execute() override { m_count.fetch_add(1); }

    private:
        std::atomic<int>& m_count;
    } listener(heard);
    CVST3ParamAdapter& gain = *plug.controller->GetInputAdapter(1);
    gain.GetValueChangedEventProvider().AddListener(listener);

    std::atomic<bool> restoring{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        CBlock block;
        block.FillInput(0.5f);
        // Runs as long as the restoring does and for at least 50 blocks, so the count below holds
        // even if all restores finish before this thread gets going.
        for (int i = 0; restoring.load() || i < 50; ++i) {
            block.NewBlock();
            // Alternating values make consecutive blocks change the gain, which keeps the
            // notifications coming.
            block.AddPoint(1, 0, i % 2 ? 0.25 : 0.5); // a host automating the gain
            EXPECT_EQ(plug.plug->process(block.data), kResultOk);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        // Reading moves the stream to its end, so without this the second restore would find no
        // data.
        stream->Rewind();
        EXPECT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    }
    // Ends the audio loop. The join comes before the checks, so that nothing else changes the gain
    // while they run.
    restoring = false;
    audio.join();
    EXPECT_GE(blocks.load(), 50);
    EXPECT_GT(heard.load(), 0);

    // Both sides are quiet again: a change is heard at once, and the state is whole.
    const int before = heard.load();
    // The gain is 0.5 or 1.0 from the automation, or 1.6 from the chunk. Adding 0.125 stays below
    // the maximum of 2, so this is a true change and not one lost to clamping.
    gain.SetValue(gain.GetValue() + 0.125);
    EXPECT_EQ(heard.load(), before + 1);
    stream->Rewind();
    EXPECT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    // With no automation running, the restored value must be exactly the saved one.
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8);
    gain.GetValueChangedEventProvider().RemoveListener(&listener);
}

TEST(VST3Component, AnswersItsInterfacesAndCountsReferences)
{
    CPlug plug;
    IComponent* component = plug.plug;
    void* obj = nullptr;
    // Each successful query adds a reference, which is given back at once. The counts of 2 and 1
    // further down depend on that.
    for (const TUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid,
                            &IProcessContextRequirements::iid}) {
        ASSERT_EQ(component->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    ASSERT_EQ(component->queryInterface(IProcessContextRequirements::iid, &obj), kResultOk);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(obj)->getProcessContextRequirements(),
              CorvelExt::VST3Plugin::kTransportContextRequirements);
    static_cast<FUnknown*>(obj)->release();
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, &obj), kResultOk);
    // The host casts the void pointer straight to the interface it asked for, so the address must
    // be that of the IAudioProcessor part and not the start of the object.
    EXPECT_EQ(static_cast<void*>(static_cast<IAudioProcessor*>(plug.plug)), obj);
    static_cast<IAudioProcessor*>(obj)->release();
    // MIDI mapping belongs to the controller. A refused query must also clear the pointer, which
    // still holds the previous answer here.
    EXPECT_EQ(component->queryInterface(IMidiMapping::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    for (const TUID* iid : {&IPluginBase::iid, &IMidiMapping::iid, &IUnitInfo::iid}) {
        ASSERT_EQ(plug.controller->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(component->release(), 1u);
    TUID cid = {};
    // The controller is not a separate class to be created by identifier; it comes from
    // queryInterface on the component, as CPlug gets it.
    EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
}

// Hosts may release the two objects in either order. CPlug releases the controller first, so this
// test handles the pointers itself to try the other order.
TEST(VST3Component, ControllerOutlivingTheComponentAnswersSafely)
{
    Corvel::Audio::Plugin::CAudioPluginCreateParams params;
    params.filter = new CProbeFilter();
    auto* plug = new CVST3Plug(params);
    void* obj = nullptr;
    ASSERT_EQ(plug->queryInterface(IEditController::iid, &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    // Reaches 0 while the controller is still referenced: the controller does not keep the
    // component alive.
    EXPECT_EQ(plug->release(), 0u);
    // The gain's default would be 0.5, so 0.0 shows that no parameter is being read any more.
    // Setting is refused, while the description of a parameter is still answered.
    EXPECT_EQ(controller->getParamNormalized(1), 0.0);
    EXPECT_EQ(controller->setParamNormalized(1, 0.5), kResultFalse);
    ParameterInfo info;
    EXPECT_EQ(controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(controller->release(), 0u);
}

// One audio and one event bus each way. Directions and media types the component does not know
// count as having no buses.
TEST(VST3Component, BusesFollowTheDefaultConfiguration)
{
    CPlug plug;
    IComponent& c = *plug.plug;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, 7), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 1);
    EXPECT_EQ(c.getBusCount(5, kInput), 0);
    BusInfo bus{};
    ASSERT_EQ(c.getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
    EXPECT_EQ(Title(bus.name), "Input");
    // Audio bus indices are checked against the count, and so is the direction.
    EXPECT_EQ(c.getBusInfo(kAudio, kInput, 1, bus), kResultFalse);
    EXPECT_EQ(c.getBusInfo(kAudio, 2, 0, bus), kResultFalse);
    // Event buses answer for any index tried here, even 5 where the count is 1; activating event
    // bus 9 below succeeds in the same way. Audio buses are stricter.
    for (int32 index : {0, 5}) {
        ASSERT_EQ(c.getBusInfo(kEvent, kOutput, index, bus), kResultOk);
        EXPECT_EQ(Title(bus.name), "MIDI Out");
        EXPECT_EQ(bus.channelCount, 0);
        EXPECT_EQ(bus.mediaType, kEvent);
    }
    ASSERT_EQ(c.getBusInfo(kEvent, kInput, 3, bus), kResultOk);
    EXPECT_EQ(Title(bus.name), "MIDI In");
    EXPECT_EQ(c.activateBus(kAudio, kInput, 1, kTBoolTrue), kResultFalse);
    EXPECT_EQ(c.activateBus(kEvent, kInput, 9, kTBoolTrue), kResultOk);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plug.plug->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(plug.plug->getBusArrangement(kOutput, 1, arrangement), kResultFalse);
    EXPECT_EQ(plug.plug->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(plug.plug->canProcessSampleSize(kSample64), kResultFalse);
}

TEST(VST3Component, FiltersWithoutBusesOrOutputsStillShowMainBuses)
{
    {
        // A filter that declares no channels must still show one main bus each way.
        CPlug plug(new CProbeFilter(DSP::CProcessInfo(), 2)); // no channels at all
        BusInfo bus{};
        ASSERT_EQ(plug.plug->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(plug.plug->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(plug.plug->getBusCount(kAudio, kOutput), 1);
    }
    CPlug plug(new CProbeFilter(DSP::CProcessInfo(2, 0), 2)); // an analyser: no outputs
    BusInfo bus{};
    ASSERT_EQ(plug.plug->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2); // presented as a pass-through of the main input
    EXPECT_TRUE(bus.flags & BusInfo::kDefaultActive);

    // The host's inputs reach its outputs unchanged; further output buses are silent.
    plug.Start();
    CBlock block;
    // A marker in the output. It must be overwritten by the passed-through input, which shows that
    // the output was really written.
    for (int i = 0; i < 64; ++i)
        block.OutChannel(0)[static_cast<std::size_t>(i)] = 9.0f;
    block.FillInput(0.25f);
    // The copied bus shares the block's channel pointers, so the results can be read through
    // block.Out(). The second entry is a placeholder that is replaced by a mono bus below.
    AudioBusBuffers outputs[2] = {block.outputBus, block.outputBus};
    std::vector<float> extra(64, 5.0f);
    float* extraPointers[1] = {extra.data()};
    outputs[1] = {1, 0, {extraPointers}};
    block.data.outputs = outputs;
    block.data.numOutputs = 2;
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    EXPECT_EQ(block.Out(0, 10), 0.25f);
    EXPECT_EQ(block.Out(1, 63), 0.25f);
    // Held 5.0 before the call. A bus beyond the main one has to be cleared, or the host would
    // hear what was left in its buffer.
    EXPECT_EQ(extra[7], 0.0f);
}

TEST(VST3Component, BusArrangementsChooseAConfiguration)
{
    // Mono and stereo, stereo by default.
    DSP::CProcessInfo symmetric = DSP::MakeSymmetricProcessInfo(2);
    // Index 0 is mono and index 1 is stereo. The default is the second one, so choosing index 0
    // below is a visible change.
    symmetric.SetDefaultIOConfigurationIndex(1);
    CPlug plug(new CProbeFilter(symmetric, 2));
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement eight = SpeakerArr::k71Cine;
    // An exact match answers kResultOk, and the arrangement read back follows the new choice.
    EXPECT_EQ(plug.plug->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 0);
    SpeakerArrangement arrangement = 0;
    plug.plug->getBusArrangement(kInput, 0, arrangement);
    EXPECT_EQ(arrangement, SpeakerArr::kMono);
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 1);
    EXPECT_EQ(plug.plug->setBusArrangements(&eight, 1, &eight, 1), kResultFalse);
    // Eight channels fit neither configuration, so none is chosen. The next request shows that the
    // component recovers from this.
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), -1);
    // Stereo in, mono out: the stereo configuration fits, not exactly.
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    // The result is kResultFalse because the match is not exact, and yet the configuration is
    // switched. Look at the index as well as the return value.
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 1);
    // A null array with a count of 1 is an invalid argument, not a mismatch.
    EXPECT_EQ(plug.plug->setBusArrangements(nullptr, 1, &mono, 1), kInvalidArgument);
}

TEST(VST3Component, TiesBetweenConfigurationsKeepTheFirst)
{
    // One has less input surplus, the other less output surplus: neither is better.
    DSP::CIOConfiguration configurations[2] = {DSP::CIOConfiguration(2, 4), DSP::CIOConfiguration(4, 2)};
    CPlug plug(new CProbeFilter(DSP::CProcessInfo(2, configurations, 0), 2));
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // For stereo both ways, the first has 0 inputs and 2 outputs too many, the second 2 inputs and
    // 0 outputs. A comparison that let the later one win would choose index 1.
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 0);
}

// The 64-bit format is refused, but rate and block size are taken over all the same. A refusal of
// the format differs here from a refusal of absurd numbers, which changes nothing.
TEST(VST3Component, SetupReachesTheInternalsEvenFor64BitSamples)
{
    CPlug plug;
    ProcessSetup setup{kRealtime, kSample64, 256, 96000.0};
    EXPECT_EQ(plug.plug->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(plug.plug->GetInternals().GetSampleRate().GetValue(), 96000.0);
    EXPECT_EQ(plug.plug->GetInternals().GetMaxBlockSize().GetValue(), 256.0);
    EXPECT_EQ(plug.plug->GetProcessSetup().maxBlockSize, 256);
}

TEST(VST3Component, AbsurdSetupsAreRefusedAndTheLastOneStays)
{
    CPlug plug;
    // The known good set-up that has to survive each refusal below.
    plug.Start(48000.0, 512);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct SCase {
        int32 maxBlock;
        double rate;
    };
    // Includes the values next to the accepted range, such as 1048577 frames, one more than the
    // maximum, and a rate of 1e12 that is finite but out of reach. NaN needs its own row because
    // ordinary comparisons with it are false.
    const SCase cases[] = {
        {1 << 30, 48000.0}, {0, 48000.0}, {-64, 48000.0}, {(1 << 20) + 1, 48000.0}, // block sizes
        {512, 0.0},         {512, nan},   {512, -44100.0}, {512, inf}, {512, 1e12}, // sample rates
    };
    for (const SCase& c : cases) {
        ProcessSetup setup{kRealtime, kSample32, c.maxBlock, c.rate};
        // Catches the log line of this one refusal. GoogleTest allows one capture at a time, so it
        // must be fetched before the next round starts.
        testing::internal::CaptureStderr();
        EXPECT_EQ(plug.plug->setupProcessing(setup), kInvalidArgument) << c.maxBlock << " " << c.rate;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
        EXPECT_EQ(plug.plug->GetInternals().GetSampleRate().GetValue(), 48000.0);
        EXPECT_EQ(plug.plug->GetInternals().GetMaxBlockSize().GetValue(), 512.0);
        EXPECT_EQ(plug.plug->GetProcessSetup().maxBlockSize, 512);
    }
    // Re-activating applies the kept set-up, and it still processes.
    ASSERT_EQ(plug.plug->setActive(kTBoolFalse), kResultOk);
    ASSERT_EQ(plug.plug->setActive(kTBoolTrue), kResultOk);
    EXPECT_EQ(plug.plug->GetInternals().GetSampleRate().GetValue(), 48000.0);
    CBlock block;
    block.FillInput(0.5f);
    EXPECT_EQ(plug.plug->process(block.data), kResultOk);
    // The largest accepted block.
    ProcessSetup large{kOffline, kSample32, 1 << 20, 192000.0};
    EXPECT_EQ(plug.plug->setupProcessing(large), kResultOk);
    EXPECT_EQ(plug.plug->GetProcessSetup().maxBlockSize, 1 << 20);
}

TEST(VST3Component, StateChunksOfOthersAreRefusedAndChangeNothing)
{
    CPlug plug;
    plug.controller->setParamNormalized(1, 0.8);
    plug.controller->setParamNormalized(2, 0.3);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(plug.plug->getState(stream.Get()), kResultOk);
    const std::vector<unsigned char> chunk = stream->GetData();
    // The chunk is 4 length bytes, the XML text and a zero. Cutting both ends leaves the text to
    // be altered.
    const std::string own(chunk.begin() + 4, chunk.end() - 1);
    // The altered chunks below are made by searching for these pieces. If the format changes, the
    // test stops here with the text instead of running on cases that no longer mean anything.
    ASSERT_NE(own.find("<Preset "), std::string::npos) << own;
    ASSERT_NE(own.find("<inputParams"), std::string::npos) << own;
    ASSERT_NE(own.find(" version=\"4\""), std::string::npos) << own;

    // Works on a copy and fails if the piece is not found; an unaltered chunk would be accepted
    // and the case would test nothing.
    auto replaced = [&own](const std::string& from, const std::string& to) {
        std::string text = own;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    // Cuts from the opening bracket to the end of "/>", hence the + 2. It relies on the element
    // closing itself and having attributes after its name.
    auto withoutElement = [&own](const std::string& name) {
        std::string text = own;
        const std::size_t begin = text.find("<" + name + " ");
        const std::size_t end = text.find("/>", begin);
        EXPECT_NE(end, std::string::npos) << name;
        if (begin != std::string::npos && end != std::string::npos)
            text.erase(begin, end + 2 - begin);
        return text;
    };
    struct SCase {
        const char* what;
        std::string text;
    };
    // Each row is well-formed text that is not this plug-in's state. For the other root, the
    // closing tag is replaced first; the opening tag lies before it, so its position in the
    // unaltered text still holds.
    const SCase cases[] = {
        {"another plug-in's state", "<?xml version=\"1.0\"?><Settings version=\"4\"><inputParams/></Settings>"},
        {"another root", replaced("</Preset>", "</Program>").replace(own.find("<Preset "), 7, "<Program")},
        {"no version", replaced(" version=\"4\"", "")},
        {"a later version", replaced(" version=\"4\"", " version=\"5\"")},
        {"a version of no number", replaced(" version=\"4\"", " version=\"four\"")},
        {"no parameters", withoutElement("inputParams")},
    };
    for (const SCase& c : cases) {
        std::vector<unsigned char> bytes(4);
        // The length counts the terminating zero and is written lowest byte first, as getState()
        // writes it. It is correct here, so the content is what gets refused and not the framing.
        const auto size = static_cast<uint32>(c.text.size() + 1);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
        bytes.insert(bytes.end(), c.text.begin(), c.text.end());
        bytes.push_back(0);
        auto foreign = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        foreign->SetData(std::move(bytes));
        testing::internal::CaptureStderr();
        // Readable XML of the wrong kind gives kResultFalse, while a broken chunk gives
        // kInvalidArgument in the round-trip test below. Both parameters must keep their values.
        EXPECT_EQ(plug.plug->setState(foreign.Get()), kResultFalse) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not this plug-in's"), std::string::npos) << c.what;
        EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8) << c.what;
        EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(2), 0.3) << c.what;
    }
    // The own chunk is still taken.
    plug.controller->setParamNormalized(1, 0.1);
    stream->Rewind();
    EXPECT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8);
}

// A host stream that fails the way no stream should: by throwing. Whatever a host or the
// framework throws stays inside the module; the call reports an internal error.
class CThrowingStream : public IBStream {
public:
    tresult CORVEL_VST3_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The object lives on the test's stack, so the count is a constant and nothing is freed.
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    // The throws differ in kind on purpose: two are standard exceptions, while the 42 in seek and
    // tell has no exception class, and just a catch-all handler can stop it.
    tresult CORVEL_VST3_API read(void*, int32, int32*) override { throw std::bad_alloc(); }
    tresult CORVEL_VST3_API write(void*, int32, int32*) override { throw std::runtime_error("disk full"); }
    tresult CORVEL_VST3_API seek(int64, int32, int64*) override { throw 42; }
    tresult CORVEL_VST3_API tell(int64*) override { throw 42; }
};

TEST(VST3Component, ExceptionsNeverLeaveTheModule)
{
    CPlug plug;
    plug.controller->setParamNormalized(1, 0.8);
    CThrowingStream throwing;
    // An exception crossing the interface would end the host, so both directions must turn it into
    // an error code.
    EXPECT_EQ(plug.plug->setState(&throwing), kInternalError);
    EXPECT_EQ(plug.plug->getState(&throwing), kInternalError);
    // The instance goes on as before.
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    // A proper stream works right after the failures, so the failed calls left nothing behind that
    // blocks a later one.
    EXPECT_EQ(plug.plug->getState(stream.Get()), kResultOk);
}

TEST(VST3Component, StateChunkRoundTripsAndRefusesBadChunks)
{
    CPlug source;
    source.controller->setParamNormalized(1, 0.8);
    source.controller->setParamNormalized(2, 0.3);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(source.plug->getState(stream.Get()), kResultOk);
    const std::vector<unsigned char> chunk = stream->GetData();
    ASSERT_GT(chunk.size(), 4u);
    // Assembled lowest byte first. The value covers the text and its zero but not the 4 length
    // bytes, hence the + 4 in the next check.
    const int32 length = static_cast<int32>(chunk[0] | chunk[1] << 8 | chunk[2] << 16 | chunk[3] << 24);
    EXPECT_EQ(static_cast<std::size_t>(length) + 4, chunk.size());
    EXPECT_EQ(chunk.back(), 0); // the text goes with its terminator
    EXPECT_EQ(source.plug->getState(nullptr), kInvalidArgument);

    // A second instance, so the values can have come from the chunk alone.
    CPlug target;
    stream->Rewind();
    ASSERT_EQ(target.plug->setState(stream.Get()), kResultOk);
    target.Start(); // as a host does after loading a project: the restored values stay
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 0.8);
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(2), 0.3);

    // Wraps the bytes in a fresh stream and returns the result of setState() for the caller to
    // compare.
    auto refused = [&target](std::vector<unsigned char> bytes) {
        auto bad = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        bad->SetData(std::move(bytes));
        return target.plug->setState(bad.Get());
    };
    // Zero, negative and huge lengths must be rejected from the header. Believing the 2 GB case
    // would mean a huge allocation for a stream that holds 4 bytes. Two bytes are not even a whole
    // header.
    EXPECT_EQ(refused({0, 0, 0, 0}), kInvalidArgument);
    EXPECT_EQ(refused({0xFF, 0xFF, 0xFF, 0xFF}), kInvalidArgument); // negative
    EXPECT_EQ(refused({0xFF, 0xFF, 0xFF, 0x7F}), kInvalidArgument); // 2 GB announced
    EXPECT_EQ(refused({1, 0}), kInvalidArgument);
    // The header still announces the full length, so 10 bytes are missing at the end.
    std::vector<unsigned char> truncated(chunk.begin(), chunk.end() - 10);
    EXPECT_EQ(refused(truncated), kInvalidArgument);
    const std::string garbage = "<Preset version=";
    // 16 characters and the zero give a length of 17, which fits in the first byte. The framing is
    // right, so the XML parser has to be what refuses it.
    std::vector<unsigned char> notXml = {static_cast<unsigned char>(garbage.size() + 1), 0, 0, 0};
    notXml.insert(notXml.end(), garbage.begin(), garbage.end());
    notXml.push_back(0);
    EXPECT_EQ(refused(notXml), kInvalidArgument);
    EXPECT_EQ(target.plug->setState(nullptr), kInvalidArgument);
    // Nothing of that touched the restored values.
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 0.8);
}

TEST(VST3Process, ParametersBecomeMIDIEventsInTimeOrder)
{
    CPlug plug;
    plug.Start();
    CVST3Controller& c = *plug.controller;
    const ParamID cc7 = c.GetMIDIControllerBase() + 7;                 // channel 1, CC 7
    const ParamID bend = c.GetMIDIControllerBase() + 130 + 129;        // channel 2, pitch bend
    const ParamID pressure = c.GetMIDIControllerBase() + 2 * 130 + 128; // channel 3, pressure
    const ParamID program = c.GetProgramChangeBase() + 4;              // channel 5
    CBlock block;
    // Offset 10 is added before offset 0 and must come out after it. Values scale by 127 and
    // round: 0.004 gives 0.508 and becomes 1, and 1.0 gives 127.
    block.AddPoint(cc7, 10, 1.0);
    block.AddPoint(cc7, 0, 0.004);
    // Pitch bend has 14 bits, sent low 7 bits first. 0.5 of 16383 rounds to 8192, which is 0x00
    // 0x40; 1.0 is 0x7F 0x7F and 0.0 is 0x00 0x00.
    block.AddPoint(bend, 12, 0.5);
    block.AddPoint(bend, 13, 1.0);
    block.AddPoint(bend, 14, 0.0);
    // 0.5 * 127 = 63.5 rounds up to 64. The program below is 3 / 127, which scales back to 3.
    block.AddPoint(pressure, 20, 0.5);
    block.AddPoint(program, 30, 3.0 / 127.0);
    Event note{};
    // Comes from the event list, not from a parameter, and must be sorted in between the
    // controller points at 0 and 10.
    note.sampleOffset = 5;
    note.type = Event::kNoteOnEvent;
    note.noteOn.pitch = 60;
    note.noteOn.velocity = 1.0f;
    block.events->addEvent(note);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);

    using E = CProbeFilter::SEvent;
    const std::vector<E>& got = plug.filter->events;
    // The low half of the status byte is the channel: 0xB0 is a controller on the first, 0xE1
    // pitch bend on the second, 0xD2 pressure on the third and 0xC4 a program change on the fifth.
    const std::vector<E> expected = {
        {0, 0xB0, 7, 1},    {5, 0x90, 60, 127}, {10, 0xB0, 7, 127}, {12, 0xE1, 0x00, 0x40},
        {13, 0xE1, 0x7F, 0x7F}, {14, 0xE1, 0x00, 0x00}, {20, 0xD2, 64, 0},  {30, 0xC4, 3, 0},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, expected[i].time) << i;
        EXPECT_EQ(got[i].status, expected[i].status) << i;
        EXPECT_EQ(got[i].data1, expected[i].data1) << i;
        // Pressure and program change carry one data byte, so the third byte is not compared for
        // them.
        if (expected[i].status != 0xD2 && expected[i].status != 0xC4) {
            EXPECT_EQ(got[i].data2, expected[i].data2) << i;
        }
    }
}

TEST(VST3Process, OnlyTheLastPointReachesAParameterAndStays)
{
    CPlug plug;
    plug.Start();
    CBlock block;
    block.FillInput(0.5f);
    // Points within a block are not followed one by one; the last, 0.75, decides. The output is
    // then 0.5 * 1.5 = 0.75.
    block.AddPoint(1, 0, 0.1);
    block.AddPoint(1, 20, 0.9);
    block.AddPoint(1, 40, 0.75); // gain 1.5
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    block.NewBlock();
    ASSERT_EQ(plug.plug->process(block.data), kResultOk); // no changes: the value stays
    EXPECT_FLOAT_EQ(block.Out(0, 63), 0.75f);
    EXPECT_FLOAT_EQ(block.Out(1, 0), 0.75f);
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.75);
}

TEST(VST3Process, BypassFollowsTheBlockOrTheController)
{
    CPlug plug;
    plug.Start();
    plug.controller->setParamNormalized(1, 1.0); // gain 2
    CBlock block;
    block.FillInput(0.5f);
    // 40 blocks of 64 frames are 2560 frames, about 53 ms at 48 kHz.
    for (int i = 0; i < 40; ++i) { // past the 10 ms fade
        block.NewBlock();
        // The point comes in the first block alone, so bypass has to stay on through the other 39
        // without being repeated.
        if (i == 0)
            block.AddPoint(0, 0, 1.0);
        plug.plug->process(block.data);
    }
    EXPECT_FLOAT_EQ(block.Out(0, 63), 0.5f); // bypassed: the input
    // Switched off from the controller this time, with no point in the block. The gain of 2 then
    // turns 0.5 into 1.0 again.
    plug.controller->setParamNormalized(0, 0.0);
    for (int i = 0; i < 40; ++i) {
        block.NewBlock();
        plug.plug->process(block.data);
    }
    EXPECT_FLOAT_EQ(block.Out(0, 63), 1.0f);
}

TEST(VST3Process, MissingAndSurplusHostChannels)
{
    CPlug plug;
    plug.Start();
    // The host gives one input channel and three output channels to a stereo filter.
    CBlock block(1, 3);
    block.FillInput(0.5f);
    // A marker in the surplus channel, so the zero expected below must have been written.
    block.OutChannel(2).assign(64, 7.0f);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    EXPECT_FLOAT_EQ(block.Out(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(block.Out(1, 3), 0.0f); // the missing input is silent
    EXPECT_EQ(block.Out(2, 3), 0.0f);       // beyond the configuration: zeroed and flagged
    // One bit per channel: channel 2 is bit 2, value 4.
    EXPECT_TRUE(block.outputBus.silenceFlags & 4u);

    // Fewer outputs than the filter has: the second channel is discarded.
    CBlock narrow(2, 1);
    narrow.FillInput(0.25f);
    ASSERT_EQ(plug.plug->process(narrow.data), kResultOk);
    EXPECT_FLOAT_EQ(narrow.Out(0, 10), 0.25f);
    // No buffers at all.
    CBlock none(2, 2);
    // Counts of 0 go with null pointers, as a host may call to pass on parameters alone. The call
    // must succeed without touching any buffer.
    none.data.numInputs = 0;
    none.data.numOutputs = 0;
    none.data.inputs = nullptr;
    none.data.outputs = nullptr;
    EXPECT_EQ(plug.plug->process(none.data), kResultOk);
}

TEST(VST3Process, OutputParametersReachTheHostAlsoInEmptyBlocks)
{
    CPlug plug;
    plug.Start();
    // No frames at all, yet the output parameters must be reported. This is how a host can fetch
    // them without running audio.
    CBlock block(2, 2, 0);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk); // 0 samples: the outputs refresh
    ASSERT_EQ(block.outputChanges->getParameterCount(), 1);
    IParamValueQueue* queue = block.outputChanges->getParameterData(0);
    EXPECT_EQ(queue->getParameterId(), 3u); // "peak" after Bypass, gain, offset
    int32 offset = -1;
    double value = -1;
    ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_DOUBLE_EQ(value, 0.0);

    CBlock loud;
    // The peak is in the output's own range of 0..4, so 2.0 is expected as 0.5 normalized in the
    // changes and as 2.0 in the adapter.
    loud.FillInput(2.0f); // peak 2 of 0..4
    loud.data.numSamples = 64;
    plug.plug->process(loud.data);
    // Drops the changes reported by the loud block, so the one counted below comes from the empty
    // block.
    loud.NewBlock();
    loud.data.numSamples = 0;
    plug.plug->process(loud.data);
    ASSERT_EQ(loud.outputChanges->getParameterCount(), 1);
    loud.outputChanges->getParameterData(0)->getPoint(0, offset, value);
    EXPECT_DOUBLE_EQ(value, 0.5);
    EXPECT_DOUBLE_EQ(plug.controller->GetOutputAdapter(0)->GetValue(), 2.0);
}

TEST(VST3Process, LatencyChangeIsReportedOnce)
{
    CPlug plug;
    CRecordingHandler handler;
    plug.controller->setComponentHandler(&handler);
    plug.Start();
    // Discards whatever starting up has reported, leaving just the calls caused by the latency
    // change.
    handler.Take();
    plug.filter->SetLatency(32);
    plug.Start(44100.0); // a new set-up makes the bypass manager take the latency
    CBlock block;
    plug.plug->process(block.data);
    EXPECT_EQ(plug.plug->getLatencySamples(), 32u);
    plug.plug->NotifyLatencyChange();
    // The second call finds the latency already reported and must add nothing. Repeated restarts
    // would make a host rebuild its engine for no reason.
    plug.plug->NotifyLatencyChange();
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"restart 8"}));
    // The handler is destroyed before the plug, so the controller has to release it now.
    plug.controller->terminate();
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
    // Waits up to 200 * 10 ms = 2 s but stops at the first call, so a slow machine does not fail
    // the test and a fast one does not wait.
    for (int i = 0; i < 200 && calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asks for a value just to give the controller a call from this thread, in which it can
        // deliver the queued restart.
        plug.controller->getParamNormalized(0);
        calls = handler.Take();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"restart 8"}));
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    plug.controller->terminate();
}

TEST(VST3MIDITarget, SendsConvertibleEventsToTheHostList)
{
    // Room for two events, so that the full list can be reached below.
    auto list = TInterfacePtr<CEventList>::Adopt(CEventList::Create(2));
    CVST3MIDITarget target(list.Get());
    MIDI::CMIDIEvent cc;
    // 0xB2 is a controller message on channel 2, counted from 0. The time stamp of 3 must arrive
    // as the sample offset.
    cc.GetData()[0] = 0xB2;
    cc.GetData()[1] = 7;
    cc.GetData()[2] = 100;
    cc.SetTimeStamp(3);
    EXPECT_TRUE(target.SendEvent(cc));
    Event event{};
    ASSERT_EQ(list->getEvent(0, event), kResultOk);
    EXPECT_EQ(event.type, Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(event.sampleOffset, 3);
    EXPECT_EQ(event.midiCCOut.channel, 2);
    MIDI::CMIDIEvent sysex;
    // A system exclusive message has no form in this list and is refused. It must not use up a
    // place either, or the next event would not fit.
    sysex.GetData()[0] = 0xF0;
    EXPECT_FALSE(target.SendEvent(sysex));
    EXPECT_TRUE(target.SendEvent(cc));
    EXPECT_FALSE(target.SendEvent(cc)); // the list is full
    // Without a list there is nowhere to send to, and the event is reported as not sent.
    CVST3MIDITarget nowhere(nullptr);
    EXPECT_FALSE(nowhere.SendEvent(cc));
}

// A chunk with a value far out of its range (a damaged or hostile project) restores clamped and
// is saved clamped.
TEST(VST3Component, OutOfRangeStateValuesAreClamped)
{
    CPlug source;
    source.controller->setParamNormalized(1, 0.5);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(source.plug->getState(stream.Get()), kResultOk);
    const std::vector<unsigned char> chunk = stream->GetData();
    ASSERT_GT(chunk.size(), 5u);
    std::string text(chunk.begin() + 4, chunk.end() - 1);
    // The attribute holding the gain, parameter 1. The leading space and the closing quote keep
    // the search from matching part of another name.
    const std::string key = " p1=\"";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t begin = at + key.size();
    // Replaces what stands between the quotes. 1e308 is still a finite double, so it parses as a
    // number and the range check has to catch it.
    text.replace(begin, text.find('"', begin) - begin, "1e308");
    std::vector<unsigned char> bytes(4);
    // Computed again because the new text can differ in length; the old header would make the
    // chunk fail as broken before any value is read.
    const auto length = static_cast<std::uint32_t>(text.size() + 1);
    for (int b = 0; b < 4; ++b)
        bytes[static_cast<std::size_t>(b)] = static_cast<unsigned char>(length >> (8 * b));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);

    CPlug target;
    auto hostile = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    hostile->SetData(std::move(bytes));
    ASSERT_EQ(target.plug->setState(hostile.Get()), kResultOk);
    target.Start();
    // The gain is held at its maximum of 2, which is 1.0 normalized.
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 1.0);

    auto saved = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(target.plug->getState(saved.Get()), kResultOk);
    const std::vector<unsigned char> again = saved->GetData();
    const std::string savedText(again.begin() + 4, again.end() - 1);
    // The saved text must hold the clamped value; keeping the raw one would carry the damage into
    // the next project file.
    EXPECT_EQ(savedText.find("308"), std::string::npos) << savedText;
}
