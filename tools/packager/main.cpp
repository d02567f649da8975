// corvel-packager: writes a player package folder (Resources/plugin.dat and the DSP script) from a
// plain XML description in the package format and a script.

#include "packager/DescriptionCheck.h"
#include "packager/NewPlugin.h"
#include "packager/PackageWriter.h"
#include "player/PackageKey.h"
#include "support/CommandLine.h"
#include "support/WaitBound.h"

#include "audio/dsp/ProductInfo.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns a command line into one of two jobs: filling a plug-in's data folder from a description
// and a script, or copying a built bundle under a new name. main first gathers the options into
// two job structures and refuses combinations that belong to the other job. A copy then goes
// straight to MakeNewPlugin. A package has its output folder checked, its wait bound started and
// its sources checked before the description is read, overridden from the options and handed to
// the writer. Wrong command lines leave through CommandLineError, failed work with exit 1.
constexpr const char* kTool = "corvel-packager";

// The caller picks the stream: --help writes to standard output and ends as a success, while a run
// without arguments writes to standard error and ends as a wrong command line.
void PrintUsage(std::FILE* to)
{
    std::fputs("Usage: corvel-packager --description FILE --output FOLDER [--script FILE] [--encrypt-script]\n"
               "                       [--name TEXT] [--vendor TEXT] [--version TEXT] [--category NAME]\n"
               "                       [--guid 32HEX] [--key 32HEX]\n"
               "       corvel-packager --new-plugin NAME --from BUNDLE [--output FOLDER] [--with-presets]\n"
               "                       [--with-skins] [--key 32HEX]\n"
               "  --description  the package description (XML, root \"Root\", unencrypted)\n"
               "  --output       the plug-in's data folder to fill (Resources/plugin.dat, Resources/dsp-scripts/);\n"
               "                 in a bundle NAME.vst3 it is NAME.vst3/Contents/x86_64-linux/NAME data\n"
               "  --script       an AngelScript source or a native module (.x64), stored as default.cxx/.czz/.x64\n"
               "  --encrypt-script  store the source encrypted (default.czz) with the description's cypherKey128\n"
               "  --name, --vendor, --version, --category, --guid  override the description's plug-in identity\n"
               "  --key          the package key, 32 hexadecimal digits (default: the key of this build)\n"
               "  --new-plugin   copies the built bundle --from under a new name into FOLDER (default: beside\n"
               "                 it): NAME.vst3 with the module NAME.so and its data folder \"NAME data\",\n"
               "                 the package renamed NAME with a class identifier of its own; the source's\n"
               "                 presets and skins only with --with-presets and --with-skins (else a\n"
               "                 starter skin and About window); its description is left as\n"
               "                 description.xml in its data folder, to edit and package again\n"
               "  Exits with 0 when the package was written, 1 when a source or the writing failed, 2\n"
               "  when the command line is wrong.\n"
               "  No wait lasts longer than 120 s (the script's check, which runs its global variables'\n"
               "  initialisers, the writing), or the seconds the environment's CORVEL_TOOL_WAIT_LIMIT gives\n"
               "  (a whole number from 1 to 86400; another value is a wrong command line): past it the run\n"
               "  ends with exit 1 and a line saying what it waited for.\n", to);
}

// Every mistake the author can mend at once, before anything is written: the description's and
// those of the script's parameter arrays. False when there was one; each went to stderr.
bool CheckSources(const std::string& description, const std::string& script)
{
    using namespace PluginsFilters::Packager;
    // Both checks append to this one list and neither ends the function early, so a faulty
    // description does not hide the script's mistakes.
    std::vector<std::string> problems;
    // A description that cannot be opened adds no problem here. main passes the same path to
    // ReadDescriptionFile right after this check and prints the error that call returns.
    std::ifstream file(description, std::ios::binary);
    if (file) {
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        CheckDescriptionText(text, problems);
    }
    // Native modules declare their parameters in code of their own.
    if (!script.empty() && std::filesystem::path(script).extension() != ".x64")
        CheckScriptParameterArrays(script, problems);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "corvel-packager: %s\n", problem.c_str());
    // Success is the empty list, so each entry a check adds, whatever its kind, stops the run
    // before the package is written.
    return problems.empty();
}

