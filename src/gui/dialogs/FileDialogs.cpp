#include "gui/dialogs/FileDialogs.h"

#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "core/threads/ModalLoopLocks.h"
#include "gui/windows/WindowClassManager.h"
#include "gui/windows/WindowRoot.h"
#include "gui/windows/WindowTable.h"
#include "platform/ChildProcess.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace Corvel::GUI::Dialogs {

namespace {

// A path is one line; anything longer than this is no answer of a dialog.
constexpr std::size_t kMaxAnswer = 64 * 1024;
constexpr unsigned kWakeMessage = Windows::Messages::kApp + 0x77;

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

// A hidden window of this thread that the waiting thread posts to, so that our loop wakes when
// the program ends.
class CWakeWindow {
public:
    CWakeWindow()
    {
        const Core::CCharString name = GetModuleScopedName("_Corvel_GUI_DialogProgramWindow_");
        Windows::CWindowClass windowClass;
        windowClass.name = name.GetString();
        windowClass.procedure = &Windows::DefaultWindowProcedure;
        windowClass.instance = GetModuleInstance();
        CWindowClassManager::Get().RegisterWindowClass(windowClass); // an existing class is simply used
        m_window = Windows::CreateWindow(name.GetString(), Windows::Styles::kDisabled, Core::C2DRectangle(), nullptr, nullptr);
    }
    ~CWakeWindow()
    {
        if (m_window != nullptr)
            Windows::DestroyWindow(m_window);
    }
    CWakeWindow(const CWakeWindow&) = delete;
    CWakeWindow& operator=(const CWakeWindow&) = delete;
    WindowHandle Get() const { return m_window; }

private:
    WindowHandle m_window = nullptr;
};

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

CDialogProgramResult RunDialogProgram(const std::vector<std::vector<std::string>>& candidates, WindowHandle owner)
{
    CDialogProgramResult result;
    Platform::CChildProcess process;
    bool started = false;
    for (const std::vector<std::string>& command : candidates)
        if (process.Start(command)) {
            started = true;
            break;
        }
    if (!started) {
        std::fprintf(stderr, "Corvel: no file dialog program (zenity or kdialog) could be started: the dialog is cancelled\n");
        return result;
    }

    // Modal as a dialog is: the owner takes no input meanwhile.
    const bool disableOwner = owner != nullptr && Windows::IsWindow(owner) && Windows::IsWindowEnabled(owner);
    if (disableOwner)
        Windows::EnableWindow(owner, false);
    CWakeWindow wake;
    const WindowHandle wakeWindow = wake.Get();
    std::atomic<bool> ended{false};
    std::string output;
    int status = -1;
    std::thread waiter([&] {
        status = process.WaitForExit(output, kMaxAnswer);
        ended.store(true, std::memory_order_release);
        if (wakeWindow != nullptr)
            Windows::PostMessage(wakeWindow, kWakeMessage, 0, 0);
    });
    {
        const System::CModalLoopScope waitingForTheUser;
        // Without a wake window the loop looks again every few milliseconds instead.
        while (!Windows::RunMessagesUntil([&] { return ended.load(std::memory_order_acquire); }, wakeWindow != nullptr ? -1 : 20)) {
        }
        waiter.join();
    }
    if (disableOwner && Windows::IsWindow(owner)) {
        Windows::EnableWindow(owner, true);
        Windows::SetFocus(owner);
    }

    result.status = status;
    const std::string line = output.substr(0, output.find('\n'));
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
    return result;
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

bool CFileDialog::Show(IObject* owner, Core::CCharString*& path)
{
    path = nullptr;
    const WindowHandle ownerWindow = GetDialogOwnerWindow(owner);
    const CDialogProgramResult result = RunDialogProgram(BuildCommands(), ownerWindow);
    if (result.outcome == CDialogProgramResult::kFailed) {
        const std::string start = GetStartPath();
        const std::string text = "Failed to Open File Dialog. Error code:" + std::to_string(result.status) + " / 0)\nFile:" +
                                 (start.empty() ? std::string("NULL") : start) +
                                 "\nDirectory:" + (m_initialFolder.empty() ? std::string("NULL") : m_initialFolder);
        std::fprintf(stderr, "Corvel: the file dialog program failed with status %d\n", result.status);
        System::ShowErrorMessage(ownerWindow, text.c_str(), "System File Dialog Error");
        return false;
    }
    if (result.outcome != CDialogProgramResult::kChosen)
        return false;
    std::string chosen = result.path;
    // The programs add no extension: a saved name typed without one gets the default.
    if (IsSaveDialog() && !m_defaultExtension.empty()) {
        const std::size_t name = chosen.rfind('/');
        if (chosen.find('.', name == std::string::npos ? 0 : name + 1) == std::string::npos)
            chosen += "." + m_defaultExtension;
    }
    path = new Core::CCharString(chosen.c_str());
    return true;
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

bool CFolderSelectDialog::Show(IObject* owner, Core::CCharString*& path)
{
    path = nullptr;
    const CDialogProgramResult result = RunDialogProgram(BuildCommands(), GetDialogOwnerWindow(owner));
    if (result.outcome == CDialogProgramResult::kFailed)
        std::fprintf(stderr, "Corvel: the folder dialog program failed with status %d\n", result.status);
    if (result.outcome != CDialogProgramResult::kChosen)
        return false;
    path = new Core::CCharString(result.path.c_str());
    return true;
}

} // namespace Corvel::GUI::Dialogs
