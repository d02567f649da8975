/*
 * Checks the default settings of a plug-in: controller assignments, refresh rate, program change
 * channel, skin and remembered plug-in folders, with their preferences file. Each test gets its
 * own folder tree, and the paths object points the settings at a file inside it. MakeSettings()
 * builds an instance and calls Init(), which reads that file if there is one, so a test writes the
 * file first and creates the settings afterwards. A second instance on the same paths plays the
 * part of the next session. Rejected input is followed through the values that remain and through
 * the messages collected in the log.
 */
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/UserPluginFolders.h"
#include "audio/dsp/CoreDSPFilter.h"
#include "core/diagnostics/MessageLog.h"
#include "audio/plugin/MIDICCTestSupport.h"
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Corvel::Audio::Plugin {
namespace {

namespace fs = std::filesystem;
using DataModel::kParamTypeReal;
using Testing::CCounter;

// Derives the paths from one root and returns empty text for those these tests do not need. The
// data folder has no slash at its end, while both skins folders do, so tests add a slash to the
// first and nothing to the others. The returned pointers refer to the member strings and hold only
// until a string is changed.
class CTestDataPaths : public IAudioPluginDataPath {
public:
    explicit CTestDataPaths(const fs::path& root)
        : m_dataFolder((root / "Plugin data").string()),
          m_defaultSkin((root / "Plugin data" / "Skins" / "default.xml").string()),
          m_preferences((root / "prefs" / "Maker" / "global.pref").string()),
          m_skins((root / "Plugin data" / "Skins").string() + "/"), m_userSkins((root / "user" / "Skins").string() + "/")
    {
    }
    const char* GetModelFile() const override { return ""; }
    const char* GetSharedModelFile() const override { return ""; }
    const char* GetGlobalModelFile() const override { return ""; }
    const char* GetManualFile() const override { return ""; }
    const char* GetAboutFile() const override { return ""; }
    const char* GetDefaultSkinFile() const override { return m_defaultSkin.c_str(); }
    const char* GetDataFolder() const override { return m_dataFolder.c_str(); }
    const char* GetFactoryPresetsFolder() const override { return ""; }
    const char* GetSkinsFolder() const override { return m_skins.c_str(); }
    const char* GetLegalFolder() const override { return ""; }
    const char* GetGlobalPreferencesFile() const override { return m_preferences.c_str(); }
    const char* GetUserPreferencesFolder() const override { return ""; }
    const char* GetUserDataFolder() const override { return ""; }
    const char* GetUserPresetsFolder() const override { return ""; }
    const char* GetUserSkinsFolder() const override { return m_userSkins.c_str(); }
    const char* GetPluginIdentifier() const override { return ""; }

    std::string m_dataFolder;
    std::string m_defaultSkin;
    // Open to the tests: one writes its own file here, another clears the path to leave the
    // settings without a place to save.
    std::string m_preferences;
    std::string m_skins;
    std::string m_userSkins;
};

class CLog : public Core::IMessageLog {
public:
    // A null text is stored as an empty string, because a std::string must not be built from a
    // null pointer.
    void LogMessage(int type, const char* text, int) override { messages.emplace_back(type, text ? text : ""); }
    std::vector<std::pair<int, std::string>> messages;
};

// GetSkinFile() hands over an array that the caller owns, so it is copied and then released with
// delete[]. Releasing null does nothing, so a call that sets no text needs no extra branch.
std::string SkinOf(const IAudioPluginDefaultSettings& settings)
{
    char* text = nullptr;
    settings.GetSkinFile(text);
    std::string result(text ? text : "");
    delete[] text;
    return result;
}

class DefaultSettings : public ::testing::Test {
protected:
    // The process number and test name make the folder unique, so test programs running side by
    // side do not meet. It is emptied first because an earlier process with the same number may
    // have left files there.
    DefaultSettings()
        : root(fs::temp_directory_path() / ("midicc-defaults-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          paths(root)
    {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~DefaultSettings() override { fs::remove_all(root); }

    static DSP::CParamInfos MakeParams(int count, double max = 1.0)
    {
        DSP::CParamInfos params;
        params.Resize(count);
        for (int i = 0; i < count; ++i) {
            params[i].SetType(kParamTypeReal);
            params[i].SetMax(max);
        }
        return params;
    }

    // The log and the fallback refresh rate are set before Init(), which already reads the file,
    // may write messages and may need the fallback. Inputs range up to 10 and outputs up to 1, so
    // a test can tell which range was copied. A failed Init() is reported with EXPECT, as ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<CAudioPluginDefaultSettings> MakeSettings(int inputs, int outputs)
    {
        auto settings = std::make_unique<CAudioPluginDefaultSettings>(paths);
        settings->SetMessageLog(&log);
        settings->SetDefaultOutputRefreshRate(30.0);
        EXPECT_TRUE(settings->Init(MakeParams(inputs, 10.0), MakeParams(outputs)));
        return settings;
    }

    // Creates the folder first, since a stream does not create missing folders. The temporary
    // stream is closed at the end of its statement, so the text is complete when the settings read
    // it.
    void WritePreferences(const std::string& text)
    {
        fs::create_directories(fs::path(paths.m_preferences).parent_path());
        std::ofstream(paths.m_preferences) << text;
    }

    // Must stay ahead of the paths, which are built from it: members are initialised in the order
    // they are declared.
    fs::path root;
    CTestDataPaths paths;
    CLog log;
};

TEST_F(DefaultSettings, InputAssignmentForAFewParameters)
{
    auto settings = MakeSettings(4, 0);
    CMIDICCSettings inputs(4);
    settings->GetInputCCSettings(inputs);
    // As long as the inputs fit into one set of controller numbers, parameter i gets number i on
    // channel 0. MIDI starts switched off and automation on, and the range comes from the
    // parameter.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inputs[i].GetChannel(), 0);
        EXPECT_EQ(inputs[i].GetControlNumber(), i);
        EXPECT_FALSE(inputs[i].IsMIDIEnabled());
        EXPECT_TRUE(inputs[i].IsAutomationEnabled());
        EXPECT_EQ(inputs[i].GetMin(), 0.0);
        EXPECT_EQ(inputs[i].GetMax(), 10.0);
    }
    // Without a file: the reset values.
    EXPECT_EQ(settings->GetOutputRefreshRate(), 30.0);
    EXPECT_EQ(settings->GetProgramChangeChannel(), -1);
    EXPECT_EQ(SkinOf(*settings), paths.m_defaultSkin);
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(DefaultSettings, ManyParametersRunOverChannels)
{
    // 200 inputs do not fit into 128 controller numbers, so the channels count from 1: channel i /
    // 128 + 1, number i % 128. Input 199 gets channel 2 and number 199 - 128 = 71.
    auto settings = MakeSettings(200, 300);
    CMIDICCSettings inputs(200);
    settings->GetInputCCSettings(inputs);
    EXPECT_EQ(inputs[0].GetChannel(), 1);
    EXPECT_EQ(inputs[0].GetControlNumber(), 0);
    EXPECT_EQ(inputs[127].GetChannel(), 1);
    EXPECT_EQ(inputs[127].GetControlNumber(), 127);
    EXPECT_EQ(inputs[128].GetChannel(), 2);
    EXPECT_EQ(inputs[128].GetControlNumber(), 0);
    EXPECT_EQ(inputs[199].GetControlNumber(), 71);

    CMIDICCSettings outputs(300);
    settings->GetOutputCCSettings(outputs);
    // Outputs are shifted by one and begin at controller 1. Output 126 therefore has number 127,
    // and output 127 already moves on to channel 2, number 0.
    EXPECT_EQ(outputs[0].GetChannel(), 1);
    EXPECT_EQ(outputs[0].GetControlNumber(), 1);
    EXPECT_EQ(outputs[126].GetControlNumber(), 127);
    EXPECT_EQ(outputs[127].GetChannel(), 2);
    EXPECT_EQ(outputs[127].GetControlNumber(), 0);
    EXPECT_FALSE(outputs[5].IsAutomationEnabled());
}

TEST_F(DefaultSettings, ChannelsWrapAfterSixteen)
{
    // Two more outputs than 16 channels of 128 numbers. With the shift by one, output 2046 is the
    // last on channel 16, and output 2047 gives 2048 / 128 = 16 full channels and starts again at
    // channel 1.
    auto settings = MakeSettings(0, 16 * 128 + 2);
    CMIDICCSettings outputs(16 * 128 + 2);
    settings->GetOutputCCSettings(outputs);
    EXPECT_EQ(outputs[16 * 128 - 2].GetChannel(), 16);
    EXPECT_EQ(outputs[16 * 128 - 1].GetChannel(), 1);
    EXPECT_EQ(outputs[16 * 128 - 1].GetControlNumber(), 0);
}

TEST_F(DefaultSettings, SavedSettingsReadBackEqual)
{
    auto settings = MakeSettings(3, 2);
    CMIDICCSettings inputs(3);
    settings->GetInputCCSettings(inputs);
    inputs[1].SetMIDIEnabled(true);
    inputs[1].SetChannel(7);
    inputs[1].SetCurve(11);
    inputs[2].SetMin(2.5);
    settings->SetInputCCSettings(inputs);
    CMIDICCSettings outputs(2);
    settings->GetOutputCCSettings(outputs);
    outputs[0].SetType(kMIDICCTypeNoteOnOff);
    settings->SetOutputCCSettings(outputs);
    settings->SetOutputRefreshRate(12.5);
    settings->SetProgramChangeChannel(16);
    // Lies under the data folder, so the file stores only the part after it, and reading joins the
    // two again. A moved data folder then keeps the choice valid.
    const std::string skin = paths.m_dataFolder + "/Skins/dark/skin.xml";
    settings->SetSkinFile(skin.c_str());
    ASSERT_TRUE(settings->Save());

    std::ifstream file(paths.m_preferences);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<GlobalSettings"), std::string::npos) << text;
    EXPECT_NE(text.find("skinFile=\"Skins/dark/skin.xml\""), std::string::npos) << text;
    EXPECT_NE(text.find("itemCount=\"3\""), std::string::npos) << text;

    // Its Init() reads the file just saved, so the values below come from the disk and not from
    // the first object.
    auto other = MakeSettings(3, 2);
    EXPECT_EQ(SkinOf(*other), skin);
    EXPECT_EQ(other->GetOutputRefreshRate(), 12.5);
    EXPECT_EQ(other->GetProgramChangeChannel(), 16);
    CMIDICCSettings readInputs(3);
    other->GetInputCCSettings(readInputs);
    CMIDICCSettings readOutputs(2);
    other->GetOutputCCSettings(readOutputs);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readInputs[i].GetChannel(), inputs[i].GetChannel());
        EXPECT_EQ(readInputs[i].GetControlNumber(), inputs[i].GetControlNumber());
        EXPECT_EQ(readInputs[i].IsMIDIEnabled(), inputs[i].IsMIDIEnabled());
        EXPECT_EQ(readInputs[i].GetCurve(), inputs[i].GetCurve());
        EXPECT_EQ(readInputs[i].GetMin(), inputs[i].GetMin());
    }
    EXPECT_EQ(readOutputs[0].GetType(), kMIDICCTypeNoteOnOff);
    EXPECT_TRUE(log.messages.empty());
}

// The folders the user picked hosted plug-ins from come back in the next session; a file gives
// only absolute folders, at most kMaxUserPluginFolders of them, the latest kept.
TEST_F(DefaultSettings, FoldersThePluginsWerePickedFromAreRememberedWithinBounds)
{
    auto settings = MakeSettings(1, 0);
    EXPECT_TRUE(settings->GetUserPluginFolders().empty());
    // The result tells whether the folder was added. A folder already held, a relative path and
    // null all give false and leave the list as it was.
    EXPECT_TRUE(settings->AddUserPluginFolder("/home/u/project"));
    EXPECT_FALSE(settings->AddUserPluginFolder("/home/u/project")) << "held already";
    EXPECT_FALSE(settings->AddUserPluginFolder("relative/folder"));
    EXPECT_FALSE(settings->AddUserPluginFolder(nullptr));
    EXPECT_TRUE(settings->AddUserPluginFolder("/opt/plugins"));
    ASSERT_TRUE(settings->Save());
    auto next = MakeSettings(1, 0);
    EXPECT_EQ(next->GetUserPluginFolders(), (std::vector<std::string>{"/home/u/project", "/opt/plugins"}));

    // The two folders read from the file are already in the list, so this many new ones push out
    // exactly those two, and "/f0" becomes the oldest that is left.
    for (int i = 0; i < CAudioPluginDefaultSettings::kMaxUserPluginFolders; ++i)
        next->AddUserPluginFolder(("/f" + std::to_string(i)).c_str());
    const std::vector<std::string> kept = next->GetUserPluginFolders();
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(CAudioPluginDefaultSettings::kMaxUserPluginFolders));
    EXPECT_EQ(kept.front(), "/f0") << "the oldest went first";

    // Announces three folders but gives two, one of them relative. The missing and the relative
    // entry are dropped and the good one is kept.
    WritePreferences("<GlobalSettings version=\"4\" skinFile=\"Skins/default.xml\" outputRefreshRate=\"30\" "
                     "programChangeChannel=\"-1\"><userPluginFolders count=\"3\" folder0=\"/good\" "
                     "folder1=\"not/absolute\"/></GlobalSettings>");
    auto damaged = MakeSettings(1, 0);
    EXPECT_EQ(damaged->GetUserPluginFolders(), std::vector<std::string>{"/good"});
    // Read, they count for the process at once, before any state names a plug-in in them.
    const std::vector<std::string> accepted = GetUserPluginFolders();
    EXPECT_NE(std::find(accepted.begin(), accepted.end(), "/good"), accepted.end());
}

TEST_F(DefaultSettings, SkinOutsideTheDataFolderKeepsItsFullPath)
{
    auto settings = MakeSettings(1, 0);
    // Allowed as a skin but not under the data folder, so there is no relative form and the whole
    // path is stored.
    const std::string skin = paths.m_userSkins + "mine/skin.xml";
    settings->SetSkinFile(skin.c_str());
    ASSERT_TRUE(settings->Save());
    auto other = MakeSettings(1, 0);
    EXPECT_EQ(SkinOf(*other), skin);
}

// A skin runs its scripts: a settings file naming one outside the skins folders is not followed,
// and the path is not saved again.
TEST_F(DefaultSettings, AGlobalSkinOutsideTheSkinsFoldersIsRefused)
{
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "evil.xml") << "<SKIN/>";
    fs::create_directories(paths.m_userSkins);
    // The path through this link is spelled as if it lay in the user skins folder, so comparing
    // text alone would accept it. The link has to be followed before the place is judged.
    fs::create_directory_symlink(elsewhere, fs::path(paths.m_userSkins) / "link");
    // All four lead to the same file. Relative paths start at the data folder: the second goes up
    // one level, the third enters Skins and goes up two, and both reach the root.
    const std::string cases[] = {
        (elsewhere / "evil.xml").string(),
        "../elsewhere/evil.xml",
        "Skins/../../elsewhere/evil.xml",
        paths.m_userSkins + "link/evil.xml",
    };
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        WritePreferences("<GlobalSettings version=\"4\" skinFile=\"" + stored +
                         "\" outputRefreshRate=\"20\" programChangeChannel=\"5\"><inputCCSettings itemCount=\"0\"/>"
                         "<outputCCSettings itemCount=\"0\"/></GlobalSettings>");
        log.messages.clear();
        auto settings = MakeSettings(0, 0);
        EXPECT_EQ(SkinOf(*settings), paths.m_defaultSkin);
        EXPECT_EQ(settings->GetProgramChangeChannel(), 5) << "the rest of the file is read";
        ASSERT_FALSE(log.messages.empty());
        EXPECT_EQ(log.messages[0].first, Core::IMessageLog::kWarning);
        EXPECT_NE(log.messages[0].second.find(stored), std::string::npos) << log.messages[0].second;
        // Saving writes the default skin in place of the refused one, so the next start does not
        // meet the same path and warn again.
        ASSERT_TRUE(settings->Save());
        std::ifstream file(paths.m_preferences);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("evil"), std::string::npos) << text;
    }
}

