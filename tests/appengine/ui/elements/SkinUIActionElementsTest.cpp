// The GUI actions of a skin, run as a skin runs them: export files written and read back, the
// file dialog answered by a fake dialog program first on PATH, message boxes answered by a fake
// desktop, the clipboard of the process, and the desktop's opener replaced by a fake one.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/actions/ObjectClipboardActions.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "datamodel/objects/Action.h"
#include "gui/FileDialogTestSupport.h"
#include "gui/dragdrop/ClipboardFormats.h"

#include "SkinTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstAction;

// The data_type text expected in an export of the "gain" parameter. The tests look for it as plain
// text and also write it into a hand-made export file, so the spelling has to match character for
// character, braces and letter case included.
constexpr char kParamType[] = "{99671D9A-E4F3-4fd8-BCCD-6F28E23A6B3F}";

// A skin whose model declares the given elements; every identifier listed is asked for, as a
// widget naming it would.
struct CActionSkin {
    // Loads at once but does not assert the outcome: it goes into loaded, so tests that expect a
    // load to fail can still read the log afterwards.
    CActionSkin(const std::string& model, const std::vector<std::string>& ids)
    {
        // The identifiers have to be registered before LoadString, which builds the objects from
        // the model.
        for (const std::string& id : ids)
            widget.AddRequiredObject(id.c_str());
        loaded = widget.LoadString(("<SKIN width=\"10\" height=\"10\">" + model + "</SKIN>").c_str());
    }
    template <class I>
    I* Get(const char* id)
    {
        return AppEngine::GetTypedObject<I>(widget.GetModel().GetObjects(), id, false);
    }
    // A missing action ends this function but not the calling test, because ASSERT_NE returns from
    // the function it stands in. By the time Run returns the dialog queue has been served, so
    // callers can read result parameters on the next line.
    void Run(const char* id)
    {
        auto* action = Get<IConstAction>(id);
        ASSERT_NE(action, nullptr) << id << "\n" << Log();
        action->Execute();
        // A file dialog answers from the queue, which the test serves as a host's loop would.
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs()) << id;
    }
    // The fallback -999 lies outside the ranges and expected values used in these tests, so a
    // missing parameter shows up as a failed comparison instead of a null dereference.
    double Value(const char* id) { return Get<ICaptureParam>(id) ? Get<ICaptureParam>(id)->GetValue() : -999; }
    std::string Text(const char* id) { return Get<ICaptureString>(id) ? Get<ICaptureString>(id)->GetValue() : "?"; }
    std::string Log() const { return SkinTest::LogLines(log, true); }

    // Must stay declared before widget, which is constructed with a reference to it. Members are
    // destroyed in reverse order, so the log is still there while the widget goes down.
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// The desktop's message boxes answered without a screen: what was asked is kept, the answer given.
class CFakeDesktop : public CorvelTest::CNullDesktop {
public:
    // Installs itself for the process and keeps the services it replaced, which the destructor
    // puts back. Tests declare it before the skin, so the skin is destroyed while this desktop is
    // still the current one.
    CFakeDesktop() : m_previous(System::SetDesktopServices(this)) {}
    ~CFakeDesktop() override { System::SetDesktopServices(m_previous); }

    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        shown.push_back(std::string(caption) + ": " + text);
        return System::kMessageBoxOK;
    }
    // Records the box first and answers second. An immediate answer runs the button's action
    // inside this call, and a box opened by that action is then listed after the one that caused
    // it.
    void ShowMessageBox(const System::MessageBoxInfo& info, std::function<void(int)> onAnswer) override
    {
        std::string labels;
        // One button "Yes" gives "[Yes]". With no buttons labels stays empty and the recorded line
        // ends in the space before it, as in "Noted: ok ", which the expected texts include.
        for (int i = 0; i < info.buttonCount; ++i)
            labels += std::string("[") + info.buttonLabels[i] + "]";
        shown.push_back(std::string(info.title) + ": " + info.message + " " + labels);
        styles.push_back(info.style);
        if (deferred)
            pending = std::move(onAnswer);
        else
            onAnswer(answer);
    }

    std::vector<std::string> shown;
    std::vector<int> styles;
    // The value handed to the callback of every box that is not deferred: a button index, or -1
    // for a box closed without a button.
    int answer = 0;
    // Boxes answered later, as the user does: the last box's answer waits here.
    bool deferred = false;
    // Holds one callback at a time: a second deferred box replaces the first one's. Test it before
    // calling, since an empty std::function throws.
    std::function<void(int)> pending;

