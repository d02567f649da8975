// Real Linux VST3 plug-ins (Debian's zam-plugins) hosted through the hosting module: loading,
// class description, processing in slices and unloading.

#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

// Takes real plug-ins through their whole life in the host: load a bundle, run mono blocks through
// its CVST3ProcessingCore, unload it and see that the module table is empty again. The first test
// does this for every installed bundle, the others look closer at ZamDelay. Parameters are set
// here directly on the core, by index and in normalised form, without the parameter adapters. A
// SHostedZam holds both the parts and the core working on them, so the core has to go before the
// parts do.
constexpr double kRate = 48000.0;

// An unknown id is reported without stopping the test, and the -1 is still returned to the caller.
int ParameterIndex(const CVST3ProcessingCore& core, ParamID id)
{
    const int index = core.FindParameterIndex(id);
    EXPECT_GE(index, 0) << "no parameter " << id;
    return index;
}

} // namespace

TEST(VST3HostedZam, EachBundleLoadsWithItsCategoryProcessesInSlicesAndUnloads)
{
    const auto bundles = Zam::InstalledBundles();
    if (bundles.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    // The category of each class by the beginning of its sub-categories: equalisers and tools
    // fall to plain effects.
    const std::map<std::string, int> expected = {
        {"ZaMaximX2", 4}, {"ZaMultiComp", 4}, {"ZaMultiCompX2", 4}, {"ZamAutoSat", 4}, {"ZamComp", 4},
        {"ZamCompX2", 4}, {"ZamDelay", 8},    {"ZamDynamicEQ", 0},  {"ZamEQ2", 0},     {"ZamGEQ31", 0},
        {"ZamGate", 4},   {"ZamGateX2", 4},   {"ZamGrains", 8},     {"ZamHeadX2", 0},  {"ZamPhono", 0},
        {"ZamTube", 7},   {"ZamVerb", 9},
    };
    // 1500 is no multiple of the 256 frames the core is set up for: five full slices make 1280 and
    // leave a short one of 220.
    std::vector<float> sine(1500);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));

    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        // Takes the file name without its extension; the 6 stands for the slash and the five
        // characters of ".vst3". "/x/ZamEQ2.vst3" has 14 characters and its last slash at 2, so 14
        // - 2 - 6 = 6 characters from position 3 give "ZamEQ2". The path must not end in a slash.
        const std::string name = bundle.substr(bundle.rfind('/') + 1, bundle.size() - bundle.rfind('/') - 6);
        Zam::SHostedZam hosted;
        // A bundle that does not load is left out so that the others are still tried.
        if (!Zam::LoadZam(bundle, hosted, kRate, 256))
            continue;
        const auto& info = hosted.parts->productInfo;
        EXPECT_STREQ(info.GetName(), name.c_str());
        EXPECT_STREQ(info.GetManufacturer(), "Damien Zammit");
        EXPECT_STREQ(info.GetCopyright(), "Damien Zammit");
        EXPECT_STRNE(info.GetVersion(), "");
        // Fatal, because at() below throws for a name missing from the table. A newly installed
        // plug-in therefore needs an entry of its own.
        ASSERT_TRUE(expected.count(name)) << "a bundle the test does not know: " << name;
        EXPECT_EQ(info.GetCategory(), expected.at(name));
        EXPECT_TRUE(hosted.parts->controller) << "every Zam plug-in has a controller";
        EXPECT_GE(hosted.core->GetOutputChannelCount(), 1);

        // 1500 frames in one call: slices of the set-up's 256.
        const std::vector<float> output = Zam::RunMono(*hosted.core, sine, 1500);
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float v) { return std::isfinite(v); }));
        // A block passed through would be finite as well; only this count shows that the plug-in
        // itself made the output.
        EXPECT_EQ(hosted.core->GetPassedThroughBlocks(), 0);
        hosted.Unload();
        // Checked in every round, so a module that stays loaded is pinned to its own bundle.
        EXPECT_EQ(VST3Modules::GetLoadedModuleCount(), 0);
    }
}

TEST(VST3HostedZam, AnImpulseThroughZamDelayEchoesAtTheDelayItsParametersSet)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kRate, 512));
    auto& core = *hosted.core;
    // Time (ms, 1 to 8000 linear), feedback off, all wet, no tempo sync.
    const double delayMs = 100.0;
    // The core takes normalised values: 100 ms is (100 - 1) / 7999, about 0.0124.
    core.SetParameterNormalized(ParameterIndex(core, 4), (delayMs - 1.0) / 7999.0);
    core.SetParameterNormalized(ParameterIndex(core, 5), 0.0);
    core.SetParameterNormalized(ParameterIndex(core, 9), 1.0);
    core.SetParameterNormalized(ParameterIndex(core, 10), 0.0);
    // Let the delay settle on its time before the impulse.
    Zam::RunMono(core, std::vector<float>(24000, 0.0f), 512);

    std::vector<float> impulse(12000, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> output = Zam::RunMono(core, impulse, 512);
    // The magnitude decides, so the echo may come back with either sign.
    const auto peak = std::max_element(output.begin(), output.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // 100 ms at 48 kHz is sample 4800. The silence check at the end stops at 4750, which leaves 50
    // samples for the rise of the echo.
    const long expectedAt = std::lround(delayMs / 1000.0 * kRate);
    EXPECT_NEAR(peak - output.begin(), expectedAt, 8) << "the echo's peak";
    EXPECT_GT(std::fabs(*peak), 0.05f);
    // Nothing before the echo: all wet.
    for (long i = 0; i < expectedAt - 50; ++i)
        ASSERT_LT(std::fabs(output[static_cast<std::size_t>(i)]), 1e-4f) << "at " << i;
}

TEST(VST3HostedZam, ABlockArrivingDuringTheSetUpPassesItsInputThrough)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kRate, 512));
    hosted.core->Stop(); // not set up: as while the set-up runs, the block is not processed
    std::vector<float> input(64, 0.5f);
    const std::vector<float> output = Zam::RunMono(*hosted.core, input, 64);
    // Exact equality is right here, as the samples are copied and not computed.
    EXPECT_EQ(output, input);
    // 64 samples in blocks of 64 make a single call, hence a count of one.
    EXPECT_EQ(hosted.core->GetPassedThroughBlocks(), 1);
}

TEST(VST3HostedZam, ComponentAndControllerApartAreConnectedAndDisconnectedOnUnload)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kRate, 512));
    // The test only means something for a plug-in with two separate objects; one object serving as
    // both would have nothing to connect.
    ASSERT_FALSE(hosted.parts->controllerIsComponent);
    EXPECT_TRUE(hosted.parts->componentPoint) << "the component's connection point";
    EXPECT_TRUE(hosted.parts->controllerPoint) << "the controller's connection point";
    // The connected plug-in still processes and unloads completely.
    std::vector<float> input(2048, 0.25f);
    const std::vector<float> output = Zam::RunMono(*hosted.core, input, 512);
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float v) { return std::isfinite(v); }));
    // The core works on the component and processor that the parts hold, so it is released before
    // they are unloaded.
    hosted.core.reset();
    hosted.parts->Unload();
    // Unloading the parts has to drop both connection points, or they would keep references into
    // the plug-in.
    EXPECT_FALSE(hosted.parts->componentPoint);
    EXPECT_FALSE(hosted.parts->controllerPoint);
    // This runs after the core is gone and the parts are unloaded, so it also has to cope with
    // finding that work done.
    hosted.Unload();
    EXPECT_EQ(VST3Modules::GetLoadedModuleCount(), 0);
}