TEST_F(DefaultSettings, OlderVersionsFallBackOnDefaults)
{
    struct Case {
        int version;
        double rate;
        int channel;
    } cases[] = {{2, 30.0, -1}, {3, 20.0, -1}, {4, 20.0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        WritePreferences("<GlobalSettings version=\"" + std::to_string(c.version) +
                         "\" skinFile=\"Skins/a.xml\" outputRefreshRate=\"20\" programChangeChannel=\"5\">"
                         "<inputCCSettings itemCount=\"1\"><item0 channel=\"3\" version=\"3\" number=\"9\" "
                         "midiEnabled=\"1\" automationEnabled=\"0\" curve=\"Exp\" min=\"1\" max=\"2\" type=\"CC\"/>"
                         "</inputCCSettings><outputCCSettings itemCount=\"0\"/></GlobalSettings>");
        auto settings = MakeSettings(2, 0);
        EXPECT_EQ(settings->GetOutputRefreshRate(), c.rate);
        EXPECT_EQ(settings->GetProgramChangeChannel(), c.channel);
        CMIDICCSettings inputs(2);
        settings->GetInputCCSettings(inputs);
        EXPECT_EQ(inputs[0].GetControlNumber(), 9);
        // The file stores the curve by name, and "Exp" has to be turned back into its number, 7.
        EXPECT_EQ(inputs[0].GetCurve(), 7);
        // Fewer stored items than parameters: the rest keep the default assignment.
        EXPECT_EQ(inputs[1].GetControlNumber(), 1);
        EXPECT_FALSE(inputs[1].IsMIDIEnabled());
    }
}

TEST_F(DefaultSettings, MalformedFileKeepsTheCurrentSettings)
{
    auto settings = MakeSettings(2, 0);
    settings->SetOutputRefreshRate(25.0);
    settings->SetProgramChangeChannel(3);
    settings->SetSkinFile("/somewhere/skin.xml");
    // Breaks off inside a tag. The skin "x" before the break must not be applied, so the file has
    // to be parsed to its end before any setting changes.
    WritePreferences("<GlobalSettings version=\"4\" skinFile=\"x\"><inputCCSettings");
    log.messages.clear();
    EXPECT_FALSE(settings->Load());
    EXPECT_EQ(settings->GetOutputRefreshRate(), 25.0);
    EXPECT_EQ(settings->GetProgramChangeChannel(), 3);
    EXPECT_EQ(SkinOf(*settings), "/somewhere/skin.xml");
    // One message for one bad file. It must name the file, so that a user can find it.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].first, Core::IMessageLog::kError);
    EXPECT_NE(log.messages[0].second.find("global.pref"), std::string::npos);
}

TEST_F(DefaultSettings, OutOfRangeValuesAreRefused)
{
    // Each value is judged by itself: the rate, channel, number and minimum are replaced by their
    // defaults, while the valid midiEnabled in the same item is still taken.
    WritePreferences("<GlobalSettings version=\"4\" skinFile=\"\" outputRefreshRate=\"-inf\" "
                     "programChangeChannel=\"1000\"><inputCCSettings itemCount=\"1\"><item0 channel=\"300\" "
                     "version=\"3\" number=\"-5\" midiEnabled=\"1\" automationEnabled=\"1\" curve=\"Linear\" "
                     "min=\"nan\" max=\"1\" type=\"CC\"/></inputCCSettings><outputCCSettings itemCount=\"0\"/>"
                     "</GlobalSettings>");
    // Parameter 0 has controller number 0 and minimum 0 by default, which is what the refused -5
    // and "nan" leave behind.
    auto settings = MakeSettings(1, 0);
    EXPECT_EQ(settings->GetOutputRefreshRate(), 30.0);
    EXPECT_EQ(settings->GetProgramChangeChannel(), -1);
    EXPECT_EQ(SkinOf(*settings), paths.m_defaultSkin);
    CMIDICCSettings inputs(1);
    settings->GetInputCCSettings(inputs);
    EXPECT_EQ(inputs[0].GetChannel(), 0);
    EXPECT_EQ(inputs[0].GetControlNumber(), 0);
    EXPECT_EQ(inputs[0].GetMin(), 0.0);
    EXPECT_TRUE(inputs[0].IsMIDIEnabled());
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages[0].first, Core::IMessageLog::kWarning);
}

