// Renders a skin headless: loads it into a skin widget on an offscreen surface, applies the
// steps of the command line in order (values, mouse input, actions), and writes a PNG.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "core/text/StringFunctions.h"
#include "skinrender/BundleSkin.h"
#include "support/ModelValues.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Corvel;
using Core::C2DPoint;

void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: corvel-skinrender [options] <skin file>\n"
               "       corvel-skinrender --bundle <plug-in.vst3> [options] [skin file]\n"
               "  Loads the skin into a skin widget on an offscreen surface and writes the load's log to\n"
               "  stderr; then runs the steps below in the order given. Exits with 1 when the load failed\n"
               "  (the picture is still written, showing what was built, but no step runs), 3 when a step\n"
               "  failed.\n"
               "  With --bundle, the skin is shown by an instance of that plug-in made here, so it sees the\n"
               "  plug-in's objects (dsp.*, current_preset.*), defines and actions; without a skin file, the\n"
               "  skin the plug-in's editor would show. A skin's window actions (CloseWindow) are known and\n"
               "  only say so on stdout. A skin that fails by its own mistake (markup that cannot be read,\n"
               "  an identifier that names nothing) shows its first error in the picture, as the editor does.\n"
               "Options:\n"
               "  --bundle B         the plug-in bundle whose instance shows the skin\n"
               "  --about            with --bundle: the plug-in's About window, with the defines it gives\n"
               "                     its About skin (SOFTWARE_*, SKIN_* of the editor's skin)\n"
               "  --define N=V       a define the skin reads as $N$ (repeatable; without --bundle)\n"
               "  --scale S          pixels per skin unit (default 1)\n"
               "  --set ID=VALUE     writes a number into a parameter, or a text into a string\n"
               "  --get ID           prints 'ID=value' of a parameter or a string\n"
               "  --move X,Y         moves the mouse to a pixel of the skin\n"
               "  --click X,Y        left click (--right-click X,Y: right click)\n"
               "  --drag X,Y:X2,Y2   drags with the left button held\n"
               "  --wheel X,Y,N      turns the wheel N notches (negative: down)\n"
               "  --run-action ID    runs a model action\n"
               "  --dump-tree        prints the widget tree\n"
               "  --out FILE.png     writes the picture (after all other steps)\n",
               to);
}

class CStderrLog : public Core::IMessageLog {
public:
    void LogMessage(int type, const char* text, int) override
    {
        std::fprintf(stderr, "%s: %s\n", type == kError ? "error" : type == kWarning ? "warning" : "info",
                     Core::OrEmpty(text));
    }
};

bool ParseInts(const std::string& text, std::vector<int>& values, std::size_t count)
{
    values.clear();
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && values.size() < count) {
        int value = 0;
        const auto parsed = std::from_chars(p, end, value);
        if (parsed.ec != std::errc())
            return false;
        values.push_back(value);
        p = parsed.ptr;
        if (p < end && (*p == ',' || *p == ':'))
            ++p;
    }
    return p == end && values.size() == count;
}

bool RunAction(AppEngine::IAppObjectsDictionary& objects, const std::string& id,
               const std::function<bool(DataModel::Objects::IConstAction&)>& run)
{
    auto* action = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(objects, id.c_str(), false);
    if (!action) {
        std::fprintf(stderr, "corvel-skinrender: no action '%s'\n", id.c_str());
        return false;
    }
    if (!run) {
        action->Execute();
        return true;
    }
    return run(*action);
}

struct CStep {
    std::string option;
    std::string value;
};

bool NeedsValue(const std::string& option)
{
    for (const char* name : {"--bundle", "--scale", "--set", "--get", "--move", "--click", "--right-click", "--drag", "--wheel",
                             "--run-action", "--out", "--define"})
        if (option == name)
            return true;
    return false;
}

