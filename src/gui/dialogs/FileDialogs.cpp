#include "gui/dialogs/FileDialogs.h"

#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "gui/windows/WindowBase.h"
#include "gui/windows/WindowClassManager.h"
#include "gui/windows/WindowRoot.h"
#include "gui/windows/WindowTable.h"
#include "platform/processes/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace Corvel::GUI::Dialogs {

namespace {

// A path is one line; anything longer than this is no answer of a dialog.
constexpr std::size_t kMaxAnswer = 64 * 1024;

std::string Normalized(const char* path)
{
    System::CFilePath normalized(path);
    normalized.Normalize();
    return normalized.GetPath();
}

bool EndsWithSeparator(const char* path)
{
    const std::size_t length = std::char_traits<char>::length(path);
    return length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\');
}

std::string FolderWithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

// ';' separates patterns in our filters, spaces in the programs'.
std::string PatternsWithSpaces(const std::string& patterns)
{
    std::string result;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        const std::size_t end = std::min(patterns.find(';', start), patterns.size());
        std::string one = patterns.substr(start, end - start);
        while (!one.empty() && one.front() == ' ')
            one.erase(one.begin());
        while (!one.empty() && one.back() == ' ')
            one.pop_back();
        if (!one.empty())
            result += (result.empty() ? "" : " ") + one;
        start = end + 1;
    }
    return result;
}

// '|' separates a filter's description from its patterns in both programs.
std::string WithoutBars(std::string text)
{
    for (char& c : text)
        if (c == '|' || c == '\n')
            c = ' ';
    return text;
}

// A program that runs as a dialog: its output descriptor is watched on the calling thread's queue
// (whatever loop serves it: a host's run loop or ours), and a timer looks for its end once it
// closed its output and had not ended yet. A hidden window of its own belongs to the window the
// dialog belongs to: it carries the timer, and its end, with that window's, ends the program.
class CDialogProgramRun {
public:
    CDialogProgramRun(WindowHandle owner, std::function<void(const CDialogProgramResult&)> onDone)
        : m_owner(owner), m_onDone(std::move(onDone))
    {
    }
    ~CDialogProgramRun()
    {
        if (m_abandoned)
            return; // the window table may be gone; the program has ended
        StopWatching();
        if (m_window != nullptr) {
            Windows::RemoveProperty(m_window, kRunProperty);
            Windows::DestroyWindow(m_window);
        }
    }
    CDialogProgramRun(const CDialogProgramRun&) = delete;
    CDialogProgramRun& operator=(const CDialogProgramRun&) = delete;

    bool Start(const std::vector<std::vector<std::string>>& candidates);
    void OnOutput();
    void OnTimer();
    // Its window went with the window it belongs to: the program ends, the dialog answers as
    // cancelled, and the run is deleted (one that answered already waits for its deletion).
    void OnWindowDestroyed();
    // The same when the host is done with the module while the dialog's window lives on: the run
    // taken off the list, for the caller to delete.
    std::unique_ptr<CDialogProgramRun> EndProgram();
    // The module is unloaded (or the process ends): the program ends and is reaped, and the run
    // goes without a word to the window table, which may be gone.
    void Abandon()
    {
        m_abandoned = true;
        m_process.End();
    }

    const Platform::ThreadId m_thread = Platform::GetCurrentThreadId();
    // The module's runs, newest first (s_dialogRuns), each owned by the list while listed.
    CDialogProgramRun* m_older = nullptr;
    CDialogProgramRun* m_newer = nullptr;

    static constexpr const char* kRunProperty = "Corvel.DialogProgramRun";

private:
    // How the answer came: from the program, or from an end of ours (and then whether the owner
    // is going too).
    enum class EEnd { kAnswered, kOwnerGone, kEnded };
    std::unique_ptr<CDialogProgramRun> Finish(int status, EEnd end);
    std::unique_ptr<CDialogProgramRun> EndProgramFor(EEnd end);
    void StopWatching();

    Platform::CChildProcess m_process;
    bool m_watching = false;
    WindowHandle m_owner;
    WindowHandle m_ownerFocus = nullptr; // had the keys in the owner before the dialog
    bool m_disabledOwner = false;
    std::function<void(const CDialogProgramResult&)> m_onDone;
    std::string m_output;
    WindowHandle m_window = nullptr;
    bool m_finished = false;  // answered: it waits to be deleted
    bool m_abandoned = false; // the module goes
};

