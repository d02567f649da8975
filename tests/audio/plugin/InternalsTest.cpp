/*
 * Runs the audio plugin internals against a small gain filter and a test host, and checks what
 * comes out in samples, parameters, strings, MIDI events and presets. A typical test builds an
 * instance with MakeInternals, binds a CTestHost to it, calls Connect, then Setup, then Block with
 * new input values in between. Values set by the test reach the filter through a block, a set-up
 * or an output refresh. Private outputs and output strings come back through an idle tick on a
 * thread shared by the instances, so tests poll for them with WaitFor. The later tests cover
 * teardown, several threads at once, and the rule that a block neither allocates nor takes a
 * blocking lock.
 */
#include "InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "player/QuenvoFilter.h"
#include "serialization/XmlDataObject.h"
#include "support/HeapCalls.h"
#include "support/LockCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace InternalsTesting;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternals;
using Corvel::Audio::Plugin::CAudioPluginInternalsBase;
namespace fs = std::filesystem;

// Callers hand over a freshly allocated filter and never delete it themselves; after Disconnect
// the instance no longer returns it from GetFilter. The format may be null.
std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter, const char* format = "VST3",
                                                     Corvel::Audio::Plugin::CPluginOptions options = {})
{
    CAudioPluginCreateParams params;
    params.filter = filter;
    params.options = options;
    return std::make_unique<CAudioPluginInternals>(params, format);
}

// Takes the folder from the instance's static settings and reads it as UTF-8, so non-ASCII folder
// names survive. The preset test compares this path with the one the internals report.
fs::path UserDefaultPreset(CAudioPluginInternalsBase& internals)
{
    return fs::u8path(internals.GetStaticSettings().GetDataPath().GetUserPresetsFolder()) / "Default.preset";
}

// The host list is the filter's list shifted by one. With 2 filter parameters the host sees 3:
// index 0 is Bypass, and 1 and 2 are the filter's 0 and 1. Other tests rely on this shift when
// they write inputParams[1] for the gain and inputParams[2] for the offset.
TEST(InternalsConstruction, HostParametersPutBypassFirst)
{
    struct Case {
        int filterParams;
        int hostParams;
    } cases[] = {{0, 1}, {2, 3}, {3, 4}};
    for (const Case& c : cases) {
        auto internals = MakeInternals(new CGainFilter(0.0, c.filterParams));
        const auto& infos = internals->GetInputParamsInfo();
        // The count is asserted first because the item lookups below depend on it.
        ASSERT_EQ(infos.GetCount(), c.hostParams);
        EXPECT_STREQ(infos.GetItem(0)->GetName(), "Bypass");
        // This compares the info objects themselves, not their contents: the host list must hold
        // the same objects the filter exposes.
        for (int i = 0; i < c.filterParams; ++i)
            EXPECT_EQ(infos.GetItem(i + 1), internals->GetFilter()->GetInputParamsInfo().GetItem(i));
        EXPECT_EQ(internals->GetMIDIController().GetInputSettings().GetCount(), c.hostParams);
        EXPECT_EQ(internals->GetOutputParamsInfo().GetCount(), 1);
    }
}

TEST(InternalsConstruction, BypassIsABooleanLockedAgainstPresets)
{
    auto internals = MakeInternals(new CGainFilter());
    const auto& bypass = internals->GetBypassParamInfo();
    EXPECT_EQ(bypass.GetType(), 0);
    EXPECT_EQ(bypass.GetMin(), 0.0);
    EXPECT_EQ(bypass.GetMax(), 1.0);
    EXPECT_EQ(bypass.GetDefaultValue(), 0.0);
    // The text comes back in an array that belongs to the caller and is released with delete[].
    char* text = nullptr;
    bypass.GetValueToText()->ValueToText(1.0, &text);
    EXPECT_STREQ(text, "On");
    delete[] text;
    const auto* factory = bypass.GetNamedObjectsFactory();
    ASSERT_NE(factory, nullptr);
    // The clone belongs to the test. An object made by it goes back to the same clone with the
    // same identifier, and before the clone itself is destroyed.
    std::unique_ptr<Corvel::Runtime::IClonableNamedObjectsFactory> copy(factory->Clone());
    void* locked = copy->CreateObject("locked", Corvel::Guids::kIConstCaptureParam, nullptr);
    ASSERT_NE(locked, nullptr);
    // The cast from void* holds only because the object was requested under the identifier of this
    // very interface.
    EXPECT_EQ(static_cast<Corvel::DataModel::Objects::IConstCaptureParam*>(locked)->GetValue(), 1.0);
    copy->DestroyObject(locked, Corvel::Guids::kIConstCaptureParam);
}

