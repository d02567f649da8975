// The plug-in GUI opened in a window asks the user itself: an error box of our own kit, owned by
// the editor's window, answered through its modal loop, and the desktop's file dialog, a fake
// zenity alone in PATH that logs its arguments and prints the chosen path.

#include "SkinnedPluginTestSupport.h"
#include "gui/FileDialogTestSupport.h"

#include "core/desktop/Desktop.h"
#include "gui/dialogs/MessageBox.h"
#include "platform/windowing/WindowMessages.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace SkinnedPluginTesting;
using Lines = std::vector<std::string>;

// Shows every error as a real message box, answered with Enter once it runs modally; records
// what it said (the first line) and whether its owner (the editor's top-level window) was disabled meanwhile.
class CAnsweringDesktop : public CorvelTest::CNullDesktop {
public:
    // The constructor installs this object as the desktop services and keeps the one it displaced,
    // which the destructor puts back. Instances that overlap must therefore end in reverse order
    // of their construction.
    CAnsweringDesktop() : m_previous(System::SetDesktopServices(this)) {}
    ~CAnsweringDesktop() override { System::SetDesktopServices(m_previous); }
    CAnsweringDesktop(const CAnsweringDesktop&) = delete;
    CAnsweringDesktop& operator=(const CAnsweringDesktop&) = delete;

    int ShowMessage(void* parent, const char* text, const char* caption, int icon) override
    {
        GUI::CMessageBoxRequest request;
        request.owner = static_cast<W::WindowHandle>(parent);
        request.message = text;
        request.title = caption;
        request.icon = icon;
        GUI::CMessageBox box(request, Core::C2DSize(1920, 1080));
        const W::WindowHandle owner = box.GetOwner();
        // RunModal takes this callable as its message loop: it records the state while the box is
        // up, queues the Enter that answers it, and then handles messages until `done` holds or
        // the time is up. The owner has to be looked at in here, since it is disabled only while
        // the box runs.
        const int answer = box.RunModal([&](const std::function<bool()>& done, int timeoutMs) {
            const std::string message = text;
            // Without a line break find() returns npos and substr() keeps the whole text, so the
            // caption "Error" with a one-line message gives "Error: <message> [error]".
            boxes.push_back(std::string(caption) + ": " + message.substr(0, message.find('\n')) +
                            (icon == System::kMessageBoxError ? " [error]" : ""));
            // A box without an owner counts as false, so the test notices a missing owner as well
            // as one left enabled.
            ownerDisabled.push_back(owner && !W::IsWindowEnabled(owner));
            W::InjectKey(Platform::Messages::kKeyDown, Platform::VirtualKeys::kReturn);
            return W::RunMessagesUntil(done, timeoutMs);
        });
        answers.push_back(answer);
        // The caller gets OK whatever the box returned; the box's own answer is kept in `answers`
        // for the test to compare.
        return System::kMessageBoxOK;
    }
    // This variant opens no box and records nothing: the callback gets -1 before the call returns.
    void ShowMessageBox(const System::MessageBoxInfo&, std::function<void(int)> onAnswer) override { onAnswer(-1); }

    Lines boxes;
    std::vector<bool> ownerDisabled;
    std::vector<int> answers;

private:
    System::IDesktopServices* m_previous;
};

// A fake zenity that is the whole PATH while it lives.
class CFakeZenity {
public:
    // `answer` ends up between single quotes in a shell script, so spaces are fine but it must not
    // contain a single quote itself.
    CFakeZenity(const std::string& answer, int status)
    {
        // mkdtemp writes the generated name over the X's, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/corvel-skin-dialogs-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        ::setenv("PATH", m_folder.c_str(), 1);
        const std::string program = m_folder + "/zenity";
        // The script writes each argument on a line of its own to a log beside itself, prints the
        // answer and exits with `status`. It can rely only on what the shell has built in, because
        // PATH now leads nowhere else.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0}.log\"\nprintf '%s\\n' '"
                               << answer << "'\nexit " << status << "\n";
        ::chmod(program.c_str(), 0755);
    }
    ~CFakeZenity()
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        fs::remove_all(m_folder);
    }
    CFakeZenity(const CFakeZenity&) = delete;
    CFakeZenity& operator=(const CFakeZenity&) = delete;

    // If the program was not started there is no log, and the list comes back empty. The log is
    // deleted with the object, so read it while the object lives.
    Lines Arguments() const
    {
        std::ifstream log(m_folder + "/zenity.log");
        Lines lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string m_folder;
    std::string m_savedPath;
};

class SkinGUIDialogs : public CTestFolderFixture {};