constexpr std::uintptr_t kReapTimer = 1;
constexpr unsigned kReapPeriodMs = 10;

// The module's running dialog programs, of every thread: a run is touched on its own thread only,
// but the module's unload ends them all, from whichever thread unloads it (no thread of the host is
// given exit work for them). Also at the process's exit, as every static object of the module.
class CDialogRuns {
public:
    constexpr CDialogRuns() = default;
    ~CDialogRuns()
    {
        std::lock_guard lock(m_lock);
        while (CDialogProgramRun* run = m_newest) {
            m_newest = run->m_older;
            run->Abandon();
            delete run;
        }
    }
    CDialogRuns(const CDialogRuns&) = delete;
    CDialogRuns& operator=(const CDialogRuns&) = delete;

    void List(std::unique_ptr<CDialogProgramRun> run)
    {
        std::lock_guard lock(m_lock);
        run->m_older = m_newest;
        if (m_newest)
            m_newest->m_newer = run.get();
        m_newest = run.release();
    }
    // The run taken off the list; null when it is not listed.
    std::unique_ptr<CDialogProgramRun> Unlist(CDialogProgramRun* run)
    {
        std::lock_guard lock(m_lock);
        CDialogProgramRun* listed = m_newest;
        while (listed && listed != run)
            listed = listed->m_older;
        if (!listed)
            return nullptr;
        if (run->m_newer)
            run->m_newer->m_older = run->m_older;
        else
            m_newest = run->m_older;
        if (run->m_older)
            run->m_older->m_newer = run->m_newer;
        run->m_older = run->m_newer = nullptr;
        return std::unique_ptr<CDialogProgramRun>(run);
    }
    // The newest run of the thread still listed; null when none is.
    CDialogProgramRun* FindOfThread(Platform::ThreadId thread)
    {
        std::lock_guard lock(m_lock);
        CDialogProgramRun* run = m_newest;
        while (run && run->m_thread != thread)
            run = run->m_older;
        return run;
    }

private:
    std::mutex m_lock;
    CDialogProgramRun* m_newest = nullptr; // guarded by m_lock
};

constinit CDialogRuns s_dialogRuns;

// How many answers are still to come on this thread.
thread_local std::size_t t_dialogsOpen = 0;

// Answers from the queue, after what runs now.
void PostAnswer(std::function<void(const CDialogProgramResult&)> onDone, const CDialogProgramResult& result)
{
    Windows::PostTask([onDone = std::move(onDone), result] {
        if (onDone)
            onDone(result);
        --t_dialogsOpen;
    });
}

// Deleted from the queue, not inside a handler of its own.
void DeleteLater(std::unique_ptr<CDialogProgramRun> run)
{
    if (run)
        Windows::PostTask([run = std::shared_ptr<CDialogProgramRun>(std::move(run))] {});
}

// The window whose end ends the dialog: the owner's top-level window; without an owner, the window
// the user works in (the active one) and up to the one that no other window owns, so that a dialog
// opened without naming its window still goes with the editor it was opened from.
WindowHandle DialogHolder(WindowHandle owner)
{
    WindowHandle holder = owner != nullptr ? Windows::GetTopLevelWindow(owner) : Windows::GetActiveWindow();
    if (owner == nullptr)
        for (WindowHandle up = Windows::GetOwner(holder); up != nullptr; up = Windows::GetOwner(up))
            holder = up;
    return Windows::IsWindow(holder) ? holder : nullptr;
}

