// The file and folder dialogs run a dialog program found in PATH. Each test puts fake programs
// (shell scripts written here) alone in PATH: they log their arguments one per line and answer
// as the real ones would, with a path on their output and their exit status. The dialogs return
// at once; the test's own loop stands for the host's until they answer.

#include "gui/dialogs/FileDialogs.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
namespace Dialogs = Corvel::GUI::Dialogs;
using Lines = std::vector<std::string>;

// A folder of fake programs that is the whole PATH while the fixture lives.
class CFakePrograms {
public:
    CFakePrograms()
    {
        char pattern[] = "/tmp/corvel-dialogs-XXXXXX";
        folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "";
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~CFakePrograms()
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    // A program that logs its arguments to <name>.log, runs body, prints answer and exits with status.
    void Add(const std::string& name, const std::string& answer, int status, const std::string& body = "")
    {
        const std::string program = folder + "/" + name;
        std::ofstream script(program);
        script << "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0}.log\"\n"
               << body << "\nprintf '%s\\n' '" << answer << "'\nexit " << status << "\n";
        script.close();
        ::chmod(program.c_str(), 0755);
    }
    Lines Arguments(const std::string& name) const
    {
        std::ifstream log(folder + "/" + name + ".log");
        Lines lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    std::string folder;

private:
    std::string m_savedPath;
};

struct CShown {
    bool result = false;
    std::string path;
    std::string logged; // standard error while the dialog ran: log lines and headless message boxes
};

template <class Dialog>
CShown ShowDialog(Dialog& dialog, Corvel::GUI::IObject* owner = nullptr)
{
    CShown shown;
    auto answer = std::make_shared<std::optional<std::string>>();
    testing::internal::CaptureStderr();
    dialog.Open(owner, [answer](const std::string& chosen) { *answer = chosen; });
    EXPECT_TRUE(W::RunMessagesUntil([&] { return answer->has_value(); }, TestSupport::kHangLimitMs)) << "the dialog never answered";
    shown.logged = testing::internal::GetCapturedStderr();
    shown.path = answer->value_or("");
    shown.result = !shown.path.empty();
    EXPECT_EQ(Dialogs::CountOpenDialogPrograms(), 0u);
    return shown;
}

bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(FileDialog, ThePathTheProgramPrintsIsTheAnswerAndTheFiltersAreItsArguments)
{
    CFakePrograms programs;
    programs.Add("zenity", "/home/user/My Sounds/take 1.wav", 0);
    Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle("Load a sample");
    dialog.AddFileType("Audio files", "*.wav;*.aif");
    dialog.AddFileType("All files", "*.*");
    dialog.SetInitialDirectory("/home/user/./My Sounds/");
    const CShown shown = ShowDialog(dialog);
    EXPECT_TRUE(shown.result);
    EXPECT_EQ(shown.path, "/home/user/My Sounds/take 1.wav");
    EXPECT_EQ(programs.Arguments("zenity"),
              Lines({"--file-selection", "--title=Load a sample", "--filename=/home/user/My Sounds/",
                     "--file-filter=Audio files | *.wav *.aif", "--file-filter=All files | *.*"}));
    EXPECT_EQ(shown.logged, "");
}

TEST(FileDialog, ACancelGivesNothingAndAFailureShowsTheErrorBox)
{
    const struct {
        int status;
        bool errorBox;
    } cases[] = {{1, false}, {255, true}, {128 + 9, true}};
    for (const auto& c : cases) {
        CFakePrograms programs;
        programs.Add("zenity", c.status == 1 ? "" : "/not/an/answer", c.status);
        Dialogs::CFileSaveDialog dialog;
        dialog.SetFilePath("/presets/Init.preset");
        const CShown shown = ShowDialog(dialog);
        EXPECT_FALSE(shown.result) << c.status;
        EXPECT_EQ(shown.path, "");
        const std::string box = "System File Dialog Error: Failed to Open File Dialog. Error code:" + std::to_string(c.status) +
                                " / 0)\nFile:/presets/Init.preset\nDirectory:NULL";
        EXPECT_EQ(shown.logged.find(box) != std::string::npos, c.errorBox) << shown.logged;
        if (!c.errorBox) {
            EXPECT_EQ(shown.logged, "");
        }
        EXPECT_TRUE(Contains(programs.Arguments("zenity"), "--confirm-overwrite"));
    }
}

TEST(FileDialog, WithoutAnyDialogProgramTheDialogIsCancelledWithALogLine)
{
    CFakePrograms programs; // nothing in PATH
    Dialogs::CFileOpenDialog open;
    const CShown shown = ShowDialog(open);
    EXPECT_FALSE(shown.result);
    EXPECT_NE(shown.logged.find("no file dialog program (zenity or kdialog)"), std::string::npos) << shown.logged;
    EXPECT_EQ(shown.logged.find("Failed to Open File Dialog"), std::string::npos) << "no error box";

    Dialogs::CFolderSelectDialog folder;
    EXPECT_FALSE(ShowDialog(folder).result);
}

TEST(FileDialog, KdialogServesWhenZenityIsMissing)
{
    CFakePrograms programs;
    programs.Add("kdialog", "/home/user/presets/Warm", 0);
    Dialogs::CFileSaveDialog dialog;
    dialog.SetTitle("Save the preset");
    dialog.SetDefaultExtension(".preset");
    dialog.SetInitialDirectory("/home/user/presets");
    dialog.SetFilePath("Init.preset");
    dialog.AddFileType("Presets", "*.preset");
    dialog.AddFileType("Old presets", "*.fxp; *.fxb");
    const CShown shown = ShowDialog(dialog);
    // The name was typed without extension: the default one is added.
    EXPECT_EQ(shown.path, "/home/user/presets/Warm.preset");
    EXPECT_EQ(programs.Arguments("kdialog"), Lines({"--title", "Save the preset", "--getsavefilename", "/home/user/presets/Init.preset",
                                                    "*.preset|Presets", "*.fxp *.fxb|Old presets"}));
}

TEST(FileDialog, FolderDialogStartsOnItsFolder)
{
    CFakePrograms programs;
    programs.Add("zenity", "/home/user/Samples", 0);
    Dialogs::CFolderSelectDialog dialog;
    dialog.SetInitialFolder("/home/user/Samples/");
    EXPECT_EQ(ShowDialog(dialog).path, "/home/user/Samples");
    EXPECT_EQ(programs.Arguments("zenity"), Lines({"--file-selection", "--directory", "--filename=/home/user/Samples"}));
}

// A plug-in bundle is a folder: the open dialog that picks folders starts inside its folder, shows
// the filter's files, and kdialog, whose folder dialog takes no filter, gets none.
TEST(FileDialog, AnOpenDialogThatPicksFoldersStartsInsideItsFolder)
{
    Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle("Open VST3");
    dialog.SetInitialDirectory("/usr/lib/vst3");
    dialog.AddFileType("VST3 Plug-In", "*.vst3;*.so");
    dialog.SetPicksFolders(true);
    const auto commands = dialog.BuildCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"zenity", "--file-selection", "--directory", "--title=Open VST3",
                                                     "--filename=/usr/lib/vst3/", "--file-filter=VST3 Plug-In | *.vst3 *.so"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"kdialog", "--title", "Open VST3", "--getexistingdirectory", "/usr/lib/vst3/"}));
    CFakePrograms programs;
    programs.Add("zenity", "/usr/lib/vst3/Echo.vst3", 0);
    EXPECT_EQ(ShowDialog(dialog).path, "/usr/lib/vst3/Echo.vst3");
}