// Both cases take the same route to the file dialog and differ only in what it answers, so the
// same two boxes are expected and the skin shown at the end tells the cases apart.
TEST_F(SkinGUIDialogs, AFailedSkinShowsAnErrorBoxOverTheEditorAndAsksForAnotherFile)
{
    // The skin's own load report comes first, then the question.
    const char* const kReport = "Veldra Loading Error: There were errors while loading broken.xml: [error]";
    const char* const kFailed = "Error: Could not load skin. Please choose a valid skin file or cancel to load default. [error]";
    const struct {
        const char* name;
        const char* answer; // relative to the skins folder; null: a cancel
        const char* shown;  // the skin loaded in the end
        Lines boxes;
    } cases[] = {
        {"a chosen skin loads", "Dark/dark.xml", "Dark/dark.xml", {kReport, kFailed}},
        {"a cancel falls back to the global skin", nullptr, "default.xml", {kReport, kFailed}},
    };
    for (const auto& c : cases) {
        // The plug-in is built before the fake desktop, so the desktop is withdrawn first when the
        // pass ends.
        CSkinnedPlugin plugin(m_root / "bundle");
        CAnsweringDesktop desktop;
        ASSERT_TRUE(plugin.Open()) << c.name;
        const fs::path broken = fs::path(plugin.Paths().GetUserSkinsFolder()) / "broken.xml";
        // The SKIN element is left unclosed, so the file is not well-formed XML. The temporary
        // stream closes at the end of the statement, which puts the text on disk before the skin
        // is selected.
        std::ofstream(broken) << "<SKIN><IMAGE_PARAM_KNOB param_id=\"nothing\"/>";
        // This has to exist before the skin is selected, because the dialog program is looked up
        // through PATH. A cancel is an empty answer with exit status 1.
        const CFakeZenity zenity(c.answer ? plugin.Skin(c.answer) : "", c.answer ? 0 : 1);
        plugin.gui->SelectSkinFile(broken.string().c_str());
        EXPECT_TRUE(CorvelTest::WaitForFileDialogs()) << c.name;

        EXPECT_EQ(desktop.boxes, c.boxes) << c.name;
        // The parentheses matter: they make one kOK per expected box, here two, where braces would
        // list the count itself as an element.
        EXPECT_EQ(desktop.answers, std::vector<int>(c.boxes.size(), GUI::MessageBoxAnswers::kOK)) << c.name;
        EXPECT_EQ(desktop.ownerDisabled, std::vector<bool>(c.boxes.size(), true)) << c.name << ": the box is modal over the editor";
        const Lines arguments = zenity.Arguments();
        // Fatal, because the next checks index the list directly.
        ASSERT_GE(arguments.size(), 3u) << c.name;
        EXPECT_EQ(arguments[0], "--file-selection") << c.name;
        EXPECT_EQ(arguments[1], "--title=Choose skin for current preset") << c.name;
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--file-filter=Skin Files (*.xml) | *.xml"), arguments.end())
            << c.name;
        EXPECT_TRUE(plugin.Shows(plugin.Skin(c.shown))) << c.name;
        // The counterpart of `ownerDisabled`: once the boxes are closed the editor must accept
        // input again.
        EXPECT_TRUE(W::IsWindowEnabled(W::GetTopLevelWindow(plugin.gui->GetWindowHandle()))) << c.name;
    }
}

TEST_F(SkinGUIDialogs, SaveAsProposesTheUsersPresetsFolderAndAddsTheExtension)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    ASSERT_TRUE(plugin.Open());
    // The chosen path has no extension and lies directly in the test folder, so finding
    // Warm.preset there shows both that the answer was followed and that the extension was added.
    const fs::path chosen = m_root / "Warm";
    const CFakeZenity zenity(chosen.string(), 0);
    plugin.gui->SavePreset();
    EXPECT_TRUE(CorvelTest::WaitForFileDialogs());

    const Lines arguments = zenity.Arguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--save"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--confirm-overwrite"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--title=Save Preset As"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--file-filter=Presets Files (*.preset) | *.preset"), arguments.end());
    const std::string proposal = "--filename=" + fs::path(plugin.Paths().GetUserPresetsFolder()).lexically_normal().string();
    // rfind() from position 0 is a prefix test: the argument must begin with the presets folder,
    // while the file name proposed after it is left open.
    EXPECT_TRUE(std::any_of(arguments.begin(), arguments.end(), [&](const std::string& a) { return a.rfind(proposal, 0) == 0; }))
        << proposal;
    EXPECT_TRUE(fs::exists(m_root / "Warm.preset")) << plugin.Log();
}

} // namespace