// Leaves a key that is already there untouched and fills an empty one with the build's key. Both
// jobs call it before they use the key. A false return has already printed its message, so callers
// only have to end the run.
bool ResolvePackageKey(std::string& key)
{
    if (!key.empty())
        return true;
    // One character more than the key's length, for the terminating zero that the assignment to
    // key below relies on.
    char text[PluginsFilters::kPackageKeyTextLength + 1];
    if (!PluginsFilters::GetPackageKeyText(text)) {
        std::fprintf(stderr, "corvel-packager: this build has no package key\n");
        return false;
    }
    key = text;
    return true;
}

// A package written anywhere in a bundle but its data folder is never read, though the run would
// say it succeeded: an --output inside "<Name>.vst3" must be that data folder. True, with the
// folder to use, when it is not.
bool IsOutsideBundleDataFolder(const std::string& output, std::filesystem::path& dataFolder)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    // Made absolute so that a relative path given from inside a bundle is recognised too:
    // "Resources" alone would show no ".vst3" element. Normalising resolves "." and ".." by text
    // only, without looking at the disk, so the folder need not exist yet.
    fs::path path = fs::absolute(output, failure).lexically_normal();
    if (failure)
        return false;
    // A path typed with a trailing slash ends in an empty element. Dropping it makes
    // "/b/Amp.vst3/" and "/b/Amp.vst3" the same path for the comparison below.
    if (path.filename().empty())
        path = path.parent_path();
    fs::path bundle;
    // Rebuilds the path element by element and stops at the first one ending in ".vst3", so the
    // outermost bundle counts. For "/b/Amp.vst3/Contents/Resources" bundle ends as "/b/Amp.vst3".
    // Without such an element the loop runs through and bundle is the whole path, which the next
    // test tells apart by its extension.
    for (const fs::path& part : path) {
        bundle /= part;
        if (part.extension() == ".vst3")
            break;
    }
    if (bundle.extension() != ".vst3")
        return false;
    // The stem drops ".vst3": "/b/Amp.vst3" gives "/b/Amp.vst3/Contents/x86_64-linux/Amp data". It
    // is set only for a path within a bundle, so callers may read it only after a true result.
    dataFolder = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + " data");
    // The relative path is "." only when both name the same folder. A folder above the data
    // folder, beside it or below it gives another text and counts as outside.
    return path.lexically_relative(dataFolder) != ".";
}

