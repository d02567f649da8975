// The GUI actions of a skin, run as a skin runs them: export files written and read back, the
// file dialog answered by a fake dialog program first on PATH, message boxes answered by a fake
// desktop, the clipboard of the process, and the desktop's opener replaced by a fake one.

#include "appengine/ConnectCommands.h"
#include "appengine/ui/OffscreenSkinWidget.h"
#include "core/Clipboard.h"
#include "core/Desktop.h"
#include "datamodel/Action.h"
#include "gui/ClipboardFormats.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstAction;

// The data type written with an exported PARAM. One test expects it in the saved file and swaps it
// for another to get a refusal; the other writes it by hand into a file that has to load.
constexpr char kParamType[] = "{99671D9A-E4F3-4fd8-BCCD-6F28E23A6B3F}";

// A skin whose model declares the given elements; every identifier listed is asked for, as a
// widget naming it would.
struct CActionSkin {
    // Identifiers are registered before the markup is loaded, so they are already asked for when
    // the elements are read. The model text is pasted in as it stands and must be well-formed
    // inside the SKIN element.
    CActionSkin(const std::string& model, const std::vector<std::string>& ids)
    {
        for (const std::string& id : ids)
            widget.AddRequiredObject(id.c_str());
        // The result is kept because a fatal gtest assertion cannot be used in a constructor;
        // tests assert on it and print the log.
        loaded = widget.LoadString(("<SKIN width=\"10\" height=\"10\">" + model + "</SKIN>").c_str());
    }
    template <class I>
    I* Get(const char* id)
    {
        return AppEngine::GetTypedObject<I>(widget.GetModel().GetObjects(), id, false);
    }
    // A missing action ends this function only, since ASSERT_NE returns from the function it
    // stands in. The calling test carries on and its later checks run too.
    void Run(const char* id)
    {
        auto* action = Get<IConstAction>(id);
        ASSERT_NE(action, nullptr) << id << "\n" << Log();
        action->Execute();
    }
    // A missing parameter reads as -999, outside the 0 to 100 range the tests give theirs, so it
    // cannot pass for a real value.
    double Value(const char* id) { return Get<ICaptureParam>(id) ? Get<ICaptureParam>(id)->GetValue() : -999; }
    std::string Text(const char* id) { return Get<ICaptureString>(id) ? Get<ICaptureString>(id)->GetValue() : "?"; }
    std::string Log() const { return SkinTest::LogLines(log, true); }

    // Declared before the widget, which is built on it: the log is constructed first and destroyed
    // last.
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// The desktop's message boxes answered without a screen: what was asked is kept, the answer given.
class CFakeDesktop : public System::IDesktopServices {
public:
    // Installs itself for the object's lifetime and puts the previous services back at the end, so
    // nested fakes must end in reverse order.
    CFakeDesktop() : m_previous(System::SetDesktopServices(this)) {}
    ~CFakeDesktop() override { System::SetDesktopServices(m_previous); }

    // Kept as "caption: text" and answered with OK whatever the answer field holds. No style is
    // recorded, so shown and styles can differ in length.
    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        shown.push_back(std::string(caption) + ": " + text);
        return System::kMessageBoxOK;
    }
    // Title "T", message "M" and buttons "Yes" and "No" are kept as "T: M [Yes][No]". The returned
    // value is whatever the test put in answer beforehand, 0 by default.
    int ShowMessageBox(const System::MessageBoxInfo& info) override
    {
        std::string labels;
        for (int i = 0; i < info.buttonCount; ++i)
            labels += std::string("[") + info.buttonLabels[i] + "]";
        shown.push_back(std::string(info.title) + ": " + info.message + " " + labels);
        styles.push_back(info.style);
        return answer;
    }
    void* GetDialogParentWindow() override { return nullptr; }
    void* GetCurrentCursor() override { return nullptr; }
    void SetCursor(void*) override {}
    Core::C2DPoint GetCursorPosition() override { return {}; }
    void* GetSystemCursor(int) override { return nullptr; }
    void* LoadCursorFile(const char*) override { return nullptr; }
    System::CSystemColor GetSystemColor(int) override { return {}; }
    bool IsKeyDown(int) override { return false; }
    bool IsMouseButtonDown(int) override { return false; }
    void* GetParentWindow(void*) override { return nullptr; }
    void SetParentWindow(void*, void*) override {}
    Core::C2DSize GetWindowSize(void*) override { return {}; }
    Core::C2DPoint GetWindowPosition(void*) override { return {}; }
    Core::C2DSize GetWindowOuterSize(void*) override { return {}; }
    bool IsWindowVisible(void*) override { return false; }
    bool IsWindowOpaque(void*) override { return true; }
    void SetWindowOpacity(void*, float) override {}
    void ClientToScreen(void*, Core::C2DPoint&) override {}
    Core::C2DRectangle GetVirtualScreen() override { return {0, 0, 1920, 1080}; }

