// The global settings through the settings dialog: copies edited in the dialog reach the default
// settings and the global preferences file only after Ok; Cancel leaves both as they were.

#include "audio/plugin/dialogs/GlobalSettingsEditor.h"
#include "DialogsTestSupport.h"

#include "audio/dsp/CoreDSPFilter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Corvel;
using namespace DialogsTesting;
using Audio::Plugin::CAudioPluginDefaultSettings;
using Audio::Plugin::CGlobalSettingsEditor;
using Audio::Plugin::CPluginSettingsDialog;

namespace {

namespace fs = std::filesystem;

// Only the preferences file and the skins matter here.
class CPreferencesPaths : public Audio::Plugin::IAudioPluginDataPath {
public:
    // The path is kept as a string member because GetGlobalPreferencesFile hands out its c_str(),
    // which has to stay valid after the call. The "prefs" folder is not created here, and the
    // fixture makes only the root, so the save after Ok has to create it.
    explicit CPreferencesPaths(const fs::path& root) : m_preferences((root / "prefs" / "global.pref").string()) {}
    const char* GetModelFile() const override { return ""; }
    const char* GetSharedModelFile() const override { return ""; }
    const char* GetGlobalModelFile() const override { return ""; }
    const char* GetManualFile() const override { return ""; }
    const char* GetAboutFile() const override { return ""; }
    const char* GetDefaultSkinFile() const override { return "/factory/Skins/default.xml"; }
    const char* GetDataFolder() const override { return ""; }
    const char* GetFactoryPresetsFolder() const override { return ""; }
    const char* GetSkinsFolder() const override { return "/factory/Skins/"; }
    const char* GetLegalFolder() const override { return ""; }
    const char* GetGlobalPreferencesFile() const override { return m_preferences.c_str(); }
    const char* GetUserPreferencesFolder() const override { return ""; }
    const char* GetUserDataFolder() const override { return ""; }
    const char* GetUserPresetsFolder() const override { return ""; }
    const char* GetUserSkinsFolder() const override { return ""; }
    const char* GetPluginIdentifier() const override { return ""; }

    std::string m_preferences;
};

struct CGlobalFixture {
    // The process id in the folder name keeps test runs that go on side by side apart. The editor
    // is constructed while both parameter lists are still empty; the body fills them before the
    // first Run.
    CGlobalFixture()
        : root(fs::temp_directory_path() / ("settings-editor-" + std::to_string(::getpid()))), paths(root), defaults(paths),
          editor(defaults, message, inputs, outputs)
    {
        // A folder left by an earlier process with the same id would bring its preferences file
        // along, so it goes first. A missing folder is no error for remove_all.
        fs::remove_all(root);
        fs::create_directories(root);
        Audio::DSP::CParamInfos inputInfos, outputInfos;
        // The counts match the parameters added below, two inputs and one output.
        inputInfos.Resize(2);
        outputInfos.Resize(1);
        for (int i = 0; i < 2; ++i) {
            AddParam(inputs, i == 0 ? "Gain" : "Cutoff", 0.0, 2.0);
            inputInfos[i].SetMax(2.0);
        }
        AddParam(outputs, "Peak", 0.0, 1.0);
        // This is the value the Cancel round expects to find again, so Init must leave it as it
        // is.
        defaults.SetDefaultOutputRefreshRate(20.0);
        defaults.Init(inputInfos, outputInfos);
    }
    ~CGlobalFixture() { fs::remove_all(root); }
    // A missing file gives an empty text rather than an error: the stream does not open and
    // nothing is copied.
    std::string File() const
    {
        std::ifstream in(paths.m_preferences);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of the members matters: paths is built from root, defaults from paths, and editor
    // from everything above it. Destruction runs the other way round, so the editor goes before
    // what it was given.
    fs::path root;
    CPreferencesPaths paths;
    CAudioPluginDefaultSettings defaults;
    Audio::Plugin::CMIDICCMessage message;
    CParams inputs, outputs;
    CGlobalSettingsEditor editor;
};

} // namespace

TEST(GlobalSettingsEditor, OkAppliesAndSavesCancelChangesNothing)
{
    CGlobalFixture f;
    // Cancel has to come first. Both rounds share one fixture, so a file or a rate left by Ok
    // would make the Cancel checks fail.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Ok" : "Cancel");
        bool saved = false;
        const bool accepted = f.editor.Run(nullptr, "Tone Shaper", true, saved, [&](CPluginSettingsDialog& d) {
            EXPECT_EQ(W::GetWindowText(d.GetHandle()), "Tone Shaper Global Settings");
            // The first opening starts on page 0 and its steps end on page 2, so the second starts
            // on 2, although the first was cancelled.
            EXPECT_EQ(d.GetTabWidget().GetSelectedIndex(), ok ? 2 : 0) << "the page of the last opening";
            d.SelectTab(0);
            W::ProcessMessages();
            // A failed ASSERT leaves only this lambda, so no button would be clicked, and the
            // checks after Run would still be made.
            ASSERT_NE(d.GetGeneralPane().GetRateBox(), nullptr);
            TypeInto(d.GetHandle(), *d.GetGeneralPane().GetRateBox(), "35");
            EXPECT_STREQ(d.GetGeneralPane().GetRateBox()->GetText(), "35");
            EXPECT_EQ(d.GetGeneralPane().GetRateBox()->GetControl().GetParam()->GetValue(), 35.0);
            d.SelectTab(2);
            W::ProcessMessages();
            // The value goes in through the control's parameter instead of the keyboard; 77 is
            // what the check after Run looks for.
            d.GetOutputPane().GetRow(0).number->GetControl().GetParam()->SetValue(77);
            ClickWidget(d.GetHandle(), ok ? d.GetOkButton() : d.GetCancelButton());
        });
        EXPECT_EQ(accepted, ok);
        EXPECT_EQ(saved, ok);
        EXPECT_DOUBLE_EQ(f.defaults.GetOutputRefreshRate(), ok ? 35.0 : 20.0);
        // A fresh object of one item, to match the single output, is filled from the default
        // settings, so the check does not read the dialog's copy.
        Audio::Plugin::CMIDICCSettings outputs(1);
        f.defaults.GetOutputCCSettings(outputs);
        EXPECT_EQ(outputs.GetItem(0)->GetControlNumber() == 77, ok);
        EXPECT_EQ(fs::exists(f.paths.m_preferences), ok) << "written only after Ok";
    }
    EXPECT_NE(f.File().find("GlobalSettings"), std::string::npos);
}
