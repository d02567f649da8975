// corvel-vst3host: loads a VST3 module, describes it, and renders WAV files through it.

#include "support/ValueText.h"
#include "support/WaitBound.h"
#include "vst3host/HostCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <string_view>

using namespace Corvel::Tools::VST3Host;

namespace {

// Goes to standard output when help is asked for and to standard error when no command is given.
// An option is spelled out in three places that must agree: this text, TakesValue or the tests for
// options without a value, and the chain in main that stores it.
constexpr const char* kUsage = R"(Usage: corvel-vst3host info <module> [--class <class>] [--all-parameters]
       corvel-vst3host render <module> [options]
       corvel-vst3host editor <module> [--class <class>] [--scale <factor>]
                              [--snapshot <file.png>] [--open-editor] [--watch]
       corvel-vst3host --help

<module> is a bundle folder "<Name>.vst3" (its module is Contents/x86_64-linux/<Name>.so)
or the path of a module file.

info      lists the factory, its classes, and the buses and parameters of one plug-in
          (with their ids, titles, units, step counts, default values and flags). A run of
          8 or more parameters alike but for their ids (one per MIDI controller and
          channel, say) is one line after the others; --all-parameters lists each.
render    processes audio through one plug-in, block by block, and writes a 32-bit float WAV.
editor    opens the editor of one plug-in: --snapshot writes a PNG of it at its default size
          (no display needed), --open-editor shows it in a window until the window is closed
          (needs an X display); --scale gives the view a content scale factor first (as a
          host does on a high-density screen: 2 draws every skin unit on 2 pixels).
          The instance first processes one silent block (44100 Hz, 512 samples), as a host
          does before it shows an editor, and no audio after it.
          The picture is taken once the instance has run its script on its values (the
          texts and outputs it makes of them) and the editor shows them; when that does not
          come within 120 s, no picture is written and a line says what was waited for.
          --watch keeps it open and reloads it when the plug-in's files change: a saved
          skin (the data folder's Skins) or script (Resources/dsp-scripts) makes the
          instance and its editor again with the instance's state, the package or the
          module loads the module again as well; the console says what was reloaded and
          the plug-in's messages, among them the lines its script logs as it runs (after
          "log: ", within a fraction of a second), and the snapshot is written again.
          Ctrl+C ends it.

Render options:
  --class <class>        the class to use: its index, its 32-digit class id or its name
                         (default: the first class of category "Audio Module Class")
  --in <file>            the input audio file; its sample rate and length are used, and its
                         channels feed the main input bus (repeated when the bus has more)
  --out <file>           the output WAV file, with the main output bus's channels
                         (without --out the audio is dropped, e.g. to only save a state)
  --rate <hz>            the sample rate without --in (default 44100)
  --duration <time>      the length without --in (default 1 s, at most 3600 s)
  --block <frames>       the block size, 1 to 65536 (default 512)
  --mode realtime|offline  the process mode (default realtime)
  --tempo <bpm>          the tempo the transport reports, 1 to 999 quarter notes a minute
                         (default 120); the transport plays from 0, without a loop, and its
                         musical positions and the notes' follow the tempo
  --time-signature <n>/<d>  the time signature the transport reports (default 4/4): 1 to 99
                         beats of a note value 1, 2, 4, 8, 16, 32 or 64; bars start at 0
  --set <id>=<value>     sets parameter <id> to a normalized value (0 to 1) before the first
                         block, on the processor and on the controller; repeatable
  --set-plain <id or name>=<value>  the same with a plain value, converted by the controller:
                         a number in the range "info" lists (its units may follow: "-3 dB"),
                         or a text exactly as the control shows it (a list takes only its
                         entries: by name first, in another letter case where the plug-in
                         reads them so, then by number, its value from the list's minimum;
                         see the README); the parameter by its number or by its title as
                         "info" lists it. A value outside the range is refused, as with --set.
                         A factory preset by its name or its number from 0:
                         --set-plain "Factory Preset=Dark"
  --note <time>:<pitch>:<velocity>:<length>
                         a note on at <time> and off <length> later; pitch 0 to 127,
                         velocity 0 to 1 (a value above 1 is a MIDI velocity, 1 to 127);
                         repeatable
  --load-state <file>    restores the component state from <file> before rendering (the
                         controller is given it too)
  --load-controller-state <file>  restores the controller state from <file>
  --save-state <file>    saves the component state to <file> after rendering
  --save-controller-state <file>  saves the controller state to <file> after rendering
  --log                  prints the lines of the instance's DSP log (the script's messages,
                         kept while the instance lives) to standard error, as they come