private:
    System::IDesktopServices* m_previous;
};

// Fake desktop programs (zenity, xdg-open) that are the whole PATH while it lives: each logs its
// arguments one a line and prints its answer.
class CFakePrograms {
public:
    // The folder replaces PATH instead of being put in front of it, so a real zenity or xdg-open
    // on the machine cannot be picked up by name. The old value is copied first because setenv may
    // invalidate the pointer getenv returned.
    CFakePrograms() : m_saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", folder.Path().c_str(), 1);
    }
    ~CFakePrograms() { ::setenv("PATH", m_saved.c_str(), 1); }
    // Tests call this again for the same name to change what the next run answers. An empty answer
    // with status 1 plays a cancelled dialog.
    void Add(const std::string& name, const std::string& answer, int status)
    {
        // With PATH reduced to this folder, the script can rely on nothing but the absolute
        // /bin/sh and the shell's own printf. The redirection truncates the log, so it holds the
        // arguments of the latest run. The answer sits between single quotes and must not contain
        // one.
        const std::string path = folder.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\n"
                                                    "printf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
    }
    std::vector<std::string> Arguments(const std::string& name) const
    {
        // If the program has not run there is no log, the stream fails to open and the result is
        // empty. WaitFor takes that emptiness as "not yet", so it suits programs that are given at
        // least one argument.
        std::ifstream in(folder.Path() / (name + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Until the program ran: one started detached has no end to wait for (the limit stops a hang).
    void WaitFor(const std::string& name) const
    {
        // Running out of time is not reported here; the caller's comparison of the arguments then
        // fails with an empty list. The steady clock keeps the limit unaffected by changes to the
        // system time.
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (Arguments(name).empty() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    SkinTest::CTempSkinFolder folder;

private:
    std::string m_saved;
};

} // namespace

// Takes one value through the whole circle: gain 37 is saved, the text is edited to 64 outside the
// skin, and loading must yield 64. That 64 is then the value the refused files must leave alone.
TEST(SkinUIObjectFiles, SaveWritesTheTypesAndLoadingAnEditedCopyChangesTheValue)
{
    SkinTest::CTempSkinFolder folder;
    const std::string saved = (folder.Path() / "gain.xml").string();
    const std::string edited = (folder.Path() / "edited.xml").string();
    CFakeDesktop desktop;
    // Both paths are fixed when the skin loads, although neither file exists yet; edited.xml is
    // written just before the load action runs.
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/>
      <ACTION type="SaveObject" id="save" object_id="gain" applicative_type="gain_preset" file_path=")" + saved + R"("/>
      <ACTION type="LoadObject" id="load" object_id="gain" applicative_type="gain_preset" file_path=")" + edited + R"("/>)",
                     {"save", "load"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    skin.Run("save");
    const std::string text = SkinTest::ReadText(saved);
    EXPECT_NE(text.find("<Export "), std::string::npos) << text;
    EXPECT_NE(text.find("applicative_type=\"gain_preset\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("data_type=\"") + kParamType + "\""), std::string::npos) << text;

    // The copy, edited outside, changes the value; nothing is reported.
    std::ofstream(edited) << std::regex_replace(text, std::regex("content=\"37\""), "content=\"64\"");
    skin.Run("load");
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 64.0);
    EXPECT_TRUE(desktop.shown.empty());

    // A file of another kind is refused untouched, and the user is told.
    struct Case {
        const char* what;
        std::string from, to;
    } refused[] = {
        {"another applicative type", "applicative_type=\"gain_preset\"", "applicative_type=\"curve_preset\""},
        {"another data type", kParamType, "{30196F3F-B5D5-4571-930A-83D3F0E32D16}"},
        {"not XML", text, "content=37"},
    };
    for (const Case& c : refused) {
        std::string other = text;
        // Each "from" text must occur in the export, since replace throws when find returns npos.
        // In the "not XML" case it is the whole text, so the file becomes just "content=37".
        other.replace(other.find(c.from), c.from.size(), c.to);
        // The value also changes from 37 to 11, so a file wrongly accepted would show as 11
        // instead of 64. The temporary stream closes at the end of the statement, which puts the
        // text on disk before the load runs.
        std::ofstream(edited) << other.replace(other.find("37"), 2, "11");
        desktop.shown.clear();
        skin.Run("load");
        EXPECT_DOUBLE_EQ(skin.Value("gain"), 64.0) << c.what;
        EXPECT_EQ(desktop.shown, std::vector<std::string>{"Load File Error: Could not load data from file."}) << c.what;
    }
}

TEST(SkinUIObjectFiles, AFailedSaveIsReportedAndAnEmptyApplicativeTypeLoadsAnyType)
{
    SkinTest::CTempSkinFolder folder;
    // The file carries applicative type "x", while the load action below names none, so the type
    // is not compared and 12 is loaded. The data type still matches the parameter's.
    const std::string file = folder.Write("other.xml", std::string("<Export applicative_type=\"x\" data_type=\"") +
                                                           kParamType + "\" content=\"12\"/>");
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/>
      <ACTION type="SaveObject" id="save" object_id="gain" file_path="/nonexistent/folder/gain.xml"/>
      <ACTION type="LoadObject" id="load" object_id="gain" file_path=")" + file + R"("/>)",
                     {"save", "load"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    // Capturing starts after the skin has loaded and ends right after the save, so the text
    // searched below comes from the save alone.
    testing::internal::CaptureStderr();
    skin.Run("save");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Could not save \"gain\" to the file '/nonexistent/folder/gain.xml'."), std::string::npos)
        << logged;
    skin.Run("load");
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 12.0);
}

