// Block processing of the component around a small test filter: MIDI from parameters, bypass,
// host channels, output parameters, latency changes and MIDI sent to the host.

#include "vst3/VST3PlugTestSupport.h"

using namespace VST3PlugTesting;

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
    block.AddPoint(cc7, 10, 1.0);
    block.AddPoint(cc7, 0, 0.004);
    block.AddPoint(bend, 12, 0.5);
    block.AddPoint(bend, 13, 1.0);
    block.AddPoint(bend, 14, 0.0);
    block.AddPoint(pressure, 20, 0.5);
    block.AddPoint(program, 30, 3.0 / 127.0);
    Event note{};
    note.sampleOffset = 5;
    note.type = Event::kNoteOnEvent;
    note.noteOn.pitch = 60;
    note.noteOn.velocity = 1.0f;
    block.events->addEvent(note);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);

    using E = CProbeFilter::SEvent;
    const std::vector<E>& got = plug.filter->events;
    const std::vector<E> expected = {
        {0, 0xB0, 7, 1},    {5, 0x90, 60, 127}, {10, 0xB0, 7, 127}, {12, 0xE1, 0x00, 0x40},
        {13, 0xE1, 0x7F, 0x7F}, {14, 0xE1, 0x00, 0x00}, {20, 0xD2, 64, 0},  {30, 0xC4, 3, 0},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, expected[i].time) << i;
        EXPECT_EQ(got[i].status, expected[i].status) << i;
        EXPECT_EQ(got[i].data1, expected[i].data1) << i;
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
    for (int i = 0; i < 40; ++i) { // past the 10 ms fade
        block.NewBlock();
        if (i == 0)
            block.AddPoint(0, 0, 1.0);
        plug.plug->process(block.data);
    }
    EXPECT_FLOAT_EQ(block.Out(0, 63), 0.5f); // bypassed: the input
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
    block.OutChannel(2).assign(64, 7.0f);
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    EXPECT_FLOAT_EQ(block.Out(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(block.Out(1, 3), 0.0f); // the missing input is silent
    EXPECT_EQ(block.Out(2, 3), 0.0f);       // beyond the configuration: zeroed and flagged
    EXPECT_TRUE(block.outputBus.silenceFlags & 4u);

    // Fewer outputs than the filter has: the second channel is discarded.
    CBlock narrow(2, 1);
    narrow.FillInput(0.25f);
    ASSERT_EQ(plug.plug->process(narrow.data), kResultOk);
    EXPECT_FLOAT_EQ(narrow.Out(0, 10), 0.25f);
    // No buffers at all.
    CBlock none(2, 2);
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
    loud.FillInput(2.0f); // peak 2 of 0..4
    loud.data.numSamples = 64;
    plug.plug->process(loud.data);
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
    handler.Take();
    plug.filter->SetLatency(32);
    plug.Start(44100.0); // a new set-up makes the bypass manager take the latency
    CBlock block;
    plug.plug->process(block.data);
    EXPECT_EQ(plug.plug->getLatencySamples(), 32u);
    plug.plug->NotifyLatencyChange();
    plug.plug->NotifyLatencyChange();
    plug.controller->getParamNormalized(0); // without a run loop, the host's next call tells it
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"restart 8"}));
    plug.controller->terminate();
}

TEST(VST3MIDITarget, SendsConvertibleEventsToTheHostList)
{
    auto list = TInterfacePtr<CEventList>::Adopt(CEventList::Create(2));
    CVST3MIDITarget target(list.Get());
    MIDI::CMIDIEvent cc;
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
    sysex.GetData()[0] = 0xF0;
    EXPECT_FALSE(target.SendEvent(sysex));
    EXPECT_TRUE(target.SendEvent(cc));
    EXPECT_FALSE(target.SendEvent(cc)); // the list is full
    CVST3MIDITarget nowhere(nullptr);
    EXPECT_FALSE(nowhere.SendEvent(cc));
}
