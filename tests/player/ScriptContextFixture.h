#pragma once

// A script context as the filter prepares it: 2 in, 2 out, blocks of up to 64 samples at 48 kHz,
// every parameter and string slot there, the input values at zero.

#include "player/ScriptBackend.h"

#include <vector>

namespace PlayerTests {

struct CScriptContextFixture {
    CScriptContextFixture()
    {
        context.audioInputsCount = context.audioOutputsCount = 2;
        context.maxBlockSize = context.blockAllocationSize = 64;
        context.sampleRate = 48000.0;
        context.useCustomParameters = true;
        context.inputParameters.resize(PluginsFilters::ScriptBackend::kMaxInputParameters);
        context.outputParameters.resize(PluginsFilters::ScriptBackend::kMaxOutputParameters);
        context.inputStringNames.resize(PluginsFilters::ScriptBackend::kMaxInputStrings);
        context.outputStringNames.resize(PluginsFilters::ScriptBackend::kMaxOutputStrings);
        context.inputParameterValues = values.data();
    }
    CScriptContextFixture(const CScriptContextFixture&) = delete;
    CScriptContextFixture& operator=(const CScriptContextFixture&) = delete;

    PluginsFilters::ScriptBackend::ScriptContext context;
    std::vector<double> values = std::vector<double>(64, 0.0);
};

} // namespace PlayerTests
