/*
 * Writes prefixed lines to standard error and turns the exception being handled into such a line
 * and a result code.
 */
#include "vst3/VST3Exceptions.h"

#include <cstdio>
#include <exception>

namespace CorvelExt::VST3Plugin {

void LogWrapperError(const char* text, const char* detail, const char* more) noexcept
{
    std::fprintf(stderr, "ZR TAV Player VST3: Error: %s%s%s\n", text, detail, more);
}

void LogWrapperWarning(const char* text) noexcept
{
    std::fprintf(stderr, "ZR TAV Player VST3: Warning: %s\n", text);
}

VST3Interfaces::tresult ReportEntryException(const char* call) noexcept
{
    const char* what = "an unknown exception";
    try {
        // Rethrows the exception held by the caller's handler, which also keeps the what() text
        // alive past this try; with no exception active, std::terminate would run.
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    LogWrapperError(call, " failed: ", what);
    return VST3Interfaces::kInternalError;
}

} // namespace CorvelExt::VST3Plugin
