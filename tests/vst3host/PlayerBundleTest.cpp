// The built player bundle in this process, through the host's classes: what it renders, its
// state, and loading and unloading the module more than once.

#include "HostTestSupport.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/ValueVectors.h"
#include "player/QuenvoPlayer.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3/interfaces/String128.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <memory>
#include <string>
#include <vector>

#ifdef CORVEL_PLAYER_BUNDLE

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
using namespace VST3HostTests;
namespace DSP = Corvel::Audio::DSP;

namespace {

// Defined before kDataFolder, which is built from it: globals of one source file are initialized
// from top to bottom.
const std::string kPlayerBundle = CORVEL_PLAYER_BUNDLE;
// Lies inside the bundle under test, so RenderDirectly loads the very package that the built
// plug-in carries.
const std::string kDataFolder = kPlayerBundle + "/Contents/x86_64-linux/ZR TAV Player VST3 data";
// Frames per block in both ways of rendering. The sample-exact comparison needs the same block
// boundaries on both sides: 4000 frames are 62 full blocks and one of 32.
constexpr int kBlock = 64;
// The example package hides the unused parameters: Bypass, then the script's Gain, Cutoff, Filter.
constexpr ParamID kPlayerGainId = 1; // "Gain" (dB)
constexpr ParamID kPlayerFilterId = 3; // "Filter" (off or on)

// One loaded module with one instance of its class.
struct SPlayer {
    // Declared before plugin, so it is destroyed after it, also when a failed ASSERT leaves a test
    // before Close: the instance's code lives in this module.
    CVST3Module module;
    CPluginInstance plugin;

    // Goes from module to factory to class to instance, each step needing the one before. It
    // returns void because the ASSERT macros need that; a failure ends Open itself, not the test
    // that called it.
    void Open(const std::string& bundle = kPlayerBundle)
    {
        std::string error;
        ASSERT_TRUE(module.Load(bundle, error)) << error;
        SFactoryDescription factory;
        ASSERT_TRUE(DescribeFactory(module.GetFactory(), factory, error)) << error;
        const SClassDescription* cls = SelectClass(factory, "", error);
        ASSERT_NE(cls, nullptr) << error;
        ASSERT_TRUE(plugin.Create(module, cls->classId, error)) << error;
    }
    // Plays the whole input through a driver made for this call, while the instance stays the same
    // from call to call. Values given in one call therefore still hold in the next, which the
    // state test relies on. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    SAudio Render(const SAudio& input, const std::vector<SParameterValue>& values = {})
    {
        CProcessorDriver driver(plugin);
        SProcessSettings settings;
        settings.blockSize = kBlock;
        settings.sampleRate = kRate;
        std::string error;
        EXPECT_TRUE(driver.Start(settings, error)) << error;
        // After Start and before the first block, so the values apply to this render from its
        // beginning.
        driver.SetParameters(values);
        CMemorySource source(input);
        CMemorySink sink;
        EXPECT_TRUE(driver.Render(static_cast<std::int64_t>(input.Frames()), &source, &sink, error)) << error;
        driver.Stop();
        return sink.audio;
    }
    // The instance goes first, then the module that holds its code. A failed unload fails the
    // test.
    void Close()
    {
        plugin.Terminate();
        EXPECT_TRUE(module.Unload());
    }
};

// The packaged script's filter alone, fed block by block as the plug-in feeds it.
SAudio RenderDirectly(const SAudio& input)
{
    // The order matters: the project needs its folder before it can load the package, and the
    // filter is built on the loaded project, which is declared first and so outlives it.
    PluginsFilters::CTavPlayerProject project;
    project.SetDataFolder(kDataFolder.c_str());
    EXPECT_TRUE(project.LoadPackage());
    PluginsFilters::CQuenvoPlayer player(project);
    DSP::FilterInitSettings settings;
    settings.maxBlockSize = kBlock;
    player.Init(kRate, settings);
    // Marks every value of every kind as changed before handing the properties over, so that the
    // filter takes all of them as new, not just those that differ from something earlier.
    DSP::CFilterProperties properties;
    properties.InitFromFilter(player);
    for (int kind = 0; kind < DSP::kFilterValueKindsCount; ++kind)
        for (int i = 0; i < properties.Flags(kind).GetCount(); ++i)
            properties.Flags(kind)[i].SetDirty();
    player.SetProperties(properties);

    // Interleaved stereo of the input's size. The two channels are fixed here and in the loops
    // below, so the input must have two as well.
    SAudio output{2, kRate, std::vector<float>(input.samples.size())};
    std::vector<float> in[2], out[2];
    for (std::size_t start = 0; start < input.Frames(); start += kBlock) {
        // The last block may be short: with 4000 frames, the one that starts at 3968 has 32.
        const int count = static_cast<int>(std::min<std::size_t>(kBlock, input.Frames() - start));
        for (int c = 0; c < 2; ++c) {
            in[c].resize(static_cast<std::size_t>(count));
            // Zeroed for each block, so a sample the filter leaves unwritten shows as silence and
            // not as the previous block's output.
            out[c].assign(static_cast<std::size_t>(count), 0.0f);
            for (int i = 0; i < count; ++i)
                in[c][static_cast<std::size_t>(i)] = input.At(start + static_cast<std::size_t>(i), c);
        }
        // The streams are given the vectors' own memory, so they are made anew for each block,
        // after the resizing above, which may move that memory.
        DSP::CAudioStream ins[2] = {DSP::CAudioStream(in[0].data(), count), DSP::CAudioStream(in[1].data(), count)};
        DSP::CAudioStream outs[2] = {DSP::CAudioStream(out[0].data(), count), DSP::CAudioStream(out[1].data(), count)};
        DSP::CAudioStreams inputs(2, ins);
        DSP::CAudioStreams outputs(2, outs);
        DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = count;
        player.Process(data);
        // Interleaves the block back into its place: start 64, i 1 and channel 1 go to index (64 +
        // 1) * 2 + 1 = 131.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                output.samples[(start + static_cast<std::size_t>(i)) * 2 + static_cast<std::size_t>(c)] =
                    out[c][static_cast<std::size_t>(i)];
    }
    return output;
}

// Compares bit for bit what should be the same computation, hence no tolerance. The sizes are
// asserted first because the loop indexes both by the length of a, and the first difference ends
// it, so one shift does not print thousands of lines. The message assumes stereo: index 131 is
// sample 65 of channel 1.
void ExpectSameSamples(const SAudio& a, const SAudio& b)
{
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(a.samples[i], b.samples[i]) << "sample " << i / 2 << " of channel " << i % 2;
}

} // namespace

