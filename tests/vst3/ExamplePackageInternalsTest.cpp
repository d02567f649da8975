// The example package inside the plug-in internals, built the way the product builds an instance
// (player filter, package identity, player options) and driven block by block by a host shell.

#include "audio/plugin/InternalsTestSupport.h"
#include "player/ExamplePackageTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "player/PlayerEntry.h"
#include "audio/plugin/settings/PluginDataFolders.h"
#include "player/QuenvoPlayer.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

namespace {

using namespace InternalsTesting;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternalsBase;
using PluginsFilters::CQuenvoPlayer;
using PluginsFilters::CTavPlayerProject;
namespace fs = std::filesystem;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
// 48 samples a period: every period has a sample at the sine's crest.
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;

// The script's parameters, as the package declares them.
enum EScriptParam { kGain = 0, kCutoff = 1, kFilter = 2 };

// The cutoff control's position (0 to 100) of a frequency: 20 Hz to 20 kHz on a logarithmic scale.
double CutoffPosition(double hz)
{
    return 100.0 * std::log(hz / 20.0) / std::log(1000.0);
}

double DecibelsToGain(double dB)
{
    return std::pow(10.0, dB / 20.0);
}

// The static settings the product's internals get for a package identity (its data folders and
// the default settings over them), made here rather than process-wide: the process-wide ones are
// made once by their first caller, and another test of this program is that first caller.
class CPackageStaticSettings : public CAudioPluginInternalsBase::IStaticSettings {
public:
    explicit CPackageStaticSettings(const Corvel::Audio::Plugin::IPackageInfo& package)
        : m_paths(&package), m_defaults(m_paths)
    {
    }
    void Init(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams) override
    {
        m_defaults.Init(inputParams, outputParams);
    }
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Corvel::Audio::Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    Corvel::Audio::Plugin::CAudioPluginDllFilePaths m_paths;
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings m_defaults;
};

// One instance as the product's factory makes it (player filter, package identity, player
// options), from a package in a folder of the test's own.
class CExampleInstance {
public:
    CExampleInstance(const CTavPlayerProject& project, CAudioPluginInternalsBase::IStaticSettings& staticSettings)
    {
        CAudioPluginCreateParams params;
        player = new CQuenvoPlayer(project);
        params.filter = player;
        params.productInfo = &project.metadata.productInfo;
        params.packageInfo = &project.metadata.packageInfo;
        params.defaultOutputDataRate = project.configuration.defaultOutputDataRate;
        PluginsFilters::GetPlayerPluginOptions(params.options);
        internals = std::make_unique<CAudioPluginInternalsBase>(params, "VST3", staticSettings);
        host = std::make_unique<CTestHost>(*internals);
        host->Connect();
    }
    ~CExampleInstance()
    {
        // The host shell disconnects the internals from its objects before they go.
        host.reset();
        internals.reset();
    }

    // Host index of a script parameter: "Bypass", the player's reserved parameters, the script's.
    int HostParam(int scriptIndex) const { return 1 + player->GetReservedCount() + scriptIndex; }
    void SetScriptParam(int scriptIndex, double value) { host->inputParams[HostParam(scriptIndex)].SetValue(value); }

    // One stereo block of the tone, its phase going on from the previous block.
    bool Block(const Corvel::Audio::MIDI::CMIDIEvent* events = nullptr, int eventsCount = 0)
    {
        for (int i = 0; i < kBlock; ++i) {
            const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(m_sample + i) / kSampleRate;
            const float x = static_cast<float>(kToneAmplitude * std::sin(phase));
            host->input[0][static_cast<std::size_t>(i)] = x;
            host->input[1][static_cast<std::size_t>(i)] = -x;
        }
        m_sample += kBlock;
        return host->Block(kBlock, events, eventsCount);
    }