TEST(InternalsConstruction, FormatAndProgramChangeChannel)
{
    // These defaults are shared by instances created later, so the old channel is saved here and
    // put back at the end. The loop uses EXPECT and not ASSERT, so a mismatch still reaches the
    // restoring line.
    auto& defaults = Corvel::Audio::Plugin::GetAudioPluginStaticSettings(nullptr).GetDefaultSettings();
    const int saved = defaults.GetProgramChangeChannel();
    defaults.SetProgramChangeChannel(5);
    // A null format is stored as an empty string. The self built-in format ignores the shared
    // default of 5 and starts at -1.
    struct Case {
        const char* format;
        const char* stored;
        int channel;
    } cases[] = {{"VST3", "VST3", 5}, {nullptr, "", 5}, {"SelfBuiltin", "SelfBuiltin", -1}};
    for (const Case& c : cases) {
        auto internals = MakeInternals(new CGainFilter(), c.format);
        EXPECT_STREQ(internals->GetPluginFormat(), c.stored);
        EXPECT_EQ(internals->GetProgramChangeChannel().GetValue(), c.channel) << c.stored;
    }
    defaults.SetProgramChangeChannel(saved);
}

// The expected samples are gain times the test input of 0.5: a gain of 0.5 gives 0.25 and a gain
// of 1.5 gives 0.75.
TEST(InternalsBlocks, ParametersByValueReachTheFilterAtOnceThenRamped)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.inputParams[1].SetValue(0.5);
    host.Block(64);
    // The first block after a set-up applies its changes without a ramp.
    EXPECT_FLOAT_EQ(host.output[0][0], 0.25f);
    // Looking at the first sample of one channel and the last of the other shows that the whole
    // block had one gain.
    EXPECT_FLOAT_EQ(host.output[1][63], 0.25f);

    // This change comes after the first block, so it is ramped: the block starts near 0.25 and
    // ends near 0.75. The block after it is flat at 0.75.
    host.inputParams[1].SetValue(1.5);
    host.Block(64);
    EXPECT_LT(host.output[0][0], 0.3f) << "ramped from the previous value";
    EXPECT_NEAR(host.output[0][63], 0.75f, 0.01f);
    host.Block(64);
    EXPECT_FLOAT_EQ(host.output[0][0], 0.75f);
    EXPECT_DOUBLE_EQ(filter.gain, 1.5);
}

// At 50000 samples per second a block of 64 lasts 0.00128 s, so a slope of 1000 per second allows
// a step of 1.28 per block. The jump to 100 therefore gives 1.28 after one block and 2.56 after
// two.
TEST(InternalsBlocks, MaxSlopeSpreadsAJumpOverBlocks)
{
    auto internals = MakeInternals(new CGainFilter(1000.0));
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup(50000.0, 64);
    // Uses up the first block after the set-up, which would apply the change without a ramp.
    host.Block(64);
    host.inputParams[2].SetValue(100.0);
    host.Block(64);
    EXPECT_NEAR(filter.offset, 1.28, 1e-9);
    host.Block(64);
    // The second block has to start exactly where the first one ended, or the ramp would have a
    // step in it.
    EXPECT_NEAR(filter.firstOffset, 1.28, 1e-9);
    EXPECT_NEAR(filter.offset, 2.56, 1e-9);
}

TEST(InternalsBlocks, InputStringsReachTheFilterAndStatusIsPublishedBetweenBlocks)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    auto* status = internals->GetOutputStrings().GetElement(0);
    // CreateValue returns a new array that the caller must free, hence the unique_ptr. The text is
    // already there right after the set-up, with no wait.
    std::unique_ptr<char[]> text(status->CreateValue());
    EXPECT_STREQ(text.get(), "label:none");

    internals->GetInputStrings().GetElement(0)->SetValue("hello");
    EXPECT_GE(host.connectNotify.count.load(), 1) << "input objects notify the GUI connection";
    host.Block(128);
    EXPECT_STREQ(filter.label, "hello");
    // The copy of the output string is made by the idle tick, never by the block.
    EXPECT_TRUE(WaitFor([&] {
        std::unique_ptr<char[]> value(status->CreateValue());
        return value && std::strcmp(value.get(), "label:hello") == 0;
    }));
}

