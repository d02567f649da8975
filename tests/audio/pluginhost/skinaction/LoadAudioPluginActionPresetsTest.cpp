// The "Load Preset..." and "Save Preset As..." items of the plug-in menu: the file dialogs they
// open (a fake zenity answers) and the hosted plug-in's preset file loader and saver.

#include "SlotActionTestSupport.h"
#include "gui/FileDialogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace SlotActionTesting;

// Runs a connected plug-in slot against a fake file dialog and a fake plug-in, then compares the
// arguments the dialog was given with the paths the plug-in recorded. A test sets the dialog's
// reply, asks the slot to open or save a preset, and waits for the dialogs before reading either
// side. The reply stays in force until the next one is set, and the slot remembers the last preset
// path, so the steps of a test build on each other and their order matters.
bool HasArgument(const std::vector<std::string>& arguments, const std::string& argument)
{
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

class LoadAudioPluginActionPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps only a bare pointer for inspection and never deletes the plug-in; the
        // value put into the model holds it.
        plugin = new CPresetFilesPlugin;
        model.Property("dsp.input_property1").SetValue(CHeldPluginValue(plugin));
        existing = zenity.Folder() + "/Warm.fxp";
        // The file has to exist on disk, because a remembered path is proposed only while its file
        // is there.
        std::ofstream(existing) << "preset";
    }

    CFakeZenity zenity;
    CSlotModel model;
    CPresetFilesPlugin* plugin = nullptr;
    std::string existing;
};

TEST_F(LoadAudioPluginActionPresets, LoadingProposesTheLastPresetFileOnceOneWasUsed)
{
    CConnectedSlot slot(model, "dsp.input_property1", "1");
    zenity.Answer(existing, 0);
    slot->OpenPresetFile();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    const std::vector<std::string> first = zenity.Arguments();
    EXPECT_TRUE(HasArgument(first, "--title=Open Preset File"));
    // The folder is passed with a trailing slash, which makes zenity start inside it instead of
    // proposing a file name.
    EXPECT_TRUE(HasArgument(first, "--filename=/presets/default/")) << "the loader's default folder";
    EXPECT_TRUE(HasArgument(first, "--file-filter=*.fxp;*.fxb | *.fxp *.fxb"));
    EXPECT_FALSE(HasArgument(first, "--save"));
    ASSERT_EQ(plugin->files.loaded, std::vector<std::string>{existing}) << "a failed load is kept all the same";

    // Both dialogs now propose that file.
    slot->OpenPresetFile();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_TRUE(HasArgument(zenity.Arguments(), "--filename=" + existing));
    slot->SavePresetFileAs();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_TRUE(HasArgument(zenity.Arguments(), "--filename=" + existing));

    // A cancelled dialog changes nothing; a proposed file that went is replaced by the default folder.
    zenity.Answer("", 1);
    slot->OpenPresetFile();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    // Two loads so far, from the first two open dialogs: the save went elsewhere and the cancelled
    // dialog added none.
    EXPECT_EQ(plugin->files.loaded.size(), 2u);
    std::filesystem::remove(existing);
    slot->OpenPresetFile();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_TRUE(HasArgument(zenity.Arguments(), "--filename=/presets/default/"));
}

TEST_F(LoadAudioPluginActionPresets, AnotherPluginForgetsTheLastPresetFile)
{
    CConnectedSlot slot(model, "dsp.input_property1", "1");
    zenity.Answer(existing, 0);
    slot->SavePresetFileAs();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    ASSERT_EQ(plugin->files.saved, std::vector<std::string>{existing});

    auto* other = new CPresetFilesPlugin;
    // Given without a trailing slash, yet expected with one below, so the slash is added when the
    // argument is built.
    other->files.defaultFolder = "/presets/other";
    model.Property("dsp.input_property1").SetValue(CHeldPluginValue(other));
    // The remembered file still exists here, so falling back to the folder can only come from the
    // change of plug-in.
    slot->OpenPresetFile();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_TRUE(HasArgument(zenity.Arguments(), "--filename=/presets/other/"));
    // The reply set at the start still applies, so the new plug-in receives that path.
    EXPECT_EQ(other->files.loaded, std::vector<std::string>{existing});
}

TEST_F(LoadAudioPluginActionPresets, SavingAddsTheFirstPatternsExtensionToANameWithoutOne)
{
    CConnectedSlot slot(model, "dsp.input_property1", "1");
    const struct {
        const char* pattern;
        const char* answer;
        const char* saved;
    } cases[] = {
        {"*.fxp;*.fxb", "/presets/mine/Bright", "/presets/mine/Bright.fxp"},
        {"*.vstpreset", "/presets/mine/Bright", "/presets/mine/Bright.vstpreset"},
        {"", "/presets/mine/Bright", "/presets/mine/Bright"},
        {"*.fxp;*.fxb", "/presets/mine/Bright.fxb", "/presets/mine/Bright.fxb"},
    };
    for (const auto& c : cases) {
        // The slot stays connected while the pattern changes, so the pattern has to be read again
        // for each dialog.
        plugin->files.pattern = c.pattern;
        plugin->files.saved.clear();
        zenity.Answer(c.answer, 0);
        slot->SavePresetFileAs();
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
        const std::vector<std::string> arguments = zenity.Arguments();
        EXPECT_TRUE(HasArgument(arguments, "--title=Save Preset File"));
        EXPECT_TRUE(HasArgument(arguments, "--save"));
        // An empty pattern must leave the filter argument out altogether; rfind from position 0
        // tests for a prefix.
        EXPECT_EQ(std::count_if(arguments.begin(), arguments.end(),
                                [](const std::string& a) { return a.rfind("--file-filter=", 0) == 0; }),
                  *c.pattern ? 1 : 0)
            << c.pattern;
        // "*.fxp;*.fxb" turns "Bright" into "Bright.fxp", while "Bright.fxb" keeps its own
        // extension though it is not the first pattern.
        EXPECT_EQ(plugin->files.saved, std::vector<std::string>{c.saved}) << c.pattern;
    }
}

TEST_F(LoadAudioPluginActionPresets, NoDialogOpensWithoutAHostedPlugin)
{
    CConnectedSlot slot(model, "dsp.input_property1", "1");
    const struct {
        const char* what;
        bool missing;
    } cases[] = {{"a missing plug-in", true}, {"no plug-in", false}};
    for (const auto& c : cases) {
        if (c.missing)
            model.Property("dsp.input_property1").SetValue(CHeldPluginValue());
        else
            model.Property("dsp.input_property1").SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        zenity.Answer(existing, 0);
        slot->OpenPresetFile();
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
        slot->SavePresetFileAs();
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
        // Both commands have run by now, so an empty list covers opening and saving alike.
        EXPECT_TRUE(zenity.Arguments().empty()) << c.what;
    }
}

} // namespace