TEST(SkinUIDialogActions, AFileOpenActionStoresTheChosenPathRelativeToTheSkinsRoot)
{
    CFakePrograms programs;
    SkinTest::CTempSkinFolder root;
    const std::string chosen = root.Write("presets/warm.preset", "x");
    // "chosen" starts at -1 so that both outcomes, 1 for a choice and 0 for a cancel, differ from
    // an action that wrote nothing. The root path is a list split at the semicolon: index 0 does
    // not exist, index 1 is the temporary folder.
    CActionSkin skin(R"(<STRING id="path" default="presets/old.preset"/><STRING id="name"/>
      <PARAM id="chosen" min="-1" max="1" default="-1"/><PARAM id="root" min="-1" max="5" default="-1"/>
      <ACTION type="DisplayFileOpenDialog" id="open" file_path_string_id="path" file_name_string_id="name"
              result_param_id="chosen" root_path_index_param_id="root" file_types="*.preset" title="Pick"
              root_path="/nonexistent/first;)" + root.Path().string() + R"("/>)",
                     {"open"});
    ASSERT_TRUE(skin.loaded) << skin.Log();

    programs.Add("zenity", chosen, 0);
    skin.Run("open");
    // The chosen file is root/presets/warm.preset. Taking off the root leaves
    // "presets/warm.preset", and the name string gets the last part without its extension, "warm".
    EXPECT_EQ(skin.Text("path"), "presets/warm.preset");
    EXPECT_EQ(skin.Text("name"), "warm");
    EXPECT_DOUBLE_EQ(skin.Value("root"), 1.0);
    EXPECT_DOUBLE_EQ(skin.Value("chosen"), 1.0);
    // The relative path was found under the second root; its folder is where the dialog opened.
    const std::vector<std::string> arguments = programs.Arguments("zenity");
    const auto has = [&](const std::string& text) { return std::find(arguments.begin(), arguments.end(), text) != arguments.end(); };
    // old.preset was not created, only its folder was, and that is enough for the second root to
    // be picked for the start path.
    EXPECT_TRUE(has("--filename=" + (root.Path() / "presets/old.preset").string())) << testing::PrintToString(arguments);
    EXPECT_TRUE(has("--title=Pick")) << testing::PrintToString(arguments);

    // A cancel reports 0 and changes nothing else.
    programs.Add("zenity", "", 1);
    skin.Run("open");
    // The value was 1 from the first run, so 0 can only come from the cancelled one.
    EXPECT_DOUBLE_EQ(skin.Value("chosen"), 0.0);
    EXPECT_EQ(skin.Text("path"), "presets/warm.preset");

    // A file outside every root is stored whole, with no root.
    programs.Add("zenity", "/elsewhere/cold.preset", 0);
    skin.Run("open");
    EXPECT_EQ(skin.Text("path"), "/elsewhere/cold.preset");
    EXPECT_DOUBLE_EQ(skin.Value("root"), -1.0);
}

