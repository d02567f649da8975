/*
 * Builds one script in a host of its own, evaluates its run() and gathers the result, the log and
 * the numeric globals into a ScriptOutcome. The globals become text, so two runs compare with one
 * string comparison. A script that does not build returns early with its log and built still
 * false.
 */
#include "ScriptJITRun.h"

#include <charconv>

using namespace Corvel::AngelScriptEngine;

namespace ScriptJITTest {

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// differing numbers give differing text; 64 characters are ample for that form.
std::string NumberText(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string GlobalsOf(AngelScript::asIScriptModule* module)
{
    std::string text;
    for (AngelScript::asUINT i = 0; i < module->GetGlobalVarCount(); ++i) {
        const char* name = nullptr;
        int typeId = 0;
        module->GetGlobalVar(i, &name, nullptr, &typeId);
        const void* address = module->GetAddressOfGlobalVar(i);
        double value = 0.0;
        switch (typeId) {
        case AngelScript::asTYPEID_DOUBLE: value = *static_cast<const double*>(address); break;
        case AngelScript::asTYPEID_FLOAT: value = *static_cast<const float*>(address); break;
        case AngelScript::asTYPEID_INT32: value = *static_cast<const int*>(address); break;
        case AngelScript::asTYPEID_INT64: value = static_cast<double>(*static_cast<const long long*>(address)); break;
        case AngelScript::asTYPEID_UINT32: value = *static_cast<const unsigned*>(address); break;
        case AngelScript::asTYPEID_BOOL: value = *static_cast<const bool*>(address); break;
        // Strings, arrays and handles are left out: this continues the for loop and skips the line
        // that adds text.
        default: continue;
        }
        text += std::string(name) + "=" + NumberText(value) + "\n";
    }
    return text;
}

} // namespace

ScriptOutcome RunScript(EScriptJITMode mode, const std::string& source)
{
    // The mode has to be set before the host is set up. The log is declared before the host that
    // points to it, so it is destroyed after it.
    CModeScope scope(mode);
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ScriptOutcome outcome;
    if (!host.Setup() || !host.AddScriptSection("script", source.c_str()) || !host.Build()) {
        outcome.log = TestSupport::AllMessages(log);
        return outcome;
    }
    outcome.built = true;
    outcome.finished = host.Evaluate("return run();", &outcome.value, AngelScript::asTYPEID_DOUBLE);
    outcome.log = TestSupport::AllMessages(log);
    outcome.globals = GlobalsOf(host.GetModule());
    return outcome;
}

} // namespace ScriptJITTest
