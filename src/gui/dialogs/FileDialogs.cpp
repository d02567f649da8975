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
// closed its output and had not ended yet.
class CDialogProgramRun {
public:
    CDialogProgramRun(WindowHandle owner, std::function<void(const CDialogProgramResult&)> onDone)
        : m_owner(owner), m_onDone(std::move(onDone))
    {
    }
    ~CDialogProgramRun()
    {
        if (m_process.GetOutputFd() >= 0)
            Windows::UnwatchDescriptor(m_process.GetOutputFd());
        if (m_timerWindow != nullptr)
            Windows::DestroyWindow(m_timerWindow);
    }
    CDialogProgramRun(const CDialogProgramRun&) = delete;
    CDialogProgramRun& operator=(const CDialogProgramRun&) = delete;

    bool Start(const std::vector<std::vector<std::string>>& candidates);
    void OnOutput();
    void OnTimer();

    // The thread's runs, newest first (t_dialogRuns), each owned by the list while listed.
    CDialogProgramRun* m_older = nullptr;
    CDialogProgramRun* m_newer = nullptr;

private:
    void Finish(int status);

    Platform::CChildProcess m_process;
    WindowHandle m_owner;
    WindowHandle m_ownerFocus = nullptr; // had the keys in the owner before the dialog
    bool m_disabledOwner = false;
    std::function<void(const CDialogProgramResult&)> m_onDone;
    std::string m_output;
    WindowHandle m_timerWindow = nullptr;
    bool m_finished = false; // answered: it waits to be deleted
};

constexpr const char* kRunProperty = "Corvel.DialogProgramRun";
constexpr std::uintptr_t kReapTimer = 1;
constexpr unsigned kReapPeriodMs = 10;

// The thread's running dialog programs, newest first, and how many answers are still to come.
thread_local CDialogProgramRun* t_dialogRuns = nullptr;
thread_local std::size_t t_dialogsOpen = 0;

void ListRun(std::unique_ptr<CDialogProgramRun> run)
{
    run->m_older = t_dialogRuns;
    if (t_dialogRuns)
        t_dialogRuns->m_newer = run.get();
    t_dialogRuns = run.release();
}

// The run taken off the thread's list; null when it is not listed.
std::unique_ptr<CDialogProgramRun> UnlistRun(CDialogProgramRun* run)
{
    CDialogProgramRun* listed = t_dialogRuns;
    while (listed && listed != run)
        listed = listed->m_older;
    if (!listed)
        return nullptr;
    if (run->m_newer)
        run->m_newer->m_older = run->m_older;
    else
        t_dialogRuns = run->m_older;
    if (run->m_older)
        run->m_older->m_newer = run->m_newer;
    run->m_older = run->m_newer = nullptr;
    return std::unique_ptr<CDialogProgramRun>(run);
}

// Answers from the queue, after what runs now.
void PostAnswer(std::function<void(const CDialogProgramResult&)> onDone, const CDialogProgramResult& result)
{
    Windows::PostTask([onDone = std::move(onDone), result] {
        if (onDone)
            onDone(result);
        --t_dialogsOpen;
    });
}

Platform::MessageResult DialogProgramProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                               Platform::MessageLParam lParam)
{
    if (message == Windows::Messages::kTimer && wParam == kReapTimer)
        if (auto* run = static_cast<CDialogProgramRun*>(Windows::GetProperty(window, kRunProperty)))
            run->OnTimer();
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

bool CDialogProgramRun::Start(const std::vector<std::vector<std::string>>& candidates)
{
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
    if (!Windows::WatchDescriptor(m_process.GetOutputFd(), [this] { OnOutput(); })) {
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

void CDialogProgramRun::OnOutput()
{
    if (m_finished)
        return;
    const int fd = m_process.GetOutputFd();
    if (!m_process.ReadAvailable(m_output, kMaxAnswer))
        return;
    Windows::UnwatchDescriptor(fd);
    if (int status = -1; m_process.TryReap(status)) {
        Finish(status);
        return;
    }
    // Closed its output, not ended yet: looked at again shortly.
    const Core::CCharString name = GetModuleScopedName("_Corvel_GUI_DialogProgramWindow_");
    Windows::CWindowClass windowClass;
    windowClass.name = name.GetString();
    windowClass.procedure = &DialogProgramProcedure;
    windowClass.instance = GetModuleInstance();
    CWindowClassManager::Get().RegisterWindowClass(windowClass); // an existing class is simply used
    m_timerWindow = Windows::CreateWindow(name.GetString(), Windows::Styles::kDisabled, Core::C2DRectangle(), nullptr, nullptr);
    if (m_timerWindow == nullptr || !Windows::SetProperty(m_timerWindow, kRunProperty, this) ||
        !Windows::SetTimer(m_timerWindow, kReapTimer, kReapPeriodMs)) {
        // Nothing to wait with: the program is ended (the destructor reaps it) as if it failed.
        Finish(-1);
    }
}

void CDialogProgramRun::OnTimer()
{
    if (m_finished)
        return; // a tick before the run is deleted: it answered already
    if (int status = -1; m_process.TryReap(status))
        Finish(status);
}

void CDialogProgramRun::Finish(int status)
{
    m_finished = true;
    if (m_timerWindow != nullptr)
        Windows::KillTimer(m_timerWindow, kReapTimer);
    // The focus goes back to the window that opened the dialog, not wherever the desktop puts it.
    if (m_disabledOwner && Windows::IsWindow(m_owner))
        Windows::EnableWindow(m_owner, true);
    if (m_owner != nullptr && Windows::IsWindow(m_owner) && Windows::IsWindowEnabled(m_owner)) {
        Windows::SetActiveWindow(m_owner);
        RestoreFocusAfterModal(m_owner, m_ownerFocus);
    }
    CDialogProgramResult result;
    result.status = status;
    const std::string line = m_output.substr(0, m_output.find('\n'));
    result.path = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    // A host that reaps children itself leaves no status: the answer alone tells.
    const bool unknown = status == Platform::CChildProcess::kStatusUnknown;
    if ((status == 0 || unknown) && !result.path.empty())
        result.outcome = CDialogProgramResult::kChosen;
    else if (status == 0 || status == 1 || unknown)
        result.outcome = CDialogProgramResult::kCancelled;
    else
        result.outcome = CDialogProgramResult::kFailed;
    if (result.outcome != CDialogProgramResult::kChosen)
        result.path.clear();
    // The answer goes from the queue, once this run is gone.
    std::unique_ptr<CDialogProgramRun> self = UnlistRun(this);
    PostAnswer(std::move(m_onDone), result);
    if (self)
        Windows::PostTask([run = std::shared_ptr<CDialogProgramRun>(std::move(self))] {}); // not inside its own handler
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
    ListRun(std::move(run));
}

std::size_t CountOpenDialogPrograms() { return t_dialogsOpen; }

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
