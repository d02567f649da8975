// How the load-plug-in action follows its plug-in property: the skin's name, error, loaded and
// bypass objects for a loaded, missing or absent plug-in, the plug-in reference it holds, files the
// user picks, and the load error reports.

#include "audio/pluginhost/support/LoadPluginActionFixture.h"
#include "gui/FileDialogTestSupport.h"

#include "core/desktop/Desktop.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace {

using namespace LoadPluginActionTesting;
using PluginHost::CLoadAudioPluginAction;

// Makes a fake plug-in value for every file it is asked to load, named after the file.
// With missing set, the values reference plug-ins that are not there.
class CFakeFileLoader : public Objects::IDynamicPropertyValueLoader {
public:
    // The loader writes into the list of the factory that made it, so the record outlives the
    // loader, but the factory must outlive both.
    CFakeFileLoader(std::vector<std::string>& loaded, bool missing) : m_loaded(loaded), m_missing(missing) {}
    Objects::IDynamicPropertyValue* LoadValue(const char* path) override
    {
        m_loaded.push_back(path);
        // Takes the part after the last slash: in "/plugins/Echo.fake" that slash is at 8, so the
        // name starts at 9 and is "Echo.fake". Without a slash, npos + 1 wraps to 0 and the whole
        // path becomes the name.
        const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        return new CFakeHostedValue(name.c_str(), !m_missing);
    }

private:
    std::vector<std::string>& m_loaded;
    bool m_missing;
};

// The plug-in property's descriptor factory: loaders by name, as a skin declares them.
class CLoaderFactory : public Runtime::IClonableNamedObjectsFactory {
public:
    // The loader names that CreateObject knows, in the form extension plus "_file_loader". Tests
    // replace or extend the list to decide which extensions can load.
    std::vector<std::string> names{"fake_file_loader"};
    std::vector<std::string> loaded;
    bool missing = false;