render exits with 1 when the instance's DSP log reports that its script failed to load or to
run, also without --log; info when it failed to load (after the description); editor with
--snapshot alone when it failed to load or to run or the editor logged errors (after the
picture), as corvel-skinrender --bundle does.

A <time> is in seconds ("0.5") or, with the suffix "smp", in samples ("22050smp").

No wait lasts longer than 120 s, or the seconds the environment's CORVEL_TOOL_WAIT_LIMIT gives (a
whole number from 1 to 86400; another value is a wrong command line): a plug-in that keeps a
command waiting past it (each load of its script, a block, its editor) ends the command with exit 1
and a line saying what was waited for.

Exit codes: 0 done, 1 the module, the plug-in or a file failed, 2 a wrong command line.
)";

// Returns the exit code, so that main can report a mistake and end in one return statement.
int Usage(const std::string& message)
{
    return CorvelTools::CommandLineError(kHostToolName, message);
}

// Numbers as every tool reads a value's text.
bool ParseDouble(std::string_view text, double& value)
{
    return CorvelTools::ReadNumber(text, value);
}

// The whole text must be the number: "12" is read, while "12x", "+12" and " 12" fail, as does a
// number too large for Integer or a minus sign for an unsigned one. On false, value may already
// hold the leading digits, so callers must not use it.
template <class Integer>
bool ParseInteger(std::string_view text, Integer& value)
{
    if (text.empty())
        return false;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size();
}

bool ParseTime(std::string_view text, STime& time)
{
    // "22050smp" becomes 22050 with inSamples set, "0.5" becomes 0.5 in seconds. The unit is only
    // noted, not converted, because the sample rate may come from a later option or from the input
    // file. A bare "smp" is not taken as a suffix, having no number before it.
    time.inSamples = text.size() > 3 && text.substr(text.size() - 3) == "smp";
    if (time.inSamples)
        text.remove_suffix(3);
    // The comparison refuses NaN along with negative times; 0 is accepted.
    return ParseDouble(text, time.value) && time.value >= 0;
}

// "<n>/<d>", such as "6/8".
bool ParseTimeSignature(std::string_view text, int& numerator, int& denominator)
{
    const std::size_t slash = text.find('/');
    // "6/8" gives 6 and 8. A second slash fails, because "8/4" is not read as one integer. Only
    // the form is tested here, not which beats and note values are allowed.
    return slash != std::string_view::npos && ParseInteger(text.substr(0, slash), numerator) &&
           ParseInteger(text.substr(slash + 1), denominator);
}

// Splits "<key>=<value>" into a request: the key becomes id or name, the value becomes value or
// text. "12=0.5" gives id 12 and value 0.5; with plain, "Factory Preset=Dark" gives that name and
// the text "Dark". On false the request may be partly filled.
bool ParseParameter(std::string_view text, bool plain, SParameterRequest& request)
{
    // A name may hold '=' of its own; a value never does.
    const std::size_t equal = text.rfind('=');
    request.plain = plain;
    // Refuses a text without '=', one with nothing before it ("=0.5") and one with nothing after
    // it ("12=").
    if (equal == std::string_view::npos || equal == 0 || equal + 1 == text.size())
        return false;
    // The value exactly as typed, kept also when it is read as a number below.
    request.given = std::string(text.substr(equal + 1));
    // A plain value may also be given as its control shows it ("Dark" of a preset list).
    if (!ParseDouble(text.substr(equal + 1), request.value)) {
        if (!plain)
            return false;
        // Set only when the value is no number; an empty text therefore means that request.value
        // holds it. The hint for a wrong --set in main relies on this.
        request.text = std::string(text.substr(equal + 1));
    }
    const std::string_view key = text.substr(0, equal);
    // A whole number is tried first, so a key of digits alone is always an id, even if some
    // parameter has that number as its title.
    if (ParseInteger(key, request.id))
        return true;
    // Plain values are what users read on the controls, so they also name the parameter as shown.
    if (!plain)
        return false;
    request.name = std::string(key);
    return true;
}