Platform::MessageResult DialogProgramProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                               Platform::MessageLParam lParam)
{
    auto* run = static_cast<CDialogProgramRun*>(Windows::GetProperty(window, CDialogProgramRun::kRunProperty));
    if (run != nullptr && message == Windows::Messages::kTimer && wParam == kReapTimer)
        run->OnTimer();
    else if (run != nullptr && message == Windows::Messages::kDestroy)
        run->OnWindowDestroyed(); // deletes the run
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

bool CDialogProgramRun::Start(const std::vector<std::vector<std::string>>& candidates)
{
    const Core::CCharString name = GetModuleScopedName("_Corvel_GUI_DialogProgramWindow_");
    Windows::CWindowClass windowClass;
    windowClass.name = name.GetString();
    windowClass.procedure = &DialogProgramProcedure;
    windowClass.instance = GetModuleInstance();
    CWindowClassManager::Get().RegisterWindowClass(windowClass); // an existing class is simply used
    m_window = Windows::CreateWindow(name.GetString(), Windows::Styles::kDisabled, Core::C2DRectangle(), DialogHolder(m_owner),
                                     nullptr);
    if (m_window == nullptr || !Windows::SetProperty(m_window, kRunProperty, this)) {
        std::fprintf(stderr, "Corvel: the file dialog cannot follow its window: the dialog is cancelled\n");
        return false;
    }
    bool started = false;
    for (const std::vector<std::string>& command : candidates)
        if (m_process.Start(command)) {
            started = true;
            break;
        }
    if (!started) {
        std::fprintf(stderr, "Corvel: no file dialog program (zenity or kdialog) could be started: the dialog is cancelled\n");
        return false;
    }
    if (!(m_watching = Windows::WatchDescriptor(m_process.GetOutputFd(), [this] { OnOutput(); }))) {
        std::fprintf(stderr, "Corvel: the file dialog program's answer cannot be watched: the dialog is cancelled\n");
        return false;
    }
    // Modal as a dialog is: the owner takes no input meanwhile. The program's window is the active
    // one now, so that ours is activated again, and takes the keyboard focus, when it ends.
    m_ownerFocus = GetFocusWithin(m_owner);
    if (m_owner != nullptr && Windows::GetActiveWindow() == Windows::GetTopLevelWindow(m_owner))
        Windows::SetActiveWindow(nullptr);
    m_disabledOwner = m_owner != nullptr && Windows::IsWindow(m_owner) && Windows::IsWindowEnabled(m_owner);
    if (m_disabledOwner)
        Windows::EnableWindow(m_owner, false);
    return true;
}

void CDialogProgramRun::StopWatching()
{
    if (m_watching)
        Windows::UnwatchDescriptor(m_process.GetOutputFd());
    m_watching = false;
}

void CDialogProgramRun::OnOutput()
{
    if (m_finished)
        return;
    if (!m_process.ReadAvailable(m_output, kMaxAnswer))
        return;
    StopWatching();
    if (int status = -1; m_process.TryReap(status)) {
        DeleteLater(Finish(status, EEnd::kAnswered));
        return;
    }
    // Closed its output, not ended yet: looked at again shortly. Nothing to wait with: the program
    // is ended as if it failed.
    if (!Windows::SetTimer(m_window, kReapTimer, kReapPeriodMs)) {
        m_process.End();
        DeleteLater(Finish(-1, EEnd::kAnswered));
    }
}

void CDialogProgramRun::OnTimer()
{
    if (m_finished)
        return; // a tick before the run is deleted: it answered already
    if (int status = -1; m_process.TryReap(status))
        DeleteLater(Finish(status, EEnd::kAnswered));
}

void CDialogProgramRun::OnWindowDestroyed()
{
    Windows::RemoveProperty(m_window, kRunProperty);
    m_window = nullptr;
    // Deleted here: its window's handler uses nothing of it after.
    const std::unique_ptr<CDialogProgramRun> self = EndProgramFor(EEnd::kOwnerGone);
}

std::unique_ptr<CDialogProgramRun> CDialogProgramRun::EndProgram() { return EndProgramFor(EEnd::kEnded); }

std::unique_ptr<CDialogProgramRun> CDialogProgramRun::EndProgramFor(EEnd end)
{
    // Off the queue before the descriptor closes, so that no number of someone else's is watched.
    StopWatching();
    if (m_finished)
        return s_dialogRuns.Unlist(this);
    return Finish(m_process.End(), end);
}

std::unique_ptr<CDialogProgramRun> CDialogProgramRun::Finish(int status, EEnd end)
{
    m_finished = true;
    if (m_window != nullptr)
        Windows::KillTimer(m_window, kReapTimer);
    // The focus goes back to the window that opened the dialog, not wherever the desktop puts it;
    // an owner that goes takes nothing back.
    if (end != EEnd::kOwnerGone) {
        if (m_disabledOwner && Windows::IsWindow(m_owner))
            Windows::EnableWindow(m_owner, true);
        if (end == EEnd::kAnswered && m_owner != nullptr && Windows::IsWindow(m_owner) && Windows::IsWindowEnabled(m_owner)) {
            Windows::SetActiveWindow(m_owner);
            RestoreFocusAfterModal(m_owner, m_ownerFocus);
        }
    }
    CDialogProgramResult result;
    result.status = status;
    const std::string line = m_output.substr(0, m_output.find('\n'));
    result.path = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    // A host that reaps children itself leaves no status: the answer alone tells.
    const bool unknown = status == Platform::CChildProcess::kStatusUnknown;
    if (end != EEnd::kAnswered)
        result.outcome = CDialogProgramResult::kCancelled; // ended by us: nobody is told of a failure
    else if ((status == 0 || unknown) && !result.path.empty())
        result.outcome = CDialogProgramResult::kChosen;
    else if (status == 0 || status == 1 || unknown)
        result.outcome = CDialogProgramResult::kCancelled;
    else
        result.outcome = CDialogProgramResult::kFailed;
    if (result.outcome != CDialogProgramResult::kChosen)
        result.path.clear();
    // The answer goes from the queue, once this run is gone.
    std::unique_ptr<CDialogProgramRun> self = s_dialogRuns.Unlist(this);
    PostAnswer(std::move(m_onDone), result);
    return self;
}

} // namespace

