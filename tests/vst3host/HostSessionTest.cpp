// The hosting classes with the test plug-in, in this process: loading, describing, processing
// and unloading.

#include "HostTestSupport.h"

#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
using namespace VST3HostTests;

namespace {

// Each test gets a fixture of its own, so no module, plug-in or parameter value passes from one
// test to another. A test calls Open() first and then Render() as often as it needs, or works with
// the module directly when it wants no instance.
class VST3HostSession : public ::testing::Test {
protected:
    // Returns void because ASSERT needs that; a failure leaves this function only, not the test
    // that called it.
    void Open()
    {
        std::string error;
        ASSERT_TRUE(OpenPlugin(kBundle, module, plugin, error)) << error;
    }

    // Renders input (or silence for frames samples) with the given block size.
    SAudio Render(const SAudio* input, std::size_t frames, int blockSize, const std::vector<SParameterValue>& values = {},
                  const std::vector<SNote>& notes = {})
    {
        // A new driver for each call, but the same plug-in: a gain set by one call is still there
        // in the next. The state tests rely on this when they render without values.
        CProcessorDriver driver(plugin);
        SProcessSettings settings;
        settings.blockSize = blockSize;
        settings.sampleRate = kRate;
        driver.SetNotes(notes);
        std::string error;
        // EXPECT instead of ASSERT, since a function that returns a value cannot be left by
        // ASSERT.
        EXPECT_TRUE(driver.Start(settings, error)) << error;
        // The values go in after Start() and before Render(), so they are there for the first
        // block.
        driver.SetParameters(values);
        // A null source stands for silence, in which case frames alone sets the length.
        std::unique_ptr<CMemorySource> source(input ? new CMemorySource(*input) : nullptr);
        CMemorySink sink;
        EXPECT_TRUE(driver.Render(static_cast<std::int64_t>(frames), source.get(), &sink, error)) << error;
        driver.Stop();
        return sink.audio;
    }

    // Declared before the plug-in, so it is destroyed after it: the plug-in's code lives in the
    // module and must not be unloaded first.
    CVST3Module module;
    CPluginInstance plugin;
};

} // namespace

TEST_F(VST3HostSession, DescribesTheFactoryAndResolvesTheBundle)
{
    std::string error;
    // The slash at the end of the bundle path must not show up doubled in the module path below.
    ASSERT_TRUE(module.Load(kBundle + "/", error)) << error;
    EXPECT_EQ(module.GetModulePath(), kBundle + "/Contents/x86_64-linux/Corvel Test Gain.so");
    SFactoryDescription factory;
    ASSERT_TRUE(DescribeFactory(module.GetFactory(), factory, error)) << error;
    EXPECT_EQ(factory.vendor, "Corvel Tests");
    ASSERT_EQ(factory.classes.size(), 2u);
    // Refers into factory.classes, as do the pointers SelectClass returns, so the description has
    // to stay unchanged while they are in use.
    const SClassDescription& effect = factory.classes[0];
    EXPECT_EQ(effect.name, "Corvel Test Gain");
    EXPECT_EQ(effect.category, "Audio Module Class");
    EXPECT_EQ(effect.subCategories, "Fx|Tools");
    EXPECT_EQ(effect.version, "1.2.3");
    EXPECT_EQ(effect.sdkVersion, "VST 3.7.1");
    // 32 hexadecimal digits and the terminator.
    char id[33];
    effect.classId.ToString(id);
    EXPECT_STREQ(id, "5A3C1E017B2D4F608E9A1B2C3D4E5F61");

    // Selection by index, class id and name; unknown selectors are errors.
    EXPECT_EQ(SelectClass(factory, "1", error), &factory.classes[1]);
    // Lower case is accepted for an id. The two classes differ in the last digit only, 1 and 2, so
    // the whole id has to be compared.
    EXPECT_EQ(SelectClass(factory, "5a3c1e017b2d4f608e9a1b2c3d4e5f62", error), &factory.classes[1]);
    EXPECT_EQ(SelectClass(factory, "Corvel Test Gain", error), &factory.classes[0]);
    // With two classes, index 2 is one past the end. The last selector has 31 digits, one short of
    // an id, and must not match as a prefix.
    for (const char* selector : {"2", "-1", "Nothing", "5A3C1E017B2D4F608E9A1B2C3D4E5F6"})
        EXPECT_EQ(SelectClass(factory, selector, error), nullptr) << selector;
}

