// The player edition: a package made by the packaging tool, the player filter built from it, and
// the example package that the bundle ships.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/ValueVectors.h"
#include "packager/PackageWriter.h"
#include "player/PackageKey.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace PluginsFilters;
namespace fs = std::filesystem;

namespace {

// The key text of this build, with room for the closing zero. Packages written with it are the
// ones that LoadPackage, which is given no key, can open.
std::string BuildKey()
{
    char key[kPackageKeyTextLength + 1];
    EXPECT_TRUE(GetPackageKeyText(key));
    return key;
}

// The example package written by the packaging tool's writer into a data folder of its own.
class CExamplePackage {
public:
    // Makes a complete package from the example's description and script. The folder has a fixed
    // name and is emptied first, so only one such object may be alive at a time: a second would
    // delete the first one's files. The space in the name puts paths with spaces to the test as
    // well.
    CExamplePackage() : m_folder(fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "player data")
    {
        fs::remove_all(m_folder);
        Packager::CPackageJob job;
        std::string error;
        const std::string example = CORVEL_EXAMPLE_PACKAGE_DIR;
        // EXPECT and not ASSERT, because an ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(Packager::ReadDescriptionFile((example + "/description.xml").c_str(), job.project, error)) << error;
        job.scriptPath = example + "/default.cxx";
        job.outputFolder = m_folder.string();
        // Without this build's key the package would be written but Load could not open it.
        job.packageKey = BuildKey();
        EXPECT_TRUE(Packager::WritePackage(job, error)) << error;
    }
    ~CExamplePackage()
    {
        // With an error code the removal does not throw for a file system error; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    std::string Folder() const { return m_folder.string(); }
    // Reads the package back from disk at each call. The folder has to be set first, since
    // LoadPackage takes no path. The project's script path points into the folder, so this object
    // must outlive the players built from it; the tests declare it first for that reason.
    CTavPlayerProject Load() const
    {
        CTavPlayerProject project;
        project.SetDataFolder(Folder().c_str());
        EXPECT_TRUE(project.LoadPackage());
        return project;
    }

private:
    fs::path m_folder;
};

// Drives a player as the plug-in does: stereo blocks, properties with change flags.
class CPlayerDriver {
public:
    // Both the largest block announced to Init and the length of each block processed, so the two
    // cannot drift apart.
    static constexpr int kBlock = 256;

