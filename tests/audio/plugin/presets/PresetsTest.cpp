/*
 * Checks how preset folders become lists, banks and a current preset, and how plug-in state is
 * written to and read from XML chunks. Each test builds temporary folders first and then a
 * CPresetsFixture on them, since the expected lists come from the files present at that moment.
 * Presets carry a recognisable gain in parameter 1, so a test can tell from that value which file
 * was loaded. A global index counts the factory presets first and the user presets after them,
 * while folder items count within their own list. The last test runs selection, saving and chunk
 * writing from several threads at once.
 */
#include "audio/plugin/PresetsTestSupport.h"
#include "platform/files/FilesTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using namespace PresetsTesting;
using Corvel::Audio::Plugin::IPresets;
using Corvel::Audio::Plugin::IPresetsFolder;

// Keeps the order of the list, so comparing the result also checks the sorting. The count is read
// again on each pass, so a caller with other threads saving presets has to hold the presets lock
// around the whole call.
std::vector<std::string> Names(const IPresets& presets)
{
    std::vector<std::string> names;
    for (int i = 0; i < presets.GetCount(); ++i)
        names.push_back(presets.GetItem(i)->GetName());
    return names;
}

// Collects the numbers held by the folder itself, without going down into its sub-folders. They
// are positions in the factory or user list, not global indexes: the first preset of "A" is item 0
// here although its global index is 5.
std::vector<int> Items(const IPresetsFolder& folder)
{
    std::vector<int> items;
    for (int i = 0; i < folder.GetItems().GetCount(); ++i)
        items.push_back(*folder.GetItems().GetItem(i));
    return items;
}

// Counts messages of the error type alone. The log keeps growing over a test, so a loop that needs
// the answer for one case calls Clear() first.
bool HasError(const Corvel::CoreUtilities::CMemMessageLog& log)
{
    return log.GetMessagesCount(Corvel::Core::IMessageLog::kError) > 0;
}

// Five factory presets F0..F4; user presets in "A" (A1, A2), "B" (B1) and U1..U3 of their own.
// Preset number i (global index) holds the gain i / 10.
struct CBankLayout {
    // Both folders are members and therefore exist before this body runs. A test declares the
    // layout ahead of its fixture, so the fixture is destroyed first and the folders outlive it.
    CBankLayout()
    {
        for (int i = 0; i < 5; ++i)
            WritePreset(factory.path / ("F" + std::to_string(i) + ".preset"), 0.1 * i);
        const char* user_[] = {"A/A1", "A/A2", "B/B1", "U1", "U2", "U3"};
        // User presets follow the five factory ones, hence i + 5: "B/B1" is number 2 here, gets
        // global index 7 and holds the gain 0.7.
        for (int i = 0; i < 6; ++i)
            WritePreset(user.path / (std::string(user_[i]) + ".preset"), 0.1 * (i + 5));
        // This file and the next one must stay out of the lists: one has another extension, the
        // other has the extension in capitals. The expected user list of six names would grow if
        // either were accepted.
        std::ofstream(user.path / "notes.txt") << "not a preset";
        WritePreset(user.path / "Upper.PRESET", 2.0);
    }
    CTempFolder factory{"factory"};
    CTempFolder user{"user"};
};

