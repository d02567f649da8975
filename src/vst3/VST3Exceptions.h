#pragma once

#include "vst3/interfaces/VST3Types.h"

namespace CorvelExt::VST3Plugin {

// The wrapper's errors: the host owns the process, so they go to its standard error, the parts one
// after the other. Allocates nothing, so it also serves after an allocation failed.
void LogWrapperError(const char* text, const char* detail = "", const char* more = "") noexcept;
void LogWrapperWarning(const char* text) noexcept;

// An exception must never leave the module into the host: every entry point that reaches the
// framework ends in a function-try-block whose handler calls this. It names the call and the
// exception on standard error (the host owns the process) and gives kInternalError.
VST3Interfaces::tresult ReportEntryException(const char* call) noexcept;

} // namespace CorvelExt::VST3Plugin
