/*
 * Gathers file changes on the run loop and turns them into reloads outside it. The handlers that
 * Start registers only record: OnChanges fills the batch and moves the due time, and the interrupt
 * handler sets a flag. The command's loop asks GetWaitMs how long it may sleep and then calls
 * ReloadWhenDue, which closes the session as deep as the changes need and opens it again. No
 * plug-in is therefore closed from within one of these handlers.
 */
#include "vst3host/EditorWatch.h"

#include "vst3host/RefCounted.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// The paths below a folder, as the author names them.
bool IsBelow(const std::string& path, const std::string& folder)
{
    // The slash keeps neighbours apart: "/p/Skins/a.png" is below "/p/Skins", but
    // "/p/Skins2/a.png" and the folder itself are not. An empty folder has nothing below it.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

CInterruptSignals::CInterruptSignals()
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    // The signals must be blocked for the descriptor to receive them; otherwise their usual action
    // would still end the process. Threads inherit the mask when they start, so this object has to
    // be made before them.
    pthread_sigmask(SIG_BLOCK, &interrupts, &m_previous);
    m_fd = signalfd(-1, &interrupts, SFD_NONBLOCK | SFD_CLOEXEC);
}

CInterruptSignals::~CInterruptSignals()
{
    if (m_fd >= 0)
        close(m_fd);
    // A signal still pending here is delivered as soon as the old mask is back.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

class CEditorWatch::CHandler : public TRefCounted<Linux::IEventHandler> {
public:
    explicit CHandler(std::function<void()> ready) : m_ready(std::move(ready)) {}
    void onFDIsSet(Linux::FileDescriptor) override { m_ready(); }

private:
    std::function<void()> m_ready;
};

// Only the descriptor's number is kept, so the signals object must outlive the watch, as must the
// session and the run loop.
CEditorWatch::CEditorWatch(CEditorSession& session, CRunLoop& runLoop, const CInterruptSignals& signals)
    : m_session(session), m_runLoop(runLoop), m_interruptFd(signals.GetDescriptor())
{
}

CEditorWatch::~CEditorWatch()
{
    // The handlers call back into this object, so they leave the run loop before it goes. Either
    // is null if Start was not called or stopped early.
    for (CHandler* handler : {m_changeHandler, m_interruptHandler}) {
        if (handler) {
            m_runLoop.unregisterEventHandler(handler);
            handler->release();
        }
    }
}

bool CEditorWatch::Start(std::ostream& out, std::ostream& err)
{
    // The session knows the module's path only once an Open has read the module, so Start comes
    // after that.
    m_dataFolder = m_session.GetDataFolder();
    m_modulePath = m_session.GetModulePath();
    std::vector<std::string> watched;
    std::string error;
    for (const char* part : {"Skins", "Resources"}) {
        const std::string folder = m_dataFolder.empty() ? std::string() : m_dataFolder + "/" + part;
        std::error_code missing;
        // A plug-in need not have either folder; a missing one is passed over without an error.
        if (folder.empty() || !std::filesystem::is_directory(folder, missing))
            continue;
        if (!m_folders.AddFolder(folder, true, error)) {
            err << "error: --watch: " << error << "\n";
            return false;
        }
        watched.push_back(folder);
    }
    // The module itself, rebuilt by its author.
    const std::string moduleFolder = std::filesystem::path(m_modulePath).parent_path().string();
    if (!m_folders.AddFolder(moduleFolder, false, error)) {
        err << "error: --watch: " << error << "\n";
        return false;
    }
    watched.push_back(m_modulePath);

    m_changeHandler = new CHandler([this] { OnChanges(); });
    m_runLoop.registerEventHandler(m_changeHandler, m_folders.GetDescriptor());
    if (m_interruptFd >= 0) {
        m_interruptHandler = new CHandler([this] {
            signalfd_siginfo info;
            // Reads until nothing is left, which the non-blocking descriptor reports as a failed
            // read. A signal left unread would wake the loop again at once.
            while (read(m_interruptFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                m_interrupted = true;
        });
        m_runLoop.registerEventHandler(m_interruptHandler, m_interruptFd);
    }
    // The data folder's parts by their names, for a line the author can read.
    out << "Watching";
    for (std::size_t i = 0; i < watched.size(); ++i) {
        // Three entries read "Watching Skins, Resources and the module ..."; a single one gets
        // just the space.
        out << (i == 0 ? " " : i + 1 == watched.size() ? " and " : ", ");
        if (IsBelow(watched[i], m_dataFolder))
            out << watched[i].substr(m_dataFolder.size() + 1);
        else
            out << "the module " << watched[i];
    }
    if (!m_dataFolder.empty())
        out << " of " << m_dataFolder;
    out << ": saved changes reload the editor (Ctrl+C ends)\n" << std::flush;
    return true;
}

void CEditorWatch::SetViewHandlers(std::function<void()> beforeClose, std::function<void()> afterOpen)
{
    m_beforeClose = std::move(beforeClose);
    m_afterOpen = std::move(afterOpen);
}

void CEditorWatch::OnChanges()
{
    bool relevant = false;
    const std::string moduleFolder = std::filesystem::path(m_modulePath).parent_path().string();
    for (const CFolderWatch::SChange& change : m_folders.ReadChanges()) {
        // Beside the module only the module counts: the data folder's own entry changes with its files.
        if (std::filesystem::path(change.path).parent_path().string() == moduleFolder && change.path != m_modulePath)
            continue;
        m_changes.Add(change);
        relevant = true;
    }
    // Each relevant change starts the quiet time again: changes at 0, 60 and 90 ms make the reload
    // due at 190 ms. Skipped ones do not delay it.
    if (relevant)
        m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietMs);
}

int CEditorWatch::GetWaitMs(int idleMs) const
{
    if (m_changes.IsEmpty())
        return idleMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_due - std::chrono::steady_clock::now()).count();
    // With 40 ms left and idleMs 500 the loop sleeps 40 ms; once the time has passed the negative
    // rest becomes 0. idleMs must not be negative, since clamp needs ordered bounds.
    return static_cast<int>(std::clamp<long long>(left, 0, idleMs));
}

CEditorSession::ECloseLevel CEditorWatch::Classify(const std::set<std::string>& changes, std::string& names) const
{
    // Starts at the lighter level, and a single path outside the two folders raises it for the
    // whole batch. "Resources/dsp-scripts/a" keeps the module loaded, while another file under
    // "Resources" or the module itself does not.
    CEditorSession::ECloseLevel level = CEditorSession::kCloseInstance;
    for (const std::string& path : changes) {
        const bool inData = IsBelow(path, m_dataFolder);
        if (!names.empty())
            names += ", ";
        names += inData ? path.substr(m_dataFolder.size() + 1) : path;
        // The instance reads its script as it starts and its skin as its editor first opens (its
        // editor lives as long as it does); the package and its identity are read as the module loads.
        if (!IsBelow(path, m_dataFolder + "/Skins") && !IsBelow(path, m_dataFolder + "/Resources/dsp-scripts"))
            level = CEditorSession::kCloseModule;
    }
    return level;
}

bool CEditorWatch::ReloadWhenDue(std::ostream& out, std::ostream& err)
{
    if (m_changes.IsEmpty() || std::chrono::steady_clock::now() < m_due)
        return false;
    const std::set<std::string> changes = m_changes.Take();
    // An empty set must stop here: the test below holds for all paths of an empty set, and would
    // report the skin as changed.
    if (changes.empty())
        return false;
    std::string names;
    const CEditorSession::ECloseLevel level = Classify(changes, names);
    const auto only = [&changes](const std::string& folder) {
        return std::all_of(changes.begin(), changes.end(), [&folder](const std::string& path) { return IsBelow(path, folder); });
    };
    // The order matters: the third case is reached only by a batch with paths in both folders, as
    // the level alone cannot tell a skin from a script.
    const char* what = only(m_dataFolder + "/Skins")                     ? "the skin"
                       : only(m_dataFolder + "/Resources/dsp-scripts") ? "the script"
                       : level == CEditorSession::kCloseInstance       ? "the script and the skin"
                                                                       : "the plug-in";
    out << "Changed: " << names << "\n" << std::flush;

    // After a failed reload there may be no view to take out of the window. When there is one, it
    // has to leave before Close releases it.
    if (m_session.GetView() && m_beforeClose)
        m_beforeClose();
    // Even a change to the skin alone ends the instance, so state and values pass through Close
    // and Open each time.
    m_session.Close(level);
    std::string error;
    std::string warning;
    const bool opened = m_session.Open(error, warning);
    if (!warning.empty())
        err << "warning: " << warning << "\n";
    if (opened && m_afterOpen)
        m_afterOpen();
    if (opened) {
        out << "Reloaded " << what << "\n";
    } else {
        err << "error: " << error << "\n";
        out << "Could not reload " << what << ": waiting for the next change\n";
    }
    out << std::flush;
    err << std::flush;
    // True after a failed reload too, because the old view and instance are gone either way.
    return true;
}

} // namespace Corvel::Tools::VST3Host