TEST(Presets, ListsAndBanksFollowTheFolders)
{
    CBankLayout layout;
    CPresetsFixture f(layout.factory.path, layout.user.path);
    auto& manager = f.internals->GetPresetsManager();
    EXPECT_EQ(Names(manager.GetFactoryPresets()), (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4"}));
    EXPECT_EQ(Names(manager.GetUserPresets()), (std::vector<std::string>{"A1", "A2", "B1", "U1", "U2", "U3"}));
    // Bank starts are global indexes. "A" opens at 5 after the five factory presets, "B" at 5 + 2
    // = 7, and the presets lying directly in the user folder form the last bank at 7 + 1 = 8. The
    // factory bank, number 0, has no entry here.
    EXPECT_EQ(f.internals->GetUserBankStarts(), (std::vector<int>{5, 7, 8}));

    const IPresetsFolder& user = manager.GetUserPresetsFolder();
    EXPECT_STREQ(user.GetName(), "User Presets");
    ASSERT_EQ(user.GetSubFolders().GetCount(), 2);
    EXPECT_STREQ(user.GetSubFolders().GetItem(0)->GetName(), "A");
    EXPECT_EQ(Items(*user.GetSubFolders().GetItem(0)), (std::vector<int>{0, 1}));
    EXPECT_EQ(Items(*user.GetSubFolders().GetItem(1)), (std::vector<int>{2}));
    // Presets lying directly in the folder are numbered after those of its sub-folders, so U1 to
    // U3 come after A1, A2 and B1.
    EXPECT_EQ(Items(user), (std::vector<int>{3, 4, 5}));
    EXPECT_STREQ(manager.GetFactoryPresetsFolder().GetName(), "Factory Presets");
    EXPECT_EQ(Items(manager.GetFactoryPresetsFolder()), (std::vector<int>{0, 1, 2, 3, 4}));

    struct Case {
        int bank;
        int program;
        int index; // -1: nothing selected
        int currentBank;
    };
    // A valid pair adds the program to the start of the bank: bank 3, program 2 gives 8 + 2 = 10.
    // A program past the end of its bank is refused and does not run into the next one: bank 2
    // holds only index 7, so program 1 there does not select 8. Unknown banks and negative numbers
    // are refused too.
    const Case cases[] = {{2, 0, 7, 2}, {3, 2, 10, 3}, {1, 1, 6, 1}, {0, 4, 4, 0},  {4, 0, -1, 0},
                          {0, 5, -1, 0}, {2, 1, -1, 0}, {-1, 0, -1, 0}, {0, -1, -1, 0}};
    for (const Case& c : cases) {
        // Every case starts from preset 0, so a refused selection shows as index 0 in bank 0 and
        // nothing is carried over from the case before.
        f.internals->SelectPreset(0);
        f.internals->SelectProgram(c.bank, c.program);
        const int expected = c.index < 0 ? 0 : c.index;
        EXPECT_EQ(manager.GetCurrentPresetIndex(), expected) << c.bank << "/" << c.program;
        EXPECT_EQ(f.internals->GetCurrentBank(), c.currentBank) << c.bank << "/" << c.program;
        // The layout stores a tenth of the global index as gain, so index 10 must give 1.0. This
        // catches a selection that moves the index without loading the file.
        EXPECT_NEAR(f.Param(1), 0.1 * expected, 1e-9) << "the preset's values were loaded";
    }
    // The last case was refused, so the preset selected just before it is still current.
    EXPECT_STREQ(manager.GetCurrentPresetName().GetString(), "F0");
}

TEST(Presets, ProgramChangeFromMIDISelectsAUserBankPreset)
{
    CBankLayout layout;
    CPresetsFixture f(layout.factory.path, layout.user.path);
    f.internals->GetProgramChangeChannel().SetValue(0);
    f.host->Setup(48000.0, 512, false);
    // Controllers 0 and 32 are the high and low parts of the MIDI bank number, here 0 * 128 + 3 =
    // 3. They have to come before the program change, which uses the bank chosen so far. Program 1
    // in bank 3 is 8 + 1 = 9, which is "U2".
    const MIDI::CMIDIEvent events[] = {CTestHost::Message(0xB0, 0, 0), CTestHost::Message(0xB0, 32, 3),
                                       CTestHost::Message(0xC0, 1)};
    f.host->Block(64, events, 3);
    // The selection may finish on another thread after Block() has returned, so the test polls for
    // it. The time limit turns a selection that never comes into a failed check instead of an
    // endless loop.
    const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (f.internals->GetCurrentPresetIndex() != 9 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(f.internals->GetCurrentPresetIndex(), 9);
    EXPECT_STREQ(f.internals->GetCurrentPresetName().GetString(), "U2");
    EXPECT_NEAR(f.Param(1), 0.9, 1e-9);
}

TEST(Presets, EmptySubFolderOpensABankAndDeepFoldersJoinTheirTopBank)
{
    CTempFolder user("user");
    // A preset two levels down gets no bank of its own. It counts in the bank of "A", and comes
    // before "a" because sub-folders are listed ahead of the presets beside them.
    WritePreset(user.path / "A" / "deep" / "x.preset", 0.1);
    WritePreset(user.path / "A" / "a.preset", 0.2);
    fs::create_directories(user.path / "C");
    WritePreset(user.path / "z.preset", 0.3);
    // With no factory folder the user presets start at global index 0, so here user positions and
    // global indexes are the same.
    CPresetsFixture f("", user.path);
    EXPECT_EQ(Names(f.internals->GetUserPresets()), (std::vector<std::string>{"x", "a", "z"}));
    // "A" holds indexes 0 and 1. The empty "C" starts at 2 and so does the bank of the loose
    // presets, which makes the length of "C" 2 - 2 = 0.
    EXPECT_EQ(f.internals->GetUserBankStarts(), (std::vector<int>{0, 2, 2}));

    f.internals->SelectProgram(1, 1);
    EXPECT_EQ(f.internals->GetCurrentPresetIndex(), 1);
    // Bank 2 starts at the same index as bank 3. Looking only at the start would wrongly select
    // "z", so the end of the bank has to be checked as well.
    f.internals->SelectProgram(2, 0);
    EXPECT_EQ(f.internals->GetCurrentPresetIndex(), 1) << "the empty bank has no programs";
    f.internals->SelectProgram(3, 0);
    EXPECT_EQ(f.internals->GetCurrentPresetIndex(), 2);
    // Index 2 is the start of two banks; the current one must be the bank that really holds the
    // preset, not the empty one before it.
    EXPECT_EQ(f.internals->GetCurrentBank(), 3);
}

TEST(Presets, DefaultPresetChoice)
{
    struct Case {
        const char* name;
        std::vector<std::string> factory;
        std::vector<std::string> user;
        std::string expected; // "f:" or "u:" and the path under that folder; empty: none
    };
    // In the second case the preset directly in the factory folder wins because sub-folders are
    // listed first, which puts it behind both "Y/Default" and "Z/Default". The third case shows
    // that a user preset counts only directly in the user folder, and the factory one is used
    // instead.
    const Case cases[] = {
        {"user root wins", {"Default"}, {"Default"}, "u:Default"},
        {"last factory Default wins", {"Z/Default", "Default", "Y/Default"}, {}, "f:Default"},
        {"user Default in a sub-folder does not count", {"Default"}, {"Sub/Default"}, "f:Default"},
        {"names are case-sensitive", {}, {"default"}, ""},
    };
    for (const Case& c : cases) {
        CTempFolder factory("factory");
        CTempFolder user("user");
        // Each file gets its own gain, so the value after loading tells which one was taken. In
        // the second case the files hold 0.1, 0.2 and 0.3 in the order written, and the expected
        // "Default" holds 0.2.
        double gain = 0.1;
        std::map<std::string, double> gains;
        for (const auto& name : c.factory) {
            WritePreset(factory.path / (name + ".preset"), gain);
            gains["f:" + name] = gain;
            gain += 0.1;
        }
        // The gain goes on from the factory presets and does not start again. In the first case
        // the factory file holds 0.1 and the user file 0.2, so the two can be told apart.
        for (const auto& name : c.user) {
            WritePreset(user.path / (name + ".preset"), gain);
            gains["u:" + name] = gain;
            gain += 0.1;
        }
        CPresetsFixture f(factory.path, user.path);
        std::string expectedPath;
        // The first letter picks the folder and substr(2) drops the two-character mark, so
        // "u:Default" becomes Default.preset in the user folder. The test for an empty string is
        // needed because substr(2) throws on one.
        if (!c.expected.empty())
            expectedPath = ((c.expected[0] == 'f' ? factory.path : user.path) / (c.expected.substr(2) + ".preset")).string();
        EXPECT_EQ(f.internals->GetDefaultPresetPath().GetString(), expectedPath) << c.name;

        // 1.5 is neither a stored gain nor the parameter's default of 1.0, so a load that changes
        // nothing cannot pass the check below.
        f.SetParam(1, 1.5);
        // Succeeds even when no default preset exists. The parameters then go back to their own
        // defaults, which is 1.0 for the gain.
        EXPECT_TRUE(f.internals->LoadInitPreset());
        EXPECT_NEAR(f.Param(1), c.expected.empty() ? 1.0 : gains[c.expected], 1e-9) << c.name;
    }
}

TEST(Presets, FactoryDefaultInAFactoryFolderFindsPresetsOfOlderChunks)
{
    struct Case {
        std::vector<std::string> factory;
        int mode;
    };
    // Mode 1 is expected when the one factory default lies in a sub-folder called "Factory
    // Presets". A default directly in the factory folder, a second one in another sub-folder or
    // none at all gives mode 0.
    const Case cases[] = {
        {{"Factory Presets/Default"}, 1},
        {{"Default"}, 0},
        {{"Factory Presets/Default", "Other/Default"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        CTempFolder factory("factory");
        CTempFolder user("user");
        for (const auto& name : c.factory)
            WritePreset(factory.path / (name + ".preset"), 0.5);
        CPresetsFixture f(factory.path, user.path);
        EXPECT_EQ(f.internals->GetOptions().defaultPresetMode, c.mode) << c.factory.size();
        // The chunk below names a file that only the folders of the mode 1 case contain, so the
        // other cases end here.
        if (c.mode != 1)
            continue;
        // A chunk naming the preset relative to the factory folder itself.
        ASSERT_TRUE(ReadChunk(*f.internals, R"(<Preset version="4" currentPresetFilePath="Default.preset" currentPresetFileRoot="0"/>)"));
        // Nothing lies at Default.preset directly under the factory folder. The stored path is
        // found one level down, and from then on the full path of that file is the current one.
        EXPECT_STREQ(f.internals->GetCurrentPresetPath().GetString(),
                     (factory.path / "Factory Presets" / "Default.preset").string().c_str());
        EXPECT_EQ(f.internals->GetCurrentPresetIndex(), 0);
    }
}

TEST(Presets, PreviousAndNextWrapAround)
{
    CBankLayout layout;
    CPresetsFixture f(layout.factory.path, layout.user.path);
    auto& manager = f.internals->GetPresetsManager();
    // Nothing has been selected yet, so the index is -1. Stepping back from there lands on the
    // last of the 5 + 6 = 11 presets, index 10, and the next step forward wraps to 0.
    manager.SelectPreviousPreset();
    EXPECT_EQ(manager.GetCurrentPresetIndex(), 10) << "without a current preset";
    manager.SelectNextPreset();
    EXPECT_EQ(manager.GetCurrentPresetIndex(), 0);
    manager.SelectPreviousPreset();
    EXPECT_EQ(manager.GetCurrentPresetIndex(), 10);
    EXPECT_EQ(f.internals->GetCurrentBank(), 3);

    CTempFolder empty("empty");
    // With both lists empty there is nothing to wrap to, so stepping either way must leave the
    // index at -1.
    CPresetsFixture none("", empty.path);
    none.internals->SelectNextPreset();
    none.internals->SelectPreviousPreset();
    EXPECT_EQ(none.internals->GetCurrentPresetIndex(), -1) << "no preset to select";
}

TEST(Presets, SavedPresetsLoadBackWithEveryValue)
{
    CTempFolder user("user");
    CTempFolder elsewhere("elsewhere");
    CPresetsFixture f("", user.path);
    auto& midi = f.internals->GetMIDIController();
    auto& manager = f.internals->GetPresetsManager();

    f.SetParam(1, 0.25);
    f.SetParam(2, 7.0);
    f.internals->GetInputStrings().GetElement(0)->SetValue("saved");
    // The stored controller settings count only while this flag is off. With it on, reading takes
    // the default settings instead, and the channel and number set below would not come back.
    f.internals->GetMIDIInputDefault().SetValue(false);
    midi.GetInputSettings().GetItem(1)->SetChannel(3);
    midi.GetInputSettings().GetItem(1)->SetControlNumber(20);
    midi.GetInputSettings().GetItem(1)->SetMIDIEnabled(true);
    f.internals->GetProgramChangeChannel().SetValue(5);
    midi.GetNextPresetTrigger().SetControlNumber(30);

    const std::string path = (user.path / "Mine.preset").string();
    // A successful save also makes the file the current preset and puts it in the user list,
    // without a separate rescan by the caller.
    ASSERT_TRUE(manager.SavePresetFile(path.c_str(), nullptr));
    EXPECT_EQ(manager.GetCurrentPresetIndex(), 0);
    EXPECT_STREQ(manager.GetCurrentPresetName().GetString(), "Mine");
    EXPECT_STREQ(manager.GetCurrentPresetPath().GetString(), path.c_str());
    EXPECT_EQ(Names(manager.GetUserPresets()), (std::vector<std::string>{"Mine"}));
    // Needs xmllint on the path; exit code 0 means the file is well-formed. The single quotes keep
    // a path with spaces together as one shell argument.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);

    // The values are moved away from what was saved, so that finding 0.25, 7.0 and "saved" again
    // can only come from the file.
    f.SetParam(1, 1.75);
    f.SetParam(2, 50.0);
    f.internals->GetInputStrings().GetElement(0)->SetValue("changed");
    f.internals->GetMIDIInputDefault().SetValue(true);
    midi.GetInputSettings().GetItem(1)->SetChannel(9);
    f.internals->GetProgramChangeChannel().SetValue(7);
    midi.GetNextPresetTrigger().SetControlNumber(31);

    ASSERT_TRUE(manager.LoadPresetFile(path.c_str(), nullptr));
    EXPECT_DOUBLE_EQ(f.Param(1), 0.25);
    EXPECT_DOUBLE_EQ(f.Param(2), 7.0);
    EXPECT_EQ(f.Label(), "saved");
    EXPECT_FALSE(f.internals->GetMIDIInputDefault().GetValue());
    EXPECT_EQ(midi.GetInputSettings().GetItem(1)->GetChannel(), 3);
    EXPECT_EQ(midi.GetInputSettings().GetItem(1)->GetControlNumber(), 20);
    EXPECT_TRUE(midi.GetInputSettings().GetItem(1)->IsMIDIEnabled());
    // These two belong to the setup of the plug-in and not to a sound, so an ordinary preset file
    // does not carry them. They keep the values set after the save, 7 and 31, and do not return to
    // 5 and 30.
    EXPECT_EQ(f.internals->GetProgramChangeChannel().GetValue(), 7) << "a preset leaves the program change channel";
    EXPECT_EQ(midi.GetNextPresetTrigger().GetControlNumber(), 31) << "and the preset triggers";

    // The default preset holds them ("Init").
    ASSERT_TRUE(manager.SaveDefaultPreset());
    // The list is sorted by name, so "Default" goes ahead of "Mine" and takes index 0.
    EXPECT_EQ(Names(manager.GetUserPresets()), (std::vector<std::string>{"Default", "Mine"}));
    // Channel and trigger are changed once more, so 7 and 31 can return only from the default
    // preset, which stores both.
    f.internals->GetProgramChangeChannel().SetValue(2);
    midi.GetNextPresetTrigger().SetControlNumber(40);
    f.SetParam(1, 0.5);
    EXPECT_TRUE(manager.LoadInitPreset());
    EXPECT_EQ(f.internals->GetProgramChangeChannel().GetValue(), 7);
    EXPECT_EQ(midi.GetNextPresetTrigger().GetControlNumber(), 31);
    EXPECT_DOUBLE_EQ(f.Param(1), 0.25);
    EXPECT_EQ(manager.GetCurrentPresetIndex(), 0);
    EXPECT_STREQ(manager.GetCurrentPresetName().GetString(), "Default");

    // Removes the file, the remembered default path and the list entry together; the checks below
    // look at each of the three.
    manager.DeleteDefaultPreset();
    EXPECT_FALSE(fs::exists(user.path / "Default.preset"));
    EXPECT_STREQ(f.internals->GetDefaultPresetPath().GetString(), "");
    EXPECT_EQ(Names(manager.GetUserPresets()), (std::vector<std::string>{"Mine"}));

    // Outside both folders: current, but in no list.
    const std::string outside = (elsewhere.path / "Out.preset").string();
    ASSERT_TRUE(manager.SavePresetFile(outside.c_str(), nullptr));
    // An index exists only for listed presets, so a file elsewhere gives -1 while its name and
    // path are still reported.
    EXPECT_EQ(manager.GetCurrentPresetIndex(), -1);
    EXPECT_STREQ(manager.GetCurrentPresetName().GetString(), "Out");
    // The log is not cleared in this test, so this covers every save and load above.
    EXPECT_FALSE(HasError(f.log));
}

TEST(Presets, ASaveIntoAFullDiskKeepsTheOldPreset)
{
    CTempFolder user("user");
    CPresetsFixture f("", user.path);
    auto& manager = f.internals->GetPresetsManager();
    const std::string path = (user.path / "Mine.preset").string();
    f.SetParam(1, 0.25);
    ASSERT_TRUE(manager.SavePresetFile(path.c_str(), nullptr));
    // Keeps the exact bytes, so the check after the failed save also notices a file that was only
    // partly overwritten.
    const std::string saved = CorvelTest::ReadWholeFile(path);

    f.SetParam(1, 1.75);
    {
        // Sixteen bytes are far too few for a preset, so the save fails part of the way through
        // writing. The braces end the limit before the files are read again.
        CorvelTest::CFileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.IsValid());
        // The captured text is thrown away; capturing only keeps the expected error output of the
        // failing save out of the test report.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(manager.SavePresetFile(path.c_str(), nullptr));
        testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(HasError(f.log));
    EXPECT_EQ(CorvelTest::ReadWholeFile(path), saved);
    // The parameter still stands at 1.75 from before the failed save, so 0.25 shows that the old
    // file can be loaded as before.
    ASSERT_TRUE(manager.LoadPresetFile(path.c_str(), nullptr));
    EXPECT_DOUBLE_EQ(f.Param(1), 0.25);
}

TEST(Presets, UnreadablePresetsAreRefusedAndChangeNothing)
{
    CTempFolder user("user");
    CPresetsFixture f("", user.path);
    auto& manager = f.internals->GetPresetsManager();
    const fs::path good = user.path / "Good.preset";
    WritePreset(good, 0.5);
    ASSERT_TRUE(manager.LoadPresetFile(good.string().c_str(), nullptr));

    const fs::path truncated = user.path / "Truncated.preset";
    // The root element is never closed, yet a gain of 0.9 appears before the end. A reader that
    // applied values while parsing would leave 0.9 instead of 0.5.
    std::ofstream(truncated) << "<Preset version=\"4\"><inputParams count=\"3\" p0=\"0\" p1=\"0.9\" p2=\"1\"/>";
    const fs::path huge = user.path / "Huge.preset";
    std::ofstream(huge) << "<Preset/>";
    // Grows the file to 17 * 1,048,576 = 17,825,792 bytes. The added part reads as zero bytes
    // after a root element that is complete in itself.
    fs::resize_file(huge, 17u * 1024u * 1024u);
    const fs::path notXml = user.path / "Binary.preset";
    // The length is given because the text starts with a null byte, which would otherwise end it
    // at once. Three control bytes and seven letters make 10.
    std::ofstream(notXml) << std::string("\0\x01\x02garbage", 10);
    // Besides the three damaged files the list holds a path that does not exist and the folder
    // itself, which can be named but not read as a file.
    for (const fs::path& bad : {truncated, huge, notXml, user.path / "Missing.preset", user.path}) {
        f.log.Clear();
        EXPECT_FALSE(manager.LoadPresetFile(bad.string().c_str(), nullptr)) << bad;
        EXPECT_TRUE(HasError(f.log)) << bad;
        EXPECT_DOUBLE_EQ(f.Param(1), 0.5) << bad;
        // A refused load must also leave the path and name of the current preset alone, since a
        // later chunk would store them.
        EXPECT_STREQ(manager.GetCurrentPresetPath().GetString(), good.string().c_str()) << bad;
        EXPECT_STREQ(manager.GetCurrentPresetName().GetString(), "Good") << bad;
    }
}

TEST(PresetsState, ChunkEntriesAndOrderPerContext)
{
    CTempFolder user("user");
    auto* gui = new CTestGUI();
    CPresetsFixture f("", user.path, gui);
    // Turning the input default off makes the chunk carry MIDIInputSettings. The output flag is
    // left as it is, and no matching output entry is expected.
    f.internals->GetMIDIInputDefault().SetValue(false);

    // The lists are compared as whole vectors, so the order of the entries is part of the format
    // being checked.
    const std::vector<std::string> allValues = {"version", "progName", "currentPresetFilePath", "currentPresetFileRoot",
                                                "MIDIInputDefault", "MIDIOutputDefault", "MIDIProgramChangeChannel"};
    const std::vector<std::string> allObjects = {"MIDIInputSettings", "MIDINextPresetSetting", "MIDIPrevPresetSetting",
                                                 "inputParams", "inputStrings", "model", "GUI"};
    struct Case {
        const char* context;
        std::vector<std::string> values;
        std::vector<std::string> objects;
    };
    // The null context is the chunk for the host. "Preset" leaves out whatever describes the
    // instance and not the sound: program name, current preset, program change channel and the two
    // preset triggers.
    const Case cases[] = {
        {nullptr, allValues, allObjects},
        {"Preset", {"version", "MIDIInputDefault", "MIDIOutputDefault"}, {"MIDIInputSettings", "inputParams", "inputStrings", "model", "GUI"}},
        {"Init", allValues, allObjects},
        {"Undo", allValues, allObjects},
    };
    const fs::path file = user.path / "chunk.xml";
    for (const Case& c : cases) {
        const std::string chunk = PrintChunk(*f.internals, c.context);
        const CChunkEntries entries = ListEntries(chunk);
        const char* name = c.context ? c.context : "host";
        EXPECT_EQ(entries.root, "Preset") << name;
        EXPECT_EQ(entries.values, c.values) << name;
        EXPECT_EQ(entries.objects, c.objects) << name;
        // The temporary stream is closed at the end of this statement, so xmllint on the next line
        // sees the complete file.
        std::ofstream(file) << chunk;
        EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0) << name;
    }
    const std::string host = PrintChunk(*f.internals);
    EXPECT_EQ(RootAttribute(host, "version"), "4");
    EXPECT_EQ(RootAttribute(host, "progName"), "Default Settings");
    EXPECT_EQ(RootAttribute(host, "currentPresetFilePath"), "");
    EXPECT_EQ(RootAttribute(host, "currentPresetFileRoot"), "-1");
}

TEST(PresetsState, ChunkReadIntoAFreshInstanceIsWrittenAgainByteForByte)
{
    CTempFolder user("user");
    auto* sourceGUI = new CTestGUI();
    CPresetsFixture source("", user.path, sourceGUI);
    source.SetParam(1, 0.3);
    source.SetParam(2, 12.5);
    // Quotes, an ampersand and angle brackets have to be escaped in an XML attribute; a missing or
    // doubled escape would show up as a different second chunk.
    source.internals->GetInputStrings().GetElement(0)->SetValue("round & \"trip\" <x>");
    source.internals->GetMIDIInputDefault().SetValue(false);
    source.internals->GetMIDIOutputDefault().SetValue(false);
    source.internals->GetMIDIController().GetOutputSettings().GetItem(0)->SetControlNumber(77);
    source.internals->GetProgramChangeChannel().SetValue(3);
    source.internals->GetMIDIController().GetPreviousPresetTrigger().SetMIDIEnabled(true);
    sourceGUI->zoom = 150;
    fs::create_directories(user.path / "Sub");
    // Saving makes this preset current, so the chunks that store a preset path have a real one
    // inside a sub-folder to carry over.
    ASSERT_TRUE(source.internals->SavePresetFile((user.path / "Sub" / "p.preset").string().c_str(), nullptr));

    // The cast gives all three elements one type; a plain nullptr beside string literals would
    // leave the type of the list undecided.
    for (const char* context : {static_cast<const char*>(nullptr), "Preset", "Undo"}) {
        const std::string first = PrintChunk(*source.internals, context);
        auto* gui = new CTestGUI();
        // The copy works on the same user folder, so the stored relative path leads to the same
        // file and is written out the same way again.
        CPresetsFixture copy("", user.path, gui);
        ASSERT_TRUE(ReadChunk(*copy.internals, first, context));
        EXPECT_EQ(PrintChunk(*copy.internals, context), first) << (context ? context : "host");
        EXPECT_EQ(gui->zoom, 150);
        // One read must tell the GUI exactly once that a restore begins and once that it ends,
        // whatever the context.
        EXPECT_EQ(gui->restoresBegun, 1);
        EXPECT_EQ(gui->restoresEnded, 1);
    }
}

TEST(PresetsState, PresetPathIsStoredRelativeToItsRoot)
{
    CTempFolder factoryA("factoryA");
    CTempFolder userA("userA");
    CTempFolder factoryB("factoryB");
    CTempFolder userB("userB");
    CTempFolder elsewhere("elsewhere");
    for (const fs::path& folder : {userA.path, userB.path})
        WritePreset(folder / "Sub" / "p.preset", 0.4);
    // Exists only in the second user folder and sorts ahead of "p", so the same preset has a
    // different index there. An index taken over from the first instance would be wrong.
    WritePreset(userB.path / "Sub" / "a.preset", 0.2);
    for (const fs::path& folder : {factoryA.path, factoryB.path})
        WritePreset(folder / "Fac" / "q.preset", 0.6);
    WritePreset(factoryB.path / "First.preset", 0.1);
    WritePreset(elsewhere.path / "o.preset", 0.7);

    struct Case {
        fs::path loaded;
        std::string storedPath;
        std::string storedRoot;
        fs::path expectedInB;
        int expectedIndexInB; // factory B holds 2 presets
    };
    // Root 1 stands for the user folder, 0 for the factory folder and -1 for a full path. In the
    // first case the second instance lists q, First, a and p, which puts "p" at index 3; in the
    // first instance it was 1. A file outside both folders stays current by its full path but has
    // no index.
    const Case cases[] = {
        {userA.path / "Sub" / "p.preset", "Sub/p.preset", "1", userB.path / "Sub" / "p.preset", 3},
        {factoryA.path / "Fac" / "q.preset", "Fac/q.preset", "0", factoryB.path / "Fac" / "q.preset", 0},
        {elsewhere.path / "o.preset", (elsewhere.path / "o.preset").string(), "-1", elsewhere.path / "o.preset", -1},
    };
    for (const Case& c : cases) {
        CPresetsFixture a(factoryA.path, userA.path);
        ASSERT_TRUE(a.internals->LoadPresetFile(c.loaded.string().c_str(), nullptr));
        const std::string chunk = PrintChunk(*a.internals);
        EXPECT_EQ(RootAttribute(chunk, "currentPresetFilePath"), c.storedPath);
        EXPECT_EQ(RootAttribute(chunk, "currentPresetFileRoot"), c.storedRoot);

        // The second instance has other folders, as on another computer. It joins the relative
        // path to its own root and looks the index up again.
        CPresetsFixture b(factoryB.path, userB.path);
        ASSERT_TRUE(ReadChunk(*b.internals, chunk));
        EXPECT_STREQ(b.internals->GetCurrentPresetPath().GetString(), c.expectedInB.string().c_str());
        EXPECT_EQ(b.internals->GetCurrentPresetIndex(), c.expectedIndexInB) << c.storedPath;
        EXPECT_EQ(b.internals->GetCurrentPresetName().GetString(), c.loaded.stem().string());
    }
}

TEST(PresetsState, HostileChunksAreRefusedEntryByEntry)
{
    CTempFolder user("user");
    WritePreset(user.path / "Sub" / "p.preset", 0.4);
    CPresetsFixture f("", user.path);
    auto& midi = f.internals->GetMIDIController();
    const std::string current = (user.path / "Sub" / "p.preset").string();
    ASSERT_TRUE(f.internals->LoadPresetFile(current.c_str(), nullptr));
    f.internals->GetProgramChangeChannel().SetValue(2);
    midi.GetInputSettings().GetItem(1)->SetControlNumber(12);

    // Holds counts far beyond the entries present, a channel and a controller number outside their
    // ranges, a value that is no number and one too large for a double. The counts must not decide
    // how much is read or allocated.
    const std::string common = R"( version="4" MIDIInputDefault="0" MIDIOutputDefault="1">)"
                               R"(<MIDIInputSettings settingCount="2147483647"><setting1 channel="999" number="-5"/></MIDIInputSettings>)"
                               R"(<inputParams count="99999999" p0="0" p1="abc" p2="1e999"/></Preset>)";
    struct Case {
        const char* name;
        std::string attributes;
    };
    // The second path goes down one folder and up two, so it ends above the user folder although
    // it begins inside it. In the third case the path is valid and only the channel is refused.
    const Case cases[] = {
        {"path climbing out of the user folder",
         R"(currentPresetFilePath="../../../../etc/passwd" currentPresetFileRoot="1" MIDIProgramChangeChannel="2")"},
        {"path climbing out after a folder",
         R"(currentPresetFilePath="Sub/../../x.preset" currentPresetFileRoot="1" MIDIProgramChangeChannel="2")"},
        {"program change channel out of range",
         R"(currentPresetFilePath="Sub/p.preset" currentPresetFileRoot="1" MIDIProgramChangeChannel="99")"},
    };
    for (const Case& c : cases) {
        f.log.Clear();
        // Reading succeeds as a whole: a bad entry is logged and dropped, and does not make the
        // rest of the chunk fail.
        EXPECT_TRUE(ReadChunk(*f.internals, "<Preset " + c.attributes + common)) << c.name;
        EXPECT_TRUE(HasError(f.log)) << c.name;
        EXPECT_STREQ(f.internals->GetCurrentPresetPath().GetString(), current.c_str()) << c.name;
        EXPECT_EQ(f.internals->GetProgramChangeChannel().GetValue(), 2) << c.name;
        EXPECT_EQ(midi.GetInputSettings().GetItem(1)->GetControlNumber(), 12) << c.name;
        EXPECT_EQ(midi.GetInputSettings().GetItem(1)->GetChannel(), 0) << c.name;
        const double gain = f.Param(1);
        // The exact value is left open; it only has to stay in the parameter's range. A NaN would
        // fail too, because both comparisons are false for it.
        EXPECT_TRUE(gain >= 0.0 && gain <= 2.0) << c.name;
    }
}

TEST(PresetsState, ReadingRules)
{
    CTempFolder user("user");
    CPresetsFixture f("", user.path);
    auto& defaults = f.settings.GetDefaultSettings();
    defaults.SetProgramChangeChannel(4);
    auto& midi = f.internals->GetMIDIController();
    // Taken before anything is changed, so it can be compared after the read further down.
    const int defaultNumber = midi.GetInputSettings().GetItem(1)->GetControlNumber();
    f.internals->GetInputStrings().GetElement(0)->SetValue("kept?");

    // Without "version": the parameters are read, the strings go back to their defaults; no
    // program change channel: the default settings' one.
    ASSERT_TRUE(ReadChunk(*f.internals, R"(<State MIDIInputDefault="1"><inputParams count="3" p0="0" p1="0.7" p2="2"/>)"
                                        R"(<inputStrings count="1" s0="ignored"/></State>)"));
    EXPECT_DOUBLE_EQ(f.Param(1), 0.7);
    EXPECT_EQ(f.Label(), "none");
    EXPECT_EQ(f.internals->GetProgramChangeChannel().GetValue(), 4);

    // "MIDIInputDefault" true takes the default settings even beside stored settings.
    midi.GetInputSettings().GetItem(1)->SetControlNumber(99);
    ASSERT_TRUE(ReadChunk(*f.internals, R"(<Preset version="4" MIDIInputDefault="1">)"
                                        R"(<MIDIInputSettings settingCount="3"><setting1 number="55"/></MIDIInputSettings></Preset>)"));
    EXPECT_EQ(midi.GetInputSettings().GetItem(1)->GetControlNumber(), defaultNumber);

    // An incremental stream holding only parameters changes only the parameters it names.
    f.internals->GetInputStrings().GetElement(0)->SetValue("stays");
    f.SetParam(1, 0.3);
    f.internals->GetMIDIInputDefault().SetValue(false);
    f.internals->GetProgramChangeChannel().SetValue(6);
    // The last argument marks the stream as incremental, so entries it lacks are left alone. The
    // full read above set a missing channel to the default 4; here it stays at 6.
    ASSERT_TRUE(ReadChunk(*f.internals, R"(<Preset><inputParams p2="9"/></Preset>)", "Undo", true));
    EXPECT_DOUBLE_EQ(f.Param(1), 0.3);
    EXPECT_DOUBLE_EQ(f.Param(2), 9.0);
    EXPECT_EQ(f.Label(), "stays");
    EXPECT_FALSE(f.internals->GetMIDIInputDefault().GetValue());
    EXPECT_EQ(f.internals->GetProgramChangeChannel().GetValue(), 6);
}

TEST(PresetsGUIConnections, RecordIsFilledByTheHostConnections)
{
    CTempFolder user("user");
    auto* gui = new CTestGUI();
    Corvel::Audio::Plugin::CPluginOptions options;
    // The CPU meter and the idle command are optional, and the record offers each only if its
    // option is set. The plain fixture further down gets null for both.
    options.cpuMeter = true;
    options.idleAppliesPendingChanges = true;
    CPresetsFixture f("", user.path, gui, options);
    const auto& record = f.internals->GetGUIConnections();
    // Addresses are compared because the GUI and the model must point at the one record of the
    // instance and not at copies that could go out of date.
    EXPECT_EQ(gui->connections, &record);
    EXPECT_EQ(f.internals->GetModel().GetGUIConnections(), &record);
    EXPECT_STREQ(record.GetPluginFormat(), "VST3");
    EXPECT_EQ(record.GetInputParams(), &f.host->inputParams);
    EXPECT_EQ(record.GetOutputParams(), &f.host->outputParams);
    EXPECT_EQ(record.GetInputStrings(), &f.internals->GetInputStrings());
    EXPECT_EQ(record.GetPresetsManager(), &f.internals->GetPresetsManager());
    // The cast selects the base class that the record returns, so both sides compare the same part
    // of the object.
    EXPECT_EQ(record.GetState(), static_cast<Corvel::Serialization::ISerializable*>(f.internals.get()));
    EXPECT_EQ(record.GetDataPath(), &f.settings.GetDataPath());
    EXPECT_EQ(record.GetMIDIProgramChangeChannel(), &f.internals->GetProgramChangeChannel());
    EXPECT_STREQ(record.GetProductInfo()->GetName(), "Gain");
    EXPECT_NE(record.GetCpuMeter(), nullptr);
    EXPECT_NE(record.GetIdleCommand(), nullptr);
    EXPECT_EQ(record.GetDSPStatePropertyFactory(), nullptr) << "the gain filter has no DSP state";
    EXPECT_EQ(record.GetDSPRunControl(), nullptr);
    EXPECT_TRUE(record.GetPluginOptions().cpuMeter);

    CPresetsFixture plain("", user.path);
    EXPECT_EQ(plain.internals->GetGUIConnections().GetCpuMeter(), nullptr);
    EXPECT_EQ(plain.internals->GetGUIConnections().GetIdleCommand(), nullptr);

    Corvel::Audio::Plugin::CGUIConnections copy;
    copy.CopyFrom(&record);
    EXPECT_EQ(copy.GetInputParams(), record.GetInputParams());
    EXPECT_TRUE(copy.GetPluginOptions().idleAppliesPendingChanges);
    // Copying from null is allowed and puts the record back to its initial state: null pointers,
    // an empty format and default options, with a history size of 128.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.GetInputParams(), nullptr);
    EXPECT_EQ(copy.GetModel(), nullptr);
    EXPECT_STREQ(copy.GetPluginFormat(), "");
    EXPECT_EQ(copy.GetPluginOptions().historySize, 128);
    EXPECT_FALSE(copy.GetPluginOptions().cpuMeter);

    // Longer than the record keeps: of 300 characters the first 255 remain, and the text is cut
    // without an error.
    const std::string longFormat(300, 'x');
    Corvel::Audio::Plugin::CGUIConnections source;
    source.SetPluginFormat(longFormat.c_str());
    copy.CopyFrom(&source);
    EXPECT_EQ(std::string(copy.GetPluginFormat()), longFormat.substr(0, 255));
}

TEST(PresetsThreads, SwitchingSavingAndStateFromSeveralThreads)
{
    CBankLayout layout;
    CPresetsFixture f(layout.factory.path, layout.user.path);
    auto& manager = f.internals->GetPresetsManager();
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        // The banks run from 0 to 3 and the programs from 0 to 2, so refused pairs are mixed in:
        // bank 2 has a single preset, and programs 1 and 2 there select nothing.
        for (int i = 0; i < 40; ++i)
            f.internals->SelectProgram(i % 4, i % 3);
    });
    std::thread stepper([&] {
        for (int i = 0; i < 40; ++i)
            i % 2 ? manager.SelectNextPreset() : manager.SelectPreviousPreset();
    });
    std::thread reader([&] {
        while (!stop.load()) {
            PrintChunk(*f.internals);
            manager.GetCurrentPresetName();
            // Walking the user list takes several calls, and a save can rebuild the list between
            // them. The lock keeps it still for the whole walk and is released at the end of each
            // pass.
            System::CScopedLock lock(f.internals->GetPresetsLock());
            Names(manager.GetUserPresets());
        }
    });
    const std::string saved = (layout.user.path / "Saved.preset").string();
    // The same file is saved five times, so it must be listed only once; a longer list at the end
    // would mean that a repeated save adds a second entry.
    for (int i = 0; i < 5; ++i)
        manager.SavePresetFile(saved.c_str(), nullptr);
    // The reader is stopped only after the other two have finished, so it overlaps all of their
    // work.
    switcher.join();
    stepper.join();
    stop.store(true);
    reader.join();
    const int index = manager.GetCurrentPresetIndex();
    // There are now 5 + 7 = 12 presets. Which one is current depends on timing, so any index from
    // 0 to 11 is accepted, and so is -1.
    EXPECT_TRUE(index >= -1 && index < 12);
    EXPECT_EQ(manager.GetUserPresets().GetCount(), 7);
}

} // namespace