// A caller that waits for the outputs (a tool's picture) drives the output refresh itself while
// no block came since the set-up: what it set reaches the filter, and the objects hold what the
// filter made of it once HasCaughtUp says so, whoever made the refresh.
TEST(InternalsBlockThreads, ACallerDrivingTheOutputsFindsWhatTheFilterMadeOfItsValues)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    auto* status = internals->GetOutputStrings().GetElement(0);
    for (const char* label : {"first", "second"}) {
        SCOPED_TRACE(label);
        internals->GetInputStrings().GetElement(0)->SetValue(label);
        host.inputParams[1].SetValue(1.5);
        // The mark is taken after both values are set, so that catching up with it covers them.
        // Each round needs a mark of its own.
        const CAudioPluginInternalsBase::COutputsMark mark = internals->MarkOutputs();
        EXPECT_TRUE(WaitFor([&] {
            // Asks before driving, since the idle tick may have made the refresh already, and asks
            // again afterwards because one call need not be enough.
            if (!internals->HasCaughtUp(mark))
                internals->DriveOutputs();
            return internals->HasCaughtUp(mark);
        }));
        std::unique_ptr<char[]> text(status->CreateValue());
        EXPECT_STREQ(text.get(), (std::string("label:") + label).c_str());
        EXPECT_DOUBLE_EQ(filter.gain, 1.5);
    }
    // No block ran, so the gain and the label reached the filter through output refreshes alone.
    EXPECT_EQ(filter.blocks, 0);
}

TEST(InternalsBlocks, MetersAndOutputValuesArePublished)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.inputParams[1].SetValue(2.0);
    host.Block(512);
    host.Block(512);
    EXPECT_NEAR(host.outputParams[0].GetValue(), 1.0, 1e-6) << "peak of 0.5 * 2";
    // Private outputs reach their objects through the idle tick.
    EXPECT_TRUE(WaitFor([&] { return internals->GetPrivateOutputParams().Get(0)->GetValue() >= 1.0; }));

    // With the GUI connected the CPU meter measures.
    Corvel::Audio::Plugin::CPluginOptions options;
    // The load is measured only with this option set, so the instance built earlier without it
    // serves as the counterexample at the end.
    options.cpuMeter = true;
    auto metered = MakeInternals(new CGainFilter(), "VST3", options);
    CTestHost meteredHost(*metered);
    meteredHost.Connect();
    meteredHost.Setup();
    metered->SetConnected(true);
    // Several blocks give the meter something to measure. Just a load above zero is expected,
    // because the actual figure depends on the machine.
    for (int i = 0; i < 20; ++i)
        meteredHost.Block(256);
    EXPECT_GT(metered->GetLoad(), 0.0);
    EXPECT_GT(metered->GetMaxLoad(), 0.0);
    EXPECT_EQ(internals->GetLoad(), 0.0) << "no meter without the option";
}

// The setting's channel counts from one while the status byte counts from zero, so channel 3 gives
// 0xB0 + 2 = 0xB2. The value is scaled to 0..127 and rounded: 0.5 / 4 * 127 = 15.875 becomes 16.
TEST(InternalsBlocks, OutputParameterSendsControlChangeOnlyWhenItsValueChanges)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& setting = *internals->GetMIDIController().GetOutputSettings().GetItem(0);
    setting.SetMIDIEnabled(true);
    setting.SetType(0);
    setting.SetChannel(3);
    setting.SetControlNumber(20);
    setting.SetMin(0.0);
    setting.SetMax(4.0);
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.Block(512);
    // The host keeps collecting events over its blocks, so the sizes below are running totals: 1,
    // still 1, then 2.
    ASSERT_EQ(host.outputEvents.size(), 1u);
    const auto& event = host.outputEvents[0];
    EXPECT_EQ(event.GetData()[0], 0xB2);
    EXPECT_EQ(event.GetData()[1], 20);
    EXPECT_EQ(event.GetData()[2], 16) << "peak 0.5 of 0..4";
    host.Block(512);
    EXPECT_EQ(host.outputEvents.size(), 1u) << "unchanged value";
    // The peak is the same 0.5 as before, so the second event can come only from the set-up having
    // forgotten what was last sent.
    host.Setup(48000.0, 512, false);
    host.Block(512);
    EXPECT_EQ(host.outputEvents.size(), 2u) << "sent again after a set-up";
}

