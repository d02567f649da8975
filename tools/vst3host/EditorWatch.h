#pragma once

// The editor command's --watch: the plug-in's skin and script folders (and its module) watched on
// the run loop; a while after the last change the editor is made again, the instance and the
// module too when more than the skin changed, and the console says what was reloaded. What fails
// to reload is reported and the command waits for the next change. Ctrl+C (or SIGTERM) ends it.

#include "vst3host/EditorFrame.h"
#include "vst3host/EditorSession.h"
#include "vst3host/FolderWatch.h"

#include <signal.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>

namespace Corvel::Tools::VST3Host {

// SIGINT and SIGTERM blocked in this thread and the threads it starts afterwards, read from a
// descriptor instead, so that an interrupted command still closes the plug-in in order.
class CInterruptSignals {
public:
    CInterruptSignals();
    ~CInterruptSignals();
    CInterruptSignals(const CInterruptSignals&) = delete;
    CInterruptSignals& operator=(const CInterruptSignals&) = delete;
    int GetDescriptor() const { return m_fd; }

private:
    sigset_t m_previous;
    int m_fd = -1;
};

class CEditorWatch {
public:
    CEditorWatch(CEditorSession& session, CRunLoop& runLoop, const CInterruptSignals& signals);
    ~CEditorWatch();
    CEditorWatch(const CEditorWatch&) = delete;
    CEditorWatch& operator=(const CEditorWatch&) = delete;

    // Watches the plug-in's folders and says which; false with a message on err.
    bool Start(std::ostream& out, std::ostream& err);
    // Called before the view goes and after a new one is there, to take it out of and put it
    // into the window (and write the snapshot again).
    void SetViewHandlers(std::function<void()> beforeClose, std::function<void()> afterOpen);

    bool IsInterrupted() const { return m_interrupted; }
    // How long the run loop may sleep: until the reload is due, else idleMs.
    int GetWaitMs(int idleMs) const;
    // Reloads when changes came and none followed for kQuietMs; true when it did (the instance
    // may be a new one).
    bool ReloadWhenDue(std::ostream& out, std::ostream& err);

    // An editor saves a file in several steps: the reload waits for them all.
    static constexpr int kQuietMs = 100;

private:
    class CHandler;
    void OnChanges();
    // The level of what changed, and the paths that matter, relative to the data folder.
    CEditorSession::ECloseLevel Classify(const std::set<std::string>& changes, std::string& names) const;

    CEditorSession& m_session;
    CRunLoop& m_runLoop;
    CFolderWatch m_folders;
    CHandler* m_changeHandler = nullptr;
    CHandler* m_interruptHandler = nullptr;
    int m_interruptFd;
    std::string m_dataFolder;
    std::string m_modulePath;
    CChangeBatch m_changes;
    std::chrono::steady_clock::time_point m_due;
    bool m_interrupted = false;
    std::function<void()> m_beforeClose;
    std::function<void()> m_afterOpen;
};

} // namespace Corvel::Tools::VST3Host