    // True when the last block is the input scaled by gain, sample by sample within float precision.
    bool LastBlockScaledBy(double gain) const
    {
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < kBlock; ++i) {
                const double expected = static_cast<double>(host->input[c][i]) * gain;
                if (std::fabs(host->output[c][i] - expected) > 1e-6 * std::max(1.0, std::fabs(expected)))
                    return false;
            }
        return true;
    }

    // Blocks until the output is the input scaled by gain; a change takes effect within a few.
    // Only blocks the filter took count: one that comes while an idle refresh of the shared
    // thread has the filter gives silence, and on a busy machine that refresh may last a while.
    bool BlocksUntilScaledBy(double gain, int maxBlocks = 8)
    {
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        for (int taken = 0; taken < maxBlocks && std::chrono::steady_clock::now() < giveUp;) {
            if (!Block()) {
                std::this_thread::yield();
                continue;
            }
            ++taken;
            if (LastBlockScaledBy(gain))
                return true;
        }
        return false;
    }

    std::string OutputString(int index) const
    {
        auto* factory = internals->GetOutputStrings().GetElement(index);
        if (!factory)
            return "(none)";
        std::unique_ptr<char[]> value(factory->CreateValue());
        return value ? value.get() : "";
    }
    std::string SettingString() const { return OutputString(player->GetFirstScriptOutputString()); }

    CQuenvoPlayer* player = nullptr; // owned by the internals
    std::unique_ptr<CAudioPluginInternalsBase> internals;
    std::unique_ptr<CTestHost> host;

private:
    long m_sample = 0;
};

// The example package, written by the packaging tool's writer into a data folder of this test.
class ExamplePackageInternals : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ExamplePackageTesting::ProcessFolder("example internals");
        ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WriteExamplePackage(m_folder));
        m_project.SetDataFolder(m_folder.string().c_str());
        ASSERT_TRUE(m_project.LoadPackage());
        ASSERT_STREQ(m_project.metadata.productInfo.GetName(), "Tone Shaper");
        m_usersBefore = CAudioPluginInternalsBase::GetSharedThreadUsers();
        m_staticSettings = std::make_unique<CPackageStaticSettings>(m_project.metadata.packageInfo);
        // A default preset left by another test would be applied at every first set-up.
        fs::remove(fs::u8path(m_staticSettings->GetDataPath().GetUserPresetsFolder()) / "Default.preset");
    }

    void TearDown() override
    {
        // Every instance of the test is gone: no one holds the shared timer thread.
        EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), m_usersBefore);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // An instance set up as a host does first (applying the default preset, if any).
    std::unique_ptr<CExampleInstance> MakeRunningInstance()
    {
        auto instance = std::make_unique<CExampleInstance>(m_project, *m_staticSettings);
        const auto& infos = instance->internals->GetInputParamsInfo();
        EXPECT_STREQ(infos.GetItem(instance->HostParam(kGain))->GetName(), "Gain");
        EXPECT_STREQ(infos.GetItem(instance->HostParam(kCutoff))->GetName(), "Cutoff");
        EXPECT_STREQ(infos.GetItem(instance->HostParam(kFilter))->GetName(), "Filter");
        instance->host->Setup(kSampleRate, kBlock);
        EXPECT_TRUE(instance->player->IsRunning()) << "the set-up waits for the packaged script";
        return instance;
    }

    CTavPlayerProject m_project;
    std::unique_ptr<CPackageStaticSettings> m_staticSettings;
    fs::path m_folder;
    int m_usersBefore = 0;
};

TEST_F(ExamplePackageInternals, ParameterSetByValueReachesTheScript)
{
    auto instance = MakeRunningInstance();
    instance->SetScriptParam(kFilter, 0.0);
    // -6 dB: the tone scaled by 0.5012.
    for (const double gainDB : {-6.0, 12.0, -24.0}) {
        instance->SetScriptParam(kGain, gainDB);
        EXPECT_TRUE(instance->BlocksUntilScaledBy(DecibelsToGain(gainDB))) << gainDB << " dB";
        // Settled: the following blocks keep the gain.
        instance->Block();
        EXPECT_TRUE(instance->LastBlockScaledBy(DecibelsToGain(gainDB))) << gainDB << " dB";
        EXPECT_DOUBLE_EQ(instance->player->GetScriptParameterValues()[kGain], gainDB);
    }
}