WindowHandle GetDialogOwnerWindow(IObject* owner)
{
    if (owner == nullptr)
        return nullptr;
    // A window owns the dialog itself, not through its own owner.
    if (auto* window = dynamic_cast<IWindow*>(owner); window != nullptr && window->GetHandle() != nullptr)
        return window->GetHandle();
    return owner->GetParentWindowHandle();
}

void StartDialogProgram(const std::vector<std::vector<std::string>>& candidates, WindowHandle owner,
                        std::function<void(const CDialogProgramResult&)> onDone)
{
    ++t_dialogsOpen;
    auto run = std::make_unique<CDialogProgramRun>(owner, onDone);
    if (!run->Start(candidates)) {
        PostAnswer(std::move(onDone), CDialogProgramResult{});
        return;
    }
    s_dialogRuns.List(std::move(run));
}

std::size_t CountOpenDialogPrograms() { return t_dialogsOpen; }

void EndDialogPrograms()
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    while (CDialogProgramRun* run = s_dialogRuns.FindOfThread(thread))
        run->EndProgram(); // deleted at once: nothing of it runs here
}

// ---- file dialogs

CFileDialog::CFileDialog() = default;

CFileDialog::~CFileDialog() = default;

void CFileDialog::AddFileType(const char* description, const char* pattern)
{
    m_filters.emplace_back(description != nullptr ? description : "", pattern != nullptr ? pattern : "");
}

void CFileDialog::SetDefaultExtension(const char* extension)
{
    m_defaultExtension = extension != nullptr ? extension : "";
    // Stored without its dot, as the system's dialogs take it.
    while (!m_defaultExtension.empty() && m_defaultExtension.front() == '.')
        m_defaultExtension.erase(m_defaultExtension.begin());
}

void CFileDialog::SetInitialDirectory(const char* path) { m_initialFolder = path != nullptr ? Normalized(path) : ""; }

void CFileDialog::SetFilePath(const char* path)
{
    if (path == nullptr) {
        m_filePath.clear();
        return;
    }
    m_filePath = Normalized(path);
    if (EndsWithSeparator(path))
        m_filePath = FolderWithSeparator(m_filePath);
}

void CFileDialog::SetTitle(const char* title)
{
    m_hasTitle = title != nullptr;
    m_title = title != nullptr ? title : "";
}

std::string CFileDialog::GetStartPath() const
{
    if (m_filePath.empty())
        return FolderWithSeparator(m_initialFolder);
    // A bare file name is proposed in the initial folder.
    if (m_filePath.find('/') == std::string::npos && !m_initialFolder.empty())
        return FolderWithSeparator(m_initialFolder) + m_filePath;
    return m_filePath;
}

