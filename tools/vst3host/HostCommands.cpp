#include "vst3host/HostCommands.h"

#include "vst3/interfaces/IPluginFactory.h"
#include "vst3host/AudioFiles.h"
#include "vst3host/DSPLogWatch.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/HostWaits.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ostream>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// How often a render looks at the plug-in's log while it runs.
constexpr int kLogReadMs = 200;

std::string Number(double value)
{
    char text[64];
    const auto [end, failure] = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return failure == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Hex(std::uint64_t value)
{
    char text[32] = "0x";
    const auto [end, failure] = std::to_chars(text + 2, text + sizeof(text), value, 16);
    return failure == std::errc() ? std::string(text, end) : std::string("?");
}

std::string ClassIdText(const CUniqueID& id)
{
    char text[33];
    id.ToString(text);
    return text;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string FlagNames(std::uint64_t flags, std::initializer_list<std::pair<std::uint64_t, const char*>> names)
{
    std::string text;
    for (const auto& [bit, name] : names) {
        if (flags & bit) {
            text += text.empty() ? "" : ", ";
            text += name;
            flags &= ~bit;
        }
    }
    if (flags) {
        text += text.empty() ? "" : ", ";
        text += Hex(flags);
    }
    return text.empty() ? "none" : text;
}

void PrintFactory(const SFactoryDescription& factory, std::ostream& out)
{
    out << "Factory\n"
        << "  vendor: " << Quoted(factory.vendor) << "\n"
        << "  url: " << Quoted(factory.url) << "\n"
        << "  email: " << Quoted(factory.email) << "\n"
        << "  flags: "
        << FlagNames(static_cast<std::uint32_t>(factory.flags),
                     {{PFactoryInfo::kClassesDiscardable, "classes discardable"},
                      {PFactoryInfo::kLicenseCheck, "license check"},
                      {PFactoryInfo::kComponentNonDiscardable, "component non-discardable"},
                      {PFactoryInfo::kUnicode, "unicode"}})
        << "\n";
    out << "Classes: " << factory.classes.size() << "\n";
    for (const SClassDescription& cls : factory.classes) {
        out << "  [" << cls.index << "] " << Quoted(cls.name) << "\n"
            << "    category: " << Quoted(cls.category) << "\n"
            << "    class id: " << ClassIdText(cls.classId) << "\n"
            << "    cardinality: " << (cls.cardinality == kManyInstances ? std::string("many") : std::to_string(cls.cardinality))
            << "\n";
        if (cls.hasExtendedInfo) {
            out << "    sub-categories: " << Quoted(cls.subCategories) << "\n"
                << "    vendor: " << Quoted(cls.vendor) << "\n"
                << "    version: " << Quoted(cls.version) << "\n"
                << "    SDK version: " << Quoted(cls.sdkVersion) << "\n"
                << "    class flags: "
                << FlagNames(cls.classFlags, {{kDistributable, "distributable"}, {kSimpleModeSupported, "simple mode"}})
                << "\n";
        }
    }
}

std::string ParameterFlagNames(std::int32_t flags)
{
    return FlagNames(static_cast<std::uint32_t>(flags), {{ParameterInfo::kCanAutomate, "automatable"},
                                                         {ParameterInfo::kIsReadOnly, "read-only"},
                                                         {ParameterInfo::kIsWrapAround, "wrap-around"},
                                                         {ParameterInfo::kIsList, "list"},
                                                         {ParameterInfo::kIsHidden, "hidden"},
                                                         {ParameterInfo::kIsProgramChange, "program change"},
                                                         {ParameterInfo::kIsBypass, "bypass"}});
}

// The default of a parameter is what a new instance starts with, which for one that selects
// programs is a program only when the instance's settings are that program's.
void PrintParameter(const SParameterDescription& parameter, CPluginInstance& plugin, std::ostream& out)
{
    out << "  id " << parameter.id << ": " << Quoted(parameter.title) << "\n"
        << "    short title: " << Quoted(parameter.shortTitle) << "\n"
        << "    units: " << Quoted(parameter.units) << "\n"
        << "    step count: " << parameter.stepCount << "\n";
    double value = parameter.defaultNormalizedValue;
    std::string text = parameter.defaultText;
    if (!(parameter.flags & ParameterInfo::kIsProgramChange) || plugin.FindStartingProgram(parameter, value, text))
        out << "    default: " << Number(value) << " (" << Quoted(text) << ")\n";
    else
        out << "    default: none of its programs: a new instance starts with settings of its own\n";
    out << "    range: " << Quoted(parameter.minText) << " to " << Quoted(parameter.maxText) << "\n"
        << "    unit id: " << parameter.unitId << "\n"
        << "    flags: " << ParameterFlagNames(parameter.flags) << "\n";
}

// Parameters that differ only in their ids, such as one per MIDI controller and channel.
bool AreAlike(const SParameterDescription& a, const SParameterDescription& b)
{
    return a.title == b.title && a.shortTitle == b.shortTitle && a.units == b.units && a.stepCount == b.stepCount &&
           a.defaultNormalizedValue == b.defaultNormalizedValue && a.unitId == b.unitId && a.flags == b.flags &&
           a.defaultText == b.defaultText && a.minText == b.minText && a.maxText == b.maxText;
}

void PrintInstance(CPluginInstance& plugin, bool allParameters, std::ostream& out)
{
    out << "Controller: "
        << (plugin.IsSingleComponent() ? "the component itself"
                                       : plugin.GetController() ? (plugin.IsConnected() ? "separate, connected" : "separate, not connected")
                                                                : "none")
        << "\n";
    out << "Audio processor: " << (plugin.GetProcessor() ? "yes" : "no") << "\n";
    const std::vector<SBusDescription> buses = plugin.DescribeBuses();
    out << "Buses: " << buses.size() << "\n";
    for (const SBusDescription& bus : buses) {
        out << "  " << (bus.mediaType == kAudio ? "audio" : "event") << " " << (bus.direction == kInput ? "input" : "output")
            << " " << bus.index << ": " << Quoted(bus.name) << ", " << bus.channelCount << " channel"
            << (bus.channelCount == 1 ? "" : "s") << ", " << (bus.busType == kMain ? "main" : "aux") << ", flags: "
            << FlagNames(bus.flags, {{BusInfo::kDefaultActive, "default active"}, {BusInfo::kIsControlVoltage, "control voltage"}})
            << "\n";
    }
    const std::vector<SParameterDescription> parameters = plugin.DescribeParameters();
    out << "Parameters: " << parameters.size() << "\n";
    // A long run of alike parameters (thousands, one per MIDI controller and channel) would bury
    // the plug-in's own: each such run is one line, after all the others.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t first = 0; first < parameters.size();) {
        std::size_t end = first + 1;
        while (end < parameters.size() && AreAlike(parameters[first], parameters[end]))
            ++end;
        if (allParameters || end - first < kFoldedParameterRun) {
            for (std::size_t i = first; i < end; ++i)
                PrintParameter(parameters[i], plugin, out);
        } else {
            runs.emplace_back(first, end);
        }
        first = end;
    }
    for (const auto& [first, end] : runs) {
        const SParameterDescription& parameter = parameters[first];
        out << "  ids " << parameter.id << " to " << parameters[end - 1].id << ": " << end - first << " parameters "
            << Quoted(parameter.title) << " (short title " << Quoted(parameter.shortTitle)
            << ", flags: " << ParameterFlagNames(parameter.flags) << "; --all-parameters lists them)\n";
    }
}

// The one parameter whose title is name, else the one whose short title is; two parameters of
// the same name leave the choice to the user, by number.
bool FindParameterByName(const CPluginInstance& plugin, const std::string& name, ParamID& id, std::string& error)
{
    const std::vector<SParameterDescription> parameters = plugin.DescribeParameters();
    for (const auto title : {&SParameterDescription::title, &SParameterDescription::shortTitle}) {
        int matches = 0;
        for (const SParameterDescription& parameter : parameters) {
            if (parameter.*title == name) {
                id = parameter.id;
                ++matches;
            }
        }
        if (matches == 1)
            return true;
        if (matches > 1) {
            error = "more than one parameter is named \"" + name + "\": give its number (see \"info\")";
            return false;
        }
    }
    error = "the plug-in has no parameter named \"" + name + "\" (see \"info\" for the list)";
    return false;
}

} // namespace