TEST(InternalsMIDI, ControlChangeSetsParameterUnderCaptureUntilTheHoldEnds)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    // Input setting 1 belongs to the gain, as setting 0 is for Bypass.
    auto& setting = *internals->GetMIDIController().GetInputSettings().GetItem(1);
    setting.SetMIDIEnabled(true);
    setting.SetType(0);
    // Channel 0 accepts messages from any channel: the events below carry status 0xB4, which is
    // channel 5, and still match.
    setting.SetChannel(0);
    setting.SetControlNumber(7);
    setting.SetMin(0.0);
    setting.SetMax(2.0);
    CTestHost host(*internals);
    host.Connect();
    host.Setup(48000.0, 512);
    EXPECT_EQ(internals->GetCaptureReleaseSamples(), 24512);

    // Both messages fall in the same block. With the range 0..2 the last one, 127, maps to 2.0.
    const MIDI::CMIDIEvent events[] = {CTestHost::Message(0xB4, 7, 64), CTestHost::Message(0xB4, 7, 127)};
    host.Block(512, events, 2);
    EXPECT_DOUBLE_EQ(host.inputParams[1].GetValue(), 2.0) << "the later value wins";
    EXPECT_TRUE(host.inputParams[1].IsCapturing());
    const auto& last = internals->GetMIDIController().GetLastMessage();
    EXPECT_EQ(last.GetChannel(), 5);
    EXPECT_EQ(last.GetControlNumber(), 7);
    EXPECT_EQ(last.GetValue(), 127);
    host.Block(512);
    EXPECT_DOUBLE_EQ(filter.gain, 2.0);

    // Each block counts twice against the hold: 24512 samples end within 24 blocks of 512.
    int blocks = 0;
    // The limit of 100 ends the loop if the capture is never released.
    while (host.inputParams[1].IsCapturing() && blocks < 100) {
        host.Block(512);
        ++blocks;
    }
    // A block of 512 takes 1024 off the hold, and 24512 / 1024 = 23.9, so 24 blocks are needed.
    // Two have run before the loop, the one with the events included, which leaves 22.
    EXPECT_EQ(blocks, 22);
}

// Records the program changes and preset steps the pending-changes work applies.
class CRecordingInternals : public CAudioPluginInternalsBase {
public:
    // The parameters have to be ready before the base class is constructed, so the helper that
    // builds them is static and touches no member.
    explicit CRecordingInternals(DSP::IFilter* filter, Corvel::Audio::Plugin::CPluginOptions options)
        : CAudioPluginInternalsBase(MakeParams(filter, options), "VST3", Corvel::Audio::Plugin::GetAudioPluginStaticSettings(nullptr))
    {
    }
    static CAudioPluginCreateParams MakeParams(DSP::IFilter* filter, Corvel::Audio::Plugin::CPluginOptions options)
    {
        CAudioPluginCreateParams params;
        params.filter = filter;
        params.options = options;
        return params;
    }
    // The overrides only take notes, so no program or preset is really loaded.
    void SelectProgram(int bank, int program) override { programs.emplace_back(bank, program); }
    void SelectPreset(int index) override { presets.push_back(index); }
    // Neither list has a lock. That works because the test has pending changes applied by the idle
    // command, which it executes on its own thread.
    std::vector<std::pair<int, int>> programs;
    std::vector<int> presets;
};

TEST(InternalsMIDI, BankSelectProgramChangeAndPresetSteps)
{
    Corvel::Audio::Plugin::CPluginOptions options;
    options.idleAppliesPendingChanges = true; // applied by the idle command only, on this thread
    CRecordingInternals internals(new CGainFilter(), options);
    ASSERT_NE(internals.GetIdleCommand(), nullptr);
    // Channels count from one here too: channel 2 matches the status bytes 0xB1 and 0xC1.
    internals.GetProgramChangeChannel().SetValue(2);
    auto& next = internals.GetMIDIController().GetNextPresetTriggerSetting();
    next.SetMIDIEnabled(true);
    next.SetType(0);
    next.SetChannel(0);
    next.SetControlNumber(80);
    CTestHost host(internals);
    host.Connect();
    host.Setup();

    // The cases share one instance and depend on their order, as the bank carries over.
    // Controllers 0 and 32 give the high and low part: 1 * 128 + 5 = 133. A part that comes alone
    // is taken as the whole bank, so a lone high part of 2 means bank 2 and not 256. In the last
    // case a control change after the program change cancels it.
    struct Case {
        std::vector<MIDI::CMIDIEvent> events;
        std::vector<std::pair<int, int>> programs;
    } cases[] = {
        {{CTestHost::Message(0xB1, 0, 1), CTestHost::Message(0xB1, 32, 5), CTestHost::Message(0xC1, 3)}, {{133, 3}}},
        {{CTestHost::Message(0xC1, 4)}, {{133, 4}}},                                  // keeps the bank
        {{CTestHost::Message(0xB1, 0, 2), CTestHost::Message(0xC1, 0)}, {{2, 0}}},    // MSB alone
        {{CTestHost::Message(0xB1, 32, 9), CTestHost::Message(0xC1, 1)}, {{9, 1}}},   // LSB alone
        {{CTestHost::Message(0xC3, 1)}, {}},                                          // other channel
        {{CTestHost::Message(0xC1, 6), CTestHost::Message(0xB1, 10, 1)}, {}},         // cancelled
    };
    for (const Case& c : cases) {
        // Dropping the earlier records lets the expected list hold just this case's changes, and
        // lets an empty list mean that nothing was selected.
        internals.programs.clear();
        host.Block(64, c.events.data(), static_cast<int>(c.events.size()));
        internals.GetIdleCommand()->Execute();
        EXPECT_EQ(internals.programs, c.programs);
    }

    // The trigger listens on any channel and ignores the controller's value, so 1, 0 and 127 each
    // count as a step. The steps of one block add up to a single SelectPreset call.
    const MIDI::CMIDIEvent steps[] = {CTestHost::Message(0xB0, 80, 1), CTestHost::Message(0xB5, 80, 0),
                                      CTestHost::Message(0xB9, 80, 127)};
    host.Block(64, steps, 3);
    internals.GetIdleCommand()->Execute();
    ASSERT_EQ(internals.presets.size(), 1u);
    EXPECT_EQ(internals.presets[0], -1 + 3) << "three steps from no current preset";
}