bool ParseNote(std::string_view text, SNoteRequest& note)
{
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = text.find(':');
        // The first three fields must be followed by a colon and the fourth must not, so both
        // "0:60:1" and a note with a fifth field are refused.
        if ((colon == std::string_view::npos) != (i == 3))
            return false;
        fields[i] = text.substr(0, colon);
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    if (!ParseTime(fields[0], note.start) || !ParseInteger(fields[1], note.pitch) ||
        !ParseDouble(fields[2], note.velocity) || !ParseTime(fields[3], note.length))
        return false;
    // Example: "0.5:60:100:1" has velocity 100, which becomes 100 / 127, about 0.79. Exactly 1
    // stays 1, the full normalized velocity, and is not read as the lowest MIDI one.
    if (note.velocity > 1.0)
        note.velocity /= 127.0;
    return true;
}

// Whether option takes a value with command: an option of another command, or of none, is told
// as unknown even when nothing follows it.
bool TakesValue(std::string_view command, std::string_view option)
{
    // Must be kept in step with the branches in main: an option missing here is refused as unknown
    // before its branch is reached, and one listed here without a branch ends in the last else
    // there. Options without a value are handled earlier and do not belong in these lists; info
    // has no list, since --class is the only one it takes with a value.
    static constexpr std::string_view kEditor[] = {"--snapshot", "--scale"};
    static constexpr std::string_view kRender[] = {"--in",   "--out",  "--rate", "--duration",   "--block",
                                                   "--mode", "--set",  "--set-plain", "--note", "--load-state",
                                                   "--load-controller-state", "--save-state", "--save-controller-state",
                                                   "--tempo", "--time-signature"};
    const auto among = [option](const auto& options) {
        return std::find(std::begin(options), std::end(options), option) != std::end(options);
    };
    return option == "--class" || (command == "editor" && among(kEditor)) || (command == "render" && among(kRender));
}

} // namespace