    void* CreateObject(const char* name, const char* interfaceId, void*) override
    {
        if (!Runtime::Detail::SameGuid(interfaceId, Guids::kIDynamicPropertyValueLoader))
            return nullptr;
        // The comparison is exact, so an upper-case extension finds its loader only if the action
        // has lowered it first. The result is cast to the interface before it becomes a void
        // pointer, since the caller can cast it back to that interface type only.
        for (const std::string& known : names)
            if (known == name)
                return static_cast<Objects::IDynamicPropertyValueLoader*>(new CFakeFileLoader(loaded, missing));
        return nullptr;
    }
    bool DestroyObject(void*, const char*) override { return false; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    // The copy has its own loaded list. Files loaded through a clone are recorded there and not in
    // the original that a test looks at.
    IClonableNamedObjectsFactory* Clone() const override { return new CLoaderFactory(*this); }
};

class LoadAudioPluginActionLoading : public CLoadPluginActionFixture {
protected:
    struct SShown {
        std::string name;
        double loaded, error, bypass;
    };
    // The display name of the plug-in value the property holds.
    std::string CurrentValueName()
    {
        // The property hands out a const value while the interface pointer used here is not const,
        // hence the cast; the name is only read. A value that is no plug-in value gives an empty
        // string.
        auto& value = const_cast<Objects::IDynamicPropertyValue&>(PluginProperty().GetValue());
        auto* plugin = static_cast<PluginHost::IAudioPluginPropertyValue*>(value.GetInterface(Guids::kIAudioPluginPropertyValue));
        return plugin ? plugin->GetName().GetString() : "";
    }
    SShown Shown()
    {
        // Reads the model's objects and does not ask the action, so the tests compare what a skin
        // would display.
        return {model.Text(Ids::kName), model.Param(Ids::kLoaded).GetValue(), model.Param(Ids::kError).GetValue(),
                model.Param(Ids::kBypass).GetValue()};
    }
};

// Each case runs in both orders: connected first, the action has to react to the property change;
// pointed first, Connect itself has to bring the skin up to date. Both must end in the same
// display.
TEST_F(LoadAudioPluginActionLoading, TheSkinShowsWhatThePropertyHolds)
{
    const struct {
        const char* what;
        std::function<void(CLoadPluginActionFixture&)> point;
        SShown shown;
    } cases[] = {
        {"a loaded plug-in", [](CLoadPluginActionFixture& f) { f.PointAtFakePlugin("Chorus"); }, {"Chorus", 1, 0, 0}},
        {"a bypassed plug-in",
         [](CLoadPluginActionFixture& f) {
             // Bypass is set on the fake's processor before the property receives the value, so
             // the bypass object has to be read from the plug-in itself.
             CFakeHostedValue value("Chorus");
             value.GetFake()->GetFakeProcessor().SetBypass(true);
             f.PointAt(value);
         },
         {"Chorus", 1, 0, 1}},
        {"a missing plug-in", [](CLoadPluginActionFixture& f) { f.PointAtMissingPlugin(); }, {"Plug-In Missing!", 0, 1, 0}},
        {"another kind of value", [](CLoadPluginActionFixture& f) { f.PointAt(PluginHost::CParamsMappingTable(2)); },
         {"No Plug-in", 0, 0, 0}},
    };
    for (bool connectFirst : {true, false}) {
        for (const auto& c : cases) {
            // The expected values are 0 or 1, so 0.5 shows whether the action wrote each object.
            // Without it, a value left by the previous case could pass.
            model.Param(Ids::kError).SetValue(0.5);
            model.Param(Ids::kLoaded).SetValue(0.5);
            model.Param(Ids::kBypass).SetValue(0.5);
            // A new action for each run, so that in the second order the property is set while
            // this action is not yet connected.
            Create();
            if (connectFirst) {
                ASSERT_TRUE(Connect());
            }
            c.point(*this);
            if (!connectFirst) {
                ASSERT_TRUE(Connect());
            }
            const SShown shown = Shown();
            const std::string label = std::string(c.what) + (connectFirst ? ", connected first" : ", pointed first");
            EXPECT_EQ(shown.name, c.shown.name) << label;
            EXPECT_EQ(shown.loaded, c.shown.loaded) << label;
            EXPECT_EQ(shown.error, c.shown.error) << label;
            EXPECT_EQ(shown.bypass, c.shown.bypass) << label;
            EXPECT_EQ(action->IsPluginLoaded(), c.shown.loaded == 1) << label;
        }
    }
}

TEST_F(LoadAudioPluginActionLoading, TheSamePluginUnderAnotherValueChangesNothing)
{
    Create();
    PointAtFakePlugin("Same");
    ASSERT_TRUE(Connect());
    Plugin::IAudioPlugin* held = action->GetLoadedPlugin();
    // A marker that the action would overwrite if it refreshed the skin when the renamed value
    // arrives.
    model.String(Ids::kName).SetValue("set by the skin");

    // The copy refers to the same plug-in and differs in its display name alone, so the property
    // changes while the plug-in pointer does not.
    CFakeHostedValue renamed(*CurrentFake());
    renamed.Rename("Renamed");
    PointAt(renamed);
    // Makes sure that the property did take the new value; otherwise the two checks below would
    // pass because nothing had happened.
    EXPECT_EQ(CurrentFake()->GetName(), Core::CCharString("Renamed"));
    EXPECT_EQ(action->GetLoadedPlugin(), held);
    EXPECT_EQ(model.Text(Ids::kName), "set by the skin");
}

TEST_F(LoadAudioPluginActionLoading, TheActionKeepsItsPluginUntilThePropertyOrTheConnectionLetsGo)
{
    // The fakes set these flags when they are deleted, which shows when the last reference to a
    // plug-in has gone.
    std::atomic<bool> firstDeleted{false};
    std::atomic<bool> secondDeleted{false};
    Create();
    PointAtFakePlugin("First", 3, &firstDeleted);
    ASSERT_TRUE(Connect());
    // Replacing the value drops the property's reference to the first plug-in. Its flag is set
    // only if the action has let go of its own reference too.
    PointAtFakePlugin("Second", 3, &secondDeleted);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(model.Text(Ids::kName), "Second");

    // The property still holds the second: the action's own reference goes with Disconnect.
    CFakeHostedValue kept(*CurrentFake());
    action->Disconnect();
    EXPECT_FALSE(action->IsPluginLoaded());
    // This write comes after Disconnect: an action that still listened would turn the name into
    // "Plug-In Missing!".
    PointAtMissingPlugin();
    EXPECT_FALSE(secondDeleted) << "the copy above still holds it";
    EXPECT_EQ(model.Text(Ids::kName), "Second") << "no listener after Disconnect";
}

TEST_F(LoadAudioPluginActionLoading, AudioInitConfigComesFromTheSkinsNumbers)
{
    Create();
    ASSERT_TRUE(Connect());
    PluginHost::AudioInitSettings settings = action->GetAudioInitConfig();
    EXPECT_EQ(settings.sampleRate, 44100.0);
    EXPECT_EQ(settings.maxBlockSize, 512);
    EXPECT_EQ(settings.connectedInputsCount, 2);
    EXPECT_EQ(settings.connectedOutputsCount, 2);
    EXPECT_EQ(settings.inputBussesCount, 1);
    EXPECT_EQ(settings.outputBussesCount, 1);

    // Truncated; a missing number gives the fallback.
    model.Param("dsp.max_block_size").SetValue(511.9);
    model.Remove("dsp.connected_inputs_count");
    model.Remove("dsp.output_busses_count");
    ASSERT_TRUE(Connect());
    settings = action->GetAudioInitConfig();
    EXPECT_EQ(settings.maxBlockSize, 511);
    EXPECT_EQ(settings.inputBussesCount, 1);
    // The two fallbacks differ: a missing count of connected inputs reads as -1, a missing count
    // of output busses as 0. The number of input busses was not removed and stays 1.
    EXPECT_EQ(settings.connectedInputsCount, -1);
    EXPECT_EQ(settings.outputBussesCount, 0);
}

TEST_F(LoadAudioPluginActionLoading, AChosenFileLoadsThroughTheLoaderOfItsExtension)
{
    CLoaderFactory loaders;
    // The factory is a local of the test, so the property must not take ownership of it.
    PluginProperty().GetWritableInfo().AttachNamedObjectsFactory(&loaders, false);
    Create();
    ASSERT_TRUE(Connect());
    model.String(Ids::kCustomName).SetValue("Lead");

    const struct {
        const char* path;
        bool loads;
    } cases[] = {
        {"/plugins/Echo.fake", true},
        {"/plugins/Echo.FAKE", true},   // the loader name is lower case
        {"/plugins/noextension", false},
        {"/plugins/dot.", false},
        {"/plugins/Other.vst3", false}, // no loader for it and no catch-all
    };
    for (const auto& c : cases) {
        // Emptied for each path, so that the size below is the number of loads this path caused:
        // one or none.
        loaders.loaded.clear();
        // Starts each case from a plug-in that is not loaded, so IsPluginLoaded can turn true only
        // through the file of this case.
        PointAtMissingPlugin("Before");
        // A successful load empties the custom name, so it is set again each time. A refused file
        // has to leave "Lead" in place.
        model.String(Ids::kCustomName).SetValue("Lead");
        EXPECT_EQ(action->LoadChosenFile(c.path), c.loads) << c.path;
        EXPECT_EQ(loaders.loaded.size(), c.loads ? 1u : 0u) << c.path;
        EXPECT_EQ(model.Text(Ids::kCustomName), c.loads ? "" : "Lead") << c.path;
        EXPECT_EQ(action->IsPluginLoaded(), c.loads) << c.path;
    }

    // The catch-all serves any extension.
    loaders.names.push_back("ANY_file_loader");
    EXPECT_TRUE(action->LoadChosenFile("/plugins/Other.vst3"));
    EXPECT_EQ(model.Text(Ids::kName), "Other.vst3");

    // A file inside a bundle loads the bundle.
    loaders.loaded.clear();
    EXPECT_TRUE(action->LoadChosenFile("/plugins/Bundle.vst3/Contents/x86_64-linux/Bundle.so"));
    ASSERT_EQ(loaders.loaded.size(), 1u);
    EXPECT_EQ(loaders.loaded[0], "/plugins/Bundle.vst3");
}

TEST_F(LoadAudioPluginActionLoading, AFileEqualToTheCurrentPluginChangesNothing)
{
    CLoaderFactory loaders;
    // The loader's values are marked missing, like the current one below, so that two values with
    // the same name can be equal.
    loaders.missing = true;
    PluginProperty().GetWritableInfo().AttachNamedObjectsFactory(&loaders, false);
    Create();
    // Has the name the loader will give to "/x/Same.fake". Only the last part of the path goes
    // into the name, so the folder makes no difference.
    PointAt(CFakeHostedValue("Same.fake", false));
    ASSERT_TRUE(Connect());
    model.String(Ids::kCustomName).SetValue("Lead");
    EXPECT_FALSE(action->LoadChosenFile("/x/Same.fake"));
    EXPECT_EQ(model.Text(Ids::kCustomName), "Lead");

    // Accepted although the new plug-in is missing: the result says that the property took another
    // value, not that a plug-in was loaded.
    EXPECT_TRUE(action->LoadChosenFile("/x/Other.fake"));
    EXPECT_EQ(model.Text(Ids::kCustomName), "");
    EXPECT_EQ(CurrentFake()->GetName(), Core::CCharString("Other.fake"));
}

TEST_F(LoadAudioPluginActionLoading, PickedPathsInsideABundleNameTheBundle)
{
    // A path is cut after the folder whose name ends in .vst3, and a trailing slash goes too. In
    // "my.vst3.backup" the extension is not at the end, so that folder is no bundle and the path
    // stays whole.
    const struct {
        const char* picked;
        const char* module;
    } cases[] = {
        {"/usr/lib/vst3/ZamComp.vst3/Contents/x86_64-linux/ZamComp.so", "/usr/lib/vst3/ZamComp.vst3"},
        {"/usr/lib/vst3/ZamComp.vst3/", "/usr/lib/vst3/ZamComp.vst3"},
        {"/usr/lib/vst3/ZamComp.vst3", "/usr/lib/vst3/ZamComp.vst3"},
        {"/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/vst/MaFreeverb-vst.so"},
        {"/home/me/my.vst3.backup/Thing.so", "/home/me/my.vst3.backup/Thing.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLoadAudioPluginAction::GetPickedModulePath(c.picked), c.module) << c.picked;
}

TEST_F(LoadAudioPluginActionLoading, LoadErrorReportsNameThePluginAndForVST2ItsModule)
{
    CFakeHostedValue missing("Gone", false);
    EXPECT_EQ(CLoadAudioPluginAction::MakeLoadErrorCaption(missing), "Error Loading Gone");
    EXPECT_EQ(CLoadAudioPluginAction::MakeLoadErrorReport(missing),
              "Could not load the following plug-in:\nGone\n\nPlease check that your plug-in is properly installed "
              "and 64-bit compatible.\n");

    Audio::VSTHost::CVSTPluginPropertyValue vst2;
    // The load has to fail and still leave the path in the value, because the report below names
    // the module by its full path.
    ASSERT_FALSE(vst2.LoadPlugin("/usr/lib/vst/NoSuchPlugin-vst.so", 0));
    EXPECT_EQ(CLoadAudioPluginAction::MakeLoadErrorReport(vst2),
              "Could not load the following plug-in:\n/usr/lib/vst/NoSuchPlugin-vst.so\n\nPlease check that your VST "
              "plug-in is properly installed and 64-bit compatible.\n\nYou may also want to verify your vst plug-ins "
              "directory in the preferences.");
}

// The Debian plug-in by reference, as a skin would hold it, and a reference to a module that is
// not there.
TEST_F(LoadAudioPluginActionLoading, ADebianPluginShowsItsNameAndAMissingPathShowsMissing)
{
    Create();
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(PointAtVST2Module("/usr/lib/vst/NoSuchPlugin-vst.so"));
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");
    EXPECT_EQ(model.Param(Ids::kError).GetValue(), 1.0);
    EXPECT_EQ(model.Param(Ids::kLoaded).GetValue(), 0.0);

    // The checks on the absent module come first, so they run even where the Debian package is not
    // installed and the rest is skipped.
    const std::string path = CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb);
    if (path.empty())
        GTEST_SKIP() << CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb);
    ASSERT_TRUE(PointAtVST2Module(path));
    EXPECT_EQ(model.Text(Ids::kName), "MaFreeverb");
    EXPECT_EQ(model.Param(Ids::kLoaded).GetValue(), 1.0);
    EXPECT_EQ(model.Param(Ids::kError).GetValue(), 0.0);
    EXPECT_EQ(model.Param(Ids::kBypass).GetValue(), 0.0);
}

} // namespace