TEST(InternalsPresets, UserDefaultPresetIsAppliedAtTheFirstSetup)
{
    // Declared outside the scope below, because the path is needed after the source instance is
    // gone.
    fs::path presetPath;
    {
        // Save the state of one instance as the user's default preset.
        auto source = MakeInternals(new CGainFilter());
        CTestHost sourceHost(*source);
        sourceHost.Connect();
        // The values are saved without calling Setup, since the first set-up would replace them
        // with the default state, as the end of this test shows.
        sourceHost.inputParams[1].SetValue(0.25);
        sourceHost.inputParams[2].SetValue(7.0);
        source->GetInputStrings().GetElement(0)->SetValue("fromPreset");
        Corvel::Serialization::CXmlDataObject document("Preset");
        ASSERT_TRUE(source->SerializeTo(document));
        presetPath = UserDefaultPreset(*source);
        fs::create_directories(presetPath.parent_path());
        ASSERT_TRUE(document.SaveFile(presetPath.string().c_str()));
    }

    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    EXPECT_STREQ(internals->GetDefaultPresetPath().GetString(), presetPath.string().c_str());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    EXPECT_DOUBLE_EQ(host.inputParams[1].GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(host.inputParams[2].GetValue(), 7.0);
    // No block has run yet: the set-up itself carries the preset into the filter.
    EXPECT_DOUBLE_EQ(filter.gain, 0.25);
    EXPECT_DOUBLE_EQ(filter.offset, 7.0);
    EXPECT_STREQ(filter.label, "fromPreset");

    // Without the file the set-up resets to the defaults.
    fs::remove(presetPath);
    auto plain = MakeInternals(new CGainFilter());
    CTestHost plainHost(*plain);
    plainHost.Connect();
    // Set before the first set-up on purpose: the value must be lost and the gain must return to
    // its default of 1.0.
    plainHost.inputParams[1].SetValue(0.75);
    plainHost.Setup();
    EXPECT_DOUBLE_EQ(plainHost.inputParams[1].GetValue(), 1.0);
}

TEST(InternalsPresets, HandWrittenPresetAndBrokenFiles)
{
    auto internals = MakeInternals(new CGainFilter());
    auto& filter = dynamic_cast<CGainFilter&>(*internals->GetFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup(48000.0, 512, false);
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("corvel-internals-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path good = folder / "good.preset";
    // The indices are the host's: p0 is Bypass, p1 the gain and p2 the offset. The stream is a
    // temporary, so the file is flushed and closed at the end of the statement, before it is
    // loaded.
    std::ofstream(good) << R"(<Preset version="4"><inputParams count="3" p0="0" p1="0.5" p2="3"/>)"
                        << R"(<inputStrings count="1" s0="hand"/></Preset>)";
    const fs::path broken = folder / "broken.preset";
    std::ofstream(broken) << "<Preset version=\"4\"><inputParams p1=";

    EXPECT_TRUE(internals->LoadPresetFile(good.string().c_str(), nullptr));
    // A loaded preset reaches the filter with the next block, so one is run before the filter is
    // looked at.
    host.Block(64);
    EXPECT_DOUBLE_EQ(filter.gain, 0.5);
    EXPECT_DOUBLE_EQ(filter.offset, 3.0);
    EXPECT_STREQ(filter.label, "hand");
    // Three ways to fail: XML cut off inside an attribute, a file that does not exist, and a
    // directory in place of a file. The gain of 0.5 from the good preset must survive each of
    // them.
    for (const fs::path& bad : {broken, folder / "missing.preset", folder}) {
        EXPECT_FALSE(internals->LoadPresetFile(bad.string().c_str(), nullptr)) << bad;
        EXPECT_DOUBLE_EQ(host.inputParams[1].GetValue(), 0.5) << "state kept";
    }
    fs::remove_all(folder);
}

TEST(InternalsTeardownThreads, InstancesShareOneTimerThreadAndTearDownCleanly)
{
    // Counts are compared with this starting value, as the shared thread may already have other
    // users.
    const int before = CAudioPluginInternalsBase::GetSharedThreadUsers();
    auto first = MakeInternals(new CGainFilter());
    auto second = MakeInternals(new CGainFilter());
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before + 2);
    first->Disconnect();
    // A second Disconnect must do no harm, and neither must the destructor that follows it.
    first->Disconnect();
    EXPECT_TRUE(first->IsDisconnected());
    EXPECT_EQ(first->GetFilter(), nullptr);
    first.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before + 1);
    second.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before);
}