// Reads the whole command line before anything is loaded, so a mistake in the last option costs no
// work. Then the wait bound is started and the one Run function of the command does the rest, its
// result being the exit code.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    // Checked before the options, because the code below takes it as given that the command is one
    // of these three: what is neither info nor editor is treated as render.
    if (command != "info" && command != "render" && command != "editor")
        return Usage("unknown command \"" + std::string(command) + "\"");

    // All three exist, but only the one of the given command is filled and used.
    SInfoOptions info;
    SRenderOptions render;
    SEditorOptions editor;
    std::string modulePath;
    std::string classSelector;
    // Starts at 2, after the program's name and the command. Arguments are taken from left to
    // right and the first wrong one ends the command, so a --help after it is not reached.
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return kExitOk;
        }
        // Whatever does not begin with two dashes is the module, wherever it stands among the
        // options; a second one is refused.
        if (option.substr(0, 2) != "--") {
            if (!modulePath.empty())
                return Usage("more than one module given");
            modulePath = argv[i];
            continue;
        }
        if (option == "--open-editor") {
            if (command != "editor")
                return Usage("--open-editor belongs to the editor command");
            editor.open = true;
            continue;
        }
        if (option == "--watch") {
            if (command != "editor")
                return Usage("--watch belongs to the editor command");
            editor.watch = true;
            continue;
        }
        if (option == "--all-parameters") {
            if (command != "info")
                return Usage("--all-parameters belongs to the info command");
            info.allParameters = true;
            continue;
        }
        if (option == "--log") {
            if (command != "render")
                return Usage("unknown option --log for " + std::string(command));
            render.showLog = true;
            continue;
        }
        if (!TakesValue(command, option))
            return Usage("unknown option " + std::string(option) + (command == "render" ? "" : " for " + std::string(command)));
        if (i + 1 >= argc)
            return Usage(std::string(option) + " needs a value");
        // The next argument is the value whatever it looks like: "--out --log" names a file
        // "--log" and does not turn the log on.
        const std::string_view value = argv[++i];
        if (option == "--class") {
            // Shared by all commands, so it is kept aside and copied into the command's own
            // options at the end, like the module's path.
            classSelector = value;
            continue;
        }
        if (command == "editor") {
            if (option == "--snapshot") {
                editor.snapshotPath = value;
            } else if (option == "--scale") {
                // Both ends are allowed. The range is tested in its positive form and then
                // negated, so that NaN is refused too.
                if (!ParseDouble(value, editor.scale) || !(editor.scale >= 0.25 && editor.scale <= 8))
                    return Usage("--scale needs a factor from 0.25 to 8");
            } else {
                return Usage("unknown option " + std::string(option) + " for editor");
            }
            continue;
        }

        // Only render gets this far with a value: editor's options were dealt with above, and for
        // info TakesValue lets nothing but --class through.
        if (option == "--in") {
            render.inputPath = value;
        } else if (option == "--out") {
            render.outputPath = value;
        } else if (option == "--rate") {
            if (!ParseDouble(value, render.sampleRate))
                return Usage("--rate needs a number of Hz");
            // Tells a given rate from the default, which the number alone cannot do when the user
            // gives 44100. The duration has such a flag for the same reason.
            render.sampleRateGiven = true;
        } else if (option == "--duration") {
            if (!ParseTime(value, render.duration))
                return Usage("--duration needs a time");
            render.durationGiven = true;
        } else if (option == "--block") {
            // For the block size, the tempo and the time signature only the text's form is tested
            // here, not the range.
            if (!ParseInteger(value, render.blockSize))
                return Usage("--block needs a number of frames");
        } else if (option == "--tempo") {
            if (!ParseDouble(value, render.tempo))
                return Usage("--tempo needs a number of quarter notes a minute");
        } else if (option == "--time-signature") {
            if (!ParseTimeSignature(value, render.timeSigNumerator, render.timeSigDenominator))
                return Usage("--time-signature needs <beats>/<note value>, such as 6/8");
        } else if (option == "--mode") {
            if (value != "realtime" && value != "offline")
                return Usage("--mode is realtime or offline");
            // The test above leaves two words, so anything but "offline" means realtime.
            render.offline = value == "offline";
        } else if (option == "--set" || option == "--set-plain") {
            SParameterRequest request;
            if (!ParseParameter(value, option == "--set-plain", request)) {
                if (option == "--set-plain")
                    return Usage("--set-plain needs <id or name>=<value>");
                // A title where the number belongs: only plain values name their parameter so.
                SParameterRequest titled;
                // The argument is read a second time as a plain one, just to choose the message.
                // "Gain=0.5" yields a name and a number, so the user is pointed to --set-plain;
                // "Gain=loud" has a text and "12=loud" has no name, so both get the short message.
                if (ParseParameter(value, true, titled) && titled.text.empty() && !titled.name.empty())
                    return Usage("--set needs <id>=<value>, the parameter's number (see \"info\"); to name it by its title \"" +
                                 titled.name + "\", give its plain value (as its control shows it) with --set-plain \"" +
                                 titled.name + "=<value>\"");
                return Usage("--set needs <id>=<value>");
            }
            // Requests and notes are collected in the order given, and a parameter given twice is
            // kept twice.
            render.parameters.push_back(request);
        } else if (option == "--note") {
            SNoteRequest note;
            if (!ParseNote(value, note))
                return Usage("--note needs <time>:<pitch>:<velocity>:<length>");
            render.notes.push_back(note);
        } else if (option == "--load-state") {
            render.loadComponentState = value;
        } else if (option == "--load-controller-state") {
            render.loadControllerState = value;
        } else if (option == "--save-state") {
            render.saveComponentState = value;
        } else if (option == "--save-controller-state") {
            render.saveControllerState = value;
        } else {
            return Usage("unknown option " + std::string(option));
        }
    }
    // Tested after the loop, since the module may follow its options.
    if (modulePath.empty())
        return Usage("no module given");

    // Without a picture or a window the command would have no result; --watch alone does not count
    // as one.
    if (command == "editor" && editor.snapshotPath.empty() && !editor.open)
        return Usage("editor needs --snapshot <file.png> or --open-editor");
    // No wait of a command lasts past its bound: the command ends with a line saying what it waited for.
    CorvelTools::CWaitBound waitBound("error: ");
    // Start answers 0 to go on or the exit code to end with. The bound is a local of main outside
    // the try block, so it lasts through whichever Run function is called.
    if (const int refused = waitBound.Start(kHostToolName))
        return refused;
    // The host's own work may find the system out of memory (a plug-in took nearly all of it): a
    // failure told in one line like any other.
    try {
        if (command == "info") {
            info.modulePath = modulePath;
            info.classSelector = classSelector;
            return RunInfo(info, std::cout, std::cerr);
        }
        if (command == "editor") {
            editor.modulePath = modulePath;
            editor.classSelector = classSelector;
            return RunEditor(editor, std::cout, std::cerr);
        }
        // Only render is left here, the other two commands having returned.
        render.modulePath = modulePath;
        render.classSelector = classSelector;
        return RunRender(render, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Written from a literal, so that telling of the lack of memory needs no string to be
        // allocated. Other exceptions are not caught here.
        std::cerr << "corvel-vst3host: the system ran out of memory\n";
        return kExitFailure;
    }
}
