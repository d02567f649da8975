// corvel-skinmodel: loads a model-only skin (root element MODEL) into a skin model, sets values,
// prints values and the load's log.
#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "core/text/StringFunctions.h"
#include "support/CommandLine.h"
#include "support/ModelValues.h"
#include "support/WaitBound.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Corvel;

// Loads one model file and then carries out the steps asked for on the command line. main collects
// the steps while it reads the options, exposes the identifiers they name, and only then parses,
// because the parse has to know which objects are required. The steps run afterwards in the order
// given, and FlushLog after the load and after each step keeps messages next to the output they
// belong to. The log is shared by the parser, the factory and the model and outlives them all.
constexpr const char* kTool = "corvel-skinmodel";

void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: corvel-skinmodel [options] <model file>\n"
               "  Loads the model (the identifiers named below count as required), then runs the --set,\n"
               "  --print and --text options in the order given; writes the log first (one 'error: ',\n"
               "  'warning: ' or 'info: ' line per message), then one 'id=value' line per --print.\n"
               "  Exits with 0 when all went well, 1 when the load or a step failed, 2 when the command\n"
               "  line is wrong.\n"
               "  No wait lasts longer than 120 s (the load, a step), or the seconds the environment's\n"
               "  CORVEL_TOOL_WAIT_LIMIT gives (a whole number from 1 to 86400; another value is a wrong\n"
               "  command line): past it the run ends with exit 1 and a line saying what it waited for.\n"
               "Options:\n"
               "  --set ID=VALUE   writes a number into a parameter (of a list, one of its entries, by\n"
               "                   its text, else its number), or a text into a string\n"
               "  --print ID       writes the value of a parameter or a string\n"
               "  --text ID        writes a parameter's value as its descriptor prints it\n"
               "  --no-preparse    parses once, every object counting as required\n",
               to);
}

// Gives the prefixes the usage text promises for log lines. A type that is neither an error nor a
// warning falls to "info".
const char* TypeName(int type)
{
    switch (type) {
    case Core::IMessageLog::kError:
        return "error";
    case Core::IMessageLog::kWarning:
        return "warning";
    default:
        return "info";
    }
}

// The messages logged since the last call.
void FlushLog(const CoreUtilities::CMemMessageLog& log, std::size_t& printed)
{
    // The caller keeps printed between calls as the index of the next message to write. If the
    // load logged three messages, printed is 3 afterwards, and a step that adds two more prints
    // only those at index 3 and 4.
    const auto& messages = log.GetMessages();
    for (; printed < messages.size(); ++printed)
        std::printf("%s: %s\n", TypeName(messages[printed].type), messages[printed].text.GetString());
}