TEST_F(VST3HostSession, CreatesConnectsAndDescribesThePlugin)
{
    Open();
    ASSERT_NE(plugin.GetProcessor(), nullptr);
    ASSERT_NE(plugin.GetController(), nullptr);
    // Processor and controller are separate objects here, which is what gives the connection
    // checked next something to join.
    EXPECT_FALSE(plugin.IsSingleComponent());
    EXPECT_TRUE(plugin.IsConnected());

    const std::vector<SBusDescription> buses = plugin.DescribeBuses();
    ASSERT_EQ(buses.size(), 3u);
    EXPECT_EQ(buses[0].name, "Stereo In");
    EXPECT_EQ(buses[0].channelCount, 2);
    EXPECT_EQ(buses[1].name, "Stereo Out");
    EXPECT_EQ(buses[2].mediaType, kEvent);
    // On an event bus this counts event channels, not audio channels.
    EXPECT_EQ(buses[2].channelCount, 16);

    SParameterDescription gain;
    ASSERT_TRUE(plugin.FindParameter(kGainId, gain));
    EXPECT_EQ(gain.title, "Gain");
    EXPECT_EQ(gain.shortTitle, "Gn");
    EXPECT_EQ(gain.units, "x");
    EXPECT_EQ(gain.defaultNormalizedValue, 0.5);
    EXPECT_EQ(gain.defaultText, "1.00");
    EXPECT_FALSE(plugin.FindParameter(8, gain));

    double normalized = 0;
    std::string error;
    ASSERT_TRUE(plugin.PlainToNormalized(kGainId, 1.5, normalized, error));
    // The plain gain runs from 0 to 2: 1.5 / 2 = 0.75, just as the default of 0.5 reads "1.00".
    EXPECT_DOUBLE_EQ(normalized, 0.75);

    // The component's hello reached the controller through a host message: the controller's
    // state says so in its fifth byte.
    CTempFolder folder;
    ASSERT_TRUE(plugin.SaveControllerState(folder / "controller", error)) << error;
    std::vector<char> bytes(13);
    FILE* file = std::fopen((folder / "controller").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // A state shorter than 13 bytes fails here, before its fifth byte is looked at.
    ASSERT_EQ(std::fread(bytes.data(), 1, 13, file), 13u);
    std::fclose(file);
    EXPECT_EQ(bytes[4], 1);
}

TEST_F(VST3HostSession, RendersASineThroughTheGainInAnyBlockSize)
{
    Open();
    // 1000 frames make 1000 blocks of 1, 15 blocks of 64 and a rest of 40, three of 333 and a rest
    // of 1, or a single short block at 4096.
    const SAudio sine = MakeSine(2, 1000);
    // 0.25 normalized is a gain of 0.5; the block sizes split the input unevenly.
    for (int blockSize : {1, 64, 333, 4096}) {
        const SAudio out = Render(&sine, sine.Frames(), blockSize, {{kGainId, 0.25}});
        ASSERT_EQ(out.channels, 2);
        // The last block must be cut to what is left; filled up to the block size, the output
        // would be longer than the input.
        ASSERT_EQ(out.Frames(), sine.Frames()) << blockSize;
        // Steps of 37 keep the number of checks low and still reach frame 999 (27 * 37), which at
        // block size 333 is a block of its own.
        for (std::size_t i = 0; i < sine.Frames(); i += 37) {
            for (int c = 0; c < 2; ++c)
                ASSERT_FLOAT_EQ(out.At(i, c), 0.5f * sine.At(i, c)) << "block " << blockSize << " frame " << i;
        }
    }
    // The controller has the value the processor got.
    EXPECT_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.25);
}

