#include "vst3/VST3Exceptions.h"

#include <cstdio>
#include <exception>

namespace CorvelExt::VST3Plugin {

VST3Interfaces::tresult ReportEntryException(const char* call) noexcept
{
    const char* what = "an unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    std::fprintf(stderr, "ZR TAV Player VST3: Error: %s failed: %s\n", call, what);
    return VST3Interfaces::kInternalError;
}

} // namespace CorvelExt::VST3Plugin