TEST_F(ExamplePackageInternals, ControlChangeMappedToGainReachesTheScript)
{
    auto instance = MakeRunningInstance();
    instance->SetScriptParam(kFilter, 0.0);
    const int gainParam = instance->HostParam(kGain);
    auto& setting = *instance->internals->GetMIDIController().GetInputSettings().GetItem(gainParam);
    setting.SetMIDIEnabled(true);
    setting.SetType(0); // control change
    setting.SetChannel(0); // any channel
    setting.SetControlNumber(7);
    setting.SetMin(-24.0);
    setting.SetMax(24.0);
    ASSERT_TRUE(instance->BlocksUntilScaledBy(1.0));

    struct Case {
        int status;
        int value;
        double gainDB;
    } cases[] = {{0xB0, 0, -24.0}, {0xB3, 127, 24.0}, {0xBF, 0, -24.0}};
    for (const Case& c : cases) {
        const Corvel::Audio::MIDI::CMIDIEvent events[] = {CTestHost::Message(c.status, 7, c.value)};
        instance->Block(events, 1);
        EXPECT_NEAR(instance->host->inputParams[gainParam].GetValue(), c.gainDB, 1e-9) << c.value;
        EXPECT_TRUE(instance->host->inputParams[gainParam].IsCapturing());
        EXPECT_TRUE(instance->BlocksUntilScaledBy(DecibelsToGain(c.gainDB))) << c.value;
    }
    const auto& last = instance->internals->GetMIDIController().GetLastMessage();
    EXPECT_EQ(last.GetChannel(), 16);
    EXPECT_EQ(last.GetControlNumber(), 7);
    EXPECT_EQ(last.GetValue(), 0);

    // Another controller number leaves the gain alone.
    const Corvel::Audio::MIDI::CMIDIEvent other[] = {CTestHost::Message(0xB0, 8, 127)};
    instance->Block(other, 1);
    EXPECT_NEAR(instance->host->inputParams[gainParam].GetValue(), -24.0, 1e-9);
    EXPECT_TRUE(instance->BlocksUntilScaledBy(DecibelsToGain(-24.0)));
}