TEST(PlayerBundle, RendersTheSameSamplesAsTheFilterDrivenDirectly)
{
    const SAudio sine = MakeSine(2, 4000, 1000.0);
    SPlayer player;
    player.Open();
    const SAudio rendered = player.Render(sine);
    player.Close();
    const SAudio direct = RenderDirectly(sine);
    ExpectSameSamples(rendered, direct);
    // The script did something: its low-pass changes the sine.
    bool changed = false;
    // Without this check, two renders that both passed the input through would count as equal and
    // prove nothing. The loop ends at the first sample that differs.
    for (std::size_t i = 0; i < sine.samples.size() && !changed; ++i)
        changed = rendered.samples[i] != sine.samples[i];
    EXPECT_TRUE(changed);
}

TEST(PlayerBundle, StateSavedFromOneInstanceGivesTheSameOutputInAnother)
{
    const SAudio sine = MakeSine(2, 2000, 300.0);
    SPlayer first;
    first.Open();
    // -12 dB: 0.25 of the range -24..24.
    const SAudio quieter = first.Render(sine, {{kPlayerGainId, 0.25}});
    // The stream belongs to the test and not to the plug-in, so the saved state outlives the first
    // instance and its module.
    auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    // Saved only after a render, by when the gain of 0.25 has gone through the processing and is
    // part of the state.
    ASSERT_EQ(first.plugin.GetComponent()->getState(state.Get()), kResultOk);
    // This render, and not quieter, is the reference for the restored one: both start with the
    // gain already in place instead of receiving it as a change.
    const SAudio again = first.Render(sine);
    first.Close();

    SPlayer second;
    second.Open();
    // Saving left the stream's position behind the data, so loading without this would start
    // reading at the end.
    state->Rewind();
    ASSERT_EQ(second.plugin.GetComponent()->setState(state.Get()), kResultOk);
    // The state went to the component alone; the controller has to show the restored value too.
    EXPECT_DOUBLE_EQ(second.plugin.GetController()->getParamNormalized(kPlayerGainId), 0.25);
    const SAudio restored = second.Render(sine);
    second.Close();
    ExpectSameSamples(restored, again);
    // The gain is really there: about a quarter of the level of the default (0 dB).
    SPlayer fresh;
    fresh.Open();
    const SAudio loud = fresh.Render(sine);
    fresh.Close();
    // Dividing the same frame of two renders of one sine cancels its phase and leaves the gain:
    // 10^(-12/20) is about 0.251. Frame 1500 of 2000 lies well past the start.
    EXPECT_NEAR(restored.At(1500, 0) / loud.At(1500, 0), std::pow(10.0, -12.0 / 20.0), 1e-3);
    EXPECT_NEAR(quieter.At(1500, 0) / loud.At(1500, 0), std::pow(10.0, -12.0 / 20.0), 1e-3);
}