TEST(FileDialog, AHostThatReapsItsChildrenItselfStillGetsTheAnswer)
{
    // With SIGCHLD ignored the system reaps the program and no exit status is left to read.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    for (const auto& [answer, status] : {std::pair{"/home/user/a.wav", 0}, std::pair{"", 1}}) {
        CFakePrograms programs;
        programs.Add("zenity", answer, status);
        Dialogs::CFileOpenDialog dialog;
        const CShown shown = ShowDialog(dialog);
        EXPECT_EQ(shown.path, answer);
        EXPECT_EQ(shown.logged, "") << "a cancel, not a failure";
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
}

namespace {
std::function<void()>* g_onTimer = nullptr;

Corvel::Platform::MessageResult TimerProcedure(Corvel::Platform::WindowHandle window, unsigned message,
                                               Corvel::Platform::MessageParam wParam, Corvel::Platform::MessageLParam lParam)
{
    if (message == W::Messages::kTimer && g_onTimer != nullptr)
        (*g_onTimer)();
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}
} // namespace

TEST(FileDialog, OurWindowsAreServedWhileTheProgramRunsAndTheOwnerWaits)
{
    // The fake program answers only once a timer of ours has run during the dialog.
    CFakePrograms programs;
    const std::string marker = programs.folder + "/timer-ran";
    programs.Add("zenity", "/chosen", 0, "i=0; while [ ! -e '" + marker + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done");
    const Corvel::Platform::WindowHandle owner = W::CreateWindow(
        CorvelTest::TestWindowClass("CorvelTest::FileDialogOwner", &TimerProcedure), W::Styles::kVisible,
        Corvel::Core::C2DRectangle(0, 0, 100, 80), nullptr, nullptr);
    bool ownerEnabledMeanwhile = true;
    std::function<void()> onTimer = [&] {
        ownerEnabledMeanwhile = W::IsWindowEnabled(owner);
        std::ofstream(marker).put('x');
        W::KillTimer(owner, 1);
    };
    g_onTimer = &onTimer;
    W::SetTimer(owner, 1, 5);
    Dialogs::CFileOpenDialog dialog;
    const CShown shown = ShowDialog(dialog, Corvel::GUI::CWidgetAdapter::FromHandle(owner));
    g_onTimer = nullptr;
    EXPECT_EQ(shown.path, "/chosen");
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_TRUE(W::IsWindowEnabled(owner));
    W::DestroyWindow(owner);
}

TEST(FileDialog, OpenReturnsWhileTheProgramRunsAndTheAnswerComesFromTheQueue)
{
    // The program waits for a file that the test writes only after Open returned.
    CFakePrograms programs;
    const std::string marker = programs.folder + "/returned";
    programs.Add("zenity", "/chosen", 0, "i=0; while [ ! -e '" + marker + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done");
    auto answer = std::make_shared<std::optional<std::string>>();
    {
        Dialogs::CFileOpenDialog dialog;
        dialog.Open(nullptr, [answer](const std::string& chosen) { *answer = chosen; });
    } // the dialog object may go at once
    EXPECT_EQ(Dialogs::CountOpenDialogPrograms(), 1u);
    std::ofstream(marker).put('x');
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(W::RunMessagesUntil([&] { return answer->has_value(); }, TestSupport::kHangLimitMs));
    EXPECT_EQ(answer->value_or(""), "/chosen");
    EXPECT_EQ(Dialogs::CountOpenDialogPrograms(), 0u);
}

TEST(FileDialog, AProgramThatClosesItsOutputBeforeItEndsAnswersOnce)
{
    // The answer, then the output closed while the program goes on a little: its end is looked for
    // on a timer, which must not answer a second time before the run goes.
    CFakePrograms programs;
    programs.Add("zenity", "", 0, "printf '%s\\n' /late; exec 1>&-; sleep 0.2; exit 0");
    int answers = 0;
    std::string chosen;
    Dialogs::CFileOpenDialog dialog;
    dialog.Open(nullptr, [&](const std::string& path) {
        ++answers;
        chosen = path;
    });
    EXPECT_TRUE(W::RunMessagesUntil([&] { return answers > 0; }, TestSupport::kHangLimitMs));
    W::RunMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, "/late");
    EXPECT_EQ(Dialogs::CountOpenDialogPrograms(), 0u);
}

namespace {

// A dialog program that writes its id beside itself and then waits for good, as a user who never
// answers.
std::string AddWaitingProgram(CFakePrograms& programs)
{
    programs.Add("zenity", "/never", 0, "echo $$ > \"${0}.pid\"; exec /bin/sleep 300");
    return programs.folder + "/zenity.pid";
}

// The program's id, once it wrote it (-1 when it did not within the hang limit).
long WaitForProgramId(const std::string& pidFile)
{
    long pid = -1;
    // Another process makes it true: looked at every few milliseconds.
    EXPECT_TRUE(W::RunMessagesUntilPolled([&] { return static_cast<bool>(std::ifstream(pidFile) >> pid) && pid > 0; },
                                          TestSupport::kHangLimitMs, 5))
        << "the dialog program never started";
    return pid;
}

// Gone and reaped: no process of that id is left, not even a zombie.
bool IsGone(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

// The window a dialog belongs to goes (an editor closed, an instance released): its program ends
// with it, before the destruction returns, and the dialog answers as cancelled without an error box.
// A dialog opened without an owner belongs to the window that was active, up to the one that no
// other owns (the editor's, not a window of its own over it).
TEST(FileDialog, TheProgramEndsWithTheWindowTheDialogBelongsTo)
{
    enum class EOwner { kTopLevel, kChild, kNoneWhileActive };
    for (const EOwner ownerKind : {EOwner::kTopLevel, EOwner::kChild, EOwner::kNoneWhileActive}) {
        SCOPED_TRACE(ownerKind == EOwner::kTopLevel ? "owned by the top-level window"
                     : ownerKind == EOwner::kChild  ? "owned by a child window"
                                                    : "without an owner, a window owned by the top-level one active");
        CFakePrograms programs;
        const std::string pidFile = AddWaitingProgram(programs);
        const char* windowClass = CorvelTest::TestWindowClass("CorvelTest::FileDialogHolder", &W::DefaultWindowProcedure);
        const W::WindowHandle top =
            W::CreateWindow(windowClass, W::Styles::kVisible, Corvel::Core::C2DRectangle(0, 0, 100, 80), nullptr, nullptr);
        const W::WindowHandle child = W::CreateWindow(windowClass, W::Styles::kChild | W::Styles::kVisible,
                                                      Corvel::Core::C2DRectangle(10, 10, 20, 20), top, nullptr);
        const W::WindowHandle over =
            W::CreateWindow(windowClass, W::Styles::kVisible, Corvel::Core::C2DRectangle(20, 20, 50, 40), top, nullptr);
        W::WindowHandle owner = nullptr;
        if (ownerKind == EOwner::kNoneWhileActive)
            W::SetActiveWindow(over);
        else
            owner = ownerKind == EOwner::kTopLevel ? top : child;
        auto answer = std::make_shared<std::optional<std::string>>();
        testing::internal::CaptureStderr();
        Dialogs::CFileOpenDialog dialog;
        dialog.Open(owner ? Corvel::GUI::CWidgetAdapter::FromHandle(owner) : nullptr,
                    [answer](const std::string& chosen) { *answer = chosen; });
        const long pid = WaitForProgramId(pidFile);
        EXPECT_FALSE(IsGone(pid));
        W::DestroyWindow(top);
        EXPECT_TRUE(IsGone(pid)) << "the program outlived the window";
        EXPECT_TRUE(W::RunMessagesUntil([&] { return answer->has_value(); }, TestSupport::kHangLimitMs));
        EXPECT_EQ(answer->value_or("?"), "");
        EXPECT_EQ(Dialogs::CountOpenDialogPrograms(), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no error box, no log line";
    }
}

// The host is done with the module (its last ModuleExit): the thread's programs end, a dialog whose
// window lives on included, and its owner takes input again. A window that another dialog does not
// belong to goes without ending it.
TEST(FileDialog, TheModulesExitEndsTheThreadsProgramsAndNoOtherWindowDoes)
{
    CFakePrograms programs;
    const std::string pidFile = AddWaitingProgram(programs);
    const char* windowClass = CorvelTest::TestWindowClass("CorvelTest::FileDialogHolder", &W::DefaultWindowProcedure);
    const W::WindowHandle owner =
        W::CreateWindow(windowClass, W::Styles::kVisible, Corvel::Core::C2DRectangle(0, 0, 100, 80), nullptr, nullptr);
    const W::WindowHandle other =
        W::CreateWindow(windowClass, W::Styles::kVisible, Corvel::Core::C2DRectangle(0, 0, 100, 80), nullptr, nullptr);
    W::SetActiveWindow(nullptr);
    std::vector<std::string> answers;
    std::vector<long> pids;
    for (const W::WindowHandle ownerWindow : {owner, static_cast<W::WindowHandle>(nullptr)}) {
        std::filesystem::remove(pidFile);
        Dialogs::CFolderSelectDialog dialog;
        dialog.Open(ownerWindow ? Corvel::GUI::CWidgetAdapter::FromHandle(ownerWindow) : nullptr,
                    [&answers](const std::string& chosen) { answers.push_back(chosen); });
        pids.push_back(WaitForProgramId(pidFile));
    }
    EXPECT_FALSE(W::IsWindowEnabled(owner));
    W::DestroyWindow(other);
    for (const long pid : pids)
        EXPECT_FALSE(IsGone(pid)) << "a window the dialog does not belong to ended it";
    Dialogs::EndDialogPrograms();
    for (const long pid : pids)
        EXPECT_TRUE(IsGone(pid)) << "the program outlived the module's exit";
    EXPECT_TRUE(W::IsWindowEnabled(owner));
    EXPECT_TRUE(W::RunMessagesUntil([&] { return Dialogs::CountOpenDialogPrograms() == 0; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(answers, (std::vector<std::string>{"", ""}));
    W::DestroyWindow(owner);
}