TEST_F(ExamplePackageInternals, UserDefaultPresetIsAppliedAtTheFirstSetup)
{
    fs::path presetPath;
    {
        // One instance's state, saved by the internals as the user's default preset.
        CExampleInstance source(m_project, *m_staticSettings);
        source.SetScriptParam(kGain, -12.0);
        source.SetScriptParam(kCutoff, CutoffPosition(500.0));
        source.SetScriptParam(kFilter, 0.0);
        presetPath = fs::u8path(source.internals->GetStaticSettings().GetDataPath().GetUserPresetsFolder()) /
                     "Default.preset";
        ASSERT_TRUE(source.internals->SaveDefaultPreset());
        ASSERT_TRUE(fs::is_regular_file(presetPath)) << presetPath;
    }

    auto instance = MakeRunningInstance();
    EXPECT_EQ(fs::u8path(instance->internals->GetDefaultPresetPath().GetString()), presetPath);
    EXPECT_DOUBLE_EQ(instance->host->inputParams[instance->HostParam(kGain)].GetValue(), -12.0);
    EXPECT_DOUBLE_EQ(instance->host->inputParams[instance->HostParam(kCutoff)].GetValue(), CutoffPosition(500.0));
    EXPECT_DOUBLE_EQ(instance->host->inputParams[instance->HostParam(kFilter)].GetValue(), 0.0);
    // Applied before any block: the first one already carries the preset's gain, filter off.
    instance->Block();
    EXPECT_TRUE(instance->LastBlockScaledBy(DecibelsToGain(-12.0)));
    EXPECT_TRUE(WaitFor([&] { return instance->SettingString() == "-12.0 dB"; })) << instance->SettingString();

    // A later set-up that does not reset keeps what the host has set since.
    instance->SetScriptParam(kGain, -3.0);
    instance->host->Setup(kSampleRate, kBlock, false);
    EXPECT_TRUE(instance->BlocksUntilScaledBy(DecibelsToGain(-3.0)));
    instance.reset();

    // Without the file a first set-up starts from the script's defaults.
    CExampleInstance(m_project, *m_staticSettings).internals->DeleteDefaultPreset();
    EXPECT_FALSE(fs::exists(presetPath));
    auto plain = MakeRunningInstance();
    EXPECT_DOUBLE_EQ(plain->host->inputParams[plain->HostParam(kGain)].GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(plain->host->inputParams[plain->HostParam(kFilter)].GetValue(), 1.0);
}

TEST_F(ExamplePackageInternals, LevelAndSettingArePublished)
{
    auto instance = MakeRunningInstance();
    const auto& outputs = instance->internals->GetOutputParamsInfo();
    ASSERT_GE(outputs.GetCount(), 1);
    EXPECT_STREQ(outputs.GetItem(0)->GetName(), "Level");
    // The set-up publishes the text of the defaults.
    EXPECT_EQ(instance->SettingString(), "0.0 dB, low-pass at 20000 Hz");

    struct Case {
        double gainDB;
        double filter;
        double filterLossDB; // the low-pass at the tone's frequency takes 3 dB off its crest
        const char* setting;
    } cases[] = {{-6.0, 0.0, 0.0, "-6.0 dB"}, {-20.0, 1.0, 3.01, "-20.0 dB, low-pass at 1000 Hz"}};
    instance->SetScriptParam(kCutoff, CutoffPosition(1000.0));
    for (const Case& c : cases) {
        instance->SetScriptParam(kGain, c.gainDB);
        instance->SetScriptParam(kFilter, c.filter);
        // The tone's crest is 0.5 (-6.02 dB); the level is the peak of one output period, sent to
        // the host's output parameter object at the output step of a block.
        const double level = 20.0 * std::log10(kToneAmplitude * DecibelsToGain(c.gainDB)) - c.filterLossDB;
        const double tolerance = c.filter > 0.5 ? 0.05 : 1e-4;
        int blocks = 0;
        while (std::fabs(instance->host->outputParams[0].GetValue() - level) > tolerance && blocks < 20) {
            instance->Block();
            ++blocks;
        }
        EXPECT_NEAR(instance->host->outputParams[0].GetValue(), level, tolerance) << c.setting;
        // The host stops: the idle tick takes over and copies the script's text into its object.
        EXPECT_TRUE(WaitFor([&] { return instance->SettingString() == c.setting; })) << instance->SettingString();
    }
}

// The script's texts are only known to change once the filter is asked for them, between blocks:
// a host that never stops processing must see them all the same.
TEST_F(ExamplePackageInternals, SettingIsPublishedWhileTheHostProcesses)
{
    auto instance = MakeRunningInstance();
    instance->SetScriptParam(kGain, -6.0);
    instance->SetScriptParam(kFilter, 0.0);
    // A host that goes on processing: one block at every poll, so the idle take-over never runs.
    EXPECT_TRUE(WaitFor([&] {
        instance->Block();
        return instance->SettingString() == "-6.0 dB";
    }))
        << instance->SettingString();
}

TEST_F(ExamplePackageInternals, TeardownReleasesTheSharedThread)
{
    const int before = CAudioPluginInternalsBase::GetSharedThreadUsers();
    auto first = MakeRunningInstance();
    auto second = MakeRunningInstance();
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before + 2);
    for (int b = 0; b < 4; ++b) {
        first->Block();
        second->Block();
    }
    // The host stops: the idle tick takes over the outputs of both before they go.
    EXPECT_TRUE(WaitFor([&] {
        return first->host->outputRefresh.count.load() > 0 && second->host->outputRefresh.count.load() > 0;
    }));

    first->internals->Disconnect();
    EXPECT_TRUE(first->internals->IsDisconnected());
    EXPECT_EQ(first->internals->GetFilter(), nullptr);
    first->internals->Disconnect(); // a second call does nothing
    first.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before + 1);
    // The other one goes on processing, then goes without a Disconnect of its own.
    second->SetScriptParam(kFilter, 0.0);
    second->SetScriptParam(kGain, -6.0);
    EXPECT_TRUE(second->BlocksUntilScaledBy(DecibelsToGain(-6.0)));
    second.reset();
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), before);
    EXPECT_EQ(CAudioPluginInternalsBase::GetSharedThreadUsers(), 0);
}

} // namespace

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the value of attribute name="..." in text; false when it is missing.
bool ReplaceAttribute(std::string& text, const std::string& name, const std::string& value)
{
    const std::string key = " " + name + "=\"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t begin = at + key.size();
    text.replace(begin, text.find('"', begin) - begin, value);
    return true;
}

} // namespace