    std::vector<std::string> shown;
    std::vector<int> styles;
    int answer = 0;

private:
    // Declared last so that its initializer, which installs this object, runs once the lists and
    // the answer above are ready.
    System::IDesktopServices* m_previous;
};

// Fake desktop programs (zenity, xdg-open) that are the whole PATH while it lives: each logs its
// arguments one a line and prints its answer.
class CFakePrograms {
public:
    // The old PATH is copied before the body replaces it; the destructor restores it before the
    // folder member goes away.
    CFakePrograms() : m_saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", folder.Path().c_str(), 1);
    }
    ~CFakePrograms() { ::setenv("PATH", m_saved.c_str(), 1); }
    void Add(const std::string& name, const std::string& answer, int status)
    {
        // With nothing else on PATH, the script keeps to shell builtins and names its shell by
        // full path. The answer sits between single quotes, so it must not contain one. The log is
        // named after the script's own path and overwritten by each run.
        const std::string path = folder.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\n"
                                                    "printf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
    }
    // Gives the arguments of the latest run. The list is empty both when the program never ran and
    // when it ran without arguments, and an argument holding a line break comes back as several
    // entries.
    std::vector<std::string> Arguments(const std::string& name) const
    {
        std::ifstream in(folder.Path() / (name + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    SkinTest::CTempSkinFolder folder;

private:
    std::string m_saved;
};

} // namespace

// Follows one value through the files: 37 is saved, the text is edited to 64 and loaded, then
// three altered copies must leave 64 in place.
TEST(SkinUIObjectFiles, SaveWritesTheTypesAndLoadingAnEditedCopyChangesTheValue)
{
    SkinTest::CTempSkinFolder folder;
    const std::string saved = (folder.Path() / "gain.xml").string();
    const std::string edited = (folder.Path() / "edited.xml").string();
    // Declared before the skin so that it outlives it and catches every message box the actions
    // raise.
    CFakeDesktop desktop;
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
    // The temporary stream that wrote the copy closed at the end of its statement, so the file is
    // complete when the action reads it.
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
    // Each case starts from the unaltered export and breaks one thing. The text to replace must be
    // present, since replace throws on a failed find.
    for (const Case& c : refused) {
        std::string other = text;
        other.replace(other.find(c.from), c.from.size(), c.to);
        // The value also becomes 11, so a file accepted by mistake would show as 11 instead of the
        // 64 loaded earlier.
        std::ofstream(edited) << other.replace(other.find("37"), 2, "11");
        // Cleared so that the comparison below demands exactly one message from this load.
        desktop.shown.clear();
        skin.Run("load");
        EXPECT_DOUBLE_EQ(skin.Value("gain"), 64.0) << c.what;
        EXPECT_EQ(desktop.shown, std::vector<std::string>{"Load File Error: Could not load data from file."}) << c.what;
    }
}

TEST(SkinUIObjectFiles, AFailedSaveIsReportedAndAnEmptyApplicativeTypeLoadsAnyType)
{
    SkinTest::CTempSkinFolder folder;
    // Written by hand with 12, which is within the parameter's range and differs from its default
    // of 37, so a load that does nothing is noticed.
    const std::string file = folder.Write("other.xml", std::string("<Export applicative_type=\"x\" data_type=\"") +
                                                           kParamType + "\" content=\"12\"/>");
    CActionSkin skin(R"(<PARAM id="gain" min="0" max="100" default="37"/>
      <ACTION type="SaveObject" id="save" object_id="gain" file_path="/nonexistent/folder/gain.xml"/>
      <ACTION type="LoadObject" id="load" object_id="gain" file_path=")" + file + R"("/>)",
                     {"save", "load"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    // Capturing has to start before the action runs, because the failure is looked for on stderr
    // and not in the skin's log.
    testing::internal::CaptureStderr();
    skin.Run("save");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Could not save \"gain\" to the file '/nonexistent/folder/gain.xml'."), std::string::npos)
        << logged;
    // This action names no applicative type, so the file's "x" is no obstacle, while its data type
    // is still that of a PARAM.
    skin.Run("load");
    EXPECT_DOUBLE_EQ(skin.Value("gain"), 12.0);
}
