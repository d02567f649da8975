// Renders a skin headless: loads it into a skin widget on an offscreen surface, applies the
// steps of the command line in order (values, mouse input, actions), and writes a PNG.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "core/text/StringFunctions.h"
#include "skinrender/BundleSkin.h"
#include "skinrender/RenderWaits.h"
#include "vst3host/DSPLogWatch.h"
#include "support/CommandLine.h"
#include "support/ModelValues.h"
#include "support/ValueText.h"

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

constexpr const char* kTool = "corvel-skinrender";

void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: corvel-skinrender [options] <skin file>\n"
               "       corvel-skinrender --bundle <plug-in.vst3> [options] [skin file]\n"
               "  Loads the skin into a skin widget on an offscreen surface and writes the load's log to\n"
               "  stderr; then runs the steps below in the order given. Exits with 0 when all went well,\n"
               "  1 when the load or a step failed or an error was logged (a failed load still writes the\n"
               "  picture, showing what was built, but runs no step; a step that logs an error fails,\n"
               "  such as a script stopped or refused, or a skin it loads that does not load), 2 when the\n"
               "  command line is wrong: also a value the skin cannot take (an id it does not have, a\n"
               "  number outside a parameter's range), which ends the run without a picture. The last\n"
               "  line says how the run ended: drawn, drawn with warnings or failed, and the exit code.\n"
               "  A CANVAS whose script does not compile shows the compiler's line in its place (logged\n"
               "  as a warning), and the rest of the skin is drawn.\n"
               "  With --bundle, the skin is shown by an instance of that plug-in made here, so it sees\n"
               "  the plug-in's objects (dsp.*, current_preset.*), defines and actions; without a skin\n"
               "  file, the skin the plug-in's editor would show (with one, only that skin's messages\n"
               "  are written). The plug-in gives a skin only the objects the skin names: --set and\n"
               "  --get reach those. A skin's window actions (CloseWindow) are known and only say so\n"
               "  on stdout. A skin that fails by its own mistake (markup that cannot be read, an\n"
               "  identifier that names nothing) shows its first error in the picture, as the editor does.\n"
               "  With --bundle, the instance first processes one silent block (48000 Hz, 512 samples),\n"
               "  as a host does before it shows an editor, and no audio after it. A --get or the picture\n"
               "  waits until the instance has run its script on the values it has (after the steps\n"
               "  that change something) and the skin shows what it made of them, its outputs among it,\n"
               "  as the plug-in's editor snapshot does; when that\n"
               "  does not come within 120 s, the run fails with a line saying what it waited for. It\n"
               "  fails also when the plug-in's script failed to load or to run. A skin file given\n"
               "  stays shown through every step (a preset's skin changes only the plug-in's choice).\n"
               "  No wait lasts longer than 120 s (each load of the plug-in's script, a step), or the seconds\n"
               "  the environment's CORVEL_TOOL_WAIT_LIMIT gives (a whole number from 1 to 86400; another\n"
               "  value is a wrong command line): past it the run ends with exit 1 and a line saying what it\n"
               "  waited for.\n"
               "Options:\n"
               "  --bundle B         the plug-in bundle whose instance shows the skin\n"
               "  --about            with --bundle: the plug-in's About window, with the defines it gives\n"
               "                     its About skin (SOFTWARE_*, SKIN_* of the editor's skin)\n"
               "  --define N=V       a define the skin reads as $N$ (repeatable; without --bundle)\n"
               "  --scale S          pixels per skin unit (default 1)\n"
               "  --set ID=VALUE     writes a number into a parameter (within its range; of a list, one of\n"
               "                     its entries, by its text, else its number), or a text into a string; with\n"
               "                     --bundle also holds the plug-in's output dsp.outputN at a level, which\n"
               "                     the instance's own no longer reaches, to preview a meter (a CANVAS\n"
               "                     redraws when a trigger of dsp.outputN.value_changed invalidates it)\n"
               "  --get ID           prints 'ID=value' of a parameter or a string\n"
               "  --move X,Y         moves the mouse to a pixel of the skin\n"
               "  --click X,Y        left click (--right-click X,Y: right click)\n"
               "  --drag X,Y:X2,Y2   drags with the left button held\n"
               "  --wheel X,Y,N      turns the wheel N notches (negative: down)\n"
               "  --run-action ID    runs a model action\n"
               "  --dump-tree        prints the widget tree (without --bundle)\n"
               "  --out FILE.png     writes the picture (after all other steps)\n",
               to);
}