// A host finds the presets as hosts do: the one parameter flagged as program change, its unit,
// that unit's program list, and the list's names; each MIDI channel's unit keeps a list of its own.
TEST(PlayerBundle, TheProgramChangeParameterLeadsHostsToTheFactoryPresets)
{
    SPlayer player;
    player.Open();
    IEditController* controller = player.plugin.GetController();
    ASSERT_NE(controller, nullptr);
    // Declared after player, so it is released before the module is unloaded at the end of the
    // test.
    auto units = TInterfacePtr<IUnitInfo>::Query(controller);
    ASSERT_TRUE(units);
    std::vector<ParameterInfo> programChanges;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsProgramChange)
            programChanges.push_back(info);
    }
    ASSERT_EQ(programChanges.size(), 1u) << "hosts take the first or the last: there must be one";
    // A unit that is not found gives kNoProgramListId; no names are then found for it, and the
    // comparison below fails instead of passing by accident.
    const auto listOfUnit = [&](UnitID id) {
        for (int32 i = 0; i < units->getUnitCount(); ++i) {
            UnitInfo unit{};
            if (units->getUnitInfo(i, unit) == kResultOk && unit.id == id)
                return unit.programListId;
        }
        return kNoProgramListId;
    };
    // Gives the names in program order, which the comparisons depend on. EXPECT is used because
    // the lambda returns a value.
    const auto namesOfList = [&](ProgramListID id) {
        std::vector<std::string> names;
        for (int32 i = 0; i < units->getProgramListCount(); ++i) {
            ProgramListInfo list{};
            if (units->getProgramListInfo(i, list) != kResultOk || list.id != id)
                continue;
            for (int32 program = 0; program < list.programCount; ++program) {
                String128 name = {};
                EXPECT_EQ(units->getProgramName(id, program, name), kResultOk);
                names.push_back(String128ToUTF8(name).GetString());
            }
        }
        return names;
    };
    // stepCount is one less than the number of entries: three presets, two steps.
    EXPECT_EQ(programChanges[0].stepCount, 2);
    EXPECT_EQ(namesOfList(listOfUnit(programChanges[0].unitId)), (std::vector<std::string>{"Clean", "Dark", "Warm"}));
    // The first and the last of the sixteen channel units stand for the rest.
    for (UnitID channelUnit : {1, 16}) {
        const std::vector<std::string> programs = namesOfList(listOfUnit(channelUnit));
        ASSERT_EQ(programs.size(), 128u) << channelUnit;
        EXPECT_EQ(programs.front(), "Program 0");
    }
}

