/*
 * Registers functions that resemble the engine's own math functions, asks FindNativeCall which of
 * them may be called directly, then runs a compiled script that mixes both sorts. The look-alikes
 * return something other than the function they resemble, so a call bound by name alone shows up
 * as a wrong sum. They must be registered before the lookups and before the script is built.
 */
#include "ScriptJITRun.h"

#include "scripting/jit/ScriptJITNatives.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvel::AngelScriptEngine;

namespace {

// The added 1 tells the two overloads apart: for 2 and 3 this gives 9, where the pow of two
// doubles gives 8.
double PowerToInteger(double base, int exponent)
{
    return std::pow(base, exponent) + 1;
}

// Registered as a tan that takes its argument by reference, so the machine passes an address where
// a direct call would pass the double itself.
double SineOfReference(const double& x)
{
    return std::sin(x) + 1;
}

// The declaration is looked up with nameSpace as the default namespace; kind is what
// FindNativeCall must answer, None meaning that the call stays with the machine.
struct SNativeCase {
    const char* declaration;
    const char* nameSpace;
    ENativeKind kind;
};

// Only the registered math functions of plain doubles are called directly; a function that shares
// a name with one but differs in its types or namespace goes through the machine.
const SNativeCase kNativeCases[] = {
    {"double cos(double)", "", ENativeKind::UnaryMath},
    {"double abs(double)", "", ENativeKind::UnaryMath},
    {"double pow(double, double)", "", ENativeKind::BinaryMath},
    {"double atan2(double, double)", "", ENativeKind::BinaryMath},
    {"double fraction(double)", "", ENativeKind::None},
    {"double pow(double, int)", "", ENativeKind::None},
    {"double sin(double)", "other", ENativeKind::None},
    {"double tan(const double &in)", "other", ENativeKind::None},
    {"float log(float)", "", ENativeKind::None},
};

} // namespace

TEST(ScriptJITNatives, OnlyTheRegisteredDoubleMathFunctionsAreCalledDirectly)
{
    using AngelScript::asFunctionPtr;
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    CASEngine host;
    ASSERT_TRUE(host.Setup());
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    ASSERT_GE(engine->RegisterGlobalFunction("double pow(double, int)", asFUNCTION(PowerToInteger),
                                             AngelScript::asCALL_CDECL),
              0);
    // std::log is overloaded, so the cast picks the float version whose address is registered.
    ASSERT_GE(engine->RegisterGlobalFunction("float log(float)", asFUNCTION(static_cast<float (*)(float)>(std::log)),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->SetDefaultNamespace("other"), 0);
    // The script's other::sin is really a cosine: at 0.5 it gives about 0.878, where a true sine
    // would give 0.479.
    ASSERT_GE(engine->RegisterGlobalFunction("double sin(double)", asFUNCTION(static_cast<double (*)(double)>(std::cos)),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterGlobalFunction("double tan(const double &in)", asFUNCTION(SineOfReference),
                                             AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->SetDefaultNamespace(""), 0);

    for (const SNativeCase& c : kNativeCases) {
        // The lookup by declaration searches the default namespace, which is put back at once so
        // that a failed assertion or the script's build below does not meet "other".
        ASSERT_GE(engine->SetDefaultNamespace(c.nameSpace), 0);
        AngelScript::asIScriptFunction* function = engine->GetGlobalFunctionByDecl(c.declaration);
        ASSERT_GE(engine->SetDefaultNamespace(""), 0);
        ASSERT_NE(function, nullptr) << c.declaration;
        EXPECT_EQ(FindNativeCall(engine, function->GetId()).kind, c.kind) << c.nameSpace << "::" << c.declaration;
    }

    // Compiled calls of the look-alikes give what the machine's calls give.
    const char* const source = "double run() { return pow(2.0, 3) + pow(2.0, 3.0) + other::sin(0.5) + other::tan(0.5)\n"
                               "  + log(2.0f) + log(2.0) + abs(-1.5) + fraction(2.25); }\n";
    AngelScript::asIScriptModule* module = engine->GetModule("lookalikes", AngelScript::asGM_ALWAYS_CREATE);
    ASSERT_GE(module->AddScriptSection("lookalikes", source), 0);
    ASSERT_GE(module->Build(), 0);
    AngelScript::asIScriptContext* context = engine->CreateContext();
    ASSERT_GE(context->Prepare(module->GetFunctionByName("run")), 0);
    ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
    // The terms stand in the script's order, because adding doubles in another order can round
    // differently and the comparison is exact.
    const double expected = PowerToInteger(2.0, 3) + std::pow(2.0, 3.0) + std::cos(0.5) + SineOfReference(0.5) +
                            static_cast<double>(std::log(2.0f)) + std::log(2.0) + 1.5 + 0.25;
    EXPECT_EQ(context->GetReturnDouble(), expected);
    context->Release();
}