// Follows the handover in both directions: blocks make the instance active, a pause gives the
// outputs to the idle tick, and a single new block takes them back.
TEST(InternalsTeardownThreads, IdleTickDrivesOutputsAfterTheHostStops)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.Block(256);
    EXPECT_TRUE(internals->IsProcessingActive());
    // 1.5 s without a block: the idle tick takes over and refreshes the outputs itself.
    EXPECT_TRUE(WaitFor([&] { return host.outputRefresh.count.load() > 0; }));
    EXPECT_FALSE(internals->IsProcessingActive());
    host.Block(256);
    EXPECT_TRUE(internals->IsProcessingActive());
}

// Each wait looks for the opposite of the state before it: at pace, quiet, back through an edit,
// quiet again, back through a block. A flag that got stuck would make one of the waits fail.
TEST(InternalsTeardownThreads, IdleTimersQuietWithoutBlocksAndBackOnAChange)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.Block(256);
    EXPECT_FALSE(internals->IsIdleQuiet());
    // The host stops: the idle tick takes over, and slows down once nothing moves.
    EXPECT_TRUE(WaitFor([&] { return internals->IsIdleQuiet() && !internals->IsProcessingActive(); }));
    // An edit without blocks is handed over at the quiet pace and brings the pace back.
    host.inputParams[1].SetValue(0.25);
    EXPECT_TRUE(WaitFor([&] { return !internals->IsIdleQuiet(); }));
    // Blocks keep it at pace.
    EXPECT_TRUE(WaitFor([&] { return internals->IsIdleQuiet(); }));
    host.Block(256);
    EXPECT_TRUE(WaitFor([&] { return !internals->IsIdleQuiet(); }));
}