TEST(SkinUIDialogActions, MessageBoxButtonsRunTheirActionsAndAClosedBoxReportsTheCloseButton)
{
    CFakeDesktop desktop;
    // "button1" is left out on purpose, and "ask" names "note" as the action of button0. A second
    // box titled "Noted" is therefore the sign that the button's action ran.
    CActionSkin skin(R"(<PARAM id="answer" min="-2" max="3" default="-2"/>
      <ACTION type="DisplayMessageBox" id="ask" title="Save?" message="Keep it" style="warning" button0="Yes" button2="Never"
              button0_action_id="note" close_button="button0" result_param_id="answer"/>
      <ACTION type="DisplayMessageBox" id="note" title="Noted" message="ok" style="bogus"/>)",
                     {"ask", "note"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    struct Case {
        int answer;
        double reported;
        std::vector<std::string> shown;
    } cases[] = {
        {0, 0, {"Save?: Keep it [Yes]", "Noted: ok "}},  // the labels stop at the missing "button1"
        {-1, 0, {"Save?: Keep it [Yes]", "Noted: ok "}}, // closed: the close button's index and action
    };
    for (const Case& c : cases) {
        desktop.shown.clear();
        desktop.styles.clear();
        // Both boxes get this same answer. For -1, close_button="button0" turns the close into
        // index 0: the parameter reads 0 and "note" runs, just as if "Yes" had been pressed.
        desktop.answer = c.answer;
        skin.Run("ask");
        EXPECT_DOUBLE_EQ(skin.Value("answer"), c.reported) << c.answer;
        EXPECT_EQ(desktop.shown, c.shown) << c.answer;
        // An unknown style is information.
        EXPECT_EQ(desktop.styles, (std::vector<int>{System::kMessageBoxWarning, System::kMessageBoxInfo})) << c.answer;
    }
}

// The box returns before the user answers: the answer is written when it comes, and one that
// comes after the skin went reaches nothing.
TEST(SkinUIDialogActions, AMessageBoxAnswerArrivesWhenTheBoxClosesAndNotAfterTheSkinWent)
{
    // Declared outside the inner block so that it outlives the skin and still holds the second
    // box's callback once the skin is gone.
    CFakeDesktop desktop;
    desktop.deferred = true;
    {
        CActionSkin skin(R"(<PARAM id="answer" min="-2" max="3" default="-2"/>
          <ACTION type="DisplayMessageBox" id="ask" title="Save?" message="Keep it" button0="Yes" button1="No"
                  result_param_id="answer"/>)",
                         {"ask"});
        ASSERT_TRUE(skin.loaded) << skin.Log();
        skin.Run("ask");
        ASSERT_TRUE(desktop.pending);
        EXPECT_DOUBLE_EQ(skin.Value("answer"), -2) << "no answer before the box closes";
        // The exchange empties pending before the callback runs, so the check after the second run
        // proves that a new box left a new callback. Answer 1 is the index of "No".
        std::exchange(desktop.pending, nullptr)(1);
        EXPECT_DOUBLE_EQ(skin.Value("answer"), 1);
        skin.Run("ask");
        ASSERT_TRUE(desktop.pending);
    }
    // The skin and its "answer" parameter are destroyed by now. Nothing is compared afterwards:
    // the point is that the call returns without reaching them.
    desktop.pending(0);
}

TEST(SkinUIDialogActions, OpenDirectoryOfAFileOpensTheFolderHoldingIt)
{
    CFakePrograms programs;
    programs.Add("xdg-open", "", 0);
    SkinTest::CTempSkinFolder root;
    root.Write("presets/warm.preset", "x");
    CActionSkin skin(R"(<ACTION type="OpenDirectory" id="reveal" url="presets/warm.preset" root_path=")" +
                         root.Path().string() + R"("/>)",
                     {"reveal"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    skin.Run("reveal");
    // The opener runs detached: wait for its log rather than for a fixed time.
    programs.WaitFor("xdg-open");
    // The url names the file, yet the opener must receive exactly one argument, the folder
    // "presets" under the root.
    EXPECT_EQ(programs.Arguments("xdg-open"), std::vector<std::string>{(root.Path() / "presets").string()});
}