namespace {

// A fake "zenity", alone in PATH while it lives: each run logs its arguments and answers the next of
// the given paths, or cancels once they are used up.
class CScriptedFileDialogs {
public:
    explicit CScriptedFileDialogs(const std::vector<std::string>& answers)
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvel-locate-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a dialog can read it.
        std::ofstream(m_folder + "/answers") << Join(answers);
        const std::string program = m_folder + "/zenity";
        // PATH holds nothing but this folder, so the script makes do with what the shell itself
        // provides. Each run adds a line to "runs", counts the lines to get its number n, and
        // prints answer n. With one answer, run 1 prints it and exits with 0; run 2 finds no
        // second line and exits with 1, which zenity uses for a cancel.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "dir=${0%/*}\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$dir/arguments\"\n"
                                  "echo run >> \"$dir/runs\"\n"
                                  "n=0; while read -r line; do n=$((n+1)); done < \"$dir/runs\"\n"
                                  "i=0; while read -r answer; do i=$((i+1)); "
                                  "if [ $i -eq $n ]; then printf '%s\\n' \"$answer\"; exit 0; fi; done < \"$dir/answers\"\n"
                                  "exit 1\n";
        ::chmod(program.c_str(), 0755);
        const char* path = std::getenv("PATH");
        // Copied into a string, since the pointer from getenv may not survive the setenv below.
        // Objects can nest: an inner one saves the outer one's folder as PATH and puts it back
        // when it goes.
        m_savedPath = path ? path : "";
        ::setenv("PATH", m_folder.c_str(), 1);
    }
    ~CScriptedFileDialogs()
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        // Takes the script, its answers and its logs away, so a test has to wait for its dialogs
        // before the object goes out of scope.
        std::filesystem::remove_all(m_folder);
    }
    std::string Arguments() const { return Read("arguments"); }
    int Runs() const
    {
        // Before the first run there is no such file; Read then gives an empty string and the
        // count is 0.
        const std::string runs = Read("runs");
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

private:
    static std::string Join(const std::vector<std::string>& lines)
    {
        std::string text;
        // The last line needs its newline as well: the shell's read reports failure on an
        // unterminated line, and the script's loop would skip that answer. An empty list gives an
        // empty file, so the first run already cancels.
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
    std::string Read(const char* name) const
    {
        std::ifstream in(m_folder + "/" + name);
        // A stream that could not be opened is at its end at once, so a missing file reads as an
        // empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_folder;
    std::string m_savedPath;
};

// Message boxes are recorded instead of shown.
class CRecordingDesktop : public CorvelTest::CNullDesktop {
public:
    // Registers itself and keeps the services that were set before. The boxes member is declared
    // before m_previous, so the list already exists when the desktop becomes reachable.
    CRecordingDesktop() : m_previous(System::SetDesktopServices(this)) {}
    // The previous services return before the members are destroyed, so no message can reach a
    // list that has gone.
    ~CRecordingDesktop() override { System::SetDesktopServices(m_previous); }
    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        // Stored as "caption|text", with null taken as empty, so a test can compare a whole box
        // with one string.
        boxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
        return System::kMessageBoxOK;
    }
    std::vector<std::string> boxes;

private:
    System::IDesktopServices* m_previous;
};

} // namespace