// What the steps act on: a skin alone, or the skin of a plug-in instance.
struct CStepSurface {
    std::function<void(int x, int y)> move;
    std::function<void(int x, int y, bool right)> click;
    std::function<void(int x0, int y0, int x1, int y1)> drag;
    std::function<void(int x, int y, int notches)> wheel;
    std::function<bool()> dumpTree;
    std::function<bool(const char* path)> savePNG;
    // After each step: what it changed in the model shows, at the size the skin lays out to.
    std::function<void()> settle;
    // Null: the action's Execute alone.
    std::function<bool(DataModel::Objects::IConstAction&)> runAction;
};

// Runs the steps in their order, then writes the picture; 0 when all went well, else 3.
int RunSteps(const CStepSurface& surface, AppEngine::IAppObjectsDictionary& objects, const std::vector<CStep>& steps,
             const std::string& out)
{
    bool done = true;
    std::vector<int> n;
    for (const CStep& step : steps) {
        bool ok = true;
        if (step.option == "--set") {
            const std::size_t equals = step.value.find('=');
            ok = CorvelTools::SetModelValue("corvel-skinrender", objects, step.value.substr(0, equals), step.value.substr(equals + 1));
        } else if (step.option == "--get") {
            ok = CorvelTools::PrintModelValue("corvel-skinrender", objects, step.value);
        } else if (step.option == "--run-action") {
            ok = RunAction(objects, step.value, surface.runAction);
        } else if (step.option == "--dump-tree") {
            ok = surface.dumpTree();
        } else if (step.option == "--move" && (ok = ParseInts(step.value, n, 2))) {
            surface.move(n[0], n[1]);
        } else if ((step.option == "--click" || step.option == "--right-click") && (ok = ParseInts(step.value, n, 2))) {
            surface.click(n[0], n[1], step.option == "--right-click");
        } else if (step.option == "--drag" && (ok = ParseInts(step.value, n, 4))) {
            surface.drag(n[0], n[1], n[2], n[3]);
        } else if (step.option == "--wheel" && (ok = ParseInts(step.value, n, 3))) {
            surface.wheel(n[0], n[1], n[2]);
        }
        if (surface.settle)
            surface.settle();
        if (!ok)
            std::fprintf(stderr, "corvel-skinrender: %s %s failed\n", step.option.c_str(), step.value.c_str());
        done = ok && done;
    }
    if (!out.empty() && !surface.savePNG(out.c_str())) {
        std::fprintf(stderr, "corvel-skinrender: cannot write '%s'\n", out.c_str());
        done = false;
    }
    return done ? 0 : 3;
}

// The steps on the skin of a plug-in instance; exit codes as for a skin alone.
int RenderWithBundle(const std::string& bundle, const std::string& skin, bool about, double scale, const std::vector<CStep>& steps,
                     const std::string& out)
{
    CStderrLog log;
    CorvelTools::CBundleSkin preview(log);
    std::string error;
    if (!preview.Open(bundle, error)) {
        std::fprintf(stderr, "corvel-skinrender: %s\n", error.c_str());
        return 2;
    }
    const bool shown = about ? preview.ShowAbout(scale) : preview.ShowSkin(skin, scale);
    if (!shown) {
        if (!out.empty() && !preview.SavePNG(out.c_str()))
            std::fprintf(stderr, "corvel-skinrender: cannot write '%s'\n", out.c_str());
        return 1;
    }
    CStepSurface surface;
    surface.move = [&](int x, int y) { preview.MouseMove(x, y); };
    surface.click = [&](int x, int y, bool right) { preview.Click(x, y, right); };
    surface.drag = [&](int x0, int y0, int x1, int y1) { preview.Drag(x0, y0, x1, y1); };
    surface.wheel = [&](int x, int y, int notches) { preview.Wheel(x, y, notches); };
    surface.dumpTree = [] {
        std::fputs("corvel-skinrender: --dump-tree is not available with --bundle\n", stderr);
        return false;
    };
    surface.savePNG = [&](const char* path) { return preview.SavePNG(path); };
    surface.runAction = [&](DataModel::Objects::IConstAction& action) { return preview.RunAction(action); };
    return RunSteps(surface, preview.GetObjects(), steps, out);
}

} // namespace