std::vector<std::vector<std::string>> CFileDialog::BuildCommands() const
{
    const std::string start = GetStartPath();

    const bool picksFolders = m_picksFolders && !IsSaveDialog();
    std::vector<std::string> zenity = {"zenity", "--file-selection"};
    if (picksFolders)
        zenity.push_back("--directory");
    if (IsSaveDialog()) {
        zenity.push_back("--save");
        zenity.push_back("--confirm-overwrite");
    }
    if (m_hasTitle)
        zenity.push_back("--title=" + m_title);
    if (!start.empty())
        zenity.push_back("--filename=" + start);
    for (const auto& [description, patterns] : m_filters)
        zenity.push_back("--file-filter=" + WithoutBars(description) + " | " + PatternsWithSpaces(patterns));

    std::vector<std::string> kdialog = {"kdialog"};
    if (m_hasTitle) {
        kdialog.push_back("--title");
        kdialog.push_back(m_title);
    }
    kdialog.push_back(IsSaveDialog() ? "--getsavefilename" : picksFolders ? "--getexistingdirectory" : "--getopenfilename");
    kdialog.push_back(start.empty() ? "." : start);
    // kdialog's folder dialog takes no filter.
    if (picksFolders)
        return {zenity, kdialog};
    std::string kdialogFilters;
    for (const auto& [description, patterns] : m_filters)
        kdialogFilters += (kdialogFilters.empty() ? "" : "\n") + PatternsWithSpaces(patterns) + "|" + WithoutBars(description);
    if (!kdialogFilters.empty())
        kdialog.push_back(kdialogFilters);
    return {zenity, kdialog};
}

void CFileDialog::Open(IObject* owner, std::function<void(const std::string& chosen)> onClosed)
{
    const WindowHandle ownerWindow = GetDialogOwnerWindow(owner);
    // The answer may come after this object went: it takes what it needs along.
    const std::string start = GetStartPath();
    const std::string folder = m_initialFolder;
    const std::string extension = IsSaveDialog() ? m_defaultExtension : std::string();
    StartDialogProgram(BuildCommands(), ownerWindow, [=](const CDialogProgramResult& result) {
        if (result.outcome == CDialogProgramResult::kFailed) {
            const std::string text = "Failed to Open File Dialog. Error code:" + std::to_string(result.status) + " / 0)\nFile:" +
                                     (start.empty() ? std::string("NULL") : start) +
                                     "\nDirectory:" + (folder.empty() ? std::string("NULL") : folder);
            std::fprintf(stderr, "Corvel: the file dialog program failed with status %d\n", result.status);
            System::ShowErrorMessage(Windows::IsWindow(ownerWindow) ? ownerWindow : nullptr, text.c_str(), "System File Dialog Error");
        }
        std::string chosen = result.outcome == CDialogProgramResult::kChosen ? result.path : std::string();
        // The programs add no extension: a saved name typed without one gets the default.
        if (!chosen.empty() && !extension.empty()) {
            const std::size_t name = chosen.rfind('/');
            if (chosen.find('.', name == std::string::npos ? 0 : name + 1) == std::string::npos)
                chosen += "." + extension;
        }
        if (onClosed)
            onClosed(chosen);
    });
}

// ---- folder dialog

void CFolderSelectDialog::SetInitialFolder(const char* path) { m_initialFolder = path != nullptr ? Normalized(path) : ""; }

std::vector<std::vector<std::string>> CFolderSelectDialog::BuildCommands() const
{
    std::vector<std::string> zenity = {"zenity", "--file-selection", "--directory"};
    // The folder itself is selected, as its parent's entry.
    if (!m_initialFolder.empty())
        zenity.push_back("--filename=" + m_initialFolder);
    std::vector<std::string> kdialog = {"kdialog", "--getexistingdirectory", m_initialFolder.empty() ? "." : m_initialFolder};
    return {zenity, kdialog};
}

void CFolderSelectDialog::Open(IObject* owner, std::function<void(const std::string& chosen)> onClosed)
{
    StartDialogProgram(BuildCommands(), GetDialogOwnerWindow(owner), [onClosed](const CDialogProgramResult& result) {
        if (result.outcome == CDialogProgramResult::kFailed)
            std::fprintf(stderr, "Corvel: the folder dialog program failed with status %d\n", result.status);
        if (onClosed)
            onClosed(result.outcome == CDialogProgramResult::kChosen ? result.path : std::string());
    });
}

} // namespace Corvel::GUI::Dialogs