class CStderrLog : public Core::IMessageLog {
public:
    void LogMessage(int type, const char* text, int) override
    {
        std::fprintf(stderr, "%s: %s\n", type == kError ? "error" : type == kWarning ? "warning" : "info",
                     Core::OrEmpty(text));
        m_errors += type == kError ? 1 : 0;
        m_warnings += type == kWarning ? 1 : 0;
    }
    int GetErrorCount() const { return m_errors; }
    int GetWarningCount() const { return m_warnings; }

private:
    int m_errors = 0;
    int m_warnings = 0;
};

std::string Counted(int count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The last line of a run that got past its command line: how it ended, with the exit code. A
// wrong command line ends with the form of CommandLine.h instead.
int TellOutcome(const CStderrLog& log, int code, const std::string& out, bool pictureWritten)
{
    if (code == CorvelTools::kToolCommandLine)
        return code;
    const int errors = log.GetErrorCount();
    const int warnings = log.GetWarningCount();
    // A run logs no error and still fails when a step it asked for failed (a timeout, a file).
    if (errors > 0)
        code = CorvelTools::kToolFailed;
    std::string told;
    if (code == CorvelTools::kToolDone) {
        told = warnings > 0 ? "drawn with " + Counted(warnings, "warning") + " (above)" : "drawn";
    } else {
        told = "failed";
        if (errors > 0)
            told += " with " + Counted(errors, "error") + (warnings > 0 ? " and " + Counted(warnings, "warning") : "");
        told += " (above)";
    }
    told += ", exit " + std::to_string(code);
    if (out.empty())
        told += "; no --out, no picture written";
    else if (!pictureWritten)
        told += "; no picture written";
    else
        told += code == CorvelTools::kToolDone ? "; picture " + out : "; " + out + " shows what was built";
    // After what went to stdout (values read), also when both streams go to one pipe.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kTool, told.c_str());
    return code;
}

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

int RunAction(AppEngine::IAppObjectsDictionary& objects, const std::string& id,
              const std::function<bool(DataModel::Objects::IConstAction&, const std::string&, std::string&)>& run)
{
    auto* action = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(objects, id.c_str(), false);
    if (!action)
        return CorvelTools::CommandLineError(kTool, "no action '" + id + "'");
    if (!run) {
        action->Execute();
        return CorvelTools::kToolDone;
    }
    std::string error;
    if (run(*action, id, error))
        return CorvelTools::kToolDone;
    std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    return CorvelTools::kToolFailed;
}

struct CStep {
    std::string option;
    std::string value;
};

// The number of integers a mouse step takes; 0 for other options.
std::size_t PointCount(const std::string& option)
{
    if (option == "--move" || option == "--click" || option == "--right-click")
        return 2;
    if (option == "--wheel")
        return 3;
    return option == "--drag" ? 4 : 0;
}

bool NeedsValue(const std::string& option)
{
    for (const char* name : {"--bundle", "--scale", "--set", "--get", "--move", "--click", "--right-click", "--drag", "--wheel",
                             "--run-action", "--out", "--define"})
        if (option == name)
            return true;
    return false;
}

// An option where a value belongs is a value left out, not the value.
bool IsOption(const std::string& argument)
{
    return NeedsValue(argument) || argument == "--dump-tree" || argument == "--about" || argument == "--help" || argument == "-h";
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
    // With a plug-in, before a value is read or the picture taken after steps that may have
    // changed something: the instance has run on it and the skin shows what it made of it. False,
    // with what it waited for, when that did not come.
    std::function<bool(std::string& error)> catchUp;
    // Null: the action's Execute alone.
    std::function<bool(DataModel::Objects::IConstAction&, const std::string& id, std::string& error)> runAction;
    // With a plug-in: --set of one of its output parameters; -1 when id names none, else the
    // step's exit code.
    std::function<int(const std::string& id, const std::string& value)> setOutput;
    // With a plug-in, after the picture: what the plug-in reports of its script goes to the log.
    std::function<void()> finish;
};

// Runs the steps in their order, then writes the picture, and tells how the run ended: the exit
// code. A step whose value the command line got wrong ends the run at once, without a picture; a
// step that failed otherwise (it said why, or it logged an error: a script it ran was stopped or
// refused, a skin it loaded did not load) fails the run, and the next steps still run.
int RunSteps(const CStepSurface& surface, AppEngine::IAppObjectsDictionary& objects, const std::vector<CStep>& steps,
             const std::string& out, const char* absentWhy, const CStderrLog& log)
{
    int code = CorvelTools::kToolDone;
    // A step ran since the last catch-up that may have changed what the instance makes. The first
    // read and the picture show what it made of the values it starts with (those the skin set as
    // it opened among them), as the editor's snapshot does.
    bool changed = static_cast<bool>(surface.catchUp);
    // A catch-up failed: what the skin shows is not known to be what the instance made.
    bool behind = false;
    const auto catchUp = [&] {
        if (changed && surface.catchUp) {
            changed = false;
            std::string error;
            behind = !surface.catchUp(error);
            if (behind)
                std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        }
        return !behind;
    };
    std::vector<int> n;
    for (const CStep& step : steps) {
        CorvelTools::RenderWaits::ForStep(step.option, step.value, bool(surface.catchUp));
        int stepCode = CorvelTools::kToolDone;
        bool changes = true;
        if (step.option == "--set") {
            const std::size_t equals = step.value.find('=');
            const std::string id = step.value.substr(0, equals);
            const std::string value = step.value.substr(equals + 1);
            stepCode = surface.setOutput ? surface.setOutput(id, value) : -1;
            // An output written as a block would have it is shown once the step is done.
            changes = stepCode < 0;
            if (stepCode < 0)
                stepCode = CorvelTools::SetModelValue(kTool, objects, id, value, absentWhy);
        } else if (step.option == "--get") {
            changes = false;
            stepCode = catchUp() ? CorvelTools::PrintModelValue(kTool, objects, step.value, absentWhy) : CorvelTools::kToolFailed;
        } else if (step.option == "--run-action") {
            stepCode = RunAction(objects, step.value, surface.runAction);
        } else if (step.option == "--dump-tree") {
            stepCode = surface.dumpTree() ? CorvelTools::kToolDone : CorvelTools::kToolFailed;
        } else if (step.option == "--move" && ParseInts(step.value, n, 2)) {
            surface.move(n[0], n[1]);
        } else if ((step.option == "--click" || step.option == "--right-click") && ParseInts(step.value, n, 2)) {
            surface.click(n[0], n[1], step.option == "--right-click");
        } else if (step.option == "--drag" && ParseInts(step.value, n, 4)) {
            surface.drag(n[0], n[1], n[2], n[3]);
        } else if (step.option == "--wheel" && ParseInts(step.value, n, 3)) {
            surface.wheel(n[0], n[1], n[2]);
        }
        if (stepCode == CorvelTools::kToolCommandLine)
            return stepCode;
        changed = changed || changes;
        if (surface.settle)
            surface.settle();
        if (stepCode != CorvelTools::kToolDone)
            code = CorvelTools::kToolFailed;
    }
    bool written = false;
    if (!out.empty()) {
        CorvelTools::RenderWaits::ForPicture(out, bool(surface.catchUp));
        // A picture of a preview that fell behind still shows what was built; the run fails.
        if (!catchUp())
            code = CorvelTools::kToolFailed;
        if (!(written = surface.savePNG(out.c_str()))) {
            std::fprintf(stderr, "corvel-skinrender: cannot write '%s'\n", out.c_str());
            code = CorvelTools::kToolFailed;
        }
    }
    if (surface.finish)
        surface.finish();
    return TellOutcome(log, code, out, written);
}

// N of a plug-in's output parameter "dsp.outputN"; -1 for any other id.
int OutputParameterIndex(const std::string& id)
{
    const std::string prefix = "dsp.output";
    if (id.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int index = -1;
    const char* end = id.data() + id.size();
    const auto parsed = std::from_chars(id.data() + prefix.size(), end, index);
    return parsed.ec == std::errc() && parsed.ptr == end && index >= 0 ? index : -1;
}

// A load that failed still shows what was built: the author sees where the skin stopped. finish,
// when given, runs after the picture.
int TellFailedLoad(const CStderrLog& log, const std::string& out, const std::function<bool(const char*)>& savePNG,
                   const std::function<void()>& finish = nullptr)
{
    const bool written = !out.empty() && savePNG(out.c_str());
    if (!out.empty() && !written)
        std::fprintf(stderr, "corvel-skinrender: cannot write '%s'\n", out.c_str());
    if (finish)
        finish();
    return TellOutcome(log, CorvelTools::kToolFailed, out, written);
}

// The steps on the skin of a plug-in instance; the exit code.
int RenderWithBundle(const std::string& bundle, const std::string& skin, bool about, double scale, const std::vector<CStep>& steps,
                     const std::string& out)
{
    CStderrLog log;
    // A script that failed to load or to run is a failure of the bundle named, told as the
    // plug-in's editor tells it: from the lines of the instance's log.
    Corvel::Tools::VST3Host::CDSPLogWatch dspLog;
    dspLog.TakeSnapshot();
    CorvelTools::RenderWaits::ForLoad();
    CorvelTools::CBundleSkin preview(log);
    const CorvelTools::CWaitBound::CAtEnd ending(CorvelTools::RenderWaits::End(true));
    std::string error;
    if (!preview.Open(bundle, error)) {
        std::fprintf(stderr, "corvel-skinrender: %s\n", error.c_str());
        return TellOutcome(log, CorvelTools::kToolFailed, out, false);
    }
    if (about)
        CorvelTools::RenderWaits::ForAbout();
    else
        CorvelTools::RenderWaits::ForSkin(skin, true);
    const auto reportScript = [&] {
        // What the instance logs last reaches its log file as it closes; the file, once opened,
        // stays readable.
        bool failed = dspLog.ReportsScriptFailure();
        preview.Close();
        failed = dspLog.ReportsScriptFailure() || failed;
        if (failed)
            log.LogMessage(Core::IMessageLog::kError, "the plug-in reports that its script failed to load or to run", 0);
    };
    const bool shown = about ? preview.ShowAbout(scale) : preview.ShowSkin(skin, scale);
    if (!shown) {
        // A skin that lacks only the objects of a script that failed is the script's failure.
        if (!skin.empty() && preview.HasScriptFailed() && !preview.IsSkinFaulty())
            std::fprintf(stderr,
                         "corvel-skinrender: the plug-in's script failed to load or to run, so the skin \"%s\" is drawn "
                         "without the objects the script would have given: see the errors above\n",
                         skin.c_str());
        else if (!skin.empty())
            std::fprintf(stderr, "corvel-skinrender: the skin \"%s\" did not load: see the errors above\n", skin.c_str());
        return TellFailedLoad(log, out, [&](const char* path) { return preview.SavePNG(path); }, reportScript);
    }
    CStepSurface surface;
    surface.move = [&](int x, int y) { preview.MouseMove(x, y); };
    surface.click = [&](int x, int y, bool right) { preview.Click(x, y, right); };
    surface.drag = [&](int x0, int y0, int x1, int y1) { preview.Drag(x0, y0, x1, y1); };
    surface.wheel = [&](int x, int y, int notches) { preview.Wheel(x, y, notches); };
    surface.savePNG = [&](const char* path) { return preview.SavePNG(path); };
    surface.runAction = [&](DataModel::Objects::IConstAction& action, const std::string& id, std::string& error) {
        return preview.RunAction(action, id, error);
    };
    surface.catchUp = [&](std::string& error) { return preview.CatchUp(error); };
    surface.finish = reportScript;
    // The plug-in's outputs are its script's to write; a preview holds one at a level of its own.
    surface.setOutput = [&](const std::string& id, const std::string& value) {
        const int index = OutputParameterIndex(id);
        const auto* output =
            index < 0 ? nullptr : AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(preview.GetObjects(), id.c_str(), false);
        if (!output)
            return -1;
        double number = 0;
        if (const int read = CorvelTools::ReadModelValue(kTool, id, output->GetInfo(), value, number); read != CorvelTools::kToolDone)
            return read;
        std::string error;
        const int code = preview.SetOutputValue(index, number, error);
        if (code == CorvelTools::kToolCommandLine)
            return CorvelTools::CommandLineError(kTool, error);
        if (code != CorvelTools::kToolDone)
            std::fprintf(stderr, "corvel-skinrender: %s\n", error.c_str());
        return code;
    };
    return RunSteps(surface, preview.GetObjects(), steps, out,
                    "the skin does not name it, and the plug-in gives a skin only the objects it names", log);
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
    bool dumpTree = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return CorvelTools::kToolDone;
        }
        if (NeedsValue(argument)) {
            if (i + 1 >= argc || IsOption(argv[i + 1]))
                return CorvelTools::CommandLineError(kTool, argument + " needs a value");
            const std::string value = argv[++i];
            std::vector<int> point;
            if (argument == "--scale") {
                if (!CorvelTools::ReadNumber(value, scale) || !(scale > 0 && scale < 64))
                    return CorvelTools::CommandLineError(kTool, "--scale needs a number above 0 and below 64");
            } else if (PointCount(argument) && !ParseInts(value, point, PointCount(argument))) {
                const char* form = argument == "--drag" ? "X,Y:X2,Y2" : argument == "--wheel" ? "X,Y,N" : "X,Y";
                return CorvelTools::CommandLineError(kTool, argument + " needs " + form + ", not '" + value + "'");
            } else if (argument == "--out") {
                out = value;
            } else if (argument == "--bundle") {
                bundle = value;
            } else if (argument == "--define") {
                const std::size_t equals = value.find('=');
                if (equals == std::string::npos || equals == 0)
                    return CorvelTools::CommandLineError(kTool, "--define needs NAME=VALUE, not '" + value + "'");
                defines.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            } else {
                if (argument == "--set" && (value.find('=') == std::string::npos || value[0] == '='))
                    return CorvelTools::CommandLineError(kTool, "--set needs ID=VALUE, not '" + value + "'");
                steps.push_back({argument, value});
            }
        } else if (argument == "--dump-tree") {
            steps.push_back({argument, ""});
            dumpTree = true;
        } else if (argument == "--about") {
            about = true;
        } else if (!argument.empty() && argument[0] != '-') {
            if (input)
                return CorvelTools::CommandLineError(kTool, "more than one skin file given");
            input = argv[i];
        } else {
            return CorvelTools::CommandLineError(kTool, "unknown argument '" + argument + "'");
        }
    }
    if (argc < 2) {
        PrintUsage(stderr);
        return CorvelTools::kToolCommandLine;
    }
    if (!input && bundle.empty())
        return CorvelTools::CommandLineError(kTool, "no skin file given (or --bundle)");
    if (about && (bundle.empty() || input))
        return CorvelTools::CommandLineError(kTool, "--about takes --bundle and no skin file");
    if (!bundle.empty() && !defines.empty())
        return CorvelTools::CommandLineError(kTool, "--define is for a skin alone; the bundle gives its own");
    if (!bundle.empty() && dumpTree)
        return CorvelTools::CommandLineError(kTool, "--dump-tree is for a skin alone, without --bundle");
    // No wait of the run lasts past its bound: the run ends with a line saying what it waited for.
    CorvelTools::CWaitBound waitBound(std::string(kTool) + ": ", "; failed, exit 1");
    if (const int refused = waitBound.Start(kTool))
        return refused;
    if (!bundle.empty())
        return RenderWithBundle(bundle, input ? input : "", about, scale, steps, out);

    CStderrLog log;
    CorvelTools::RenderWaits::ForSkin(input, false);
    AppEngine::COffscreenSkinWidget widget(log);
    const CorvelTools::CWaitBound::CAtEnd ending(CorvelTools::RenderWaits::End(false));
    widget.SetScale(scale);
    for (const auto& [name, value] : defines)
        widget.SetDefine(name.c_str(), value.c_str());
    widget.AddWindowAction("CloseWindow", [] { std::puts("corvel-skinrender: the skin closed its window (CloseWindow)"); });
    for (const CStep& step : steps)
        if (step.option == "--set" || step.option == "--get" || step.option == "--run-action")
            widget.AddRequiredObject(step.value.substr(0, step.value.find('=')).c_str());
    if (!widget.LoadFile(input))
        return TellFailedLoad(log, out, [&](const char* path) { return widget.SavePNG(path); });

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
    return RunSteps(surface, widget.GetModel().GetObjects(), steps, out, nullptr, log);
}