TEST(SkinUIClipboardActions, CopyAndPasteAValueAsObjectDataAndAsText)
{
    CFakeDesktop desktop;
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/><STRING id="label" default="warm"/>
      <ACTION type="CopyObject" id="copy" object_id="gain"/>
      <ACTION type="PasteObject" id="paste" object_id="gain"/>
      <ACTION type="PasteObject" id="paste_label" object_id="label"/>
      <ACTION type="CopyObject" id="copy_text" object_id="gain" applicative_type="system::text"/>
      <ACTION type="PasteObject" id="paste_text" object_id="gain" applicative_type="system::text"/>
      <ACTION type="CopyObject" id="copy_path" object_id="gain" applicative_type="system::filepath"/>)",
                     {"copy", "paste", "paste_label", "copy_text", "paste_text", "copy_path"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    System::IClipboard& clipboard = System::GetClipboard();
    // A paste action is enabled while the clipboard holds what it takes, polled on the skin's timers.
    const auto follows = [&](const char* enabledId, double enabled) {
        // Messages have to be pumped here, because the timers that poll the clipboard run from
        // them. The model above declares no "paste.enabled"; it comes with the action "paste". If
        // it were missing, Value would give -999 and the wait would run to its limit.
        return GUI::Windows::RunMessagesUntil([&] { return skin.Value(enabledId) == enabled; }, TestSupport::kHangLimitMs);
    };

    skin.Run("copy");
    // Moves the value away from the copied 37, so that the later paste has something visible to
    // restore.
    skin.Get<ICaptureParam>("gain")->SetValue(5);
    EXPECT_TRUE(follows("paste.enabled", 1));
    EXPECT_TRUE(follows("paste_label.enabled", 0)); // a string does not take a parameter's data
    // Run executes the action although its enabled parameter is 0. The string must keep "warm" and
    // no message box may appear.
    skin.Run("paste_label");
    EXPECT_EQ(skin.Text("label"), "warm");
    EXPECT_TRUE(desktop.shown.empty());
    skin.Run("paste");
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 37.0);

    skin.Run("copy_text");
    char* text = nullptr;
    ASSERT_TRUE(System::ClipboardUtils::GetText(clipboard, text));
    // GetText hands over an array the test has to free; the unique_ptr takes it right after the
    // assertion.
    const std::unique_ptr<char[]> owned(text);
    EXPECT_STREQ(text, "37.0"); // the descriptor's text, not the raw number

    // A number is no file path: the copy fails, and says so.
    testing::internal::CaptureStderr();
    skin.Run("copy_path");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Could not copy \"gain\" to the clipboard."), std::string::npos) << logged;

    desktop.shown.clear();
    // "12" is pasted without a box; "loud" is no number, so gain stays at 12 and one box appears.
    // The list of boxes is not cleared between the rounds, so the error counts are running totals
    // and the order of the cases matters.
    for (const auto& [pasted, expected, errors] : {std::tuple{"12", 12.0, 0u}, std::tuple{"loud", 12.0, 1u}}) {
        ASSERT_TRUE(System::ClipboardUtils::SetText(clipboard, pasted));
        // Expected to be 1 for "loud" too: the action is enabled by text being on the clipboard,
        // and whether it can be read as a number shows when it is pasted.
        EXPECT_TRUE(follows("paste_text.enabled", 1)) << pasted;
        skin.Run("paste_text");
        EXPECT_DOUBLE_EQ(skin.Value("gain"), expected) << pasted;
        EXPECT_EQ(desktop.shown.size(), errors) << pasted;
    }
}