TEST_F(LoadAudioPluginActionLoading, TheVST3DialogTakesABundleThroughAFileInsideIt)
{
    CLoaderFactory loaders;
    // There is a loader for vst3 but none for so. The picked file ends in .so, so it loads only if
    // the path is cut to the bundle before the extension is taken.
    loaders.names = {"vst3_file_loader"};
    PluginProperty().GetWritableInfo().AttachNamedObjectsFactory(&loaders, false);
    Create();
    ASSERT_TRUE(Connect());
    CScriptedFileDialogs dialogs({"/plugins/Echo.vst3/Contents/x86_64-linux/Echo.so"});
    action->LoadVST3Plugin();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_EQ(dialogs.Runs(), 1);
    EXPECT_NE(dialogs.Arguments().find("Open VST3 (64-bit)"), std::string::npos) << dialogs.Arguments();
    ASSERT_EQ(loaders.loaded.size(), 1u);
    EXPECT_EQ(loaders.loaded[0], "/plugins/Echo.vst3");
    EXPECT_EQ(model.Text(Ids::kName), "Echo.vst3");
}

TEST_F(LoadAudioPluginActionLoading, TheVSTDialogStartsInTheFirstSearchFolderAndACancelChangesNothing)
{
    CLoaderFactory loaders;
    // A loader for .so files exists, so the empty list of loads at the end comes from the cancel
    // and not from a missing loader.
    loaders.names = {"so_file_loader"};
    PluginProperty().GetWritableInfo().AttachNamedObjectsFactory(&loaders, false);
    Create();
    PointAtFakePlugin("Kept");
    ASSERT_TRUE(Connect());
    // The list starts with a separator, which makes its first entry empty. The dialog has to skip
    // that entry and start in "/home/me/vst".
    model.String(Ids::kVSTPath).SetValue(";/home/me/vst;/usr/lib/vst");
    CScriptedFileDialogs dialogs({});
    action->LoadVSTPlugin();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_EQ(dialogs.Runs(), 1);
    EXPECT_NE(dialogs.Arguments().find("/home/me/vst"), std::string::npos) << dialogs.Arguments();
    EXPECT_NE(dialogs.Arguments().find("Open VST (64-bit)"), std::string::npos) << dialogs.Arguments();
    EXPECT_TRUE(loaders.loaded.empty());
    EXPECT_EQ(model.Text(Ids::kName), "Kept");
}