bool STime::ToSamples(double rate, std::int64_t& samples) const
{
    const double count = inSamples ? value : value * rate;
    if (!std::isfinite(count) || count < 0 || !(rate > 0) || count > kMaxRenderSeconds * rate)
        return false;
    samples = static_cast<std::int64_t>(std::llround(count));
    return true;
}

int RunInfo(const SInfoOptions& options, std::ostream& out, std::ostream& err)
{
    Waits::CWaitBound::Waiting(Waits::kLoad);
    CVST3Module module;
    std::string error;
    SFactoryDescription factory;
    if (!module.Load(options.modulePath, error) || !DescribeFactory(module.GetFactory(), factory, error)) {
        err << "error: " << error << "\n";
        return kExitFailure;
    }
    out << "Module: " << module.GetModulePath() << "\n";
    PrintFactory(factory, out);

    const SClassDescription* selected = SelectClass(factory, options.classSelector, error);
    if (!selected) {
        // A factory of controllers only, say: its classes are all there is to show.
        if (options.classSelector.empty())
            return kExitOk;
        // The module is as it should be: the command line named a class it does not have.
        err << CorvelTools::CommandLineErrorText(kHostToolName, error + " (the classes are listed above)");
        return kExitUsage;
    }
    CPluginInstance plugin;
    const Waits::CWaitBound::CAtEnd ending(Waits::kEnd);
    // A script that fails to load leaves a plug-in that only passes its audio through: described
    // all the same, as a host's scan sees it, and told by the exit code.
    CDSPLogWatch log;
    log.TakeSnapshot();
    Waits::EachLoadOfAnInstance();
    if (!plugin.Create(module, selected->classId, error)) {
        err << "error: " << selected->name << ": " << error << "\n";
        return kExitFailure;
    }
    out << "Plug-in: " << Quoted(selected->name) << " (" << ClassIdText(selected->classId) << ")\n";
    Waits::CWaitBound::Waiting(Waits::kDescribe);
    PrintInstance(plugin, options.allParameters, out);
    const bool scriptFailed = log.ReportsScriptFailure();
    Waits::CWaitBound::Waiting(Waits::kEnd);
    plugin.Terminate();
    if (!module.Unload())
        err << "warning: ModuleExit reported a failure\n";
    if (scriptFailed) {
        err << "error: the plug-in reports that its script failed to load\n";
        return kExitFailure;
    }
    return kExitOk;
}