TEST(SkinUIObjectFiles, TheObjectDialogsSaveWithTheDefaultExtensionAndLoadWhatWasChosen)
{
    CFakePrograms programs;
    SkinTest::CTempSkinFolder folder;
    // Just a path at this point: the folder is deliberately not created, so that the save dialog
    // action has to make it.
    const std::string presets = (folder.Path() / "presets").string();
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/><PARAM id="done" min="-1" max="1" default="-1"/>
      <ACTION type="DisplayObjectSaveDialog" id="save" object_id="gain" file_types="*.preset;*.xml" default_path=")" +
                         presets + R"(" result_param_id="done"/>
      <ACTION type="DisplayObjectLoadDialog" id="load" object_id="gain" file_types="*.preset" result_param_id="done"/>)",
                     {"save", "load"});
    ASSERT_TRUE(skin.loaded) << skin.Log();

    programs.Add("zenity", presets + "/warm", 0); // typed without extension
    skin.Run("save");
    EXPECT_DOUBLE_EQ(skin.Value("done"), 1.0);
    EXPECT_TRUE(std::filesystem::is_directory(presets)); // the default folder was made for the dialog
    // The fake dialog answered "warm"; the file carries ".preset", the first entry of file_types
    // "*.preset;*.xml".
    EXPECT_NE(SkinTest::ReadText(presets + "/warm.preset").find(kParamType), std::string::npos);

    // Without this change the load could do nothing and gain would still read 37.
    skin.Get<ICaptureParam>("gain")->SetValue(3);
    programs.Add("zenity", presets + "/warm.preset", 0);
    skin.Run("load");
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 37.0);

    programs.Add("zenity", "", 1);
    skin.Run("load");
    EXPECT_DOUBLE_EQ(skin.Value("done"), 0.0);
}

namespace {

// What a paste action connects to: the objects of a loaded skin, and timers run by hand.
class CModelConnection : public AppEngine::IAppModelConnect, public System::ITimerProvider {
public:
    // Keeps a reference, so the skin has to outlive the connection.
    explicit CModelConnection(CActionSkin& skin) : m_skin(skin) {}
    Runtime::IDynamicObject* GetObject(const char* id) override { return m_skin.widget.GetModel().GetObjects().GetObject(id); }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    System::ITimerProvider* GetTimerProvider() override { return this; }
    // Stores the command instead of scheduling it, so the test decides when a tick happens. There
    // is one slot: a second timer would replace the first.
    void AddTimer(int periodMs, Core::ICommand* command) override
    {
        period = periodMs;
        timer = command;
    }
    // Clears the slot only for the command that was registered, so a null timer after Disconnect
    // shows that the action removed its own.
    void RemoveTimer(Core::ICommand* command, bool) override
    {
        if (command == timer)
            timer = nullptr;
    }

    int period = 0;
    Core::ICommand* timer = nullptr;

private:
    CActionSkin& m_skin;
};

} // namespace

TEST(SkinUIClipboardActions, APasteActionsEnabledParameterFollowsTheClipboardWhileItChanges)
{
    // Here "paste.enabled" is declared by hand, because the paste action is constructed directly
    // in the test and not by the skin's model.
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/><PARAM id="paste.enabled" min="0" max="1"/>
      <ACTION type="CopyObject" id="copy" object_id="gain"/>)",
                     {"gain", "paste.enabled", "alive", "copy"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    System::IClipboard& clipboard = System::GetClipboard();
    // The clipboard belongs to the whole process and may still hold what an earlier test copied.
    clipboard.Clear();
    auto* enabled = skin.Get<ICaptureParam>("paste.enabled");
    // Starts at 1 so that connecting with an empty clipboard has to write 0. The listener is added
    // after this line, so the test's own write is not counted.
    enabled->SetValue(1);
    int gestures = 0;
    CorvelTest::CFunctionCommand countGestures([&] { ++gestures; });
    enabled->GetBeginCaptureEventProvider().AddListener(countGestures);

    Containers::CNamedAttributes attributes;
    attributes.SetAttribute("id", "paste");
    attributes.SetAttribute("object_id", "gain");
    AppEngine::GUIActions::CPasteObjectAction paste(attributes);
    CModelConnection connection(skin);
    EXPECT_TRUE(paste.Connect(connection));
    ASSERT_NE(connection.timer, nullptr);
    EXPECT_EQ(connection.period, 500);
    EXPECT_EQ(enabled->GetValue(), 0); // nothing to paste yet
    EXPECT_EQ(gestures, 1);

    // Tells a skipped write from a repeated one: writing 0 again would leave the value alike but
    // raise the gesture count to 2.
    connection.timer->Execute(); // the clipboard did not change: nothing is written
    EXPECT_EQ(gestures, 1);
    skin.Run("copy");
    connection.timer->Execute();
    EXPECT_EQ(enabled->GetValue(), 1);
    EXPECT_EQ(gestures, 2);
    clipboard.Clear();
    // The clipboard has changed but holds plain text. This action has no "system::text" type, so
    // it takes object data and its parameter falls back to 0.
    ASSERT_TRUE(System::ClipboardUtils::SetText(clipboard, "text is not a gain"));
    connection.timer->Execute();
    EXPECT_EQ(enabled->GetValue(), 0);

    // Must come while the connection lives: it is declared after the action and therefore
    // destroyed before it.
    paste.Disconnect();
    EXPECT_EQ(connection.timer, nullptr);
    // The parameter belongs to the skin, which outlives countGestures, so the listener has to be
    // taken off before the command is destroyed.
    enabled->GetBeginCaptureEventProvider().RemoveListener(&countGestures);
}