TEST_F(LoadAudioPluginActionLoading, ARefusedRelocationIsReportedAndAsksAgainUntilCancelled)
{
    CRecordingDesktop desktop;
    Create();
    ASSERT_TRUE(Connect());
    ASSERT_FALSE(PointAtVST2Module("/usr/lib/vst/NoSuchPlugin-vst.so"));
    const std::string name = CurrentValueName();
    // One answer for two dialogs: the first run picks a module that cannot be loaded, which brings
    // up the message box, and the second run cancels. That makes two runs and one box.
    CScriptedFileDialogs dialogs({"/usr/lib/vst/AlsoMissing-vst.so"});
    action->LocateVSTPlugin();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_EQ(dialogs.Runs(), 2);
    EXPECT_NE(dialogs.Arguments().find("Locate " + name + " (64-bit)"), std::string::npos) << dialogs.Arguments();
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0], "Error Relocating the Plug-In|Could not reload \"" + name +
                                    " (64-bit)\" from this file.\n\nPlease select a compatible plug-in.");
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");

    // Locating a VST3 plug-in does nothing for a VST2 reference.
    CScriptedFileDialogs none({});
    // The refused relocation left the VST2 reference in the property, so this call has no VST3
    // plug-in to locate and must not open a dialog.
    action->LocateVST3Plugin();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());
    EXPECT_EQ(none.Runs(), 0);
}
