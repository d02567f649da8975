// A host that shows one instance's editor in a window of its own, as a DAW does, and quits the way
// its command line says when it is told to (SIGTERM or SIGINT, read in its loop), whatever the
// editor has open at that moment:
//
//   corvel-quitting-host <bundle> --quit unload|exit
//
// unload: the view removed and released, the instance terminated and released, ModuleExit and
// dlclose, then main returns; exit: exit() at once, the editor open and the module loaded. It
// writes "Editor open: <window id>" once the editor shows, and "quitting" as it quits. Exit code 0
// when it quit as told, 2 when the module, the instance or the window could not be made.

#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/EditorHostWindow.h"
#include "vst3host/EditorWatch.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/RefCounted.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;

namespace {

constexpr int kExitSetUpFailed = 2;

class CInterruptHandler : public TRefCounted<Linux::IEventHandler> {
public:
    explicit CInterruptHandler(int fd) : m_fd(fd) {}
    void onFDIsSet(Linux::FileDescriptor) override
    {
        signalfd_siginfo info;
        while (read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            m_told = true;
    }
    bool IsTold() const { return m_told; }

private:
    int m_fd;
    bool m_told = false;
};

int Run(int argc, char** argv)
{
    const bool unload = argc == 4 && std::strcmp(argv[2], "--quit") == 0 && std::strcmp(argv[3], "unload") == 0;
    const bool exit = argc == 4 && std::strcmp(argv[2], "--quit") == 0 && std::strcmp(argv[3], "exit") == 0;
    if (!unload && !exit) {
        std::fprintf(stderr, "Usage: corvel-quitting-host <bundle> --quit unload|exit\n");
        return kExitSetUpFailed;
    }
    // Before the module makes threads, which take this mask: only the loop reads the signals.
    const CInterruptSignals interrupts;
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    if (!OpenPlugin(argv[1], module, plugin, error) || plugin.GetController() == nullptr) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return kExitSetUpFailed;
    }
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto handler = TInterfacePtr<CInterruptHandler>::Adopt(new CInterruptHandler(interrupts.GetDescriptor()));
    runLoop->registerEventHandler(handler.Get(), interrupts.GetDescriptor());
    auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
    ViewRect size{};
    if (!view || view->getSize(&size) != kResultOk) {
        std::fprintf(stderr, "error: the plug-in has no editor\n");
        return kExitSetUpFailed;
    }
    CEditorHostWindow window(runLoop.Get(), "Quitting Host", 100, 100, size.getWidth(), size.getHeight());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    if (!window.IsOpen() || view->setFrame(frame.Get()) != kResultOk ||
        view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.GetParent())), kPlatformTypeX11EmbedWindowID) !=
            kResultOk) {
        std::fprintf(stderr, "error: the editor did not open (DISPLAY)\n");
        return kExitSetUpFailed;
    }
    std::printf("Editor open: %lu\n", window.GetWindow());
    std::fflush(stdout);
    while (!handler->IsTold())
        window.RunLoopOnce(-1);
    std::printf("quitting\n");
    std::fflush(stdout);
    if (exit)
        std::exit(0);
    view->removed();
    view->setFrame(nullptr);
    view.Reset();
    plugin.Terminate();
    runLoop->unregisterEventHandler(handler.Get());
    return module.Unload() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv);
}