// The package's factory presets are the program list hosts show, and picking one loads it.
TEST(PlayerBundle, FactoryPresetsAreTheHostsProgramList)
{
    SPlayer player;
    player.Open();
    IEditController* controller = player.plugin.GetController();
    ASSERT_NE(controller, nullptr);
    auto units = TInterfacePtr<IUnitInfo>::Query(controller);
    ASSERT_TRUE(units);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_EQ(list.programCount, 3);
    std::vector<std::string> names;
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name = {};
        ASSERT_EQ(units->getProgramName(list.id, i, name), kResultOk);
        names.push_back(String128ToUTF8(name).GetString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Clean", "Dark", "Warm"}));

    ParamID presetId = 0;
    ParameterInfo info{};
    bool found = false;
    // Stops at the match, and has to: presetId and info are overwritten on each turn and are used
    // after the loop as the ones found.
    for (int32 i = 0; i < controller->getParameterCount() && !found; ++i) {
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        found = (info.flags & ParameterInfo::kIsProgramChange) && std::string(String128ToUTF8(info.title).GetString()) == "Factory Preset";
        presetId = info.id;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_TRUE(info.flags & ParameterInfo::kIsList);
    const struct {
        double gainDB;
        double filter;
    } expected[] = {{0.0, 0.0}, {3.0, 1.0}, {0.0, 1.0}};
    // Starts away from the first preset, and each pick differs from the one before in gain, filter
    // or both, so a pick that loads nothing is noticed. Clean and Warm share 0 dB and are told
    // apart by the filter alone.
    for (int i : {1, 0, 2}) {
        SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
        String128 text = {};
        // The index over the two steps is the normalized value: Dark, index 1, is 0.5.
        ASSERT_EQ(controller->getParamStringByValue(presetId, i / 2.0, text), kResultOk);
        EXPECT_EQ(String128ToUTF8(text).GetString(), names[static_cast<std::size_t>(i)]);
        ASSERT_EQ(controller->setParamNormalized(presetId, i / 2.0), kResultOk);
        EXPECT_NEAR(controller->normalizedParamToPlain(kPlayerGainId, controller->getParamNormalized(kPlayerGainId)),
                    expected[i].gainDB, 1e-9);
        EXPECT_EQ(controller->getParamNormalized(kPlayerFilterId), expected[i].filter);
    }
    units.Reset(); // before the module goes
    player.Close();
}

// An instance that starts with its package's "Default" preset names it as the host's program from
// its set-up on, where it loaded it, not the first of the list.
TEST(PlayerBundle, TheProgramParameterNamesThePresetTheInstanceStartedWith)
{
    // Declared before player, so the copied bundle's folder outlives the module loaded from it.
    CTempFolder folder;
    SPlayer player;
    player.Open(CopyPlayerWithDefaultPreset(folder, true));
    IEditController* controller = player.plugin.GetController();
    ASSERT_NE(controller, nullptr);
    ParamID presetId = kNoParamId;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsProgramChange)
            presetId = info.id;
    }
    ASSERT_NE(presetId, kNoParamId);
    // Only set up, with no block rendered: the preset's gain and its place in the list must
    // already be right at this point.
    CProcessorDriver driver(player.plugin);
    SProcessSettings settings;
    settings.blockSize = kBlock;
    settings.sampleRate = kRate;
    std::string error;
    ASSERT_TRUE(driver.Start(settings, error)) << error;
    EXPECT_NEAR(controller->normalizedParamToPlain(kPlayerGainId, controller->getParamNormalized(kPlayerGainId)), -6.0, 1e-9);
    // Clean, Dark, Default, Warm.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(presetId), 2.0 / 3.0);
    // A value the host sets comes back as it set it, also between steps (0.3 names Dark).
    ASSERT_EQ(controller->setParamNormalized(presetId, 0.3), kResultOk);
    // Dark's own value is 1/3, but the parameter must not snap to it: the host reads back exactly
    // 0.3, while Dark's 3 dB gain is loaded.
    EXPECT_EQ(controller->getParamNormalized(presetId), 0.3);
    EXPECT_NEAR(controller->normalizedParamToPlain(kPlayerGainId, controller->getParamNormalized(kPlayerGainId)), 3.0, 1e-9);
    // Processing stops while the instance is still there; Close then terminates it.
    driver.Stop();
    player.Close();
}

