// The component around a small test filter: interfaces, buses and IO configurations, setups, state
// chunks, streams and exceptions.

#include "vst3/VST3PlugTestSupport.h"

using namespace VST3PlugTesting;

// Drives a plug-in component and its edit controller through the calls a host makes, and checks
// the result codes, the values reported and what stays unchanged after a refusal. Parameters are
// set through the controller by identifier as normalized values, identifier 1 being the gain.
// State travels through a CMemoryStream: getState writes a chunk, and the stream is rewound before
// setState reads it back. Chunks built by hand keep the same layout, a four-byte little-endian
// length, then the text and a zero byte. Tests that process audio call Start first.
TEST(VST3ComponentThreads, StateRestoredWhileTheAudioThreadProcesses)
{
    CPlug plug;
    // The saved value differs from the gain's default of 0.5 and from the 0.25 and 0.5 automated
    // below, so reading 0.8 at the end can only mean that the state was restored.
    plug.controller->setParamNormalized(1, 0.8);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(plug.plug->getState(stream.Get()), kResultOk);
    plug.Start();
    // A listener on the parameter, as the editor's model would have, heard from both threads.
    std::atomic<int> heard{0};
    class CHeard : public Corvel::Core::ICommand {
    public:
        explicit CHeard(std::atomic<int>& count) : m_count(count) {}
        // Execute may run on the audio thread and on the restoring thread at the same moment,
        // hence an atomic increment.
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
        // Values of blocks that overlap a restore give way to the state: the automation goes on
        // for 50 blocks after the last one.
        for (int i = 0, after = 0; after < 50; ++i) {
            // Only blocks begun after the last restore count towards the 50. Even if the thread is
            // scheduled late and all restores are already over, it still runs 50 blocks, which is
            // what the check on the block count relies on.
            after += restoring.load() ? 0 : 1;
            block.NewBlock();
            // Even blocks ask for 0.5 and odd ones for 0.25, so successive blocks request
            // different values and the listener has changes to hear.
            block.AddPoint(1, 0, i % 2 ? 0.25 : 0.5); // a host automating the gain
            EXPECT_EQ(plug.plug->process(block.data), kResultOk);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        // Each load moves the stream's position, so without the rewind the second round would find
        // no chunk to read.
        stream->Rewind();
        EXPECT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    }
    // This must come before the join: the audio loop ends only after it has seen the flag cleared,
    // and joining first would wait forever.
    restoring = false;
    audio.join();
    EXPECT_GE(blocks.load(), 50);
    EXPECT_GT(heard.load(), 0);

    // Both sides are quiet again: a change is heard at once, and the state is whole.
    const int before = heard.load();
    // The adapter takes plain values, 0 to 2 for the gain. Automation leaves 0.5 or 1.0 here and
    // the state 1.6; adding 0.125 stays below 2 in each case, so clamping cannot swallow the
    // change. An unchanged value would not reach the listener.
    gain.SetValue(gain.GetValue() + 0.125);
    EXPECT_EQ(heard.load(), before + 1);
    stream->Rewind();
    EXPECT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8);
    // The listener was declared after the plug-in and is destroyed before it, so it has to be
    // taken off the adapter first.
    gain.GetValueChangedEventProvider().RemoveListener(&listener);
}

// A value another thread queued for the host (a MIDI controller's edit) before the host loads a
// state would set the parameter back once the host hears it: the gesture reaches the host, the
// value does not.
TEST(VST3ComponentThreads, ValuesQueuedForTheHostBeforeAStateLoadAreDropped)
{
    CRecordingHandler handler; // outlives the plug-in, which lets go of it as it ends
    CPlug plug;
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    // Saved while the gain is still at its default, which is the 0.5 expected after the load.
    ASSERT_EQ(plug.plug->getState(stream.Get()), kResultOk);
    plug.controller->setComponentHandler(&handler);
    CVST3ParamAdapter& gain = *plug.controller->GetInputAdapter(1);
    // Joined at once, so nothing runs concurrently here. The thread exists only to make the edit
    // come from somewhere other than the UI thread, which queues it instead of telling the handler
    // directly.
    std::thread([&] {
        gain.BeginCapture();
        gain.SetValue(2.0);
        gain.EndCapture();
    }).join();
    stream->Rewind();
    ASSERT_EQ(plug.plug->setState(stream.Get()), kResultOk);
    // This check has to precede the next controller call, because a call on the UI thread delivers
    // what is queued. The read of the parameter below does that, and the gesture then arrives
    // without a "perform" between its two ends.
    EXPECT_TRUE(handler.Take().empty()) << "the host heard of it inside setState";
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.5);
    EXPECT_EQ(handler.Take(), (std::vector<std::string>{"begin 1", "end 1"}));
}