TEST(SkinUIDialogActions, TheFolderDialogAndTheOpenerTakeTheirPathsFromStrings)
{
    CFakePrograms programs;
    SkinTest::CTempSkinFolder root;
    root.Write("kits/one/k.wav", "x");
    // Both strings are there to be preferred or updated: "folder" gives the dialog its start path
    // and receives the choice, while "address" wins over the literal url "ignored".
    CActionSkin skin(R"(<STRING id="folder" default="kits"/><STRING id="address" default="https://example.org/manual"/>
      <ACTION type="DisplayFolderSelectDialog" id="pick" file_path_string_id="folder" root_path=")" +
                         root.Path().string() + R"("/>
      <ACTION type="OpenUrl" id="open" url="ignored" url_string_id="address"/>)",
                     {"pick", "open"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    programs.Add("zenity", (root.Path() / "kits/one").string(), 0);
    skin.Run("pick");
    // The dialog answered root/kits/one, which is stored without the root. The start folder
    // checked below is still root/kits, since it was taken from the string before the choice
    // replaced it.
    EXPECT_EQ(skin.Text("folder"), "kits/one");
    const std::vector<std::string> arguments = programs.Arguments("zenity");
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--filename=" + (root.Path() / "kits").string()),
              arguments.end())
        << testing::PrintToString(arguments);

    programs.Add("xdg-open", "", 0);
    skin.Run("open");
    programs.WaitFor("xdg-open");
    EXPECT_EQ(programs.Arguments("xdg-open"), std::vector<std::string>{"https://example.org/manual"});
}

TEST(SkinUIDialogActions, ObjectsOfTheWrongKindAreReportedWithTheLookupWord)
{
    struct Case {
        const char* action;
        const char* message;
    } cases[] = {
        {R"(<ACTION type="DisplayFileOpenDialog" id="a" file_path_string_id="gain"/>)",
         "error: gain: Unknown writable string identifier (wrong object type)."},
        {R"(<ACTION type="DisplayFileSaveDialog" id="a" result_param_id="label"/>)",
         "error: label: Unknown writable parameter identifier (wrong object type)."},
        {R"(<ACTION type="DisplayMessageBox" id="a" button0="OK" button0_action_id="gain"/>)",
         "error: gain: Unknown action identifier (wrong object type)."},
        {R"(<ACTION type="SaveObject" id="a" object_id="nothing"/>)", "error: nothing: Unknown identifier (object does not exist)."},
        {R"(<ACTION type="LoadObject" id="a" object_id="gain" file_path_string_id="gain"/>)",
         "error: gain: Unknown object identifier (wrong object type)."},
    };
    for (const Case& c : cases) {
        // "gain" and "label" exist in every case, so naming one where the other kind is needed
        // gives "wrong object type". "nothing" is declared nowhere and gives "object does not
        // exist".
        CActionSkin skin(std::string(R"(<PARAM id="gain"/><STRING id="label"/>)") + c.action, {"a"});
        // A bad reference has to fail the load itself; no action is run here.
        EXPECT_FALSE(skin.loaded) << c.action;
        EXPECT_NE(skin.Log().find(c.message), std::string::npos) << c.action << "\n" << skin.Log();
    }
}