// A host turns preset k into the list's normalized value k / steps with plainParamToNormalized and
// back: each factory preset is reached by its index, shows its name, and loads its values. Every
// list or stepped parameter gives a host's normalized step back unchanged through its plain value.
TEST(PlayerBundle, ListParametersConvertTheirStepsAsHostsDo)
{
    SPlayer player;
    player.Open();
    IEditController* controller = player.plugin.GetController();
    ASSERT_NE(controller, nullptr);
    std::vector<ParameterInfo> stepped;
    ParamID presetId = kNoParamId;
    int32 presetSteps = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        // A parameter flagged as a list but without steps is collected as well, so that the check
        // of stepCount further down reports it before anything is divided by it.
        if (info.stepCount > 0 || (info.flags & ParameterInfo::kIsList))
            stepped.push_back(info);
        // The search goes on after the match because the same loop gathers the stepped parameters.
        if (std::string(String128ToUTF8(info.title).GetString()) == "Factory Preset") {
            presetId = info.id;
            presetSteps = info.stepCount;
        }
    }
    ASSERT_NE(presetId, kNoParamId);
    const struct {
        const char* name;
        double gainDB;
        double filter;
    } presets[] = {{"Clean", 0.0, 0.0}, {"Dark", 3.0, 1.0}, {"Warm", 0.0, 1.0}};
    // The table above is indexed by k and the values are computed as k / 2.0, so both hold only
    // for three presets in this order.
    ASSERT_EQ(presetSteps, 2);
    for (int k : {2, 0, 1}) {
        SCOPED_TRACE(presets[k].name);
        const double normalized = controller->plainParamToNormalized(presetId, k);
        // Exact comparison is fine for 0, 0.5 and 1, which a double holds without rounding.
        EXPECT_EQ(normalized, k / 2.0);
        EXPECT_EQ(controller->normalizedParamToPlain(presetId, normalized), k);
        String128 text = {};
        ASSERT_EQ(controller->getParamStringByValue(presetId, normalized, text), kResultOk);
        EXPECT_EQ(String128ToUTF8(text).GetString(), std::string(presets[k].name));
        ASSERT_EQ(controller->setParamNormalized(presetId, normalized), kResultOk);
        EXPECT_NEAR(controller->normalizedParamToPlain(kPlayerGainId, controller->getParamNormalized(kPlayerGainId)),
                    presets[k].gainDB, 1e-9);
        EXPECT_EQ(controller->getParamNormalized(kPlayerFilterId), presets[k].filter);
    }
    // A plain value between entries takes the nearest; beyond the list, its end.
    EXPECT_EQ(controller->plainParamToNormalized(presetId, 1.4), 0.5);
    EXPECT_EQ(controller->plainParamToNormalized(presetId, 7.0), 1.0);
    EXPECT_EQ(controller->plainParamToNormalized(presetId, -1.0), 0.0);

    ASSERT_GE(stepped.size(), 19u); // bypass, filter, factory preset, 16 program changes
    for (const ParameterInfo& info : stepped) {
        ASSERT_GT(info.stepCount, 0) << "parameter " << info.id;
        // Includes stepCount itself, since n steps have n + 1 values: a list of 128 programs runs
        // from 0 to 127.
        for (int32 k = 0; k <= info.stepCount; ++k) {
            const double normalized = static_cast<double>(k) / info.stepCount;
            const double plain = controller->normalizedParamToPlain(info.id, normalized);
            // Exact on purpose: the plug-in has to arrive at the same double as k / stepCount.
            // Multiplying by a rounded 1 / stepCount could differ in the last bit, and a host
            // would see its value change.
            ASSERT_EQ(controller->plainParamToNormalized(info.id, plain), normalized)
                << "parameter " << info.id << " step " << k << " plain " << plain;
        }
    }
    player.Close();
}

// Each round makes its own SPlayer, so the second loads the module again after a complete unload
// in the same process. The 500 frames end in a short block of 52, and the output must still have
// all of them.
TEST(PlayerBundle, LoadsProcessesAndUnloadsTwice)
{
    const SAudio sine = MakeSine(2, 500);
    for (int round = 0; round < 2; ++round) {
        SPlayer player;
        player.Open();
        const SAudio out = player.Render(sine);
        EXPECT_EQ(out.Frames(), 500u) << "round " << round;
        player.Close();
        EXPECT_FALSE(player.module.IsLoaded());
    }
}

#else

// Keeps the suite visible in a build without the bundle: it reports a skipped test with the reason
// instead of no test at all.
TEST(PlayerBundle, NeedsTheBundleTarget)
{
    GTEST_SKIP() << "cmake/Bundle.cmake is not included: no player bundle to test";
}

#endif
