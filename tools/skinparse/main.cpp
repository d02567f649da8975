// corvel-skinparse: prints a skin's markup as the skin parser's preprocessor makes it (includes,
// variables, definitions, templates and repetitions applied) and the parser's log.
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "support/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Runs a skin through the parser and prints the resulting markup, followed by the parser's
// messages. The parser is created before the options are read, because --define, --root and
// --no-scripts act on it directly, while the other options only set flags. The parse starts after
// the last option, so the order of options and input does not matter. The exit code follows the
// parse's result alone.
constexpr const char* kTool = "corvel-skinparse";

// Goes to standard output for --help, and to standard error for a run without arguments, so that a
// script collecting the markup does not take the usage text for it.
void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: corvel-skinparse [options] <skin file>\n"
               "  Writes the preprocessed markup to standard output and the log to standard error.\n"
               "  Exits with 0 when the parse went well, 1 when it failed, 2 when the command line is\n"
               "  wrong.\n"
               "Options:\n"
               "  --define NAME=VALUE  sets a variable before the parse (repeatable)\n"
               "  --root NAME          the name the first element must have (for example SKIN)\n"
               "  --no-scripts         refuses build-time scripts\n"
               "  --string             the argument is markup text, not a file\n"
               "  --log-to-stdout      writes the log after the markup, on standard output\n"
               "  --peak-memory        writes the process's peak resident size last, on standard error\n",
               to);
}

// Names a message's type for the log lines. Other types than error and warning are printed as
// "info".
const char* TypeName(int type)
{
    switch (type) {
    case Corvel::Core::IMessageLog::kError:
        return "error";
    case Corvel::Core::IMessageLog::kWarning:
        return "warning";
    default:
        return "info";
    }
}

// The peak resident size of this program image alone. A parent's getrusage cannot tell it: a child
// started with posix_spawn inherits the parent's peak through exec.
std::string PeakResidentSize()
{
    // Linux lists the process's own figures here, one per line. From a line such as "VmHWM:
    // 5120 kB" the first six characters are cut, which leaves the blanks and the unit. The
    // fallback text therefore starts with a blank too, and the caller prints none of its own.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return line.substr(6);
    }
    return " unknown";
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the parser, which keeps a pointer to it, so that it is destroyed after it.
    Corvel::CoreUtilities::CMemMessageLog log;
    Corvel::AppEngine::CSkinParserToXmlString parser(&log);
    const char* input = nullptr;
    bool fromString = false;
    bool logToStdout = false;
    bool peakMemory = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return CorvelTools::kToolDone;
        } else if ((argument == "--define" || argument == "--root") && i + 1 >= argc) {
            return CorvelTools::CommandLineError(kTool, argument + " needs a value");
        } else if (argument == "--define") {
            const std::string definition = argv[++i];
            // Only the first "=" separates: "A=b=c" sets A to "b=c", and "A=" sets it to an empty
            // text. A definition without a name, such as "=x", is refused.
            const std::size_t equals = definition.find('=');
            if (equals == std::string::npos || equals == 0)
                return CorvelTools::CommandLineError(kTool, "--define needs NAME=VALUE, not '" + definition + "'");
            parser.SetDefine(definition.substr(0, equals).c_str(), definition.substr(equals + 1).c_str());
        } else if (argument == "--root") {
            parser.SetRootElementName(argv[++i]);
        } else if (argument == "--no-scripts") {
            parser.EnableScripts(false);
        } else if (argument == "--string") {
            fromString = true;
        } else if (argument == "--log-to-stdout") {
            logToStdout = true;
        } else if (argument == "--peak-memory") {
            peakMemory = true;
        } else if (argument.empty() || argument[0] != '-') {
            // With --string this argument is the markup itself, which passes as input because it
            // does not begin with "-". An empty argument is accepted as well, and is tested before
            // its first character is read.
            if (input)
                return CorvelTools::CommandLineError(kTool, "more than one skin given");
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
        return CorvelTools::CommandLineError(kTool, "no skin file given");
    const bool ok = fromString ? parser.ParseString(input) : parser.ParseFile(input);
    // Written by length rather than as a C string, so a zero byte would not cut the markup short.
    // It is written after a failed parse too, with whatever text the parser holds.
    std::fwrite(parser.GetTextString().data(), 1, parser.GetTextString().size(), stdout);
    std::FILE* logOut = logToStdout ? stdout : stderr;
    for (const auto& message : log.GetMessages())
        std::fprintf(logOut, "%s: %s\n", TypeName(message.type), message.text.GetString());
    if (peakMemory) {
        // Standard output may still be buffered. Emptying it first keeps the peak memory line last
        // when both streams go to the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "peak memory:%s\n", PeakResidentSize().c_str());
    }
    return ok ? CorvelTools::kToolDone : CorvelTools::kToolFailed;
}
