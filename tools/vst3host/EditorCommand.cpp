#include "vst3host/DSPLogWatch.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/EditorHostWindow.h"
#include "vst3host/EditorSession.h"
#include "vst3host/EditorWatch.h"
#include "vst3host/HostCommands.h"
#include "vst3host/HostWaits.h"
#include "vst3host/ScriptLogRelay.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// The window of --open-editor, which outlives the views shown in it one after the other: a
// desktop host's window, made as a GTK host makes it.
class CEditorWindow {
public:
    explicit CEditorWindow(CRunLoop* runLoop) : m_runLoop(runLoop) {}

    bool Create(IPlugView& view, const std::string& title, std::ostream& err)
    {
        ViewRect size{};
        if (view.getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0) {
            err << "error: the editor tells no size\n";
            return false;
        }
        m_window = std::make_unique<CEditorHostWindow>(m_runLoop, title, 0, 0, size.getWidth(), size.getHeight());
        if (!m_window->IsOpen()) {
            err << "error: --open-editor needs an X display (DISPLAY)\n";
            return false;
        }
        m_frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(m_runLoop));
        m_frame->SetResizeHandler([this](const ViewRect& rect) { m_window->Resize(rect.getWidth(), rect.getHeight()); });
        return true;
    }

    // The view in the window, the window at the view's size.
    bool Attach(IPlugView& view)
    {
        Waits::CWaitBound::Waiting(Waits::kEditorWindow);
        ViewRect size{};
        if (view.getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
            m_window->Resize(size.getWidth(), size.getHeight());
        view.setFrame(m_frame.Get());
        if (view.attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window->GetParent())), kPlatformTypeX11EmbedWindowID) ==
            kResultOk)
            return true;
        view.setFrame(nullptr);
        return false;
    }
    void Detach(IPlugView& view)
    {
        Waits::CWaitBound::Waiting(Waits::kEditorClose);
        view.removed();
        view.setFrame(nullptr);
    }
    bool IsClosed() const { return m_window && m_window->IsClosed(); }
    int RunLoopOnce(int timeoutMs) { return m_window ? m_window->RunLoopOnce(timeoutMs) : m_runLoop->RunOnce(timeoutMs); }

private:
    CRunLoop* m_runLoop;
    std::unique_ptr<CEditorHostWindow> m_window;
    TInterfacePtr<CPlugFrame> m_frame;
};

// Shows the session's view until its window is closed or, watching, until interrupted; reloads
// what changed while watching.
int RunEditorLoop(const SEditorOptions& options, CEditorSession& session, const CInterruptSignals* interrupts,
                  CScriptLogRelay* scriptLog, std::ostream& out, std::ostream& err)
{
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    std::unique_ptr<CEditorWindow> window;
    bool attached = false;
    if (options.open) {
        window = std::make_unique<CEditorWindow>(runLoop.Get());
        if (!window->Create(*session.GetView(), session.GetName(), err))
            return kExitFailure;
        if (!window->Attach(*session.GetView())) {
            err << "error: the editor could not open in the window\n";
            return kExitFailure;
        }
        attached = true;
        ViewRect size{};
        session.GetView()->getSize(&size);
        out << "Editor open (" << size.getWidth() << "x" << size.getHeight() << "): close its window to end\n" << std::flush;
    }

    std::unique_ptr<CEditorWatch> watch;
    if (interrupts) {
        watch = std::make_unique<CEditorWatch>(session, *runLoop.Get(), *interrupts);
        if (!watch->Start(out, err))
            return kExitFailure;
        watch->SetViewHandlers([&] {
            if (attached)
                window->Detach(*session.GetView());
            attached = false;
        }, [&] {
            if (window && session.GetView() && !(attached = window->Attach(*session.GetView())))
                err << "error: the editor could not open in the window\n";
            if (!options.snapshotPath.empty() && session.GetView())
                session.WriteSnapshot(out, err);
        });
    }

    // Only the window's own events, a change or an interruption end a wait: the loop sleeps until
    // something is due, and while watching wakes to tell what the script logged meanwhile.
    constexpr int kDayMs = 24 * 3600 * 1000;
    const int idleMs = scriptLog ? CScriptLogRelay::kPollMs : kDayMs;
    while (!(window && window->IsClosed()) && !(watch && watch->IsInterrupted())) {
        Waits::CWaitBound::WaitingForUser();
        if (scriptLog)
            scriptLog->Relay(err);
        const int waitMs = watch ? watch->GetWaitMs(idleMs) : idleMs;
        if (window)
            window->RunLoopOnce(waitMs);
        else
            runLoop->RunOnce(waitMs);
        if (watch && watch->ReloadWhenDue(out, err) && scriptLog)
            scriptLog->InstanceChanged();
    }
    if (attached)
        window->Detach(*session.GetView());
    return kExitOk;
}

} // namespace

int RunEditor(const SEditorOptions& options, std::ostream& out, std::ostream& err)
{
    // Before the module makes threads, which take this mask: only the watch reads the signals.
    std::unique_ptr<CInterruptSignals> interrupts;
    if (options.watch)
        interrupts = std::make_unique<CInterruptSignals>();
    // Watching, the author sees what the script logs as it runs.
    std::unique_ptr<CScriptLogRelay> scriptLog;
    if (options.watch) {
        scriptLog = std::make_unique<CScriptLogRelay>();
        scriptLog->Start();
    }
    // A picture of an editor whose script failed to load is written, and the run fails with it.
    CDSPLogWatch log;
    log.TakeSnapshot();
    CEditorSession session(options);
    std::string error;
    std::string warning;
    if (!session.Open(error, warning)) {
        if (session.IsWrongClass()) {
            err << CorvelTools::CommandLineErrorText(kHostToolName, error);
            return kExitUsage;
        }
        err << "error: " << error << "\n";
        return kExitFailure;
    }
    CEditorSession::ESnapshot snapshot = CEditorSession::kSnapshotWritten;
    if (!options.snapshotPath.empty() && (snapshot = session.WriteSnapshot(out, err)) == CEditorSession::kSnapshotNotWritten)
        return kExitFailure;
    if (!options.open && !options.watch) {
        // What the instance logs last reaches its log file as it closes; the file, once opened,
        // stays readable.
        bool scriptFailed = log.ReportsScriptFailure();
        session.Close(CEditorSession::kCloseInstance);
        scriptFailed = log.ReportsScriptFailure() || scriptFailed;
        // A failure of what the command line named, as the skin renderer tells it.
        if (scriptFailed)
            err << "error: the plug-in reports that its script failed to load or to run\n";
        if (snapshot == CEditorSession::kSnapshotOfSkinErrors)
            err << "error: the plug-in's editor logged errors (above): the picture shows what its skin built\n";
        return scriptFailed || snapshot == CEditorSession::kSnapshotOfSkinErrors ? kExitFailure : kExitOk;
    }
    return RunEditorLoop(options, session, interrupts.get(), scriptLog.get(), out, err);
}

} // namespace Corvel::Tools::VST3Host