TEST(VST3Component, AnswersItsInterfacesAndCountsReferences)
{
    CPlug plug;
    IComponent* component = plug.plug;
    void* obj = nullptr;
    for (const TUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid,
                            &IProcessContextRequirements::iid}) {
        // A successful query adds a reference, so each one is released again; a missed release
        // would show up in the exact counts checked further down.
        ASSERT_EQ(component->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    ASSERT_EQ(component->queryInterface(IProcessContextRequirements::iid, &obj), kResultOk);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(obj)->getProcessContextRequirements(),
              CorvelExt::VST3Plugin::kTransportContextRequirements);
    static_cast<FUnknown*>(obj)->release();
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, &obj), kResultOk);
    // An object with several interface bases has a different address for each. The pointer handed
    // out must be the one of the IAudioProcessor base, or calls through it would land in another
    // interface's methods.
    EXPECT_EQ(static_cast<void*>(static_cast<IAudioProcessor*>(plug.plug)), obj);
    static_cast<IAudioProcessor*>(obj)->release();
    // The pointer still holds the previous result, so finding null afterwards shows that a failed
    // query overwrites it.
    EXPECT_EQ(component->queryInterface(IMidiMapping::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    for (const TUID* iid : {&IPluginBase::iid, &IMidiMapping::iid, &IUnitInfo::iid}) {
        ASSERT_EQ(plug.controller->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    // Two, because all queries above were balanced and only the reference held by the test fixture
    // was left.
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(component->release(), 1u);
    TUID cid = {};
    // No separate controller class is named: the controller is obtained by querying the component
    // itself for IEditController, as the next test does.
    EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
}

TEST(VST3Component, ControllerOutlivingTheComponentAnswersSafely)
{
    Corvel::Audio::Plugin::CAudioPluginCreateParams params;
    params.filter = new CProbeFilter();
    // Created without the CPlug helper because the test has to give up the component while it
    // still holds the controller.
    auto* plug = new CVST3Plug(params);
    void* obj = nullptr;
    ASSERT_EQ(plug->queryInterface(IEditController::iid, &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    // The count reaches zero although the controller is still referenced, so the two are counted
    // apart and the controller does not keep the component alive.
    EXPECT_EQ(plug->release(), 0u);
    // Without the component there is no current value: reading gives 0.0, not the default of 0.5,
    // and setting is declined. The parameter's description is still available.
    EXPECT_EQ(controller->getParamNormalized(1), 0.0);
    EXPECT_EQ(controller->setParamNormalized(1, 0.5), kResultFalse);
    ParameterInfo info;
    EXPECT_EQ(controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(controller->release(), 0u);
}

TEST(VST3Component, BusesFollowTheDefaultConfiguration)
{
    CPlug plug;
    IComponent& c = *plug.plug;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    // An unknown direction or media type is answered with zero buses.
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
    EXPECT_EQ(c.getBusInfo(kAudio, kInput, 1, bus), kResultFalse);
    EXPECT_EQ(c.getBusInfo(kAudio, 2, 0, bus), kResultFalse);
    // Event buses ignore the index: 5 describes the same bus as 0 although only one is counted.
    // Activating event input 9 succeeds below for the same reason, whereas audio bus 1 is refused.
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
    // The outputs start at 9 and the extra bus at 5, values the test never feeds in, so a buffer
    // that process leaves untouched cannot pass for a copied or silenced one.
    for (int i = 0; i < 64; ++i)
        block.OutChannel(0)[static_cast<std::size_t>(i)] = 9.0f;
    block.FillInput(0.25f);
    // The second entry is only a placeholder, replaced below by a one-channel bus with no silence
    // flags that points at the extra buffer. The block's data is then redirected to this array,
    // which has to live until process returns.
    AudioBusBuffers outputs[2] = {block.outputBus, block.outputBus};
    std::vector<float> extra(64, 5.0f);
    float* extraPointers[1] = {extra.data()};
    outputs[1] = {1, 0, {extraPointers}};
    block.data.outputs = outputs;
    block.data.numOutputs = 2;
    ASSERT_EQ(plug.plug->process(block.data), kResultOk);
    EXPECT_EQ(block.Out(0, 10), 0.25f);
    EXPECT_EQ(block.Out(1, 63), 0.25f);
    EXPECT_EQ(extra[7], 0.0f);
}

TEST(VST3Component, BusArrangementsChooseAConfiguration)
{
    // Mono and stereo, stereo by default.
    DSP::CProcessInfo symmetric = DSP::MakeSymmetricProcessInfo(2);
    // Index 0 is mono and index 1 stereo, so the expected indices below follow that order.
    symmetric.SetDefaultIOConfigurationIndex(1);
    CPlug plug(new CProbeFilter(symmetric, 2));
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement eight = SpeakerArr::k71Cine;
    EXPECT_EQ(plug.plug->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 0);
    SpeakerArrangement arrangement = 0;
    plug.plug->getBusArrangement(kInput, 0, arrangement);
    EXPECT_EQ(arrangement, SpeakerArr::kMono);
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 1);
    // Neither configuration can carry eight channels, so none stays selected and the index becomes
    // -1. The near match below also returns kResultFalse but does select one; the result code
    // alone does not tell the two cases apart.
    EXPECT_EQ(plug.plug->setBusArrangements(&eight, 1, &eight, 1), kResultFalse);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), -1);
    // Stereo in, mono out: the stereo configuration fits, not exactly.
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    // Mono offers one input for the two requested. Stereo covers both sides with one output to
    // spare, so it is chosen.
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 1);
    // A null array with a count of one is an invalid argument, not a request for no buses.
    EXPECT_EQ(plug.plug->setBusArrangements(nullptr, 1, &mono, 1), kInvalidArgument);
}

TEST(VST3Component, TiesBetweenConfigurationsKeepTheFirst)
{
    // One has less input surplus, the other less output surplus: neither is better.
    DSP::CIOConfiguration configurations[2] = {DSP::CIOConfiguration(2, 4), DSP::CIOConfiguration(4, 2)};
    CPlug plug(new CProbeFilter(DSP::CProcessInfo(2, configurations, 0), 2));
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // For two in and two out, the first configuration has 0 inputs and 2 outputs to spare, the
    // second 2 and 0. Since neither wins on both sides, index 0 stays.
    EXPECT_EQ(plug.plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(plug.plug->GetIOConfigurationIndex(), 0);
}

TEST(VST3Component, SetupReachesTheInternalsEvenFor64BitSamples)
{
    CPlug plug;
    ProcessSetup setup{kRealtime, kSample64, 256, 96000.0};
    // kResultFalse speaks of the sample size only: the rate and block size are taken over all the
    // same. Setups refused with kInvalidArgument, in the next test, change nothing.
    EXPECT_EQ(plug.plug->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(plug.plug->GetInternals().GetSampleRate().GetValue(), 96000.0);
    EXPECT_EQ(plug.plug->GetInternals().GetMaxBlockSize().GetValue(), 256.0);
    EXPECT_EQ(plug.plug->GetProcessSetup().maxBlockSize, 256);
}

TEST(VST3Component, AbsurdSetupsAreRefusedAndTheLastOneStays)
{
    CPlug plug;
    plug.Start(48000.0, 512);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct SCase {
        int32 maxBlock;
        double rate;
    };
    // Each case spoils one value and keeps the other at its good setting, so a refusal can be put
    // down to that value. (1 << 20) + 1 lies just one above the largest block accepted at the end
    // of the test.
    const SCase cases[] = {
        {1 << 30, 48000.0}, {0, 48000.0}, {-64, 48000.0}, {(1 << 20) + 1, 48000.0}, // block sizes
        {512, 0.0},         {512, nan},   {512, -44100.0}, {512, inf}, {512, 1e12}, // sample rates
    };
    for (const SCase& c : cases) {
        ProcessSetup setup{kRealtime, kSample32, c.maxBlock, c.rate};
        // Capturing starts before the call and is ended by fetching the text, which must happen in
        // each round before the next capture can begin.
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
    // Drops the four length bytes in front and the terminating zero behind, leaving the bare text.
    const std::string own(chunk.begin() + 4, chunk.end() - 1);
    ASSERT_NE(own.find("<Preset "), std::string::npos) << own;
    ASSERT_NE(own.find("<inputParams"), std::string::npos) << own;
    ASSERT_NE(own.find(" version=\"4\""), std::string::npos) << own;

    // Works on a copy and changes the first match only. A missing match is reported with EXPECT,
    // since ASSERT would need a plain return and cannot be used in a lambda that returns a value.
    auto replaced = [&own](const std::string& from, const std::string& to) {
        std::string text = own;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    // Cuts from the opening "<name " through the next "/>", so it suits elements that close
    // themselves. If the name is missing, the second search starts at npos and fails too, and the
    // check on the end catches both.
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
    // In the "another root" case the closing tag is replaced first. It lies behind the opening
    // one, so the position looked up in the unchanged text still fits the edited copy.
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
        const auto size = static_cast<uint32>(c.text.size() + 1);
        // The lowest byte goes first, and the announced size includes the zero byte appended after
        // the text. With a correct length, the refusal can only come from the content.
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
        bytes.insert(bytes.end(), c.text.begin(), c.text.end());
        bytes.push_back(0);
        auto foreign = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        foreign->SetData(std::move(bytes));
        testing::internal::CaptureStderr();
        // Readable text that belongs to something else gives kResultFalse; chunks that cannot be
        // read at all give kInvalidArgument, as the round-trip test shows.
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
    // The stream lives on the test's stack and nobody owns it through references, so the count is
    // a constant and release never deletes.
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API read(void*, int32, int32*) override { throw std::bad_alloc(); }
    tresult CORVEL_VST3_API write(void*, int32, int32*) override { throw std::runtime_error("disk full"); }
    // An int does not derive from std::exception, so a handler for that type alone would let it
    // through.
    tresult CORVEL_VST3_API seek(int64, int32, int64*) override { throw 42; }
    tresult CORVEL_VST3_API tell(int64*) override { throw 42; }
};

TEST(VST3Component, ExceptionsNeverLeaveTheModule)
{
    CPlug plug;
    plug.controller->setParamNormalized(1, 0.8);
    CThrowingStream throwing;
    EXPECT_EQ(plug.plug->setState(&throwing), kInternalError);
    EXPECT_EQ(plug.plug->getState(&throwing), kInternalError);
    // The instance goes on as before.
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(1), 0.8);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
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
    // The first byte is the lowest: 2C 01 00 00 gives 44 + 256 = 300. The length covers the text
    // and its terminator but not its own four bytes, so such a chunk is 304 bytes long.
    const int32 length = static_cast<int32>(chunk[0] | chunk[1] << 8 | chunk[2] << 16 | chunk[3] << 24);
    EXPECT_EQ(static_cast<std::size_t>(length) + 4, chunk.size());
    EXPECT_EQ(chunk.back(), 0); // the text goes with its terminator
    EXPECT_EQ(source.plug->getState(nullptr), kInvalidArgument);

    // A second instance starts from its defaults, so the values found in it can only have come
    // through the chunk.
    CPlug target;
    stream->Rewind();
    ASSERT_EQ(target.plug->setState(stream.Get()), kResultOk);
    target.Start(); // as a host does after loading a project: the restored values stay
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 0.8);
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(2), 0.3);

    auto refused = [&target](std::vector<unsigned char> bytes) {
        auto bad = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        bad->SetData(std::move(bytes));
        return target.plug->setState(bad.Get());
    };
    EXPECT_EQ(refused({0, 0, 0, 0}), kInvalidArgument);
    EXPECT_EQ(refused({0xFF, 0xFF, 0xFF, 0xFF}), kInvalidArgument); // negative
    EXPECT_EQ(refused({0xFF, 0xFF, 0xFF, 0x7F}), kInvalidArgument); // 2 GB announced
    // Two bytes are too few even for the length itself.
    EXPECT_EQ(refused({1, 0}), kInvalidArgument);
    // The length in front still announces the full text while its last ten bytes are gone.
    std::vector<unsigned char> truncated(chunk.begin(), chunk.end() - 10);
    EXPECT_EQ(refused(truncated), kInvalidArgument);
    const std::string garbage = "<Preset version=";
    // The text has 16 characters, so the length is 17 and fits the first byte. Being correct, it
    // lets the chunk get as far as the XML, which breaks off inside an attribute.
    std::vector<unsigned char> notXml = {static_cast<unsigned char>(garbage.size() + 1), 0, 0, 0};
    notXml.insert(notXml.end(), garbage.begin(), garbage.end());
    notXml.push_back(0);
    EXPECT_EQ(refused(notXml), kInvalidArgument);
    EXPECT_EQ(target.plug->setState(nullptr), kInvalidArgument);
    // Nothing of that touched the restored values.
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 0.8);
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
    // The leading space and the quote make this match the whole attribute name, not the tail of a
    // longer one.
    const std::string key = " p1=\"";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t begin = at + key.size();
    // Replaces whatever stands between the quotes, however many digits were saved. 1e308 is still
    // a finite double, so it is read as a number and not as an overflow.
    text.replace(begin, text.find('"', begin) - begin, "1e308");
    std::vector<unsigned char> bytes(4);
    // Computed anew because the edit may have changed the size of the text; a stale length would
    // get the chunk refused before any value was read.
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
    // The top of the range, 1.0 normalized, is where a value far above it ends up.
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(1), 1.0);

    auto saved = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(target.plug->getState(saved.Get()), kResultOk);
    const std::vector<unsigned char> again = saved->GetData();
    const std::string savedText(again.begin() + 4, again.end() - 1);
    // Looks for the exponent's digits alone, so both "1e308" and "1e+308" would be found.
    EXPECT_EQ(savedText.find("308"), std::string::npos) << savedText;
}