TEST_F(VST3HostSession, NotesArriveAtTheirSamplesAcrossBlocks)
{
    Open();
    // Two notes overlapping, each adding its velocity while held: 100..250 and 200..300.
    const std::vector<SNote> notes = {{100, 150, 60, 0.5f, 0}, {200, 100, 64, 0.25f, 0}};
    // With silence as input, the output is the notes alone. In blocks of 64 the first note starts
    // at offset 36 of the second block; the fourth block, 192 to 255, has both the second note's
    // start at offset 8 and the first one's end at offset 58.
    const SAudio out = Render(nullptr, 400, 64, {}, notes);
    ASSERT_EQ(out.Frames(), 400u);
    for (std::size_t i = 0; i < 400; ++i) {
        // The end is exclusive: 100 + 150 = 250 is the first sample without the note. From 200 to
        // 249 both sound, which gives 0.75.
        const float expected = (i >= 100 && i < 250 ? 0.5f : 0.0f) + (i >= 200 && i < 300 ? 0.25f : 0.0f);
        ASSERT_FLOAT_EQ(out.At(i, 1), expected) << "frame " << i;
    }
}

TEST_F(VST3HostSession, StateRoundTripsThroughFiles)
{
    CTempFolder folder;
    const SAudio sine = MakeSine(2, 256);
    std::string error;
    Open();
    // The output is not needed; rendering is what brings the value to the processor, whose state
    // is saved next.
    Render(&sine, sine.Frames(), 128, {{kGainId, 0.1}});
    ASSERT_TRUE(plugin.SaveComponentState(folder / "component", error)) << error;
    // The instance ends but the module stays loaded, so the same object can create the class
    // again.
    plugin.Terminate();

    std::string more;
    ASSERT_TRUE(plugin.Create(module, CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F61), more))
        << more;
    // Shows that nothing of the old instance is left, so the 0.1 further down can only come from
    // the file.
    EXPECT_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.5); // a fresh instance
    ASSERT_TRUE(plugin.LoadComponentState(folder / "component", error)) << error;
    EXPECT_DOUBLE_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.1); // told too
    // No values are passed, so the gain heard is the one from the loaded state.
    const SAudio out = Render(&sine, sine.Frames(), 128);
    // 0.1 normalized is a gain of 0.2.
    EXPECT_FLOAT_EQ(out.At(10, 0), static_cast<float>(0.2 * sine.At(10, 0)));

    // A missing or broken state file leaves the plug-in as it was.
    EXPECT_FALSE(plugin.LoadComponentState(folder / "missing", error));
    // The message has to name the file that could not be read.
    EXPECT_NE(error.find("missing"), std::string::npos);
    // This file opens and reads well; its four bytes are too few for a state, so it is the content
    // that gets refused.
    FILE* file = std::fopen((folder / "broken").c_str(), "wb");
    std::fputs("CTGN", file);
    std::fclose(file);
    EXPECT_FALSE(plugin.LoadComponentState(folder / "broken", error));
    EXPECT_DOUBLE_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.1);
}

