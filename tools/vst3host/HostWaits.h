#pragma once

// What the host's commands wait for, in the words of the line that a wait past its bound ends
// the command with: "error: waited 120 s for <what>" (support/WaitBound.h).

#include "support/WaitBound.h"
#include "vst3host/DSPLogWatch.h"

#include <memory>

namespace Corvel::Tools::VST3Host::Waits {

using CorvelTools::CWaitBound;

// The module's load and the instance's initialization are one wait: a script of the plug-in
// loads as the instance initializes, and a slow module load is no other story to the author.
inline constexpr const char* kLoad = "the plug-in to load its module and initialize an instance (where its script loads)";
inline constexpr const char* kNewInstance = "the plug-in to initialize a new instance (where its script loads)";
inline constexpr const char* kDescribe = "the plug-in to describe its buses and parameters";
inline constexpr const char* kValues = "the plug-in to take the states and values given";
inline constexpr const char* kStart = "the plug-in to set up and start its processing";
inline constexpr const char* kBlock = "the plug-in to process a block";
inline constexpr const char* kStop = "the plug-in to stop its processing and give its states";
inline constexpr const char* kStopBlocks = "the plug-in to stop its processing";
inline constexpr const char* kEnd = "the plug-in's instance to end and its module to unload";
inline constexpr const char* kInstanceEnd = "the plug-in's instance to end";
inline constexpr const char* kEditor = "the plug-in's editor to open (its skin loads then)";
inline constexpr const char* kEditorWindow = "the plug-in's editor to open in the window";
inline constexpr const char* kEditorClose = "the plug-in's editor to close";
// As the snapshot's own wait tells it when the instance does not catch up.
inline constexpr const char* kSnapshot =
    "the plug-in's instance to run its script on the current values and its editor to show what it made of them";

// Each load of a script has the whole bound. The player loads its script twice in the one call
// that makes an instance: its preload, then again for the first properties its own set-up
// applies, once the instance has opened its log. Called before an instance is made: the log's
// appearance starts the bound again. (A set-up of the host's, which loads the script again when it
// changes the rate, the block size or the channels, is a wait of its own.)
inline void EachLoadOfAnInstance()
{
    auto log = std::make_shared<CDSPLogWatch>();
    log->TakeSnapshot();
    CWaitBound::ProgressedWhen([log] {
        log->FindNewLogs();
        return log->HasLog();
    });
}

} // namespace Corvel::Tools::VST3Host::Waits