// A stored state holding values far out of range (a damaged or hostile preset) restores clamped:
// the script renders finite audio and the state is saved again with the clamped values.
TEST_F(ExamplePackageInternals, OutOfRangeStoredValuesAreClamped)
{
    fs::path presetPath;
    std::string gainName;
    std::string cutoffName;
    {
        CExampleInstance source(m_project, *m_staticSettings);
        source.SetScriptParam(kGain, -12.0);
        source.SetScriptParam(kCutoff, 500.0);
        gainName = "p" + std::to_string(source.HostParam(kGain));
        cutoffName = "p" + std::to_string(source.HostParam(kCutoff));
        presetPath = fs::u8path(source.internals->GetStaticSettings().GetDataPath().GetUserPresetsFolder()) /
                     "Default.preset";
        ASSERT_TRUE(source.internals->SaveDefaultPreset());
    }
    std::string text = ReadText(presetPath);
    ASSERT_TRUE(ReplaceAttribute(text, gainName, "1e308")) << text;
    ASSERT_TRUE(ReplaceAttribute(text, cutoffName, "-1e6")) << text;
    std::ofstream(presetPath, std::ios::binary | std::ios::trunc) << text;

    auto instance = MakeRunningInstance();
    const auto& infos = instance->internals->GetInputParamsInfo();
    const double gainMax = infos.GetItem(instance->HostParam(kGain))->GetMax();
    const double cutoffMin = infos.GetItem(instance->HostParam(kCutoff))->GetMin();
    EXPECT_DOUBLE_EQ(instance->host->inputParams[instance->HostParam(kGain)].GetValue(), gainMax);
    EXPECT_DOUBLE_EQ(instance->host->inputParams[instance->HostParam(kCutoff)].GetValue(), cutoffMin);
    for (int b = 0; b < 4; ++b) {
        instance->Block();
        for (const auto& channel : instance->host->output)
            for (float sample : channel)
                ASSERT_TRUE(std::isfinite(sample)) << "block " << b;
    }
    EXPECT_TRUE(instance->player->IsRunning());
    EXPECT_TRUE(WaitFor([&] { return instance->SettingString().rfind("24.0 dB", 0) == 0; }))
        << instance->SettingString();

    ASSERT_TRUE(instance->internals->SaveDefaultPreset());
    const std::string saved = ReadText(presetPath);
    EXPECT_EQ(saved.find("1e+308"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("1e308"), std::string::npos) << saved;
    instance->internals->DeleteDefaultPreset();
}