// What the editor's watch carries from one instance to the next when it makes the plug-in again.
TEST_F(VST3HostSession, StateCarriesOverToTheNextInstanceInMemory)
{
    const SAudio sine = MakeSine(2, 256);
    std::string error;
    Open();
    Render(&sine, sine.Frames(), 128, {{kGainId, 0.1}});
    // Holds the component's and the controller's state as separate bytes; both must have content
    // here.
    CPluginInstance::SState state;
    ASSERT_TRUE(plugin.SaveState(state, error)) << error;
    EXPECT_FALSE(state.component.empty());
    EXPECT_FALSE(state.controller.empty());
    plugin.Terminate();

    ASSERT_TRUE(plugin.Create(module, CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F61), error)) << error;
    ASSERT_TRUE(plugin.RestoreState(state, error)) << error;
    EXPECT_DOUBLE_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.1);
    const SAudio out = Render(&sine, sine.Frames(), 128);
    EXPECT_FLOAT_EQ(out.At(10, 0), static_cast<float>(0.2 * sine.At(10, 0)));

    // A state the instance refuses is reported and changes nothing.
    CPluginInstance::SState broken{{'C', 'T', 'G', 'N'}, {}};
    // The component's part is cut to four bytes and the controller's is empty.
    EXPECT_FALSE(plugin.RestoreState(broken, error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_DOUBLE_EQ(plugin.GetController()->getParamNormalized(kGainId), 0.1);
}

TEST(VST3HostModule, LoadsProcessesAndUnloadsTwice)
{
    const SAudio sine = MakeSine(2, 300);
    // The second round shows that unloading leaves nothing behind that would hinder another load
    // in the same process.
    for (int round = 0; round < 2; ++round) {
        CVST3Module module;
        std::string error;
        ASSERT_TRUE(module.Load(kBundle, error)) << error;
        {
            // The scope ends the driver first, then the plug-in, and both before Unload(). Neither
            // is stopped or terminated by hand, so their destructors have to do it.
            CPluginInstance plugin;
            ASSERT_TRUE(plugin.Create(module,
                                      CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F61), error))
                << error;
            CProcessorDriver driver(plugin);
            SProcessSettings settings;
            settings.blockSize = 100;
            settings.sampleRate = kRate;
            ASSERT_TRUE(driver.Start(settings, error)) << error;
            CMemorySource source(sine);
            CMemorySink sink;
            ASSERT_TRUE(driver.Render(300, &source, &sink, error)) << error;
            // No parameter is set, so the default gain of 1 passes the sine through unchanged.
            EXPECT_FLOAT_EQ(sink.audio.At(123, 1), sine.At(123, 1)) << "round " << round;
        }
        // The test module's exit fails when any object of it is still alive.
        EXPECT_TRUE(module.Unload()) << "round " << round;
        EXPECT_FALSE(module.IsLoaded());
    }
}

TEST(VST3HostModule, RefusesWhatIsNoWorkingModule)
{
    struct SCase {
        std::string path;
        const char* message;
    };
    CTempFolder folder;
    // Both folders are empty, but only this one has a bundle's name, so each must fail with a
    // message of its own.
    std::filesystem::create_directories(folder / "Empty.vst3");
    std::filesystem::create_directories(folder / "plain");
    FILE* text = std::fopen((folder / "text.so").c_str(), "w");
    std::fputs("not a library", text);
    // Closed before the load, so that the text is in the file by then.
    std::fclose(text);
    const SCase cases[] = {
        {folder / "nothing.so", "no such file"},
        {folder / "Empty.vst3", "has no module"},
        {folder / "plain", "not a \".vst3\" bundle"},
        {folder / "text.so", "cannot load"},
        {kFaultyDir + "/fault1.so", "exports no ModuleEntry"},
        {kFaultyDir + "/fault2.so", "ModuleEntry failed"},
        {kFaultyDir + "/fault3.so", "no factory"},
    };
    for (const SCase& test : cases) {
        // A new module for each case, so one failure cannot affect the next.
        CVST3Module module;
        std::string error;
        EXPECT_FALSE(module.Load(test.path, error)) << test.path;
        EXPECT_FALSE(module.IsLoaded());
        // Compares only a part of the message, which leaves the rest of its wording free.
        EXPECT_NE(error.find(test.message), std::string::npos) << test.path << ": " << error;
    }

    // A factory that creates nothing.
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.Load(kFaultyDir + "/fault4.so", error)) << error;
    CPluginInstance plugin;
    // This module loads without complaint, so the failure shows only when an instance is asked
    // for.
    EXPECT_FALSE(plugin.Create(module, CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F61), error));
    EXPECT_NE(error.find("could not create the component"), std::string::npos) << error;
    // A failed Create() must not leave a half-made component behind.
    EXPECT_EQ(plugin.GetComponent(), nullptr);
}
