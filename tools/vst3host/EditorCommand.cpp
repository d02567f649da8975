#include "vst3host/EditorFrame.h"
#include "vst3host/EditorSession.h"
#include "vst3host/EditorWatch.h"
#include "vst3host/HostCommands.h"
#include "vst3host/ScriptLogRelay.h"
#include "platform/X11Display.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Reads our window's events off the X connection when the run loop says they arrived.
class CWindowEvents : public TRefCounted<Linux::IEventHandler> {
public:
    CWindowEvents(Platform::CX11Display& display, Platform::X11Window window) : m_display(display), m_window(window) {}
    void onFDIsSet(Linux::FileDescriptor) override
    {
        Platform::CX11Event event;
        while (m_display.NextEvent(event))
            if (event.window == m_window && (event.kind == Platform::CX11Event::kClose || event.kind == Platform::CX11Event::kDestroyed))
                closed = true;
    }
    bool closed = false;

private:
    Platform::CX11Display& m_display;
    Platform::X11Window m_window;
};

// The window of --open-editor, which outlives the views shown in it one after the other.
class CEditorWindow {
public:
    CEditorWindow(Platform::CX11Display& display, CRunLoop* runLoop) : m_display(display), m_runLoop(runLoop) {}
    ~CEditorWindow()
    {
        if (m_events)
            m_runLoop->unregisterEventHandler(m_events.Get());
        if (m_window != 0) {
            m_display.DestroyWindow(m_window);
            m_display.Flush();
        }
    }

    bool Create(IPlugView& view, const std::string& title, std::ostream& err)
    {
        ViewRect size{};
        if (view.getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0) {
            err << "error: the editor tells no size\n";
            return false;
        }
        m_window = m_display.CreateWindow(0, 0, 0, size.getWidth(), size.getHeight());
        if (m_window == 0) {
            err << "error: the X server refused the editor's window\n";
            return false;
        }
        m_display.SetTitle(m_window, title.c_str());
        m_display.Show(m_window, true);
        m_display.Flush();
        m_frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(m_runLoop));
        m_frame->SetResizeHandler([this](const ViewRect& rect) { Resize(rect); });
        m_events = TInterfacePtr<CWindowEvents>::Adopt(new CWindowEvents(m_display, m_window));
        m_runLoop->registerEventHandler(m_events.Get(), m_display.GetFd());
        return true;
    }

    // The view in the window, the window at the view's size.
    bool Attach(IPlugView& view)
    {
        ViewRect size{};
        if (view.getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
            Resize(size);
        view.setFrame(m_frame.Get());
        if (view.attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window)), kPlatformTypeX11EmbedWindowID) == kResultOk)
            return true;
        view.setFrame(nullptr);
        return false;
    }
    void Detach(IPlugView& view)
    {
        view.removed();
        view.setFrame(nullptr);
    }
    bool IsClosed() const { return m_events && m_events->closed; }

private:
    void Resize(const ViewRect& rect)
    {
        m_display.SetGeometry(m_window, 0, 0, rect.getWidth(), rect.getHeight());
        m_display.Flush();
    }

    Platform::CX11Display& m_display;
    CRunLoop* m_runLoop;
    Platform::X11Window m_window = 0;
    TInterfacePtr<CPlugFrame> m_frame;
    TInterfacePtr<CWindowEvents> m_events;
};

// Shows the session's view until its window is closed or, watching, until interrupted; reloads
// what changed while watching.
int RunEditorLoop(const SEditorOptions& options, CEditorSession& session, const CInterruptSignals* interrupts,
                  CScriptLogRelay* scriptLog, std::ostream& out, std::ostream& err)
{
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    std::unique_ptr<Platform::CX11Display> display;
    std::unique_ptr<CEditorWindow> window;
    bool attached = false;
    if (options.open) {
        display = std::make_unique<Platform::CX11Display>();
        if (!display->IsOpen()) {
            err << "error: --open-editor needs an X display (DISPLAY)\n";
            return kExitFailure;
        }
        window = std::make_unique<CEditorWindow>(*display, runLoop.Get());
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
        if (scriptLog)
            scriptLog->Relay(err);
        runLoop->RunOnce(watch ? watch->GetWaitMs(idleMs) : idleMs);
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
    if (!options.snapshotPath.empty() && !session.WriteSnapshot(out, err))
        return kExitFailure;
    if (!options.open && !options.watch)
        return kExitOk;
    return RunEditorLoop(options, session, interrupts.get(), scriptLog.get(), out, err);
}

} // namespace Corvel::Tools::VST3Host