// A Disconnect that meets an idle tick as it leaves the quiet pace and re-paces the instance's
// timers leaves none of them on the shared thread to run after their commands are gone.
TEST(InternalsTeardownThreads, DisconnectDuringAnIdleTickThatRepacesTheTimers)
{
    // Runs on the shared timer thread and holds up one idle tick until the test begins to
    // disconnect. The two flags form a handshake: one tells the test that the tick is inside, the
    // other lets the tick go on.
    class CStallingIdleWork : public CAudioPluginInternalsBase::IIdleWork {
    public:
        bool OnIdleWork() override
        {
            // The exchange lets just the first call stall; later calls return at once and report
            // no news.
            if (entered.exchange(true))
                return false;
            while (!disconnecting.load())
                std::this_thread::yield();
            for (int k = 0; k < 1000; ++k) // lets Disconnect reach the timers
                std::this_thread::yield();
            return true; // news: the tick leaves the quiet pace
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> disconnecting{false};
    };
    // Holds the shared thread past the instance, so that what the instance left there would run.
    CAudioPluginInternalsBase::CSharedThreadHolder holder;
    System::CMessageLoopThread* loop = holder.Acquire();
    // Declared before the instance that keeps a pointer to it, so it outlives that instance.
    CStallingIdleWork work;
    auto internals = MakeInternals(new CGainFilter());
    // The tick can leave the quiet pace only if the instance is in it, so the work is installed
    // after this wait.
    ASSERT_TRUE(WaitFor([&] { return internals->IsIdleQuiet(); }));
    internals->SetIdleWork(&work);
    ASSERT_TRUE(WaitFor([&] { return work.entered.load(); }));
    // Released right before Disconnect, so that the tick changes the timers' pace while Disconnect
    // is removing them.
    work.disconnecting = true;
    internals->Disconnect();
    // Destroys the instance while the shared thread lives on; a timer left behind would now run a
    // command that no longer exists.
    internals.reset();

    // By its second run every timer of its period or a shorter one that was there before has run.
    std::atomic<int> probeRuns{0};
    Core::CFunctionCommand probe([&] { ++probeRuns; });
    loop->AddTimer(CAudioPluginInternalsBase::kInputObjectsPeriodMs, &probe);
    EXPECT_TRUE(WaitFor([&] { return probeRuns.load() >= 2; }));
    // The probe and its counter are locals, so the timer has to be gone before they are.
    loop->RemoveTimer(&probe, false);
}

// Which write a block sees depends on timing, so no value is checked. The test passes by coming to
// an end with strings and parameters written during the blocks.
TEST(InternalsTeardownThreads, BlocksWhileOtherThreadsWriteInputs)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            internals->GetInputStrings().GetElement(0)->SetValue(i % 2 ? "odd" : "even");
            host.inputParams[1].SetValue((i % 20) * 0.1);
            std::this_thread::yield();
        }
    });
    for (int b = 0; b < 400; ++b)
        host.Block(64);
    // The writer loops until it sees this flag, so it is set before the join.
    stop = true;
    writer.join();
}

TEST(InternalsRealTime, BlocksAllocateNothing)
{
    auto internals = MakeInternals(new CGainFilter());
    // MIDI is switched on in both directions, so the counted blocks also cover receiving a control
    // change and sending one.
    auto& setting = *internals->GetMIDIController().GetInputSettings().GetItem(1);
    setting.SetMIDIEnabled(true);
    setting.SetType(0);
    setting.SetControlNumber(7);
    setting.SetMax(2.0);
    auto& output = *internals->GetMIDIController().GetOutputSettings().GetItem(0);
    output.SetMIDIEnabled(true);
    output.SetMax(4.0);
    output.SetType(0);
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    // One block runs before the counting, so the work of the first block after a set-up is left
    // out.
    host.Block(256);
    const MIDI::CMIDIEvent cc = CTestHost::Message(0xB0, 7, 30);
    internals->GetInputStrings().GetElement(0)->SetValue("changed"); // a new item reaches the block
    // Only this thread's calls: the shared timer thread may allocate meanwhile.
    const long heapCalls = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, true, [&] {
        // Mixes the kinds of block: each third one has no samples and each fifth one carries the
        // control change, so at 0, 15, 30 and so on an event comes with an empty block. The offset
        // changes every time.
        for (int b = 0; b < 200; ++b) {
            host.inputParams[2].SetValue(b % 7);
            host.Block(b % 3 ? 256 : 0, b % 5 ? nullptr : &cc, b % 5 ? 0 : 1);
        }
    });
    EXPECT_EQ(heapCalls, 0);
}

TEST(InternalsRealTime, BlocksTakeNoBlockingLock)
{
    if (!TestSupport::AreLockCallsCounted())
        GTEST_SKIP() << "lock calls are not counted under a sanitizer";
    // A third parameter that changes nothing audible, so that the output parameter the test
    // host stores (under its object's lock) keeps its value.
    auto internals = MakeInternals(new CGainFilter(0.0, 3));
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    host.Block(256);
    long locks = 0;
    // The result is dropped here, because this test is about the locks added up inside and not
    // about heap calls.
    TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, false, [&] {
        for (int b = 0; b < 200; ++b) {
            // The test's own objects notify under their locks: only the blocks are counted.
            host.inputParams[3].SetValue((b % 7) / 10.0);
            // The label changes at blocks 0, 40, 80, 120 and 160, alternating between the two
            // texts, so each write is a real change for the next block to pick up.
            if (b % 40 == 0)
                internals->GetInputStrings().GetElement(0)->SetValue(b % 80 ? "odd" : "even");
            TestSupport::StartCountingLocks();
            host.Block(256);
            locks += TestSupport::StopCountingLocks();
        }
    });
    EXPECT_EQ(locks, 0);
}

