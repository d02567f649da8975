// A host that opens the editor of one instance, closes it and opens it again, as a user does, for
// the sweeps that refuse the process's allocations (RefuseAllocations.c, editor-sweep.py):
//
//   corvel-editor-reopen <bundle> [--state <file>] [--save-state <file>] [--opens <n>] [--snapshot <png>]
//                        [--set <id> <normalized value>]
//
// --state restores the instance from a state that an earlier run saved with --save-state (the
// component's and the controller's), so that the editor opens over a skin state. --set gives a
// parameter a value through the controller before the first open, as a user's edit. --snapshot has
// each open write the editor's picture once the instance has run on its values, and then tell what
// the editor logged and the plain value of each output ("open <n>: snapshot <result>, errors
// <count>", "open <n>: output <id> <value>"): what an open showed, for the sweep of a script's
// loads. The window, its frame and the run loop are made before the first open, so that the
// host's own allocations stay out of the opens. Before each step it writes "mark: <step>
// <allocations so far>" (when the refusing library is preloaded), and "open <n>: attached
// <result>" after each open. A refused allocation may make an open fail: that is told, and the run
// goes on; the instance is released and the module unloaded at the end. Exit code 0 when the run came to its end, 2 when the module, the
// instance or the window could not be made.

#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/EditorHostWindow.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include "StepMarks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;

namespace {

constexpr int kExitSetUpFailed = 2;
// Rounds of the run loop while an editor is open: its timers and events run under the refusals too.
constexpr int kPumpRounds = 20;
constexpr int kPumpRoundMs = 5;

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool ReadBytes(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// What an open shows once the instance ran on its values: the errors its editor logged and the
// outputs' plain values.
void TellWhatTheEditorShows(const char* step, IPlugView& view, IEditController& controller, const char* snapshotPath)
{
    auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(&view);
    const tresult saved = snapshot ? snapshot->saveSnapshot(snapshotPath) : kNoInterface;
    auto errors = TInterfacePtr<IEditorErrors>::Query(&view);
    std::fprintf(stderr, "%s: snapshot %d, errors %d\n", step, static_cast<int>(saved),
                 errors ? static_cast<int>(errors->getLoggedErrorCount()) : -1);
    const int32 count = controller.getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (controller.getParameterInfo(index, info) != kResultOk || (info.flags & ParameterInfo::kIsReadOnly) == 0)
            continue;
        const double plain = controller.normalizedParamToPlain(info.id, controller.getParamNormalized(info.id));
        std::fprintf(stderr, "%s: output %u %.6f\n", step, static_cast<unsigned>(info.id), plain);
    }
}

// One open of the editor in the window, the run loop served a while, and the close.
void OpenAndClose(int number, IEditController& controller, CEditorHostWindow& window, CPlugFrame& frame, CRunLoop& runLoop,
                  const char* snapshotPath)
{
    // Text without the heap: the host's own allocations stay out of the count.
    char step[32];
    std::snprintf(step, sizeof step, "open %d", number);
    Mark(step);
    auto view = TInterfacePtr<IPlugView>::Adopt(controller.createView(kEditorViewType));
    if (!view) {
        std::fprintf(stderr, "%s: no view\n", step);
        return;
    }
    ViewRect size{};
    if (view->getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
        window.Resize(size.getWidth(), size.getHeight());
    view->setFrame(&frame);
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.GetParent()));
    const tresult attached = view->attached(parent, kPlatformTypeX11EmbedWindowID);
    std::fprintf(stderr, "%s: attached %d\n", step, static_cast<int>(attached));
    // The plug-in's run-loop callbacks let nothing out, so what comes out of the loop is the
    // host's own shortage: told apart, and the run goes on.
    for (int round = 0; round < kPumpRounds; ++round) {
        try {
            runLoop.RunOnce(kPumpRoundMs);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "host: its run loop ran out of memory\n");
        }
    }
    if (snapshotPath != nullptr && attached == kResultOk)
        TellWhatTheEditorShows(step, *view.Get(), controller, snapshotPath);
    std::snprintf(step, sizeof step, "close %d", number);
    Mark(step);
    if (attached == kResultOk)
        view->removed();
    view->setFrame(nullptr);
}

int Run(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: corvel-editor-reopen <bundle> [--state <file>] [--save-state <file>] [--opens <n>] "
                             "[--snapshot <png>] [--set <id> <normalized value>]\n");
        return kExitSetUpFailed;
    }
    std::string statePath;
    std::string saveStatePath;
    std::string snapshotPath;
    int opens = 2;
    ParamID setId = 0;
    double setValue = -1.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--state") == 0) {
            statePath = argv[i + 1];
        } else if (std::strcmp(argv[i], "--save-state") == 0) {
            saveStatePath = argv[i + 1];
        } else if (std::strcmp(argv[i], "--opens") == 0) {
            opens = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--snapshot") == 0) {
            snapshotPath = argv[i + 1];
        } else if (std::strcmp(argv[i], "--set") == 0 && i + 2 < argc) {
            setId = static_cast<ParamID>(std::strtoul(argv[i + 1], nullptr, 10));
            setValue = std::atof(argv[i + 2]);
            ++i;
        }
    }

    Mark("load");
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    if (!OpenPlugin(argv[1], module, plugin, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return kExitSetUpFailed;
    }
    if (!statePath.empty()) {
        Mark("state");
        CPluginInstance::SState state;
        if (!ReadBytes(statePath, state.component) ||
            (ReadBytes(statePath + ".controller", state.controller), !plugin.RestoreState(state, error))) {
            std::fprintf(stderr, "error: the state of %s was not restored: %s\n", statePath.c_str(), error.c_str());
            return kExitSetUpFailed;
        }
    }
    IEditController* controller = plugin.GetController();
    // The host's own window: what it cannot make (a refusal that came early) ends the run as a
    // set-up that failed.
    TInterfacePtr<CRunLoop> runLoop;
    std::unique_ptr<CEditorHostWindow> window;
    TInterfacePtr<CPlugFrame> frame;
    try {
        runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        window = std::make_unique<CEditorHostWindow>(runLoop.Get(), "corvel-editor-reopen", 0, 0, 400, 300);
        frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
        frame->SetResizeHandler([&window](const ViewRect& rect) { window->Resize(rect.getWidth(), rect.getHeight()); });
    } catch (const std::bad_alloc&) {
    }
    if (controller == nullptr || !frame || !window->IsOpen()) {
        std::fprintf(stderr, "error: no controller, or no window (DISPLAY, memory)\n");
        return kExitSetUpFailed;
    }

    if (setValue >= 0.0)
        controller->setParamNormalized(setId, setValue);
    for (int number = 1; number <= opens; ++number)
        OpenAndClose(number, *controller, *window, *frame.Get(), *runLoop.Get(),
                     snapshotPath.empty() ? nullptr : snapshotPath.c_str());

    if (!saveStatePath.empty()) {
        CPluginInstance::SState state;
        if (!plugin.SaveState(state, error) || !WriteBytes(saveStatePath, state.component) ||
            !WriteBytes(saveStatePath + ".controller", state.controller)) {
            std::fprintf(stderr, "error: no state saved to %s: %s\n", saveStatePath.c_str(), error.c_str());
            return kExitSetUpFailed;
        }
    }
    Mark("release");
    plugin.Terminate();
    module.Unload();
    Mark("end");
    return 0;
}

} // namespace

// No exception is caught here: one that leaves a call of the plug-in ends the process, as it
// would end a host's.
int main(int argc, char** argv)
{
    return Run(argc, argv);
}