int RunRender(const SRenderOptions& options, std::ostream& out, std::ostream& err)
{
    std::string error;
    // A wrong command line is told as every tool tells it.
    auto fail = [&err, &error](int code) {
        if (code == kExitUsage)
            err << CorvelTools::CommandLineErrorText(kHostToolName, error);
        else
            err << "error: " << error << "\n";
        return code;
    };
    if (options.blockSize < 1 || options.blockSize > 65536) {
        error = "the block size must be 1 to 65536";
        return fail(kExitUsage);
    }
    if (!(options.tempo >= kMinTempo && options.tempo <= kMaxTempo)) {
        error = "the tempo must be " + Number(kMinTempo) + " to " + Number(kMaxTempo) + " quarter notes a minute";
        return fail(kExitUsage);
    }
    const int denominator = options.timeSigDenominator;
    if (options.timeSigNumerator < 1 || options.timeSigNumerator > kMaxTimeSigNumerator || denominator < 1 ||
        denominator > kMaxTimeSigDenominator || (denominator & (denominator - 1)) != 0) {
        error = "the time signature must have 1 to " + std::to_string(kMaxTimeSigNumerator) +
                " beats of a note value 1, 2, 4, 8, 16, 32 or 64";
        return fail(kExitUsage);
    }

    // The input decides the rate and the length.
    CWavReader reader;
    double rate = options.sampleRate;
    std::int64_t frames = 0;
    if (!options.inputPath.empty()) {
        if (options.sampleRateGiven || options.durationGiven) {
            error = "--rate and --duration apply only without --in";
            return fail(kExitUsage);
        }
        // A pipe with no writer yet, say.
        Waits::CWaitBound::Waiting("the input file " + options.inputPath + " to open");
        if (!reader.Open(options.inputPath, options.blockSize, error))
            return fail(kExitFailure);
        rate = reader.GetSampleRate();
        frames = reader.GetFrameCount();
        if (frames > static_cast<std::int64_t>(kMaxRenderSeconds * rate)) {
            error = "the input file is longer than an hour";
            return fail(kExitFailure);
        }
    } else if (!(rate >= 1.0 && rate <= 1536000.0) || !options.duration.ToSamples(rate, frames)) {
        error = "the sample rate must be 1 to 1536000 Hz and the duration 0 to 3600 s";
        return fail(kExitUsage);
    }

    std::vector<SNote> notes;
    for (const SNoteRequest& request : options.notes) {
        SNote note;
        if (!request.start.ToSamples(rate, note.start) || !request.length.ToSamples(rate, note.length) ||
            request.pitch < 0 || request.pitch > 127 || !(request.velocity >= 0.0 && request.velocity <= 1.0)) {
            error = "a note needs a time and length of 0 to 3600 s, a pitch of 0 to 127 and a velocity of 0 to 1";
            return fail(kExitUsage);
        }
        note.pitch = request.pitch;
        note.velocity = static_cast<float>(request.velocity);
        notes.push_back(note);
    }

    Waits::CWaitBound::Waiting(Waits::kLoad);
    CVST3Module module;
    SFactoryDescription factory;
    const SClassDescription* selected = nullptr;
    CPluginInstance plugin;
    const Waits::CWaitBound::CAtEnd ending(Waits::kEnd);
    // The log lives only as long as the instance: it is read before the instance goes.
    CDSPLogWatch log;
    log.TakeSnapshot();
    if (!module.Load(options.modulePath, error) || !DescribeFactory(module.GetFactory(), factory, error))
        return fail(kExitFailure);
    if (!(selected = SelectClass(factory, options.classSelector, error)))
        return fail(options.classSelector.empty() ? kExitFailure : kExitUsage);
    Waits::EachLoadOfAnInstance();
    if (!plugin.Create(module, selected->classId, error))
        return fail(kExitFailure);
    bool scriptFailed = false;
    bool failureShown = false;
    auto readLog = [&] {
        // The log may be opened by the set-up rather than by the creation.
        if (!log.HasLog())
            log.FindNewLogs();
        for (const std::string& line : log.ReadNewLines()) {
            scriptFailed = scriptFailed || CDSPLogWatch::IsScriptFailure(line);
            // Why the script stopped is shown even without --log: the line says where and why the
            // render fails. A failed load is told by the plug-in itself, and a failed block only
            // when no line before said why.
            const bool why = CDSPLogWatch::IsScriptException(line) || CDSPLogWatch::IsBudgetStop(line) ||
                             (!failureShown && CDSPLogWatch::IsFailedBlock(line));
            if (options.showLog || why)
                err << "log: " << line << "\n";
            failureShown = failureShown || why;
        }
    };

    Waits::CWaitBound::Waiting(Waits::kValues);
    if (!options.loadComponentState.empty() && !plugin.LoadComponentState(options.loadComponentState, error))
        return fail(kExitFailure);
    if (!options.loadControllerState.empty() && !plugin.LoadControllerState(options.loadControllerState, error))
        return fail(kExitFailure);

    std::vector<SParameterValue> values;
    for (SParameterRequest request : options.parameters) {
        // A parameter or a value the plug-in does not have is the command line's mistake, found
        // out once the plug-in is loaded.
        if (!request.name.empty() && !FindParameterByName(plugin, request.name, request.id, error))
            return fail(kExitUsage);
        SParameterDescription parameter;
        if (!plugin.FindParameter(request.id, parameter)) {
            error = "the plug-in has no parameter of id " + std::to_string(request.id) + " (see \"info\" for the list)";
            return fail(kExitUsage);
        }
        SParameterValue value{request.id, request.value};
        const std::string named = Quoted(parameter.title) + " (" + std::to_string(request.id) + ")";
        // A list takes an entry by its text before a number, as the plug-in reads a value's text:
        // of "1;2;4;8", "4" is the entry "4", not the fifth.
        if (request.text.empty() && request.plain && plugin.GetController() && CPluginInstance::IsList(parameter))
            request.text = request.given;
        // A text that is no number: one with the parameter's units (a plain number, in its range as
        // any other), a list's entry or what the control shows.
        if (!request.text.empty()) {
            if (!plugin.GetController()) {
                error = "the plug-in has no controller to read value texts";
                return fail(kExitFailure);
            }
            const CorvelTools::SValueText read = plugin.ReadPlainText(parameter, request.text);
            if (read.kind == CorvelTools::SValueText::kNone) {
                error = plugin.NoValueText(parameter, request.text);
                return fail(kExitUsage);
            }
            if (read.kind == CorvelTools::SValueText::kNumber) {
                request.value = read.number;
                request.text.clear();
            } else {
                value.normalized = read.kind == CorvelTools::SValueText::kEntry
                                       ? static_cast<double>(read.entry) / parameter.stepCount
                                       : read.number;
            }
        }
        if (request.text.empty() && request.plain) {
            // Out of range is refused as --set refuses it, not clamped by the controller.
            double low = 0;
            double high = 1;
            plugin.GetPlainRange(request.id, low, high);
            const double slack = 1e-9 * std::max(1.0, high - low);
            if (!(request.value >= low - slack && request.value <= high + slack)) {
                error = "the plain value " + Number(request.value) + " of parameter " + named + " is outside " + Number(low) +
                        " to " + Number(high);
                return fail(kExitUsage);
            }
            if (CPluginInstance::IsList(parameter)) {
                // A list takes its entries' plain numbers exactly: a number between two is no entry.
                if (!plugin.ListPlainToNormalized(parameter, request.value, request.given, value.normalized, error))
                    return fail(plugin.GetController() ? kExitUsage : kExitFailure);
            } else {
                if (!plugin.PlainToNormalized(request.id, request.value, value.normalized, error))
                    return fail(kExitFailure);
                value.normalized = std::clamp(value.normalized, 0.0, 1.0);
            }
        }
        if (!(value.normalized >= 0.0 && value.normalized <= 1.0)) {
            error = "the value " + Number(value.normalized) + " of parameter " + named + " is outside 0 to 1";
            return fail(kExitUsage);
        }
        values.push_back(value);
    }

    Waits::CWaitBound::Waiting(Waits::kStart);
    CProcessorDriver driver(plugin);
    const Waits::CWaitBound::CAtEnd stopping(Waits::kStop);
    SProcessSettings settings;
    settings.blockSize = options.blockSize;
    settings.processMode = options.offline ? kOffline : kRealtime;
    settings.sampleRate = rate;
    settings.tempo = options.tempo;
    settings.timeSigNumerator = options.timeSigNumerator;
    settings.timeSigDenominator = options.timeSigDenominator;
    driver.SetNotes(notes);
    if (!driver.Start(settings, error))
        return fail(kExitFailure);
    driver.SetParameters(values);

    CWavWriter writer;
    if (!options.outputPath.empty()) {
        if (driver.GetMainOutputChannels() < 1) {
            error = "the plug-in has no audio output to write";
            return fail(kExitFailure);
        }
        Waits::CWaitBound::Waiting("the output file " + options.outputPath + " to open");
        if (!writer.Create(options.outputPath, driver.GetMainOutputChannels(), static_cast<int>(std::lround(rate)),
                           options.blockSize, error))
            return fail(kExitFailure);
    }
    // The script's lines are told as the render goes, not only once it is done: a long one that
    // raised an exception early says so at once.
    auto lastRead = std::chrono::steady_clock::now();
    const auto readLogNowAndThen = [&] {
        Waits::CWaitBound::Progressed();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRead < std::chrono::milliseconds(kLogReadMs))
            return;
        lastRead = now;
        readLog();
    };
    // Each block made is headway: a long render is no long wait.
    Waits::CWaitBound::Waiting(Waits::kBlock);
    const bool rendered = driver.Render(frames, options.inputPath.empty() ? nullptr : &reader,
                                        options.outputPath.empty() ? nullptr : &writer, error, readLogNowAndThen);
    Waits::CWaitBound::Waiting(Waits::kStop);
    driver.Stop();
    readLog();
    if (!rendered || !writer.Close(error))
        return fail(kExitFailure);

    if (!options.saveComponentState.empty() && !plugin.SaveComponentState(options.saveComponentState, error))
        return fail(kExitFailure);
    if (!options.saveControllerState.empty() && !plugin.SaveControllerState(options.saveControllerState, error))
        return fail(kExitFailure);

    out << "Rendered " << frames << " frames at " << Number(rate) << " Hz in blocks of " << options.blockSize << " with "
        << Quoted(selected->name) << "\n";
    readLog();
    Waits::CWaitBound::Waiting(Waits::kEnd);
    plugin.Terminate();
    // The instance writes what its last blocks logged as it closes.
    readLog();
    if (scriptFailed) {
        error = "the plug-in reports that its script failed to load or to run";
        if (!options.showLog)
            error += " (--log shows its log)";
        module.Unload();
        return fail(kExitFailure);
    }
    if (!module.Unload())
        err << "warning: ModuleExit reported a failure\n";
    return kExitOk;
}

} // namespace Corvel::Tools::VST3Host