TEST(InternalsBlockThreads, IdleTickPublishesWhileBlocksRun)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    auto* status = internals->GetOutputStrings().GetElement(0);
    auto* blocks = internals->GetPrivateOutputParams().Get(0);
    std::atomic<bool> stop{false};
    // Blocks run on this thread alone, while the main thread just writes inputs and reads the
    // published objects.
    std::thread audio([&] {
        while (!stop.load())
            host.Block(64);
    });
    // Two labels, so that the second has to replace a value already published while blocks go on.
    for (const char* label : {"one", "two"}) {
        internals->GetInputStrings().GetElement(0)->SetValue(label);
        const std::string expected = std::string("label:") + label;
        EXPECT_TRUE(WaitFor([&] {
            std::unique_ptr<char[]> value(status->CreateValue());
            return value && expected == value.get();
        })) << expected;
    }
    // Read while the blocks still run, so a larger value later proves that publishing continues.
    // The audio thread must not be stopped before that wait is over.
    const double seen = blocks->GetValue();
    EXPECT_TRUE(WaitFor([&] { return blocks->GetValue() > seen; })) << "private outputs follow the blocks";
    stop = true;
    audio.join();
}

TEST(InternalsBlockThreads, SetupsClaimTheFilterAgainstBlocks)
{
    auto internals = MakeInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    host.Setup();
    std::atomic<bool> done{false};
    // Set-ups run on a thread of their own while the main thread keeps asking for blocks, so the
    // two compete for the filter.
    std::thread setups([&] {
        for (int i = 0; i < 20; ++i)
            host.Setup(48000.0, CTestHost::kMaxBlock, false);
        done = true;
    });
    // A block either runs the filter (gain 1 on 0.5) or, while a set-up has it, gives silence.
    int torn = 0;
    while (!done.load()) {
        host.Block(64);
        // The first sample of one channel and the last of the other stand for the whole block.
        // Exact comparison works because a gain of 1 leaves 0.5 unchanged.
        const float first = host.output[0][0];
        const float last = host.output[1][63];
        const bool silent = first == 0.0f && last == 0.0f;
        const bool processed = first == 0.5f && last == 0.5f;
        // Adds one for a block that is neither silent nor fully processed. Counting gives a single
        // check at the end in place of one for each block.
        torn += silent || processed ? 0 : 1;
    }
    setups.join();
    EXPECT_EQ(torn, 0);
    // With the set-ups finished, silence is no longer allowed: the filter must be available to
    // blocks again.
    host.Block(64);
    EXPECT_FLOAT_EQ(host.output[0][0], 0.5f);
    EXPECT_FLOAT_EQ(host.output[1][63], 0.5f);
}

// The product filter with a script, inside the internals.
TEST(InternalsScript, ScriptParameterReachesTheScript)
{
    const fs::path folder = fs::temp_directory_path() / ("corvel-internals-script-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The script multiplies each sample by its only parameter, so a value of 0.5 turns the test
    // input of 0.5 into 0.25.
    std::ofstream(folder / "half.cxx") << R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
double gain = 1;
void updateInputParameters() { gain = inputParameters[0]; }
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= gain;
    }
}
)";
    PluginsFilters::CQuenvoFilter::FilterSetup setup;
    setup.factoryScriptsFolder = folder.string();
    setup.defaultScript = "half.cxx";
    setup.enableMeters = false;
    {
        // The raw pointer is kept for the queries below and is used only while the instance is
        // alive. The enclosing scope ends before the script folder is deleted.
        auto* filter = new PluginsFilters::CQuenvoFilter(setup, 2, 2);
        auto internals = MakeInternals(filter);
        CTestHost host(*internals);
        host.Connect();
        internals->GetInputStrings().GetElement(0)->SetValue((folder / "half.cxx").string().c_str());
        host.Setup();
        // The filter's reserved parameters come before the script's, and Bypass comes before them
        // all. With 2 reserved parameters, for example, the script's first one would be at host
        // index 3.
        const int gainParam = filter->GetReservedCount() + 1; // host index of the script's first parameter
        const auto& info = host.inputParams[gainParam].GetInfo();
        // The middle of the host range corresponds to 0.5 in the script's range of 0..1, whatever
        // limits the host parameter has.
        host.inputParams[gainParam].SetValue((info.GetMin() + info.GetMax()) / 2); // script value 0.5
        // Blocks are run inside the wait, since without them the output would not change. The last
        // sample is compared because a ramp has got furthest there, and IsRunning makes sure the
        // script is what produced it.
        ASSERT_TRUE(WaitFor([&] {
            host.Block(64);
            return filter->IsRunning() && std::fabs(host.output[0][63] - 0.25f) < 1e-4f;
        })) << host.output[0][63];
    }
    fs::remove_all(folder);
}

} // namespace