int main(int argc, char** argv)
{
    const char* input = nullptr;
    std::string bundle;
    bool about = false;
    std::vector<std::pair<std::string, std::string>> defines;
    double scale = 1.0;
    std::string out;
    std::vector<CStep> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (NeedsValue(argument)) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvel-skinrender: %s needs a value\n", argv[i]);
                return 2;
            }
            const std::string value = argv[++i];
            if (argument == "--scale") {
                char* end = nullptr;
                scale = std::strtod(value.c_str(), &end);
                if (end == value.c_str() || *end || !(scale > 0 && scale < 64)) {
                    std::fprintf(stderr, "corvel-skinrender: --scale needs a number above 0 and below 64\n");
                    return 2;
                }
            } else if (argument == "--out") {
                out = value;
            } else if (argument == "--bundle") {
                bundle = value;
            } else if (argument == "--define") {
                const std::size_t equals = value.find('=');
                if (equals == std::string::npos || equals == 0) {
                    std::fprintf(stderr, "corvel-skinrender: --define needs NAME=VALUE, not '%s'\n", value.c_str());
                    return 2;
                }
                defines.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            } else {
                if (argument == "--set" && (value.find('=') == std::string::npos || value[0] == '=')) {
                    std::fprintf(stderr, "corvel-skinrender: --set needs ID=VALUE, not '%s'\n", value.c_str());
                    return 2;
                }
                steps.push_back({argument, value});
            }
        } else if (argument == "--dump-tree") {
            steps.push_back({argument, ""});
        } else if (argument == "--about") {
            about = true;
        } else if (!input && !argument.empty() && argument[0] != '-') {
            input = argv[i];
        } else {
            std::fprintf(stderr, "corvel-skinrender: unknown argument '%s'\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if ((!input && bundle.empty()) || (about && (bundle.empty() || input)) || (!defines.empty() && !bundle.empty())) {
        if (about)
            std::fputs("corvel-skinrender: --about takes --bundle and no skin file\n", stderr);
        if (!defines.empty() && !bundle.empty())
            std::fputs("corvel-skinrender: --define is for a skin alone; the bundle gives its own\n", stderr);
        PrintUsage(stderr);
        return 2;
    }
    if (!bundle.empty())
        return RenderWithBundle(bundle, input ? input : "", about, scale, steps, out);

    CStderrLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    widget.SetScale(scale);
    for (const auto& [name, value] : defines)
        widget.SetDefine(name.c_str(), value.c_str());
    widget.AddWindowAction("CloseWindow", [] { std::puts("corvel-skinrender: the skin closed its window (CloseWindow)"); });
    for (const CStep& step : steps)
        if (step.option == "--set" || step.option == "--get" || step.option == "--run-action")
            widget.AddRequiredObject(step.value.substr(0, step.value.find('=')).c_str());
    // A failed load still shows what was built: the author sees where the skin stopped.
    if (!widget.LoadFile(input)) {
        if (!out.empty() && !widget.SavePNG(out.c_str()))
            std::fprintf(stderr, "corvel-skinrender: cannot write '%s'\n", out.c_str());
        return 1;
    }

    CStepSurface surface;
    surface.move = [&](int x, int y) { widget.MouseMove(C2DPoint(x, y)); };
    surface.click = [&](int x, int y, bool right) { widget.Click(C2DPoint(x, y), right); };
    surface.drag = [&](int x0, int y0, int x1, int y1) { widget.Drag(C2DPoint(x0, y0), C2DPoint(x1, y1)); };
    surface.wheel = [&](int x, int y, int notches) { widget.Wheel(C2DPoint(x, y), notches); };
    surface.dumpTree = [&] {
        std::fputs(widget.DumpTree().c_str(), stdout);
        return true;
    };
    surface.savePNG = [&](const char* path) { return widget.SavePNG(path); };
    surface.settle = [&] { widget.FitToSkin(); };
    return RunSteps(surface, widget.GetModel().GetObjects(), steps, out);
}