bool PrintText(AppEngine::IAppObjectsDictionary& objects, const std::string& id)
{
    using namespace DataModel::Objects;
    // The result is null when no parameter goes by this identifier. The next line turns that, and
    // a parameter without value texts, into the same null converter, so one test covers both.
    auto* param = AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false);
    const IParamValueToText* converter = param ? param->GetInfo().GetValueToText() : nullptr;
    if (!converter) {
        std::fprintf(stderr, "corvel-skinmodel: no parameter '%s' with value texts\n", id.c_str());
        return false;
    }
    // The converter hands back an array through this pointer and this function frees it with
    // delete[]. Starting from null lets OrEmpty print an empty value and makes the delete harmless
    // if nothing was set.
    char* text = nullptr;
    converter->ValueToText(param->GetValue(), &text);
    std::printf("%s=%s\n", id.c_str(), Core::OrEmpty(text));
    delete[] text;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* input = nullptr;
    bool preParse = true;
    enum class EStep { kSet, kPrint, kText };
    // Steps are only recorded while options are read, so they may stand before or after the model
    // file, and a mistake later in the command line is found before anything is loaded.
    std::vector<std::pair<EStep, std::string>> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return CorvelTools::kToolDone;
        } else if ((argument == "--set" || argument == "--print" || argument == "--text") && i + 1 >= argc) {
            return CorvelTools::CommandLineError(kTool, argument + " needs a value");
        } else if (argument == "--set") {
            // Refused at once unless there is an identifier before the first "=": "Gain" and "=5"
            // both fail. "Gain=" passes with an empty value, and "Title=a=b" later splits into
            // "Title" and "a=b".
            steps.emplace_back(EStep::kSet, argv[++i]);
            const std::size_t equals = steps.back().second.find('=');
            if (equals == std::string::npos || equals == 0)
                return CorvelTools::CommandLineError(kTool, std::string("--set needs ID=VALUE, not '") + argv[i] + "'");
        } else if (argument == "--print") {
            steps.emplace_back(EStep::kPrint, argv[++i]);
        } else if (argument == "--text") {
            steps.emplace_back(EStep::kText, argv[++i]);
        } else if (argument == "--no-preparse") {
            preParse = false;
        } else if (argument.empty() || argument[0] != '-') {
            // An empty argument counts as a file name, and that test comes first so that
            // argument[0] is looked at only when there is a character. A second file is refused
            // rather than replacing the first.
            if (input)
                return CorvelTools::CommandLineError(kTool, "more than one model file given");
            input = argv[i];
        } else {
            return CorvelTools::CommandLineError(kTool, "unknown argument '" + argument + "'");
        }
    }
    if (argc < 2) {
        PrintUsage(stderr);
        return CorvelTools::kToolCommandLine;
    }
    if (!input)
        return CorvelTools::CommandLineError(kTool, "no model file given");

    // No wait lasts past its bound (a worker model's thread that does not answer): the run ends
    // with a line saying what it waited for.
    CorvelTools::CWaitBound waitBound(std::string(kTool) + ": ");
    // Started before the model exists, so that loading, the steps and closing all fall under the
    // bound. A result other than zero is returned as the exit code.
    if (const int refused = waitBound.Start(kTool))
        return refused;
    CorvelTools::CWaitBound::Waiting(std::string("the model ") + input + " to load");
    CoreUtilities::CMemMessageLog log;
    // Declared after log, so it is destroyed before the log it holds a pointer to. Keep that
    // order.
    AppEngine::CSkinModel model(nullptr, nullptr, nullptr, &log);
    // Declared after the model and therefore destroyed just before it, at each return from here
    // on. The model's own destruction comes next, while waitBound, declared earlier, still exists.
    const CorvelTools::CWaitBound::CAtEnd ending("the model to close");
    // Has to happen before the parse, which otherwise would not count these objects as required.
    // Cutting at "=" turns "Gain=0.5" into "Gain". A text without "=" stays whole, since find then
    // returns npos and substr takes everything.
    for (const auto& [step, text] : steps)
        model.GetRequiredObjectsFilter()->AddExposedObject(text.substr(0, text.find('=')).c_str());
    // Declared outside the block because the parser and the factory live only inside it: they are
    // gone before the first step runs, and only the result is kept.
    bool loaded = false;
    {
        AppEngine::CSkinParser parser(&log);
        AppEngine::CSkinModelFactory factory(log, parser, model, nullptr);
        loaded = factory.ParseFile(input, preParse);
    }
    std::size_t printed = 0;
    // The load's messages go out before the first step's output. The steps follow even when the
    // load failed, and the failure shows in the exit code at the end.
    FlushLog(log, printed);
    // Once false it stays false. PrintText stands to the left of the && below, so later --text
    // steps still run after one has failed.
    bool stepsDone = true;
    for (const auto& [step, text] : steps) {
        const char* option = step == EStep::kSet ? "--set " : step == EStep::kPrint ? "--print " : "--text ";
        // Renewed for each step with its option and text, so a wait that runs out names the step
        // it was stuck in.
        CorvelTools::CWaitBound::Waiting("the model to take " + std::string(option) + text);
        const std::size_t equals = text.find('=');
        int code = CorvelTools::kToolDone;
        if (step == EStep::kSet)
            code = CorvelTools::SetModelValue(kTool, model.GetObjects(), text.substr(0, equals), text.substr(equals + 1));
        else if (step == EStep::kPrint)
            code = CorvelTools::PrintModelValue(kTool, model.GetObjects(), text);
        else
            stepsDone = PrintText(model.GetObjects(), text) && stepsDone;
        // Comes before the early return below, so the messages of the step that ends the run are
        // still printed.
        FlushLog(log, printed);
        // A value the command line got wrong ends the run, as a wrong option does.
        if (code == CorvelTools::kToolCommandLine)
            return code;
    }
    return loaded && stepsDone ? CorvelTools::kToolDone : CorvelTools::kToolFailed;
}