    // The properties take their layout from the filter, so the player has to exist and be
    // initialised before they are set up. The 48000 Hz given here is the rate that the low-pass
    // check further down counts on.
    explicit CPlayerDriver(const CTavPlayerProject& project) : player(std::make_unique<CQuenvoPlayer>(project))
    {
        Corvel::Audio::DSP::FilterInitSettings settings;
        settings.maxBlockSize = kBlock;
        player->Init(48000.0, settings);
        properties.InitFromFilter(*player);
        for (int c = 0; c < 2; ++c) {
            input[c].assign(kBlock, 0.0f);
            output[c].assign(kBlock, 0.0f);
        }
    }
    // Hands the changes to the player and returns its answer. The flags are cleared afterwards
    // whatever the answer was, so the next Apply carries only what was set since.
    bool Apply()
    {
        const bool prepared = player->ApplyProperties(properties);
        properties.ClearAllFlags();
        return prepared;
    }
    // The player's own reserved parameters come first, so script parameter 0 sits at host index
    // GetReservedCount(). Both steps are needed: the value, and the flag that marks it as changed.
    // Nothing reaches the player before Apply.
    void SetScriptParam(int index, double value)
    {
        const int host = player->GetReservedCount() + index;
        properties.Params().SetValue(host, value);
        properties.Flags(Corvel::Audio::DSP::kFilterValueParams)[host].SetDirty();
    }
    void Process()
    {
        // Two sines of 0.5 and 0.25, so no sample exceeds 0.75. The second channel's slow sine is
        // shifted by one radian, so swapped or doubled channels would show.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                input[c][static_cast<std::size_t>(i)] =
                    static_cast<float>(0.5 * std::sin(0.03 * (m_phase + i) + c) + 0.25 * std::sin(1.3 * (m_phase + i)));
        // The next block goes on where this one stopped, so successive calls feed one unbroken
        // signal.
        m_phase += kBlock;
        // The streams are laid over the vectors' own memory, so the tests can read the result from
        // output as soon as Process returns.
        Corvel::Audio::DSP::CAudioStream ins[2] = {Corvel::Audio::DSP::CAudioStream(input[0].data(), kBlock),
                                                   Corvel::Audio::DSP::CAudioStream(input[1].data(), kBlock)};
        Corvel::Audio::DSP::CAudioStream outs[2] = {Corvel::Audio::DSP::CAudioStream(output[0].data(), kBlock),
                                                    Corvel::Audio::DSP::CAudioStream(output[1].data(), kBlock)};
        Corvel::Audio::DSP::CAudioStreams inputs(2, ins);
        Corvel::Audio::DSP::CAudioStreams outputs(2, outs);
        Corvel::Audio::DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = kBlock;
        player->Process(data);
    }
    std::string Log()
    {
        // The log must be flushed before its file is read, or the last lines could still be
        // waiting in memory.
        player->GetLog().GetLog().Flush();
        std::ifstream file(player->GetLogFilePath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<CQuenvoPlayer> player;
    Corvel::Audio::DSP::CFilterProperties properties;
    std::vector<float> input[2];
    std::vector<float> output[2];

private:
    // Position of the next block's first sample. A Reset of the player does not touch it.
    long m_phase = 0;
};

} // namespace

// What the tool wrote is what the host will be shown.
TEST(PlayerPackage, ToolMadePackageReadsBackExactly)
{
    // Stays alive to the end of the test because the file is opened a second time below, with a
    // wrong key.
    CExamplePackage package;
    const CTavPlayerProject project = package.Load();
    const auto& product = project.metadata.productInfo;
    EXPECT_STREQ(product.GetName(), "Tone Shaper");
    EXPECT_STREQ(product.GetManufacturer(), "Corvel Examples");
    EXPECT_STREQ(product.GetVersion(), "1.0.0");
    EXPECT_EQ(product.GetCategory(), 0);
    EXPECT_EQ(GuidToText(project.metadata.identifiers.classId), "60D265E315E14D758D6FC4D32EEEB71D");
    EXPECT_STREQ(project.metadata.packageInfo.GetComponentName(), "Stereo");
    EXPECT_TRUE(project.configuration.useCustomParameters);
    EXPECT_EQ(project.configuration.audioConfiguration.GetInputs().GetCount(), 2);
    EXPECT_EQ(project.configuration.audioConfiguration.GetOutputs().GetCount(), 2);
    EXPECT_EQ(project.GetDefaultScriptName(), "default.cxx");

    // Another build's key does not open it.
    CTavPlayerProject other;
    EXPECT_FALSE(other.LoadPackageFile(project.GetPackageFilePath().c_str(), "0123456789abcdef0123456789abcdef"));
}

TEST(PlayerPackage, EncryptedScriptIsStoredWithThePackageKeyText)
{
    const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "encrypted data";
    Packager::CPackageJob job;
    std::string error;
    ASSERT_TRUE(Packager::ReadDescriptionFile((std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml").c_str(), job.project, error));
    // Set after the description has been read, because that call fills job.project. Two keys are
    // at work: this one encrypts the script and travels inside the package, while packageKey opens
    // the package itself.
    job.project.configuration.SetKeyText("00112233445566778899aabbccddeeff");
    job.scriptPath = std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/default.cxx";
    job.encryptScript = true;
    job.outputFolder = folder.string();
    job.packageKey = BuildKey();
    ASSERT_TRUE(Packager::WritePackage(job, error)) << error;
    CTavPlayerProject project;
    project.SetDataFolder(folder.string().c_str());
    ASSERT_TRUE(project.LoadPackage());
    // An encrypted script is stored under the extension .czz instead of .cxx, and the loaded
    // project has to report the stored name.
    EXPECT_EQ(project.GetDefaultScriptName(), "default.czz");
    std::string plain;
    char key[kPackageKeyText128Length + 1];
    // The key is taken from the project as loaded and not from the job, so this also shows that it
    // survived the way through the package.
    project.configuration.GetKeyText(key);
    ASSERT_TRUE(DecryptScriptSource(project.GetDefaultScriptPath().c_str(), key, plain));
    // The product's name occurs in the script's source, so finding it proves that real text came
    // out, not merely that the call succeeded.
    EXPECT_NE(plain.find("Tone Shaper"), std::string::npos);
    fs::remove_all(folder);
}

// The author sees the compiler's message with the file, line and column, and no package is left.
TEST(PlayerPackage, ScriptThatDoesNotCompileIsRefusedWithItsMessages)
{
    const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "refused data";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const struct {
        const char* source;
        const char* where;
    } cases[] = {
        {"void processSample(array<double>& ioSample)\n{\n    double x = exp(1.0);\n}\n", ":3:"},
        {"double gain = 1;\nvoid processBlock(BlockData& data)\n{\n    gain = 2\n}\n", ":5:"},
    };
    for (const auto& c : cases) {
        // The space in the file name is deliberate work for the message check: the full path must
        // come back unbroken, directly followed by the line.
        const fs::path script = folder / "my script.cxx";
        std::ofstream(script) << c.source;
        Packager::CPackageJob job;
        std::string error;
        // The description is the valid example, so the refusal can only come from the script.
        ASSERT_TRUE(Packager::ReadDescriptionFile((std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml").c_str(), job.project, error));
        job.scriptPath = script.string();
        job.outputFolder = (folder / "out").string();
        job.packageKey = BuildKey();
        EXPECT_FALSE(Packager::WritePackage(job, error));
        EXPECT_NE(error.find("Error: "), std::string::npos) << error;
        EXPECT_NE(error.find(script.string() + c.where), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(folder / "out" / "Resources" / "plugin.dat"));
    }
    fs::remove_all(folder);
}

// A wrong entry is named, with the values it may take where there is a list of them.
TEST(PlayerPackage, WrongDescriptionEntryIsNamedWithItsValidValues)
{
    std::ifstream file(std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml");
    const std::string example((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const fs::path path = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "wrong description.xml";
    // Every part listed in said must occur in the message. The guid case leaves 12 hexadecimal
    // digits where 32 are needed, and the identifier case 3 characters where 4 are needed.
    // Removing short_name leaves no wrong value to quote, so the element and the attribute are
    // named instead.
    const struct {
        const char* from;
        const char* to;
        std::vector<std::string> said;
    } cases[] = {
        {"category=\"Effect\"", "category=\"Reverbs\"", {"category=\"Reverbs\"", "Effect, Instrument", "Reverb"}},
        {"short_name=\"ToneShp\"", "", {"<plugin>", "\"short_name\""}},
        {"guid=\"60D265E315E14D758D6FC4D32EEEB71D\"", "guid=\"{60D265E3-15E1}\"", {"guid", "32 hexadecimal digits"}},
        {"identifier=\"CvTs\"", "identifier=\"CvT\"", {"identifier=\"CvT\"", "4 characters"}},
    };
    for (const auto& c : cases) {
        std::string text = example;
        const std::size_t at = text.find(c.from);
        // Stops the test when the example no longer holds the text; otherwise the unchanged and
        // valid description would be tried.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        std::ofstream(path, std::ios::trunc) << text;
        // A new project for each case, so nothing read from an earlier description can fill a gap.
        CTavPlayerProject project;
        std::string error;
        EXPECT_FALSE(Packager::ReadDescriptionFile(path.string().c_str(), project, error)) << c.to;
        for (const std::string& part : c.said)
            EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    fs::remove(path);
}

TEST(Player, BuiltFromThePackage)
{
    CExamplePackage package;
    const CTavPlayerProject project = package.Load();
    CQuenvoPlayer player(project);
    EXPECT_EQ(player.GetScriptFilePath(), package.Folder() + "/Resources/dsp-scripts/default.cxx");
    EXPECT_EQ(player.GetFactoryScriptsFolder(), package.Folder() + "/Resources/dsp-scripts/");
    // The product shown to the host is the package's; the filter's own is shared by every player.
    EXPECT_STREQ(player.GetProductInfo().GetName(), "Ostrel's Quenvo Player");
    EXPECT_STREQ(player.GetProductInfo().GetManufacturer(), "Ostrel Audio");
    EXPECT_EQ(player.GetProductInfo().GetCategory(), 13);
    // Clone returns a plain pointer that the caller has to delete, so it is wrapped at once.
    std::unique_ptr<Corvel::Audio::DSP::IFilter> clone(player.Clone());
    // Addresses are compared, not contents: the clone shares one product info with the original,
    // while further down its project must be an object of its own.
    EXPECT_EQ(&clone->GetProductInfo(), &player.GetProductInfo());
    auto* copy = dynamic_cast<CQuenvoPlayer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetScriptFilePath(), player.GetScriptFilePath());
    EXPECT_NE(&copy->GetProject(), &player.GetProject());
    // Custom parameters: the script's own ranges.
    const auto& gain = *player.GetInputParamsInfo().GetItem(player.GetReservedCount());
    EXPECT_STREQ(gain.GetName(), "Gain");
    EXPECT_EQ(gain.GetMin(), -24.0);
    EXPECT_EQ(gain.GetMax(), 24.0);
    // The example hides the parameters its script does not use.
    EXPECT_EQ(player.GetScriptParamsCount(), 3);
    EXPECT_EQ(player.GetScriptOutParamsCount(), 1);
    EXPECT_EQ(player.GetScriptStringsCount(), 16);
    EXPECT_EQ(player.GetScriptOutStringsCount(), 16);
}

// The example package's script: gain, then a one-pole low-pass, with its level and a text out.
TEST(Player, ExamplePackageProcessesAudioAsTheScriptSays)
{
    CExamplePackage package;
    // The project is a temporary that is gone after this line, so the player has to work from what
    // it took over while being built.
    CPlayerDriver driver(package.Load());
    driver.SetScriptParam(0, -6.0);
    // The cutoff is a position from 0 to 100 on a logarithmic scale, f = 20 * 1000^(p / 100),
    // which runs from 20 Hz to 20 kHz. Solved for 1000 Hz it gives 100 * ln 50 / ln 1000, about
    // 56.6.
    driver.SetScriptParam(1, 100.0 * std::log(1000.0 / 20.0) / std::log(1000.0)); // the position of 1 kHz
    driver.SetScriptParam(2, 0.0);
    ASSERT_TRUE(driver.Apply()) << driver.Log();
    ASSERT_TRUE(driver.player->IsRunning()) << driver.Log();
    // -6 dB as a factor, about 0.501.
    const double gain = std::pow(10.0, -6.0 / 20.0);
    driver.Process();
    double peak = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < CPlayerDriver::kBlock; ++i) {
            const double expected = static_cast<double>(driver.input[c][static_cast<std::size_t>(i)]) * gain;
            // ASSERT stops at the first wrong sample instead of reporting up to 512 of them. With
            // the filter off the result is the input times the gain, compared as floats.
            ASSERT_FLOAT_EQ(driver.output[c][static_cast<std::size_t>(i)], static_cast<float>(expected)) << c << " " << i;
            peak = std::max(peak, std::fabs(expected));
        }
    // The script's outputs can be read from the player's values only after these two updates, so
    // they come after Process and before the checks.
    driver.player->UpdateOutputData();
    driver.player->UpdateOutputStrings();
    // The level in dB, within the declared -60 to 0.
    ASSERT_LT(peak, 1.0);
    EXPECT_NEAR(driver.player->GetOutputParamsValues().GetValue(0), 20.0 * std::log10(peak), 1e-6);
    const int text = driver.player->GetFirstScriptOutputString();
    EXPECT_STREQ(driver.player->GetOutputStringsValues().GetValue(text), "-6.0 dB");

    // Filter on: y[n] = (1 - a) x[n] + a y[n-1], a = e^(-2 pi fc / fs), from rest.
    driver.SetScriptParam(2, 1.0);
    ASSERT_TRUE(driver.Apply());
    // Puts the filter at rest, which the expected values rely on: each channel's y starts from 0
    // below.
    driver.player->Reset();
    driver.Process();
    // With 1000 Hz at 48000 Hz the exponent is about -0.1309, so a is about 0.877, and each new
    // sample enters with a weight of about 0.123.
    const double a = std::pow(2.718281828459045, -2.0 * 3.141592653589793 * 1000.0 / 48000.0);
    for (int c = 0; c < 2; ++c) {
        double y = 0.0;
        for (int i = 0; i < CPlayerDriver::kBlock; ++i) {
            y = (1.0 - a) * driver.input[c][static_cast<std::size_t>(i)] + a * y;
            // The gain is applied after the filter here, while the script applies it before. Both
            // orders give the same result because the filter is linear and starts from rest; only
            // rounding differs, and the tolerance covers that.
            ASSERT_NEAR(driver.output[c][static_cast<std::size_t>(i)], y * gain, 1e-6) << c << " " << i;
        }
    }
    driver.player->UpdateOutputStrings();
    // The frequency in the text is worked back from the position set above, so it also checks that
    // the scale is the same in both directions.
    EXPECT_STREQ(driver.player->GetOutputStringsValues().GetValue(text), "-6.0 dB, low-pass at 1000 Hz");
}

TEST(Player, EntryFunctionsWithoutAPackage)
{
    // This test program has no data folder: start-up found no package and no skin.
    EXPECT_FALSE(IsPlayerPackageLoaded());
    EXPECT_FALSE(IsPlayerDefaultSkinPresent());
    // The capture has to begin before the check, because the message goes to the error stream
    // during that call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckPluginPackage());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(kCorruptedPackageMessage), std::string::npos) << told;
    EXPECT_EQ(GetDefaultOutputDataRate(), 50.0);
    std::uint8_t id[16];
    // The function returns the array it was given. The array is not initialised here, so the 16
    // zeros counted below must have been written by the call.
    EXPECT_EQ(GetPlayerClassID(id), id);
    EXPECT_EQ(std::count(id, id + 16, 0), 16);
}

TEST(Player, PluginOptionsDifferFromTheDefaultsWhereThePlayerSaysSo)
{
    Corvel::Audio::Plugin::CPluginOptions options;
    // An odd starting value, so the 128 below can only come from the function and not from a
    // default.
    options.historySize = 7;
    // The options are changed in place and the same object is returned, which lets a caller chain
    // the call.
    EXPECT_EQ(&GetPlayerPluginOptions(options), &options);
    EXPECT_EQ(options.historySize, 128);
    EXPECT_FALSE(options.guiOption1);
    EXPECT_EQ(options.defaultPresetMode, 2);
    EXPECT_TRUE(options.cpuMeter);
    const bool expected[5] = { true, true, true, false, false };
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(options.guiOptions)));
    EXPECT_FALSE(options.ownerThreadCustomProperties);
    EXPECT_FALSE(options.idleAppliesPendingChanges);
}

TEST(Player, SkinDefinesAndDefaultSkin)
{
    CExamplePackage package;
    const CTavPlayerProject project = package.Load();
    // Asked before and after the file is made: the answer comes from the folder's contents at each
    // call, not from something remembered.
    EXPECT_FALSE(HasDefaultSkin(package.Folder()));
    fs::create_directories(package.Folder() + "/Skins");
    std::ofstream(package.Folder() + "/Skins/default.xml") << "<SKIN/>";
    EXPECT_TRUE(HasDefaultSkin(package.Folder()));

    const auto defines = GetPlayerSkinDefines(project);
    // Looks a define up by its name. A missing one gives a marker text, so the comparison fails
    // with a readable message.
    auto value = [&defines](const char* name) {
        for (const auto& [key, text] : defines)
            if (key == name)
                return text;
        return std::string("(missing)");
    };
    EXPECT_EQ(value("SCRIPT_EDIT_MODE"), "false");
    // Defines are texts, so the counts are compared as strings. They match the counts that the
    // player built from this package reports in the test above.
    EXPECT_EQ(value("SCRIPT_PARAMS_COUNT"), "3");
    EXPECT_EQ(value("SCRIPT_OUT_PARAMS_COUNT"), "1");
    EXPECT_EQ(value("SCRIPT_STRINGS_COUNT"), "16");
    EXPECT_EQ(value("SCRIPT_OUT_STRINGS_COUNT"), "16");
    EXPECT_EQ(value("SCRIPT_DATA_PATH"), package.Folder() + "/Resources/dsp-scripts/default-data");
}

TEST(Player, DamagedPackageAtReloadIsReported)
{
    CExamplePackage package;
    CPlayerDriver driver(package.Load());
    driver.SetScriptParam(0, -6.0);
    driver.SetScriptParam(2, 0.0);
    // The script has to run first; only then does the failure further down show the effect of the
    // damage and not a package that never worked.
    ASSERT_TRUE(driver.Apply());
    ASSERT_TRUE(driver.player->IsRunning());
    const std::string packageFile = package.Folder() + "/Resources/plugin.dat";
    // The copy lies inside the package's folder, so it is removed together with it.
    const std::string intact = package.Folder() + "/intact.dat";
    fs::copy_file(packageFile, intact);
    std::ofstream(packageFile, std::ios::binary | std::ios::trunc) << "damaged";
    // The checks follow at once without waiting, so the load must be finished when this call
    // returns. The script file itself is untouched; the damaged package alone must stop it.
    driver.player->RequestScriptLoad(driver.player->GetScriptFilePath().c_str(), true);
    // The log starts over with the one error: no script was loaded.
    EXPECT_EQ(driver.Log(), std::string(kCorruptedPluginError) + "\n");
    EXPECT_FALSE(driver.player->IsRunning());
    EXPECT_FALSE(driver.player->IsLoading());
    EXPECT_FALSE(driver.Apply());
    driver.Process();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(driver.output[c], driver.input[c]) << c;
    driver.player->UpdateOutputData();
    driver.player->UpdateOutputStrings();
    EXPECT_EQ(driver.player->GetPrivateOutputParamsValues().GetValue(CQuenvoFilter::kStatusOutput),
              CQuenvoFilter::kStatusError);
    EXPECT_STREQ(driver.player->GetOutputStringsValues().GetValue(CQuenvoFilter::kStatusString), kCorruptedPluginError);

    // Mended, the package runs its script again at the next load.
    fs::copy_file(intact, packageFile, fs::copy_options::overwrite_existing);
    driver.player->RequestScriptLoad(driver.player->GetScriptFilePath().c_str(), true);
    EXPECT_TRUE(driver.player->IsRunning()) << driver.Log();
    EXPECT_TRUE(driver.Apply());
    driver.Process();
    // No parameter was set since the start and the flags were cleared long ago, yet the reloaded
    // script has to use the -6 dB from before the damage. One sample is enough to show it.
    EXPECT_FLOAT_EQ(driver.output[0][7], static_cast<float>(driver.input[0][7] * std::pow(10.0, -6.0 / 20.0)));
}

// "Script File" does not choose the script: the packaged one runs whatever it says.
TEST(Player, RunsThePackagedScriptWhateverScriptFileSays)
{
    CExamplePackage package;
    CPlayerDriver driver(package.Load());
    ASSERT_TRUE(driver.Apply());
    // The other script is asked for in two ways: here through the string property, and below in a
    // direct load request. Neither may change what runs.
    driver.properties.Strings().Attach(0, Corvel::Audio::DSP::NewStringItem("%USER_SCRIPTS_PATH%/other.x86"));
    // As with the parameters, the new text counts as a change for Apply only with its flag set.
    driver.properties.Flags(Corvel::Audio::DSP::kFilterValueStrings)[0].SetDirty();
    driver.Apply();
    driver.player->RequestScriptLoad("%USER_SCRIPTS_PATH%/other.x86", true);
    EXPECT_TRUE(driver.player->IsRunning()) << driver.Log();
    // The text shown for the script must go back to the packaged path and not keep the one that
    // was asked for.
    EXPECT_EQ(driver.player->GetScriptFileText(), driver.player->GetScriptFilePath());
    // The line break is part of the search, so a longer path that merely begins with the packaged
    // one would not match.
    EXPECT_NE(driver.Log().find("Loading script file: " + driver.player->GetScriptFilePath() + "\n"), std::string::npos)
        << driver.Log();
}
