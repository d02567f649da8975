#pragma once

// The host's two jobs, apart from their command line: describe a module, and render audio
// through one of its plug-ins. Both report problems on err and return the process exit code.

#include "support/CommandLine.h"
#include "vst3/interfaces/VST3Types.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

inline constexpr const char* kHostToolName = "corvel-vst3host";

enum EExitCode : int {
    kExitOk = CorvelTools::kToolDone,
    kExitFailure = CorvelTools::kToolFailed, // the module, the plug-in or a file failed
    kExitUsage = CorvelTools::kToolCommandLine, // the command line is wrong
};

// A time either in seconds or in samples.
struct STime {
    double value = 0;
    bool inSamples = false;

    // Samples at rate, rounded; false when the time is negative, not finite or too long.
    bool ToSamples(double rate, std::int64_t& samples) const;
};

struct SNoteRequest {
    STime start;
    int pitch = 60; // 0 to 127
    double velocity = 0.8; // 0 to 1
    STime length;
};

struct SParameterRequest {
    CorvelExt::VST3Interfaces::ParamID id = 0;
    double value = 0;
    bool plain = false; // value is plain, converted by the controller
    std::string name; // when not empty, the parameter's title (or short title) in place of id
    std::string text; // when not empty, the plain value as the controller shows it, in place of value
    std::string given; // the value as the command line gave it
};

struct SInfoOptions {
    std::string modulePath;
    std::string classSelector; // the class whose buses and parameters are listed; see SelectClass
    bool allParameters = false; // lists each parameter of a long run of alike ones, not the run in one line
};

// The length from which a run of parameters alike but for their ids is told in one line by info.
inline constexpr std::size_t kFoldedParameterRun = 8;

struct SRenderOptions {
    std::string modulePath;
    std::string classSelector; // see SelectClass
    std::string inputPath; // empty: silence
    std::string outputPath; // empty: the audio is dropped
    int blockSize = 512;
    bool offline = false;
    double sampleRate = 44100.0; // without an input file
    bool sampleRateGiven = false;
    STime duration{1.0, false}; // without an input file
    bool durationGiven = false;
    double tempo = 120.0; // the transport's, in beats (quarter notes) a minute
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    std::vector<SParameterRequest> parameters;
    std::vector<SNoteRequest> notes;
    std::string loadComponentState;
    std::string loadControllerState;
    std::string saveComponentState;
    std::string saveControllerState;
    bool showLog = false; // the instance's DSP log lines go to err
};

struct SEditorOptions {
    std::string modulePath;
    std::string classSelector; // see SelectClass
    std::string snapshotPath;  // a PNG of the editor at its default size, without a display
    bool open = false;         // shows the editor in a window of its own until it is closed
    double scale = 0;          // the content scale factor given to the view first (0: the view's own)
    bool watch = false;        // reloads the editor (and the plug-in) when its files change, until interrupted
};

// Longest rendering: an hour of audio.
inline constexpr double kMaxRenderSeconds = 3600.0;

// The transport a render reports: tempos from kMinTempo to kMaxTempo, signatures up to
// kMaxTimeSigNumerator beats of a note value 1 to kMaxTimeSigDenominator (a power of two).
inline constexpr double kMinTempo = 1.0;
inline constexpr double kMaxTempo = 999.0;
inline constexpr int kMaxTimeSigNumerator = 99;
inline constexpr int kMaxTimeSigDenominator = 64;

int RunInfo(const SInfoOptions& options, std::ostream& out, std::ostream& err);
int RunRender(const SRenderOptions& options, std::ostream& out, std::ostream& err);
int RunEditor(const SEditorOptions& options, std::ostream& out, std::ostream& err);

} // namespace Corvel::Tools::VST3Host
