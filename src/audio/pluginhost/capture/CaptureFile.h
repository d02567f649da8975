#pragma once

// Saving a captured response as a new WAV file whose name no earlier file has: "IRCapture<n>.wav"
// with the first free n from a given one. The file appears complete or not at all, and a file of
// that name made meanwhile by another capture (or process) is never replaced.

#include "audio/dsp/AudioStream.h"

#include <string>

namespace Corvel::Audio::PluginHost {

enum class ECaptureFileResult {
    kSaved,
    // Data without samples: a valid file without samples was saved, and the writer said no.
    kSavedEmpty,
    kFailed,
};

struct CCaptureFileName {
    int number = 0;
    std::string path;
};

// Names tried before giving up: a folder holding that many captures is not worth searching on.
inline constexpr int kMaxCaptureNameAttempts = 100000;

// "<folder>/IRCapture<number>.wav".
std::string MakeCaptureFilePath(const std::string& folder, int number);

// Creates the folder when needed, writes the data (32-bit float WAV) to a temporary file beside the
// final names and publishes it under the first name from firstNumber on that does not exist. saved
// receives the name used; error the reason of a failure (nothing is left behind then).
ECaptureFileResult SaveCaptureFile(const std::string& folder, const DSP::IAudioData& data, int firstNumber,
                                   CCaptureFileName& saved, std::string& error);

} // namespace Corvel::Audio::PluginHost