TEST_F(DefaultSettings, EventsAndTheirLocks)
{
    auto settings = MakeSettings(2, 1);
    CCounter rate;
    settings->GetOutputRefreshRateChangedEventProvider().AddListener(rate);
    // Setting the same rate, zero or NaN changes nothing, so no event is sent. Only the 60.0
    // further down is a real change, and the count goes to 1.
    settings->SetOutputRefreshRate(settings->GetOutputRefreshRate());
    settings->SetOutputRefreshRate(0.0);
    settings->SetOutputRefreshRate(std::nan(""));
    EXPECT_EQ(rate.count, 0);
    settings->SetOutputRefreshRate(60.0);
    EXPECT_EQ(rate.count, 1);

    // A listener reads the settings back on the notifying thread, with the lock held.
    struct CReader : Core::ICommand {
        // The copy has two entries to match the two inputs of these settings.
        explicit CReader(IAudioPluginDefaultSettings& settings) : settings(settings), copy(2) {}
        void Execute() override { settings.GetInputCCSettings(copy); }
        IAudioPluginDefaultSettings& settings;
        CMIDICCSettings copy;
    } reader(*settings);
    settings->GetInputCCSettingsChangedEventProvider().AddListener(reader);
    CMIDICCSettings edited(2);
    edited[1].SetControlNumber(77);
    settings->SetInputCCSettings(edited);
    // The copy was filled during SetInputCCSettings(), so 77 here shows that the new values are
    // stored before the listeners are called.
    EXPECT_EQ(reader.copy[1].GetControlNumber(), 77);
    // Both listeners are destroyed before the settings, which were declared earlier, so they are
    // taken off the lists while they still exist.
    settings->GetInputCCSettingsChangedEventProvider().RemoveListener(&reader);
    settings->GetOutputRefreshRateChangedEventProvider().RemoveListener(&rate);
}

