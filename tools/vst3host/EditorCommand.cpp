#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/HostCommands.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "platform/X11Display.h"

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

int ShowEditor(IPlugView& view, const std::string& title, std::ostream& out, std::ostream& err)
{
    Platform::CX11Display display;
    if (!display.IsOpen()) {
        err << "error: --open-editor needs an X display (DISPLAY)\n";
        return kExitFailure;
    }
    ViewRect size{};
    if (view.getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0) {
        err << "error: the editor tells no size\n";
        return kExitFailure;
    }
    const Platform::X11Window window = display.CreateWindow(0, 0, 0, size.getWidth(), size.getHeight());
    if (window == 0) {
        err << "error: the X server refused the editor's window\n";
        return kExitFailure;
    }
    display.SetTitle(window, title.c_str());
    display.Show(window, true);
    display.Flush();

    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    frame->SetResizeHandler([&](const ViewRect& rect) {
        display.SetGeometry(window, 0, 0, rect.getWidth(), rect.getHeight());
        display.Flush();
    });
    auto events = TInterfacePtr<CWindowEvents>::Adopt(new CWindowEvents(display, window));
    runLoop->registerEventHandler(events.Get(), display.GetFd());

    int exitCode = kExitOk;
    view.setFrame(frame.Get());
    if (view.attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)), kPlatformTypeX11EmbedWindowID) == kResultOk) {
        out << "Editor open (" << size.getWidth() << "x" << size.getHeight() << "): close its window to end\n" << std::flush;
        // Only the window's own events close it: the loop sleeps until something is due.
        constexpr int kDayMs = 24 * 3600 * 1000;
        runLoop->RunUntil([&] { return events->closed; }, kDayMs, kDayMs);
        view.removed();
    } else {
        err << "error: the editor could not open in the window\n";
        exitCode = kExitFailure;
    }
    view.setFrame(nullptr);
    runLoop->unregisterEventHandler(events.Get());
    display.DestroyWindow(window);
    display.Flush();
    return exitCode;
}

} // namespace

int RunEditor(const SEditorOptions& options, std::ostream& out, std::ostream& err)
{
    CVST3Module module;
    CPluginInstance plugin;
    SFactoryDescription factory;
    std::string error;
    const SClassDescription* selected = nullptr;
    if (!module.Load(options.modulePath, error) || !DescribeFactory(module.GetFactory(), factory, error) ||
        !(selected = SelectClass(factory, options.classSelector, error)) || !plugin.Create(module, selected->classId, error)) {
        err << "error: " << error << "\n";
        return kExitFailure;
    }
    IEditController* controller = plugin.GetController();
    auto view = TInterfacePtr<IPlugView>::Adopt(controller ? controller->createView(kEditorViewType) : nullptr);
    if (!view) {
        err << "error: \"" << selected->name << "\" has no editor\n";
        return kExitFailure;
    }
    if (options.scale > 0) {
        auto scaling = TInterfacePtr<IPlugViewContentScaleSupport>::Query(view.Get());
        if (!scaling || scaling->setContentScaleFactor(static_cast<float>(options.scale)) != kResultOk) {
            err << "error: \"" << selected->name << "\" takes no content scale factor\n";
            return kExitFailure;
        }
    }
    int exitCode = kExitOk;
    if (!options.snapshotPath.empty()) {
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        ViewRect size{};
        if (!snapshot || snapshot->saveSnapshot(options.snapshotPath.c_str()) != kResultOk || view->getSize(&size) != kResultOk) {
            err << "error: no snapshot of the editor could be written to " << options.snapshotPath << "\n";
            exitCode = kExitFailure;
        } else {
            out << "Snapshot of the editor (" << size.getWidth() << "x" << size.getHeight() << ") written to "
                << options.snapshotPath << "\n";
        }
    }
    if (exitCode == kExitOk && options.open)
        exitCode = ShowEditor(*view.Get(), selected->name, out, err);
    view.Reset();
    return exitCode;
}

} // namespace Corvel::Tools::VST3Host