// Runs the copying job and returns the process's exit code. It is entered when either --new-plugin
// or --from was given, so it has to check for the missing one itself. The name is checked before
// the key is resolved and before anything is copied.
int MakeNewPlugin(PluginsFilters::Packager::CNewPluginJob& newPlugin, const PluginsFilters::Packager::CPackageJob& job)
{
    if (newPlugin.name.empty() || newPlugin.fromBundle.empty())
        return CorvelTools::CommandLineError(kTool, "--new-plugin NAME needs --from BUNDLE, the built plug-in to copy");
    std::string error;
    if (!PluginsFilters::Packager::CheckNewPluginName(newPlugin.name, error))
        return CorvelTools::CommandLineError(kTool, error);
    // --output and --key are stored in the package job whichever job is meant, so they are carried
    // over here. The folder may still be empty, which the usage text defines as beside the source
    // bundle.
    newPlugin.outputFolder = job.outputFolder;
    newPlugin.packageKey = job.packageKey;
    if (!ResolvePackageKey(newPlugin.packageKey))
        return 1;
    PluginsFilters::Packager::CNewPlugin made;
    if (!PluginsFilters::Packager::CopyBundleAsNewPlugin(newPlugin, made, error)) {
        std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
        return 1;
    }
    // The same layout that IsOutsideBundleDataFolder builds, so the --output in the printed advice
    // passes that check when the author packages the edited description.
    const std::string data = made.bundlePath + "/Contents/x86_64-linux/" + newPlugin.name + " data";
    std::printf("corvel-packager: wrote %s, class identifier %s; its script and skin are in its data folder\n"
                "  '%s'\n"
                "its description (name, maker, class identifier) is '%s':\n"
                "  edit it there and package it with --description '%s' --script <your script> --output '%s'\n",
                made.bundlePath.c_str(), made.classId.c_str(), data.c_str(), made.descriptionPath.c_str(),
                made.descriptionPath.c_str(), data.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace PluginsFilters;
    std::string description;
    Packager::CPackageJob job;
    // Null means the option was not given, which keeps an empty text apart from a missing one:
    // --name "" still replaces the description's name. The pointers refer to argv's own strings,
    // which last as long as main.
    const char* name = nullptr;
    const char* vendor = nullptr;
    const char* version = nullptr;
    const char* category = nullptr;
    const char* guid = nullptr;
    Packager::CNewPluginJob newPlugin;
    // Needed because ResolvePackageKey takes an empty key as none given. With this flag --key ""
    // fails the digit check below instead of quietly falling back to the build's key.
    bool keyGiven = false;
    // The options that take a value, and where it goes.
    const std::pair<const char*, std::string*> texts[] = {
        {"--new-plugin", &newPlugin.name}, {"--from", &newPlugin.fromBundle}, {"--description", &description},
        {"--output", &job.outputFolder},   {"--script", &job.scriptPath},     {"--key", &job.packageKey},
    };
    // The targets are the addresses of the pointers above, so storing an argument through this
    // table sets name, vendor and the others directly. A new option with a value needs an entry in
    // one of the two tables, and the loop below then recognises it.
    const std::pair<const char*, const char**> overrides[] = {
        {"--name", &name}, {"--vendor", &vendor}, {"--version", &version}, {"--category", &category}, {"--guid", &guid},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--encrypt-script" || option == "--with-presets" || option == "--with-skins") {
            // Each line adds in the result of its own comparison, so a flag set by an earlier
            // option stays set when another switch is read.
            job.encryptScript |= option == "--encrypt-script";
            newPlugin.copyPresets |= option == "--with-presets";
            newPlugin.copySkins |= option == "--with-skins";
            continue;
        }
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return CorvelTools::kToolDone;
        }
        // The two tables share no option name, so at most one of these pointers gets set. Both
        // staying null means the option is unknown.
        std::string* text = nullptr;
        const char** pointer = nullptr;
        for (const auto& [known, target] : texts)
            if (option == known)
                text = target;
        for (const auto& [known, target] : overrides)
            if (option == known)
                pointer = target;
        // Tells a stray word from a misspelt option: "plugin.xml" is reported as an unexpected
        // argument, "--descripton" as an unknown option.
        if (!text && !pointer && option.rfind("--", 0) != 0)
            return CorvelTools::CommandLineError(kTool, "unexpected argument '" + option + "': every file is given by its option");
        if (!text && !pointer)
            return CorvelTools::CommandLineError(kTool, "unknown option " + option);
        // An option where the value belongs is a value left out, not the value.
        const auto isOption = [&](const std::string& next) {
            for (const auto& known : texts)
                if (next == known.first)
                    return true;
            for (const auto& known : overrides)
                if (next == known.first)
                    return true;
            return next == "--encrypt-script" || next == "--with-presets" || next == "--with-skins" || next == "--help" ||
                   next == "-h";
        };
        // "--name --vendor Foo" is refused here, since otherwise the name would become "--vendor"
        // and "Foo" a stray argument. Only known option names are refused, so a value such as
        // "--mine--" is accepted. The count is tested first, which keeps argv from being read past
        // its last argument.
        if (i + 1 >= argc || isOption(argv[i + 1]))
            return CorvelTools::CommandLineError(kTool, option + " needs a value");
        // Advancing i here makes the loop step over the value. An option given twice keeps its
        // last value.
        const char* argument = argv[++i];
        keyGiven |= option == "--key";
        if (text)
            *text = argument;
        else
            *pointer = argument;
    }
    // Either option is enough, so that --from without a name reaches MakeNewPlugin and is told
    // what is missing, rather than being asked for a --description.
    const bool makesNewPlugin = !newPlugin.name.empty() || !newPlugin.fromBundle.empty();
    // What one job takes that the other would leave unused, silently.
    if (makesNewPlugin && (!description.empty() || !job.scriptPath.empty() || job.encryptScript || name || vendor ||
                           version || category || guid))
        return CorvelTools::CommandLineError(kTool, "--new-plugin takes only --from, --output, --with-presets, "
                                                    "--with-skins and --key: package its description afterwards");
    if (!makesNewPlugin && (newPlugin.copyPresets || newPlugin.copySkins))
        return CorvelTools::CommandLineError(kTool, "--with-presets and --with-skins belong to --new-plugin");
    // A key of another form could read no package and would make one nothing reads.
    if (keyGiven && !Packager::IsHexText(job.packageKey.c_str(), kPackageKeyTextLength))
        return CorvelTools::CommandLineError(kTool, "--key needs 32 hexadecimal digits, not '" + job.packageKey + "'");
    if (makesNewPlugin)
        return MakeNewPlugin(newPlugin, job);
    // A bare call gets the whole usage text. This has to come before the test for missing options,
    // which would answer it with one line only.
    if (argc < 2) {
        PrintUsage(stderr);
        return CorvelTools::kToolCommandLine;
    }
    if (description.empty() || job.outputFolder.empty())
        return CorvelTools::CommandLineError(kTool, "a package needs --description FILE and --output FOLDER");

    // Filled only when the check below returns true, where the message offers it as the folder to
    // use.
    std::filesystem::path dataFolder;
    if (IsOutsideBundleDataFolder(job.outputFolder, dataFolder))
        return CorvelTools::CommandLineError(kTool, "--output '" + job.outputFolder +
                                                        "' is inside a plug-in bundle but not its data folder, where the "
                                                        "plug-in reads its package: give --output '" + dataFolder.string() + "'");
    // The script's global initialisers are the author's code, which may run a command that never ends.
    CorvelTools::CWaitBound waitBound(std::string(kTool) + ": ");
    // Started ahead of CheckSources, the first step that can run the script's code. A result other
    // than zero is the exit code to end with.
    if (const int refused = waitBound.Start(kTool))
        return refused;
    // Names the current step for the line printed when the bound is passed. Each longer step sets
    // its own text before it begins, or that line would blame the step before.
    CorvelTools::CWaitBound::Waiting(job.scriptPath.empty() ? "the description " + description + " to be checked"
                                                            : "the script " + job.scriptPath +
                                                                  " to compile and its global variables to initialise");
    // Comes before ReadDescriptionFile, which reports through a single error text, so that the
    // author first sees the whole list of mistakes.
    if (!CheckSources(description, job.scriptPath))
        return 1;
    CorvelTools::CWaitBound::Waiting("the package to be written to " + job.outputFolder);
    std::string error;
    if (!Packager::ReadDescriptionFile(description.c_str(), job.project, error)) {
        std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
        return 1;
    }
    // A reference into job.project, so the overrides below land in what WritePackage writes. They
    // have to follow the read: the command line is meant to win over the description.
    Corvel::Audio::DSP::CFilterProductInfo& product = job.project.metadata.productInfo;
    if (name)
        product.SetName(name);
    if (vendor)
        product.SetManufacturer(vendor);
    if (version)
        product.SetVersion(version);
    if (category) {
        // A negative index stands for a text that is no category. Although the sources have been
        // checked by now, this still ends as a wrong command line, with the valid names listed.
        const int index = Corvel::Audio::DSP::GetFilterCategoryFromText(category);
        if (index < 0) {
            return CorvelTools::CommandLineError(kTool, std::string("--category \"") + category +
                                                            "\" is not a category; the valid values are " +
                                                            Packager::ListFilterCategories());
        }
        product.SetCategory(index);
    }
    // Writes the class identifier straight into the project. Without --guid the call is skipped
    // and the description's identifier stays.
    if (guid && !GuidFromText(guid, job.project.metadata.identifiers.classId))
        return CorvelTools::CommandLineError(kTool, "a GUID is 32 hexadecimal digits");
    // Must precede CheckIdentity and WritePackage, which both use the key and would otherwise get
    // an empty one when --key was left out.
    if (!ResolvePackageKey(job.packageKey))
        return 1;

    // Warnings are printed but do not change the exit code: the package is written all the same.
    std::vector<std::string> warnings;
    Packager::CheckIdentity(job.project, job.outputFolder, job.packageKey, {CORVEL_EXAMPLE_CLASS_ID, CORVEL_EXAMPLE_NAME},
                            warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "corvel-packager: warning: %s\n", warning.c_str());
    if (!Packager::WritePackage(job, error)) {
        std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
        return 1;
    }
    // Name and maker are read back from the project, so the line shows them with the overrides
    // applied.
    std::printf("corvel-packager: wrote %s/Resources/plugin.dat for \"%s\" by \"%s\"\n", job.outputFolder.c_str(),
                product.GetName(), product.GetManufacturer());
    return 0;
}