TEST_F(DefaultSettings, InitActsOnceAndResetUsesTheFirstParameters)
{
    auto settings = MakeSettings(2, 0);
    settings->SetProgramChangeChannel(9);
    ASSERT_TRUE(settings->Save());
    // Differs from the saved 9, so a second Init() that read the file again would be noticed.
    settings->SetProgramChangeChannel(4);
    // A second instance: no reload, no resize.
    EXPECT_FALSE(settings->Init(MakeParams(5), MakeParams(5)));
    EXPECT_EQ(settings->GetProgramChangeChannel(), 4);
    CMIDICCSettings bigger(5);
    // Five entries are passed for two known parameters. Entries 0 and 1 get their ranges, and the
    // call must not read past the parameters it knows.
    settings->ResetInputCCSettings(bigger);
    EXPECT_EQ(bigger[1].GetMax(), 10.0); // ranges copied from the first parameters
    EXPECT_EQ(bigger[4].GetMax(), 0.0);  // beyond them: left alone
}

// A save killed before it renamed its temporary leaves it beside the settings; the next start
// removes it, but not one that a save in progress holds, nor files of other names.
TEST_F(DefaultSettings, StartRemovesTheTemporariesOfKilledSaves)
{
    const fs::path folder = fs::path(paths.m_preferences).parent_path();
    fs::create_directories(folder);
    // The first name ends in six characters, as a temporary of a save does. The second is one
    // short, and the third starts with the name of the settings file, so both must be kept.
    for (const char* name : {".corvel-save-Ab12cd", ".corvel-save-Ab12c", "global.pref.Ab12cd"})
        std::ofstream(folder / name) << "left";
    // The open descriptor holds the lock that marks a save in progress. It stays open until the
    // checks are done, since closing it would release the lock.
    const int inProgress = Platform::CreateLockedTemporary((folder / ".corvel-save-Xy34zz").c_str());
    ASSERT_GE(inProgress, 0);
    auto settings = MakeSettings(1, 0);
    EXPECT_FALSE(fs::exists(folder / ".corvel-save-Ab12cd"));
    EXPECT_TRUE(fs::exists(folder / ".corvel-save-Xy34zz"));
    EXPECT_TRUE(fs::exists(folder / ".corvel-save-Ab12c"));
    EXPECT_TRUE(fs::exists(folder / "global.pref.Ab12cd"));
    ::close(inProgress);
}

TEST_F(DefaultSettings, SaveWithoutAPlaceFails)
{
    // Cleared before the settings are created. Init() still succeeds without a preferences file,
    // while Save() and Load() report failure.
    paths.m_preferences.clear();
    auto settings = MakeSettings(1, 0);
    EXPECT_FALSE(settings->Save());
    EXPECT_FALSE(settings->Load());
}

} // namespace
} // namespace Corvel::Audio::Plugin
